/*
 * Shows the axis resolution, the polarity pair and the absolute feedback's mode and range, and
 * starts the motor polarity test with or without the sensor. Drive values arrive as table rows
 * read through Reading(), and RefreshOwn() turns them into texts, visible controls and the checked
 * button. The polarity is not bound to a control: the user's choice waits in radioValue_ until
 * OnWriteSequence() compares it with the drive and adds a write. OnWriteSequence() also leaves the
 * counts and flags that OnAfterWrite() reports from, so the two work as a pair.
 */
#include "setup/AxisScalingPage.h"

#include <vector>

#include "drive/Qd.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

constexpr const char* kResolution = "Axis.Resolution";
constexpr const char* kPolarity = "Axis.Polarity";
// The polarity value that stands for Forward; the Reverse button stands for 0.
constexpr uint32_t kForward = 192;

// The table: the resolution typed by the user, the polarity of the radio pair, the absolute
// feedback's cells.
enum : size_t { kResolutionRow, kPolarityRow, kTypeRow, kCountingRow, kMinimumRow, kMaximumRow };

// The numbers run on from 1360, so IDC_AS_RANGE_GROUP is 1367. A new entry in the middle shifts
// those after it, and the run must stay below 1398, where the header's own numbers go on.
enum : int {
    IDC_AS_AXIS_GROUP = 1360,
    IDC_AS_RESOLUTION_LABEL,
    IDC_AS_POLARITY_GROUP,
    IDC_AS_TEST_GROUP,
    IDC_AS_STEP1,
    IDC_AS_STEP2,
    IDC_AS_STEP3,

    IDC_AS_RANGE_GROUP,
};

// The rows must stand in the order of the row enum above, since Reading() is called with those
// positions. A row put in the middle here needs its enum entry at the same place.
std::vector<drive::ui::Binding> AxisScalingBindings() {
    return {drive::ui::NumberRow(IDC_AS_RESOLUTION, kResolution)
                .Label(IDC_AS_RESOLUTION_LABEL)
                .Optional()
                .Hides({IDC_AS_RESOLUTION_UNIT})
                .Error("Axis.Resolution write error"),
            drive::ui::CellRow(kPolarity),
            drive::ui::CellRow("Motor.Feedback.Absolute.Type"),
            drive::ui::CellRow("Motor.Feedback.Absolute.CountingMode"),
            drive::ui::CellRow("Motor.Feedback.Absolute.RangeMinPosition"),
            drive::ui::CellRow("Motor.Feedback.Absolute.RangeMaxPosition")};
}

