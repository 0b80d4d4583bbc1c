/*
 * Connects a window's binding rows to its controls and to the cells that hold the drive's values.
 * BindRows looks up the variables and hooks the controls; BeginShowing then reads once, starts the
 * cyclic groups that keep the cells fresh, and starts the timer that copies cells into controls.
 * The first user edit sets `editing_`, which stops that copying for the editable rows until Write
 * succeeds or CancelEdit drops the edit. Write turns the controls into fields, checks them all,
 * lets the page rearrange the steps, sends them, and reports what was refused. `filling_` marks
 * the window's own changes to controls, so that they are not taken for edits. Groups point at the
 * rows' cells and therefore have to go before the rows do.
 */
#include "drive/ui/DriveBindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/window.h>

#include "drive/GroupRetirement.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/StepResults.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "platform/ui/ControlHost.h"

namespace drive::ui {

using platform::ui::Notify;

// A control with the focus is left alone so that a refresh never types over the user. The result
// is true only when the text was really replaced.
bool RefreshText(platform::ui::ControlHost& host, int id, const std::string& text) {
    wxWindow* item = host.Item(id);
    if (item == nullptr || item->HasFocus() || host.GetItemText(id) == text) return false;
    host.SetItemText(id, text);
    return true;
}

// Strips colons and blanks from the end in any mix, so "Max velocity :" gives "Max velocity". A
// label of nothing but a colon gives an empty name, and LabelOf then tries the next control.
std::string FieldName(const std::string& labelText) {
    std::string name = platform::Trim(labelText);
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return name;
}

// One binding with what the window knows of its variable.
struct DriveBindings::Row {
    size_t index = 0;
    Binding binding;
    bool present = false;  // the drive has it
    bool missing = false;  // the drive's description lacks it (an unknown answer is neither)
    uint32_t size = 4;
    bool isSigned = false;
    // The text the window last showed (a field left as shown writes back the drive's own value).
    std::string shown;
    // Filled by the first read and by the window's group; held also by the removal of a group
    // that outlives the window.
    std::shared_ptr<drive::CParamDw> own = std::make_shared<drive::CParamDw>();
    // Not owned. When set, cell() hands it out in place of `own`, so code that needs the row's
    // value goes through cell() and not through either pointer.
    drive::CParamDw* shared = nullptr;
    drive::CParamDw& cell() { return shared != nullptr ? *shared : *own; }
    const drive::CParamDw& cell() const { return shared != nullptr ? *shared : *own; }
};

DriveBindings::DriveBindings(platform::ui::ControlHost& host, drive::CQd& qd, std::vector<Binding> bindings)
    : host_(host), bindings_(std::move(bindings)), qd_(qd) {}

// The engine must stop writing to the cells before the rows that own them are destroyed.
DriveBindings::~DriveBindings() {
    RemoveGroups(false);
}

void DriveBindings::SetBindings(std::vector<Binding> bindings) {
    // The groups hold the old rows' cells: they go first.
    RemoveGroups(false);
    // The window is unbound from here until BindRows runs again; RefreshControls does nothing in
    // between.
    rows_.clear();
    bindings_ = std::move(bindings);
    bound_ = false;
}

void DriveBindings::SetEditButtons(int writeId, int cancelId) {
    writeId_ = writeId;
    cancelId_ = cancelId;
}

// Searches the bindings and not the bound rows, so it answers before BindRows too. The index fits
// both lists, because BindRows makes one row per binding in the same order.
std::optional<size_t> DriveBindings::RowOf(const std::string& variable) const {
    for (size_t row = 0; row < bindings_.size(); ++row)
        if (bindings_[row].variable == variable) return row;
    return std::nullopt;
}

// False for each row until BindRows has asked the drive.
bool DriveBindings::Present(size_t row) const {
    return row < rows_.size() && rows_[row]->present;
}

engine::CCellHolder::Reading DriveBindings::Reading(size_t row) const {
    return row < rows_.size() ? rows_[row]->cell().Read()
                              : engine::CCellHolder::Reading{0, drive::kCellNotRead};
}

// The pointer of a row's own cell should not be kept past the next SetBindings or BindRows, which
// drop the rows.
const drive::CParamDw* DriveBindings::Cell(size_t row) const {
    return row < rows_.size() ? &rows_[row]->cell() : nullptr;
}

DriveBindings::Row* DriveBindings::RowByName(const std::string& variable) {
    for (auto& row : rows_)
        if (row->binding.variable == variable) return row.get();
    return nullptr;
}

int DriveBindings::GroupOfRow(size_t row) const {
    return row < bindings_.size() ? bindings_[row].group : 0;
}

// Builds rows_ anew from bindings_, one row per binding at the same index. The old rows are
// dropped without removing groups, so none may be running here; SetBindings takes care of that
// when the table changes.
void DriveBindings::BindRows() {
    rows_.clear();
    filling_ = true;
    for (size_t i = 0; i < bindings_.size(); ++i) {
        const Binding& b = bindings_[i];
        auto row = std::make_unique<Row>();
        row->index = i;
        row->binding = b;
        uint8_t sign = 0;
        uint32_t size = 0;
        const int rc = qd_.GetCellInfo(b.variable, &sign, &size, nullptr);
        // An answer that is neither success nor "not found" leaves both flags false: the row is
        // then not read, grouped or written, yet an optional one is not hidden either.
        row->present = rc == 0;
        row->missing = rc == engine::engine_code::kCellNotFound;
        // An unknown size counts as 4 bytes. It must not stay 0, because ReadAll shifts by the
        // number of bits less one.
        row->size = size == 0 ? 4 : size;
        row->isSigned = sign != 0;
        // Has to be set before the first call of cell(), which chooses between the two cells by
        // it.
        row->shared = b.shared;
        // A shared cell another window of the sheet has read keeps its value.
        if (!row->present || row->shared == nullptr || row->cell().Read().status == drive::kCellNonexistent)
            row->cell().Set(0, row->present ? uint8_t{drive::kCellNotRead} : drive::ReadStatus(rc));
        if (b.kind == BindingKind::RadioPair) {
            // Closed until the drive gives its value.
            const bool open = row->cell().IsValid();
            // Open right away only when the cell already holds a valid value, as a shared one may;
            // otherwise ShowRow opens the pair later.
            host_.EnableItem(b.control, open);
            host_.EnableItem(b.second, open);
            // HiddenWith does not list the second button, so it is hidden here on its own.
            if (row->missing && b.optional) host_.ShowItem(b.second, false);
        }
        if (row->missing && b.optional && b.control != 0) {
            host_.ShowItem(b.control, false);
            for (int id : b.HiddenWith()) host_.ShowItem(id, false);
        }
        if (b.kind == BindingKind::Choice)
            if (auto* combo = host_.ItemAs<wxComboBox>(b.control)) {
                // Entries go in the order of `choices`, so an entry's position is also its index
                // there. ShowRow and FieldOf both rely on that.
                combo->Clear();
                for (const auto& [text, value] : b.choices) combo->Append(wxString::FromUTF8(text));
            }
        if (b.kind != BindingKind::Display && b.control != 0) {
            // Each kind reports a change by its own notification: typing for an edit, a new
            // selection for a list, a click for boxes and radio buttons. Display rows are not
            // hooked, so they can't start an edit.
            const Notify what = b.kind == BindingKind::Number   ? Notify::Changed
                                : b.kind == BindingKind::Choice ? Notify::SelChanged
                                                                : Notify::Clicked;
            auto edit = [this] {
                // Setting a control from code can raise the same notification as the user does.
                // Without this test a refresh could put the window into the edit state.
                if (filling_) return;
                StartEditing();
                // A click on a check box opens or closes the rows it enables at once, before
                // anything is written.
                ApplyEnabling();
            };
            host_.OnCommand(b.control, what, edit);
            if (b.kind == BindingKind::RadioPair) host_.OnCommand(b.second, Notify::Clicked, edit);
        }
        rows_.push_back(std::move(row));
    }
    if (writeId_ != 0) {
        // Hidden until StartEditing shows it.
        host_.ShowItem(writeId_, false);
        host_.OnCommand(writeId_, Notify::Clicked, [this] { Write(); });
    }
    if (cancelId_ != 0) {
        host_.ShowItem(cancelId_, false);
        host_.OnCommand(cancelId_, Notify::Clicked, [this] { CancelEdit(); });
    }
    ShowUnitLabels();
    filling_ = false;
    bound_ = true;
    // The first read waits until the window shows: a read here would run the wait's event loop
    // under a window still being built and not yet on the screen.
    firstRead_ = true;
}

// Runs with each refresh, also during an edit, so a unit chosen elsewhere reaches the labels
// without binding the rows again.
void DriveBindings::ShowUnitLabels() {
    for (const auto& row : rows_) {
        const Binding& b = row->binding;
        if (b.unit == 0 || b.quantity == Quantity::Raw) continue;
        RefreshText(host_, b.unit, qd_.Units().SelectedLabel(static_cast<int>(b.quantity)));
    }
}

// Results are matched to slots by position, so ReadCellsOnce has to give one read per name in the
// order asked.
void DriveBindings::ReadValues(std::vector<ReadSlot>& slots) {
    std::vector<std::string> names;
    for (const ReadSlot& slot : slots) names.push_back(slot.name);
    const std::vector<CellRead> reads = ReadCellsOnce(qd_, host_.Wx(), names);
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].value = reads[i].value;
        slots[i].result = reads[i].result;
    }
}

