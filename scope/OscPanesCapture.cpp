// The oscilloscope page's captures: start, the finished capture shown, the graphic traces, the
// files and view mode.
#include "scope/OscPanes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <wx/colour.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "drive/CsvExport.h"
#include "drive/DriveValueHelpers.h"
#include "drive/GraphicFile.h"
#include "drive/MotionGate.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/HelpTopics.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SharedUtilities.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/WxPrompts.h"
#include "scope/OscCapture.h"
#include "scope/OscControls.h"
#include "scope/OscCursors.h"
#include "scope/OscScreen.h"
#include "scope/OscSmallDialogs.h"
#include "scope/OscTrigger.h"
#include "scope/Scale.h"
#include "scope/ScopeCtrl.h"

namespace scope {

namespace {

// A channel's element drawn anew from its trace against the time trace (points that are no number
// are left out).
void DrawChannelTrace(CScopeCtrl& graph, const drive::CGraphValues& time, const drive::CGraphValues& values,
                      int channel) {
    // Adding points only appends, so the element is emptied first; otherwise the old curve would
    // stay under the new one. The shorter series sets the length: 500 times with 480 values give
    // 480 points. Only the value is tested for being finite, not the time.
    graph.ClearElement(channel);
    const size_t n = std::min(time.Count(), values.Count());
    for (size_t i = 0; i < n; ++i) {
        const double y = values.At(i);
        if (std::isfinite(y)) graph.AddPoint(channel, time.At(i), y);
    }
}

}  // namespace

// ---- the capture ----

void CPP_OscPanes::LockChannelControls() {
    // Pane 0 is the time axis and panes 1 to 4 the channels. The earlier enabled state is not kept
    // anywhere, so unlocking later enables everything, whatever was disabled before the lock.
    locked_ = true;
    for (int p = 0; p <= 4; ++p) Pane(p).Dialog().Wx()->Enable(false);
    for (int n = 1; n <= 4; ++n) {
        EnableItem(IDC_UPDATE_OFFSET + n, false);
        EnableItem(IDC_OFFSET + n, false);
    }
}

// The flag falls before the window is checked, so the page does not count as locked once its
// window is gone. The variable lists and the Enable boxes are not touched here; callers that need
// them enabled do so themselves.
void CPP_OscPanes::UnlockChannelControls() {
    locked_ = false;
    if (!IsAlive()) return;
    for (int p = 0; p <= 4; ++p)
        if (Pane(p).Dialog().IsAlive()) Pane(p).Dialog().Wx()->Enable(true);
    for (int n = 1; n <= 4; ++n) {
        EnableItem(IDC_UPDATE_OFFSET + n, true);
        EnableItem(IDC_OFFSET + n, true);
    }
}

void CPP_OscPanes::EnableCaptureButtons(bool enable) {
    EnableItem(IDC_SAVE, enable);
    EnableItem(IDC_VIEW_MODE, enable);
}

// Works in stages: collect the trigger dialog's input, check it, reset the last capture's state,
// lock the controls, then ask the drive. A refused check returns before any scope state has
// changed. After a successful start the controls stay locked until OnCaptureReady frees them.
int CPP_OscPanes::StartTrigger(const std::shared_ptr<drive::CMotionGate>& gate) {
    drive::osc_vars& s = qd_.Scope();
    CaptureStartInput in;
    in.usedChannels = s.usedSlots;
    bool anyChannel = false;
    for (const std::string& name : s.channelNames) anyChannel = anyChannel || !name.empty();
    // Slots may be in use although no channel has a variable, since a trigger channel can hold
    // one. The check must then see zero channels, not usedSlots.
    if (!anyChannel) in.usedChannels = 0;
    if (trigger_ != nullptr) {
        in.prescaler = trigger_->SelectedPrescaler();
        in.preTrigger = trigger_->PreTriggerText();
        in.triggerVariable = trigger_->TriggerVariable();
        in.levelText = trigger_->LevelText();
        in.rising = trigger_->Rising();
        in.single = trigger_->Single();
        // Both flags count for one start only. They are copied here but cleared only after the
        // check has passed, so a refused start keeps them for the next try.
        in.negateLevel = trigger_->negateLevelOnce;
        in.invertSlope = trigger_->invertSlopeOnce;
    }
    in.display = qd_.ScopeDisplayInputs();
    CaptureStart checked = CheckCaptureStart(in, qd_.Watch().CaptureState());
    // A capture already under way counts as success: the controls are locked to match, and none of
    // the resets below touch the state that capture is using.
    if (checked.alreadyRunning) {
        LockChannelControls();
        return kStartOk;
    }
    if (checked.code != kStartOk) {
        if (!checked.message.empty())
            platform::ui::MessageBox(checked.message, "Start Trigger",
                                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
        if (!checked.status.empty() && trigger_ != nullptr) trigger_->SetStatus(checked.status);
        return checked.code;
    }
    if (trigger_ != nullptr) {
        trigger_->negateLevelOnce = false;
        trigger_->invertSlopeOnce = false;
    }
    // From here the last capture no longer counts. With slotValid at zero, a slot counts as
    // arrived only when the new capture fills it.
    s.repeatHold = 0;
    s.repeatKeep = 0;
    s.repeatCounter = 0;
    s.repeatNoAsk = 0;
    s.slotValid.fill(0);
    s.samplingTime = 30;
    s.samplingMultiplier = 1;
    // Gives channels greyed by a failed upload their own colour back before the new capture can
    // grey them again.
    RestoreChannelColours();

    // Locked before the drive is asked: a quick capture may arrive while the start still waits.
    s.samplingMultiplier = *in.prescaler;
    s.singleShot = in.single ? 1 : 0;
    in.order = s.CaptureOrder();
    LockChannelControls();
    CaptureStart result;
    // The lambda's return value is always 0; the outcome travels through result, which is captured
    // by reference and read only after Run has returned. The gate's scope lives just as long as
    // RunCaptureStart and may be built from an empty pointer when the user starts the capture.
    drive::ui::DriveCall(qd_, Wx()).Busy("Starting the capture...").Run([&] {
        const drive::CMotionGate::Scope run(gate);
        result = RunCaptureStart(qd_, in, checked);
        return 0;
    });
    // A failed start undoes the early lock and sets the multiplier back to 1, because no finished
    // capture will come to free the controls.
    if (result.code != kStartOk) {
        UnlockChannelControls();
        s.samplingMultiplier = 1;
        if (trigger_ != nullptr) trigger_->SetStatus(result.status);
        return result.code;
    }
    return kStartOk;
}

// A colour other than kDefaultColour in s.colours is one ShowCapture put aside when it greyed a
// channel. Each is handed back once and its place reset, so a second call changes no line colour
// and merely repaints.
void CPP_OscPanes::RestoreChannelColours() {
    drive::osc_vars& s = qd_.Scope();
    for (int c = 0; c < 4; ++c) {
        uint32_t& pending = s.colours[static_cast<size_t>(c)];
        if (pending == drive::osc_vars::kDefaultColour) continue;
        if (scope_ != nullptr)
            if (CGraphElement* e = scope_->FindElement(c)) e->lineColor = pending;
        pending = drive::osc_vars::kDefaultColour;
    }
    PaintChannelColours();
    if (scope_ != nullptr) scope_->Redraw();
}

void CPP_OscPanes::OnCaptureReady() {
    drive::osc_vars& s = qd_.Scope();
    // The watch thread hands over each finished capture once: a later notice finds none and only
    // frees the controls.
    const bool taken = qd_.TakeCapture();
    // Holds the first used slot without data, or -1. With three slots in use and flags 1, 0, 0 it
    // becomes 1, and slot 2 raises no question of its own.
    int failedSlot = -1;
    bool held = false;
    // A capture without samples leaves the picture alone and raises no upload question, but still
    // frees the controls and goes on to the steps below.
    if (taken && s.samplesPerChannel >= 1) {
        s.UpdateTimeAxis();
        ShowCapture();
        for (int slot = 0; slot < s.usedSlots && slot < 4 && failedSlot < 0; ++slot)
            if (!s.slotValid[static_cast<size_t>(slot)]) failedSlot = slot;
        held = s.repeatHold != 0;
    }
    UnlockChannelControls();
    if (!taken) return;
    // One question a capture, whatever number of channels failed; the sheet asks it once this
    // notice is done. The watch thread holds a repeated capture until the answer.
    // A drive that went silent is told as lost, by its own prompt: no question about a channel.
    if (failedSlot >= 0 && !s.driveSilent && (s.singleShot || !s.repeatNoAsk))
        platform::PostMessage(qd_.ScopeWindow(),
                              s.singleShot ? foundation::kOscUploadFailedSingleMessage
                                           : foundation::kOscUploadFailedRepeatMessage,
                              static_cast<uintptr_t>(failedSlot), held ? 1 : 0);
    // The request is good for one capture and is cleared as it is used. Only mode 1 is passed on
    // as 1; any other setting becomes 0. Without autoscaling, the above and below indicators are
    // renewed for channels that hold a slot.
    if (autoscaleNext_) {
        autoscaleNext_ = false;
        if (scope_ != nullptr) scope_->AutoScale(qd_.Settings().AutoscaleMode == 1 ? 1 : 0);
    } else {
        for (int c = 0; c < 4; ++c)
            if (s.ChannelSlot(c) >= 0) UpdateRangeIndicators(c);
    }
    Post(foundation::kOscRepaintScreenMessage);
}

// Drops both the stored values and the drawn points. If only the graph were cleared, the next
// DrawSetupTraces would bring the old curve back. Channels count from 0 here, and a number outside
// 0 to 3 is ignored.
void CPP_OscPanes::DiscardChannel(int channel) {
    if (channel < 0 || channel > 3) return;
    qd_.Scope().ChannelValues(channel).Empty();
    if (scope_ != nullptr) {
        scope_->ClearElement(channel);
        scope_->Redraw();
    }
}

// OnCaptureReady freed the controls before the question was asked, so they are locked again, and
// before the request, as the next capture may follow quickly.
void CPP_OscPanes::ContinueCapture() {
    LockChannelControls();
    qd_.Watch().RequestCapture(drive::CWatchThread::kStart);
}

// Each channel ends in one of three ways: cleared when it has no slot or variable, redrawn when
// its slot is valid, or left with its old points in the default colour when its data failed to
// arrive.
void CPP_OscPanes::ShowCapture() {
    if (scope_ == nullptr) return;
    drive::osc_vars& s = qd_.Scope();
    RefreshOffsetEdit(0);
    const drive::CGraphValues& time = s.TimeTrace().Values();
    for (int c = 0; c < 4; ++c) {
        const int32_t slot = s.ChannelSlot(c);
        // A trigger channel without a variable holds a slot but records nothing of its own.
        if (slot < 0 || slot >= 4 || s.channelNames[static_cast<size_t>(c)].empty()) {
            scope_->ClearElement(c);
            continue;
        }
        // Slot and channel numbers need not agree. For channel 2 in slot 1, slotValid[1] tells
        // whether data arrived, while the trace, the element and the saved colour go by channel 2.
        CGraphElement* e = scope_->FindElement(c);
        if (e == nullptr) continue;
        if (s.slotValid[static_cast<size_t>(slot)]) {
            DrawChannelTrace(*scope_, time, s.ChannelTrace(c).Values(), c);
            e->showZero = true;
            scope_->Redraw();
        } else {
            // The channel's data did not arrive: its old points stay, greyed.
            scope_->SelectElement(e);
            // After a second failure in a row the line is already grey. Saving that colour would
            // overwrite the real one with the mark for nothing saved, and RestoreChannelColours
            // could not bring it back.
            if (e->lineColor != drive::osc_vars::kDefaultColour)
                s.colours[static_cast<size_t>(c)] = e->lineColor;
            e->lineColor = drive::osc_vars::kDefaultColour;
            if (IScopePane* pane = e->LivePane())
                platform::PostMessage(pane->PaneHandle(), foundation::kScopePaneSwatchMessage, 0, 0);
        }
    }
    PaintChannelColours();
}

// The document is read completely into a local file before anything is applied, so a reader error
// leaves set-up and graph untouched. Only the first message is passed on, and only if the caller
// gave a string for it.
int CPP_OscPanes::LoadGraphic(const foundation::CXmlDocument& document, std::string* message) {
    drive::CScopeFile file;
    const int code = drive::ReadGraphicDocument(document, file);
    if (code != drive::kScopeFileOk) {
        if (message != nullptr && !file.messages.empty()) *message = file.messages.front().text;
        return code;
    }
    drive::ApplyGraphic(qd_.Scope(), std::move(file.graphic));
    description_ = file.description;
    // The stored look goes in before the traces are shown, so that each trace's own offset and
    // units per division are applied last and prevail.
    if (scope_ != nullptr && !file.settings.empty()) scope_->LoadSettings(file.settings);
    DrawSetupTraces();
    ShowGraphicTraces();
    return 0;
}

// Pane numbers run one ahead of channel numbers: pane 3 takes the trace of channel 2 and the list
// with id 1143. Pane 0 is the time axis, whose list has the base id 1140.
void CPP_OscPanes::ApplyTraceToPane(int pane) {
    drive::osc_vars& s = qd_.Scope();
    const drive::CGraphTrace& trace = pane == 0 ? s.TimeTrace() : s.ChannelTrace(pane - 1);
    const bool values = trace.HasValues();
    const int list = pane == 0 ? IDC_XAXIS : IDC_VARIABLE + pane;
    // An unnamed time trace leaves the axis list as it is. A channel is always selected by its
    // name, even an empty one, and a name the list lacks is added at its end and then selected.
    if (pane > 0 || !trace.name.empty()) {
        int entry = FindListEntry(*this, list, trace.name);
        if (entry < 0) {
            AddListEntry(*this, list, trace.name);
            entry = ListCount(*this, list) - 1;
        }
        SelectListEntry(*this, list, entry);
    }
    if (pane > 0) {
        EnableItem(list, values);
        if (Pane(pane).Dialog().IsAlive()) Pane(pane).Dialog().Wx()->Enable(values);
    }
    // The steps the trace was saved with are the ones its pane offers.
    if (trace.scale.Count() > 0 && Pane(pane).Dialog().IsAlive()) {
        // The pane's own steps are replaced, not extended. The loop stops at the shorter of values
        // and labels, so five values with four labels give four steps. The list is refilled
        // afterwards because it shows this table.
        CScale& steps = Pane(pane).Dialog().Table();
        steps.Clear();
        for (size_t i = 0; i < trace.scale.Count() && i < trace.scale.labels.size(); ++i)
            steps.Insert(trace.scale.values[i], trace.scale.labels[i]);
        Pane(pane).Dialog().FillStepList();
        // The step shown is the one the trace is drawn with.
        double step = trace.unitsPerDivision;
        const int shown = steps.Snap(step);
        // A negative index means no step fits, and the selection is then left alone.
        if (shown >= 0) SelectListEntry(Pane(pane).Dialog(), CPane1::kScale, shown);
    }
}

void CPP_OscPanes::ShowGraphicTraces() {
    if (scope_ == nullptr || !IsAlive()) return;
    drive::osc_vars& s = qd_.Scope();
    for (int pane = 0; pane <= 4; ++pane) ApplyTraceToPane(pane);
    for (int c = 0; c < 4; ++c) {
        const drive::CGraphTrace& trace = s.ChannelTrace(c);
        CGraphElement* e = scope_->FindElement(c);
        if (e == nullptr) continue;
        // The Edit fields are a staging area: a value is written there and the matching Set or
        // Apply call carries it to the selected element. The element must therefore be selected
        // before any of them.
        scope_->SelectElement(e);
        // Named as a chosen channel is: its title with its unit.
        scope_->Edit().element.name = trace.unit.empty() ? trace.name : trace.name + " (" + trace.unit + ")";
        scope_->SetElementName();
        // A channel without values gets its name only and keeps its offset and scale.
        if (!trace.HasValues()) continue;
        e->showZero = true;
        scope_->Edit().element.offset = trace.offset;
        scope_->ApplyElementOffset();
        if (trace.unitsPerDivision > 0) {
            scope_->Edit().element.unitsPerGrid = trace.unitsPerDivision;
            scope_->ApplyElementUnitsPerGrid();
        }
    }
    const drive::CGraphTrace& time = s.TimeTrace();
    // A scale of zero or less counts as not given and leaves the axis as it is, while the position
    // below is applied in any case. The offset field is refreshed after both, so that it shows the
    // final position.
    if (time.unitsPerDivision > 0) {
        scope_->Edit().xUnitxGrid = time.unitsPerDivision;
        scope_->ApplyXUnitsPerGrid();
    }
    scope_->Edit().xPosition = time.offset;
    scope_->ApplyXPosition();
    RefreshOffsetEdit(0);
    scope_->Redraw();
}

// Draws points only; names, offsets and scales come from ShowGraphicTraces. A channel without
// values ends up empty, as its element is cleared before a loop that then adds nothing.
void CPP_OscPanes::DrawSetupTraces() {
    if (scope_ == nullptr) return;
    drive::osc_vars& s = qd_.Scope();
    const drive::CGraphValues& time = s.TimeTrace().Values();
    for (int c = 0; c < 4; ++c) DrawChannelTrace(*scope_, time, s.ChannelTrace(c).Values(), c);
    scope_->Redraw();
    PaintChannelColours();
}

// ---- files ----

drive::CScopeFileHeader CPP_OscPanes::FileHeader() const {
    // The sampling time's text is not filled in here; OnSaveGraph adds it. Without a graph the
    // settings stay empty, and on loading empty settings are skipped.
    drive::CScopeFileHeader header;
    header.application = foundation::kProgramName;
    header.version = qd_.ProgramVersion();
    header.description = description_;
    if (scope_ != nullptr) header.settings = scope_->SaveSettings();
    return header;
}

std::filesystem::path CPP_OscPanes::FileFolder() const {
    // The error code overload keeps a folder that has since vanished from throwing; the answer is
    // then false and the user's folder is used.
    std::error_code ec;
    const std::filesystem::path& last = qd_.Scope().fileFolder;
    if (!last.empty() && std::filesystem::is_directory(last, ec)) return last;
    // Before any file: the user's own folder, not wherever the program was started from.
    return foundation::GetUserDataFolder();
}

void CPP_OscPanes::OnSaveGraph() {
    CdlgOscSaveInfo info("Save graph", description_);
    if (info.DoModal(Wx()) != platform::IDOK) return;
    platform::ui::FileDialogSpec spec;
    spec.title = "Save graph";
    spec.filter = "Graphic file (*.grd)|*.grd|csv file (*.csv)|*.csv||";
    spec.defaultExtension = "grd";
    spec.mustExist = false;
    spec.initial = FileFolder();
    const std::optional<std::filesystem::path> file = platform::ui::ChooseFileToSave(Wx(), spec);
    if (!file) return;
    // Remembered as soon as a file is chosen, so the next chooser opens there even if the writing
    // fails.
    qd_.Scope().fileFolder = file->parent_path();
    drive::CScopeFileHeader header = FileHeader();
    drive::osc_vars& s = qd_.Scope();
    header.samplingText = sampling_.TextOf(static_cast<int32_t>(s.samplingMultiplier));
    // A name ending in "csv" in any case is exported as text, with or without its dot.
    std::string ending = file->string();
    ending.erase(0, ending.size() > 3 ? ending.size() - 3 : 0);
    // The name is cut to its last three characters and raised to capitals: "run1.Csv" becomes
    // "Csv", then "CSV". The cast is needed because toupper is undefined for negative char values,
    // which bytes outside ASCII can be.
    for (char& ch : ending) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    drive::CScopeFileMessage failure;
    bool saved = false;
    if (ending == "CSV") {
        drive::CDecimalSymbolChooser chooser;
        saved = drive::ExportCsv(*file, header, drive::TracesOf(s), qd_.Settings().ExportCvsDecimalSymbol,
                                 chooser, &failure);
    } else {
        saved = drive::SaveGraphicFile(*file, header, drive::TracesOf(s), &failure);
    }
    if (!saved && !failure.text.empty())
        platform::ui::MessageBox(failure.text, failure.caption, platform::MB_OK | failure.icon);
}

void CPP_OscPanes::OnOpenFile() {
    platform::ui::FileDialogSpec spec;
    spec.title = "Open";
    spec.filter = "Graphic file (*.grd)|*.grd|osc file (*.osc)|*.osc||";
    spec.defaultExtension = "grd";
    spec.initial = FileFolder();
    const std::optional<std::filesystem::path> file = platform::ui::ChooseFileToOpen(Wx(), spec);
    if (!file) return;
    qd_.Scope().fileFolder = file->parent_path();
    // LoadFile has already shown the reader's messages, so a failure simply ends here, without the
    // follow-up notices.
    if (LoadFile(*file) != 0) return;
    AfterLoad();
}

void CPP_OscPanes::AfterLoad() {
    drive::osc_vars& s = qd_.Scope();
    // The array outlives this method because it travels with the posted message. Once posted it
    // belongs to the receiver; if posting fails, it is freed at the end here.
    auto* offsets = new double[4];
    for (int c = 0; c < 4; ++c) offsets[c] = s.ChannelTrace(c).offset;
    if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
    const drive::CGraphValues& time = s.TimeTrace().Values();
    if (time.Count() > 1 && trigger_ != nullptr) {
        // Two points are needed to get a step. Times 0 and 0.00025 give 250, the sampling time in
        // microseconds, which is sent to the trigger dialog as a whole number.
        const double step = (time.At(1) - time.At(0)) * 1000000.0;
        const long long us = drive::DriveTruncate(step, 0, 0xFFFFFFFFLL);
        trigger_->Post(foundation::kOscSamplingTimeMessage, 0, static_cast<intptr_t>(us));
    }
    if (!Post(foundation::kOscChannelOffsetsMessage, 0, reinterpret_cast<intptr_t>(offsets)))
        delete[] offsets;
}

int CPP_OscPanes::LoadFile(const std::filesystem::path& file) {
    drive::CScopeFile read = drive::ReadScopeFile(file, qd_.Scope().variables);
    for (const drive::CScopeFileMessage& m : read.messages)
        platform::ui::MessageBox(m.text, m.caption, platform::MB_OK | m.icon);
    // Messages are shown before this test because a file that was read successfully may carry some
    // too. Up to here neither the set-up nor the graph has been changed.
    if (!read.Ok()) return read.code;
    int code = 0;
    if (read.kind == drive::CScopeFile::Kind::Graphic) {
        drive::ApplyGraphic(qd_.Scope(), std::move(read.graphic));
        if (scope_ != nullptr && !read.settings.empty()) scope_->LoadSettings(read.settings);
        DrawSetupTraces();
        ShowGraphicTraces();
    } else {
        // The picture the page held before view mode comes back first: a file without a look of
        // its own does not show the look of the file opened before it.
        if (!viewDocument_.Root().Children().empty()) LoadGraphic(viewDocument_);
        if (scope_ != nullptr && !read.settings.empty()) scope_->LoadSettings(read.settings);
        code = ApplyCapture(read.capture);
        if (code != 0) return code;
    }
    description_ = read.description;
    if (!description_.empty()) {
        CdlgOscSaveInfo info("Load oscilloscope data", description_);
        info.DoModal(Wx());
    }
    // A channel the file did not fill has nothing to choose, scale or move.
    for (int n = 1; n <= 4; ++n) {
        // The controls follow the data, not the user's choice: the list, pane and offset controls
        // of a channel are enabled only if the file gave it values. Range indicators are renewed
        // for those channels alone.
        const bool values = qd_.Scope().ChannelTrace(n - 1).HasValues();
        EnableItem(IDC_VARIABLE + n, values);
        if (Pane(n).Dialog().IsAlive()) Pane(n).Dialog().Wx()->Enable(values);
        EnableItem(IDC_UPDATE_OFFSET + n, values);
        EnableItem(IDC_OFFSET + n, values);
        if (values) UpdateRangeIndicators(n - 1);
    }
    PaintChannelColours();
    if (scope_ != nullptr) scope_->Redraw();
    return 0;
}

// The order matters: channels are chosen, then given slots, then the buffers are sized, filled and
// converted, and the time axis is computed before ShowCapture draws against it.
int CPP_OscPanes::ApplyCapture(drive::CCaptureData& capture) {
    drive::osc_vars& s = qd_.Scope();
    s.Clear();
    RestoreChannelColours();
    s.samplingTime = capture.samplingTime;
    s.samplingMultiplier = capture.samplingMultiplier;
    // The channels of the file, chosen as the user would (the view mode set aside meanwhile).
    const bool view = s.viewMode;
    s.viewMode = false;
    FillChannelCombos();
    // All four channels are unchecked and emptied first, so that one the file does not contain
    // does not stay chosen from before.
    for (int c = 0; c < 4; ++c) {
        CheckItem(IDC_ENABLE + c + 1, 0);
        s.SetChannelVariable(c, "", false);
    }
    // Channel numbers from the file are forced into 0 to 3, so a 7 is taken as 3. The copying loop
    // below clamps the same way and so finds the same channel.
    for (const drive::CCaptureChannel& channel : capture.channels)
        SelectChannelVariable(std::clamp(channel.channel, 0, 3), channel.title, true);
    s.viewMode = view;
    s.AssignChannels();
    if (capture.showPrescaler) {
        // A multiplier the list does not know is added before the trigger dialog refills its list,
        // so that its text can be found there. If it still is not, the first entry is selected.
        if (sampling_.TextOf(static_cast<int32_t>(capture.samplingMultiplier)).empty())
            sampling_.AddSamplingTime(static_cast<int32_t>(capture.samplingMultiplier));
        if (trigger_ != nullptr) {
            trigger_->RefillSamplingList();
            // The file's sampling time is the one the trigger window shows.
            const int entry =
                FindListEntry(*trigger_, CdlgOscTrigger::IDC_SAMPLING,
                              sampling_.TextOf(static_cast<int32_t>(capture.samplingMultiplier)));
            SelectListEntry(*trigger_, CdlgOscTrigger::IDC_SAMPLING, entry < 0 ? 0 : entry);
        }
    }
    if (!s.SetSampleCount(static_cast<int32_t>(capture.points))) {
        platform::ui::MessageBox("Not enough memory for the file's samples", "Load",
                                 platform::MB_OK | platform::MB_ICONERROR);
        return -1;
    }
    // Only what the file filled counts as arrived: the last capture's flags say nothing of it.
    s.slotValid.fill(0);
    for (const drive::CCaptureChannel& channel : capture.channels) {
        const int32_t slot = s.ChannelSlot(std::clamp(channel.channel, 0, 3));
        if (slot < 0) continue;
        uint8_t* raw = s.SlotBuffer(slot);
        const size_t room = s.SlotBufferBytes(slot) / 4;
        // The buffer size is in bytes and a sample takes four, so 4000 bytes have room for 1000.
        // The smallest of samples, room and points wins: 1200 samples with 1000 points copy 1000,
        // which keeps the copy inside both buffers.
        const size_t n = std::min({channel.samples.size(), room, capture.points});
        if (raw != nullptr) std::memcpy(raw, channel.samples.data(), n * 4);
        s.slotValid[static_cast<size_t>(slot)] = 1;
        // Must follow the copy, since it works on the slot's raw samples; ShowCapture then draws
        // the channel's values.
        qd_.ConvertChannelSamples(slot);
    }
    s.UpdateTimeAxis();
    ShowCapture();
    return 0;
}

// ---- view mode ----

bool CPP_OscPanes::ViewMode() const {
    return qd_.Scope().viewMode;
}

// The button names the mode it leads to, not the present one. Loading is possible only in view
// mode, while the memory and trigger buttons and the Enable boxes belong to acquiring.
void CPP_OscPanes::ShowViewModeButtons() {
    const bool view = ViewMode();
    EnableItem(IDC_LOAD, view);
    SetItemText(IDC_VIEW_MODE, view ? "Switch to acquire mode" : "Switch to view mode");
    EnableItem(IDC_VIEW_MEMORY, !view);
    EnableItem(IDC_VIEW_TRIGGER, !view);
    for (int n = 1; n <= 4; ++n) EnableItem(IDC_ENABLE + n, !view);
}

void CPP_OscPanes::SetViewMode(bool view) {
    drive::osc_vars& s = qd_.Scope();
    // Entering view mode twice would overwrite the kept picture with that of a file opened
    // meanwhile, and the user's own could not come back.
    if (view == s.viewMode) return;
    if (view) {
        // Emptied even when there is no graph to save. LoadFile takes a root without children to
        // mean that there is no picture to bring back.
        viewDocument_.Root().Clear();
        // Must come before s.Clear() below, which would leave no traces to put into the document.
        if (scope_ != nullptr) drive::BuildGraphicDocument(viewDocument_, FileHeader(), drive::TracesOf(s));
        UnlockChannelControls();
        s.Clear();
        RestoreChannelColours();
        s.viewMode = true;
        if (trigger_ != nullptr) trigger_->SetViewMode(true);
    } else {
        s.viewMode = false;
        if (trigger_ != nullptr) trigger_->SetViewMode(false);
        FillChannelCombos();
        // The channels as they were, then the picture they showed.
        RestoreChannels();
        LoadGraphic(viewDocument_);
        // LoadGraphic has disabled the pane and list of each channel without values. Unlocking
        // enables the panes and offset controls again, but not the variable lists, hence the loop
        // after it.
        UnlockChannelControls();
        for (int n = 1; n <= 4; ++n) EnableItem(IDC_VARIABLE + n, true);
        s.AssignChannels();
        if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
    }
    // Comes last because it reads the mode back from the set-up, which both branches have changed
    // by now.
    ShowViewModeButtons();
}

}  // namespace scope
