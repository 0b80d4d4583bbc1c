/*
 * Lets the user pick motors from a grid in a modal dialog. A base dialog owns the grid, the
 * buttons, header-click sorting and OK/Cancel, while two derived dialogs supply the columns, the
 * cells and the sort. One derived dialog runs the grid virtually, answering cell requests through
 * a sortable list of motor indices; the other writes finished texts into the cells and keeps the
 * motor index in column 0's cell data. Everything outside the sorting goes through MotorOfRow, so
 * row numbers are never taken for motor indices. The caller's selection vector carries the
 * preselection in and the picked indices out.
 */
#include "config/MotorSelectionDlg.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <wx/dialog.h>

#include "config/PrintfSpec.h"
#include "config/UserMotorFile.h"
#include "controls/DlgItemResizer.h"
#include "controls/GridCellBase.h"
#include "controls/GridCtrl.h"
#include "foundation/XmlAttribute.h"
#include "platform/Prompt.h"
#include "platform/ui/Window.h"

using foundation::CXmlAttribute;
using foundation::CXmlNode;
using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;

namespace config {

namespace {

// Created on first use and kept for the life of the process, so nobody frees it. It gives number
// formatting a decimal point whatever locale the user runs.
locale_t CLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The grid entry is only a placeholder; OnInitDialog creates the real control inside it. The
// request supplies the caption and the text of the OK button.
platform::ui::DialogSpec SelectionSpec(const drive::MotorSelectionRequest& request) {
    return {request.caption,
            DluRect{0, 0, 420, 240},
            {{IDC_MSEL_GRID, ControlKind::Custom, "", 0, DluRect{7, 7, 406, 204}},
             {IDC_MSEL_SELECT_ALL, ControlKind::Button, "Select all", 0, DluRect{7, 219, 60, 14}},
             {IDC_MSEL_UNSELECT_ALL, ControlKind::Button, "Unselect all", 0, DluRect{71, 219, 60, 14}},
             {platform::IDOK, ControlKind::DefaultButton, request.buttonText, 0, DluRect{299, 219, 55, 14}},
             {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{358, 219, 55, 14}}},
            true};
}

// The desktop's sans-serif at 8.5 points (96 pixels per inch).
controls::LOGFONT GridFont() {
    controls::LOGFONT lf;
    // 8.5 * 96 / 72 = 11.3, taken as 11. By the LOGFONT convention a negative height means
    // character height, not cell height.
    lf.lfHeight = -11;
    lf.lfWeight = 400;
    lf.SetFaceName("Sans");
    return lf;
}

// 1 centres, 2 aligns right and any other number aligns left. Callers pass 1 when a column has no
// "align", so such columns are centred.
uint32_t FormatOfAlign(int align) {
    uint32_t f =
        controls::textformat::VCenter | controls::textformat::SingleLine | controls::textformat::NoPrefix;
    if (align == 1) return f | controls::textformat::Center;
    if (align == 2) return f | controls::textformat::Right;
    return f;
}

// 0x00BBGGRR from a colour attribute ("0xRRGGBB" or a decimal number) as the database writes it.
uint32_t Colour(const std::string& text) {
    // White stands for a missing colour, the same background that columns outside a component get.
    if (text.empty()) return 0xFFFFFF;
    // Base 0 lets the prefix choose the radix: "0x10" and "16" both give 16. Text that is no
    // number gives 0.
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 0);
    return static_cast<uint32_t>(v & 0xFFFFFF);
}

// A missing attribute and an empty one both come back as empty text, so callers can't tell them
// apart here.
std::string AttributeText(const drive::CMotor& motor, const std::string& name) {
    const CXmlAttribute* a = motor.GetAttribute(name);
    return a ? a->Value() : std::string();
}

}  // namespace

