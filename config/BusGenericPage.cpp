#include "config/BusGenericPage.h"

#include <algorithm>
#include <optional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveBindings.h"
#include "drive/ui/DriveCall.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/Controls.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

// One item with what the page learned of its variable and the controls it made.
struct CdlgBusGeneric::Bound {
    PEdit def;
    std::optional<size_t> row;  // the kit's row of a variable of up to four bytes
    std::vector<uint8_t>* buffer = nullptr;
    bool isSigned = false;
    bool placed = false;
    wxStaticText* title = nullptr;
    wxWindow* value = nullptr;
    wxStaticText* unit = nullptr;

    bool ReadOnlyEdit() const { return def.readOnly || !def.choices.empty() || buffer != nullptr; }
};

CdlgBusGeneric::CdlgBusGeneric(drive::CQd& qd)
    : CBusPage({{IDC_BUS_GROUP, ControlKind::GroupBox, "EtherCAT", 0, DluRect{7, 7, 330, 200}},
                {kWriteButton, ControlKind::Button, "W", st::Hidden, DluRect{0, 0, 12, 12}},
                {kDropButton, ControlKind::Button, "X", st::Hidden, DluRect{0, 0, 12, 12}}},
               qd, {}, drive::ui::Cycles{kRefreshMs, {kCycleMs}}) {}

CdlgBusGeneric::~CdlgBusGeneric() {
    StopCyclicRead();
}

bool CdlgBusGeneric::OnInitDialog() {
    const foundation::CXmlNode* data = qd_.DriveData();
    page_ = ParseGenericBus(data != nullptr ? data->FindNode("BUS") : nullptr);
    if (page_.format != 0) SetItemText(IDC_BUS_GROUP, page_.caption);
    // What the node's dictionary says of each variable (a look-up of the description, no wire):
    // absent, a long one (a buffer of the page's own), or a row of the kit's table.
    std::vector<drive::ui::Binding> rows;
    for (const PGroup& group : page_.groups)
        for (const PEdit& item : group.items) {
            auto bound = std::make_unique<Bound>();
            bound->def = item;
            uint8_t isSigned = 0, writable = 0;
            uint32_t size = 0;
            const int rc =
                item.address.empty() ? -1 : qd_.GetCellInfo(item.address, &isSigned, &size, &writable);
            if (rc == 0 && size > 0) {
                if (size > 4) {
                    auto& buffer = domains_[item.address];
                    if (buffer.empty()) buffer.assign(size, 0);
                    bound->buffer = &buffer;
                } else if (std::none_of(rows.begin(), rows.end(),
                                        [&](const auto& row) { return row.variable == item.address; })) {
                    rows.push_back(drive::ui::CellRow(item.address));
                }
                bound->isSigned = (isSigned & 3) != 0;
                if (!writable) bound->def.readOnly = true;
            }
            items_.push_back(std::move(bound));
        }
    SetBindings(std::move(rows));
    BindRows();
    for (auto& item : items_)
        if (!item->buffer && !item->def.address.empty()) item->row = RowOf(item->def.address);
    OnCommand(kWriteButton, Notify::Clicked, [this] { Write(); });
    OnCommand(kDropButton, Notify::Clicked, [this] { DropEdit(); });
    OnMessageId(foundation::kBusPageDescriptionMessage, [](uintptr_t, intptr_t) -> intptr_t { return 1; });
    OnMessageId(foundation::kSetupPageDropFocusMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        // Away from every control of the page, so that the next refresh reaches each of them.
        const wxWindow* focus = wxWindow::FindFocus();
        if (focus != nullptr && Wx()->IsDescendant(const_cast<wxWindow*>(focus)))
            platform::ui::DropFocus(Wx());
        return 0;
    });
    Wx()->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // Escape drops the edit; the page itself never closes.
        if (event.GetKeyCode() == WXK_ESCAPE)
            DropEdit();
        else
            event.Skip();
    });
    return true;
}

void CdlgBusGeneric::ReadValues(std::vector<ReadSlot>& slots) {
    std::vector<std::string> names;
    for (const ReadSlot& slot : slots) names.push_back(slot.name);
    std::vector<uint32_t> values;
    std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
    int code = 0;
    // The long variables are read once, in the first read's exchange.
    const bool longs = !longsRead_ && !domains_.empty() && qd_.IsConnected();
    longsRead_ = true;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        if (!names.empty()) code = qd_.ReadCells(names, values, results);
        // A drive that did not answer is asked nothing more: one time-out for the whole read.
        if (!longs || (code != 0 && qd_.LastAccessUnanswered())) return 0;
        for (auto& [name, buffer] : domains_)
            if (qd_.UploadCell(name, buffer.data(), static_cast<uint32_t>(buffer.size())) < 0 &&
                qd_.LastAccessUnanswered())
                break;
        return 0;
    });
    for (size_t i = 0; i < slots.size(); ++i) {
        int32_t result = i < results.size() ? results[i] : drive::kReadNotExecuted;
        if (result == drive::kReadNotExecuted || (result == 0 && code != 0)) result = code != 0 ? code : -1;
        slots[i].value = i < values.size() ? values[i] : 0;
        slots[i].result = result;
    }
}

