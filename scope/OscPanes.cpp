/*
 * Lets the user assign drive variables to four traces, scale and shift them, and keeps the drive's
 * scope data, the graph and the neighbouring dialogs in step. Row 0 is the time axis and rows 1 to
 * 4 are channels 0 to 3, both in control ids and in panes_. A choice in a list passes through
 * OnChannelSelected to the stored channel names, the trace's label, the pane's unit and the
 * trigger and cursor dialogs. The scope and the other windows arrive through SetWindows, possibly
 * after this page's window, so code checks those pointers and the set-up can run twice.
 */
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
// The left column ends at 4 + 120 = 124, so panes starting at 128 clear it.
constexpr int kPaneX = 128;
constexpr int kButtonsX = 258;

// Rows 0 to 4 start at 4, 50, 96, 142 and 188 dialog units. OnInitDialog places the panes with the
// same function, which keeps each pane beside its channel's controls.
int RowY(int row) {
    return 4 + row * kRowHeight;
}

ControlSpec C(int id, ControlKind kind, std::string caption, unsigned s, int x, int y, int cx, int cy) {
    return ControlSpec(id, kind, std::move(caption), s, DluRect{x, y, cx, cy});
}

// A row's control id is a base plus the row number, which lets OnInitDialog bind handlers in
// loops: IDC_OFFSET + 3 belongs to channel 2, IDC_OFFSET itself to the time axis. The four ids
// after each such base must therefore stay free.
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
    // The buttons take consecutive ids from IDC_AUTOSCALE in the order of the captions, so
    // captions and ids have to change together. The last one ends at 4 + 7 * 16 + 14 = 130, just
    // above the cursors group at 134. Load (i == 2) starts disabled.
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

// Callers test IsUnitKey first, because a key not named here gives 3, the same as TorqueUnits.
int QuantityOfKey(const std::string& key) {
    if (key == "PositionUnits") return 0;
    if (key == "VelocityUnits") return 1;
    if (key == "AccelerationUnits") return 2;
    return 3;
}

// Trailing blanks or tabs would make a unit key fail an exact comparison.
std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// A COLORREF holds red in its lowest byte: 0x0000FF becomes (255, 0, 0), pure red.
wxColour ToWx(COLORREF c) {
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

// The five pane objects are made at once, but their windows come only in OnInitDialog.
CPP_OscPanes::CPP_OscPanes(drive::CQd& qd)
    : PropertyPage("Channels", PageControls()), qd_(qd), memory_(scope_, qd.Settings().MemoryChoice) {
    for (int i = 0; i < 5; ++i) panes_[static_cast<size_t>(i)] = std::make_unique<CPaneCtrl>(i, this);
}

CPP_OscPanes::~CPP_OscPanes() {
    if (IsAlive()) DestroyWindow();
}

// A page that is already alive ran its OnInitDialog without these pointers, so the parts that need
// them are repeated here. A page made later picks them up in OnInitDialog.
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

// Called from SetWindows and from OnInitDialog. The work is done once both the scope and the
// page's window exist, whichever came first.
void CPP_OscPanes::AttachScope() {
    if (scope_ == nullptr || !IsAlive()) return;
    // Panes 1 to 4 take traces 0 to 3. Pane 0 gets -1 below, as it scales the time axis and
    // belongs to no trace.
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
        // The cursors dialog is a child of the page, not of the group box, so its place is worked
        // out from the box: 5 pixels in and 15 down.
        const wxPoint at = group->GetPosition() + wxPoint(5, 15);
        if (!cursors_->CreateIn(Wx(), at.x, at.y)) return false;
    }
    // Comes after the panes and cursors_ are made, since both are handed the scope here.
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
    // One memory dialog is reused as long as its window lives. The button is disabled while the
    // dialog is shown; the callback given to it enables the button again, except in view mode.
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
        // DoModal returns once the dialog is closed, so the button is disabled for just that time.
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
    // The sender passes an array made with new[], holding at least four values, and gives up its
    // ownership: this handler frees it. Null is accepted, since ApplyChannelOffsets returns early
    // and delete[] then does nothing.
    OnMessageId(foundation::kOscChannelOffsetsMessage, [this](uintptr_t, intptr_t lParam) {
        const double* offsets = reinterpret_cast<const double*>(lParam);
        ApplyChannelOffsets(offsets);
        delete[] offsets;
        return 1;
    });
    // The order matters: the variable titles must be in the lists before RestoreChannels can
    // select them by text.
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

// Runs when the left button is released in the scope. If the trigger is shown and is the current
// cursor, its level is written to the trigger dialog straight away; the cursors dialog gets a
// posted message and updates its own readouts.
void CPP_OscPanes::RefreshCursorReadout() {
    if (scope_ != nullptr && trigger_ != nullptr &&
        trigger_->IsItemChecked(CdlgOscTrigger::IDC_SHOW_TRIGGER) == 1 &&
        scope_->CurrentCursor() == CdlgOsc::kTriggerCursor) {
        const ScopeCursor& c = scope_->Cursors()[CdlgOsc::kTriggerCursor];
        trigger_->SetItemText(CdlgOscTrigger::IDC_VALUE, drive::DriveFormatFixed(c.y, trigger_->Decimals()));
    }
    if (cursors_ != nullptr && cursors_->IsAlive()) cursors_->Post(foundation::kOscCursorsRefreshMessage);
}

// What the scope holds of this page is taken back before the panes are destroyed: the callback
// captures this, and the links to the panes would outlive their windows.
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
    // Repeats the last steps of OnInitDialog, because they also feed the trigger dialog, which may
    // not have been known then.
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
    // The callback hands over the low 16 bits of the cell, so 0x00010064 gives 100, and returns
    // the drive's result code for the list to judge.
    list.LoadDescription(data, [this, &scan](uint32_t* value) {
        uint32_t read = 0;
        const int rc =
            drive::ui::DriveCall(qd_, Wx()).Run([&] { return qd_.ReadCell("Logger_Scan_Time", &read); });
        if (rc == 0) scan = read & 0xFFFF;
        *value = read & 0xFFFF;
        return rc;
    });
    // The page's list is replaced as a whole before the trigger dialog is told to refill.
    sampling_ = list;
    if (trigger_ != nullptr) trigger_->RefillSamplingList();
}

