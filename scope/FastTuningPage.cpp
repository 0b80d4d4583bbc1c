/*
 * Runs the page on which the user picks tuning options, starts the tuning run and watches it.
 * OnStart checks the input, fills the option table and passes a plan to work_, whose worker does
 * the run while the window thread goes on ticking. Each tick goes through TickPage and
 * ShowProgress, which move the bar, notice the end of the run, report its error and unlock the
 * controls. Setting the defaults uses the same worker, so it and a run exclude each other.
 * Leaving, closing or destroying the page ends a run that is still going.
 */
#include "scope/FastTuningPage.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <wx/combobox.h>

#include "drive/DriveValueHelpers.h"
#include "drive/MotionGate.h"
#include "drive/Qd.h"
#include "drive/QdsWnd.h"
#include "drive/ScopeSetup.h"
#include "drive/SystemManager.h"
#include "drive/UnitConversion.h"
#include "drive/WatchThread.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/TypedNumber.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "scope/EstimatorWork.h"
#include "scope/OscControls.h"
#include "scope/OscSheet.h"
#include "scope/TuningMoveGuard.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

using F = CPP_FastTuning;

constexpr const char* kVelocityCommand = "SYS_CV_TN_MANUAL_VELOCITY";

// Controls with id -1 are fixed texts and frames that no code addresses later. The Group style on
// "Positive" opens the radio group that "Negative" belongs to.
std::vector<ControlSpec> PageControls(const char* inertiaUnit) {
    std::vector<ControlSpec> c = {
        {-1, ControlKind::GroupBox, "Fast tuning", 0, DluRect{4, 2, 392, 226}},
        {-1, ControlKind::Static, "1. Choose your options:", 0, DluRect{10, 12, 120, 8}},
        {F::IDC_FT_CURRENT_LOOP, ControlKind::Check, "Tuning current loop", 0, DluRect{18, 24, 120, 10}},
        {F::IDC_FT_MOVE_ALLOWED, ControlKind::Check, "I can move the motor shaft of 16rev", 0,
         DluRect{18, 36, 150, 10}},
        {-1, ControlKind::Static, "Direction of tuning movement:", 0, DluRect{18, 50, 110, 8}},
        {F::IDC_FT_POSITIVE, ControlKind::Radio, "Positive", st::Group, DluRect{130, 49, 50, 10}},
        {F::IDC_FT_NEGATIVE, ControlKind::Radio, "Negative", 0, DluRect{182, 49, 50, 10}},
        {-1, ControlKind::Static, "Dynamic response:", 0, DluRect{18, 66, 90, 8}},
        {F::IDC_FT_SPEED_RESPONSE, ControlKind::Combo, "", st::DropList, DluRect{110, 64, 134, 60}},
        {-1, ControlKind::Static, "Stiffness:", 0, DluRect{18, 82, 90, 8}},
        {F::IDC_FT_STIFFNESS, ControlKind::Combo, "", st::DropList, DluRect{110, 80, 134, 60}},
        {-1, ControlKind::Static, "Velocity loop filter 1:", 0, DluRect{18, 98, 90, 8}},
        {F::IDC_FT_FILTER1, ControlKind::Combo, "", st::DropList, DluRect{110, 96, 134, 60}},
        {-1, ControlKind::Static, "Velocity loop filter 2:", 0, DluRect{18, 114, 90, 8}},
        {F::IDC_FT_FILTER2, ControlKind::Combo, "", st::DropList, DluRect{110, 112, 134, 60}},
        {-1, ControlKind::Static, "Tuning end option:", 0, DluRect{18, 130, 90, 8}},
        {F::IDC_FT_END_OPTION, ControlKind::Combo, "", st::DropList, DluRect{110, 128, 134, 60}},
        {-1, ControlKind::Static, "Tuning end deceleration:", 0, DluRect{18, 146, 90, 8}},
        {F::IDC_FT_END_DECELERATION, ControlKind::Edit, "", 0, DluRect{110, 144, 60, 12}},
        {F::IDC_FT_END_DECELERATION_UNIT, ControlKind::Static, "", 0, DluRect{174, 146, 56, 8}},
        {-1, ControlKind::Static,
         "2. If it is necessary, activate position, speed and torque limits in Drive setup.", 0,
         DluRect{10, 162, 380, 8}},
        {-1, ControlKind::Static, "3. Press the Start button and wait the end of movement.", 0,
         DluRect{10, 174, 240, 8}},
        {F::IDC_FT_START, ControlKind::Button, "Start", 0, DluRect{250, 24, 60, 14}},
        {F::IDC_FT_END, ControlKind::Button, "End", 0, DluRect{250, 42, 60, 14}},
        {F::IDC_FT_DISABLE, ControlKind::Button, "Disable", 0, DluRect{250, 60, 60, 14}},
        {F::IDC_FT_PROGRESS, ControlKind::Progress, "", st::Hidden, DluRect{250, 80, 136, 10}},
        {-1, ControlKind::Static, "Total estimated inertia:", 0, DluRect{250, 98, 90, 8}},
        {F::IDC_FT_INERTIA, ControlKind::Edit, "", st::ReadOnly, DluRect{250, 108, 60, 12}},
        {-1, ControlKind::Static, inertiaUnit, 0, DluRect{314, 110, 30, 8}},
        {F::IDC_FT_RESONANCE_LABEL, ControlKind::Static, "Estimated resonance frequency:", 0,
         DluRect{250, 126, 120, 8}},
        {F::IDC_FT_RESONANCE, ControlKind::Edit, "", st::ReadOnly, DluRect{250, 136, 60, 12}},
        {F::IDC_FT_RESONANCE_UNIT, ControlKind::Static, "Hz", 0, DluRect{314, 138, 20, 8}},
        {-1, ControlKind::Static,
         "4. If it is necessary, improve the tuning changing Loops settings and test the tuning using "
         "Function "
         "generator.",
         0, DluRect{10, 186, 380, 8}},
        {F::IDC_FT_DEFAULTS, ControlKind::Button, "Set tuning, loop and\nestimated param at default", 0,
         DluRect{10, 200, 110, 22}},
    };
    // The frame above ends at 2 + 226 = 228, so the strip at 232 starts 4 units below it.
    CTuningStatusStrip::AddControls(c, 232);
    return c;
}