void CdlgBusGeneric::OnValuesShown() {
    ShowValues();
}

void CdlgBusGeneric::OnShown() {
    // A page of long variables only: the kit had no row to read, so no first read took them.
    if (longsRead_ || domains_.empty()) return;
    std::vector<ReadSlot> none;
    ReadValues(none);
    ShowValues();
}

void CdlgBusGeneric::OnRefresh() {
    RefreshValues();
}

void CdlgBusGeneric::PlaceControls() {
    wxWindow* panel = Wx();
    wxWindow* box = Item(IDC_BUS_GROUP);
    if (panel == nullptr || box == nullptr) return;
    // The row is the Part's 20 pixels, or the controls' own height where the theme makes them taller.
    int row = 20;
    {
        auto* probe = new wxTextCtrl(panel, wxID_ANY);
        row = std::max(row, probe->GetBestSize().y);
        probe->Destroy();
        auto* combo =
            new wxComboBox(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY);
        row = std::max(row, combo->GetBestSize().y);
        combo->Destroy();
    }
    // "W" and "X" as narrow as their letters allow, side by side right of the value they write.
    int buttons = 1;
    for (int id : {kWriteButton, kDropButton})
        if (wxWindow* button = Item(id)) {
            button->SetWindowStyleFlag(button->GetWindowStyleFlag() | wxBU_EXACTFIT);
            button->InvalidateBestSize();
            const wxSize best = button->GetBestSize();
            button->SetSize(best.x, row);
            buttons += best.x + 1;
        }
    // Titles as wide as the theme's text needs, so that none is cut.
    FitGenericPage(
        page_,
        [panel](const PEdit& item) {
            if (!item.check) return panel->GetTextExtent(wxString::FromUTF8(item.title)).x + 6;
            auto* probe = new wxCheckBox(panel, wxID_ANY, wxString::FromUTF8(item.title));
            const int width = probe->GetBestSize().x;
            probe->Destroy();
            return width;
        },
        buttons);
    size_t fitted = 0;
    for (const PGroup& group : page_.groups)
        for (const PEdit& item : group.items)
            if (fitted < items_.size()) {
                items_[fitted]->def.titleWidth = item.titleWidth;
                items_[fitted++]->def.editWidth = item.editWidth;
            }
    const wxRect frame = box->GetRect();
    const PageLayout layout = LayoutGenericPage(page_, frame.x, frame.y, row);
    auto rect = [](const LayoutRect& r) { return wxRect(r.x, r.y, r.width, r.height); };
    // Frames first, so that the values lie above them.
    for (size_t g = 0; g < page_.groups.size() && g < layout.groups.size(); ++g) {
        const PGroup& group = page_.groups[g];
        const LayoutRect& f = layout.groups[g].frame;
        if (group.hasTitle && f.width > 0) {
            auto* frameBox = new wxStaticBox(panel, wxID_ANY, wxString::FromUTF8(group.title),
                                             wxPoint(f.x, f.y), wxSize(f.width, f.height));
            frames_.push_back(frameBox);
        }
    }
    size_t index = 0;
    for (size_t g = 0; g < page_.groups.size() && g < layout.groups.size(); ++g) {
        const GroupPlace& place = layout.groups[g];
        for (size_t k = 0; k < page_.groups[g].items.size(); ++k, ++index) {
            if (k >= place.items.size() || index >= items_.size()) continue;
            Bound& item = *items_[index];
            const ItemPlace& ip = place.items[k];
            const PEdit& d = item.def;
            if (d.check) {
                long style = d.align == 2 ? wxALIGN_RIGHT : 0;
                auto* check = new wxCheckBox(panel, d.id, wxString::FromUTF8(d.title),
                                             rect(ip.value).GetPosition(), rect(ip.value).GetSize(), style);
                item.value = check;
            } else {
                item.title = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(d.title),
                                              rect(ip.title).GetPosition(), rect(ip.title).GetSize(),
                                              wxST_ELLIPSIZE_END);
                // Centred in its row, as the value beside it.
                const int textHeight =
                    std::min(panel->GetTextExtent(wxString::FromUTF8(d.title)).y + 2, ip.title.height);
                item.title->SetSize(ip.title.x, ip.title.y + (ip.title.height - textHeight) / 2,
                                    ip.title.width, textHeight);
                // A drop list for a writable item of two choices or more; else an edit.
                if (d.choices.size() >= 2 && !d.readOnly) {
                    auto* combo = new wxComboBox(panel, d.id, "", rect(ip.value).GetPosition(),
                                                 rect(ip.value).GetSize(), 0, nullptr, wxCB_READONLY);
                    for (const VPItem& choice : d.choices) combo->Append(wxString::FromUTF8(choice.title));
                    item.value = combo;
                } else {
                    long style = d.align == 1 ? wxTE_CENTRE : d.align == 2 ? wxTE_RIGHT : wxTE_LEFT;
                    if (item.ReadOnlyEdit()) style |= wxTE_READONLY;
                    item.value = new wxTextCtrl(panel, d.id, "", rect(ip.value).GetPosition(),
                                                rect(ip.value).GetSize(), style);
                }
                if (ip.hasUnit) {
                    item.unit = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(d.unit),
                                                 rect(ip.unit).GetPosition(), rect(ip.unit).GetSize());
                    const int textHeight =
                        std::min(panel->GetTextExtent(wxString::FromUTF8(d.unit)).y + 2, ip.unit.height);
                    item.unit->SetSize(ip.unit.x, ip.unit.y + (ip.unit.height - textHeight) / 2,
                                       ip.unit.width, textHeight);
                }
            }
            item.placed = true;
            AdoptItem(d.id, item.value);
            const int id = d.id;
            if (id > kLastEditableId) continue;
            OnCommand(id, Notify::Changed, [this, id] { StartEdit(id); });
            OnCommand(id, Notify::SelChanged, [this, id] { StartEdit(id); });
            OnCommand(id, Notify::Clicked, [this, id] { StartEdit(id); });
        }
    }
    box->SetSize(layout.width, layout.height);
    const wxSize need(frame.x + layout.width + 4, frame.y + layout.height + 4);
    const wxSize have = panel->GetSize();
    panel->SetSize(std::max(have.x, need.x), std::max(have.y, need.y));
}

