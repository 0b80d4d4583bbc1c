/*
 * Runs a small panel that controls either one trace of a scope model or, when its channel is
 * negative, the time axis. User actions arrive in the dialog's handlers, which write a value into
 * the model's Edit() state and then call the matching apply method; for traces, SelectElement has
 * to come before both. In the other direction, Refresh reads the model and updates the list, the
 * value text and the owner. The dialog keeps a reference to its pane and reads channel, scope and
 * two-channel state from there. Attach sets these and links the pane to the model, and until a
 * scope is set the handlers leave the model alone.
 */
#include "scope/ScopePane.h"

#include <cmath>
#include <cstdio>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>

#include "foundation/MessageIds.h"
#include "scope/ScopeModel.h"
#include "scope/ScopePropertyParts.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::Notify;
using ppg::At;

namespace {

// Ten significant digits hide the rounding noise of repeated additions: 0.1 + 0.2 shows as 0.3.
std::string ValueText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

// Gives the steps for one spin notice. The limits are tested from the longest down, so 6 seconds
// gives 20 and 14 or more gives 1000. Vertical spins stay at one step however long they are held.
int SpinAcceleration(double secondsHeld, bool horizontal) {
    if (!horizontal) return 1;
    if (secondsHeld >= 14) return 1000;
    if (secondsHeld >= 9) return 100;
    if (secondsHeld >= 5) return 20;
    if (secondsHeld >= 2) return 5;
    return 1;
}

// --- the dialog ----------------------------------------------------------

CPane1::CPane1(CPaneCtrl& pane)
    : ControlHost({
          At(kGroup, ControlKind::GroupBox, "Track Y0", 0, 0, 0, 123, 41),
          At(-1, ControlKind::Static, "Scale:", 0, 4, 11, 22, 8),
          At(kScale, ControlKind::Combo, "", platform::ui::style::DropList, 28, 9, 46, 13),
          At(kModeLabel, ControlKind::Static, "Mode:", 0, 4, 26, 22, 8),
          At(kMode, ControlKind::Combo, "", platform::ui::style::DropList, 28, 24, 46, 13),
          At(kVSpin, ControlKind::Spin, "", platform::ui::style::Vertical, 77, 9, 10, 28),
          // The time pane's spin stands where the elements' mode does: it is as wide as its value
          // and buttons need.
          At(kHSpin, ControlKind::Spin, "", platform::ui::style::Hidden, 28, 24, 46, 12),
          At(kOffsetLabel, ControlKind::Static, "Offset", 0, 90, 9, 30, 8),
          At(kValue, ControlKind::Static, "0", 0, 90, 18, 32, 8),
          At(kCentreX, ControlKind::Button, "c", platform::ui::style::Hidden, 100, 28, 10, 10),
          At(kCentreY, ControlKind::Button, "c", 0, 111, 28, 10, 10),
      }),
      pane_(pane) {
    // The handlers capture this, and are registered before any window exists.
    OnCommand(kScale, Notify::SelChanged, [this] { OnStepChosen(); });
    OnCommand(kMode, Notify::SelChanged, [this] { OnModeChosen(); });
    OnCommand(kCentreX, Notify::Clicked, [this] { OnCentre(); });
    OnCommand(kCentreY, Notify::Clicked, [this] { OnCentre(); });
    // The channel travels in the second message parameter. Just the channel changes here: the
    // scope must have been set before, as Link does nothing without one.
    OnMessageId(foundation::kScopePaneAttachMessage, [this](uintptr_t, intptr_t channel) -> intptr_t {
        pane_.channel_ = static_cast<int>(channel);
        pane_.Link();
        return 0;
    });
    OnMessageId(foundation::kScopePaneRefreshMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        Refresh();
        return 0;
    });
    OnMessageId(foundation::kScopePaneSwatchMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        if (pane_.owner_) pane_.owner_->PaintChannelSwatch(pane_.number_, -10);
        return 0;
    });
}