// The variables of the option table, in the order they are written.
constexpr const char* kOptionNames[F::kOptionCount] = {
    "TuningDirection", "TO_SpeedResponse",      "TO_Stiffness",    "TO_Filtro1",      "TO_Filtro2",
    "TuningEndOption", "TuningEndDeceleration", "Estimator_Speed", "Estimator_Torque"};

// Returns null when the description, its "STIMULUS" node or the child is absent, so callers test
// only the result.
const foundation::CXmlNode* StimulusNode(drive::CQd& qd, const char* child) {
    const foundation::CXmlNode* root = qd.DriveData();
    const foundation::CXmlNode* stimulus = root != nullptr ? root->FindNode("STIMULUS") : nullptr;
    return stimulus != nullptr ? stimulus->FindNode(child) : nullptr;
}

}  // namespace

// The options and results the page shows; the run writes the options (the page has no Write).
std::vector<drive::ui::Binding> CPP_FastTuning::PageBindings(drive::CQd& qd) {
    using drive::ui::Binding;
    // Decides factor and decimals of the inertia: a cell value of 25 shows as 2.5 for a relative
    // drive and as 250 otherwise.
    const bool relative = qd.State().relativeInertia;
    return {
        drive::ui::ChoiceRow(IDC_FT_SPEED_RESPONSE, "TO_SpeedResponse",
                             TuningList(qd, "TuningOscSpeedResponse"))
            .Named("Dynamic response"),
        drive::ui::ChoiceRow(IDC_FT_STIFFNESS, "TO_Stiffness", TuningList(qd, "TuningOscStiffness"))
            .Named("Stiffness"),
        drive::ui::ChoiceRow(IDC_FT_FILTER1, "TO_Filtro1", TuningList(qd, "TuningOscFiltro1"))
            .Named("Velocity loop filter 1"),
        drive::ui::ChoiceRow(IDC_FT_FILTER2, "TO_Filtro2", TuningList(qd, "TuningOscFiltro2"))
            .Named("Velocity loop filter 2"),
        drive::ui::ChoiceRow(IDC_FT_END_OPTION, "TuningEndOption", TuningList(qd, "TuningEndOption"))
            .Named("Tuning end option"),
        drive::ui::NumberRow(IDC_FT_END_DECELERATION, "TuningEndDeceleration",
                             drive::ui::Quantity::Acceleration)
            .Unit(IDC_FT_END_DECELERATION_UNIT)
            .Named("Tuning end deceleration"),
        drive::ui::CellRow("TuningDirection"),
        // A multiple of the motor's inertia in tenths, or g cm² in tens.
        drive::ui::ShownRow(IDC_FT_INERTIA, "Estimated_Inertia")
            .Scaled(relative ? 0.1 : 10.0, relative ? 1 : 0),
        drive::ui::ShownRow(IDC_FT_RESONANCE, "Estimated_Resonance_Frequency")
            .Hides({IDC_FT_RESONANCE_LABEL, IDC_FT_RESONANCE_UNIT})
            .Optional(),
    };
}

