/*
 * Edits the settings that belong to the whole scope: mouse mode, frame, caption, log axes, grid,
 * grid axis, colours, position and font. The handlers write straight into the scope's public
 * fields and then call what depends on them, from a plain repaint to a new range. Fill loads the
 * controls from the same fields with filling_ raised, which the edit handlers check. The grid box
 * governs the axis box, which in turn governs the position, tag and axis colour fields; OnGridShow
 * and OnAxisShow keep that chain in step.
 */
#include "scope/ScopePropertyDialog.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/listbox.h>

#include "controls/ColourPicker.h"
#include "foundation/MessageIds.h"
#include "scope/ScopeCtrl.h"
#include "scope/ScopeHelp.h"
#include "scope/ScopePropertyParts.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::Notify;
namespace style = platform::ui::style;
using ppg::At;
using ppg::Label;

// --- general page --------------------------------------------------------

CScopeCtrlPpg::CScopeCtrlPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            Label("Track Mode", 5, 5, 50),
                            At(kTrackMode, ControlKind::Combo, "", style::DropList, 60, 5, 70, 13),
                            Label("Frame Style", 145, 5, 50),
                            At(kFrameStyle, ControlKind::Combo, "", style::DropList, 200, 5, 70, 13),
                            Label("Caption", 5, 22, 50),
                            At(kCaption, ControlKind::Edit, "", 0, 60, 22, 210, 12),
                            At(kShowScrollBar, ControlKind::Check, "Show Scrollbar", 0, 5, 40, 70, 10),
                            At(kXLog, ControlKind::Check, "X Log", 0, 80, 40, 40, 10),
                            At(kYLog, ControlKind::Check, "Y Log", 0, 125, 40, 40, 10),
                            At(kShowPopup, ControlKind::Check, "Show popup", 0, 170, 40, 60, 10),
                            At(-1, ControlKind::GroupBox, "Grid", 0, 5, 54, 130, 66),
                            At(kGridShow, ControlKind::Check, "Show", 0, 10, 65, 40, 10),
                            Label("nX", 10, 80, 15),
                            At(kNx, ControlKind::Edit, "", 0, 27, 80, 30, 12),
                            Label("nY", 65, 80, 15),
                            At(kNy, ControlKind::Edit, "", 0, 82, 80, 30, 12),
                            Label("Color", 10, 99, 25),
                            At(kGridColor, ControlKind::Custom, "", 0, 40, 98, 60, 14),
                            At(-1, ControlKind::GroupBox, "Grid Axis", 0, 140, 54, 160, 66),
                            At(kAxisShow, ControlKind::Check, "Show", 0, 145, 65, 40, 10),
                            Label("X Pos", 145, 78, 25),
                            At(kXPos, ControlKind::Edit, "", 0, 172, 78, 25, 12),
                            Label("Y Pos", 220, 78, 25),
                            At(kYPos, ControlKind::Edit, "", 0, 247, 78, 25, 12),
                            Label("X nTag", 145, 92, 25),
                            At(kXDiv, ControlKind::Edit, "", 0, 172, 92, 25, 12),
                            Label("Y nTag", 220, 92, 25),
                            At(kYDiv, ControlKind::Edit, "", 0, 247, 92, 25, 12),
                            Label("X Color", 145, 106, 25),
                            At(kXColor, ControlKind::Custom, "", 0, 172, 105, 40, 13),
                            Label("Y Color", 220, 106, 25),
                            At(kYColor, ControlKind::Custom, "", 0, 247, 105, 40, 13),
                            Label("Plot Area", 5, 128, 45),
                            At(kPlotArea, ControlKind::Custom, "", 0, 52, 127, 50, 13),
                            Label("Control Frame", 110, 128, 50),
                            At(kControlFrame, ControlKind::Custom, "", 0, 162, 127, 50, 13),
                            Label("Axis Color", 5, 145, 45),
                            At(kAxisColor, ControlKind::Custom, "", 0, 52, 144, 50, 13),
                            Label("Label Color", 110, 145, 50),
                            At(kLabelColor, ControlKind::Custom, "", 0, 162, 144, 50, 13),
                            Label("X Position", 5, 164, 45),
                            At(kPosition, ControlKind::Edit, "", 0, 52, 164, 60, 12),
                            Label("Font size", 125, 164, 35),
                            At(kFontSize, ControlKind::Edit, "", 0, 162, 164, 30, 12),
                        }) {
    // The row number is passed on as the mouse mode, so the entries filled in Fill must stay in
    // the order of the mode numbers.
    OnCommand(kTrackMode, Notify::SelChanged,
              [this] { scope_.SetMouseMode(ItemAs<wxComboBox>(kTrackMode)->GetSelection()); });
    OnCommand(kFrameStyle, Notify::SelChanged, [this] {
        // No choice, reported as -1, is stored as style 0.
        scope_.frameStyle = static_cast<short>(std::max(0, ItemAs<wxComboBox>(kFrameStyle)->GetSelection()));
        scope_.DropDrawingCache();
        scope_.Refresh(false);
    });
    OnCommand(kShowScrollBar, Notify::Clicked, [this] {
        scope_.showScrollBar = IsItemChecked(kShowScrollBar) == 1;
        scope_.ShowScrollBarNow(scope_.showScrollBar);
    });
    OnCommand(kCaption, Notify::Changed, [this] {
        if (filling_) return;
        scope_.caption = GetItemText(kCaption);
        scope_.Refresh(false);
    });
    OnCommand(kXLog, Notify::Clicked, [this] {
        scope_.xLog = IsItemChecked(kXLog) == 1;
        scope_.Refresh(false);
    });
    OnCommand(kYLog, Notify::Clicked, [this] {
        scope_.yLog = IsItemChecked(kYLog) == 1;
        scope_.Refresh(false);
    });
    OnCommand(kGridShow, Notify::Clicked, [this] { OnGridShow(); });
    OnCommand(kNx, Notify::Changed, [this] {
        if (filling_) return;
        // Divisions divide: what is no number, or less than one, is one.
        scope_.nx = static_cast<short>(std::clamp<long>(IntOf(kNx), 1, 1000));
        // The column count sets the width of a grid column, so the range is worked out again: a
        // span of 10 over 5 columns gives 2 per column. RefreshRange forces this, since the range
        // handed in is the same as before.
        scope_.RefreshRange();
    });
    OnCommand(kNy, Notify::Changed, [this] {
        if (filling_) return;
        scope_.ny = static_cast<short>(std::clamp<long>(IntOf(kNy), 1, 1000));
        // Rows change only the units per grid of the traces; the visible range stays, so no new
        // range is needed. The panes of the traces are told by this call.
        scope_.UpdateUnitsPerGrid();
        scope_.Refresh(false);
    });
    OnCommand(kAxisShow, Notify::Clicked, [this] { OnAxisShow(); });
    OnCommand(kXPos, Notify::Changed, [this] {
        if (filling_) return;
        scope_.xPos = static_cast<short>(IntOf(kXPos));
        scope_.Refresh(false);
    });
    OnCommand(kYPos, Notify::Changed, [this] {
        if (filling_) return;
        scope_.yPos = static_cast<short>(IntOf(kYPos));
        // The axis row sets the value at which the traces have their zero line, and ComputeScales
        // derives it. The X position has no part in that calculation, so its handler only
        // repaints.
        scope_.ComputeScales();
        scope_.Refresh(false);
    });
    OnCommand(kXDiv, Notify::Changed, [this] {
        if (filling_) return;
        scope_.xDiv = static_cast<short>(IntOf(kXDiv));
        // The tag count matters only while the axis is shown, and a negative position means it is
        // hidden.
        if (scope_.xPos >= 0) scope_.Refresh(false);
    });
    OnCommand(kYDiv, Notify::Changed, [this] {
        if (filling_) return;
        scope_.yDiv = static_cast<short>(IntOf(kYDiv));
        if (scope_.yPos >= 0) scope_.Refresh(false);
    });
    OnCommand(kPosition, Notify::Changed, [this] {
        if (filling_) return;
        // ApplyXPosition reads the edit copy, limits the value and moves the visible range, so the
        // field is never written to the range directly.
        scope_.Edit().xPosition = DoubleOf(kPosition);
        scope_.ApplyXPosition();
    });
    OnCommand(kShowPopup, Notify::Clicked, [this] { scope_.popupShow = IsItemChecked(kShowPopup) == 1; });
    OnCommand(kFontSize, Notify::Changed, [this] {
        // SetFontSize ignores heights outside 6 to 99. Typing 12 passes through 1, which changes
        // nothing, and takes effect with the second digit.
        if (!filling_) scope_.SetFontSize(static_cast<int>(IntOf(kFontSize)));
    });
    // The picker's ID is not looked at: whichever one closes, the colours of all the pickers on
    // the page are copied.
    OnMessageId(foundation::kColourPickerCloseUpMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        CopyColours();
        return 0;
    });
}