// The order matters: OnInitDialog looks the controls up by id, so they have to be built first. The
// panel belongs to its wx parent, as child windows do.
bool CPane1::CreateIn(wxWindow* parent) {
    auto* panel = new wxPanel(parent, wxID_ANY);
    Attach(panel);
    BuildControls(panel);
    panel->SetSize(panel->ConvertDialogToPixels(wxSize(124, 42)));
    return OnInitDialog();
}

bool CPane1::OnInitDialog() {
    const bool time = pane_.channel_ < 0;
    ShowItem(kModeLabel, !time);
    ShowItem(kMode, !time);
    auto* mode = ItemAs<wxComboBox>(kMode);
    for (const char* text : {"Disable", "Hide", "Normal", "Zero", "Inverted"}) mode->Append(text);
    mode->SetSelection(mode_);
    scale_.Clear();
    const char* labels[] = {"1",  "2",  "5",   "10",  "20",  "50",   "100",  "200",  "500", "1K",
                            "2K", "5K", "10K", "20K", "50K", "100K", "200K", "500K", "1M"};
    // The factors 2, 2.5, 2 repeat and yield 1, 2, 5, 10, 20, 50 up to 1000000, in step with the
    // 19 labels above.
    double value = 1;
    for (int i = 0; i < 19; ++i) {
        scale_.Insert(value, labels[i]);
        value *= (i % 3 == 1) ? 2.5 : 2;
    }
    // The table has to be filled before this call, which copies its labels into the list.
    FillStepList();
    if (auto* spin = ItemAs<wxSpinButtonBase>(kVSpin)) {
        // Resting in the middle of the range leaves room to move both ways, so neither button
        // reaches a limit.
        spin->SetRange(0, 1000);
        spin->SetValue(500);
        spin->Show();
        spin->Bind(wxEVT_SPIN_UP, &CPane1::OnSpinEvent, this);
        spin->Bind(wxEVT_SPIN_DOWN, &CPane1::OnSpinEvent, this);
    }
    if (auto* spin = ItemAs<wxSpinButtonBase>(kHSpin)) {
        spin->SetRange(0, 1000);
        spin->SetValue(500);
        spin->Hide();
        spin->Bind(wxEVT_SPIN_UP, &CPane1::OnSpinEvent, this);
        spin->Bind(wxEVT_SPIN_DOWN, &CPane1::OnSpinEvent, this);
    }
    // The window starts out with the trace's centre button and vertical spin; CPaneCtrl::Attach
    // swaps them for the horizontal ones when the pane serves the time axis.
    ShowItem(kCentreX, false);
    ShowItem(kCentreY, true);
    shown_ = 0;
    SetItemText(kValue, "0");
    return true;
}

// Rebuilds the list from scale_ and selects the entry matching a remembered value. Without a
// selection that value is the table's first entry, and 1 if the table is empty.
void CPane1::FillStepList() {
    auto* list = ItemAs<wxComboBox>(kScale);
    if (!list) return;
    const int selection = list->GetSelection();
    double keep = 1.0;
    if (selection >= 0 && static_cast<size_t>(selection) < scale_.Count())
        keep = scale_.Value(static_cast<size_t>(selection));
    else if (!scale_.Empty())
        keep = scale_.Value(0);
    list->Clear();
    for (const std::string& label : scale_.Labels()) list->Append(wxString::FromUTF8(label));
    int select = -1;
    // The comparison is relative, because table values come from repeated multiplication and need
    // not be bit-equal. If nothing matches, Snap picks the entry.
    for (size_t i = 0; i < scale_.Count(); ++i)
        if (std::fabs(scale_.Value(i) - keep) <= 1e-6 * std::fabs(keep)) select = static_cast<int>(i);
    if (select < 0) select = scale_.Snap(keep);
    list->SetSelection(select);
}

