/*
 * Connects check boxes, number fields and two lists to the cursor records of the scope control.
 * Those records hold the state: a check box changes visibility there, the readouts are formatted
 * from them, and the write button parses the fields back into them. Times are kept in seconds and
 * shown in milliseconds. An entry of the Y reference list leads through referenceChannels_ to a
 * channel, which links both Y cursors and decides their unit and decimals. The scope is set
 * separately from the window, so code that touches a cursor checks Ready() first.
 */
#include "scope/OscCursors.h"

#include <wx/panel.h>

#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "foundation/MessageIds.h"
#include "scope/OscControls.h"
#include "scope/OscPanes.h"
#include "scope/OscScreen.h"
#include "scope/ScopeCtrl.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

using D = CdlgOscCursors;

// Shortens the table below; positions and sizes are in dialog units, not pixels.
ControlSpec C(int id, ControlKind kind, std::string caption, unsigned s, int x, int y, int cx, int cy) {
    return ControlSpec(id, kind, std::move(caption), s, DluRect{x, y, cx, cy});
}

std::vector<ControlSpec> CursorControls() {
    return {
        // Wide enough for a cursor's time in ms with its six decimals ("-1234.567890").
        C(D::IDC_X1, ControlKind::Check, "X1", 0, 0, 1, 28, 10),
        C(D::IDC_X1_TEXT, ControlKind::Edit, "", 0, 30, 0, 62, 12),
        C(D::IDC_X1_UNIT, ControlKind::Static, "ms", 0, 94, 2, 12, 8),
        C(D::IDC_X2, ControlKind::Check, "X2", 0, 0, 15, 28, 10),
        C(D::IDC_X2_TEXT, ControlKind::Edit, "", 0, 30, 14, 62, 12),
        C(D::IDC_X2_UNIT, ControlKind::Static, "ms", 0, 94, 16, 12, 8),
        C(D::IDC_DX_LABEL, ControlKind::Static, "X2 - X1", 0, 0, 30, 28, 8),
        C(D::IDC_DX, ControlKind::Edit, "", style::ReadOnly, 30, 28, 62, 12),
        C(D::IDC_DX_UNIT, ControlKind::Static, "ms", 0, 94, 30, 12, 8),
        C(D::IDC_Y1, ControlKind::Check, "Y1", 0, 110, 1, 24, 10),
        C(D::IDC_Y1_TEXT, ControlKind::Edit, "", 0, 136, 0, 56, 12),
        C(D::IDC_Y1_UNIT, ControlKind::Static, "Amp.", 0, 194, 2, 20, 8),
        C(D::IDC_Y2, ControlKind::Check, "Y2", 0, 110, 15, 24, 10),
        C(D::IDC_Y2_TEXT, ControlKind::Edit, "", 0, 136, 14, 56, 12),
        C(D::IDC_Y2_UNIT, ControlKind::Static, "Amp.", 0, 194, 16, 20, 8),
        C(D::IDC_DY_LABEL, ControlKind::Static, "Y2 -Y1", 0, 110, 30, 24, 8),
        C(D::IDC_DY, ControlKind::Edit, "", style::ReadOnly, 136, 28, 56, 12),
        C(D::IDC_DY_UNIT, ControlKind::Static, "Amp.", 0, 194, 30, 20, 8),
        C(D::IDC_MODE_LABEL, ControlKind::Static, "Track mode:", 0, 0, 48, 50, 8),
        C(D::IDC_MODE, ControlKind::Combo, "", style::DropList, 52, 46, 70, 13),
        C(D::IDC_REFERENCE_LABEL, ControlKind::Static, "Y cursor reference:", 0, 0, 64, 70, 8),
        C(D::IDC_Y_REFERENCE, ControlKind::Combo, "", style::DropList | style::Disabled, 72, 62, 112, 13),
        C(D::IDC_WRITE, ControlKind::Button, "Write cursors", 0, 0, 78, 60, 13),
    };
}

std::string Fixed(double value, int decimals) {
    return drive::DriveFormatFixed(value, decimals);
}

}  // namespace

CdlgOscCursors::CdlgOscCursors(drive::CQd& qd, CPP_OscPanes& page)
    : ControlHost(CursorControls()), qd_(qd), page_(page) {}

CdlgOscCursors::~CdlgOscCursors() {
    // The window goes while this object still exists, because its handlers capture this.
    if (IsAlive()) DestroyWindow();
}