std::string CdlgBusGeneric::ValueText(const Bound& item) const {
    if (item.buffer != nullptr)
        return FormatDomainText(item.def.format, item.buffer->data(), item.buffer->size());
    if (!item.row) return {};
    const engine::CCellHolder::Reading r = Reading(*item.row);
    return ItemValueText(item.def, item.isSigned, r.status, r.value);
}

std::string CdlgBusGeneric::ControlText(const Bound& item) const {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item.value)) return edit->GetValue().utf8_string();
    if (auto* combo = dynamic_cast<wxComboBox*>(item.value)) {
        const int selected = combo->GetSelection();
        return selected >= 0 ? combo->GetString(static_cast<unsigned>(selected)).utf8_string() : "0";
    }
    if (auto* check = dynamic_cast<wxCheckBox*>(item.value)) return check->GetValue() ? "1" : "0";
    return {};
}

void CdlgBusGeneric::RefreshValues() {
    if (skip_ > 0) {
        --skip_;
        return;
    }
    ShowValues();
}

void CdlgBusGeneric::ShowValues() {
    if (busy_ || !IsAlive()) return;
    busy_ = true;
    for (const auto& bound : items_) {
        const Bound& item = *bound;
        // Not over what the user is typing.
        if (item.def.id == edited_ || (item.value != nullptr && item.value->HasFocus())) continue;
        ShowValue(item);
    }
    busy_ = false;
}

void CdlgBusGeneric::ShowValue(const Bound& item) {
    if (!item.placed || item.value == nullptr) return;
    const std::string text = ValueText(item);
    if (text == ControlText(item)) return;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item.value)) {
        edit->ChangeValue(wxString::FromUTF8(text));
    } else if (auto* combo = dynamic_cast<wxComboBox*>(item.value)) {
        // The equal title, else the first that begins with the text; no value selects nothing.
        int found = text.empty() ? -1 : combo->FindString(wxString::FromUTF8(text), true);
        for (unsigned i = 0; found < 0 && !text.empty() && i < combo->GetCount(); ++i)
            if (combo->GetString(i).utf8_string().rfind(text, 0) == 0) found = static_cast<int>(i);
        combo->SetSelection(found);
    } else if (auto* check = dynamic_cast<wxCheckBox*>(item.value)) {
        check->SetValue(!text.empty() && text[0] != '0');
    }
}

void CdlgBusGeneric::StartEdit(int id) {
    if (busy_) return;
    const auto it =
        std::find_if(items_.begin(), items_.end(), [id](const auto& b) { return b->def.id == id; });
    if (it == items_.end() || (*it)->value == nullptr) return;
    const wxRect r = (*it)->value->GetRect();
    wxWindow* write = Item(kWriteButton);
    wxWindow* drop = Item(kDropButton);
    if (write == nullptr || drop == nullptr) return;
    write->SetSize(r.GetRight() + 2, r.y, write->GetSize().x, r.height);
    drop->SetSize(write->GetRect().GetRight() + 2, r.y, drop->GetSize().x, r.height);
    write->Show();
    drop->Show();
    write->Raise();
    drop->Raise();
    edited_ = id;
}