// The answer decides which C type FormatColumnText hands to snprintf. A combination not listed
// here must give 0, because a conversion that disagrees with its argument is undefined behaviour.
char FormatConversion(const std::string& format) {
    const std::optional<PrintfSpec> spec = ParsePrintfSpec(format, format.size());
    if (!spec) return 0;
    const char c = spec->conversion;
    // The length modifier names a type; the value is printed with the type of its kind.
    if (std::strchr("diuxXo", c) != nullptr && spec->length != "L") return 'i';
    // printf takes a plain character as an int, so it counts as an integer; "lc" would need a wide
    // character and is refused.
    if (c == 'c' && spec->length.empty()) return 'i';
    if (std::strchr("eEfgG", c) != nullptr &&
        (spec->length.empty() || spec->length == "l" || spec->length == "L"))
        return 'd';
    if (c == 's' && spec->length.empty()) return 's';
    return 0;
}

std::string FormatColumnText(const std::string& format, const std::string& text) {
    const char kind = FormatConversion(format);
    // Widths and precisions are the database's: a huge one is refused rather than followed.
    if (kind == 0 || format.size() > 8) return text;
    // A non-zero kind means the same parse has already succeeded, so the optional holds a value
    // here.
    const PrintfSpec spec = *ParsePrintfSpec(format, format.size());
    // The column's length modifier is left out, since each branch below adds the one that fits its
    // own argument: "ld" is printed as "%lld" with a long long.
    const std::string head = "%" + spec.flags;
    // Eight characters of format can still ask for a very wide field; snprintf then cuts the text
    // to 511 characters.
    char out[512];
    // uselocale switches the calling thread only. The old locale has to be put back before
    // leaving, so don't add a return between here and the restoring call.
    const locale_t old = ::uselocale(CLocale());
    if (kind == 'i') {
        // Base 10 stops at the first character that is no digit: "12.7" gives 12 and "0x1F" gives
        // 0. Enumerated columns read their values with base 0 instead.
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        if (spec.conversion == 'c')
            std::snprintf(out, sizeof out, (head + "c").c_str(), static_cast<int>(value));
        else
            std::snprintf(out, sizeof out, (head + "ll" + spec.conversion).c_str(), value);
    } else if (kind == 'd') {
        const double value = ParseNumberC(text);
        std::snprintf(out, sizeof out, (head + spec.conversion).c_str(), value);
    } else {
        std::snprintf(out, sizeof out, (head + "s").c_str(), text.c_str());
    }
    ::uselocale(old);
    return out;
}

double SortNumber(const std::string& text) {
    bool ok = false;
    const double value = ParseNumberC(text, &ok);
    // A NaN compares false with every number and would break the strict order that sorting relies
    // on, so it is replaced along with the infinities.
    return ok && std::isfinite(value) ? value : 0.0;
}

// ---- the common dialog ----

CMotorSelectionDialogBase::CMotorSelectionDialogBase(const drive::MotorSelectionRequest& request,
                                                     std::vector<uint16_t>& selection)
    : Dialog(SelectionSpec(request)), request_(request), selection_(selection) {
    // Row 0 is the header, so the range starts at row 1 and a grid without data rows is left
    // alone.
    OnCommand(IDC_MSEL_SELECT_ALL, Notify::Clicked, [this] {
        if (grid_ && grid_->GetRowCount() > 1)
            grid_->SetSelectedRange(1, 0, grid_->GetRowCount() - 1, grid_->GetColumnCount() - 1, true);
    });
    // The handlers are registered in the constructor, before OnInitDialog creates the grid, hence
    // the test for null.
    OnCommand(IDC_MSEL_UNSELECT_ALL, Notify::Clicked, [this] {
        if (grid_) {
            grid_->ResetSelectedRange();
            grid_->Refresh();
        }
    });
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t record) { return OnNotify(record); });
}

// Defined here because the header only forward-declares the grid and resizer classes, and
// unique_ptr needs the complete types to delete them.
CMotorSelectionDialogBase::~CMotorSelectionDialogBase() = default;