void CScopeCtrlPpg::Fill() {
    filling_ = true;
    ppg::FillCombo(ItemAs<wxComboBox>(kTrackMode), {"None", "Track", "Zoom", "PanXY", "PanX", "PanY"});
    // A mode without an entry is shown as no choice.
    ItemAs<wxComboBox>(kTrackMode)
        ->SetSelection(scope_.MouseMode() >= 0 && scope_.MouseMode() <= 5 ? scope_.MouseMode() : -1);
    ppg::FillCombo(ItemAs<wxComboBox>(kFrameStyle), {"Flat", "Scope", "Bitmap"});
    ItemAs<wxComboBox>(kFrameStyle)
        ->SetSelection(scope_.frameStyle >= 0 && scope_.frameStyle <= 2 ? scope_.frameStyle : -1);
    CheckItem(kShowScrollBar, scope_.showScrollBar);
    SetItemText(kCaption, scope_.caption);
    CheckItem(kXLog, scope_.xLog);
    CheckItem(kYLog, scope_.yLog);
    CheckItem(kShowPopup, scope_.popupShow != 0);
    CheckItem(kGridShow, scope_.gridShow);
    SetItemInt(kNx, scope_.nx);
    SetItemInt(kNy, scope_.ny);
    // The scope has no flag of its own for the grid axis. It counts as shown when either position
    // is 0 or more, and OnAxisShow hides it by setting both to -1.
    const bool axis = scope_.xPos >= 0 || scope_.yPos >= 0;
    CheckItem(kAxisShow, axis);
    SetItemInt(kXPos, scope_.xPos);
    SetItemInt(kYPos, scope_.yPos);
    SetItemInt(kXDiv, scope_.xDiv);
    SetItemInt(kYDiv, scope_.yDiv);
    SetDouble(kPosition, scope_.Edit().xPosition);
    SetItemInt(kFontSize, scope_.FontSize());
    // CopyColours goes through the same pairs the other way. A colour added to one must be added
    // to the other, or it would be shown without being stored, or stored without being loaded.
    const std::pair<int, COLORREF> colours[] = {
        {kPlotArea, scope_.plotAreaColor}, {kControlFrame, scope_.controlFrameColor},
        {kGridColor, scope_.gridColor},    {kAxisColor, scope_.axisColor},
        {kLabelColor, scope_.labelColor},  {kXColor, scope_.xColor},
        {kYColor, scope_.yColor}};
    for (const auto& [id, colour] : colours)
        if (auto* picker = Picker(id)) picker->SetColour(colour);
    // The axis box can be used only with the grid on, and the fields below it only with both grid
    // and axis on.
    EnableItem(kNx, scope_.gridShow);
    EnableItem(kNy, scope_.gridShow);
    EnableItem(kAxisShow, scope_.gridShow);
    for (int id : {kXPos, kYPos, kXDiv, kYDiv}) EnableItem(id, scope_.gridShow && axis);
    for (int id : {kXColor, kYColor})
        if (auto* picker = Picker(id)) picker->Enable(scope_.gridShow && axis);
    filling_ = false;
}