// The panel is attached and filled before OnInitDialog, which needs the controls to fill the lists
// and bind handlers. The size of 216 by 92 dialog units covers the table: the lowest control ends
// at 78 + 13 = 91, the rightmost at 194 + 20 = 214.
bool CdlgOscCursors::CreateIn(wxWindow* parent, int x, int y) {
    auto* panel = new wxPanel(parent, wxID_ANY, wxPoint(x, y));
    Attach(panel);
    BuildControls(panel);
    panel->SetSize(panel->ConvertDialogToPixels(wxSize(216, 92)));
    return OnInitDialog();
}

bool CdlgOscCursors::OnInitDialog() {
    // The order of these texts must match enum Mode, since ApplyMode takes the selected index as
    // the mode itself.
    FillList(*this, IDC_MODE,
             {"None", "Track", "Zoom", "Pan XY", "Pan X", "Pan Y", "Cursor X1", "Cursor X2", "Trigger",
              "Cursor Y1", "Cursor Y2"});
    SelectListEntry(*this, IDC_MODE, kTrack);
    EnableItem(IDC_Y_REFERENCE, false);
    OnCommand(IDC_MODE, Notify::SelChanged, [this] { ApplyMode(); });
    for (int id : {IDC_X1, IDC_X2, IDC_Y1, IDC_Y2})
        OnCommand(id, Notify::Clicked, [this, id] { OnSwitch(id); });
    OnCommand(IDC_Y_REFERENCE, Notify::SelChanged, [this] { ApplyYReferenceUnit(); });
    OnCommand(IDC_WRITE, Notify::Clicked, [this] { WriteCursors(); });
    // The page posts this message after the left button is released in the scope, so the readouts
    // follow a cursor that was moved there.
    OnMessageId(foundation::kOscCursorsRefreshMessage, [this](uintptr_t, intptr_t) {
        UpdateReadouts();
        return 1;
    });
    // Closed: no measuring cursor stays on the graph behind a dialog that no longer shows it.
    OnMessageId(platform::ui::WM_CLOSE, [this](uintptr_t, intptr_t) -> intptr_t {
        CloseCursors();
        // Hidden, not destroyed, so the controls and their handlers stay for the next time.
        if (Wx() != nullptr) Wx()->Hide();
        return 0;
    });
    return true;
}

// A scope alone is not enough: its cursor list must also reach index kY2, because the methods
// below index it without further checks.
bool CdlgOscCursors::Ready() const {
    return scope_ != nullptr && scope_->Cursors().size() > CdlgOsc::kY2;
}

int CdlgOscCursors::Selected(int id) const {
    return ListSelection(*this, id);
}

// Entries 0 to 5 (None to Pan Y) go to the scope unchanged as its mouse mode. Entries 6 to 10 turn
// the mouse mode off and give the mouse one cursor instead: entry 8, Trigger, leads to
// kTriggerCursor. With no selection (-1) or no ready scope nothing changes.
void CdlgOscCursors::ApplyMode() {
    const int mode = Selected(IDC_MODE);
    if (mode < 0 || mode > 10 || !Ready()) return;
    auto& cursors = scope_->Cursors();
    if (mode <= kPanY) {
        scope_->SetMouseMode(mode);
        for (int c : {CdlgOsc::kTriggerCursor, CdlgOsc::kX1, CdlgOsc::kX2})
            cursors[static_cast<size_t>(c)].mode = 0;
    } else {
        scope_->SetMouseMode(CScopeModel::kNone);
        const int cursor = mode == kCursorX1   ? CdlgOsc::kX1
                           : mode == kCursorX2 ? CdlgOsc::kX2
                           : mode == kTrigger  ? CdlgOsc::kTriggerCursor
                           : mode == kCursorY1 ? CdlgOsc::kY1
                                               : CdlgOsc::kY2;
        cursors[static_cast<size_t>(cursor)].mode = 1;
        // The mouse moves the scope's current cursor.
        scope_->SelectCursor(cursor);
    }
    scope_->Redraw();
}

