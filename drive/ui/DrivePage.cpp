#include "drive/ui/DrivePage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/window.h>

#include "drive/ErrorReport.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DriveSheet.h"
#include "drive/ui/HelpTopics.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"

namespace drive::ui {

using platform::ui::Notify;

bool RefreshText(platform::ui::ControlHost& host, int id, const std::string& text) {
    wxWindow* item = host.Item(id);
    if (item == nullptr || item->HasFocus() || host.GetItemText(id) == text) return false;
    host.SetItemText(id, text);
    return true;
}

// One binding with what the page knows of its variable.
struct DrivePage::Row {
    Binding binding;
    bool present = false;  // the drive has it
    bool missing = false;  // the drive's description lacks it (an unknown answer is neither)
    uint32_t size = 4;
    bool isSigned = false;
    // The text the page last showed (a field left as shown writes back the drive's own value).
    std::string shown;
    drive::CParamDw cell;  // filled by the first read and by the page's group (fixed address)
};

DrivePage::DrivePage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                     std::vector<Binding> bindings, drive::CQd& qd, std::string helpTopic)
    : PropertyPage(std::move(title), std::move(controls)),
      bindings_(std::move(bindings)),
      qd_(qd),
      helpTopic_(std::move(helpTopic)) {}

DrivePage::~DrivePage() {
    RemoveGroups();
}

void DrivePage::SetEditButtons(int writeId, int cancelId) {
    writeId_ = writeId;
    cancelId_ = cancelId;
}

bool DrivePage::Present(size_t row) const {
    return row < rows_.size() && rows_[row]->present;
}

engine::CCellHolder::Reading DrivePage::Reading(size_t row) const {
    return row < rows_.size() ? rows_[row]->cell.Read()
                              : engine::CCellHolder::Reading{0, drive::kCellNotRead};
}

bool DrivePage::OnInitDialog() {
    rows_.clear();
    filling_ = true;
    for (const Binding& b : bindings_) {
        auto row = std::make_unique<Row>();
        row->binding = b;
        uint8_t sign = 0;
        uint32_t size = 0;
        const int rc = qd_.GetCellInfo(b.variable, &sign, &size, nullptr);
        row->present = rc == 0;
        row->missing = rc == engine::engine_code::kCellNotFound;
        row->size = size == 0 ? 4 : size;
        row->isSigned = sign != 0;
        row->cell.Set(0, row->present ? uint8_t{drive::kCellNotRead} : drive::ReadStatus(rc));
        if (row->missing && b.optional) {
            ShowItem(b.control, false);
            for (int id : b.hides) ShowItem(id, false);
        }
        if (b.kind == BindingKind::Choice)
            if (auto* combo = ItemAs<wxComboBox>(b.control)) {
                combo->Clear();
                for (const auto& [text, value] : b.choices) combo->Append(wxString::FromUTF8(text));
            }
        if (b.kind != BindingKind::Display) {
            const Notify what = b.kind == BindingKind::Number   ? Notify::Changed
                                : b.kind == BindingKind::Choice ? Notify::SelChanged
                                                                : Notify::Clicked;
            OnCommand(b.control, what, [this] {
                if (filling_) return;
                StartEditing();
                ApplyEnabling();
            });
        }
        rows_.push_back(std::move(row));
    }
    if (writeId_ != 0) {
        ShowItem(writeId_, false);
        OnCommand(writeId_, Notify::Clicked, [this] { Write(); });
    }
    if (cancelId_ != 0) {
        ShowItem(cancelId_, false);
        OnCommand(cancelId_, Notify::Clicked, [this] { CancelEdit(); });
    }
    Wx()->Bind(wxEVT_HELP, [this](wxHelpEvent&) { OnHelp(); });
    filling_ = false;
    // The first read waits until the page shows: a read here would run the wait's event loop
    // under a sheet still being built and not yet on the screen.
    firstRead_ = true;
    return true;
}

void DrivePage::ReadValues(std::vector<ReadSlot>& slots) {
    std::vector<std::string> names;
    for (const ReadSlot& slot : slots) names.push_back(slot.name);
    const std::vector<CellRead> reads = ReadCellsOnce(qd_, Wx(), names);
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].value = reads[i].value;
        slots[i].result = reads[i].result;
    }
}

