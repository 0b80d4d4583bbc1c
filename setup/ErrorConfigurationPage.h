#pragma once
// "Errors" of the drive setup sheet (classic drives): for each retentive fault the description
// marks as configurable, whether its alarm is enabled and whether it is erased by itself, and the
// CiA 402 fault reaction. Two bit masks and a reaction code of the drive.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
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
    IDC_ERRORS_GRID = 1889,
    IDC_ERRORS_REACTION_LABEL = CFaultReactionList::kLabelId,
    IDC_ERRORS_REACTION = CFaultReactionList::kListId,
};

// One configurable fault: its grid row, its bits, and what may be changed (bit 0 the alarm may be
// switched off, bit 1 it may erase itself).
struct FaultRow {
    int row = 0;
    uint32_t mask = 0;
    uint32_t flags = 0;
    std::string title;
};
constexpr size_t kMaxFaultRows = 32;

// The configurable faults of a description's "Faults" / "Retentive" group whose address is the
// drive's retentive fault word (at most 32, rows from 1).
std::vector<FaultRow> ReadFaultRows(const foundation::CXmlNode* data, const std::string& alarmWord);
// The masks after the user's boxes: a row's bits set or cleared where the row may change them.
uint32_t ApplyRows(uint32_t mask, const std::vector<FaultRow>& rows, const std::vector<bool>& checked,
                   uint32_t flag);

class CPP_ErrorConfiguration : public CSetupPage {
  public:
    static constexpr unsigned kRefreshMs = 377;
    static constexpr int32_t kGroupCycleMs = 751;

    explicit CPP_ErrorConfiguration(drive::CQd& qd);
    ~CPP_ErrorConfiguration() override;

    void LeaveModified() override;

    const std::vector<FaultRow>& Rows() const { return rows_; }
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    // A row's box in column 1 (enabled) or 2 (erases itself); false where there is none.
    bool RowChecked(size_t row, int column) const;
    // As the user's click on a box.
    void ToggleRow(size_t row, int column);
    // As the timer does.
    void Refresh();
    int SkipTicks() const { return skipTicks_; }

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnValuesShown() override { Refresh(); }
    void OnRefresh() override { Refresh(); }
    void OnWriteSequence(WriteSequence& sequence) override;
    void OnAfterWrite(int failed) override;

  private:
    void SetBox(int row, int column, bool checked);

    std::unique_ptr<controls::CGridCtrl> grid_;
    std::vector<FaultRow> rows_;
    CFaultReactionList reactions_;
    uint32_t shownAutoErase_ = 0, shownEnable_ = 0;
    // What the write left out: no value of the drive to start from, or nothing chosen.
    std::vector<std::string> skipped_;
    int skipTicks_ = 0;
};

}  // namespace setup