void CdlgBusGeneric::DropEdit() {
    if (edited_ == 0) return;
    // The drive's value back at once, though the field may keep the focus a while (the refresh
    // leaves a focused field alone).
    for (const auto& bound : items_)
        if (bound->def.id == edited_ && !busy_) ShowValue(*bound);
    edited_ = 0;
    ShowItem(kWriteButton, false);
    ShowItem(kDropButton, false);
    Post(foundation::kSetupPageDropFocusMessage);
}

void CdlgBusGeneric::Write() {
    const auto it =
        std::find_if(items_.begin(), items_.end(), [this](const auto& b) { return b->def.id == edited_; });
    if (edited_ == 0 || it == items_.end()) return;
    const Bound& item = **it;
    const PEdit& d = item.def;
    uint32_t value = 0;
    std::string why, message;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item.value)) {
        const std::optional<int32_t> typed = ParseTypedInt(edit->GetValue().utf8_string());
        if (!typed) message = drive::NotANumberMessage(d.title, edit->GetValue().utf8_string());
        value = static_cast<uint32_t>(typed.value_or(0));
    } else if (auto* combo = dynamic_cast<wxComboBox*>(item.value)) {
        const int selected = combo->GetSelection();
        if (selected < 0 || static_cast<size_t>(selected) >= d.choices.size())
            why = "no choice is selected";
        else
            value = static_cast<uint32_t>(d.choices[static_cast<size_t>(selected)].value);
    } else if (auto* check = dynamic_cast<wxCheckBox*>(item.value)) {
        // A masked box stands for its bits.
        value = check->GetValue() ? (d.mask == -1 ? 1u : static_cast<uint32_t>(d.mask)) : 0u;
    }
    if (!message.empty()) why = "not a number";
    if (!item.row || !Present(*item.row)) why = "the drive has no such value";
    // A masked item changes only its own bits: the others come from a value the drive gave.
    if (why.empty() && d.mask != -1) {
        const engine::CCellHolder::Reading r = Reading(*item.row);
        if (r.status != drive::kCellValid)
            why = "the drive's value is not known";
        else
            value = MergeMasked(r.value, value, d.mask);
    }
    if (!why.empty()) {
        if (message.empty() || !item.row) message = d.title + ": " + why + ". Nothing was written.";
        platform::Prompts().MessageBox(message, "Write", platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    const std::string errorText = d.title + " write error";
    std::optional<drive::CDriveErrorReport> refusal;
    const int rc = drive::ui::DriveCall(qd_, Wx()).Run([&] {
        const int code = qd_.WriteCell(d.address, value);
        // Composed here, where the failed write's error texts are.
        if (code != 0) refusal = qd_.ComposeErrorReport(errorText, drive::kSeverityWarning, code, "", "");
        return code;
    });
    if (rc != 0) {
        // Told by the item's title with the drive's reason; the edit stays with what the user
        // typed, for another try or "X".
        drive::ui::ReportDriveError(
            qd_,
            drive::ui::RefusedWritesReport(
                {{drive::ui::FieldName(d.title), rc, errorText, refusal ? &*refusal : nullptr}}, Caption()));
        return;
    }
    edited_ = 0;
    ShowItem(kWriteButton, false);
    ShowItem(kDropButton, false);
    if (d.savepp) qd_.Operations().busSettingsWritten = true;
    // What the drive holds now, the written bits with the rest.
    ReadAll();
    skip_ = 2;
    Post(foundation::kSetupPageDropFocusMessage);
}

void CdlgBusGeneric::StartCyclicRead() {
    // The first show reads every variable once; every show starts the group and the refresh.
    BeginShowing();
}

void CdlgBusGeneric::StopCyclicRead() {
    // A page that hides waits on a worker (it is no longer shown by then); one that goes away
    // leaves its groups to the drive object's worker.
    EndShowing(!destroying_ && IsAlive());
}

void CdlgBusGeneric::OnShowChanged(bool shown) {
    if (!shown) {
        StopCyclicRead();
        if (qd_.Operations().busSettingsWritten) {
            qd_.Operations().busSettingsWritten = false;
            qd_.AskSaveModifiedParameters();
        }
        return;
    }
    if (!placed_) {
        placed_ = true;
        PlaceControls();
    }
    StartCyclicRead();
}

void CdlgBusGeneric::OnDestroy() {
    destroying_ = true;
    StopCyclicRead();
    CBusPage::OnDestroy();
}

std::unique_ptr<CBusPage> MakeGenericBusPage(drive::CQd& qd) {
    return std::make_unique<CdlgBusGeneric>(qd);
}

}  // namespace config
