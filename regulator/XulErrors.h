#pragma once
// "Errors": the regulator's retentive faults and warnings, each with the three settings its alarm
// word holds (restore in bits 0-2, reaction type in bits 3-5, dynamic enable in bits 6-8), chosen
// in drop-down cells whose texts the description gives ("Extra\AlarmSettings").

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "regulator/XulPage.h"

namespace controls {
class CGridCtrl;
}  // namespace controls
namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace regulator {

enum : int { IDC_XUL_ERRORS_GRID = 2161 };

// One setting: its column title and the texts of its values, in document order.
struct AlarmEnum {
    std::string title;
    std::map<int, std::string> texts;
    std::vector<std::string> order;
    // A setting the user chooses (at least two values); otherwise shown only.
    bool Choosable() const { return texts.size() >= 2; }
    // The value of a text; none when the setting has no such text.
    std::optional<int> ValueOf(const std::string& text) const;
};
AlarmEnum ReadAlarmEnum(const foundation::CXmlNode* node);

// The alarms of the description: every "setup" of the retentive groups of "Faults" and
// "Warnings", with ERRORs inside ERRORs, once each, in document order.
struct AlarmRow {
    std::string setup;
    std::string title;
    std::string type;  // "Fault" or "Warning"
};
std::vector<AlarmRow> ReadRetentiveAlarms(const foundation::CXmlNode* data);

// A new word from the one read: each choosable setting's field takes the value of its text.
uint32_t AlarmWord(uint32_t word, const AlarmEnum settings[3], const std::string texts[3]);

class CPP_XulErrors : public CXulPage {
  public:
    // Grid columns.
    enum : int {
        kSetupColumn = 0,
        kAlarmColumn = 1,
        kTypeColumn = 2,
        kDynEnableColumn = 3,
        kRestoreColumn = 4,
        kReactionColumn = 5
    };
    // Settings, in the order of their bits.
    enum : int { kRestore = 0, kReaction = 1, kDynEnable = 2 };

    explicit CPP_XulErrors(CXulSetupOwner& owner);
    ~CPP_XulErrors() override;

    controls::CGridCtrl* Grid() const { return grid_.get(); }
    size_t RowCount() const { return rows_.size(); }
    const AlarmRow& Row(size_t index) const { return rows_[index]->alarm; }
    drive::CParamDw& Cell(size_t index) { return rows_[index]->cell; }
    const AlarmEnum& Setting(int setting) const { return settings_[setting]; }
    std::string CellText(size_t row, int column) const;
    static int ColumnOf(int setting);

    // Every row whose word was read, with the chosen settings, in one exchange.
    void Write() override;

  protected:
    bool OnInitDialog() override;
    void RefreshValues() override;
    std::vector<CellRead> Cells() override;
    void OnSized() override;

  private:
    struct Entry {
        AlarmRow alarm;
        int row = 0;
        drive::CParamDw cell;
    };
    void FitColumns();
    // The width of a column that takes these texts: at least the layout's, more where the desktop's
    // font needs it (a drop-down cell keeps room for its arrow).
    int ColumnWidth(int least, const std::vector<std::string>& texts, bool dropDown) const;

    std::unique_ptr<controls::CGridCtrl> grid_;
    AlarmEnum settings_[3];
    std::vector<std::unique_ptr<Entry>> rows_;
    std::map<std::string, size_t> bySetup_;
    int fixedWidths_ = 0;
};

}  // namespace regulator