// Runs the slots from first to last, commands alone and the writes between them together. For
// write A, write B, command C, write D there are three steps: A with B, then C, then D; with
// `inOrder_` set there are four. Results and reports are left in the slots for Write to evaluate.
void DriveBindings::WriteValues(std::vector<WriteSlot>& slots) {
    // A slot the sequence never reaches keeps this mark, and the report lists it as not written
    // instead of refused.
    for (WriteSlot& slot : slots) slot.result = drive::kReadNotExecuted;
    DriveCall(qd_, host_.Wx()).Run([&] {
        size_t at = 0;
        while (at < slots.size()) {
            if (slots[at].command) {
                WriteSlot& step = slots[at++];
                step.result = step.command();
                // This result ends the sequence without composing a report; Write then leaves out
                // its own messages as well.
                if (step.result == kStepTold) break;
                if (step.result != 0) {
                    step.report = qd_.ComposeErrorReport(step.errorText, drive::kSeverityError, step.result,
                                                         "", step.caption);
                    break;
                }
                continue;
            }
            // The writes up to the next command as one exchange; in order, each alone.
            size_t end = at;
            while (end < slots.size() && !slots[end].command && (!inOrder_ || end == at)) ++end;
            // The group keeps the addresses of each slot's value and result until it is executed,
            // so `slots` must not grow, shrink or be reordered between here and
            // ExecuteEngineGroup.
            qd_.ClearEngineGroup();
            for (size_t i = at; i < end; ++i)
                qd_.AddWriteToEngineGroup(slots[i].name, &slots[i].value, 4, &slots[i].result);
            const int code = qd_.ExecuteEngineGroup();
            // A drive that stopped answering failed the exchange as a whole, whatever each write says.
            int32_t whole = code;
            // The exchange can return 0 although the drive was silent. The first write that failed
            // with a code of its own then gives the code for the whole.
            if (whole == 0 && qd_.LastAccessUnanswered())
                for (size_t i = at; i < end && whole == 0; ++i)
                    if (slots[i].result != 0 && slots[i].result != drive::kReadNotExecuted)
                        whole = slots[i].result;
            for (size_t i = at; i < end; ++i) {
                WriteSlot& slot = slots[i];
                slot.exchange = whole;
                // A write without a result of its own takes the code of the exchange, and a 0 does
                // not pass for success when the exchange failed. If the exchange returned 0 but
                // the write was never executed, -1 makes it count as failed.
                if (slot.result == drive::kReadNotExecuted || (slot.result == 0 && code != 0))
                    slot.result = code != 0 ? code : -1;
                // The report of a failed step is composed here, where its error texts are.
                if (slot.result != 0)
                    slot.report = qd_.ComposeErrorReport(slot.errorText, drive::kSeverityError, slot.result,
                                                         "", slot.caption);
            }
            // Without `inOrder_` a refused write does not stop the later steps; a failed command
            // does.
            at = end;
            // In order: the first write the drive refuses ends the sequence there.
            if (inOrder_ && slots[end - 1].result != 0) break;
        }
        return 0;
    });
}