// Entry 0 is blank and means no variable, so variable i stands at entry i + 1. ApplyChannelPreset
// relies on this shift.
void CPP_OscPanes::FillChannelCombos() {
    std::vector<std::string> titles{""};
    for (const drive::ComboChannelsTypes& v : qd_.Scope().variables) titles.push_back(v.title);
    for (int n = 1; n <= 4; ++n) FillList(*this, IDC_VARIABLE + n, titles);
}

void CPP_OscPanes::RestoreChannels() {
    const auto names = qd_.Scope().channelNames;
    for (int c = 0; c < 4; ++c) {
        // The box is set before the selection, because OnChannelSelected stores a title only for a
        // checked channel.
        CheckItem(IDC_ENABLE + c + 1, names[static_cast<size_t>(c)].empty() ? 0 : 1);
        SelectChannelVariable(c, names[static_cast<size_t>(c)], false);
    }
}

// A title that is not in the list selects the blank entry 0 and returns false. OnChannelSelected
// is called directly, since a selection made by code raises no event.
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

// Carries the list's current entry to everything that depends on it. Besides the user's choice, it
// serves restored channels, presets and changed units, so it must also cope with an unchanged or
// blank title.
void CPP_OscPanes::OnChannelSelected(int n) {
    drive::osc_vars& s = qd_.Scope();
    const int channel = n - 1;
    const std::string old = s.channelNames[static_cast<size_t>(channel)];
    // In view mode the choice is refused: the list goes back to the stored name, or to the blank
    // entry when that name is not in it.
    if (ViewMode()) {
        SelectListEntry(*this, IDC_VARIABLE + n, std::max(0, FindListEntry(*this, IDC_VARIABLE + n, old)));
        return;
    }
    const std::string title = ListText(*this, IDC_VARIABLE + n);
    // Choosing a variable for a channel without a name also ticks its box, which the next line
    // needs before it stores the title.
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
            // The label goes in by way of the scope's edit state, so the element has to be
            // selected before its name is set there and taken over by SetElementName.
            scope_->SelectElement(e);
            scope_->Edit().element.name = label;
            scope_->SetElementName();
        }
    }
    Pane(n).SetScale(42, unit, 1e-5, 1e9);
    s.SetChannelUnit(channel, unit);
    if (trigger_ != nullptr) trigger_->RefreshChannelList();
    // True when the channel went from unused to used or back, as old was read before the change.
    // Replacing one variable by another does not reassign the channels here.
    if (old.empty() != s.channelNames[static_cast<size_t>(channel)].empty()) s.AssignChannels();
    if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
}

// Switching off stores an empty name but leaves the list's entry alone, so switching on again
// brings the same variable back. The channels are reassigned on each click.
void CPP_OscPanes::OnChannelEnable(int n) {
    drive::osc_vars& s = qd_.Scope();
    s.SetChannelVariable(n - 1, IsItemChecked(IDC_ENABLE + n) == 1 ? ListText(*this, IDC_VARIABLE + n) : "",
                         true);
    if (trigger_ != nullptr) trigger_->RefreshChannelList();
    s.AssignChannels();
    if (cursors_ != nullptr) cursors_->RefreshYReferenceList();
}

// The variable lists and the X axis follow enable alone; the enable boxes also need view mode to
// be off.
void CPP_OscPanes::EnableChannelChoice(bool enable) {
    if (!IsAlive()) return;
    for (int n = 1; n <= 4; ++n) {
        EnableItem(IDC_VARIABLE + n, enable);
        EnableItem(IDC_ENABLE + n, enable && !ViewMode());
    }
    EnableItem(IDC_XAXIS, enable);
}

