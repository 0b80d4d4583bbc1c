#pragma once
// The binding table of a drive window and what the kit does with it, whatever the window is (a
// property page, a dialog, a child panel): from the table the window looks its variables up, reads
// them once when it first shows (the drive object batches the reads), keeps them fresh through its
// own cyclic groups while it shows, copies the cells into the controls on its refresh timer, and
// writes what the user typed under the write rule. A window adds behaviour of its own through the
// hooks below; the wire work sits in ReadValues and WriteValues, always off the window thread.
//
// The edit: the user's first change puts the window into its edit state (DrivePage locks its
// sheet, the Write and Cancel buttons show). Write checks every typed text first (one bad field
// refuses the whole write and nothing is written), writes the rest in the window's order
// (OnWriteSequence), and when the drive refuses a field the window stays in its edit state with
// the user's text in that field: the one report names the field by its label and gives the drive's
// reason.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive/ErrorReport.h"
#include "drive/ParamCell.h"
#include "drive/WriteRule.h"
#include "drive/ui/Binding.h"
#include "drive/ui/TypedNumber.h"

namespace platform::ui {
class ControlHost;
}  // namespace platform::ui

namespace drive {
class CQd;
}  // namespace drive

namespace drive::ui {

// A control is written only when its text differs and the user is not in it (the refresh never
// overwrites what the user is typing, and never makes a field flicker). True when written.
bool RefreshText(platform::ui::ControlHost& host, int id, const std::string& text);

// The label text of a control as a field's name: without its colon and trailing blanks.
std::string FieldName(const std::string& labelText);

// One write the drive did not take, as a message names it: the field's label, the write's result,
// the window's own text of the failure and the drive's report composed where it failed (none:
// the exchange never reached it).
struct RefusedWrite {
    std::string label;
    int32_t result = 0;
    std::string errorText;
    const drive::CDriveErrorReport* report = nullptr;
};
// One report for a whole write: each refused field by its label with the drive's reason in the
// main text, under the window's caption; the writes' own texts as the details.
drive::CDriveErrorReport RefusedWritesReport(const std::vector<RefusedWrite>& refused,
                                             const std::string& caption);

class DriveBindings {
  public:
    // The refresh timer's id (window-local) and the default periods.
    static constexpr unsigned kRefreshTimer = 0x7D01;
    static constexpr unsigned kRefreshMs = 250;
    static constexpr int32_t kGroupCycleMs = 500;

    DriveBindings(const DriveBindings&) = delete;
    DriveBindings& operator=(const DriveBindings&) = delete;

    const std::vector<Binding>& Bindings() const { return bindings_; }
    // The row of a variable (the first), if the table has one.
    std::optional<size_t> RowOf(const std::string& variable) const;
    // The drive's description has the row's variable (after the window was created).
    bool Present(size_t row) const;
    engine::CCellHolder::Reading Reading(size_t row) const;
    // The row's cell (filled by the first read and by the window's group).
    const drive::CParamDw* Cell(size_t row) const;
    // The first cyclic group while the window shows; -1 otherwise.
    int Group() const { return groups_.empty() ? -1 : groups_.front(); }
    // Every cyclic group of the window while it shows (the rows' groups in their order).
    const std::vector<int>& Groups() const { return groups_; }
    bool Editing() const { return editing_; }
    // The window's own Write and Cancel buttons (shown while it edits).
    void SetEditButtons(int writeId, int cancelId);
    int WriteButton() const { return writeId_; }
    int CancelButton() const { return cancelId_; }
    // The periods the window runs by; set before it first shows.
    void SetCycles(Cycles cycles) { cycles_ = std::move(cycles); }
    const Cycles& GetCycles() const { return cycles_; }

    // The user's buttons. Write: false when refused or a field failed.
    bool Write();
    void CancelEdit();
    // Reads every present row again and shows it.
    void ReadAll();
    // Shows the cells' values in the controls now (as the refresh timer does).
    void RefreshControls();
    // The text a row shows for a value of the drive (the row's quantity, scale or the page's own
    // form), and the drive's value for a typed number (none: it does not fit the item).
    std::string ShownText(size_t row, uint32_t raw) const;
    std::optional<uint32_t> DriveValueOf(size_t row, double typed) const;
    // A row's typed number as a run's start checks it (label, text, item, conversion, limits).
    NumberField NumberFieldOf(size_t row) const;
    // The typed numbers of a run's rows checked before it starts (the drive's maxima read once):
    // their drive values in the rows' order, or false with the one message shown and the refused
    // field focused; nothing may be written then.
    bool CheckRun(const std::vector<size_t>& rows, std::vector<uint32_t>& values);

    drive::CQd& Drive() { return qd_; }

  protected:
    DriveBindings(platform::ui::ControlHost& host, drive::CQd& qd, std::vector<Binding> bindings);
    virtual ~DriveBindings();

    // ---- hooks ----
    // After a read filled the controls.
    virtual void OnValuesShown() {}
    // Each time the window comes on the screen, after its first read and with its groups running.
    virtual void OnShown() {}
    // Every tick of the refresh timer, after the rows were shown: the window's own texts and
    // pictures from its cells.
    virtual void OnRefresh() {}
    // The text of a valid value (default: by the row's kind, quantity and scale).
    virtual std::string FormatValue(const Binding& binding, uint32_t raw) const;
    // Before anything is written (the plan passed the write rule); false stops the write.
    virtual bool OnBeforeWrite(const drive::WritePlan& plan) {
        (void)plan;
        return true;
    }
    // After the write (failed: the steps that the drive refused).
    virtual void OnAfterWrite(int failed) { (void)failed; }
    // The first change of the user, and the end of the edit (written or dropped).
    virtual void OnEditChanged(bool editing) { (void)editing; }
    // The cyclic group of a present row (default: the row's own `group`; below 0: read at the
    // first show and by ReadAll, never grouped).
    virtual int GroupOfRow(size_t row) const;
    // The groups made again by GroupOfRow while they run (a layout that follows a drive value
    // changed which rows it keeps fresh); nothing while the window does not show.
    void Regroup();