// Stores the grid flag and passes its effect down to the axis controls. Switching the grid off
// takes the axis with it, and switching it on again leaves the axis off until the user ticks it.
void CScopeCtrlPpg::OnGridShow() {
    scope_.gridShow = IsItemChecked(kGridShow) == 1;
    if (scope_.gridShow) {
        EnableItem(kNx, true);
        EnableItem(kNy, true);
        // A disabled axis box means the grid was off until now, so it starts without a tick. If it
        // was already enabled, its state is kept.
        if (!IsItemEnabled(kAxisShow)) CheckItem(kAxisShow, 0);
        EnableItem(kAxisShow, true);
    } else {
        EnableItem(kNx, false);
        EnableItem(kNy, false);
        if (IsItemEnabled(kAxisShow)) {
            // The tick is removed before the call because OnAxisShow reads the box to learn what
            // to do. It then sets both positions to -1 and disables the axis fields.
            CheckItem(kAxisShow, 0);
            OnAxisShow();
        }
        // This comes after the test above, which uses the enabled state to tell whether the axis
        // still has to be switched off.
        EnableItem(kAxisShow, false);
    }
    scope_.Refresh(false);
}

// Carries the state of the axis box into the scope and the dependent fields. It is used for a
// click on the box and by OnGridShow, which unticks the box first.
void CScopeCtrlPpg::OnAxisShow() {
    const bool on = IsItemChecked(kAxisShow) == 1;
    for (int id : {kXPos, kYPos, kXDiv, kYDiv}) EnableItem(id, on);
    for (int id : {kXColor, kYColor})
        if (auto* picker = Picker(id)) picker->Enable(on);
    if (on) {
        // Only negative values are replaced, so a position or tag count that is already set
        // survives. The axis starts in the middle: with 10 columns it goes to column 5.
        if (scope_.xPos < 0) scope_.xPos = static_cast<short>(scope_.Nx() / 2);
        if (scope_.yPos < 0) scope_.yPos = static_cast<short>(scope_.Ny() / 2);
        if (scope_.xDiv < 0) scope_.xDiv = 5;
        if (scope_.yDiv < 0) scope_.yDiv = 5;
    } else {
        // The negative positions are what marks the axis as hidden. The tag counts are kept for
        // the next time it is shown.
        scope_.xPos = -1;
        scope_.yPos = -1;
    }
    // Writing the numbers would otherwise run the change handlers, which would store and repaint
    // after each field while the others still show old values.
    filling_ = true;
    SetItemInt(kXPos, scope_.xPos);
    SetItemInt(kYPos, scope_.yPos);
    SetItemInt(kXDiv, scope_.xDiv);
    SetItemInt(kYDiv, scope_.yDiv);
    filling_ = false;
    // The Y position may have changed, and the value of the axis line follows from it, so the
    // scales are redone before the repaint.
    scope_.ComputeScales();
    scope_.Refresh(false);
}

// Reads the pickers back into the scope. A picker that does not exist leaves its colour untouched.
void CScopeCtrlPpg::CopyColours() {
    auto colour = [&](int id, COLORREF& field) {
        if (auto* picker = Picker(id)) field = picker->GetColour();
    };
    colour(kPlotArea, scope_.plotAreaColor);
    colour(kControlFrame, scope_.controlFrameColor);
    colour(kGridColor, scope_.gridColor);
    colour(kAxisColor, scope_.axisColor);
    colour(kLabelColor, scope_.labelColor);
    colour(kXColor, scope_.xColor);
    colour(kYColor, scope_.yColor);
    scope_.DropDrawingCache();
    scope_.Refresh(false);
}

void CScopeCtrlPpg::OnHelp() {
    ShowScopeHelpContents();
}

}  // namespace scope
