#include "scope/ScopePropertyDialog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include "controls/ColourPicker.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"
#include "scope/ScopeCtrl.h"
#include "scope/ScopeHelp.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

// A page's list of its items by name, the current one selected.
template <typename Items, typename Item>
void FillNamedList(wxListBox* list, const Items& items, std::string Item::*name, int current) {
    list->Clear();
    for (const Item& item : items) list->Append(wxString::FromUTF8(item.*name));
    if (!items.empty()) list->SetSelection(std::max(current, 0));
}

const std::vector<std::string> kLineTypes = {"Solid", "Dashed",  "Dotted",  "Dash-Dotted", "Dash-Dot-Dotted",
                                             "None",  "XY Step", "YX Step", "Bars",        "Stick"};
const std::vector<std::string> kPointTypes = {"None",         "Dots",           "Rectangles",
                                              "Diamonds",     "Asterisks",      "Down Triangles",
                                              "Up Triangles", "Left Triangles", "Right Triangles"};

ControlSpec At(int id, ControlKind kind, std::string caption, unsigned s, int x, int y, int cx, int cy) {
    return ControlSpec(id, kind, std::move(caption), s, DluRect{x, y, cx, cy});
}
ControlSpec Label(std::string caption, int x, int y, int cx) {
    return At(-1, ControlKind::Static, std::move(caption), 0, x, y + 2, cx, 8);
}

void FillCombo(wxComboBox* combo, const std::vector<std::string>& texts) {
    combo->Clear();
    for (const std::string& t : texts) combo->Append(wxString::FromUTF8(t));
}

std::string PrintG(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

CdlgOscPpg*& CurrentDialog() {
    static CdlgOscPpg* current = nullptr;
    return current;
}

}  // namespace

// --- page base -----------------------------------------------------------

CScopePage::CScopePage(CScopeCtrl& scope, std::vector<ControlSpec> controls)
    : ControlHost(std::move(controls)), scope_(scope) {}

bool CScopePage::CreatePage(wxWindow* parent, const platform::ui::Rect& rect) {
    auto* panel =
        new wxPanel(parent, wxID_ANY, wxPoint(rect.left, rect.top), wxSize(rect.Width(), rect.Height()));
    panel->Hide();
    Attach(panel);
    BuildControls(panel);
    return OnInitDialog();
}

bool CScopePage::OnInitDialog() {
    for (const ControlSpec& spec : Controls())
        if (spec.kind == ControlKind::Custom) MakePicker(spec.id);
    Fill();
    return true;
}

void CScopePage::MakePicker(int id) {
    wxWindow* place = Item(id);
    if (!place) return;
    auto* picker = new controls::CColourPicker();
    const wxSize size = place->GetClientSize();
    picker->Create(place, id, {0, 0, size.x, size.y}, Handle());
    pickers_[id] = picker;
}

controls::CColourPicker* CScopePage::Picker(int id) const {
    auto it = pickers_.find(id);
    return it == pickers_.end() ? nullptr : it->second;
}

void CScopePage::Type(int id, const std::string& text) {
    SetItemText(id, text);
    RouteCommand(id, Notify::Changed);
}

void CScopePage::Choose(int id, int index) {
    if (auto* combo = ItemAs<wxComboBox>(id))
        combo->SetSelection(index);
    else if (auto* list = ItemAs<wxListBox>(id))
        list->SetSelection(index);
    RouteCommand(id, Notify::SelChanged);
}

// Text that is no number gives 0, as the edits always read.
long CScopePage::IntOf(int id) const {
    return std::strtol(GetItemText(id).c_str(), nullptr, 10);
}

double CScopePage::DoubleOf(int id) const {
    const std::string text = GetItemText(id);
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+') ++p;
    double value = 0;
    if (std::from_chars(p, text.c_str() + text.size(), value).ec != std::errc()) return 0;
    return value;
}

void CScopePage::SetDouble(int id, double value) {
    SetItemText(id, PrintG(value));
}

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
    OnCommand(kTrackMode, Notify::SelChanged,
              [this] { scope_.SetMouseMode(ItemAs<wxComboBox>(kTrackMode)->GetSelection()); });
    OnCommand(kFrameStyle, Notify::SelChanged, [this] {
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
        scope_.RefreshRange();
    });
    OnCommand(kNy, Notify::Changed, [this] {
        if (filling_) return;
        scope_.ny = static_cast<short>(std::clamp<long>(IntOf(kNy), 1, 1000));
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
        scope_.ComputeScales();
        scope_.Refresh(false);
    });
    OnCommand(kXDiv, Notify::Changed, [this] {
        if (filling_) return;
        scope_.xDiv = static_cast<short>(IntOf(kXDiv));
        if (scope_.xPos >= 0) scope_.Refresh(false);
    });
    OnCommand(kYDiv, Notify::Changed, [this] {
        if (filling_) return;
        scope_.yDiv = static_cast<short>(IntOf(kYDiv));
        if (scope_.yPos >= 0) scope_.Refresh(false);
    });
    OnCommand(kPosition, Notify::Changed, [this] {
        if (filling_) return;
        scope_.Edit().xPosition = DoubleOf(kPosition);
        scope_.ApplyXPosition();
    });
    OnCommand(kShowPopup, Notify::Clicked, [this] { scope_.popupShow = IsItemChecked(kShowPopup) == 1; });
    OnCommand(kFontSize, Notify::Changed, [this] {
        if (!filling_) scope_.SetFontSize(static_cast<int>(IntOf(kFontSize)));
    });
    OnMessageId(foundation::kColourPickerCloseUpMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        CopyColours();
        return 0;
    });
}