void DriveBindings::ReadAll() {
    // `slots` and `read` grow together, so the same index means the same row in both.
    std::vector<ReadSlot> slots;
    std::vector<Row*> read;
    for (auto& row : rows_) {
        // At the first show, a shared cell another window of the sheet has read holds the value.
        if (!row->present || (firstRead_ && row->shared != nullptr && row->cell().IsValid())) continue;
        slots.push_back({row->binding.variable});
        read.push_back(row.get());
    }
    if (!slots.empty()) ReadValues(slots);
    for (size_t i = 0; i < read.size() && i < slots.size(); ++i) {
        uint32_t value = slots[i].value;
        // A shorter item comes in the low bytes; its sign is the item's.
        if (read[i]->size < 4) {
            // For a signed 2-byte item, 0x0000FFFE has its sign bit 0x8000 set and becomes
            // 0xFFFFFFFE, which is -2. Unsigned, it stays 65534. Four-byte items are left out
            // because a shift by 32 is undefined.
            const uint32_t bits = read[i]->size * 8;
            value &= (1u << bits) - 1u;
            if (read[i]->isSigned && (value & (1u << (bits - 1))) != 0) value |= ~((1u << bits) - 1u);
        }
        const uint8_t status = drive::ReadStatus(slots[i].result);
        // A failed read changes the status but keeps the last value.
        read[i]->cell().Set(status == drive::kCellValid ? value : read[i]->cell().Value(), status);
    }
    // The check boxes must show their new state first, since ApplyEnabling reads them from the
    // screen.
    RefreshControls();
    ApplyEnabling();
    OnValuesShown();
}

// The row is looked up only for the sign of its item, by variable and control together, because
// one variable may be bound to several controls. Without a match the value is treated as unsigned.
std::string DriveBindings::FormatValue(const Binding& binding, uint32_t raw) const {
    const Row* row = nullptr;
    for (const auto& r : rows_)
        if (r->binding.variable == binding.variable && r->binding.control == binding.control) row = r.get();
    const bool isSigned = row != nullptr && row->isSigned;
    if (binding.quantity != Quantity::Raw) {
        std::string text;
        qd_.Units().ToUserUnits(static_cast<int>(binding.quantity), raw, &text, isSigned);
        return text;
    }
    // The raw bits 0xFFFFFFFE become -2 for a signed item and 4294967294 for an unsigned one.
    const int64_t value = isSigned ? int64_t{static_cast<int32_t>(raw)} : int64_t{raw};
    // With scale 0.1 and one decimal, 235 shows as "23.5". A scale without decimals shows a whole
    // number, so 237 gives "24".
    if (binding.decimals >= 0 || binding.scale != 1.0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", std::max(binding.decimals, 0),
                      static_cast<double>(value) * binding.scale);
        return text;
    }
    return std::to_string(value);
}

std::string DriveBindings::ShownText(size_t row, uint32_t raw) const {
    return row < bindings_.size() ? FormatValue(bindings_[row], raw) : std::string();
}