// Reads from the page's own rows, not from the drive, so the variable must be listed in
// PageBindings. For any other name the cell comes back as constructed.
drive::CParamDw CPP_FastTuning::Cell(const char* variable) const {
    drive::CParamDw cell;
    if (const std::optional<size_t> row = RowOf(variable)) {
        const engine::CCellHolder::Reading reading = Reading(*row);
        cell.Set(reading.value, reading.status);
    }
    return cell;
}

CPP_FastTuning::CPP_FastTuning(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock)
    : DrivePage(kTitle, PageControls(TotalInertiaUnit(qd)), PageBindings(qd), qd,
                "Tunova.chm::/ID_PAG_FastTuning.html", drive::ui::Cycles{kTimerMs, {kWatchMs}}),
      sheet_(sheet),
      work_(qd, clock) {
    // One entry per name in the order of kOptionNames, so that the option indices address options_
    // and the write flags in OnStart alike.
    for (const char* name : kOptionNames) options_.push_back(Option{name});
}

CPP_FastTuning::~CPP_FastTuning() {
    // The page goes: its run ends here, and the drive's move with it.
    work_.Leave();
    // Repeats the release done in OnKillActive and OnDestroy, for a page deleted without passing
    // through them.
    refSelector_.Give();
}

bool CPP_FastTuning::OnInitDialog() {
    if (!DrivePage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    strip_.Create(*this);
    // The run's capture, asked for by its worker.
    OnMessageId(foundation::kOscTriggerRestartMessage, [this](uintptr_t, intptr_t) {
        // The run's plan posts this message from its capture callback, so the sheet is touched on
        // the window thread. The worker's gate goes along for the capture's setup.
        sheet_.RestartCaptureForRun(work_.Worker().Gate());
        return 1;
    });
    // The order matters: OnStart pairs entry i with option kSpeedResponse + i and with its own
    // label i. A list added or moved here has to move there as well.
    const std::pair<int, const char*> lists[] = {{IDC_FT_SPEED_RESPONSE, "TuningOscSpeedResponse"},
                                                 {IDC_FT_STIFFNESS, "TuningOscStiffness"},
                                                 {IDC_FT_FILTER1, "TuningOscFiltro1"},
                                                 {IDC_FT_FILTER2, "TuningOscFiltro2"},
                                                 {IDC_FT_END_OPTION, "TuningEndOption"}};
    // The kit fills the lists from the same entries.
    for (const auto& [control, list] : lists) choices_.push_back(Choice{control, TuningList(qd, list)});
    // Which entries of the second filter want the filter estimated.
    if (const foundation::CXmlNode* root = qd.DriveData())
        if (const foundation::CXmlNode* setup = root->FindNode("DRIVE_SETUP"))
            for (const foundation::CXmlNode* list : setup->Children()) {
                // The same list that fills the second filter's combo also carries a "stimaF"
                // attribute on its elements, which DescriptionList doesn't return. It is therefore
                // read here from the XML.
                if (list->Name() != "LIST" || list->GetAttribute("Name") != "TuningOscFiltro2") continue;
                for (const foundation::CXmlNode* element : list->Children()) {
                    if (element->Name() != "ELEMENT") continue;
                    // An element whose value is not a number is left out and so counts as not
                    // wanting the estimate.
                    const auto value = drive::ParseFieldNumber(element->GetAttribute("Value"));
                    if (value)
                        estimateFilter_[static_cast<uint32_t>(*value)] =
                            element->GetAttributeBool("stimaF", false);
                }
                break;
            }
    uint8_t isSigned = 0, writable = 0;
    uint32_t size = 0;
    if (qd.GetCellInfo("Estimated_Resonance_Frequency", &isSigned, &size, &writable) == -303)
        resonancePresent_ = false;
    // The bar uses 1 to 99 while a run goes on and 100 for its successful end.
    SetProgressRange(*this, IDC_FT_PROGRESS, 100);
    // A starting choice only; RefreshOptions replaces it once the drive's direction has been read.
    CheckItem(IDC_FT_POSITIVE, 1);
    // The lists and the deceleration are the kit's rows: their changes start its edit.
    for (int id : {IDC_FT_POSITIVE, IDC_FT_NEGATIVE})
        OnCommand(id, Notify::Clicked, [this] {
            // The flag is set while a tick updates the controls itself, and such a change must not
            // start an edit.
            if (updating_) return;
            StartEditing();
            UpdateDirection();
        });
    // The permission to move is no drive variable, so it starts no edit; it only decides whether
    // the channel preset is applied.
    OnCommand(IDC_FT_MOVE_ALLOWED, Notify::Clicked, [this] { UpdateDirection(); });
    OnCommand(IDC_FT_START, Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_FT_END, Notify::Clicked, [this] { OnEnd(); });
    OnCommand(IDC_FT_DISABLE, Notify::Clicked, [this] { OnDisable(); });
    OnCommand(IDC_FT_DEFAULTS, Notify::Clicked, [this] { OnSetDefaults(); });
    return true;
}

// ---------------------------------------------------------------- show, hide, timer

bool CPP_FastTuning::OnSetActive() {
    if (!DrivePage::OnSetActive()) return false;
    // Held only while the page is active: OnKillActive gives it back, as do OnDestroy and the
    // destructor.
    refSelector_.Take();
    platform::ui::DropFocus(Wx());
    return true;
}

void CPP_FastTuning::OnShown() {
    if (firstShow_) {
        firstShow_ = false;
        // The order counts: the tick brings in the drive's direction, the load finds the velocity
        // preset, and UpdateDirection then applies that preset for that direction. Before the load
        // there is no preset to apply.
        TickPage();
        LoadStimulusDefaults();
        UpdateDirection();
    }
    // Taken at every showing, not just the first, so the baseline follows values changed while
    // another page was in front.
    work_.SetBaseline({Cell("TO_SpeedResponse").Value(), Cell("TO_Stiffness").Value(),
                       Cell("TO_Filtro1").Value(), Cell("TO_Filtro2").Value()});
}

bool CPP_FastTuning::OnKillActive() {
    // Options changed and not run are dropped when the page is left.
    if (Editing()) EndEditing();
    // If the base class refuses, the page stays, so neither the run nor the reference selector is
    // touched before this point.
    if (!DrivePage::OnKillActive()) return false;
    // A run goes on only under the page that shows it: hidden, it ends as by End.
    if (work_.Running()) OnEnd();
    refSelector_.Give();
    return true;
}

void CPP_FastTuning::OnDestroy() {
    // A run still going ends on a worker: on a silent drive its end waits for the wire, never the
    // window thread.
    if (work_.Running())
        drive::ui::DriveCall(Drive(), IsCreated() && !IsDestroying() ? Wx() : nullptr).Run([this] {
            // With the window gone or going, the call gets no parent, since a dialog being
            // destroyed can't own another one.
            work_.Leave();
            return 0;
        });
    // Reached with or without a run, so the work is left in either case before the base class
    // takes the window down.
    work_.Leave();
    refSelector_.Give();
    DrivePage::OnDestroy();
}

void CPP_FastTuning::OnValuesShown() {
    TickPage();
}

void CPP_FastTuning::OnRefresh() {
    TickPage();
}

void CPP_FastTuning::EditStateChanged(bool editing) {
    // Changed options unlock the sheet for Cancel; a run, not a Write, writes them.
    LockSheetDuringMove(sheet_, false);
    // Cancel has something to undo only while options are being edited.
    sheet_.ShowButton(CPS_Osc::IDC_CANCEL, editing);
}

// Shows the drive's state at once after End, Disable or Cancel instead of waiting for the timer.
// The bound controls are refreshed first, since the rest of the tick reads their cells.
void CPP_FastTuning::Tick() {
    if (!IsCreated()) return;
    RefreshControls();
    TickPage();
}

// The common part of the timer, the refresh and the handlers. The strip and the defaults are
// looked after even during an edit; everything below the Editing test waits until the edit is
// over.
void CPP_FastTuning::TickPage() {
    if (!IsCreated()) return;
    drive::CQd& qd = Drive();
    strip_.Refresh(qd);
    const std::string information = SystemManagerText(qd, qd.SystemManager().ErrorValue());
    // The defaults' end is seen while the options are edited too: the buttons come back with it.
    if (!defaults_.Look(qd, work_.Worker(), !information.empty(), strip_, kTitle).empty()) {
        // Start returns only if the drive holds no command, since the defaults' end doesn't rule
        // out another one.
        EnableItem(IDC_FT_START, qd.SystemManager().CommandValue() == 0);
        EnableItem(IDC_FT_DEFAULTS, true);
    }
    // Keeps the direction the user has just chosen from being replaced by the drive's value.
    if (Editing()) return;
    updating_ = true;
    // Compared with the text already in the strip, so an error that persists over many ticks is
    // recorded once.
    if (!information.empty() && information != strip_.Information()) {
        strip_.SetInformation(information);
        messages_.push_back(information);
    }
    ShowProgress();
    updating_ = false;
}

// Works as a small state machine on work_.Running() and progressShown_. Running starts or moves
// the bar; not running with the bar still shown closes the run; neither of them is the idle page.
void CPP_FastTuning::ShowProgress() {
    drive::CQd& qd = Drive();
    // The defaults on the page's worker are no tuning run: no progress, and Start waits for them.
    if (!defaults_.Command().empty()) return;
    if (work_.Running()) {
        if (!progressShown_) {
            ShowRunStarted();
        } else {
            int position = ProgressPosition(*this, IDC_FT_PROGRESS) + 1;
            // Wraps from 99 to 1, because the length of a run is unknown. The bar can't reach 100
            // this way, which leaves that value to mark the end.
            if (position > 99) position = 1;
            SetProgressPosition(*this, IDC_FT_PROGRESS, position);
        }
        return;
    }
    if (progressShown_) {
        const std::string error = RunError();
        // A run without error ends over two ticks: this one fills the bar and returns, the next
        // finds it at 100 and tidies up. An error skips the full bar and is told at once.
        if (error.empty() && ProgressPosition(*this, IDC_FT_PROGRESS) < 100) {
            SetProgressPosition(*this, IDC_FT_PROGRESS, 100);
            return;
        }
        // The worker is joined before Start is enabled again, so a new run can't meet the old
        // thread.
        work_.Worker().Join();
        progressShown_ = false;
        SetProgressPosition(*this, IDC_FT_PROGRESS, 0);
        ShowItem(IDC_FT_PROGRESS, false);
        EnableItem(IDC_FT_START, true);
        EnableItem(IDC_FT_DEFAULTS, true);
        LockSheetDuringMove(sheet_, false);
        EnableOptionControls(true);
        if (!error.empty())
            TellRunFailure(strip_, error, kTitle);
        else if (!skippedNote_.empty())
            platform::Prompts().MessageBox(skippedNote_, kTitle,
                                           platform::MB_OK | platform::MB_ICONINFORMATION);
        // Cleared after a failure too, so that an old note doesn't turn up after a later run.
        skippedNote_.clear();
        return;
    }
    // Another page or program may have a command going in the drive, so Start follows the command
    // value on every idle tick.
    EnableItem(IDC_FT_START, qd.SystemManager().CommandValue() == 0);
    RefreshOptions();
}

void CPP_FastTuning::RefreshOptions() {
    const drive::CParamDw direction = Cell("TuningDirection");
    if (direction.IsValid()) {
        const bool negative = direction.Value() != 0;
        // Acts only on a difference. Without this test each tick would apply the presets again and
        // overwrite what the user set in the channels and the trigger.
        if ((IsItemChecked(IDC_FT_NEGATIVE) != 0) != negative) {
            CheckItem(IDC_FT_NEGATIVE, negative ? 1 : 0);
            CheckItem(IDC_FT_POSITIVE, negative ? 0 : 1);
            UpdateDirection();
        }
    }
}

// ---------------------------------------------------------------- options

void CPP_FastTuning::CancelFromSheet() {
    // The edit has to end first, because TickPage leaves the direction alone while editing.
    CancelEdit();
    Tick();
}

// Carries the chosen direction to the places that depend on it: negative_ for the speed's sign in
// VelocityTest, the trigger preset and the option table.
void CPP_FastTuning::UpdateDirection() {
    negative_ = IsItemChecked(IDC_FT_NEGATIVE) != 0;
    if (velocityPreset_ != nullptr) {
        // The channels are set only when the shaft may move, as only then does the run include the
        // velocity test. The trigger preset follows the direction in either case.
        if (IsItemChecked(IDC_FT_MOVE_ALLOWED) != 0) sheet_.Page().ApplyChannelPreset(*velocityPreset_);
        sheet_.Trigger().ApplyPreset(*velocityPreset_, negative_);
    }
    options_[kDirection].value = negative_ ? kNegativeDirection : 0;
}

void CPP_FastTuning::LoadStimulusDefaults() {
    drive::CQd& qd = Drive();
    velocityPreset_ = nullptr;
    if (velocityCommand_ == nullptr) {
        // Loaded once and kept, since velocityCommand_ points into an object that stimulus_ owns.
        // Loading again would leave that pointer dangling.
        if (stimulus_.Commands().empty()) stimulus_.Load(qd.DriveData(), &qd);
        for (const auto& command : stimulus_.Commands())
            if (command->code == kVelocityCommand) {
                velocityCommand_ = command.get();
                break;
            }
    }
    // The preset is the XML node with the same code as the command found above. It belongs to the
    // drive description, so it is only borrowed here.
    if (velocityCommand_ != nullptr)
        if (const foundation::CXmlNode* commands = StimulusNode(qd, "Commands"))
            for (const foundation::CXmlNode* cmd : commands->Children())
                if (cmd->Name() == "Cmd" && cmd->GetAttribute("code") == velocityCommand_->code) {
                    velocityPreset_ = cmd;
                    break;
                }
    if (const foundation::CXmlNode* defaults = StimulusNode(qd, "Defaults"))
        for (const foundation::CXmlNode* item : defaults->Children()) {
            if (item->Name() != "Item") continue;
            const auto value = drive::ParseFieldNumber(item->GetAttribute("value"));
            // Unreadable and negative values are ignored. The default then keeps its value, and
            // OnStart takes 0 to mean that the description gives none.
            if (!value || *value < 0) continue;
            if (item->GetAttribute("name") == "Estimator_Speed")
                speedDefault_ = static_cast<uint32_t>(*value);
            if (item->GetAttribute("name") == "Estimator_Torque")
                torqueDefault_ = static_cast<uint32_t>(*value);
        }
}

void CPP_FastTuning::EnableOptionControls(bool enable) {
    for (int id : {IDC_FT_SPEED_RESPONSE, IDC_FT_STIFFNESS, IDC_FT_FILTER1, IDC_FT_FILTER2, IDC_FT_END_OPTION,
                   IDC_FT_END_DECELERATION, IDC_FT_MOVE_ALLOWED, IDC_FT_CURRENT_LOOP, IDC_FT_POSITIVE,
                   IDC_FT_NEGATIVE})
        EnableItem(id, enable);
}

// The list position is the index into entries. Without a selection the index is negative and the
// result is empty, which OnStart takes as "don't write this option".
std::optional<uint32_t> CPP_FastTuning::SelectedValue(const Choice& choice) const {
    const int index = ListSelection(*this, choice.control);
    if (index < 0 || static_cast<size_t>(index) >= choice.entries.size()) return std::nullopt;
    return choice.entries[static_cast<size_t>(index)].second;
}

// ---------------------------------------------------------------- start

bool CPP_FastTuning::VelocityTest(std::vector<std::pair<std::string, int32_t>>& parameters,
                                  int32_t& reference) {
    parameters.clear();
    reference = 0;
    // Returning true with no parameters lets the start go on; OnStart then plans no velocity test,
    // because it checks velocityCommand_ as well.
    if (velocityCommand_ == nullptr) return true;
    const CStimulus::StCommand& command = *velocityCommand_;
    if (command.selected < 0 || static_cast<size_t>(command.selected) >= command.references.size())
        return true;
    const CStimulus::StReference& selected = *command.references[static_cast<size_t>(command.selected)];
    reference = selected.reference->code;
    // Reports a bad value to the user itself, so the caller only has to stop.
    if (!CheckParameters(Drive(), Wx(), selected, parameters, kTitle)) return false;
    for (size_t i = 0; i < parameters.size(); ++i) {
        auto& [name, value] = parameters[i];
        // Only the speed turns with the direction; its negative must fit the item as well.
        if (!negative_ || name != "RefSpeedAmplitude") continue;
        // A typed 1000 becomes -1000. The check above covered only the positive value, and an item
        // that takes 0 to 3000 would refuse the negative one.
        value = -value;
        // Relies on the parameters being in the order of selected.params, one for each.
        const StParam& param = *selected.params[i];
        if (std::optional<std::string> refused =
                drive::ui::RefusedByItem(Drive(), param.param->title.empty() ? name : param.param->title,
                                         param.displayText, name, value)) {
            platform::Prompts().MessageBox(*refused, kTitle, platform::MB_OK | platform::MB_ICONWARNING);
            return false;
        }
    }
    return true;
}

// Goes in three stages: questions and checks that can still stop without effect, then filling the
// options and reading the limits, and last locking the page and starting the worker. A new check
// belongs before EndEditing, or a refusal would leave the sheet locked.
void CPP_FastTuning::OnStart() {
    drive::CQd& qd = Drive();
    if (platform::Prompts().MessageBox(kStartQuestion, kTitle,
                                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    // The boxes are read once here, so the checks below and the plan agree on the same choice.
    moveAllowed_ = IsItemChecked(IDC_FT_MOVE_ALLOWED) != 0;
    tuneCurrentLoop_ = IsItemChecked(IDC_FT_CURRENT_LOOP) != 0;
    // Every option is checked before anything happens: a number the drive's item can't take (or
    // above the drive's maximum, or no number at all) stops the start.
    std::string deceleration = GetItemText(IDC_FT_END_DECELERATION);
    // A value the page could not read is not written.
    if (deceleration == drive::kReadErrorText || deceleration == drive::kNonexistentText)
        deceleration.clear();
    uint32_t decelerationValue = 0;
    if (!deceleration.empty()) {
        drive::ui::NumberField field;
        field.label = "Tuning end deceleration";
        field.text = deceleration;
        field.variable = "TuningEndDeceleration";
        field.quantity = drive::ui::Quantity::Acceleration;
        std::vector<uint32_t> typed;
        // One field goes in, so typed holds one value on success. On failure the user has been
        // told and nothing has changed yet.
        if (!drive::ui::CheckBeforeRun(qd, Wx(), {field}, typed, kTitle)) return;
        decelerationValue = typed[0];
    }
    std::vector<std::pair<std::string, int32_t>> parameters;
    int32_t reference = 0;
    if (moveAllowed_ && !VelocityTest(parameters, reference)) return;
    // A list without a choice, and an empty deceleration, are not written.
    static const char* const kLabels[] = {"Dynamic response", "Stiffness", "Velocity loop filter 1",
                                          "Velocity loop filter 2", "Tuning end option"};
    // The flags run parallel to options_. An option starts as written and is dropped below when it
    // has no usable value.
    std::vector<bool> write(kOptionCount, true);
    std::string skipped;
    for (size_t i = 0; i < choices_.size(); ++i) {
        const std::optional<uint32_t> value = SelectedValue(choices_[i]);
        // The second list, i = 1, is the stiffness, one place after the speed response in
        // kOptionNames.
        write[kSpeedResponse + i] = value.has_value();
        options_[kSpeedResponse + i].value = value.value_or(0);
        if (!value) skipped += std::string("\n") + kLabels[i];
    }
    if (deceleration.empty()) skipped += "\nTuning end deceleration";
    // The difference turns the option's index into its place in choices_: the second filter is the
    // fourth list, index 3.
    const std::optional<uint32_t> filter2 = SelectedValue(choices_[kFilter2 - kSpeedResponse]);
    const auto flag = filter2 ? estimateFilter_.find(*filter2) : estimateFilter_.end();
    // No selection, or an entry unknown to the map, means that the filter is not estimated.
    estimateFilterFlag_ = flag != estimateFilter_.end() && flag->second;
    write[kEndDeceleration] = !deceleration.empty();
    if (!deceleration.empty()) options_[kEndDeceleration].value = decelerationValue;

    // The estimators' limits, from the drive or the description's defaults.
    std::vector<std::string> names;
    // The speed variable is always at index 0, and the torque variables follow from index 1. The
    // readValue calls below depend on these positions. With a default from the description, the
    // motor's or drive's limits are read to go with it; without one, the estimator's present value
    // is read.
    names.push_back(speedDefault_ == 0 ? "Estimator_Speed" : "MaxMotorSpeed");
    if (torqueDefault_ == 0) {
        names.push_back("Estimator_Torque");
    } else {
        names.push_back("ActualTorqueLimitN");
        names.push_back("ActualTorqueLimit");
    }
    const std::vector<drive::ui::CellRead> reads = drive::ui::ReadCellsOnce(qd, Wx(), names);
    const auto readValue = [&](size_t i) -> std::optional<uint32_t> {
        // A failed read becomes an empty value instead of 0, so it can't pass for a limit of zero.
        if (i >= reads.size() || reads[i].result != 0) return std::nullopt;
        return reads[i].value;
    };
    const drive::CParamDw* resolution = qd.CurrentSet().FindNamed("PositionResolution");
    // 0 stands for a resolution that the current set doesn't hold.
    const uint32_t increments = resolution != nullptr ? resolution->Value() : 0;
    // With neither a default nor a successful read there is nothing sensible to send, so the
    // option stays out of the table.
    write[kEstimatorSpeed] = speedDefault_ != 0 || readValue(0).has_value();
    options_[kEstimatorSpeed].value =
        EstimatorSpeedLimit(speedDefault_, readValue(0).value_or(0), readValue(0), increments);
    if (torqueDefault_ == 0) {
        write[kEstimatorTorque] = readValue(1).has_value();
        options_[kEstimatorTorque].value = EstimatorTorqueLimit(0, readValue(1).value_or(0), {}, {});
    } else {
        // The write flag stays set here even if both reads fail, since the description's default
        // is a value in itself.
        options_[kEstimatorTorque].value =
            EstimatorTorqueLimit(torqueDefault_, 0, readValue(1), readValue(2));
    }

    // EditStateChanged unlocks the sheet, so the edit is ended before the sheet is locked for the
    // run.
    EndEditing();
    LockSheetDuringMove(sheet_, true);
    EnableOptionControls(false);
    if (!moveAllowed_) sheet_.Screen().ClearTraces();
    messages_.clear();
    if (work_.Running()) return;
    skippedNote_ = skipped.empty() ? std::string() : "Not written, no choice made:" + skipped;
    CFastTuningWork::Plan plan;
    // Skipping entries keeps the rest in the order of kOptionNames, which is the order of writing.
    for (size_t i = 0; i < kOptionCount; ++i)
        if (write[i]) plan.table.push_back(options_[i]);
    plan.moveAllowed = moveAllowed_;
    plan.currentLoop = tuneCurrentLoop_;
    plan.estimateFilter = estimateFilterFlag_;
    // The run includes the velocity test only if the user allowed the movement and the description
    // offers the command.
    plan.velocityTest = moveAllowed_ && velocityCommand_ != nullptr;
    plan.parameters = std::move(parameters);
    plan.reference = reference;
    // The trigger dialog by its handle: posting reaches it only while it is there. The restart goes
    // by the page, which sets the capture up through the run's gate.
    plan.capture = [trigger = sheet_.Trigger().Handle(), self = Handle()](bool restart) {
        if (restart)
            platform::PostMessage(self, foundation::kOscTriggerRestartMessage, 1, 0);
        else
            platform::PostMessage(trigger, foundation::kOscTriggerStopMessage, 0, 0);
    };
    // No run means no later tick that would unlock the page, so the lock is undone here.
    if (!work_.Start(std::move(plan))) {
        LockSheetDuringMove(sheet_, false);
        EnableOptionControls(true);
        return;
    }
    // Shown from its start: a run that fails before the first tick is still told.
    ShowRunStarted();
}

// Called by OnStart, and by ShowProgress when it finds a run whose bar isn't up yet. Setting
// progressShown_ is what makes a later tick close the run and tell its result.
void CPP_FastTuning::ShowRunStarted() {
    progressShown_ = true;
    SetProgressPosition(*this, IDC_FT_PROGRESS, 0);
    ShowItem(IDC_FT_PROGRESS, true);
    EnableItem(IDC_FT_START, false);
    EnableItem(IDC_FT_DEFAULTS, false);
}

// ---------------------------------------------------------------- the ends

void CPP_FastTuning::OnEnd() {
    drive::CQd& qd = Drive();
    // The call to the drive goes through DriveCall, and the tick after it shows the outcome
    // without waiting for the timer.
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        drive::EndTuningMove(qd, work_.Worker());
        return 0;
    });
    Tick();
}

void CPP_FastTuning::OnDisable() {
    drive::CQd& qd = Drive();
    drive::ui::DriveCall call(qd, Wx());
    // The call object is kept outside Run because the error report afterwards needs it.
    if (call.Run([&] { return drive::DisableTuningMove(qd, work_.Worker()); }) != 0)
        drive::ui::ReportDriveError(call, "Error writing Controlword", drive::kSeverityWarning);
    Tick();
}

void CPP_FastTuning::OnSetDefaults() {
    // On the run's worker, as the gains page's defaults: End and Disable stay pressable while the
    // drive sets them, and a command that hangs is ended and told.
    if (work_.Running()) return;
    // Both buttons stay disabled until TickPage sees the defaults end. If the start fails they are
    // left as they are.
    if (!defaults_.Start(Drive(), work_.Worker(), "SYS_CV_TN_FACTORY_LOOP_TUNING", &RunGainsDefaults, strip_))
        return;
    EnableItem(IDC_FT_START, false);
    EnableItem(IDC_FT_DEFAULTS, false);
}

void CPP_FastTuning::OnSheetClosing() {
    if (work_.Running()) OnEnd();
}

bool CPP_FastTuning::EndMoveForClose() {
    // progressShown_ counts as well: a run that has ended but whose result hasn't been told yet is
    // still unfinished for the page.
    if (!work_.Running() && !progressShown_) return false;
    if (work_.Running()) {
        OnEnd();
        // The sheet goes once the drive took the end: the pages that follow see no command of the
        // run still going, and end nothing twice.
        drive::CQd& qd = Drive();
        drive::ui::DriveCall(qd, Wx()).Run([&qd] {
            // Waits at most 300 looks of 10 ms, about 3 s plus the time of the reads, so a drive
            // that never clears its command can't hold up the closing for ever.
            for (int look = 0; look < 300 && qd.SystemManager().CommandValue() != 0; ++look)
                platform::SystemClock().SleepMs(10);
            return 0;
        });
    }
    return true;
}

}  // namespace scope