void CScopeCtrlPpg::Fill() {
    filling_ = true;
    FillCombo(ItemAs<wxComboBox>(kTrackMode), {"None", "Track", "Zoom", "PanXY", "PanX", "PanY"});
    ItemAs<wxComboBox>(kTrackMode)
        ->SetSelection(scope_.MouseMode() >= 0 && scope_.MouseMode() <= 5 ? scope_.MouseMode() : -1);
    FillCombo(ItemAs<wxComboBox>(kFrameStyle), {"Flat", "Scope", "Bitmap"});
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
    const bool axis = scope_.xPos >= 0 || scope_.yPos >= 0;
    CheckItem(kAxisShow, axis);
    SetItemInt(kXPos, scope_.xPos);
    SetItemInt(kYPos, scope_.yPos);
    SetItemInt(kXDiv, scope_.xDiv);
    SetItemInt(kYDiv, scope_.yDiv);
    SetDouble(kPosition, scope_.Edit().xPosition);
    SetItemInt(kFontSize, scope_.FontSize());
    const std::pair<int, COLORREF> colours[] = {
        {kPlotArea, scope_.plotAreaColor}, {kControlFrame, scope_.controlFrameColor},
        {kGridColor, scope_.gridColor},    {kAxisColor, scope_.axisColor},
        {kLabelColor, scope_.labelColor},  {kXColor, scope_.xColor},
        {kYColor, scope_.yColor}};
    for (const auto& [id, colour] : colours)
        if (auto* picker = Picker(id)) picker->SetColour(colour);
    EnableItem(kNx, scope_.gridShow);
    EnableItem(kNy, scope_.gridShow);
    EnableItem(kAxisShow, scope_.gridShow);
    for (int id : {kXPos, kYPos, kXDiv, kYDiv}) EnableItem(id, scope_.gridShow && axis);
    for (int id : {kXColor, kYColor})
        if (auto* picker = Picker(id)) picker->Enable(scope_.gridShow && axis);
    filling_ = false;
}

void CScopeCtrlPpg::OnGridShow() {
    scope_.gridShow = IsItemChecked(kGridShow) == 1;
    if (scope_.gridShow) {
        EnableItem(kNx, true);
        EnableItem(kNy, true);
        if (!IsItemEnabled(kAxisShow)) CheckItem(kAxisShow, 0);
        EnableItem(kAxisShow, true);
    } else {
        EnableItem(kNx, false);
        EnableItem(kNy, false);
        if (IsItemEnabled(kAxisShow)) {
            CheckItem(kAxisShow, 0);
            OnAxisShow();
        }
        EnableItem(kAxisShow, false);
    }
    scope_.Refresh(false);
}

void CScopeCtrlPpg::OnAxisShow() {
    const bool on = IsItemChecked(kAxisShow) == 1;
    for (int id : {kXPos, kYPos, kXDiv, kYDiv}) EnableItem(id, on);
    for (int id : {kXColor, kYColor})
        if (auto* picker = Picker(id)) picker->Enable(on);
    if (on) {
        if (scope_.xPos < 0) scope_.xPos = static_cast<short>(scope_.Nx() / 2);
        if (scope_.yPos < 0) scope_.yPos = static_cast<short>(scope_.Ny() / 2);
        if (scope_.xDiv < 0) scope_.xDiv = 5;
        if (scope_.yDiv < 0) scope_.yDiv = 5;
    } else {
        scope_.xPos = -1;
        scope_.yPos = -1;
    }
    filling_ = true;
    SetItemInt(kXPos, scope_.xPos);
    SetItemInt(kYPos, scope_.yPos);
    SetItemInt(kXDiv, scope_.xDiv);
    SetItemInt(kYDiv, scope_.yDiv);
    filling_ = false;
    scope_.ComputeScales();
    scope_.Refresh(false);
}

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

// --- elements page -------------------------------------------------------