std::vector<platform::ui::ControlSpec> AxisScalingControls() {
    // Reverse opens the radio group and Forward follows it directly, which makes the two exclude
    // each other. The counting mode and both range values start empty and are filled by
    // RefreshOwn().
    std::vector<platform::ui::ControlSpec> specs = {
        {IDC_AS_AXIS_GROUP, ControlKind::GroupBox, "Axis", 0, DluRect{7, 4, 250, 84}},
        {IDC_AS_RESOLUTION_LABEL, ControlKind::Static, "Position resolution:", 0, DluRect{14, 18, 84, 8}},
        {IDC_AS_RESOLUTION, ControlKind::Edit, "", 0, DluRect{100, 16, 70, 12}},
        {IDC_AS_RESOLUTION_UNIT, ControlKind::Static, "inc/rev", 0, DluRect{174, 18, 76, 8}},
        {IDC_AS_POLARITY_GROUP, ControlKind::GroupBox, "Polarity", 0, DluRect{14, 32, 236, 28}},
        {IDC_PT_REVERSE, ControlKind::Radio, "Reverse", st::Group, DluRect{24, 44, 80, 10}},
        {IDC_PT_FORWARD, ControlKind::Radio, "Forward", 0, DluRect{120, 44, 80, 10}},
        {IDC_AS_COUNTING_LABEL, ControlKind::Static, "Counting mode:", 0, DluRect{14, 70, 84, 8}},
        {IDC_AS_COUNTING, ControlKind::Static, "", 0, DluRect{100, 70, 150, 8}},
        {IDC_AS_RANGE_GROUP, ControlKind::GroupBox, "Absolute feedback", 0, DluRect{262, 4, 226, 84}},
        {IDC_AS_MINIMUM_LABEL, ControlKind::Static, "Minimum position:", 0, DluRect{270, 18, 80, 8}},
        {IDC_AS_MINIMUM, ControlKind::Static, "", st::Right, DluRect{352, 18, 80, 8}},
        {IDC_AS_MINIMUM_UNIT, ControlKind::Static, "inc", 0, DluRect{436, 18, 40, 8}},
        {IDC_AS_MAXIMUM_LABEL, ControlKind::Static, "Maximum position:", 0, DluRect{270, 34, 80, 8}},
        {IDC_AS_MAXIMUM, ControlKind::Static, "", st::Right, DluRect{352, 34, 80, 8}},
        {IDC_AS_MAXIMUM_UNIT, ControlKind::Static, "inc", 0, DluRect{436, 34, 40, 8}},
        {IDC_AS_TEST_GROUP, ControlKind::GroupBox, "Test motor polarity", 0, DluRect{7, 92, 481, 160}},
        {IDC_AS_STEP1, ControlKind::Static, "1. Make sure the motor is free to move.", 0,
         DluRect{14, 104, 300, 8}},
        {IDC_AS_STEP2, ControlKind::Static, "2. Set the parameters:", 0, DluRect{14, 114, 300, 8}},
    };
    // The test's controls start at 124, under step 2, and have to end above the sensor check box
    // at 228.
    CProfileTestPage::AddTestControls(specs, 14, 124, 466);
    specs.emplace_back(IDC_AS_NO_SENSOR, ControlKind::Check, "Do not use the feedback sensor", 0,
                       DluRect{14, 228, 200, 10});
    specs.emplace_back(IDC_AS_STEP3, ControlKind::Static,
                       "3. If the motor is not turning in the desired direction, you can change the Polarity "
                       "setting.",
                       0, DluRect{14, 240, 466, 8});
    // The status controls start at 260, below the test group box, which ends at 92 + 160 = 252.
    CProfileTestPage::AddStatusControls(specs, 260);
    return specs;
}

}  // namespace

// The titles are keyed by 16 bits, so the lookup cuts the mode and the range check then refuses a
// cut one. Mode 65537 would be found as 1, but gives "mode '65537'".
std::string CountingModeText(const std::map<uint16_t, std::string>& titles, uint32_t mode) {
    const auto it = titles.find(static_cast<uint16_t>(mode));
    if (it != titles.end() && mode <= 0xFFFF) return it->second;
    std::string text = "mode '";
    text += std::to_string(mode);
    text += "'";
    return text;
}

CPP_AxisScaling::CPP_AxisScaling(drive::CQd& qd)
    : CProfileTestPage("Axis scaling", AxisScalingControls(), qd, "Tunova.chm::/ID_PAR_PAG_Polarity.html",
                       Options{"Control.Tuning.FunctionGenerator.ProfileType", 1235, 400, true},
                       AxisScalingBindings(), drive::ui::Cycles{400, {639}}) {}

bool CPP_AxisScaling::OnInitDialog() {
    if (!CProfileTestPage::OnInitDialog()) return false;
    // Without drive data or the modes node the map stays empty, and CountingModeText() falls back
    // to the number.
    if (const foundation::CXmlNode* data = Drive().DriveData())
        if (const foundation::CXmlNode* modes =
                data->FindNode("DRIVE_SETUP\\PolarityPage\\FeedAbsCountingMode"))
            for (const foundation::CXmlNode* child : modes->Children()) {
                const std::string title = child->GetAttribute("title");
                if (!title.empty())
                    countingTexts_[static_cast<uint16_t>(child->GetAttributeInt("value", 0))] = title;
            }
    // The absolute feedback's controls stay hidden until RefreshOwn() has read a feedback type and
    // mode that call for them.
    for (int id : {IDC_AS_COUNTING_LABEL, IDC_AS_COUNTING, IDC_AS_MINIMUM_LABEL, IDC_AS_MINIMUM,
                   IDC_AS_MINIMUM_UNIT, IDC_AS_MAXIMUM_LABEL, IDC_AS_MAXIMUM, IDC_AS_MAXIMUM_UNIT})
        ShowItem(id, false);
    OnCommand(IDC_PT_REVERSE, platform::ui::Notify::Clicked, [this] { ChoosePolarity(0); });
    OnCommand(IDC_PT_FORWARD, platform::ui::Notify::Clicked, [this] { ChoosePolarity(kForward); });
    return true;
}