void DrivePage::WriteValues(std::vector<WriteSlot>& slots) {
    for (WriteSlot& slot : slots) slot.result = drive::kReadNotExecuted;
    DriveCall(qd_, Wx()).Run([&] {
        qd_.ClearEngineGroup();
        for (WriteSlot& slot : slots) qd_.AddWriteToEngineGroup(slot.name, &slot.value, 4, &slot.result);
        const int code = qd_.ExecuteEngineGroup();
        for (WriteSlot& slot : slots) {
            if (slot.result == drive::kReadNotExecuted || (slot.result == 0 && code != 0))
                slot.result = code != 0 ? code : -1;
            // The report of a failed row is composed here, where its error texts are.
            if (slot.result != 0)
                slot.report = qd_.ComposeErrorReport(slot.errorText, drive::kSeverityError, slot.result, "",
                                                     slot.caption);
        }
        return 0;
    });
}

void DrivePage::ReadAll() {
    std::vector<ReadSlot> slots;
    std::vector<Row*> read;
    for (auto& row : rows_) {
        if (!row->present) continue;
        slots.push_back({row->binding.variable});
        read.push_back(row.get());
    }
    if (!slots.empty()) ReadValues(slots);
    for (size_t i = 0; i < slots.size(); ++i) {
        uint32_t value = slots[i].value;
        // A shorter item comes in the low bytes; its sign is the item's.
        if (read[i]->size < 4) {
            const uint32_t bits = read[i]->size * 8;
            value &= (1u << bits) - 1u;
            if (read[i]->isSigned && (value & (1u << (bits - 1))) != 0) value |= ~((1u << bits) - 1u);
        }
        const uint8_t status = drive::ReadStatus(slots[i].result);
        read[i]->cell.Set(status == drive::kCellValid ? value : read[i]->cell.Value(), status);
    }
    RefreshControls();
    ApplyEnabling();
    OnValuesShown();
}

int64_t DrivePage::Signed(const Row& row, uint32_t raw) const {
    return row.isSigned ? static_cast<int64_t>(static_cast<int32_t>(raw)) : static_cast<int64_t>(raw);
}

std::string DrivePage::FormatValue(const Binding& binding, uint32_t raw) const {
    const Row* row = nullptr;
    for (const auto& r : rows_)
        if (r->binding.control == binding.control) row = r.get();
    const bool isSigned = row != nullptr && row->isSigned;
    if (binding.quantity != Binding::kRaw) {
        std::string text;
        qd_.Units().ToUserUnits(binding.quantity, raw, &text, isSigned);
        return text;
    }
    return isSigned ? std::to_string(static_cast<int32_t>(raw)) : std::to_string(raw);
}

void DrivePage::ShowRow(Row& row) {
    const Binding& b = row.binding;
    if (row.missing && b.optional) return;
    const engine::CCellHolder::Reading reading = row.cell.Read();
    std::string status;
    if (reading.status == drive::kCellNonexistent) status = drive::kNonexistentText;
    if (reading.status == drive::kCellReadError) status = drive::kReadErrorText;
    switch (b.kind) {
        case BindingKind::Number:
        case BindingKind::Display:
            if (reading.status == drive::kCellNotRead) return;
            row.shown = status.empty() ? FormatValue(b, reading.value) : status;
            if (b.kind == BindingKind::Display && b.evenFocused) {
                if (GetItemText(b.control) != row.shown) SetItemText(b.control, row.shown);
            } else {
                RefreshText(*this, b.control, row.shown);
            }
            break;
        case BindingKind::Choice: {
            auto* combo = ItemAs<wxComboBox>(b.control);
            if (combo == nullptr || combo->HasFocus() || reading.status == drive::kCellNotRead) return;
            // A status shows as an entry of its own, below the drive's choices.
            while (combo->GetCount() > b.choices.size()) combo->Delete(combo->GetCount() - 1);
            int index = -1;
            if (status.empty()) {
                for (size_t i = 0; i < b.choices.size(); ++i)
                    if (b.choices[i].second == reading.value) index = static_cast<int>(i);
            } else {
                index = static_cast<int>(combo->Append(wxString::FromUTF8(status)));
            }
            if (combo->GetSelection() != index) combo->SetSelection(index);
            break;
        }
        case BindingKind::Check: {
            auto* box = ItemAs<wxCheckBox>(b.control);
            if (box == nullptr || box->HasFocus() || reading.status == drive::kCellNotRead) return;
            int state = 2;
            if (status.empty()) state = (reading.value & b.mask) == b.mask ? 1 : 0;
            if (state == 2 && !box->Is3State()) state = 0;
            if (IsItemChecked(b.control) != state) CheckItem(b.control, state);
            break;
        }
    }
}