CScopeCtrlElementPpg::CScopeCtrlElementPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            At(kList, ControlKind::ListBox, "", 0, 5, 5, 90, 120),
                            At(kAdd, ControlKind::Button, "Add Element", 0, 5, 130, 90, 14),
                            At(kDelete, ControlKind::Button, "Delete Element", 0, 5, 148, 90, 14),
                            Label("Name", 100, 5, 40),
                            At(kName, ControlKind::Edit, "", 0, 145, 5, 140, 12),
                            Label("Line type", 100, 22, 40),
                            At(kLineType, ControlKind::Combo, "", style::DropList, 145, 22, 80, 13),
                            Label("Point type", 100, 39, 40),
                            At(kPointType, ControlKind::Combo, "", style::DropList, 145, 39, 80, 13),
                            At(kSolid, ControlKind::Check, "Solid", 0, 230, 41, 50, 10),
                            Label("Line Color", 100, 56, 40),
                            At(kLineColor, ControlKind::Custom, "", 0, 145, 55, 50, 13),
                            Label("Point Color", 200, 56, 40),
                            At(kPointColor, ControlKind::Custom, "", 0, 240, 55, 50, 13),
                            Label("Width", 100, 73, 40),
                            At(kWidth, ControlKind::Edit, "", 0, 145, 73, 25, 12),
                            At(kWidthSpin, ControlKind::Spin, "", style::Vertical, 171, 72, 12, 14),
                            At(-1, ControlKind::GroupBox, "Mode", 0, 100, 89, 90, 58),
                            At(kHide, ControlKind::Radio, "Hide", style::Group, 105, 99, 60, 10),
                            At(kNormal, ControlKind::Radio, "Normal", 0, 105, 110, 60, 10),
                            At(kZero, ControlKind::Radio, "Zero", 0, 105, 121, 60, 10),
                            At(kInverted, ControlKind::Radio, "Inverted", 0, 105, 132, 60, 10),
                            At(-1, ControlKind::GroupBox, "Scale anchor", 0, 195, 89, 90, 36),
                            At(kMedium, ControlKind::Radio, "Medium", style::Group, 200, 99, 60, 10),
                            At(kAnchorZero, ControlKind::Radio, "Zero", 0, 200, 110, 60, 10),
                            Label("Offset", 100, 153, 40),
                            At(kOffset, ControlKind::Edit, "", 0, 145, 153, 60, 12),
                            Label("Scale", 100, 169, 40),
                            At(kScale, ControlKind::Edit, "", 0, 145, 169, 60, 12),
                            At(kIdentify, ControlKind::Check, "Show name:", 0, 215, 131, 70, 10),
                            At(kShowZero, ControlKind::Check, "Show 0", 0, 215, 153, 60, 10),
                            At(kShowScale, ControlKind::Check, "Show scale", 0, 215, 169, 60, 10),
                        }) {
    OnCommand(kList, Notify::SelChanged, [this] {
        SelectChosen();
        Fill();
    });
    OnCommand(kAdd, Notify::Clicked, [this] {
        scope_.AddElement();
        auto* list = ItemAs<wxListBox>(kList);
        list->Append(wxString::FromUTF8(scope_.Edit().element.name));
        list->SetSelection(static_cast<int>(list->GetCount()) - 1);
        Fill();
        scope_.Refresh(false);
    });
    OnCommand(kDelete, Notify::Clicked, [this] {
        auto* list = ItemAs<wxListBox>(kList);
        const int index = list->GetSelection();
        if (index < 0) return;
        SelectChosen();
        scope_.DeleteElement(scope_.CurrentElementId());
        list->Delete(static_cast<unsigned>(index));
        if (list->GetCount() == 0) {
            // The graph made a default element in place of the last one.
            list->Append(wxString::FromUTF8(scope_.Elements().front().name));
            list->SetSelection(0);
        } else {
            list->SetSelection(std::max(index - 1, 0));
        }
        SelectChosen();
        Fill();
    });
    OnCommand(kLineType, Notify::SelChanged, [this] {
        const int type = ItemAs<wxComboBox>(kLineType)->GetSelection();
        Apply([&](CGraphElement& e, ElementProps& r) { e.linetype = r.linetype = std::max(type, 0); });
    });
    OnCommand(kPointType, Notify::SelChanged, [this] {
        const int type = ItemAs<wxComboBox>(kPointType)->GetSelection();
        Apply([&](CGraphElement& e, ElementProps& r) { e.pointSymbol = r.pointSymbol = std::max(type, 0); });
    });
    OnCommand(kSolid, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kSolid) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.solidPoint = r.solidPoint = on; });
    });
    OnCommand(kWidth, Notify::Changed, [this] {
        if (filling_) return;
        const int width = static_cast<int>(std::clamp<long>(IntOf(kWidth), 0, 5));
        Apply([&](CGraphElement& e, ElementProps& r) { e.width = r.width = width; });
    });
    const std::pair<int, int> modes[] = {{kHide, 1}, {kNormal, 2}, {kZero, 3}, {kInverted, 4}};
    for (const auto& [id, mode] : modes) {
        OnCommand(id, Notify::Clicked, [this, mode = mode] {
            SelectChosen();
            scope_.Edit().element.mode = mode;
            scope_.SetElementMode();
        });
    }
    OnCommand(kName, Notify::Changed, [this] {
        if (filling_) return;
        SelectChosen();
        scope_.Edit().element.name = GetItemText(kName);
        scope_.SetElementName();
        auto* list = ItemAs<wxListBox>(kList);
        const int index = list->GetSelection();
        if (index >= 0)
            list->SetString(static_cast<unsigned>(index), wxString::FromUTF8(scope_.Edit().element.name));
    });
    OnCommand(kOffset, Notify::Changed, [this] {
        if (filling_) return;
        SelectChosen();
        scope_.Edit().element.offset = DoubleOf(kOffset);
        scope_.ApplyElementOffset();
    });
    OnCommand(kScale, Notify::Changed, [this] {
        if (filling_) return;
        const double scale = DoubleOf(kScale);
        // A scale of 0 would put every value on one row and divide by zero when read back.
        if (scale == 0) return;
        Apply([&](CGraphElement& e, ElementProps& r) {
            if (e.scale == scale) return;
            e.scale = r.scale = scale;
            if (scope_.MouseMode() == CScopeModel::kZoom) scope_.SetMouseMode(CScopeModel::kNone);
        });
    });
    OnCommand(kIdentify, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kIdentify) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.identify = r.identify = on; });
    });
    OnCommand(kShowZero, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kShowZero) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.showZero = r.showZero = on; });
    });
    OnCommand(kShowScale, Notify::Clicked, [this] {
        const bool on = IsItemChecked(kShowScale) == 1;
        Apply([&](CGraphElement& e, ElementProps& r) { e.showScale = r.showScale = on; });
    });
    OnCommand(kMedium, Notify::Clicked,
              [this] { Apply([](CGraphElement& e, ElementProps& r) { e.anchor = r.anchor = 0; }); });
    OnCommand(kAnchorZero, Notify::Clicked,
              [this] { Apply([](CGraphElement& e, ElementProps& r) { e.anchor = r.anchor = 1; }); });
    // The point colour is taken at the close-up, the line colour once the pick is accepted.
    OnMessageId(foundation::kColourPickerCloseUpMessage, [this](uintptr_t, intptr_t id) -> intptr_t {
        if (id == kPointColor && Picker(kPointColor)) {
            const COLORREF c = Picker(kPointColor)->GetColour();
            Apply([&](CGraphElement& e, ElementProps& r) { e.pointColor = r.pointColor = c; });
        }
        return 0;
    });
    OnMessageId(foundation::kColourPickerSelEndOkMessage, [this](uintptr_t, intptr_t id) -> intptr_t {
        if (id == kLineColor && Picker(kLineColor)) {
            const COLORREF c = Picker(kLineColor)->GetColour();
            Apply([&](CGraphElement& e, ElementProps& r) { e.lineColor = r.lineColor = c; });
            if (CGraphElement* e = scope_.CurrentElement())
                if (e->LivePane())
                    platform::PostMessage(e->paneHandle, foundation::kScopePaneSwatchMessage, 0, 0);
        }
        return 0;
    });
}