// Creates the grid, sets its behaviour, registers the controls that follow a resize, and only then
// lets the derived class fill it. BuildGrid relies on grid_ existing, so it has to stay last.
bool CMotorSelectionDialogBase::OnInitDialog() {
    const bool result = Dialog::OnInitDialog();
    if (request_.singleSelection) {
        ShowItem(IDC_MSEL_SELECT_ALL, false);
        ShowItem(IDC_MSEL_UNSELECT_ALL, false);
    }
    grid_ = std::make_unique<controls::CGridCtrl>();
    // Without a grid window there is nothing to fill, so BuildGrid is not reached.
    if (!grid_->CreateIn(Item(IDC_MSEL_GRID))) return false;
    grid_->SetFont(GridFont());
    grid_->SetEditable(false);
    grid_->SetListMode(true);
    grid_->SetSingleRowSelection(request_.singleSelection);
    grid_->EnableTitleTips(false);
    grid_->SetFixedRowSelection(false);
    // The buttons act on the selection, and a click on one takes the focus from the grid.
    grid_->SetDeselectOnKillFocus(false);
    resizer_ = std::make_unique<controls::CDlgItemResizer>();
    using R = controls::CDlgItemResizer;
    // With single selection these two buttons are hidden, so they need no place in the resizing.
    if (!request_.singleSelection) {
        resizer_->Add(Item(IDC_MSEL_SELECT_ALL), R::kLeft | R::kBottom);
        resizer_->Add(Item(IDC_MSEL_UNSELECT_ALL), R::kLeft | R::kBottom);
    }
    resizer_->Add(Item(platform::IDOK), R::kRight | R::kBottom);
    resizer_->Add(Item(platform::IDCANCEL), R::kRight | R::kBottom);
    resizer_->Add(Item(IDC_MSEL_GRID), R::kStretchHorz | R::kStretchVert);
    // Skip passes the event on, so that wxWidgets' own size handling still runs after the items
    // have moved.
    Wx()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        if (resizer_) resizer_->Resize(Wx());
        event.Skip();
    });
    BuildGrid();
    return result;
}

// The message parameter carries a pointer to the notification record. The control id and the code
// are checked first, because only the grid's click records may be read as GridNotify.
intptr_t CMotorSelectionDialogBase::OnNotify(intptr_t record) {
    const auto* header = reinterpret_cast<const controls::NotifyHeader*>(record);
    if (header == nullptr || header->id != IDC_MSEL_GRID) return 0;
    if (header->code == controls::gridnotify::Click) {
        const auto* n = static_cast<const controls::GridNotify*>(header);
        // Only a click on the header sorts; clicks on data rows need nothing from the dialog.
        if (n->row == 0) ClickHeader(n->col);
    } else if (header->code == controls::gridnotify::DblClick) {
        const auto* n = static_cast<const controls::GridNotify*>(header);
        DoubleClickRow(n->row);
    }
    return 0;
}

// Sorts, then finds the preselected motor again. preselected_ is a motor index, not a row, so it
// still names the same motor after the rows have moved.
void CMotorSelectionDialogBase::ClickHeader(int col) {
    if (!grid_ || col < 0 || col >= grid_->GetColumnCount()) return;
    SortByColumn(col);
    if (preselected_ >= 0) {
        const int row = RowOfMotor(preselected_);
        if (row > 0) SelectRow(row);
    }
    grid_->Refresh();
}

void CMotorSelectionDialogBase::DoubleClickRow(int row) {
    if (!grid_ || row < 1 || row >= grid_->GetRowCount()) return;
    // With rows already selected, the double click accepts that whole selection and not just the
    // row under the mouse. The row is selected only when nothing else is.
    if (grid_->GetSelectedCount() == 0) SelectRow(row);
    OnOK();
}

// Searches the rows in their present order, so the result holds only until the next sort. -1 means
// that no row shows the motor.
int CMotorSelectionDialogBase::RowOfMotor(int motor) const {
    if (!grid_) return -1;
    for (int row = 1; row < grid_->GetRowCount(); ++row)
        if (MotorOfRow(row) == motor) return row;
    return -1;
}