// Copies one cell into its control. A cell not read yet leaves the control as it is, a failed or
// nonexistent one shows its status, and a control with the focus is passed over unless the row is
// a Display with `evenFocused`.
void DriveBindings::ShowRow(Row& row) {
    const Binding& b = row.binding;
    if (b.control == 0 || (row.missing && b.optional)) return;
    const engine::CCellHolder::Reading reading = row.cell().Read();
    std::string status;
    if (reading.status == drive::kCellNonexistent) status = drive::kNonexistentText;
    if (reading.status == drive::kCellReadError) status = drive::kReadErrorText;
    switch (b.kind) {
        case BindingKind::Number:
        case BindingKind::Display:
            if (reading.status == drive::kCellNotRead) return;
            // Write compares the control with this text to tell an untouched field from a typed
            // one.
            row.shown = status.empty() ? FormatValue(b, reading.value) : status;
            if (b.kind == BindingKind::Display && b.evenFocused) {
                // RefreshText would stop at the focus, so the comparison with the present text is
                // made here instead.
                if (host_.GetItemText(b.control) != row.shown) host_.SetItemText(b.control, row.shown);
            } else {
                RefreshText(host_, b.control, row.shown);
            }
            break;
        case BindingKind::Choice: {
            auto* combo = host_.ItemAs<wxComboBox>(b.control);
            if (combo == nullptr || combo->HasFocus() || reading.status == drive::kCellNotRead) return;
            // A status shows as an entry of its own, below the drive's choices.
            while (combo->GetCount() > b.choices.size()) combo->Delete(combo->GetCount() - 1);
            // With the choices Position 1 and Velocity 3, a value of 3 selects index 1. A value
            // such as 7 matches none and clears the selection, which the write later treats as
            // nothing to write.
            int index = -1;
            if (status.empty()) {
                for (size_t i = 0; i < b.choices.size(); ++i)
                    if (b.choices[i].second == reading.value) index = static_cast<int>(i);
            } else {
                // This entry lies past the last choice, so FieldOf reads it as no selection and
                // the row is skipped.
                index = static_cast<int>(combo->Append(wxString::FromUTF8(status)));
            }
            if (combo->GetSelection() != index) combo->SetSelection(index);
            break;
        }
        case BindingKind::RadioPair: {
            const bool open = reading.status == drive::kCellValid;
            if (reading.status != drive::kCellNotRead) {
                host_.EnableItem(b.control, open);
                host_.EnableItem(b.second, open);
            }
            // Focus in either button holds the pair still, since changing one changes the other.
            const wxWindow* first = host_.Item(b.control);
            const wxWindow* second = host_.Item(b.second);
            if (!open || (first != nullptr && first->HasFocus()) || (second != nullptr && second->HasFocus()))
                return;
            // Checking one button of the pair clears the other.
            const int chosen = reading.value != 0 ? b.second : b.control;
            // Any value other than 0 selects the second button, not just 1.
            if (host_.IsItemChecked(chosen) != 1) host_.CheckItem(chosen, 1);
            break;
        }
        case BindingKind::Check: {
            auto* box = host_.ItemAs<wxCheckBox>(b.control);
            if (box == nullptr || box->HasFocus() || reading.status == drive::kCellNotRead) return;
            int state = 2;
            // The box counts as set only when all bits of the mask are: with mask 6, a value of 2
            // shows it clear.
            if (status.empty()) state = (reading.value & b.mask) == b.mask ? 1 : 0;
            // A box with two states can't show the third, so it shows clear.
            if (state == 2 && !box->Is3State()) state = 0;
            if (host_.IsItemChecked(b.control) != state) host_.CheckItem(b.control, state);
            break;
        }
    }
}

void DriveBindings::RefreshControls() {
    // The timer may fire before the rows are bound or after the window is gone; there are no
    // controls to fill then.
    if (!bound_ || !host_.IsAlive()) return;
    filling_ = true;
    ShowUnitLabels();
    for (auto& row : rows_) {
        // Under the user's edit only the shown-only rows follow the drive.
        if (editing_ && (row->binding.kind != BindingKind::Display || row->binding.keptWhileEditing))
            continue;
        ShowRow(*row);
    }
    filling_ = false;
}

// Goes by the box on the screen and not by its cell, so an unwritten click already counts. A clear
// box and one in its third state both close the row's control.
void DriveBindings::ApplyEnabling() {
    for (auto& row : rows_) {
        const Binding& b = row->binding;
        if (b.enabledBy == 0 || b.control == 0) continue;
        host_.EnableItem(b.control, host_.IsItemChecked(b.enabledBy) == 1);
    }
}

// Call after BindRows, when the window is on the screen. A later showing does not read again, as
// the restarted groups bring the cells up to date.
void DriveBindings::BeginShowing() {
    if (firstRead_) {
        ReadAll();
        // Cleared only after ReadAll, which uses the flag to leave out shared cells that already
        // hold a value.
        firstRead_ = false;
    }
    CreateGroups();
    host_.SetTimer(kRefreshTimer, cycles_.refreshMs);
    OnShown();
}

void DriveBindings::EndShowing(bool offWindowThread) {
    // The timer needs a living window, but the groups are removed either way because the engine
    // still holds the cells.
    if (host_.IsAlive()) host_.KillTimer(kRefreshTimer);
    RemoveGroups(offWindowThread);
}

bool DriveBindings::OnRefreshTimer(unsigned id) {
    // False tells the caller that the timer is not this one, so it can handle its own.
    if (id != kRefreshTimer) return false;
    RefreshControls();
    OnRefresh();
    return true;
}

