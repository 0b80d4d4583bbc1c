#pragma once
// "Errors" of the integrated motors: for every fault and warning of the description, the three
// options its drive variable holds in its low bits (retention, reaction type, dynamic enable),
// chosen in drop-down cells, and the CiA 402 fault reaction option code.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "setup/FaultReactionList.h"
#include "setup/SetupPage.h"

namespace controls {
class CGridCtrl;
}  // namespace controls
namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

enum : int {
    IDC_ALARM_GRID = 1889,
    IDC_ALARM_REACTION_LABEL = CFaultReactionList::kLabelId,
    IDC_ALARM_REACTION = CFaultReactionList::kListId,
};

// One option of a column.
struct StringFix {
    std::string text;
    int value = 0;
    bool fixed = false;
};

// The options of one column, by option number, iterated in the table's order: for the numbers 0 to
// 7 that is 0, 5, 2, 7, 4, 1, 6, 3 (others after them, ascending).
class OptionTable {
  public:
    void Set(const StringFix& entry) { entries_[entry.value] = entry; }
    const StringFix* Find(int value) const;
    size_t Size() const { return entries_.size(); }
    std::vector<const StringFix*> InOrder() const;
    std::string title;

  private:
    std::map<int, StringFix> entries_;
};

// The alarm words' rows: every "setup" name of the "Faults" and "Warnings" groups (both levels of
// "ERROR"), once, in document order.
struct AlarmRowText {
    std::string name;
    std::string title;
};
std::vector<AlarmRowText> ReadAlarmRows(const foundation::CXmlNode* data);

class CPP_AlarmSetting : public CSetupPage {
  public:
    static constexpr unsigned kRefreshMs = 319;
    static constexpr int32_t kGroupCycleMs = 639;
    // Grid columns of the three options.
    static constexpr int kDynamicColumn = 2, kRetentionColumn = 3, kReactionColumn = 4;

    explicit CPP_AlarmSetting(drive::CQd& qd);
    ~CPP_AlarmSetting() override;

    void LeaveModified() override;

    size_t RowCount() const { return rows_.size(); }
    const std::string& RowName(size_t row) const { return rows_[row].name; }
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    std::string CellText(size_t row, int column) const;
    // A drop-down cell (the option may be chosen), else read-only text.
    bool Choosable(size_t row, int column) const;
    std::vector<std::string> Choices(size_t row, int column) const;
    // As the user's choice in a drop-down cell.
    void Choose(size_t row, int column, const std::string& text);
    // As the timer does.
    void Refresh();
    int Pause() const { return pause_; }
    uint32_t StoredCode() const;
    // Shows option n of a table in a cell: true when a text was set.
    bool ShowOption(int row, int column, int n, const OptionTable& table);

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void OnDestroy() override;
    void OnValuesShown() override { Refresh(); }
    void OnRefresh() override { Refresh(); }
    void OnWriteSequence(WriteSequence& sequence) override;
    void OnAfterWrite(int failed) override;

  private:
    // A row of the grid: the alarm word of the table's row of the same index.
    struct Row {
        std::string name;
        int row = 0;
    };
    const OptionTable& TableOf(int column) const;

    std::unique_ptr<controls::CGridCtrl> grid_;
    OptionTable retention_, reaction_, dynamic_;
    std::vector<Row> rows_;
    // The table's row of the fault reaction code (after the alarm words).
    size_t codeRow_ = 0;
    CFaultReactionList codes_;
    bool nothingChosen_ = false;
    int pause_ = 0;
};

}  // namespace setup
