#pragma once
// The motor selection lists: a grid of the offered motors, one row per motor and one column per
// motor attribute, from which the user picks one motor or several. CDlgMotorSelect serves
// integrated-motor drives (columns from the family's "Attributes"), CDlgMotorSelection the others
// (columns from the motor database's "View").

#include <memory>
#include <string>
#include <vector>

#include "drive/MotorDatabase.h"
#include "platform/ui/ControlHost.h"

namespace controls {
class CGridCtrl;
class CDlgItemResizer;
struct GridDispInfo;
}  // namespace controls

namespace drive {
class CQd;
}

namespace config {

constexpr int IDC_MSEL_GRID = 1492;
constexpr int IDC_MSEL_SELECT_ALL = 503;
constexpr int IDC_MSEL_UNSELECT_ALL = 504;

// printf conversions of a "View" column's format: the format (after "%") holds one conversion with
// flags, width, precision and a length modifier for numbers; 'i' integer, 'd' double, 's' text, 0
// refused.
char FormatConversion(const std::string& format);
// The attribute's text through the column's format; the text as stored when the format is refused.
std::string FormatColumnText(const std::string& format, const std::string& text);
// A number as the numeric sort reads it: texts that are no finite number count as 0.0.
double SortNumber(const std::string& text);

class CMotorSelectionDialogBase : public platform::ui::Dialog {
  public:
    CMotorSelectionDialogBase(const drive::MotorSelectionRequest& request, std::vector<uint16_t>& selection);
    ~CMotorSelectionDialogBase() override;
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    // Rows (from 1) as shown: the motor index each shows.
    virtual int MotorOfRow(int row) const = 0;
    int RowOfMotor(int motor) const;
    std::string CellText(int row, int col) const;
    // The rows selected now (from 1).
    std::vector<int> SelectedRows() const;
    void SelectRow(int row);
    // A header click (row 0) or a double click on a data row, as the grid tells it.
    void ClickHeader(int col);
    void DoubleClickRow(int row);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    virtual void BuildGrid() = 0;
    virtual void SortByColumn(int col) = 0;
    intptr_t OnNotify(intptr_t record);

    drive::MotorSelectionRequest request_;
    std::vector<uint16_t>& selection_;
    std::unique_ptr<controls::CGridCtrl> grid_;
    std::unique_ptr<controls::CDlgItemResizer> resizer_;
    int preselected_ = -1;
};

class CDlgMotorSelect : public CMotorSelectionDialogBase {
  public:
    CDlgMotorSelect(const drive::MotorSelectionRequest& request, foundation::CXmlNode* attributes,
                    std::vector<uint16_t>& selection);
    ~CDlgMotorSelect() override;
    int MotorOfRow(int row) const override;

  protected:
    void BuildGrid() override;
    void SortByColumn(int col) override;

  private:
    struct Column {
        foundation::CXmlNode* attr;
        uint32_t background;
    };
    bool DispInfo(controls::GridDispInfo* info);
    foundation::CXmlNode* attributes_;
    std::vector<Column> columns_;
    std::vector<int> order_;  // row r shows motor order_[r - 1]
    std::string preselectedId_;
    int sortColumn_ = -1;
    bool sortAscending_ = false;
};

class CDlgMotorSelection : public CMotorSelectionDialogBase {
  public:
    CDlgMotorSelection(const drive::MotorSelectionRequest& request, foundation::CXmlNode* view,
                       std::vector<uint16_t>& selection);
    int MotorOfRow(int row) const override;

  protected:
    void BuildGrid() override;
    void SortByColumn(int col) override;

  private:
    foundation::CXmlNode* view_;
    std::vector<foundation::CXmlNode*> columns_;
    int sortColumn_ = 0;
    bool sortAscending_ = true;
};

// The selection lists as the drive object opens them (registered by the program's start-up).
class CMotorSelectionDialogs : public drive::IMotorSelectionDialogs {
  public:
    int SelectByFamily(const drive::MotorSelectionRequest& request, foundation::CXmlNode* attributes,
                       std::vector<uint16_t>& selection) override;
    int SelectFromView(const drive::MotorSelectionRequest& request, foundation::CXmlNode* view,
                       std::vector<uint16_t>& selection) override;
};

}  // namespace config
