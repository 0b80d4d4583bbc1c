#pragma once
// "I/O settings", the first tab of the drive setup sheet's digital I/O page: the drive's digital
// inputs and outputs eight at a time, each with its function, its active level, whether it is
// debounced and whether its termination resistor is in; the common debounce time; and, for the
// peer engineering tool, how the digital outputs and the analog input are updated. The sheet's
// Write sends the changes in the order the drive takes them (function changes inside the drive's
// GPIO set-up commands, on a disabled drive).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/IoSettingsRules.h"
#include "config/IoTabBase.h"
#include "drive/ParamCell.h"

namespace drive {
class Cio_List;
class CQd;
}  // namespace drive

namespace config {

enum : int {
    IDC_IO_PAGE = 534,
    IDC_IO_PAGE_COUNT = 535,
    IDC_IO_PAGE_SPIN = 1042,
    IDC_IO_DEBOUNCE_TIME = 517,
    IDC_IO_DEBOUNCE_SPIN = 1043,
    IDC_IO_LEVEL_HEADER = 1494,
    IDC_IO_DEBOUNCE_HEADER = 1495,
    IDC_IO_TERMINATION_HEADER = 1496,
    IDC_IO_DEBOUNCE_GROUP = 1504,
    IDC_IO_LEVEL_PICTURE = 1559,
    IDC_IO_DEBOUNCE_PICTURE = 1560,
    IDC_IO_DO_GROUP = 1625,
    IDC_IO_DO_UPDATE_LABEL = 737,
    IDC_IO_DO_UPDATE = 1670,
    IDC_IO_DO_REFRESH_LABEL = 1627,
    IDC_IO_DO_REFRESH = 524,
    IDC_IO_DO_SYNC_LABEL = 1626,
    IDC_IO_DO_SYNC = 1617,
    IDC_IO_AI_GROUP = 1607,
    IDC_IO_AI_UPDATE_LABEL = 1050,
    IDC_IO_AI_UPDATE = 1623,
    IDC_IO_AI_REFRESH_LABEL = 1606,
    IDC_IO_AI_REFRESH = 526,
    IDC_IO_AI_SYNC_LABEL = 1608,
    IDC_IO_AI_SYNC = 1624,
};

// The controls of the eight rows, row 0 first.
inline constexpr std::array<int, kIoRowsPerPage> kIoFunctionIds = {663, 502, 664, 503, 504, 505, 506, 507};
inline constexpr std::array<int, kIoRowsPerPage> kIoLabelIds = {805, 806, 807, 808, 809, 810, 811, 812};
inline constexpr std::array<int, kIoRowsPerPage> kIoLowIds = {1630, 1631, 1632, 1633, 1634, 1635, 1636, 1637};
inline constexpr std::array<int, kIoRowsPerPage> kIoHighIds = {1650, 1651, 1652, 1653,
                                                               1654, 1655, 1656, 1657};
inline constexpr std::array<int, kIoRowsPerPage> kIoDebounceIds = {532, 516, 518, 519, 520, 521, 522, 523};
inline constexpr std::array<int, kIoRowsPerPage> kIoTerminationIds = {533, 536, 537, 538, 539, 540, 541, 542};

// What one write of the tab sends, decided on the window thread before anything goes out.
struct IoWritePlan {
    struct Function {
        std::string variable;
        // The I/O's name, which names the step when the drive refuses it.
        std::string field;
        uint32_t code = 0;
        drive::CParamDw* cell = nullptr;
        // The function's title as the list shows it.
        std::string title{};
    };
    std::optional<uint32_t> mask, termination, polarity, debounceTime;
    std::vector<Function> functions;
};

// The pictures of the level and of the debounce (our own PNG resources).
constexpr int kIoLevelImage = 961;
constexpr int kIoDebounceImage = 964;

class CdlgIoSettings : public CIoTabBase {
  public:
    static constexpr int32_t kGroupCycleMs = 639;
    // The drive object's I/O group keeps the functions fresh while the tab shows.
    static constexpr uint32_t kIoGroupUser = 2;

    CdlgIoSettings(drive::CQd& qd, CIoSheetHost& host);
    ~CdlgIoSettings() override;

    // The tab's cells, rows of its binding table.
    enum WordRow : size_t { kMaskRow, kPolarityRow, kTerminationRow, kDebounceRow };