    // ---- wire work: the two places the window waits on the drive ----
    struct ReadSlot {
        std::string name;
        uint32_t value = 0;
        int32_t result = 0;
    };
    // Reads every slot as one exchange of the drive object (which batches what its channel
    // cannot take at once; a silent drive costs one time-out, not one per slot), off the window
    // thread.
    virtual void ReadValues(std::vector<ReadSlot>& slots);

    struct WriteSlot {
        std::string name;
        uint32_t value = 0;
        int32_t result = 0;
        // The code of the exchange the write went in when it failed as a whole (no answer, a
        // broken link), else 0: the slot's result then is the drive's word on that write alone.
        int32_t exchange = 0;
        // The report of a failed write, composed where the failure happened.
        std::string errorText, caption;
        std::optional<drive::CDriveErrorReport> report;
        // The table row the slot writes (-1: a write or a command of the window's own).
        int row = -1;
        // What a report calls a step that no row of the table names (the variable's name if empty).
        std::string label;
        // A command in the sequence (a system command, a state change) run on the wire worker in
        // the slot's place: 0 done, else its code; a failed command ends the sequence there.
        std::function<int()> command;
    };
    // The steps of a write in order, as the window writes them. The kit fills it with the
    // rows to write in table order; OnWriteSequence reorders, drops, adds writes of the window's own
    // and puts commands before, between and after the rows.
    class WriteSequence {
      public:
        explicit WriteSequence(std::vector<WriteSlot>& slots, std::string caption)
            : slots_(slots), caption_(std::move(caption)) {}
        std::vector<WriteSlot>& Slots() { return slots_; }
        bool Has(const std::string& name) const;
        // The step of that variable moves first, or before another's (at the end when that one is
        // not written).
        void MoveFirst(const std::string& name);
        void MoveBefore(const std::string& name, const std::string& before);
        void Drop(const std::string& name);
        // A write of the window's own (a cell row, or a variable with no row), at the end or before
        // another step. A cell row's cell takes the value once written.
        void AddWrite(std::string name, uint32_t value, std::string errorText, const std::string& before = "",
                      std::string label = "");
        // A command: `what` names it in the report when it fails.
        void Before(std::string what, std::function<int()> command);
        void After(std::string what, std::function<int()> command);
        void AddCommand(std::string what, std::function<int()> command, const std::string& before = "");
        // The steps go one by one and the first the drive refuses ends the sequence (the drive
        // needs each before the next); the steps not tried are named as not written.
        void StopAtFirstFailure() { inOrder_ = true; }
        bool InOrder() const { return inOrder_; }

      private:
        size_t IndexOf(const std::string& name) const;
        std::vector<WriteSlot>& slots_;
        std::string caption_;
        bool inOrder_ = false;
    };
    virtual void OnWriteSequence(WriteSequence& sequence) { (void)sequence; }
    // Runs the steps in order off the window thread: consecutive writes as one exchange, each
    // command alone; each step gets its own result and, when it failed, its report.
    virtual void WriteValues(std::vector<WriteSlot>& slots);

    // ---- the window's part ----
    // Once the controls exist: the look-ups, the controls' notifications, the unit labels.
    void BindRows();
    // The window comes on the screen: the first read (once per creation), the groups, the timer.
    void BeginShowing();
    // It hides or goes: timer and groups stop (offWindowThread: the removal waits on a worker).
    void EndShowing(bool offWindowThread);
    // The refresh timer's tick; false for another timer.
    bool OnRefreshTimer(unsigned id);
    // The edit state of a window whose controls are not in its table (a grid, for one).
    void StartEditing();
    void EndEditing();
    // A window whose rows come from the drive's description (a grid of its variables) sets its
    // table once it knows them, before it first shows; BindRows then takes it.
    void SetBindings(std::vector<Binding> bindings);
    // The window shows or leaves its edit state (lock its sheet, show its buttons).
    virtual void EditStateChanged(bool editing) { (void)editing; }
    // The caption of the window's messages.
    virtual std::string MessageCaption() const = 0;
    bool BoundRowsReady() const { return bound_; }
    platform::ui::ControlHost& Host() const { return host_; }

  private:
    struct Row;
    void ShowRow(Row& row);
    void ApplyEnabling();
    void ShowUnitLabels();
    void CreateGroups();
    void RemoveGroups(bool offWindowThread);
    drive::WriteField FieldOf(const Row& row) const;
    std::string LabelOf(const Row& row) const;
    Row* RowByName(const std::string& variable);
    void ReportRefused(const std::vector<WriteSlot>& slots, const std::vector<std::string>& labels);

    platform::ui::ControlHost& host_;
    std::vector<Binding> bindings_;
    std::vector<std::unique_ptr<Row>> rows_;
    drive::CQd& qd_;
    Cycles cycles_;
    int writeId_ = 0, cancelId_ = 0;
    std::vector<int> groups_;
    bool bound_ = false;
    bool editing_ = false;
    bool filling_ = false;
    bool firstRead_ = false;
    // The write under way stops at its first refused step.
    bool inOrder_ = false;
};

}  // namespace drive::ui