void DrivePage::RefreshControls() {
    if (!IsCreated()) return;
    filling_ = true;
    for (auto& row : rows_) {
        // Under the user's edit only the shown-only rows follow the drive.
        if (editing_ && row->binding.kind != BindingKind::Display) continue;
        ShowRow(*row);
    }
    filling_ = false;
}

void DrivePage::ApplyEnabling() {
    for (auto& row : rows_) {
        const Binding& b = row->binding;
        if (b.enabledBy == 0) continue;
        EnableItem(b.control, IsItemChecked(b.enabledBy) == 1);
    }
}

bool DrivePage::OnSetActive() {
    if (!PropertyPage::OnSetActive()) return false;
    wxWindow* top = wxGetTopLevelParent(Wx());
    if (top != nullptr && !top->IsShown()) {
        // The sheet's first page: it reads as the sheet comes on the screen, so that the user
        // sees the sheet (and the busy window over it) while the drive answers.
        if (waitingFor_ == nullptr) {
            waitingFor_ = top;
            top->Bind(wxEVT_SHOW, &DrivePage::OnSheetShown, this);
        }
        return true;
    }
    StartShowing();
    return true;
}

void DrivePage::OnSheetShown(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || waitingFor_ == nullptr) return;
    StopWaitingForSheet();
    // Left again before the sheet came up: the page that is active reads instead.
    if (Sheet() != nullptr && Sheet()->GetActivePage() != this) return;
    StartShowing();
}

void DrivePage::StopWaitingForSheet() {
    if (waitingFor_ == nullptr) return;
    waitingFor_->Unbind(wxEVT_SHOW, &DrivePage::OnSheetShown, this);
    waitingFor_ = nullptr;
}

void DrivePage::StartShowing() {
    if (firstRead_) {
        firstRead_ = false;
        ReadAll();
    }
    CreateGroup();
    SetTimer(kRefreshTimer, kRefreshMs);
}

bool DrivePage::OnKillActive() {
    // A page with changes not written nor dropped is not left.
    if (editing_) return false;
    if (!PropertyPage::OnKillActive()) return false;
    StopWaitingForSheet();
    KillTimer(kRefreshTimer);
    RemoveGroups(true);
    return true;
}

void DrivePage::OnDestroy() {
    StopWaitingForSheet();
    KillTimer(kRefreshTimer);
    RemoveGroups();
    PropertyPage::OnDestroy();
}

void DrivePage::OnReset() {
    // The sheet closes: its group goes while the sheet still waits on a worker.
    KillTimer(kRefreshTimer);
    RemoveGroups(true);
    PropertyPage::OnReset();
}

void DrivePage::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        RefreshControls();
        return;
    }
    PropertyPage::OnTimer(id);
}

void DrivePage::CreateGroup() {
    if (!groups_.empty() || qd_.IsOffline()) return;
    // The present rows by the group each goes into.
    std::vector<std::vector<Row*>> byGroup;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i]->present) continue;
        const size_t group = static_cast<size_t>(std::max(0, GroupOfRow(i)));
        if (byGroup.size() <= group) byGroup.resize(group + 1);
        byGroup[group].push_back(rows_[i].get());
    }
    // Starting a cyclic group waits for the engine's cyclic pass under way, one time-out of a
    // silent drive: off the window thread.
    std::vector<int> made;
    DriveCall(qd_, Wx()).Run([&] {
        for (const std::vector<Row*>& rows : byGroup) {
            if (rows.empty()) continue;
            int group = qd_.CreateCellGroup();
            if (group < 0) continue;
            int added = 0;
            for (Row* row : rows)
                if (qd_.AddCellToGroup(group, row->binding.variable, row->cell, 0) >= 0) ++added;
            if (added == 0) {
                qd_.RemoveGroup(group);
                continue;
            }
            qd_.ExecuteGroup(group, 1, kGroupCycleMs);
            made.push_back(group);
        }
        return 0;
    });
    groups_ = std::move(made);
}

