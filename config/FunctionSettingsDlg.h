#pragma once
// "Functions settings", the second tab of the drive setup sheet's digital I/O page: which alarms
// switch off the drive's OK output (a mask shown as a list of alarms to tick), the counting
// direction of the auxiliary encoder input, and what disabling through the enable input does. A
// panel of the window kit: the option is a row of its table; the mask and the direction are cells
// of its own, drawn into the grid and the two radio buttons.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/IoTabBase.h"

namespace controls {
class CGridCtrl;
}  // namespace controls
namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace config {

enum : int {
    IDC_FUNCTIONS_GRID = 1492,
    IDC_FUNCTIONS_DISABLE_OPTION = 595,
    IDC_FUNCTIONS_FORWARD = 1150,
    IDC_FUNCTIONS_REVERSE = 1151,
    IDC_FUNCTIONS_OK_GROUP = 1152,
    IDC_FUNCTIONS_DIRECTION_LABEL = 1153,
    IDC_FUNCTIONS_OPTION_LABEL = 1154,
};

// One alarm of the OK output's list: ticked when (mask AND row mask) equals the row's value.
struct OkAlarmRow {
    std::string title;
    uint32_t mask = 0;
    uint32_t value = 0;
};

// The retentive alarms of the alarm word: the description's "ERRORLIST", else the built-in one's
// (a text); empty when neither has that group.
std::vector<OkAlarmRow> ReadOkAlarmRows(const foundation::CXmlNode* driveData, const std::string& builtInList,
                                        const std::string& alarmWord);
// A row shows ticked when the drive's mask has the row's value in the row's bits.
bool OkAlarmRowTicked(const OkAlarmRow& row, uint32_t mask);
// The mask after the user's ticks: each ticked row sets its mask bits, each other clears them.
uint32_t ApplyOkAlarmRows(uint32_t mask, const std::vector<OkAlarmRow>& rows,
                          const std::vector<bool>& ticked);

class CdlgFunctionSettings : public CIoTabBase {
  public:
    static constexpr int32_t kGroupCycleMs = 997;

    CdlgFunctionSettings(drive::CQd& qd, CIoSheetHost& host);
    ~CdlgFunctionSettings() override;

    int WriteSettings() override;
    // The peer tool has nothing of this tab.
    int WriteUpdateSettings() override { return 0; }
    bool SetModified(bool modified) override;

    // What the timer does, now.
    void Refresh() override;
    const std::vector<OkAlarmRow>& Rows() const { return rows_; }
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    // A row's tick (rows from 0), and the user's click on it.
    bool RowTicked(size_t row) const;
    void ToggleRow(size_t row);

  protected:
    bool OnInitDialog() override;
    void OnShowChanged(bool shown) override;
    void OnDestroy() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void OnAfterWrite(int failed) override;

  private:
    void SizeColumns();
    void ShowOwnCells();

    std::unique_ptr<controls::CGridCtrl> grid_;
    std::vector<OkAlarmRow> rows_;
    bool sized_ = false;
    bool filling_ = false;
    // The mask's rows are drawn anew at the next refresh, whatever they show.
    bool redrawMask_ = false;
    // What the write adds to the table's row: the mask after the user's ticks, the direction the
    // radio buttons show (none: not written), and how many steps went to the drive.
    uint32_t mask_ = 0;
    std::optional<uint32_t> direction_;
    size_t steps_ = 0;
};

}  // namespace config