// Only a real change by the user starts editing. A click on the choice already held does nothing,
// and filling_ keeps out clicks raised while RefreshOwn() sets the buttons.
void CPP_AxisScaling::ChoosePolarity(uint32_t value) {
    if (filling_ || value == radioValue_) return;
    radioValue_ = value;
    StartEditing();
}

void CPP_AxisScaling::OnValuesShown() {
    // The presets in "rule0" counts wait for the drive's resolution.
    if (presetsRead_ || Reading(kResolutionRow).status != drive::kCellValid) return;
    // Set before loading, so the presets are loaded once and later refreshes do not load them over
    // what the user typed.
    presetsRead_ = true;
    LoadPresets();
}

// Relies on withoutSensor_, which ConfirmStart() takes from the check box, so ConfirmStart() has
// to come first in a start.
std::string CPP_AxisScaling::TestCommand() const {
    return withoutSensor_ ? "SYS_CV_TN_MANUAL_PRF_POS_OL" : "SYS_CV_TN_MANUAL_PROFILE_POSITION";
}

// Gives 0 as long as the drive's resolution is not validly read.
uint32_t CPP_AxisScaling::PresetResolution() {
    const auto resolution = Reading(kResolutionRow);
    return resolution.status == drive::kCellValid ? resolution.value : 0;
}

bool CPP_AxisScaling::ConfirmStart() {
    // The check box is read once here and kept, so a later click on it does not change the command
    // of this start. Only the run without the sensor needs the user's OK; Cancel returns false.
    withoutSensor_ = IsItemChecked(IDC_AS_NO_SENSOR) == 1;
    if (!withoutSensor_) return true;
    return platform::Prompts().MessageBox(
               "At the end of the command, position is recalculated and homing is invalidated.",
               "Test motor polarity", platform::MB_OKCANCEL | platform::MB_ICONWARNING) == platform::IDOK;
}