void DriveBindings::CreateGroups() {
    // Running groups are kept as they are, so a second call does not create them twice.
    if (!groups_.empty() || qd_.IsOffline()) return;
    // The present rows by the group each goes into.
    std::vector<std::vector<Row*>> byGroup;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i]->present || GroupOfRow(i) < 0) continue;
        const size_t group = static_cast<size_t>(GroupOfRow(i));
        // Unused numbers leave empty lists: a page with only group 2 gets three lists, and the
        // loop below passes over the first two.
        if (byGroup.size() <= group) byGroup.resize(group + 1);
        byGroup[group].push_back(rows_[i].get());
    }
    // Starting a cyclic group waits for the engine's cyclic pass under way, one time-out of a
    // silent drive: off the window thread.
    std::vector<int> made;
    DriveCall(qd_, host_.Wx()).Run([&] {
        for (size_t g = 0; g < byGroup.size(); ++g) {
            if (byGroup[g].empty()) continue;
            int group = qd_.CreateCellGroup();
            // Rows of a group the drive object could not create keep the values of the last read.
            if (group < 0) continue;
            int added = 0;
            for (Row* row : byGroup[g]) {
                // A cell the drive object shares keeps the tag its own groups gave it (the units
                // follow "PositionResolution" through it).
                const uint32_t tag = row->shared != nullptr ? row->cell().userTag : 0;
                if (qd_.AddCellToGroup(group, row->binding.variable, row->cell(), tag) >= 0) ++added;
            }
            if (added == 0) {
                // A group with no cell would run for nothing, so it is given back.
                qd_.RemoveGroup(group);
                continue;
            }
            // The period goes by the page's group index `g`; the number in `group` is the drive
            // object's own.
            qd_.ExecuteGroup(group, 1, cycles_.GroupMs(g));
            made.push_back(group);
        }
        return 0;
    });
    groups_ = std::move(made);
}

// Moves the rows into the groups GroupOfRow gives now. While no group runs there is nothing to do,
// since the next CreateGroups asks GroupOfRow anyway.
void DriveBindings::Regroup() {
    if (groups_.empty()) return;
    RemoveGroups(true);
    CreateGroups();
}

void DriveBindings::RemoveGroups(bool offWindowThread) {
    if (groups_.empty()) return;
    // The list is emptied before any waiting, so a call that comes in meanwhile finds nothing left
    // to remove.
    const std::vector<int> groups = std::move(groups_);
    groups_.clear();
    // Removed before the cells go: the engine writes them no more after this. One that hides
    // waits on a worker beside the window; a window going away runs no loop to wait beside, so its
    // groups go on a worker of the drive object's, which lets the cells go after them. A cell its
    // sheet shares is the sheet's to free, which may go first: such groups are removed here, as
    // are those of a drive no longer connected (no wire to wait on, and no later connection's
    // group may be taken for them).
    const bool sheetCells = std::any_of(
        rows_.begin(), rows_.end(), [](const auto& row) { return row->shared != nullptr && row->present; });
    if (offWindowThread) {
        DriveCall(qd_, host_.Wx()).Run([&] {
            for (int group : groups) qd_.RemoveGroup(group);
            return 0;
        });
    } else if (sheetCells || !qd_.IsConnected()) {
        for (int group : groups) qd_.RemoveGroup(group);
    } else {
        auto cells = std::make_shared<std::vector<std::shared_ptr<drive::CParamDw>>>();
        // The copied shared pointers keep these cells alive even when rows_ is cleared right after
        // this call.
        for (const auto& row : rows_) cells->push_back(row->own);
        drive::RemoveGroupsLater(qd_, groups, std::move(cells));
    }
}

// Runs with each change the user makes, but only the first one of an edit shows the buttons and
// tells the page.
void DriveBindings::StartEditing() {
    if (editing_) return;
    editing_ = true;
    if (writeId_ != 0) host_.ShowItem(writeId_, true);
    if (cancelId_ != 0) host_.ShowItem(cancelId_, true);
    EditStateChanged(true);
    OnEditChanged(true);
}

void DriveBindings::EndEditing() {
    if (!editing_) return;
    editing_ = false;
    if (writeId_ != 0) host_.ShowItem(writeId_, false);
    if (cancelId_ != 0) host_.ShowItem(cancelId_, false);
    EditStateChanged(false);
    OnEditChanged(false);
}

void DriveBindings::CancelEdit() {
    // The edit has to end first: while `editing_` is set, RefreshControls leaves the changed
    // controls alone. The drive is not read here; the cells supply the values that come back.
    EndEditing();
    RefreshControls();
    ApplyEnabling();
}

// Looks for a name in a fixed order: the row's own name, then the text of its label, its unit and
// the controls it hides, and at last the variable.
std::string DriveBindings::LabelOf(const Row& row) const {
    const Binding& b = row.binding;
    if (!b.name.empty()) return b.name;
    // The label the user reads beside the control names the field when there is one.
    for (int id : b.HiddenWith())
        if (host_.Item(id) != nullptr) {
            const std::string name = FieldName(host_.GetItemText(id));
            if (!name.empty()) return name;
        }
    return b.variable;
}

