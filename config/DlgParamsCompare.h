#pragma once
// "Compare parameters files": two parameter files (either one read from the connected drive on
// the spot) compared parameter by parameter, and the differences exported through a template.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/ParamsCompare.h"
#include "platform/ui/ControlHost.h"

namespace controls {
class CGridCtrl;
}  // namespace controls
namespace drive {
class CQd;
}  // namespace drive

namespace config {

enum : int {
    IDC_CMP_FILE1 = 517,
    IDC_CMP_FILE2 = 518,
    IDC_CMP_BROWSE1 = 2010,
    IDC_CMP_BROWSE2 = 2011,
    IDC_CMP_ONLINE1 = 528,
    IDC_CMP_ONLINE2 = 529,
    IDC_CMP_GRID = 1998,
    IDC_CMP_DETAILS = 1712,
    IDC_CMP_EXPORT = 522,
    IDC_CMP_REFRESH = 2001,
    IDC_CMP_OK = 1,
};

enum : int {
    IDC_TEMPSEL_FORMAT = 595,
    IDC_TEMPSEL_DESCR = 2013,
    IDC_TEMPSEL_BY_NAME = 1179,
    IDC_TEMPSEL_BY_MODBUS1 = 1180,
    IDC_TEMPSEL_BY_CAN1 = 1181,
    IDC_TEMPSEL_BY_MODBUS2 = 1182,
    IDC_TEMPSEL_BY_CAN2 = 1183,
};

// The template and sort order of an export.
class CDlgParamTempSel : public platform::ui::Dialog {
  public:
    CDlgParamTempSel(const std::vector<ExportTemplate>& templates, int index, int sort);
    int Index() const { return index_; }
    int Sort() const { return sort_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void ShowDescription();

    const std::vector<ExportTemplate>& templates_;
    int index_;
    int sort_;
};

class CDlgParamsCompare : public platform::ui::Dialog {
  public:
    explicit CDlgParamsCompare(drive::CQd& qd);
    ~CDlgParamsCompare() override;

    void Compare();
    const std::vector<ParamDiff>& Diffs() const { return result_.diffs; }
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    // The file an edit stands for: the one it names, or the drive's parameters "Read online" read.
    std::filesystem::path PathOf(int edit) const;
    // The folders export templates come from, in order.
    static std::vector<std::filesystem::path> TemplateFolders();
    // Writes an export whole or not at all; an existing file is replaced only when the user says
    // so, a failure is told. True when written.
    static bool SaveExport(const std::filesystem::path& target, const std::string& text);

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

  private:
    void Browse(int edit);
    void ReadOnline(int edit);
    // Forgets what "Read online" read into the edit, and its file.
    void DropOnline(int edit);
    void Export();
    void FillGrid();
    void ShowDetails(int row);
    std::vector<VocabularyFile> KnownVocabularies();

    drive::CQd& qd_;
    std::unique_ptr<controls::CGridCtrl> grid_;
    CompareResult result_;
    int startWidth_ = 0;
    // Per edit, the temporary file "Read online" made: reused while the dialog lives, deleted when
    // it goes; and what the edit shows of it (the drive, not the file).
    std::map<int, std::filesystem::path> ownTemps_;
    std::map<int, std::string> onlineText_;
};

}  // namespace config