void CScopeCtrlElementPpg::FillList() {
    auto* list = ItemAs<wxListBox>(kList);
    list->Clear();
    int selected = 0, index = 0;
    for (const CGraphElement& e : scope_.Elements()) {
        list->Append(wxString::FromUTF8(e.name));
        if (e.id == scope_.CurrentElementId()) selected = index;
        ++index;
    }
    list->SetSelection(selected);
}

void CScopeCtrlElementPpg::SelectChosen() {
    const int index = ItemAs<wxListBox>(kList)->GetSelection();
    if (index < 0) return;
    auto it = scope_.Elements().begin();
    std::advance(it, std::min<size_t>(static_cast<size_t>(index), scope_.Elements().size() - 1));
    scope_.SelectElement(&*it);
}

void CScopeCtrlElementPpg::Apply(const std::function<void(CGraphElement&, ElementProps&)>& change) {
    if (filling_) return;
    SelectChosen();
    CGraphElement* e = scope_.CurrentElement();
    if (!e) return;
    change(*e, scope_.Edit().element);
    scope_.DropDrawingCache();
    scope_.Refresh(false);
}

void CScopeCtrlElementPpg::Fill() {
    filling_ = true;
    if (ItemAs<wxListBox>(kList)->GetCount() != scope_.Elements().size()) FillList();
    SelectChosen();
    const ElementProps& r = scope_.Edit().element;
    FillCombo(ItemAs<wxComboBox>(kLineType), kLineTypes);
    ItemAs<wxComboBox>(kLineType)->SetSelection(r.linetype >= 0 && r.linetype <= 9 ? r.linetype : -1);
    FillCombo(ItemAs<wxComboBox>(kPointType), kPointTypes);
    ItemAs<wxComboBox>(kPointType)
        ->SetSelection(r.pointSymbol >= 0 && r.pointSymbol <= 8 ? r.pointSymbol : -1);
    CheckItem(kSolid, r.solidPoint);
    if (auto* p = Picker(kLineColor)) p->SetColour(r.lineColor);
    if (auto* p = Picker(kPointColor)) p->SetColour(r.pointColor);
    SetItemInt(kWidth, r.width);
    if (auto* spin = ItemAs<wxSpinButtonBase>(kWidthSpin)) {
        spin->SetRange(0, 5);
        spin->SetValue(std::clamp(r.width, 0, 5));
    }
    for (int id : {kHide, kNormal, kZero, kInverted}) CheckItem(id, 0);
    if (r.mode >= 1 && r.mode <= 4) CheckItem(kHide + r.mode - 1, 1);
    SetItemText(kName, r.name);
    SetDouble(kOffset, r.offset);
    SetDouble(kScale, r.scale);
    CheckItem(kIdentify, r.identify);
    CheckItem(kShowZero, r.showZero);
    CheckItem(kShowScale, r.showScale);
    CheckItem(kMedium, r.anchor == 0);
    CheckItem(kAnchorZero, r.anchor == 1);
    filling_ = false;
    if (auto* spin = ItemAs<wxSpinButtonBase>(kWidthSpin)) {
        spin->Unbind(wxEVT_SPIN, &CScopeCtrlElementPpg::OnSpinEvent, this);
        spin->Bind(wxEVT_SPIN, &CScopeCtrlElementPpg::OnSpinEvent, this);
    }
}

void CScopeCtrlElementPpg::OnSpinEvent(wxSpinEvent& event) {
    Type(kWidth, std::to_string(event.GetPosition()));
}

// --- cursors page --------------------------------------------------------

