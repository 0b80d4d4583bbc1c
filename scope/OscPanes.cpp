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
#include "scope/ScopeCtrl.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

using P = CPP_OscPanes;

constexpr int kRowHeight = 46;
constexpr int kPaneX = 128;
constexpr int kButtonsX = 258;

int RowY(int row) {
    return 4 + row * kRowHeight;
}

ControlSpec C(int id, ControlKind kind, std::string caption, unsigned s, int x, int y, int cx, int cy) {
    return ControlSpec(id, kind, std::move(caption), s, DluRect{x, y, cx, cy});
}

std::vector<ControlSpec> PageControls() {
    std::vector<ControlSpec> c;
    const int y0 = RowY(0);
    c.push_back(C(P::IDC_XAXIS_LABEL, ControlKind::Static, "X axis channel:", 0, 4, y0 + 2, 120, 8));
    c.push_back(C(P::IDC_XAXIS, ControlKind::Combo, "", style::DropList, 4, y0 + 12, 120, 13));
    c.push_back(C(P::IDC_UPDATE_OFFSET, ControlKind::Button, "Update offset:", 0, 4, y0 + 28, 66, 12));
    c.push_back(C(P::IDC_OFFSET, ControlKind::Edit, "", 0, 72, y0 + 28, 52, 12));
    for (int n = 1; n <= 4; ++n) {
        const int y = RowY(n);
        c.push_back(C(P::IDC_ENABLE + n, ControlKind::Check, "Enable", 0, 4, y + 1, 42, 10));
        c.push_back(C(P::IDC_SWATCH + n, ControlKind::Static, "", style::Border, 48, y + 1, 16, 10));
        c.push_back(
            C(P::IDC_ABOVE + n, ControlKind::Static, "\xE2\x96\xB2", style::Center, 68, y + 1, 10, 10));
        c.push_back(
            C(P::IDC_BELOW + n, ControlKind::Static, "\xE2\x96\xBC", style::Center, 80, y + 1, 10, 10));
        c.push_back(C(P::IDC_VARIABLE + n, ControlKind::Combo, "", style::DropList, 4, y + 13, 120, 13));
        c.push_back(C(P::IDC_UPDATE_OFFSET + n, ControlKind::Button, "Update offset:", 0, 4, y + 28, 66, 12));
        c.push_back(C(P::IDC_OFFSET + n, ControlKind::Edit, "", 0, 72, y + 28, 52, 12));
    }
    const char* buttons[] = {
        "Autoscale",      "Switch to view mode", "Load",          "Save", "View memory...",
        "View options..", "View trigger...",     "View screen..."};
    for (int i = 0; i < 8; ++i)
        c.push_back(C(P::IDC_AUTOSCALE + i, ControlKind::Button, buttons[i], i == 2 ? style::Disabled : 0,
                      kButtonsX, 4 + i * 16, 90, 14));
    c.push_back(C(P::IDC_CURSORS_GROUP, ControlKind::GroupBox, "Cursors:", 0, kButtonsX, 134, 226, 100));
    return c;
}

bool IsUnitKey(const std::string& key) {
    return key == "VelocityUnits" || key == "PositionUnits" || key == "AccelerationUnits" ||
           key == "TorqueUnits";
}