std::string CMotorSelectionDialogBase::CellText(int row, int col) const {
    return grid_ ? grid_->GetItemText(row, col) : std::string();
}

// The cell in column 0 speaks for its whole row. Rows come back from top to bottom, which later
// fixes the order of the picked motors.
std::vector<int> CMotorSelectionDialogBase::SelectedRows() const {
    std::vector<int> rows;
    if (!grid_) return rows;
    for (int row = 1; row < grid_->GetRowCount(); ++row)
        if (grid_->IsCellSelected(row, 0)) rows.push_back(row);
    return rows;
}

// Row 0 and rows past the end are ignored, so callers may pass a failed search result. The row
// also gets the focus and is scrolled into view.
void CMotorSelectionDialogBase::SelectRow(int row) {
    if (!grid_ || row < 1 || row >= grid_->GetRowCount()) return;
    grid_->SetSelectedRange(row, 0, row, grid_->GetColumnCount() - 1, true);
    grid_->SetFocusCell(row, 0);
    grid_->EnsureVisible(row, 0);
}

// The indices follow the displayed order: with motor 5 sorted above motor 2, the result is 5, 2.
// Pressing OK with nothing selected still ends with IDOK, so callers have to expect an empty
// vector.
void CMotorSelectionDialogBase::OnOK() {
    selection_.clear();
    for (int row : SelectedRows()) {
        const int motor = MotorOfRow(row);
        if (motor >= 0) selection_.push_back(static_cast<uint16_t>(motor));
    }
    EndDialog(platform::IDOK);
}

// Also drops any preselection still in the vector, so a cancelled dialog leaves it empty.
void CMotorSelectionDialogBase::OnCancel() {
    selection_.clear();
    EndDialog(platform::IDCANCEL);
}

// ---- integrated-motor drives ----

CDlgMotorSelect::CDlgMotorSelect(const drive::MotorSelectionRequest& request, CXmlNode* attributes,
                                 std::vector<uint16_t>& selection)
    : CMotorSelectionDialogBase(request, selection), attributes_(attributes) {
    const size_t count = request.motors ? request.motors->size() : 0;
    // Only the first entry counts as the preselection, and an index beyond the motor list is
    // ignored.
    if (!selection.empty() && selection.front() < count) {
        preselected_ = selection.front();
        preselectedId_ = AttributeText(*(*request.motors)[selection.front()], "id");
    }
    // This is the caller's vector, which the base class also refers to, so the preselection has to
    // be copied out before this.
    selection.clear();
    // The unsorted order is the database's: row 1 shows motor 0, row 2 motor 1.
    for (size_t i = 0; i < count; ++i) order_.push_back(static_cast<int>(i));
}

CDlgMotorSelect::~CDlgMotorSelect() {
    // The grid asks for its cells until it goes: never of a dialog already half gone.
    if (grid_) grid_->SetCallbackFunc(nullptr, 0);
    // This class's members are destroyed before the base class releases grid_, so the window and
    // the grid are taken down here while both halves of the object still exist.
    DestroyWindow();
    grid_.reset();
}

int CDlgMotorSelect::MotorOfRow(int row) const {
    return row >= 1 && row <= static_cast<int>(order_.size()) ? order_[static_cast<size_t>(row - 1)] : -1;
}