void DrivePage::RemoveGroups(bool offWindowThread) {
    if (groups_.empty()) return;
    const std::vector<int> groups = std::move(groups_);
    groups_.clear();
    // Removed before the cells go: the engine writes them no more after this. A page going away
    // waits here (its cells go with it); one that hides waits on a worker.
    auto remove = [&] {
        for (int group : groups) qd_.RemoveGroup(group);
        return 0;
    };
    if (offWindowThread)
        DriveCall(qd_, Wx()).Run(remove);
    else
        remove();
}

void DrivePage::OnHelp() {
    const std::string topic = HelpTopic();
    if (!topic.empty()) ShowHelpTopic(topic);
}

void DrivePage::StartEditing() {
    if (editing_) return;
    editing_ = true;
    if (writeId_ != 0) ShowItem(writeId_, true);
    if (cancelId_ != 0) ShowItem(cancelId_, true);
    if (auto* sheet = dynamic_cast<DriveSheet*>(Sheet())) {
        sheet->SetEditing(true);
        // The page's own buttons stand for the row's.
        if (writeId_ != 0) sheet->ShowButton(DriveSheet::kWriteId, false);
        if (cancelId_ != 0) sheet->ShowButton(DriveSheet::kCancelEditId, false);
    } else if (Sheet() != nullptr) {
        Sheet()->LockTabs(true);
    }
    OnEditChanged(true);
}

void DrivePage::EndEditing() {
    if (!editing_) return;
    editing_ = false;
    if (writeId_ != 0) ShowItem(writeId_, false);
    if (cancelId_ != 0) ShowItem(cancelId_, false);
    if (auto* sheet = dynamic_cast<DriveSheet*>(Sheet()))
        sheet->SetEditing(false);
    else if (Sheet() != nullptr)
        Sheet()->LockTabs(false);
    OnEditChanged(false);
}

void DrivePage::CancelEdit() {
    EndEditing();
    RefreshControls();
    ApplyEnabling();
}

drive::WriteField DrivePage::FieldOf(const Row& row) const {
    const Binding& b = row.binding;
    drive::WriteField field;
    field.label = b.variable;
    // The label the user reads beside the control names the field when there is one.
    for (int id : b.hides)
        if (const wxWindow* label = Item(id); label != nullptr && !GetItemText(id).empty()) {
            field.label = GetItemText(id);
            while (!field.label.empty() && (field.label.back() == ':' || field.label.back() == ' '))
                field.label.pop_back();
            break;
        }
    switch (b.kind) {
        case BindingKind::Number:
        case BindingKind::Display:
            field.kind = drive::WriteFieldKind::Number;
            field.text = GetItemText(b.control);
            field.minimum = b.minimum;
            field.maximum = b.maximum;
            break;
        case BindingKind::Choice: {
            field.kind = drive::WriteFieldKind::Choice;
            const auto* combo = ItemAs<wxComboBox>(b.control);
            const int index = combo != nullptr ? combo->GetSelection() : -1;
            field.selection = index >= 0 && static_cast<size_t>(index) < b.choices.size() ? index : -1;
            field.text = field.selection >= 0 ? b.choices[static_cast<size_t>(index)].first : std::string();
            break;
        }
        case BindingKind::Check:
            field.kind = drive::WriteFieldKind::Check;
            field.check = IsItemChecked(b.control);
            break;
    }
    return field;
}