// Setting a selection from code raises no event in wx, so the command is routed by hand to run the
// same handler as a user's choice.
void CPane1::Choose(int id, int index) {
    if (auto* list = ItemAs<wxComboBox>(id)) list->SetSelection(index);
    RouteCommand(id, Notify::SelChanged);
}

// Applies the chosen units per division to the time axis or to each acting channel. No selection
// counts as the first entry, and an index beyond the table as 1.
void CPane1::OnStepChosen() {
    CScopeModel* scope = pane_.scope_;
    if (!scope) return;
    int index = ItemAs<wxComboBox>(kScale)->GetSelection();
    if (index < 0) index = 0;
    const double value =
        static_cast<size_t>(index) < scale_.Count() ? scale_.Value(static_cast<size_t>(index)) : 1.0;
    if (pane_.channel_ < 0) {
        scope->Edit().xUnitxGrid = value;
        scope->ApplyXUnitsPerGrid();
        return;
    }
    for (int channel : pane_.ActingChannels()) {
        CGraphElement* e = scope->FindElement(channel);
        if (!e) continue;
        // The apply call takes no element, so the selection tells the model which one is meant; it
        // has to precede the write to Edit().element.
        scope->SelectElement(e);
        scope->Edit().element.unitsPerGrid = value;
        scope->ApplyElementUnitsPerGrid();
    }
}

void CPane1::OnModeChosen() {
    CScopeModel* scope = pane_.scope_;
    // The mode is stored even without a scope. A list with no selection reports -1, which becomes
    // 0.
    mode_ = std::max(ItemAs<wxComboBox>(kMode)->GetSelection(), 0);
    if (!scope) return;
    for (int channel : pane_.ActingChannels()) {
        CGraphElement* e = scope->FindElement(channel);
        if (!e) continue;
        scope->SelectElement(e);
        scope->Edit().element.mode = mode_;
        scope->SetElementMode();
        // In two-channel use the changed element may belong to another pane, so the message goes
        // to the pane that the element itself names.
        if (e->LivePane()) platform::PostMessage(e->paneHandle, foundation::kScopePaneRefreshMessage, 0, 0);
    }
    // Done once after the loop, so two channels cost a single redraw.
    scope->DropDrawingCache();
    scope->Redraw();
}

void CPane1::OnCentre() {
    CScopeModel* scope = pane_.scope_;
    if (!scope) return;
    if (pane_.channel_ < 0) {
        scope->AutoScale(2);
        return;
    }
    for (int channel : pane_.ActingChannels()) {
        CGraphElement* e = scope->FindElement(channel);
        if (!e) continue;
        scope->SelectElement(e);
        scope->CentreElement();
    }
}

void CPane1::OnSpinEvent(wxSpinEvent& event) {
    const bool horizontal = event.GetId() == kHSpin;
    const auto now = std::chrono::steady_clock::now();
    // The first notice marks the start of the hold, so its held time is 0 and a single click moves
    // one step.
    if (!holding_) {
        holding_ = true;
        heldSince_ = now;
    }
    // The button held down repeats its notices; a pause ends the hold.
    SetTimer(CPaneCtrl::kSpinHoldTimer, 400);
    const double held = std::chrono::duration<double>(now - heldSince_).count();
    const int steps = SpinAcceleration(held, horizontal);
    Spin(horizontal, event.GetEventType() == wxEVT_SPIN_UP ? steps : -steps);
    // The spin control always moves; its own position means nothing here.
    if (auto* spin = dynamic_cast<wxSpinButtonBase*>(event.GetEventObject())) spin->SetValue(500);
}

// Fires when no further spin notice came in time. The timer is stopped, and the next notice starts
// a new hold at the slowest speed.
void CPane1::OnTimer(unsigned id) {
    if (id != CPaneCtrl::kSpinHoldTimer) return;
    KillTimer(id);
    holding_ = false;
}