// Collects the visible columns first and installs the callback afterwards, because DispInfo reads
// columns_ and order_ whenever the grid asks for a cell.
void CDlgMotorSelect::BuildGrid() {
    auto take = [this](CXmlNode* attr, uint32_t background) {
        if (attr->Name() != "Attr" || attr->GetAttributeBool("hidden", false)) return;
        if (attr->GetAttribute("title").empty() || attr->GetAttribute("name").empty()) return;
        // Only the pointer is kept, so the attribute tree has to outlive the dialog.
        columns_.push_back({attr, background});
    };
    if (attributes_) {
        for (CXmlNode* child : attributes_->Children()) {
            // Attributes stand either directly under the root or grouped in a component, whose
            // "bkcolor" then colours all its columns.
            if (child->Name() == "Component") {
                const uint32_t colour = Colour(child->GetAttribute("bkcolor"));
                for (CXmlNode* attr : child->Children()) take(attr, colour);
            } else {
                take(child, 0xFFFFFF);
            }
        }
    }
    grid_->SetVirtualMode(true);
    grid_->SetCallbackFunc([this](controls::GridDispInfo* info, intptr_t) { return DispInfo(info); }, 0);
    grid_->SetColumnCount(static_cast<int>(columns_.size()));
    grid_->SetRowCount(static_cast<int>(order_.size()) + 1);
    grid_->SetFixedRowCount(1);
    for (size_t c = 0; c < columns_.size(); ++c) {
        CXmlNode* attr = columns_[c].attr;
        const int col = static_cast<int>(c);
        if (attr->FindAttribute("width")) {
            grid_->SetColumnWidth(col, attr->GetAttributeInt("width", 80));
        } else {
            grid_->AutoSizeColumn(col);
            // The measured width is stored in the attribute node, so the next list opened on the
            // same tree uses it instead of measuring again.
            attr->SetAttributeInt("width", grid_->GetColumnWidth(col));
        }
    }
    if (preselected_ >= 0) {
        const int row = RowOfMotor(preselected_);
        if (row > 0) SelectRow(row);
    }
    grid_->Refresh();
}

// Supplies one cell on request; nothing is stored in the grid. Returns false when the column or
// the motor is unknown.
bool CDlgMotorSelect::DispInfo(controls::GridDispInfo* info) {
    controls::GridItem& item = info->item;
    if (item.col < 0 || item.col >= static_cast<int>(columns_.size())) return false;
    const Column& column = columns_[static_cast<size_t>(item.col)];
    item.format = FormatOfAlign(column.attr->GetAttributeInt("align", 1));
    if (item.row == 0) {
        item.text = column.attr->GetAttribute("title");
        return true;
    }
    item.backColor = column.background;
    const int motor = MotorOfRow(item.row);
    if (motor < 0 || !request_.motors) return false;
    const drive::CMotor& m = *(*request_.motors)[static_cast<size_t>(motor)];
    const std::string name = column.attr->GetAttribute("name");
    const std::string format = column.attr->GetAttribute("format");
    // Any format other than "s" names an enumeration whose title is shown. A missing attribute
    // counts as 0, and without a database the bare number appears.
    if (column.attr->FindAttribute("format") && format != "s") {
        const CXmlAttribute* a = m.GetAttribute(name);
        const int value = a ? static_cast<int>(std::strtol(a->Value().c_str(), nullptr, 0)) : 0;
        item.text =
            request_.database ? request_.database->GetEnumTitle(format, value) : std::to_string(value);
    } else {
        item.text = AttributeText(m, name);
    }
    return true;
}

void CDlgMotorSelect::SortByColumn(int col) {
    if (col < 0 || col >= static_cast<int>(columns_.size()) || !request_.motors) return;
    const CXmlNode* attr = columns_[static_cast<size_t>(col)].attr;
    const std::string name = attr->GetAttribute("name");
    // The mere presence of a format makes the comparison textual, and it compares the stored text,
    // not the enumeration title on display.
    const bool asText = attr->FindAttribute("format") != nullptr;
    // A repeated click on a column reverses the order, and a new column starts ascending.
    // sortColumn_ begins at -1, so the first click always ascends.
    sortAscending_ = col == sortColumn_ ? !sortAscending_ : true;
    sortColumn_ = col;
    Wx()->SetCursor(wxCursor(wxCURSOR_WAIT));
    const auto& motors = *request_.motors;
    // Both arrays are indexed by motor, not by row, and are filled once, so the comparison needn't
    // search attributes or parse numbers again.
    std::vector<std::string> texts(motors.size());
    std::vector<double> numbers(motors.size());
    for (size_t i = 0; i < motors.size(); ++i) {
        texts[i] = AttributeText(*motors[i], name);
        if (!asText) numbers[i] = SortNumber(texts[i]);
    }
    const bool up = sortAscending_;
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        // Descending order swaps the operands instead of negating the result. Equal values thus
        // compare false both ways, which stable_sort requires, and keep their previous order.
        const size_t x = static_cast<size_t>(up ? a : b), y = static_cast<size_t>(up ? b : a);
        return asText ? texts[x] < texts[y] : numbers[x] < numbers[y];
    });
    Wx()->SetCursor(wxNullCursor);
    // The grid selects by position, and the same positions now show other motors.
    grid_->ResetSelectedRange();
    if (!preselectedId_.empty()) {
        for (size_t r = 0; r < order_.size(); ++r)
            if (AttributeText(*motors[static_cast<size_t>(order_[r])], "id") == preselectedId_) {
                SelectRow(static_cast<int>(r) + 1);
                break;
            }
    }
}