CScopeCtrlCursorPpg::CScopeCtrlCursorPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            At(kList, ControlKind::ListBox, "", 0, 5, 5, 90, 120),
                            At(kAdd, ControlKind::Button, "Add Cursor", 0, 5, 130, 90, 14),
                            At(kDelete, ControlKind::Button, "Delete Cursor", 0, 5, 148, 90, 14),
                            Label("Crosshair style", 100, 5, 60),
                            At(kStyle, ControlKind::Combo, "", style::DropList, 165, 5, 100, 13),
                            Label("Snap mode", 100, 22, 60),
                            At(kSnap, ControlKind::Combo, "", style::DropList, 165, 22, 100, 13),
                            Label("Y Linked to elem.:", 100, 39, 60),
                            At(kLinked, ControlKind::Combo, "", style::DropList, 165, 39, 100, 13),
                            Label("Line type", 100, 56, 60),
                            At(kLineType, ControlKind::Combo, "", style::DropList, 165, 56, 100, 13),
                            At(kVisible, ControlKind::Check, "Visible", 0, 100, 74, 60, 10),
                            Label("Color", 165, 74, 25),
                            At(kColor, ControlKind::Custom, "", 0, 195, 73, 50, 13),
                            Label("X Coordinate", 100, 92, 60),
                            At(kX, ControlKind::Edit, "", 0, 165, 92, 80, 12),
                            Label("Y Coordinate", 100, 108, 60),
                            At(kY, ControlKind::Edit, "", 0, 165, 108, 80, 12),
                        }) {
    OnCommand(kList, Notify::SelChanged, [this] {
        SelectChosen();
        Fill();
    });
    OnCommand(kAdd, Notify::Clicked, [this] {
        scope_.AddCursor();
        auto* list = ItemAs<wxListBox>(kList);
        list->Append(wxString::FromUTF8(scope_.Edit().cursor.name));
        list->SetSelection(static_cast<int>(list->GetCount()) - 1);
        Fill();
        scope_.Refresh(false);
    });
    OnCommand(kDelete, Notify::Clicked, [this] {
        auto* list = ItemAs<wxListBox>(kList);
        const int index = list->GetSelection();
        if (index < 0 || index >= static_cast<int>(scope_.Cursors().size())) return;
        if (!scope_.Cursors()[static_cast<size_t>(index)].deletable) return;
        scope_.DeleteCursor(index);
        list->Delete(static_cast<unsigned>(index));
        if (list->GetCount() > 0) list->SetSelection(std::max(index - 1, 0));
        SelectChosen();
        Fill();
    });
    auto field = [this](int id, Notify what, std::function<void(ScopeCursor&)> change) {
        OnCommand(id, what, [this, change] {
            if (filling_) return;
            SelectChosen();
            const int index = scope_.CurrentCursor();
            if (index < 0) return;
            change(scope_.Cursors()[static_cast<size_t>(index)]);
            scope_.SelectCursor(index);
            scope_.Refresh(false);
        });
    };
    field(kStyle, Notify::SelChanged,
          [this](ScopeCursor& c) { c.style = std::max(ItemAs<wxComboBox>(kStyle)->GetSelection(), 0); });
    field(kSnap, Notify::SelChanged, [this](ScopeCursor& c) {
        c.mode = std::max(ItemAs<wxComboBox>(kSnap)->GetSelection(), 0);
        if (c.mode != 2) return;
        // Snapping puts the cursor on the current element's point nearest to it at once.
        const CGraphElement* e = scope_.CurrentElement();
        if (!e || e->points.Empty()) return;
        double best = HUGE_VAL;
        ScopePoint nearest{};
        e->points.ForEach([&](const ScopePoint& p) {
            const double d = std::sqrt(std::fabs(p.x - c.x) + std::fabs(p.y - c.y));
            if (d < best) {
                best = d;
                nearest = p;
            }
        });
        c.x = nearest.x;
        c.y = nearest.y;
        filling_ = true;
        SetDouble(kX, c.x);
        SetDouble(kY, c.y);
        filling_ = false;
    });
    field(kLinked, Notify::SelChanged, [this](ScopeCursor& c) {
        const int index = ItemAs<wxComboBox>(kLinked)->GetSelection();
        c.linkedElement = -1;
        if (index <= 0) return;
        auto it = scope_.Elements().begin();
        for (int i = 1; i < index && it != scope_.Elements().end(); ++i) ++it;
        if (it != scope_.Elements().end()) c.linkedElement = it->id;
    });
    field(kLineType, Notify::SelChanged, [this](ScopeCursor& c) {
        c.linetype = std::max(ItemAs<wxComboBox>(kLineType)->GetSelection(), 0);
    });
    field(kVisible, Notify::Clicked, [this](ScopeCursor& c) { c.visible = IsItemChecked(kVisible) == 1; });
    OnCommand(kX, Notify::Changed, [this] {
        if (filling_) return;
        SelectChosen();
        scope_.Edit().cursor.x = DoubleOf(kX);
        scope_.SetCursorX();
    });
    OnCommand(kY, Notify::Changed, [this] {
        if (filling_) return;
        SelectChosen();
        scope_.Edit().cursor.y = DoubleOf(kY);
        scope_.SetCursorY();
    });
    OnMessageId(foundation::kColourPickerSelEndOkMessage, [this](uintptr_t, intptr_t id) -> intptr_t {
        if (id != kColor || !Picker(kColor)) return 0;
        SelectChosen();
        const int index = scope_.CurrentCursor();
        if (index >= 0) {
            scope_.Cursors()[static_cast<size_t>(index)].color = Picker(kColor)->GetColour();
            scope_.SelectCursor(index);
            scope_.Refresh(false);
        }
        return 0;
    });
}

void CScopeCtrlCursorPpg::FillList() {
    FillNamedList(ItemAs<wxListBox>(kList), scope_.Cursors(), &ScopeCursor::name, scope_.CurrentCursor());
}