drive::WriteField DriveBindings::FieldOf(const Row& row) const {
    const Binding& b = row.binding;
    drive::WriteField field;
    field.label = LabelOf(row);
    switch (b.kind) {
        case BindingKind::Number:
        // Display rows share this case, although Write leaves them out before it asks for a field.
        case BindingKind::Display:
            field.kind = drive::WriteFieldKind::Number;
            field.text = host_.GetItemText(b.control);
            field.minimum = b.minimum;
            field.maximum = b.maximum;
            break;
        case BindingKind::Choice: {
            field.kind = drive::WriteFieldKind::Choice;
            const auto* combo = host_.ItemAs<wxComboBox>(b.control);
            const int index = combo != nullptr ? combo->GetSelection() : -1;
            // With two choices, a status entry sits at index 2 and turns into -1, which skips the
            // field.
            field.selection = index >= 0 && static_cast<size_t>(index) < b.choices.size() ? index : -1;
            field.text = field.selection >= 0 ? b.choices[static_cast<size_t>(index)].first : std::string();
            break;
        }
        case BindingKind::Check:
            field.kind = drive::WriteFieldKind::Check;
            // The third state comes through as 2 and makes the write skip the field.
            field.check = host_.IsItemChecked(b.control);
            break;
        case BindingKind::RadioPair: {
            // A closed pair shows a choice of no meaning: no selection. A pair whose one choice
            // the window closes (a mode the drive can't take now) still shows the other.
            field.kind = drive::WriteFieldKind::Choice;
            const bool open =
                row.cell().IsValid() && (host_.IsItemEnabled(b.control) || host_.IsItemEnabled(b.second));
            const int chosen = host_.IsItemChecked(b.second) == 1 ? 1 : 0;
            field.selection = open ? chosen : -1;
            field.text = open ? host_.GetItemText(chosen == 1 ? b.second : b.control) : std::string();
            break;
        }
    }
    return field;
}

// None means the typed number has no drive value: the row's rule or the conversion gave nothing,
// or the item can't hold the result.
std::optional<uint32_t> DriveBindings::DriveValueOf(size_t index, double shown) const {
    if (index >= rows_.size()) return std::nullopt;
    const Row& row = *rows_[index];
    const Binding& b = row.binding;
    const std::optional<int64_t> raw = DriveValueOfShown(qd_.Units(), b.quantity, b.scale, b.typedAs, shown);
    // The item's own range: a value that does not fit is refused, never cut.
    const ItemRange range = RangeOfItem(row.size, row.isSigned);
    if (!raw || *raw < range.low || *raw > range.high) return std::nullopt;
    // A negative value keeps its two's complement bits, so -2 is handed over as 0xFFFFFFFE.
    return static_cast<uint32_t>(*raw);
}

// A row past the end gives an empty field rather than none, so that the fields in CheckRun stay in
// step with the rows asked for.
NumberField DriveBindings::NumberFieldOf(size_t index) const {
    NumberField field;
    if (index >= rows_.size()) return field;
    const Row& row = *rows_[index];
    const Binding& b = row.binding;
    field.label = LabelOf(row);
    field.text = b.control != 0 ? host_.GetItemText(b.control) : std::string();
    field.variable = b.variable;
    field.quantity = b.quantity;
    field.scale = b.scale;
    field.typedAs = b.typedAs;
    field.minimum = b.minimum;
    field.maximum = b.maximum;
    return field;
}

// Checks the typed numbers of the given rows without writing them, and puts the focus on the
// refused one.
bool DriveBindings::CheckRun(const std::vector<size_t>& rows, std::vector<uint32_t>& values) {
    std::vector<NumberField> fields;
    for (size_t row : rows) fields.push_back(NumberFieldOf(row));
    int refused = -1;
    if (CheckBeforeRun(qd_, host_.Wx(), fields, values, MessageCaption(), &refused)) return true;
    // `refused` is a position in `rows`, which in turn holds the row index, hence the two
    // look-ups.
    if (refused >= 0 && static_cast<size_t>(refused) < rows.size() && rows[refused] < rows_.size())
        host_.FocusItem(rows_[rows[refused]]->binding.control);
    return false;
}