// ---- other drives ----

CDlgMotorSelection::CDlgMotorSelection(const drive::MotorSelectionRequest& request, CXmlNode* view,
                                       std::vector<uint16_t>& selection)
    : CMotorSelectionDialogBase(request, selection), view_(view) {}

// The index lives in the cell of column 0, so it travels with its row when SortItems rearranges
// the grid.
int CDlgMotorSelection::MotorOfRow(int row) const {
    if (!grid_ || row < 1 || row >= grid_->GetRowCount()) return -1;
    const controls::CGridCellBase* cell = grid_->GetCell(row, 0);
    return cell ? static_cast<int>(cell->GetData()) : -1;
}

// Fills the header, then one row per motor in database order, then sets the widths, sorts and
// applies the preselection. Each of these steps relies on the ones before it.
void CDlgMotorSelection::BuildGrid() {
    CXmlNode* formats = view_ ? view_->FindNode("Formats") : nullptr;
    CXmlNode* attributes = view_ ? view_->FindNode("Attributes") : nullptr;
    if (attributes)
        for (CXmlNode* attr : attributes->Children())
            if (attr->Name() == "Attr") columns_.push_back(attr);
    auto findFormat = [formats](const std::string& name) -> CXmlNode* {
        if (!formats) return nullptr;
        for (CXmlNode* f : formats->Children())
            if (f->Name() == "Format" && f->GetAttribute("name") == name) return f;
        return nullptr;
    };
    const size_t count = request_.motors ? request_.motors->size() : 0;
    // At least one column is made even for an empty view, because column 0 has to hold the motor
    // index.
    grid_->SetColumnCount(static_cast<int>(std::max<size_t>(columns_.size(), 1)));
    grid_->SetRowCount(static_cast<int>(count) + 1);
    grid_->SetFixedRowCount(1);
    for (size_t c = 0; c < columns_.size(); ++c) {
        CXmlNode* attr = columns_[c];
        attr->SetAttribute("_c", std::to_string(c));
        // The tree may carry the numeric mark from an earlier list; it is set again below if the
        // column's format calls for it.
        attr->RemoveAttribute("_n");
        grid_->SetItemText(0, static_cast<int>(c), attr->GetAttribute("title"));
    }
    std::vector<const CXmlAttribute*> all;
    for (size_t m = 0; m < count; ++m) {
        const int row = static_cast<int>(m) + 1;
        (*request_.motors)[m]->GetAllAttributes(all);
        for (size_t c = 0; c < columns_.size(); ++c) {
            CXmlNode* attr = columns_[c];
            const std::string name = attr->GetAttribute("name");
            const std::string format = attr->GetAttribute("format", "s");
            const CXmlAttribute* value = nullptr;
            for (const CXmlAttribute* a : all)
                if (a->Name() == name) {
                    value = a;
                    break;
                }
            const std::string text = value ? value->Value() : std::string();
            std::string shown;
            // The format is first looked up as the name of an enumeration and only then treated as
            // a printf conversion.
            if (CXmlNode* enumeration = findFormat(format)) {
                const long v = std::strtol(text.c_str(), nullptr, 0);
                // The number stays visible if no item matches: "7" without an item of value 7
                // shows "7". Empty text reads as 0 and gets that item's title.
                shown = std::to_string(v);
                for (CXmlNode* item : enumeration->Children())
                    if (item->Name() == "Item" && item->GetAttributeInt("value", 0) == v) {
                        shown = item->GetAttribute("title");
                        break;
                    }
            } else {
                shown = FormatColumnText(format, text);
                const char kind = FormatConversion(format);
                // Marks the column for SortByColumn, which compares by number when "_n" is
                // present.
                if (kind == 'i' || kind == 'd') attr->SetAttribute("_n", "1");
            }
            grid_->SetItemText(row, static_cast<int>(c), shown);
            if (controls::CGridCellBase* cell = grid_->GetCell(row, static_cast<int>(c)))
                cell->SetFormat(FormatOfAlign(attr->GetAttributeInt("align", 1)));
        }
        if (controls::CGridCellBase* cell = grid_->GetCell(row, 0)) cell->SetData(static_cast<intptr_t>(m));
    }
    // Widths come after the texts, so that automatic sizing has contents to measure.
    for (size_t c = 0; c < columns_.size(); ++c) {
        CXmlNode* attr = columns_[c];
        const int col = static_cast<int>(c);
        if (attr->FindAttribute("width")) {
            grid_->SetColumnWidth(col, attr->GetAttributeInt("width", 80));
        } else {
            grid_->AutoSizeColumn(col);
            attr->SetAttributeInt("width", grid_->GetColumnWidth(col));
        }
    }
    sortColumn_ = 0;
    sortAscending_ = false;  // the first sort below turns it to ascending
    if (!columns_.empty()) SortByColumn(0);
    if (!selection_.empty()) {
        // Done after the sort, so that the row found is the final one. An index that no row shows
        // selects nothing.
        preselected_ = selection_.front();
        const int row = RowOfMotor(preselected_);
        if (row > 0) SelectRow(row);
        selection_.clear();
    }
}