void CScopeCtrlCursorPpg::SelectChosen() {
    const int index = ItemAs<wxListBox>(kList)->GetSelection();
    if (index >= 0) scope_.SelectCursor(index);
}

void CScopeCtrlCursorPpg::Fill() {
    filling_ = true;
    if (ItemAs<wxListBox>(kList)->GetCount() != scope_.Cursors().size()) FillList();
    SelectChosen();
    FillCombo(ItemAs<wxComboBox>(kStyle), {"Crosshair X & Y", "X hairline", "Y hairline"});
    FillCombo(ItemAs<wxComboBox>(kSnap), {"Fixed", "Floating", "Snap on element"});
    std::vector<std::string> names{"None"};
    for (const CGraphElement& e : scope_.Elements()) names.push_back(e.name);
    FillCombo(ItemAs<wxComboBox>(kLinked), names);
    FillCombo(ItemAs<wxComboBox>(kLineType), kLineTypes);
    const bool any = scope_.CurrentCursor() >= 0;
    const ScopeCursor& c = scope_.Edit().cursor;
    if (any) {
        ItemAs<wxComboBox>(kStyle)->SetSelection(c.style >= 0 && c.style <= 2 ? c.style : -1);
        ItemAs<wxComboBox>(kSnap)->SetSelection(c.mode >= 0 && c.mode <= 2 ? c.mode : -1);
        int linked = 0, index = 1;
        for (const CGraphElement& e : scope_.Elements()) {
            if (e.id == c.linkedElement) linked = index;
            ++index;
        }
        ItemAs<wxComboBox>(kLinked)->SetSelection(linked);
        ItemAs<wxComboBox>(kLineType)->SetSelection(c.linetype >= 0 && c.linetype <= 9 ? c.linetype : -1);
        CheckItem(kVisible, c.visible);
        if (auto* p = Picker(kColor)) p->SetColour(c.color);
        SetDouble(kX, c.x);
        SetDouble(kY, c.y);
    }
    EnableItem(kDelete, any && c.deletable);
    filling_ = false;
}

// --- annotations page ----------------------------------------------------

CScopeCtrlAnnoPpg::CScopeCtrlAnnoPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            At(kList, ControlKind::ListBox, "", 0, 5, 5, 90, 120),
                            At(kAdd, ControlKind::Button, "Add Annotation", 0, 5, 130, 90, 14),
                            At(kDelete, ControlKind::Button, "Delete Annotation", 0, 5, 148, 90, 14),
                            Label("Caption", 100, 5, 50),
                            At(kCaption, ControlKind::Edit, "", 0, 155, 5, 130, 12),
                            Label("Orientation", 100, 22, 50),
                            At(kOrientation, ControlKind::Combo, "", style::DropList, 155, 22, 80, 13),
                            At(kVisible, ControlKind::Check, "Visible", 0, 100, 40, 60, 10),
                            Label("Text", 100, 56, 50),
                            At(kTextColor, ControlKind::Custom, "", 0, 155, 55, 50, 13),
                            Label("BkG", 100, 73, 50),
                            At(kBkColor, ControlKind::Custom, "", 0, 155, 72, 50, 13),
                            Label("X Coordinate", 100, 92, 50),
                            At(kX, ControlKind::Edit, "", 0, 155, 92, 80, 12),
                            Label("Y Coordinate", 100, 108, 50),
                            At(kY, ControlKind::Edit, "", 0, 155, 108, 80, 12),
                        }) {
    OnCommand(kList, Notify::SelChanged, [this] {
        SelectChosen();
        Fill();
    });
    OnCommand(kAdd, Notify::Clicked, [this] {
        char caption[40];
        std::snprintf(caption, sizeof caption, "Annotation-%d",
                      static_cast<int>(scope_.Annotations().size()));
        scope_.AddAnnotation({caption, 0xFFFFFF, 0x787878, true, true, 0.5, 0.5});
        auto* list = ItemAs<wxListBox>(kList);
        list->Append(caption);
        list->SetSelection(static_cast<int>(list->GetCount()) - 1);
        Fill();
    });
    OnCommand(kDelete, Notify::Clicked, [this] {
        auto* list = ItemAs<wxListBox>(kList);
        const int index = list->GetSelection();
        if (index < 0) return;
        scope_.DeleteAnnotation(index);
        list->Delete(static_cast<unsigned>(index));
        if (list->GetCount() > 0) list->SetSelection(std::max(index - 1, 0));
        SelectChosen();
        Fill();
    });
    auto field = [this](int id, Notify what, std::function<void(ScopeAnnotation&)> change) {
        OnCommand(id, what, [this, change] {
            if (filling_) return;
            SelectChosen();
            const int index = scope_.CurrentAnnotation();
            if (index < 0) return;
            change(scope_.Annotations()[static_cast<size_t>(index)]);
            scope_.SelectAnnotation(index);
            scope_.Refresh(false);
        });
    };
    field(kOrientation, Notify::SelChanged, [this](ScopeAnnotation& a) {
        a.horizontal = ItemAs<wxComboBox>(kOrientation)->GetSelection() == 0;
    });
    field(kVisible, Notify::Clicked,
          [this](ScopeAnnotation& a) { a.visible = IsItemChecked(kVisible) == 1; });
    field(kCaption, Notify::Changed, [this](ScopeAnnotation& a) {
        a.caption = GetItemText(kCaption);
        auto* list = ItemAs<wxListBox>(kList);
        if (list->GetSelection() >= 0)
            list->SetString(static_cast<unsigned>(list->GetSelection()), wxString::FromUTF8(a.caption));
    });
    field(kX, Notify::Changed, [this](ScopeAnnotation& a) { a.x = DoubleOf(kX); });
    field(kY, Notify::Changed, [this](ScopeAnnotation& a) { a.y = DoubleOf(kY); });
    auto colour = [this](int id, COLORREF ScopeAnnotation::*member) {
        SelectChosen();
        const int index = scope_.CurrentAnnotation();
        if (index < 0 || !Picker(id)) return;
        scope_.Annotations()[static_cast<size_t>(index)].*member = Picker(id)->GetColour();
        scope_.SelectAnnotation(index);
        scope_.Refresh(false);
    };
    OnMessageId(foundation::kColourPickerCloseUpMessage, [colour](uintptr_t, intptr_t id) -> intptr_t {
        if (id == kBkColor) colour(kBkColor, &ScopeAnnotation::bkColor);
        return 0;
    });
    OnMessageId(foundation::kColourPickerSelEndOkMessage, [colour](uintptr_t, intptr_t id) -> intptr_t {
        if (id == kTextColor) colour(kTextColor, &ScopeAnnotation::color);
        return 0;
    });
}

