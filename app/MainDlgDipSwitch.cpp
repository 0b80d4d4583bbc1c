#include "app/MainDlgDipSwitch.h"

#include <algorithm>
#include <cstdlib>

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "controls/DipSwitch.h"
#include "controls/GridFont.h"
#include "controls/StaticColor.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/DrawContext.h"

namespace app {
namespace {

// Decimal, or hexadecimal after "0x": a leading zero is no octal mark ("010" is ten).
uint32_t Number(const foundation::CXmlNode& node, const char* name) {
    const std::string text = node.GetAttribute(name, "0");
    const size_t at = text.find_first_not_of(" \t");
    const bool hex = at != std::string::npos && text.size() > at + 1 && text[at] == '0' &&
                     (text[at + 1] == 'x' || text[at + 1] == 'X');
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, hex ? 16 : 10));
}

size_t Characters(const std::string& text) {
    return wxString::FromUTF8(text).length();
}

// The window's layout, in dialog units: the group box, the line of the first function and the
// column of the further ones.
const wxRect kGroupBox(0, 2, 225, 78);
const wxRect kFirstLine(5, 15, 215, 11);
const wxRect kColumn(128, 28, 92, 11);
constexpr platform::COLORREF kValueText = 0xFF0000;        // blue
constexpr platform::COLORREF kValueBackground = 0xF2F2F2;  // RGB(242, 242, 242)
constexpr const char* kReadError = "read error";

// The window's font: "MS Shell Dlg", cell height 14, normal weight.
wxFont SwitchFont() {
    controls::LOGFONT lf;
    lf.lfHeight = 14;
    lf.lfWeight = 400;
    lf.SetFaceName("MS Shell Dlg");
    return controls::FontFromLogFont(lf);
}

}  // namespace

size_t DipFunction::MaxTextLength() const {
    size_t longest = 0;
    for (const auto& [value, text] : values) longest = std::max(longest, Characters(text));
    return longest;
}

std::optional<std::string> DipFunction::TextOf(uint32_t setting) const {
    const uint32_t value = setting & mask;
    for (const auto& [v, text] : values)
        if (v == value) return text;
    return std::nullopt;
}

std::vector<DipFunction> ReadDipFunctions(const foundation::CXmlNode* node) {
    std::vector<DipFunction> out;
    if (node == nullptr) return out;
    for (const foundation::CXmlNode* func : node->Children()) {
        if (func->Name() != "Func") continue;
        DipFunction f;
        f.title = func->GetAttribute("title", func->GetAttribute("Title"));
        f.mask = Number(*func, "mask") | Number(*func, "Mask");
        for (const foundation::CXmlNode* el : func->Children())
            if (el->Name() == "El") f.values.emplace_back(Number(*el, "Value"), el->GetAttribute("Text"));
        out.push_back(std::move(f));
    }
    return out;
}

CDlgXulDipswitch::CDlgXulDipswitch(wxWindow* parent, const wxPoint& position, int valueIds)
    : panel_(new wxPanel(parent, wxID_ANY, position)), valueIds_(valueIds) {
    panel_->SetFont(SwitchFont());
    box_ = new wxStaticBox(panel_, wxID_ANY, "");
    switches_ = new controls::CDipSwitch();
    switches_->Create(panel_, wxID_ANY);
    Layout();
}

CDlgXulDipswitch::~CDlgXulDipswitch() = default;

void CDlgXulDipswitch::LoadFunctions(const std::string& title, const foundation::CXmlNode* node) {
    box_->SetLabel(wxString::FromUTF8(title));
    functions_ = ReadDipFunctions(node);
    shown_.reset();
    Layout();
}

void CDlgXulDipswitch::ClearLines() {
    for (Line& line : lines_) {
        if (line.title != nullptr) line.title->Destroy();
        if (line.value != nullptr) line.value->Destroy();
    }
    lines_.clear();
}