// Nothing is sent until every field has passed. `writable`, `fields` and `named` share one index,
// which is also the index used by the plan; `slots` has an order of its own and refers back by
// `slot.row`. Returns true only when no step failed.
bool DriveBindings::Write() {
    std::vector<drive::WriteField> fields;
    std::vector<Row*> writable;
    for (auto& row : rows_) {
        if (!row->present || row->binding.kind == BindingKind::Display || row->binding.control == 0) continue;
        writable.push_back(row.get());
    }
    // A field left showing the drive's value by a name (a title, not a number) stands for that value.
    std::vector<bool> named;
    for (Row* row : writable) {
        drive::WriteField field = FieldOf(*row);
        // Applies when the control still shows the text the window put there and that text is no
        // number. A title the user typed differs from it and is refused like other text.
        const bool byName = row->binding.kind == BindingKind::Number && row->cell().IsValid() &&
                            !row->shown.empty() && platform::Trim(field.text) == row->shown &&
                            !drive::ParseFieldNumber(row->shown);
        named.push_back(byName);
        if (byName) {
            field.text = "0";
            field.minimum = field.maximum = std::nullopt;
        }
        // The position is one within `writable`, so a box that is not written itself leaves the
        // field independent. Only a box without a value skips the field; a clear box closes the
        // control, but its value is still checked and written.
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
            if (fields[i].kind == drive::WriteFieldKind::Number && !named[i] &&
                !DriveValueOf(writable[i]->index, plan.values[i])) {
                // CheckWrite knows the limits of the row but not the size of the drive's item, so
                // this test follows it.
                plan.refused = true;
                plan.refusedField = static_cast<int>(i);
                plan.message = drive::DoesNotFitMessage(fields[i].label, fields[i].text);
                break;
            }
    const std::string caption = MessageCaption();
    if (plan.refused) {
        platform::Prompts().MessageBox(plan.message, caption, platform::MB_OK | platform::MB_ICONWARNING);
        host_.FocusItem(writable[static_cast<size_t>(plan.refusedField)]->binding.control);
        return false;
    }
    // The page can still stop here; nothing has been sent and the edit stays open.
    if (!OnBeforeWrite(plan)) return false;
    std::vector<WriteSlot> slots;
    for (size_t i : plan.write) {
        Row& row = *writable[i];
        const Binding& b = row.binding;
        uint32_t value = 0;
        switch (b.kind) {
            case BindingKind::Number:
            case BindingKind::Display:
                // Untouched, the drive's own value goes back, not one rounded by the shown units.
                if (named[i] || (row.cell().IsValid() && platform::Trim(fields[i].text) == row.shown))
                    value = row.cell().Value();
                else
                    value = *DriveValueOf(row.index, plan.values[i]);
                break;
            case BindingKind::Choice:
                // The plan lists a choice only when its selection is 0 or more, so the index is
                // valid.
                value = b.choices[static_cast<size_t>(fields[i].selection)].second;
                break;
            case BindingKind::RadioPair:
                value = fields[i].selection == 1 ? 1 : 0;
                break;
            case BindingKind::Check: {
                // Only the row's bits change; the others keep what the drive holds.
                const uint32_t held = row.cell().IsValid() ? row.cell().Value() : 0;
                // With 9 held and mask 4, a set box gives 13; with 13 held, a clear box gives 9.
                value = fields[i].check == 1 ? (held | b.mask) : (held & ~b.mask);
                break;
            }
        }
        // When this leaves no slot at all and the page adds none, nothing is sent and the edit
        // ends as a success.
        if (b.onlyChanged && row.cell().IsValid() && row.cell().Value() == value) continue;
        WriteSlot slot;
        slot.name = b.variable;
        slot.value = value;
        slot.errorText = b.errorText.empty() ? b.variable + " write error" : b.errorText;
        slot.caption = caption;
        // The page may move, drop or add steps below, so the position of a slot no longer tells
        // its row.
        slot.row = static_cast<int>(row.index);
        slots.push_back(std::move(slot));
    }
    WriteSequence sequence(slots, caption);
    OnWriteSequence(sequence);
    // Must be taken over before WriteValues, which decides by it how to group the writes.
    inOrder_ = sequence.InOrder();
    if (!slots.empty()) WriteValues(slots);
    int failed = 0;
    std::vector<std::string> labels;
    for (const WriteSlot& slot : slots) {
        // A write the page added has no row index, so it is matched by variable name; that way a
        // bound cell learns its new value too. A command has no cell.
        Row* row = slot.row >= 0 && static_cast<size_t>(slot.row) < rows_.size() ? rows_[slot.row].get()
                   : slot.command                                                ? nullptr
                                                                                 : RowByName(slot.name);
        if (slot.result == 0) {
            if (row != nullptr) row->cell().Set(slot.value, drive::kCellValid);
            continue;
        }
        // Steps that were never reached count as well, since their result is not 0. The edit
        // therefore stays open after a sequence that ended early.
        ++failed;
        // A cell of the window's own is named by its label when it has one.
        labels.push_back(row != nullptr && (row->binding.control != 0 || row->binding.label != 0 ||
                                            !row->binding.name.empty())
                             ? LabelOf(*row)
                         : slot.label.empty() ? slot.name
                                              : slot.label);
    }
    const bool declined = std::any_of(slots.begin(), slots.end(),
                                      [](const WriteSlot& slot) { return slot.result == kStepTold; });
    if (failed != 0 && !declined) ReportRefused(slots, labels);
    const std::string note = declined ? std::string() : plan.SkippedNote(fields);
    if (!note.empty())
        platform::Prompts().MessageBox(note, caption, platform::MB_OK | platform::MB_ICONINFORMATION);
    if (failed == 0) {
        // Before ReadAll, because the refresh inside it passes over the editable rows as long as
        // the edit lasts.
        EndEditing();
        ReadAll();
    } else {
        // The refused fields keep what the user typed, to be corrected and written again; the
        // others show what the drive holds now.
        ReadAll();
        for (const WriteSlot& slot : slots)
            if (slot.result != 0 && slot.row >= 0) {
                // The first failed row in the order of the sequence gets the focus, which need not
                // be the topmost in the window.
                host_.FocusItem(rows_[slot.row]->binding.control);
                break;
            }
    }
    OnAfterWrite(failed);
    return failed == 0;
}

void DriveBindings::ReportRefused(const std::vector<WriteSlot>& slots,
                                  const std::vector<std::string>& labels) {
    std::vector<RefusedWrite> refused;
    // `labels` has an entry for each failed slot only, so it is counted apart from the slots.
    size_t at = 0;
    for (const WriteSlot& slot : slots) {
        if (slot.result == 0) continue;
        // Points into the slot's own report, so `slots` has to stay unchanged until the combined
        // report is built.
        refused.push_back({at < labels.size() ? labels[at] : slot.name, slot.result, slot.errorText,
                           slot.report ? &*slot.report : nullptr});
        ++at;
    }
    ReportDriveError(qd_, RefusedWritesReport(refused, MessageCaption()));
}

// Goes through the writes twice: first to collect one reason per result code, then to write the
// lines. A write without a report can thus borrow the reason of another one with the same code,
// even of a later one.
drive::CDriveErrorReport RefusedWritesReport(const std::vector<RefusedWrite>& refused,
                                             const std::string& caption) {
    drive::CDriveErrorReport report;
    report.caption = caption;
    report.severity = drive::kSeverityError;
    // A write without a report of its own failed as the exchange did (a lost link tells once).
    std::map<int32_t, std::string> reasons;
    for (const RefusedWrite& write : refused)
        if (write.result != 0 && write.report != nullptr && !reasons.count(write.result)) {
            std::string reason = write.report->details;
            // The drive's reason in one line; the whole of it stays in the details.
            const size_t end = reason.find_first_of("\r\n");
            if (end != std::string::npos) reason.resize(end);
            reasons[write.result] = reason;
        }
    std::string lines;
    size_t told = 0;
    // The steps after the one that ended the write were not tried: named together, after it.
    std::string untried;
    for (const RefusedWrite& write : refused) {
        if (write.result == 0) continue;
        std::string reason = reasons.count(write.result) ? reasons[write.result] : std::string();
        // Only a write without any reason counts as untried. If another write reported this same
        // code with a reason, it gets a line like the others.
        if (reason.empty() && write.result == drive::kReadNotExecuted) {
            untried += (untried.empty() ? "" : ", ") + write.label;
            continue;
        }
        // The last resort, as in "Max velocity: error -1".
        if (reason.empty()) reason = "error " + std::to_string(write.result);
        lines += "\n" + write.label + ": " + reason;
        ++told;
        // The details are kept apart by line ends, with no empty line before the first.
        if (!report.details.empty()) report.details += "\r\n";
        report.details += write.errorText;
        if (write.report != nullptr && !write.report->details.empty())
            report.details += ": " + write.report->details;
    }
    // Untried steps are not in the count, so one refusal followed by three untried steps still
    // reads "this value".
    report.text = told == 1 ? "The drive did not take this value:" : "The drive did not take these values:";
    report.text += lines;
    if (!untried.empty()) report.text += "\nNot written: " + untried;
    return report;
}

// ---- the write sequence ----

size_t DriveBindings::WriteSequence::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].name == name) return i;
    return slots_.size();
}

