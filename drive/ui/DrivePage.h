#pragma once
// A property page bound to drive variables. One row of its table per variable: from the table
// the page looks the variables up, reads them when it is first shown, keeps them fresh through a
// cyclic group of the drive object while it shows, writes what the user typed (checked first,
// one report per failed row), and shows what could not be read. A page adds behaviour of its own
// through the hooks below; the wire work sits in ReadValues and WriteValues.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive/ErrorReport.h"
#include "drive/ParamCell.h"
#include "drive/WriteRule.h"
#include "platform/ui/PropertySheet.h"

class wxShowEvent;
class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace drive::ui {

enum class BindingKind {
    Number,   // an edit: the value in the row's quantity, typed back
    Choice,   // a drop list: one entry per drive value
    Check,    // a check box: the row's mask set or clear
    Display,  // shown only, never written
};

struct Binding {
    static constexpr int kRaw = -1;

    int control = 0;
    std::string variable;
    BindingKind kind = BindingKind::Number;
    // The unit converter's quantity (position, velocity, acceleration, torque); kRaw shows the
    // drive's number as it is.
    int quantity = kRaw;
    // Optional: a drive whose description lacks the variable hides the control and these too
    // (its label, its unit); otherwise the control shows "nonexistent".
    bool optional = false;
    std::vector<int> hides;
    // The check box control of another row that enables this one (0: always enabled). The write
    // skips this row when that box shows no value of its own.
    int enabledBy = 0;
    // What the user is told when the write of this row fails (empty: "<variable> write error").
    std::string errorText;
    // Choice: the entries and the drive value of each.
    std::vector<std::pair<std::string, uint32_t>> choices;
    // Check: the bits a set box stands for.
    uint32_t mask = 1;
    // Number: the limits of a typed value, in the shown units.
    std::optional<double> minimum, maximum;
    // Display: follows the drive even while the user's focus is in it (nothing to type over).
    bool evenFocused = false;
};

// A control is written only when its text differs and the user is not in it (the refresh never
// overwrites what the user is typing, and never makes a field flicker). True when written.
bool RefreshText(platform::ui::ControlHost& host, int id, const std::string& text);

class DrivePage : public platform::ui::PropertyPage {
  public:
    // The refresh of the shown values, and the cycle of the page's group.
    static constexpr unsigned kRefreshTimer = 0x7D01;
    static constexpr unsigned kRefreshMs = 250;
    static constexpr int32_t kGroupCycleMs = 500;

    DrivePage(std::string title, std::vector<platform::ui::ControlSpec> controls,
              std::vector<Binding> bindings, drive::CQd& qd, std::string helpTopic);
    ~DrivePage() override;

    // The page's own Write and Cancel buttons (shown while it edits); without them the sheet's.
    void SetEditButtons(int writeId, int cancelId);

    const std::vector<Binding>& Bindings() const { return bindings_; }
    // The drive's description has the row's variable (after the page was created).
    bool Present(size_t row) const;
    engine::CCellHolder::Reading Reading(size_t row) const;
    // The cyclic group while the page shows; -1 otherwise.
    int Group() const { return groups_.empty() ? -1 : groups_.front(); }
    // Every cyclic group of the page while it shows (the rows' groups in their order).
    const std::vector<int>& Groups() const { return groups_; }
    bool Editing() const { return editing_; }
    virtual std::string HelpTopic() const { return helpTopic_; }

    // The user's buttons. Write: false when refused or a row failed.
    bool Write();
    void CancelEdit();
    // Reads every present row again and shows it.
    void ReadAll();
    // Shows the cells' values in the controls now (as the refresh timer does).
    void RefreshControls();

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnHelp() override;
    void OnReset() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

    // ---- hooks ----
    // After a read filled the controls.
    virtual void OnValuesShown() {}
    // The text of a valid value (default: by the row's kind and quantity).
    virtual std::string FormatValue(const Binding& binding, uint32_t raw) const;
    // Before anything is written (the plan passed the write rule); false stops the write.
    virtual bool OnBeforeWrite(const drive::WritePlan& plan) {
        (void)plan;
        return true;
    }
    // After the write (failed: rows that the drive refused).
    virtual void OnAfterWrite(int failed) { (void)failed; }
    // The first change of the user, and the end of the edit (written or dropped).
    virtual void OnEditChanged(bool editing) { (void)editing; }
    // The cyclic group of a present row: 0 the page's first, 1 a second one (a page whose rows
    // are more than one group of the drive may hold).
    virtual int GroupOfRow(size_t row) const {
        (void)row;
        return 0;
    }

    // ---- wire work: the two places the page waits on the drive ----
    struct ReadSlot {
        std::string name;
        uint32_t value = 0;
        int32_t result = 0;
    };
    // Reads every slot as one exchange (a silent drive costs one time-out, not one per slot), off
    // the window thread.
    virtual void ReadValues(std::vector<ReadSlot>& slots);
    struct WriteSlot {
        std::string name;
        uint32_t value = 0;
        int32_t result = 0;
        // The report of a failed write, composed where the failure happened.
        std::string errorText, caption;
        std::optional<drive::CDriveErrorReport> report;
    };
    // Writes the slots in order as one exchange, off the window thread; each slot gets its own
    // result and, when it failed, its report.
    virtual void WriteValues(std::vector<WriteSlot>& slots);

    drive::CQd& Drive() { return qd_; }
    // The edit state of a page whose controls are not in its table (a grid, for one).
    void StartEditing();
    void EndEditing();

  private:
    struct Row;
    // The first read (once per creation), the group and the refresh, as the page shows.
    void StartShowing();
    void OnSheetShown(wxShowEvent& event);
    void StopWaitingForSheet();
    void ShowRow(Row& row);
    void ApplyEnabling();
    void CreateGroup();
    // offWindowThread: through a drive call (the page hides); else at once (it goes away).
    void RemoveGroups(bool offWindowThread = false);
    drive::WriteField FieldOf(const Row& row) const;
    std::optional<uint32_t> DriveValueOf(const Row& row, double shown) const;
    int64_t Signed(const Row& row, uint32_t raw) const;

    std::vector<Binding> bindings_;
    std::vector<std::unique_ptr<Row>> rows_;
    drive::CQd& qd_;
    std::string helpTopic_;
    int writeId_ = 0, cancelId_ = 0;
    std::vector<int> groups_;
    bool editing_ = false;
    bool filling_ = false;
    bool firstRead_ = false;
    // The sheet not yet on the screen whose showing the page waits for.
    wxWindow* waitingFor_ = nullptr;
};

}  // namespace drive::ui