void CDlgMotorSelection::SortByColumn(int col) {
    if (col < 0 || col >= static_cast<int>(columns_.size())) return;
    sortAscending_ = col == sortColumn_ ? !sortAscending_ : true;
    sortColumn_ = col;
    const bool numeric = columns_[static_cast<size_t>(col)]->FindAttribute("_n") != nullptr;
    // Compares the texts on display, not the stored attributes, and treats a missing cell as
    // empty. The direction is passed to SortItems, so the comparison itself is always ascending.
    grid_->SortItems(
        [numeric](const controls::CGridCellBase* a, const controls::CGridCellBase* b, intptr_t) {
            const std::string x = a ? a->GetText() : std::string(), y = b ? b->GetText() : std::string();
            if (numeric) {
                const double p = SortNumber(x), q = SortNumber(y);
                return p < q ? -1 : (q < p ? 1 : 0);
            }
            return x.compare(y);
        },
        col, sortAscending_);
}

// ---- the service ----

namespace {

// A zero handle, or one without a window, gives null and the dialog opens without a parent.
wxWindow* ParentOf(platform::WindowHandle handle) {
    platform::ui::Window* window = handle != 0 ? platform::ui::FromHandle(handle) : nullptr;
    return window ? window->Wx() : nullptr;
}

}  // namespace

// Runs the dialog to its end and returns the DoModal result; the picked motors are in the caller's
// vector by then.
int CMotorSelectionDialogs::SelectByFamily(const drive::MotorSelectionRequest& request, CXmlNode* attributes,
                                           std::vector<uint16_t>& selection) {
    CDlgMotorSelect dialog(request, attributes, selection);
    return dialog.DoModal(ParentOf(request.parent));
}

int CMotorSelectionDialogs::SelectFromView(const drive::MotorSelectionRequest& request, CXmlNode* view,
                                           std::vector<uint16_t>& selection) {
    CDlgMotorSelection dialog(request, view, selection);
    return dialog.DoModal(ParentOf(request.parent));
}

}  // namespace config