// Moves the time axis or the acting traces by delta pixels.
void CPane1::Spin(bool /*horizontal*/, int delta) {
    CScopeModel* scope = pane_.scope_;
    if (!scope) return;
    if (pane_.channel_ < 0) {
        scope->Edit().xPosition += delta * scope->UnitsPerPixelX();
        scope->ApplyXPosition();
        shown_ = scope->Edit().xPosition;
        SetItemText(kValue, ValueText(shown_));
        return;
    }
    for (int channel : pane_.ActingChannels()) {
        CGraphElement* e = scope->FindElement(channel);
        if (!e || !e->hasData) continue;
        scope->SelectElement(e);
        // The offset is in the element's units and is multiplied by the scale when drawn, hence
        // the division. With 0.5 units per pixel, scale 2 and delta 4, the offset grows by 1,
        // which is 2 axis units or 4 pixels.
        scope->Edit().element.offset = e->offset + delta * scope->UnitsPerPixelY() / e->scale;
        scope->ApplyElementOffset();
        // When both channels move, the text follows the pane's own channel; in mode 1 just the
        // second one moves, so its offset is shown.
        if (channel == pane_.channel_ || pane_.twoChannelMode_ == 1) {
            shown_ = e->offset;
            SetItemText(kValue, ValueText(shown_));
        }
    }
}

// Brings the list and the value text in line with the model. With two channels it reads the first
// acting one.
void CPane1::Refresh() {
    CScopeModel* scope = pane_.scope_;
    if (!scope) return;
    double position, unitsPerDivision;
    if (pane_.channel_ < 0) {
        position = scope->Edit().xPosition;
        unitsPerDivision = scope->xUnitxGrid;
    } else {
        const std::vector<int> channels = pane_.ActingChannels();
        const CGraphElement* e = channels.empty() ? nullptr : scope->FindElement(channels.front());
        if (!e) return;
        position = e->offset;
        // Axis units per division divided by the element's scale: a range of 80 over 8 divisions
        // at scale 2 gives 5.
        unitsPerDivision = (scope->yMax - scope->yMin) / (scope->Ny() * e->scale);
    }
    // Snap gets a copy, so the exact value remains for the text below and for the owner.
    double snapped = unitsPerDivision;
    const int index = scale_.Snap(snapped);
    if (index >= 0) ItemAs<wxComboBox>(kScale)->SetSelection(index);
    // About six significant digits of the scale; a scale of 0 or no number keeps the text shown.
    if (unitsPerDivision > 0 && std::isfinite(unitsPerDivision) && std::isfinite(position)) {
        // At 50 units per division the exponent is trunc(1.7 - 5) = -3, so the step is 0.001 and a
        // position of 1.23456 shows as 1.234. floor rounds negative positions away from zero.
        const double step = std::pow(10.0, std::trunc(std::log10(unitsPerDivision) - 5));
        shown_ = std::floor(position / step) * step;
        SetItemText(kValue, ValueText(shown_));
    }
    // The owner receives the unrounded position, not the shortened one on display.
    if (pane_.owner_) pane_.owner_->StorePaneState(pane_.number_, unitsPerDivision, position);
}

// --- the pane ------------------------------------------------------------

CPaneCtrl::CPaneCtrl(int number, IScopePaneOwner* owner) : number_(number), owner_(owner), dialog_(*this) {}

CPaneCtrl::~CPaneCtrl() {
    // The window goes first, while the members that its handlers reach through pane_ still exist.
    dialog_.DestroyWindow();
}

bool CPaneCtrl::Create(wxWindow* parent, int x, int y) {
    if (!dialog_.CreateIn(parent)) return false;
    dialog_.Wx()->Move(x, y);
    return true;
}