int QuantityOfKey(const std::string& key) {
    if (key == "PositionUnits") return 0;
    if (key == "VelocityUnits") return 1;
    if (key == "AccelerationUnits") return 2;
    return 3;
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

wxColour ToWx(COLORREF c) {
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

CPP_OscPanes::CPP_OscPanes(drive::CQd& qd)
    : PropertyPage("Channels", PageControls()), qd_(qd), memory_(scope_, qd.Settings().MemoryChoice) {
    for (int i = 0; i < 5; ++i) panes_[static_cast<size_t>(i)] = std::make_unique<CPaneCtrl>(i, this);
}

CPP_OscPanes::~CPP_OscPanes() {
    if (IsAlive()) DestroyWindow();
}

void CPP_OscPanes::SetWindows(CScopeCtrl* scope, CdlgOscTrigger* trigger, CdlgOsc* screen) {
    scope_ = scope;
    trigger_ = trigger;
    screen_ = screen;
    // The sheet makes its first page with its window, before the screen window exists.
    if (IsAlive()) {
        AttachScope();
        OnSheetInitialised();
    }
}

void CPP_OscPanes::AttachScope() {
    if (scope_ == nullptr || !IsAlive()) return;
    for (int n = 1; n <= 4; ++n) Pane(n).Attach(scope_, n - 1);
    scope_->SetMouseMode(CScopeModel::kTrack);
    Pane(0).Attach(scope_, -1);
    if (cursors_ != nullptr) cursors_->SetScope(scope_);
    scope_->onLeftButtonUp = [this] { RefreshCursorReadout(); };
}

bool CPP_OscPanes::OnInitDialog() {
    for (int i = 0; i < 5; ++i) {
        const wxPoint at = Wx()->ConvertDialogToPixels(wxPoint(kPaneX, RowY(i)));
        CPaneCtrl& pane = Pane(i);
        if (!pane.Create(Wx(), at.x, at.y)) return false;
        pane.Dialog().ShowItem(CPane1::kGroup, false);
    }
    FillList(*this, IDC_XAXIS, {"Time"});
    SelectListEntry(*this, IDC_XAXIS, 0);
    qd_.Scope().TimeTrace().name = "Time";
    cursors_ = std::make_unique<CdlgOscCursors>(qd_, *this);
    if (wxWindow* group = Item(IDC_CURSORS_GROUP)) {
        const wxPoint at = group->GetPosition() + wxPoint(5, 15);
        if (!cursors_->CreateIn(Wx(), at.x, at.y)) return false;
    }
    AttachScope();
    Pane(0).SetScale(25, "s", 1e-6, 100);
    for (int n = 1; n <= 4; ++n) {
        OnCommand(IDC_ENABLE + n, Notify::Clicked, [this, n] { OnChannelEnable(n); });
        OnCommand(IDC_VARIABLE + n, Notify::SelChanged, [this, n] { OnChannelSelected(n); });
    }
    for (int p = 0; p <= 4; ++p)
        OnCommand(IDC_UPDATE_OFFSET + p, Notify::Clicked, [this, p] { OnUpdateOffset(p); });
    OnCommand(IDC_AUTOSCALE, Notify::Clicked, [this] { OnAutoscale(); });
    OnCommand(IDC_VIEW_MODE, Notify::Clicked, [this] { SetViewMode(!ViewMode()); });
    OnCommand(IDC_SAVE, Notify::Clicked, [this] { OnSaveGraph(); });
    OnCommand(IDC_LOAD, Notify::Clicked, [this] { OnOpenFile(); });
    OnCommand(IDC_VIEW_MEMORY, Notify::Clicked, [this] {
        if (!memoryDialog_ || !memoryDialog_->IsAlive()) {
            memoryDialog_ = std::make_unique<CdlgOscMemory>(
                memory_, [this] { EnableItem(IDC_VIEW_MEMORY, !ViewMode()); });
            memoryDialog_->Create(Wx());
        }
        memoryDialog_->Wx()->Show();
        EnableItem(IDC_VIEW_MEMORY, false);
    });
    OnCommand(IDC_VIEW_OPTIONS, Notify::Clicked, [this] {
        if (scope_ == nullptr) return;
        EnableItem(IDC_VIEW_OPTIONS, false);
        CdlgOscDisplayOptions options(qd_, *scope_);
        options.DoModal(Wx());
        EnableItem(IDC_VIEW_OPTIONS, true);
    });
    OnCommand(IDC_VIEW_TRIGGER, Notify::Clicked, [this] {
        if (trigger_ != nullptr) trigger_->ShowWindow(true);
    });
    OnCommand(IDC_VIEW_SCREEN, Notify::Clicked, [this] {
        if (screen_ != nullptr) screen_->ShowWindow(true);
    });
    OnMessageId(foundation::kOscRepaintScreenMessage, [this](uintptr_t, intptr_t) {
        if (scope_ != nullptr) scope_->Redraw();
        return 1;
    });
    OnMessageId(foundation::kOscChannelOffsetsMessage, [this](uintptr_t, intptr_t lParam) {
        const double* offsets = reinterpret_cast<const double*>(lParam);
        ApplyChannelOffsets(offsets);
        delete[] offsets;
        return 1;
    });
    LoadOscDescription();
    FillChannelCombos();
    RestoreChannels();
    PaintChannelColours();
    return true;
}

bool CPP_OscPanes::OnSetActive() {
    PropertyPage::OnSetActive();
    PaintChannelColours();
    return true;
}

void CPP_OscPanes::OnHelp() {
    drive::ui::ShowHelpTopic(kHelpTopic);
}

void CPP_OscPanes::RefreshCursorReadout() {
    if (scope_ != nullptr && trigger_ != nullptr &&
        trigger_->IsItemChecked(CdlgOscTrigger::IDC_SHOW_TRIGGER) == 1 &&
        scope_->CurrentCursor() == CdlgOsc::kTriggerCursor) {
        const ScopeCursor& c = scope_->Cursors()[CdlgOsc::kTriggerCursor];
        trigger_->SetItemText(CdlgOscTrigger::IDC_VALUE, drive::DriveFormatFixed(c.y, trigger_->Decimals()));
    }
    if (cursors_ != nullptr && cursors_->IsAlive()) cursors_->Post(foundation::kOscCursorsRefreshMessage);
}

void CPP_OscPanes::OnDestroy() {
    if (memoryDialog_ != nullptr) memoryDialog_->DestroyWindow();
    if (cursors_ != nullptr) cursors_->DestroyWindow();
    if (scope_ != nullptr) {
        scope_->onLeftButtonUp = nullptr;
        for (int n = 1; n <= 4; ++n) scope_->SetElementPane(n - 1, nullptr);
        scope_->SetLinkedPane(nullptr);
    }
    for (auto& pane : panes_) pane->DestroyWindow();
    PropertyPage::OnDestroy();
}

// ---- the description and the channel lists ----

void CPP_OscPanes::OnSheetInitialised() {
    if (!IsAlive()) return;
    LoadOscDescription();
    FillChannelCombos();
    RestoreChannels();
    PaintChannelColours();
}

void CPP_OscPanes::LoadOscDescription() {
    const foundation::CXmlNode* data = qd_.DriveData();
    std::optional<uint32_t> scan;
    // The scan time is read once, off the window thread, only when the description has no list.
    drive::CSamplingList list;
    list.LoadDescription(data, [this, &scan](uint32_t* value) {
        uint32_t read = 0;
        const int rc =
            drive::ui::DriveCall(qd_, Wx()).Run([&] { return qd_.ReadCell("Logger_Scan_Time", &read); });
        if (rc == 0) scan = read & 0xFFFF;
        *value = read & 0xFFFF;
        return rc;
    });
    sampling_ = list;
    if (trigger_ != nullptr) trigger_->RefillSamplingList();
}

void CPP_OscPanes::FillChannelCombos() {
    std::vector<std::string> titles{""};
    for (const drive::ComboChannelsTypes& v : qd_.Scope().variables) titles.push_back(v.title);
    for (int n = 1; n <= 4; ++n) FillList(*this, IDC_VARIABLE + n, titles);
}

void CPP_OscPanes::RestoreChannels() {
    const auto names = qd_.Scope().channelNames;
    for (int c = 0; c < 4; ++c) {
        CheckItem(IDC_ENABLE + c + 1, names[static_cast<size_t>(c)].empty() ? 0 : 1);
        SelectChannelVariable(c, names[static_cast<size_t>(c)], false);
    }
}

bool CPP_OscPanes::SelectChannelVariable(int channel, const std::string& title, bool check) {
    const int n = channel + 1;
    int index = FindListEntry(*this, IDC_VARIABLE + n, title);
    const bool found = index >= 0;
    if (!found) index = 0;
    SelectListEntry(*this, IDC_VARIABLE + n, index);
    if (check) CheckItem(IDC_ENABLE + n, 1);
    OnChannelSelected(n);
    return found;
}

std::string CPP_OscPanes::UnitKeyToName(const std::string& key) const {
    return drive::UnitNameForKey(qd_.Units(), key);
}

void CPP_OscPanes::OnChannelSelected(int n) {
    drive::osc_vars& s = qd_.Scope();
    const int channel = n - 1;
    const std::string old = s.channelNames[static_cast<size_t>(channel)];
    if (ViewMode()) {
        SelectListEntry(*this, IDC_VARIABLE + n, std::max(0, FindListEntry(*this, IDC_VARIABLE + n, old)));
        return;
    }
    const std::string title = ListText(*this, IDC_VARIABLE + n);
    if (old.empty() && !title.empty()) CheckItem(IDC_ENABLE + n, 1);
    if (IsItemChecked(IDC_ENABLE + n) == 1) s.SetChannelVariable(channel, title, true);
    std::string label = title;
    std::string unit;
    if (const int32_t index = s.FindVariable(title); index >= 0) {
        unit = UnitKeyToName(TrimRight(s.variables[static_cast<size_t>(index)].unitKey));
        label = title + " (" + unit + ")";
    }
    if (scope_ != nullptr) {
        scope_->ClearElement(channel);
        if (CGraphElement* e = scope_->FindElement(channel)) {
            scope_->SelectElement(e);
            scope_->Edit().element.name = label;
            scope_->SetElementName();
        }
    }
    Pane(n).SetScale(42, unit, 1e-5, 1e9);
    s.SetChannelUnit(channel, unit);
    if (trigger_ != nullptr) trigger_->RefreshChannelList();
    if (old.empty() != s.channelNames[static_cast<size_t>(channel)].empty()) s.AssignChannels();
    if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
}

void CPP_OscPanes::OnChannelEnable(int n) {
    drive::osc_vars& s = qd_.Scope();
    s.SetChannelVariable(n - 1, IsItemChecked(IDC_ENABLE + n) == 1 ? ListText(*this, IDC_VARIABLE + n) : "",
                         true);
    if (trigger_ != nullptr) trigger_->RefreshChannelList();
    s.AssignChannels();
    if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
}

void CPP_OscPanes::EnableChannelChoice(bool enable) {
    if (!IsAlive()) return;
    for (int n = 1; n <= 4; ++n) {
        EnableItem(IDC_VARIABLE + n, enable);
        EnableItem(IDC_ENABLE + n, enable && !ViewMode());
    }
    EnableItem(IDC_XAXIS, enable);
}

void CPP_OscPanes::RefreshChannelUnits() {
    if (!IsAlive()) return;
    for (int n = 1; n <= 4; ++n) {
        if (ListText(*this, IDC_VARIABLE + n).empty()) continue;
        OnChannelSelected(n);
        qd_.Scope().ChannelValues(n - 1).Empty();
    }
    if (cursors_ != nullptr) cursors_->ApplyYReferenceUnit();
}

bool CPP_OscPanes::ChooseRunChannels() {
    drive::osc_vars& s = qd_.Scope();
    for (const std::string& name : s.channelNames)
        if (!name.empty()) return false;
    std::vector<std::string> titles;
    for (const char* key : {"PositionUnits", "VelocityUnits"})
        for (const drive::ComboChannelsTypes& v : s.variables)
            if (TrimRight(v.unitKey) == key) {
                titles.push_back(v.title);
                break;
            }
    if (titles.empty()) return false;
    for (size_t c = 0; c < titles.size(); ++c) {
        if (IsAlive()) {
            SelectChannelVariable(static_cast<int>(c), titles[c], true);
        } else {
            s.SetChannelVariable(static_cast<int>(c), titles[c], true);
        }
    }
    if (!IsAlive()) {
        if (trigger_ != nullptr) trigger_->RefreshChannelList();
        s.AssignChannels();
    }
    autoscaleNext_ = true;
    return true;
}

void CPP_OscPanes::ApplyChannelPreset(const foundation::CXmlNode& preset) {
    drive::osc_vars& s = qd_.Scope();
    for (int n = 1; n <= 4; ++n) {
        const foundation::CXmlNode* child = preset.FindNode("CHANNEL" + std::to_string(n));
        if (child == nullptr) {
            CheckItem(IDC_ENABLE + n, 0);
        } else {
            const std::string name = child->GetAttribute("Name");
            for (size_t i = 0; i < s.variables.size(); ++i) {
                if (s.variables[i].name != name) continue;
                CheckItem(IDC_ENABLE + n, 1);
                const int entry = static_cast<int>(i) + 1;
                if (ListSelection(*this, IDC_VARIABLE + n) != entry) {
                    SelectListEntry(*this, IDC_VARIABLE + n, entry);
                    OnChannelSelected(n);
                }
                break;
            }
        }
        OnChannelEnable(n);
    }
    autoscaleNext_ = true;
}

// ---- swatches and indicators ----

void CPP_OscPanes::PaintChannelColours() {
    if (!IsAlive() || scope_ == nullptr) return;
    for (int n = 1; n <= 4; ++n) {
        const CGraphElement* e = scope_->FindElement(n - 1);
        if (wxWindow* swatch = Item(IDC_SWATCH + n)) {
            swatch->SetBackgroundColour(ToWx(e != nullptr ? e->lineColor : 0xC0C0C0));
            swatch->Refresh();
        }
    }
}

void CPP_OscPanes::PaintChannelSwatch(int pane, int code) {
    if (code != -10 || pane < 1 || pane > 4) return;
    PaintChannelColours();
}

int CPP_OscPanes::RangeIndicators(int channel) const {
    return channel >= 0 && channel < 4 ? indicators_[static_cast<size_t>(channel)] : 0;
}

void CPP_OscPanes::UpdateRangeIndicators(int channel) {
    if (channel < 0 || channel > 3 || scope_ == nullptr) return;
    int flags = 0;
    if (CGraphElement* e = scope_->FindElement(channel)) {
        scope_->ComputeMiddle(*e);
        flags = e->outOfRange & 3;
    }
    indicators_[static_cast<size_t>(channel)] = flags;
    const int n = channel + 1;
    const wxColour on(200, 0, 0), off(190, 190, 190);
    if (wxWindow* w = Item(IDC_ABOVE + n)) {
        w->SetForegroundColour((flags & 1) ? on : off);
        w->Refresh();
    }
    if (wxWindow* w = Item(IDC_BELOW + n)) {
        w->SetForegroundColour((flags & 2) ? on : off);
        w->Refresh();
    }
}

// ---- offsets and panes ----

void CPP_OscPanes::ShowPaneValue(int pane, double value) {
    std::string text;
    if (pane <= 0) {
        text = drive::DriveFormatFixed(value, 6);
    } else {
        const drive::osc_vars& s = qd_.Scope();
        const int32_t index = s.FindVariable(ListText(*this, IDC_VARIABLE + pane));
        if (index < 0) {
            text = drive::DriveFormatFixed(value, 6);
        } else {
            const drive::ComboChannelsTypes& v = s.variables[static_cast<size_t>(index)];
            const int decimals =
                IsUnitKey(v.unitKey) ? qd_.Units().Decimals(QuantityOfKey(v.unitKey)) : v.decimals;
            text = drive::DriveFormatFixed(value, decimals);
        }
    }
    SetItemText(IDC_OFFSET + std::max(pane, 0), text);
}

void CPP_OscPanes::RefreshOffsetEdit(int pane) {
    if (scope_ == nullptr) return;
    if (pane <= 0) {
        ShowPaneValue(0, scope_->axMin - scope_->xMin);
    } else if (const CGraphElement* e = scope_->FindElement(pane - 1)) {
        ShowPaneValue(pane, e->offset);
    }
}

void CPP_OscPanes::OnUpdateOffset(int pane) {
    const std::string text = GetItemText(IDC_OFFSET + pane);
    const double value = foundation::IsNumberText(false, text) ? drive::DriveParseNumber(text) : 0.0;
    Pane(pane).ApplyPosition(value);
}

void CPP_OscPanes::StorePaneState(int pane, double unitsPerDivision, double position) {
    if (pane < 0 || pane > 4) return;
    if (GetItemText(IDC_OFFSET + pane) != drive::DriveFormatFixed(position, 6)) RefreshOffsetEdit(pane);
    drive::osc_vars& s = qd_.Scope();
    drive::CGraphTrace& trace = pane == 0 ? s.TimeTrace() : s.ChannelTrace(pane - 1);
    trace.unitsPerDivision = unitsPerDivision;
    trace.offset = position;
    if (pane > 0) UpdateRangeIndicators(pane - 1);
}

void CPP_OscPanes::ApplyChannelOffsets(const double* offsets) {
    if (offsets == nullptr) return;
    for (int n = 1; n <= 4; ++n) {
        Pane(n).ApplyPosition(offsets[n - 1]);
        RefreshOffsetEdit(n);
    }
}

void CPP_OscPanes::OnAutoscale() {
    int32_t& mode = qd_.Settings().AutoscaleMode;
    if (mode != 0 && mode != 1) mode = 0;
    if (scope_ == nullptr) return;
    scope_->AutoScale(mode);
    for (int n = 1; n <= 4; ++n) {
        if (qd_.Scope().ChannelSlot(n - 1) < 0) continue;
        RefreshOffsetEdit(n);
        UpdateRangeIndicators(n - 1);
    }
}

// ---- the capture ----

void CPP_OscPanes::LockChannelControls() {
    locked_ = true;
    for (int p = 0; p <= 4; ++p) Pane(p).Dialog().Wx()->Enable(false);
    for (int n = 1; n <= 4; ++n) {
        EnableItem(IDC_UPDATE_OFFSET + n, false);
        EnableItem(IDC_OFFSET + n, false);
    }
}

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

int CPP_OscPanes::StartTrigger() {
    drive::osc_vars& s = qd_.Scope();
    CaptureStartInput in;
    in.usedChannels = s.usedSlots;
    bool anyChannel = false;
    for (const std::string& name : s.channelNames) anyChannel = anyChannel || !name.empty();
    if (!anyChannel) in.usedChannels = 0;
    if (trigger_ != nullptr) {
        in.prescaler = trigger_->SelectedPrescaler();
        in.preTrigger = trigger_->PreTriggerText();
        in.triggerVariable = trigger_->TriggerVariable();
        in.levelText = trigger_->LevelText();
        in.rising = trigger_->Rising();
        in.single = trigger_->Single();
        in.negateLevel = trigger_->negateLevelOnce;
        in.invertSlope = trigger_->invertSlopeOnce;
    }
    in.display = qd_.ScopeDisplayInputs();
    CaptureStart checked = CheckCaptureStart(in, qd_.Watch().CaptureState());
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
    s.repeatHold = 0;
    s.repeatKeep = 0;
    s.repeatCounter = 0;
    s.repeatNoAsk = 0;
    s.slotValid.fill(0);
    s.samplingTime = 30;
    s.samplingMultiplier = 1;
    RestoreChannelColours();

    // Locked before the drive is asked: a quick capture may arrive while the start still waits.
    s.samplingMultiplier = *in.prescaler;
    s.singleShot = in.single ? 1 : 0;
    in.order = s.CaptureOrder();
    LockChannelControls();
    CaptureStart result;
    drive::ui::DriveCall(qd_, Wx()).Busy("Starting the capture...").Run([&] {
        result = RunCaptureStart(qd_, in, checked);
        return 0;
    });
    if (result.code != kStartOk) {
        UnlockChannelControls();
        s.samplingMultiplier = 1;
        if (trigger_ != nullptr) trigger_->SetStatus(result.status);
        return result.code;
    }
    return kStartOk;
}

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
    int failedSlot = -1;
    bool held = false;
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
    if (failedSlot >= 0 && (s.singleShot || !s.repeatNoAsk))
        platform::PostMessage(qd_.ScopeWindow(),
                              s.singleShot ? foundation::kOscUploadFailedSingleMessage
                                           : foundation::kOscUploadFailedRepeatMessage,
                              static_cast<uintptr_t>(failedSlot), held ? 1 : 0);
    if (autoscaleNext_) {
        autoscaleNext_ = false;
        if (scope_ != nullptr) scope_->AutoScale(qd_.Settings().AutoscaleMode == 1 ? 1 : 0);
    } else {
        for (int c = 0; c < 4; ++c)
            if (s.ChannelSlot(c) >= 0) UpdateRangeIndicators(c);
    }
    Post(foundation::kOscRepaintScreenMessage);
}

void CPP_OscPanes::DiscardChannel(int channel) {
    if (channel < 0 || channel > 3) return;
    qd_.Scope().ChannelValues(channel).Empty();
    if (scope_ != nullptr) {
        scope_->ClearElement(channel);
        scope_->Redraw();
    }
}

void CPP_OscPanes::ContinueCapture() {
    LockChannelControls();
    qd_.Watch().RequestCapture(drive::CWatchThread::kStart);
}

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
        CGraphElement* e = scope_->FindElement(c);
        if (e == nullptr) continue;
        if (s.slotValid[static_cast<size_t>(slot)]) {
            scope_->ClearElement(c);
            const drive::CGraphValues& values = s.ChannelTrace(c).Values();
            const size_t n = std::min(time.Count(), values.Count());
            for (size_t i = 0; i < n; ++i) {
                const double y = values.At(i);
                if (std::isfinite(y)) scope_->AddPoint(c, time.At(i), y);
            }
            e->showZero = true;
            scope_->Redraw();
        } else {
            // The channel's data did not arrive: its old points stay, greyed.
            scope_->SelectElement(e);
            if (e->lineColor != drive::osc_vars::kDefaultColour)
                s.colours[static_cast<size_t>(c)] = e->lineColor;
            e->lineColor = drive::osc_vars::kDefaultColour;
            if (IScopePane* pane = e->LivePane())
                platform::PostMessage(pane->PaneHandle(), foundation::kScopePaneSwatchMessage, 0, 0);
        }
    }
    PaintChannelColours();
}