void CScopeCtrlAnnoPpg::FillList() {
    FillNamedList(ItemAs<wxListBox>(kList), scope_.Annotations(), &ScopeAnnotation::caption,
                  scope_.CurrentAnnotation());
}

void CScopeCtrlAnnoPpg::SelectChosen() {
    const int index = ItemAs<wxListBox>(kList)->GetSelection();
    if (index >= 0) scope_.SelectAnnotation(index);
}

void CScopeCtrlAnnoPpg::Fill() {
    filling_ = true;
    if (ItemAs<wxListBox>(kList)->GetCount() != scope_.Annotations().size()) FillList();
    SelectChosen();
    FillCombo(ItemAs<wxComboBox>(kOrientation), {"Horizontal", "Vertical"});
    if (scope_.CurrentAnnotation() >= 0) {
        const ScopeAnnotation& a = scope_.Edit().annotation;
        ItemAs<wxComboBox>(kOrientation)->SetSelection(a.horizontal ? 0 : 1);
        CheckItem(kVisible, a.visible);
        if (auto* p = Picker(kTextColor)) p->SetColour(a.color);
        if (auto* p = Picker(kBkColor)) p->SetColour(a.bkColor);
        SetItemText(kCaption, a.caption);
        SetDouble(kX, a.x);
        SetDouble(kY, a.y);
    }
    filling_ = false;
}

// --- format page ---------------------------------------------------------

const std::vector<CScopeCtrlFormatPpg::Template>& CScopeCtrlFormatPpg::Templates(int type) {
    static const std::vector<Template> kTables[5] = {
        {{".", "%g"}, {".#", "%.1f"}, {".##", "%.2f"}, {".###", "%.3f"}, {".####", "%.4f"}},
        {{"e", "%.e"},
         {".#e", "%.1e"},
         {".##e", "%.2e"},
         {".###e", "%.3e"},
         {".####e", "%.4e"},
         {"E", "%.E"},
         {".#E", "%.1E"},
         {".##E", "%.2E"},
         {".###E", "%.3E"},
         {".####E", "%.4E"}},
        {{"V", "%g V"},
         {"A", "%g A"},
         {"Hz", "%g Hz"},
         {"g", "%g g"},
         {"Deg", "%g Deg"},
         {". %", "%g %%"},
         {".# %", "%.1f %%"},
         {".## %", "%.2f %%"},
         {"$ .", "$ %g"},
         {"$ .#", "$ %.1f"},
         {"$ .##", "$ %.2f"}},
        {{"ddd/mmm/yyy", "%d %a/%B/%Y"},
         {"dd/mm/yy", "%d/%b/%Y"},
         {"d/m/y", "%d/%m/%Y"},
         {"m/y", "%b/%Y"},
         {"d/m", "%d/%B"}},
        {{"h:m:s", "%H:%M:%S"}, {"hh:m", "%H %p/%M"}, {"h:m", "%H:%M"}, {"m:s", "%M:%S"}},
    };
    return kTables[std::clamp(type, 0, 4)];
}

CScopeCtrlFormatPpg::CScopeCtrlFormatPpg(CScopeCtrl& scope)
    : CScopePage(scope, {
                            Label("Axis", 5, 5, 40),
                            At(kAxis, ControlKind::Combo, "", style::DropList, 50, 5, 80, 13),
                            Label("Type", 5, 22, 40),
                            At(kType, ControlKind::Combo, "", style::DropList, 50, 22, 80, 13),
                            Label("Templates", 140, 5, 60),
                            At(kTemplates, ControlKind::ListBox, "", 0, 140, 16, 100, 110),
                            Label("Format", 5, 40, 40),
                            At(kFormat, ControlKind::Edit, "", 0, 50, 40, 80, 12),
                            At(kDefault, ControlKind::Button, "Default", 0, 50, 58, 50, 14),
                        }) {
    OnCommand(kAxis, Notify::SelChanged, [this] { Fill(); });
    OnCommand(kType, Notify::SelChanged, [this] {
        const int type = ItemAs<wxComboBox>(kType)->GetSelection();
        FillTemplates(type);
        (XAxis() ? scope_.xTime : scope_.yTime) = type >= 3;
        scope_.Refresh(false);
    });
    OnCommand(kTemplates, Notify::SelChanged, [this] {
        const int type = ItemAs<wxComboBox>(kType)->GetSelection();
        const int index = ItemAs<wxListBox>(kTemplates)->GetSelection();
        const auto& table = Templates(type);
        if (index >= 0 && index < static_cast<int>(table.size()))
            Type(kFormat, table[static_cast<size_t>(index)].format);
    });
    OnCommand(kFormat, Notify::Changed, [this] {
        if (filling_) return;
        (XAxis() ? scope_.formatAxisBottom : scope_.formatAxisLeft) = GetItemText(kFormat);
        scope_.Refresh(false);
    });
    OnCommand(kDefault, Notify::Clicked, [this] {
        ItemAs<wxComboBox>(kType)->SetSelection(0);
        (XAxis() ? scope_.xTime : scope_.yTime) = false;
        FillTemplates(0);
        Type(kFormat, "%g");
    });
}