// The mode list follows the switched cursor in both directions: a click on X2, on or off, selects
// kCursorX2, and ApplyMode then makes X2 the scope's current cursor.
void CdlgOscCursors::OnSwitch(int id) {
    if (!Ready()) return;
    auto& cursors = scope_->Cursors();
    const int before = scope_->CurrentCursor();
    const bool on = IsItemChecked(id) == 1;
    if (id == IDC_Y1 || id == IDC_Y2) {
        const bool anyY = IsItemChecked(IDC_Y1) == 1 || IsItemChecked(IDC_Y2) == 1;
        EnableItem(IDC_Y_REFERENCE, anyY);
        // Both Y cursors are linked to the same channel, so that their difference has one unit. No
        // valid entry gives channel -1.
        if (anyY) {
            const int entry = Selected(IDC_Y_REFERENCE);
            const int channel = entry >= 0 && entry < static_cast<int>(referenceChannels_.size())
                                    ? referenceChannels_[static_cast<size_t>(entry)]
                                    : -1;
            cursors[CdlgOsc::kY1].linkedElement = channel;
            cursors[CdlgOsc::kY2].linkedElement = channel;
        }
    }
    const int cursor = id == IDC_X1   ? CdlgOsc::kX1
                       : id == IDC_X2 ? CdlgOsc::kX2
                       : id == IDC_Y1 ? CdlgOsc::kY1
                                      : CdlgOsc::kY2;
    cursors[static_cast<size_t>(cursor)].visible = on;
    UpdateReadouts();
    scope_->SelectCursor(before);
    const int mode = id == IDC_X1   ? kCursorX1
                     : id == IDC_X2 ? kCursorX2
                     : id == IDC_Y1 ? kCursorY1
                                    : kCursorY2;
    SelectListEntry(*this, IDC_MODE, mode);
    // A selection made by code raises no event in wx, so the mode has to be applied here.
    ApplyMode();
    scope_->Redraw();
}

// Seconds times 1000 give milliseconds: x = 0.0125 is shown as 12.5 with six decimals. A cursor
// that is switched off gets an empty field, and a difference needs both of its cursors on. Y
// values use decimals_, which ApplyYReferenceUnit sets.
void CdlgOscCursors::UpdateReadouts() {
    if (!Ready()) return;
    const auto& c = scope_->Cursors();
    const bool x1 = IsItemChecked(IDC_X1) == 1, x2 = IsItemChecked(IDC_X2) == 1;
    const bool y1 = IsItemChecked(IDC_Y1) == 1, y2 = IsItemChecked(IDC_Y2) == 1;
    SetItemText(IDC_X1_TEXT, x1 ? Fixed(c[CdlgOsc::kX1].x * 1000, 6) : "");
    SetItemText(IDC_X2_TEXT, x2 ? Fixed(c[CdlgOsc::kX2].x * 1000, 6) : "");
    SetItemText(IDC_DX, x1 && x2 ? Fixed((c[CdlgOsc::kX2].x - c[CdlgOsc::kX1].x) * 1000, 6) : "");
    SetItemText(IDC_Y1_TEXT, y1 ? Fixed(c[CdlgOsc::kY1].y, decimals_) : "");
    SetItemText(IDC_Y2_TEXT, y2 ? Fixed(c[CdlgOsc::kY2].y, decimals_) : "");
    SetItemText(IDC_DY, y1 && y2 ? Fixed(c[CdlgOsc::kY2].y - c[CdlgOsc::kY1].y, decimals_) : "");
}

// The reverse of UpdateReadouts. Fields of cursors that are switched off are not parsed, so their
// empty text cannot overwrite a stored position. A 12.5 in the X1 field becomes 0.0125 s. The
// differences come from the stored positions, not from the texts.
void CdlgOscCursors::WriteCursors() {
    if (!Ready()) return;
    auto& c = scope_->Cursors();
    const bool x1 = IsItemChecked(IDC_X1) == 1, x2 = IsItemChecked(IDC_X2) == 1;
    const bool y1 = IsItemChecked(IDC_Y1) == 1, y2 = IsItemChecked(IDC_Y2) == 1;
    if (x1) c[CdlgOsc::kX1].x = drive::DriveParseNumber(GetItemText(IDC_X1_TEXT)) / 1000;
    if (x2) c[CdlgOsc::kX2].x = drive::DriveParseNumber(GetItemText(IDC_X2_TEXT)) / 1000;
    SetItemText(IDC_DX, x1 && x2 ? Fixed((c[CdlgOsc::kX2].x - c[CdlgOsc::kX1].x) * 1000, 6) : "");
    if (y1) c[CdlgOsc::kY1].y = drive::DriveParseNumber(GetItemText(IDC_Y1_TEXT));
    if (y2) c[CdlgOsc::kY2].y = drive::DriveParseNumber(GetItemText(IDC_Y2_TEXT));
    SetItemText(IDC_DY, y1 && y2 ? Fixed(c[CdlgOsc::kY2].y - c[CdlgOsc::kY1].y, 6) : "");
    scope_->Redraw();
}