int CPP_OscPanes::LoadGraphic(const foundation::CXmlDocument& document, std::string* message) {
    drive::CScopeFile file;
    const int code = drive::ReadGraphicDocument(document, file);
    if (code != drive::kScopeFileOk) {
        if (message != nullptr && !file.messages.empty()) *message = file.messages.front().text;
        return code;
    }
    drive::ApplyGraphic(qd_.Scope(), std::move(file.graphic));
    description_ = file.description;
    if (scope_ != nullptr && !file.settings.empty()) scope_->LoadSettings(file.settings);
    DrawSetupTraces();
    ShowGraphicTraces();
    return 0;
}

void CPP_OscPanes::ApplyTraceToPane(int pane) {
    drive::osc_vars& s = qd_.Scope();
    const drive::CGraphTrace& trace = pane == 0 ? s.TimeTrace() : s.ChannelTrace(pane - 1);
    const bool values = trace.HasValues();
    const int list = pane == 0 ? IDC_XAXIS : IDC_VARIABLE + pane;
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
}

void CPP_OscPanes::ShowGraphicTraces() {
    if (scope_ == nullptr || !IsAlive()) return;
    drive::osc_vars& s = qd_.Scope();
    for (int pane = 0; pane <= 4; ++pane) ApplyTraceToPane(pane);
    for (int c = 0; c < 4; ++c) {
        const drive::CGraphTrace& trace = s.ChannelTrace(c);
        CGraphElement* e = scope_->FindElement(c);
        if (e == nullptr) continue;
        scope_->SelectElement(e);
        // Named as a chosen channel is: its title with its unit.
        scope_->Edit().element.name = trace.unit.empty() ? trace.name : trace.name + " (" + trace.unit + ")";
        scope_->SetElementName();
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
    if (time.unitsPerDivision > 0) {
        scope_->Edit().xUnitxGrid = time.unitsPerDivision;
        scope_->ApplyXUnitsPerGrid();
    }
    scope_->Edit().xPosition = time.offset;
    scope_->ApplyXPosition();
    RefreshOffsetEdit(0);
    scope_->Redraw();
}

void CPP_OscPanes::DrawSetupTraces() {
    if (scope_ == nullptr) return;
    drive::osc_vars& s = qd_.Scope();
    const drive::CGraphValues& time = s.TimeTrace().Values();
    for (int c = 0; c < 4; ++c) {
        scope_->ClearElement(c);
        const drive::CGraphValues& values = s.ChannelTrace(c).Values();
        const size_t n = std::min(time.Count(), values.Count());
        for (size_t i = 0; i < n; ++i) {
            const double y = values.At(i);
            if (std::isfinite(y)) scope_->AddPoint(c, time.At(i), y);
        }
    }
    scope_->Redraw();
    PaintChannelColours();
}

// ---- files ----

drive::CScopeFileHeader CPP_OscPanes::FileHeader() const {
    drive::CScopeFileHeader header;
    header.application = foundation::kProgramName;
    header.version = qd_.ProgramVersion();
    header.description = description_;
    if (scope_ != nullptr) header.settings = scope_->SaveSettings();
    return header;
}

void CPP_OscPanes::OnSaveGraph() {
    CdlgOscSaveInfo info("Save graph", description_);
    if (info.DoModal(Wx()) != platform::IDOK) return;
    platform::ui::FileDialogSpec spec;
    spec.title = "Save graph";
    spec.filter = "Graphic file (*.grd)|*.grd|csv file (*.csv)|*.csv||";
    spec.defaultExtension = "grd";
    spec.mustExist = false;
    const std::optional<std::filesystem::path> file = platform::ui::ChooseFileToSave(Wx(), spec);
    if (!file) return;
    drive::CScopeFileHeader header = FileHeader();
    drive::osc_vars& s = qd_.Scope();
    header.samplingText = sampling_.TextOf(static_cast<int32_t>(s.samplingMultiplier));
    std::string extension = file->extension().string();
    for (char& ch : extension) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    drive::CScopeFileMessage failure;
    bool saved = false;
    if (extension == ".CSV") {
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
    const std::optional<std::filesystem::path> file = platform::ui::ChooseFileToOpen(Wx(), spec);
    if (!file) return;
    if (LoadFile(*file) != 0) return;
    AfterLoad();
}

void CPP_OscPanes::AfterLoad() {
    drive::osc_vars& s = qd_.Scope();
    auto* offsets = new double[4];
    for (int c = 0; c < 4; ++c) offsets[c] = s.ChannelTrace(c).offset;
    if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
    const drive::CGraphValues& time = s.TimeTrace().Values();
    if (time.Count() > 1 && trigger_ != nullptr) {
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
    for (int c = 0; c < 4; ++c) {
        CheckItem(IDC_ENABLE + c + 1, 0);
        s.SetChannelVariable(c, "", false);
    }
    for (const drive::CCaptureChannel& channel : capture.channels)
        SelectChannelVariable(std::clamp(channel.channel, 0, 3), channel.title, true);
    s.viewMode = view;
    s.AssignChannels();
    if (capture.showPrescaler) {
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
        const size_t n = std::min({channel.samples.size(), room, capture.points});
        if (raw != nullptr) std::memcpy(raw, channel.samples.data(), n * 4);
        s.slotValid[static_cast<size_t>(slot)] = 1;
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
    if (view == s.viewMode) return;
    if (view) {
        viewDocument_.Root().Clear();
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
        UnlockChannelControls();
        for (int n = 1; n <= 4; ++n) EnableItem(IDC_VARIABLE + n, true);
        s.AssignChannels();
        if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
    }
    ShowViewModeButtons();
}

}  // namespace scope