std::optional<uint32_t> DrivePage::DriveValueOf(const Row& row, double shown) const {
    const Binding& b = row.binding;
    int64_t raw = 0;
    if (b.quantity != Binding::kRaw) {
        // A unit whose factor is 0 (a custom unit never set), or a value past what the conversion
        // gives, would be written as the largest number: refused instead.
        const double factor = qd_.Units().Factor(b.quantity);
        const double exact = factor != 0.0 ? shown / factor : NAN;
        if (!std::isfinite(exact) || exact >= 2147483647.5 || exact <= -2147483648.5) return std::nullopt;
        raw = qd_.Units().FromUserUnits(b.quantity, shown);
    } else {
        raw = static_cast<int64_t>(shown < 0 ? shown - 0.5 : shown + 0.5);
    }
    // The item's own range: a value that does not fit is refused, never cut.
    const uint32_t bits = row.size >= 4 ? 32 : row.size * 8;
    const int64_t low = row.isSigned ? -(int64_t{1} << (bits - 1)) : 0;
    const int64_t high = row.isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
    if (raw < low || raw > high) return std::nullopt;
    return static_cast<uint32_t>(raw);
}

bool DrivePage::Write() {
    std::vector<drive::WriteField> fields;
    std::vector<Row*> writable;
    for (auto& row : rows_) {
        if (!row->present || row->binding.kind == BindingKind::Display) continue;
        writable.push_back(row.get());
    }
    for (Row* row : writable) {
        drive::WriteField field = FieldOf(*row);
        if (row->binding.enabledBy != 0)
            for (size_t j = 0; j < writable.size(); ++j)
                if (writable[j]->binding.control == row->binding.enabledBy)
                    field.dependsOn = static_cast<int>(j);
        fields.push_back(std::move(field));
    }
    drive::WritePlan plan = drive::CheckWrite(fields);
    // A number the item can't hold refuses the write as well.
    if (!plan.refused)
        for (size_t i : plan.write)
            if (fields[i].kind == drive::WriteFieldKind::Number &&
                !DriveValueOf(*writable[i], plan.values[i])) {
                plan.refused = true;
                plan.refusedField = static_cast<int>(i);
                plan.message = fields[i].label + ": " + platform::Trim(fields[i].text) +
                               " does not fit the drive's item. Nothing was written.";
                break;
            }
    if (plan.refused) {
        platform::Prompts().MessageBox(plan.message, Title(), platform::MB_OK | platform::MB_ICONWARNING);
        FocusItem(writable[static_cast<size_t>(plan.refusedField)]->binding.control);
        return false;
    }
    if (!OnBeforeWrite(plan)) return false;
    std::vector<WriteSlot> slots;
    std::vector<Row*> written;
    for (size_t i : plan.write) {
        Row& row = *writable[i];
        const Binding& b = row.binding;
        uint32_t value = 0;
        switch (b.kind) {
            case BindingKind::Number:
            case BindingKind::Display:
                // Untouched, the drive's own value goes back, not one rounded by the shown units.
                if (row.cell.IsValid() && platform::Trim(fields[i].text) == row.shown)
                    value = row.cell.Value();
                else
                    value = *DriveValueOf(row, plan.values[i]);
                break;
            case BindingKind::Choice:
                value = b.choices[static_cast<size_t>(fields[i].selection)].second;
                break;
            case BindingKind::Check: {
                // Only the row's bits change; the others keep what the drive holds.
                const uint32_t held = row.cell.IsValid() ? row.cell.Value() : 0;
                value = fields[i].check == 1 ? (held | b.mask) : (held & ~b.mask);
                break;
            }
        }
        WriteSlot slot;
        slot.name = b.variable;
        slot.value = value;
        slot.errorText = b.errorText.empty() ? b.variable + " write error" : b.errorText;
        slot.caption = Title();
        slots.push_back(std::move(slot));
        written.push_back(&row);
    }
    if (!slots.empty()) WriteValues(slots);
    int failed = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].result == 0) {
            written[i]->cell.Set(slots[i].value, drive::kCellValid);
            continue;
        }
        ++failed;
        if (slots[i].report) ReportDriveError(qd_, *slots[i].report);
    }
    const std::string note = plan.SkippedNote(fields);
    if (!note.empty())
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    EndEditing();
    ReadAll();
    OnAfterWrite(failed);
    return failed == 0;
}

}  // namespace drive::ui