// The channels that a user action applies to: in mode 1 the second instead of the own one, in mode
// 2 both with the own one first, otherwise the own one. A second channel below 1 counts as not
// set, so the result is not empty.
std::vector<int> CPaneCtrl::ActingChannels() const {
    if (twoChannelMode_ == 1 && secondChannel_ >= 1) return {secondChannel_};
    if (twoChannelMode_ == 2 && secondChannel_ >= 1) return {channel_, secondChannel_};
    return {channel_};
}

// Registers the pane with the model, under its channel or as the time pane. The refresh is posted
// rather than called, so it runs after the current call has finished.
void CPaneCtrl::Link() {
    if (!scope_) return;
    if (channel_ >= 0) {
        scope_->SetElementPane(channel_, this);
        // The group carries the trace's name.
        if (const CGraphElement* e = scope_->FindElement(channel_)) SetPaneCaption(e->name);
    } else {
        scope_->SetLinkedPane(this);
    }
    if (dialog_.IsAlive()) dialog_.Post(foundation::kScopePaneRefreshMessage);
}

// Ties the pane to a scope and channel and ends any two-channel use. The fields are set before
// Link, which reads them, and they are kept even when no window exists yet.
void CPaneCtrl::Attach(CScopeModel* scope, int channel) {
    channel_ = channel;
    twoChannelMode_ = 0;
    secondChannel_ = 0;
    scope_ = scope;
    const bool time = channel < 0;
    if (dialog_.IsAlive()) {
        dialog_.ShowItem(CPane1::kVSpin, !time);
        dialog_.ShowItem(CPane1::kCentreY, !time);
        dialog_.ShowItem(CPane1::kHSpin, time);
        dialog_.ShowItem(CPane1::kCentreX, time);
        dialog_.ShowItem(CPane1::kModeLabel, !time);
        dialog_.ShowItem(CPane1::kMode, !time);
    }
    Link();
}

void CPaneCtrl::SetScale(int count, const std::string& unit, double first, double greatest) {
    // Build takes the greatest value before the first, the reverse of this method's own
    // parameters.
    dialog_.Table().Build(count, unit, greatest, first);
    if (dialog_.IsAlive()) dialog_.FillStepList();
    if (scope_) scope_->RefreshRange();
}

void CPaneCtrl::AddStep(const std::string& label, double value) {
    dialog_.Table().Insert(value, label);
    if (dialog_.IsAlive()) dialog_.FillStepList();
}

// Sets an absolute position, where Spin adds to the present one. The own channel is set in any
// two-channel mode, and the second joins it in mode 2.
void CPaneCtrl::ApplyPosition(double value) {
    if (!scope_) return;
    if (channel_ < 0) {
        scope_->Edit().xPosition = value;
        scope_->ApplyXPosition();
    } else {
        std::vector<int> channels{channel_};
        if (twoChannelMode_ == 2 && secondChannel_ >= 1) channels.push_back(secondChannel_);
        for (int channel : channels) {
            CGraphElement* e = scope_->FindElement(channel);
            if (!e || !e->hasData) continue;
            scope_->SelectElement(e);
            scope_->Edit().element.offset = value;
            scope_->ApplyElementOffset();
        }
    }
    // The value is kept even without a window or an element with data, so shown_ holds the last
    // position given.
    dialog_.shown_ = value;
    if (dialog_.IsAlive()) dialog_.SetItemText(CPane1::kValue, ValueText(value));
}

// Updates the display alone and leaves the model as it is. A mode outside 0 to 4 is stored
// unchanged but clears the selection in the list.
void CPaneCtrl::SetPaneMode(int mode) {
    dialog_.mode_ = mode;
    if (!dialog_.IsAlive()) return;
    if (auto* list = dialog_.ItemAs<wxComboBox>(CPane1::kMode))
        list->SetSelection(mode >= 0 && mode <= 4 ? mode : -1);
}

void CPaneCtrl::SetPaneCaption(const std::string& caption) {
    if (dialog_.IsAlive()) dialog_.SetItemText(CPane1::kGroup, caption);
}

}  // namespace scope