bool CScopeCtrlFormatPpg::XAxis() const {
    return ItemAs<wxComboBox>(kAxis)->GetSelection() != 1;
}

void CScopeCtrlFormatPpg::FillTemplates(int type) {
    auto* list = ItemAs<wxListBox>(kTemplates);
    list->Clear();
    if (type < 0) return;
    for (const Template& t : Templates(type)) list->Append(wxString::FromUTF8(t.shown));
}

void CScopeCtrlFormatPpg::Fill() {
    filling_ = true;
    auto* axis = ItemAs<wxComboBox>(kAxis);
    if (axis->GetCount() == 0) {
        FillCombo(axis, {"Bottom", "Left"});
        axis->SetSelection(0);
        FillCombo(ItemAs<wxComboBox>(kType), {"Number", "Exponential", "Symbolic", "Date", "Time"});
    }
    const bool x = XAxis();
    SetItemText(kFormat, x ? scope_.formatAxisBottom : scope_.formatAxisLeft);
    const int type = (x ? scope_.xTime : scope_.yTime) ? 3 : 0;
    ItemAs<wxComboBox>(kType)->SetSelection(type);
    FillTemplates(type);
    filling_ = false;
}

// --- the tab control and its frame --------------------------------------

CScopeCtrlPg::CScopeCtrlPg(CScopeCtrl& scope)
    : general_(scope), elements_(scope), cursors_(scope), annotations_(scope), format_(scope) {}

CScopeCtrlPg::~CScopeCtrlPg() {
    for (int i = 0; i < 5; ++i) Page(i).DestroyWindow();
}

CScopePage& CScopeCtrlPg::Page(int index) {
    switch (index) {
        case 1:
            return elements_;
        case 2:
            return cursors_;
        case 3:
            return annotations_;
        case 4:
            return format_;
        default:
            return general_;
    }
}

void CScopeCtrlPg::SetUp(platform::ui::TabCtrl* tab) {
    tab_ = tab;
    const platform::ui::Rect area = tab->DisplayRect().Deflate(1, 1, 1, 1);
    for (int i = 0; i < 5; ++i) Page(i).CreatePage(tab, area);
    tab->selChange = [this] { ShowPage(tab_->GetCurSel()); };
    ShowPage(0);
}

void CScopeCtrlPg::ShowPage(int index) {
    if (index < 0 || index > 4) return;
    for (int i = 0; i < 5; ++i)
        if (i != index && Page(i).IsAlive()) Page(i).Wx()->Hide();
    shown_ = index;
    if (tab_ && tab_->GetCurSel() != index) tab_->SetCurSel(index);
    if (Page(index).IsAlive()) {
        Page(index).Fill();
        Page(index).Wx()->Show();
        Page(index).Wx()->SetFocus();
    }
}

CdlgOscPpg::CdlgOscPpg(CScopeCtrl& scope)
    : Dialog({"Oscilloscope properties",
              DluRect{0, 0, 320, 240},
              {
                  At(kTab, ControlKind::Tab, "", 0, 5, 5, 310, 210),
                  At(platform::IDOK, ControlKind::DefaultButton, "OK", 0, 205, 221, 50, 14),
                  At(platform::IDCANCEL, ControlKind::Button, "Cancel", 0, 262, 221, 50, 14),
              }}),
      pages_(scope) {}

CdlgOscPpg::~CdlgOscPpg() {
    if (CurrentDialog() == this) CurrentDialog() = nullptr;
}

platform::ui::TabCtrl* CdlgOscPpg::Tab() const {
    return ItemAs<platform::ui::TabCtrl>(kTab);
}

CdlgOscPpg* CdlgOscPpg::Current() {
    return CurrentDialog();
}

bool CdlgOscPpg::OnInitDialog() {
    platform::ui::TabCtrl* tab = Tab();
    for (const char* title : {"Graph", "Elements", "Cursors", "Annotations", "Format"})
        tab->InsertItem(-1, title);
    pages_.SetUp(tab);
    // F1 on the graph page opens the help's contents.
    Wx()->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_F1 && pages_.Shown() == 0) {
            pages_.General().OnHelp();
            return;
        }
        event.Skip();
    });
    CurrentDialog() = this;
    return Dialog::OnInitDialog();
}

void RunScopePropertyDialog(CScopeCtrl& scope) {
    CdlgOscPpg dialog(scope);
    dialog.DoModal(wxGetTopLevelParent(&scope));
}

}  // namespace scope