    int WriteSettings() override;
    int WriteUpdateSettings() override;
    bool SetModified(bool modified) override;

    // The dependency rule of a row: interactive, the implied function is chosen on its row;
    // otherwise the message that names the clash (empty: none).
    std::string CheckDependency(size_t row, bool interactive);

    // What the timer does, now.
    void Refresh() override;
    // The arrows of the page spin and of the debounce time's.
    void SpinPage(bool up);
    void SpinDebounce(bool up);

    int Page() const { return page_; }
    int PageCount() const { return pageCount_; }
    size_t FirstIndex() const { return first_; }
    const std::vector<drive::Cio_List*>& Listed() const { return listed_; }

  protected:
    bool OnInitDialog() override;
    void OnShowChanged(bool shown) override;
    void OnDestroy() override;
    // The kit's hooks: the first read takes the listed I/Os' functions too, and every show holds
    // the drive object's I/O group; the refresh shows the rows; the write runs the tab's sequence.
    void OnShown() override;
    void ReadValues(std::vector<ReadSlot>& slots) override;
    void OnValuesShown() override;
    void OnRefresh() override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void OnAfterWrite(int failed) override;
    void OnEditChanged(bool editing) override;

  private:
    struct Row {
        drive::Cio_List* io = nullptr;
        // The list's entries: the function code of each.
        std::vector<uint32_t> codes;
        std::map<uint32_t, int> indexOfCode;
        // The fixed enable input of early drives of product 111.
        bool special = false;
    };

    void FillPage();
    void UpdateRowControls(size_t r);
    void OnRowSelected(size_t r);
    void OnEdited();
    const drive::Cio_ListElement* SelectedElement(size_t r) const;
    int SelectedIndex(size_t r) const;
    std::array<IoRowChoice, kIoRowsPerPage> Choices() const;
    void ShowPeerControls();
    void FillUpdateCombo(int id, const char* list, std::map<int, std::string>& titles,
                         std::map<int, std::string>& names, std::vector<int>& values);
    void UpdateEdits(int combo, int refresh, int sync, const std::map<int, std::string>& names,
                     const std::vector<int>& values);
    void RefreshPeerControls();
    void ShowUpdate(int combo, int refresh, int sync, const std::map<int, std::string>& titles,
                    const std::map<int, std::string>& names, const std::vector<int>& values,
                    int32_t updatedOn, int32_t refreshTime, int32_t syncCounter);
    void StopShowing(bool offWindowThread);
    // The drive's parameter set keeps what the tab read, for the other windows and the file.
    void KeepInParameterSet();
    // The typed numbers of a write, checked before anything goes out; false after telling the user.
    bool CheckTyped();
    // Every rule of a write (typed numbers, the functions' dependencies and exclusivity); false
    // after telling the user: nothing is written then.
    bool CheckWriteRules();
    // What the write sends; the fields that show no value are named in skipped.
    IoWritePlan PlanWrite(std::vector<std::string>& skipped);
    bool UpdateModeSelected(int combo, const std::vector<int>& values, int* value) const;

    drive::CParamDw& DebounceReference();

    std::vector<drive::Cio_List*> listed_;
    std::array<Row, kIoRowsPerPage> rows_{};
    int page_ = 1;
    int pageCount_ = 1;
    size_t first_ = 0;
    size_t last_ = 0;
    bool ready_ = false;
    bool functions_ = false;
    // Some listed I/O has a function with a level, a debounce, a termination resistor.
    bool levelColumn_ = false, debounceColumn_ = false, terminationColumn_ = false;
    int32_t resolution_ = 0;
    int32_t version_ = -1;
    bool peer_ = false;
    bool analogUpdate_ = false;
    bool firstShow_ = true;
    bool ioGroupHeld_ = false;
    // The write under way: its plan, the fields it leaves out, the functions the drive took.
    IoWritePlan plan_;
    std::vector<std::string> skipped_;
    std::vector<std::pair<drive::CParamDw*, uint32_t>> taken_;
    std::optional<uint32_t> debounceWritten_;
    int written_ = 0;
    std::map<int, std::string> outputTitles_, outputNames_, analogTitles_, analogNames_;
    std::vector<int> outputValues_, analogValues_;
};

}  // namespace config