void CDlgXulDipswitch::Layout() {
    const wxFont font = SwitchFont();
    // Dialog units of the window's own font: a quarter of its average character's width, an eighth
    // of its height.
    wxClientDC measure(panel_);
    measure.SetFont(font);
    const wxSize alphabet = measure.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double unitX = alphabet.x / 52.0 / 4.0;
    const double unitY = alphabet.y / 8.0;
    auto pixels = [&](const wxRect& dlu) {
        return wxRect(static_cast<int>(dlu.x * unitX + 0.5), static_cast<int>(dlu.y * unitY + 0.5),
                      static_cast<int>(dlu.width * unitX + 0.5), static_cast<int>(dlu.height * unitY + 0.5));
    };
    const wxRect box = pixels(kGroupBox);
    box_->SetSize(box);
    ClearLines();
    auto label = [&](const wxRect& at, const std::string& text, bool centred) {
        auto* title =
            new wxStaticText(panel_, wxID_ANY, wxString::FromUTF8(text), at.GetTopLeft(), at.GetSize(),
                             wxST_NO_AUTORESIZE | (centred ? wxALIGN_CENTRE_HORIZONTAL : 0));
        title->SetFont(font);
        return title;
    };
    auto value = [&](const wxRect& at, size_t index) {
        // Made over a placeholder of its own place, as coloured fields are.
        const int id = valueIds_ > 0 ? valueIds_ + static_cast<int>(index) : wxID_ANY;
        auto* place = new wxStaticText(panel_, id, "", at.GetTopLeft(), at.GetSize());
        auto* field = new controls::CStaticColor();
        field->CreateOverItem(panel_, place->GetId(), kValueText, kValueBackground);
        field->SetFont(font);
        place->Destroy();
        return field;
    };
    const size_t shown = std::min(functions_.size(), kShownFunctions);
    lines_.resize(shown);
    int bottom = box.GetBottom() + 1;
    const wxRect first = pixels(kFirstLine);
    const wxRect column = pixels(kColumn);
    if (shown >= 1) {
        const DipFunction& f = functions_[0];
        const size_t titleLength = Characters(f.title);
        const size_t textLength = f.MaxTextLength();
        // Without a title and texts there is nothing to share the line by: no line.
        if (titleLength + textLength > 0) {
            // The title's share of the line, leaving the value at least the column's width.
            const int share =
                static_cast<int>(static_cast<long>(first.width) * static_cast<long>(titleLength) /
                                 static_cast<long>(titleLength + textLength));
            const int right = first.x - 1 + std::min(share, first.width - column.width);
            lines_[0].title =
                label(wxRect(first.x, first.y, std::max(right - first.x, 0), first.height), f.title, false);
            lines_[0].value = value(wxRect(right, first.y, first.GetRight() - 1 - right, first.height), 0);
        }
    }
    if (shown >= 2) {
        const int gap = 10 / static_cast<int>(shown - 1);
        int y = column.GetBottom() + 1;
        for (size_t i = 1; i < shown; ++i) {
            const DipFunction& f = functions_[i];
            y += gap;
            if (!f.title.empty() || f.MaxTextLength() > 0) {
                lines_[i].title = label(wxRect(column.x, y, column.width, column.height), f.title, true);
                lines_[i].value = value(wxRect(column.x, y + column.height, column.width, column.height), i);
            }
            y += 2 * column.height;
        }
        // Three functions take more than the layout's box: the box grows to hold them.
        if (y + 5 > box.GetBottom() + 1) box_->SetSize(wxSize(box.width, y + 5 - box.y));
        bottom = std::max(bottom, y + 5);
    }
    // The switches stand in the box's bottom left corner.
    const wxRect frame = box_->GetRect();
    switches_->Move(frame.x + 5, frame.GetBottom() + 1 - 5 - switches_->GetSize().y);
    panel_->SetSize(wxSize(box.GetRight() + 1, bottom));
}

bool CDlgXulDipswitch::SetSwitches(uint32_t value) {
    bool redrawn = false;
    if (!shown_ || *shown_ != value) {
        shown_ = value;
        if (!switches_->IsShown()) switches_->Show();
        switches_->DrawSetting(static_cast<uint8_t>(value & 0xFF));
        redrawn = true;
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].value == nullptr) continue;
        // A value the description has no text for leaves the text as it was, but for a read error,
        // which is no longer true.
        std::optional<std::string> text = functions_[i].TextOf(value);
        if (!text && lines_[i].value->Text() == kReadError) text = std::string();
        if (text && *text != lines_[i].value->Text()) lines_[i].value->SetText(*text);
    }
    return redrawn;
}

void CDlgXulDipswitch::ShowReadError() {
    // The next setting read is drawn again, whatever it is.
    shown_.reset();
    switches_->Hide();
    for (Line& line : lines_)
        if (line.value != nullptr && line.value->Text() != kReadError) line.value->SetText(kReadError);
}

bool CDlgXulDipswitch::ShowsReadError() const {
    return !switches_->IsShown();
}

int CDlgXulDipswitch::SwitchRedraws() const {
    return switches_->Invalidations();
}

std::string CDlgXulDipswitch::Title() const {
    return box_->GetLabel().utf8_string();
}

std::vector<std::string> CDlgXulDipswitch::Lines() const {
    std::vector<std::string> out;
    for (const Line& line : lines_)
        if (line.title != nullptr && line.value != nullptr)
            out.push_back(line.title->GetLabel().utf8_string() + ": " + line.value->Text());
    return out;
}

controls::CStaticColor* CDlgXulDipswitch::ValueLabel(size_t index) const {
    return index < lines_.size() ? lines_[index].value : nullptr;
}

const wxStaticText* CDlgXulDipswitch::TitleLabel(size_t index) const {
    return index < lines_.size() ? lines_[index].title : nullptr;
}

}  // namespace app