void CPP_AxisScaling::RefreshOwn() {
    filling_ = true;
    const auto type = Reading(kTypeRow);
    // shownType_ is 64 bits wide and starts at -1, which no 32-bit reading can equal, so the first
    // valid type always passes.
    if (type.status == drive::kCellValid && static_cast<int64_t>(type.value) != shownType_) {
        shownType_ = type.value;
        // Forgetting the mode makes the block below set the text and the range controls anew when
        // the type turns absolute again.
        shownMode_ = -1;
        const bool absolute = type.value == 1;
        ShowItem(IDC_AS_COUNTING_LABEL, absolute);
        ShowItem(IDC_AS_COUNTING, absolute);
        // The range controls are only hidden here. Showing them depends on the counting mode as
        // well and is left to the block below.
        if (!absolute)
            for (int id : {IDC_AS_MINIMUM_LABEL, IDC_AS_MINIMUM, IDC_AS_MINIMUM_UNIT, IDC_AS_MAXIMUM_LABEL,
                           IDC_AS_MAXIMUM, IDC_AS_MAXIMUM_UNIT})
                ShowItem(id, false);
    }
    const auto mode = Reading(kCountingRow);
    if (shownType_ == 1 && mode.status == drive::kCellValid) {
        // Text and visibility change only with the mode, while the range values below are
        // refreshed on each pass.
        if (static_cast<int64_t>(mode.value) != shownMode_) {
            shownMode_ = mode.value;
            drive::ui::RefreshText(*this, IDC_AS_COUNTING, CountingModeText(countingTexts_, mode.value));
            for (int id : {IDC_AS_MINIMUM_LABEL, IDC_AS_MINIMUM, IDC_AS_MINIMUM_UNIT, IDC_AS_MAXIMUM_LABEL,
                           IDC_AS_MAXIMUM, IDC_AS_MAXIMUM_UNIT})
                ShowItem(id, mode.value == 1);
        }
        if (mode.value == 1) {
            // The readings are unsigned but the positions are signed: 4294967295 shows as "-1". A
            // limit that is not validly read keeps its last text.
            for (const auto& [row, id] :
                 {std::pair{kMinimumRow, IDC_AS_MINIMUM}, std::pair{kMaximumRow, IDC_AS_MAXIMUM}})
                if (const auto range = Reading(row); range.status == drive::kCellValid)
                    drive::ui::RefreshText(*this, id, std::to_string(static_cast<int32_t>(range.value)));
        }
    }
    drive::ui::RefreshText(*this, IDC_AS_RESOLUTION_UNIT,
                           Drive().Identity().linearMotor ? "inc/pole pitch" : "inc/rev");
    const auto polarity = Reading(kPolarityRow);
    if (!Editing()) {
        // The buttons always show one choice: without the drive's polarity they are closed.
        EnableItem(IDC_PT_FORWARD, polarity.status == drive::kCellValid);
        EnableItem(IDC_PT_REVERSE, polarity.status == drive::kCellValid);
    }
    // While the user edits, the drive's value does not replace the choice. Otherwise 192 checks
    // Forward and any other value checks Reverse, held as 0.
    if (!Editing() && polarity.status == drive::kCellValid && polarity.value != radioValue_) {
        radioValue_ = polarity.value == kForward ? kForward : 0;
        CheckItem(radioValue_ == kForward ? IDC_PT_FORWARD : IDC_PT_REVERSE, 1);
        CheckItem(radioValue_ == kForward ? IDC_PT_REVERSE : IDC_PT_FORWARD, 0);
    }
    filling_ = false;
}

void CPP_AxisScaling::OnWriteSequence(WriteSequence& sequence) {
    // Only what differs from the drive goes.
    const auto resolution = Reading(kResolutionRow);
    // The loop ends right after the drop, because Drop() changes the list of slots being walked. A
    // resolution that could not be read is not compared and stays in the sequence.
    for (const WriteSlot& slot : sequence.Slots())
        if (slot.name == kResolution && resolution.status == drive::kCellValid &&
            slot.value == resolution.value) {
            sequence.Drop(kResolution);
            break;
        }
    // A polarity the drive did not give is never written from what the buttons happen to show.
    const auto polarity = Reading(kPolarityRow);
    // Only a read error counts as skipped and is told afterwards; other invalid states leave the
    // polarity out silently.
    polaritySkipped_ = polarity.status == drive::kCellReadError;
    if (polarity.status == drive::kCellValid && radioValue_ != polarity.value)
        sequence.AddWrite(kPolarity, radioValue_, "Polarity write error");
    // Counted last, after the drop and the added polarity, so that OnAfterWrite() compares its
    // failures with what was really sent.
    writes_ = static_cast<int>(sequence.Slots().size());
}

void CPP_AxisScaling::OnAfterWrite(int failed) {
    // A refused value is told by the write; what went still moved the position.
    if (failed < writes_)
        platform::Prompts().MessageBox("Position has been recalculated, please check and reset errors",
                                       foundation::kProgramName,
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    if (polaritySkipped_ && failed == 0)
        platform::Prompts().MessageBox("Not written (no value to write):\nPolarity", Title(),
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    polaritySkipped_ = false;
    RefreshNow();
}

void CPP_AxisScaling::LeaveModified() {
    CSetupPage::LeaveModified();
    const auto polarity = Reading(kPolarityRow);
    // A value that differs from the drive's makes RefreshOwn() check the buttons again: 192
    // becomes 193, is found different and is set back to 192. Without a valid reading, 1 matches
    // neither choice.
    radioValue_ =
        polarity.status == drive::kCellValid ? polarity.value + 1 : 1;  // taken again from the drive
    RefreshNow();
}

}  // namespace setup