// Selecting the same entry again fetches the unit's name anew for the label and the pane. The
// channel's values are then emptied, so that none stay under a label with another unit. Channels
// with a blank entry are passed over.
void CPP_OscPanes::RefreshChannelUnits() {
    if (!IsAlive()) return;
    for (int n = 1; n <= 4; ++n) {
        if (ListText(*this, IDC_VARIABLE + n).empty()) continue;
        OnChannelSelected(n);
        qd_.Scope().ChannelValues(n - 1).Empty();
    }
    if (cursors_ != nullptr) cursors_->ApplyYReferenceUnit();
}

// Picks default channels for a run when no channel has a name: the first variable in position
// units, then the first in velocity units. They fill the channels from 0, so a lone velocity
// variable lands in channel 0. False means that a channel was already named or nothing fitted.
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
        // With a live page the choice goes through its controls, whose handler also refreshes the
        // trigger list and reassigns the channels. Without one, the names are stored directly and
        // those two steps follow once after the loop.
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

// Takes nodes CHANNEL1 to CHANNEL4 and matches their Name with a variable's name, not with the
// title shown in the lists. A missing node switches its channel off; a name that matches nothing
// leaves the box and the list as they were.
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
                // One is added for the blank first entry: variable 0 is entry 1.
                const int entry = static_cast<int>(i) + 1;
                if (ListSelection(*this, IDC_VARIABLE + n) != entry) {
                    SelectListEntry(*this, IDC_VARIABLE + n, entry);
                    OnChannelSelected(n);
                }
                break;
            }
        }
        // Stores the outcome for each channel, including one just switched off, whose name becomes
        // empty.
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
            // Light grey stands in when the channel has no trace.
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
        // Called before outOfRange is read, so that the flags belong to the trace's present
        // position. Bit 0 turns the upper mark red and bit 1 the lower, so 3 turns both; without a
        // trace both stay grey.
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
    // A negative pane number is shown in the time axis field, matching the pane <= 0 test above.
    SetItemText(IDC_OFFSET + std::max(pane, 0), text);
}

void CPP_OscPanes::RefreshOffsetEdit(int pane) {
    if (scope_ == nullptr) return;
    if (pane <= 0) {
        // The time axis offset is computed from the scope's limits: axMin 0.5 less xMin 0.2 gives
        // 0.3.
        ShowPaneValue(0, scope_->axMin - scope_->xMin);
    } else if (const CGraphElement* e = scope_->FindElement(pane - 1)) {
        ShowPaneValue(pane, e->offset);
    }
}

void CPP_OscPanes::OnUpdateOffset(int pane) {
    const std::string text = GetItemText(IDC_OFFSET + pane);
    // Text that is no number counts as 0, so the button then sends the pane to position 0.
    const double value = foundation::IsNumberText(false, text) ? drive::DriveParseNumber(text) : 0.0;
    Pane(pane).ApplyPosition(value);
}

void CPP_OscPanes::StorePaneState(int pane, double unitsPerDivision, double position) {
    if (pane < 0 || pane > 4) return;
    // The field is compared with six decimals. One showing fewer, such as 1.50 for 1.5, therefore
    // counts as different and is rewritten from the scope's own offset.
    if (GetItemText(IDC_OFFSET + pane) != drive::DriveFormatFixed(position, 6)) RefreshOffsetEdit(pane);
    drive::osc_vars& s = qd_.Scope();
    // Pane 0 is kept in the time trace, pane n in the trace of channel n - 1.
    drive::CGraphTrace& trace = pane == 0 ? s.TimeTrace() : s.ChannelTrace(pane - 1);
    trace.unitsPerDivision = unitsPerDivision;
    trace.offset = position;
    if (pane > 0) UpdateRangeIndicators(pane - 1);
}

// Expects four values in channel order, so offsets[0] goes to pane 1. The field is refreshed after
// each move, since it reads the offset back from the scope.
void CPP_OscPanes::ApplyChannelOffsets(const double* offsets) {
    if (offsets == nullptr) return;
    for (int n = 1; n <= 4; ++n) {
        Pane(n).ApplyPosition(offsets[n - 1]);
        RefreshOffsetEdit(n);
    }
}

void CPP_OscPanes::OnAutoscale() {
    int32_t& mode = qd_.Settings().AutoscaleMode;
    // mode refers to the setting itself, so a value other than 0 or 1 is corrected there too, even
    // when no scope is set.
    if (mode != 0 && mode != 1) mode = 0;
    if (scope_ == nullptr) return;
    scope_->AutoScale(mode);
    for (int n = 1; n <= 4; ++n) {
        // Channels with a negative slot are skipped. The others get their offset field and range
        // marks anew, because scaling can have moved them.
        if (qd_.Scope().ChannelSlot(n - 1) < 0) continue;
        RefreshOffsetEdit(n);
        UpdateRangeIndicators(n - 1);
    }
}

}  // namespace scope