bool DriveBindings::WriteSequence::Has(const std::string& name) const {
    return IndexOf(name) < slots_.size();
}

// A name that is not in the sequence changes nothing, so a page may ask for a row that was
// skipped.
void DriveBindings::WriteSequence::MoveFirst(const std::string& name) {
    const size_t at = IndexOf(name);
    if (at >= slots_.size()) return;
    WriteSlot slot = std::move(slots_[at]);
    slots_.erase(slots_.begin() + static_cast<long>(at));
    slots_.insert(slots_.begin(), std::move(slot));
}

void DriveBindings::WriteSequence::MoveBefore(const std::string& name, const std::string& before) {
    const size_t at = IndexOf(name);
    // A step can't go before itself: once it is taken out, its own name would no longer be found.
    if (at >= slots_.size() || name == before) return;
    WriteSlot slot = std::move(slots_[at]);
    slots_.erase(slots_.begin() + static_cast<long>(at));
    // The target is looked up after the removal, which may have shifted it. Moving A before C in
    // A, B, C leaves B, C with C at 1, and the result is B, A, C.
    slots_.insert(slots_.begin() + static_cast<long>(IndexOf(before)), std::move(slot));
}

// Removes every step of that name, commands included.
void DriveBindings::WriteSequence::Drop(const std::string& name) {
    slots_.erase(
        std::remove_if(slots_.begin(), slots_.end(), [&](const WriteSlot& s) { return s.name == name; }),
        slots_.end());
}

// The value is the drive's own number and goes out as given; the checks of the typed fields are
// already over at this point.
void DriveBindings::WriteSequence::AddWrite(std::string name, uint32_t value, std::string errorText,
                                            const std::string& before, std::string label) {
    WriteSlot slot;
    slot.name = std::move(name);
    slot.label = std::move(label);
    slot.value = value;
    // Reads `slot.name`, because `name` has been moved from by now.
    slot.errorText = errorText.empty() ? slot.name + " write error" : std::move(errorText);
    slot.caption = caption_;
    slots_.insert(slots_.begin() + static_cast<long>(before.empty() ? slots_.size() : IndexOf(before)),
                  std::move(slot));
}

// The command returns 0 for success; any other result ends the sequence. Its description serves
// both as the name other steps can be placed by and as the text of the error report.
void DriveBindings::WriteSequence::AddCommand(std::string what, std::function<int()> command,
                                              const std::string& before) {
    WriteSlot slot;
    slot.name = what;
    slot.errorText = std::move(what);
    slot.caption = caption_;
    slot.command = std::move(command);
    slots_.insert(slots_.begin() + static_cast<long>(before.empty() ? slots_.size() : IndexOf(before)),
                  std::move(slot));
}

void DriveBindings::WriteSequence::Before(std::string what, std::function<int()> command) {
    WriteSlot slot;
    slot.name = what;
    slot.errorText = std::move(what);
    slot.caption = caption_;
    slot.command = std::move(command);
    // Goes to the very front, so of two calls the later one runs first.
    slots_.insert(slots_.begin(), std::move(slot));
}

// Last among the steps present now; a step appended later still comes after it.
void DriveBindings::WriteSequence::After(std::string what, std::function<int()> command) {
    AddCommand(std::move(what), std::move(command));
}

}  // namespace drive::ui