// Rebuilds the list from the channels that have a variable. Channels without one are skipped, so
// entry and channel numbers can differ: with names in channels 0 and 2, referenceChannels_ is {0,
// 2} and entry 1 means channel 2. The earlier choice is therefore looked up again by its text.
void CdlgOscCursors::RefreshYReferenceList() {
    // The text and its channel are read before the list and referenceChannels_ are emptied;
    // afterwards neither could be recovered.
    const std::string shown = ListText(*this, IDC_Y_REFERENCE);
    const int shownChannel = Selected(IDC_Y_REFERENCE) >= 0 &&
                                     Selected(IDC_Y_REFERENCE) < static_cast<int>(referenceChannels_.size())
                                 ? referenceChannels_[static_cast<size_t>(Selected(IDC_Y_REFERENCE))]
                                 : -1;
    std::vector<std::string> names;
    referenceChannels_.clear();
    const auto& channels = qd_.Scope().channelNames;
    for (int c = 0; c < 4; ++c) {
        if (channels[static_cast<size_t>(c)].empty()) continue;
        names.push_back(channels[static_cast<size_t>(c)]);
        referenceChannels_.push_back(c);
    }
    FillList(*this, IDC_Y_REFERENCE, names);
    // If two channels show the same variable, the first of the equal texts is taken, which can
    // move the choice to another channel.
    const int found = FindListEntry(*this, IDC_Y_REFERENCE, shown);
    if (found >= 0) {
        SelectListEntry(*this, IDC_Y_REFERENCE, found);
        // The unit follows a list whose entries moved as well.
        if (referenceChannels_[static_cast<size_t>(found)] != found ||
            shownChannel != referenceChannels_[static_cast<size_t>(found)])
            ApplyYReferenceUnit();
        return;
    }
    // The earlier entry is gone, so the first one takes over, or none when no channel has a name.
    // The unit and the cursor links are then set anew.
    SelectListEntry(*this, IDC_Y_REFERENCE, names.empty() ? -1 : 0);
    ApplyYReferenceUnit();
}

void CdlgOscCursors::ApplyYReferenceUnit() {
    const std::string name = ListText(*this, IDC_Y_REFERENCE);
    std::string unit;
    // Reset first, so that a name without a matching variable leaves an empty unit and 0 decimals,
    // not those of the previous choice.
    decimals_ = 0;
    const drive::osc_vars& s = qd_.Scope();
    if (const int32_t index = s.FindVariable(name); index >= 0) {
        const drive::ComboChannelsTypes& v = s.variables[static_cast<size_t>(index)];
        unit = page_.UnitKeyToName(v.unitKey);
        decimals_ = v.decimals;
    }
    for (int id : {IDC_Y1_UNIT, IDC_Y2_UNIT, IDC_DY_UNIT}) SetItemText(id, unit);
    // The unit labels are filled even without a scope; linking the cursors and redrawing need one.
    if (!Ready()) return;
    const int entry = Selected(IDC_Y_REFERENCE);
    const int channel = entry >= 0 && entry < static_cast<int>(referenceChannels_.size())
                            ? referenceChannels_[static_cast<size_t>(entry)]
                            : -1;
    auto& c = scope_->Cursors();
    c[CdlgOsc::kY1].linkedElement = channel;
    c[CdlgOsc::kY2].linkedElement = channel;
    scope_->Redraw();
    if (IsItemChecked(IDC_Y1) == 1 || IsItemChecked(IDC_Y2) == 1) UpdateReadouts();
    ApplyMode();
}

// The boxes are cleared even without a scope, so that the dialog shows no cursor as switched on
// when it returns. The trigger cursor keeps its state, since no box here stands for it.
void CdlgOscCursors::CloseCursors() {
    for (int id : {IDC_X1, IDC_X2, IDC_Y1, IDC_Y2}) CheckItem(id, 0);
    if (!Ready()) return;
    for (int c : {CdlgOsc::kX1, CdlgOsc::kX2, CdlgOsc::kY1, CdlgOsc::kY2})
        scope_->Cursors()[static_cast<size_t>(c)].visible = false;
    scope_->Redraw();
}

}  // namespace scope
