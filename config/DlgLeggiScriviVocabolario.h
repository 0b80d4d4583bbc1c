#pragma once
// The "Object dictionary" window: every item of the connected node's dictionary, found by title,
// Modbus or fieldbus address, read once or every second, written, and domain items moved to and
// from files. Titles that are dotted paths also show as a tree, built on a thread of its own.

#include <memory>
#include <string>
#include <vector>

#include "config/ObjectDictionary.h"
#include "foundation/MessageIds.h"
#include "platform/ui/ControlHost.h"

class wxListCtrl;
class wxTreeCtrl;
class wxTreeItemId;

namespace drive {
class CQd;
}  // namespace drive

namespace config {

enum : int {
    IDC_VOCAB_LIST = 507,
    IDC_VOCAB_TREE = 502,
    IDC_VOCAB_FILTER = 518,
    IDC_VOCAB_FILTER_CLEAR = 521,
    IDC_VOCAB_FILTER_APPLY = 1146,
    IDC_VOCAB_TREE_VIEW = 1362,
    IDC_VOCAB_LIST_VIEW = 1363,
    IDC_VOCAB_NAME = 510,
    IDC_VOCAB_COE = 505,
    IDC_VOCAB_COE_LABEL = 1131,
    IDC_VOCAB_MODBUS = 503,
    IDC_VOCAB_VALUE = 504,
    IDC_VOCAB_HEX = 506,
    IDC_VOCAB_FILE = 519,
    IDC_VOCAB_SIZE = 520,
    IDC_VOCAB_STATUS = 523,
    IDC_VOCAB_DESCR = 2013,
    IDC_VOCAB_DESCRIPTION_FILE = 1884,
    IDC_VOCAB_SHOW_MODBUS = 516,
    IDC_VOCAB_SHOW_COE = 517,
    IDC_VOCAB_ADDRESS_GROUP = 1690,
    IDC_VOCAB_CONTINUOUS = 522,
    IDC_VOCAB_PAUSE = 1101,
    IDC_VOCAB_READ = 622,
    IDC_VOCAB_WRITE = 623,
    IDC_VOCAB_CLOSE = 2,
    IDC_VOCAB_HELP = 2011,
    IDC_VOCAB_COLLAPSE = 1174,
    IDC_VOCAB_EXPAND = 1175,
    IDC_VOCAB_LOCATE = 1176,
};

constexpr unsigned kVocabularyTimer = 153;
constexpr const char* kVocabularyHelpTopic = "Tunova.chm::/ID_SECT_VocabolarioObj.htm";

class CdlgLeggiScriviVocabolario : public platform::ui::Dialog {
  public:
    explicit CdlgLeggiScriviVocabolario(drive::CQd& qd);
    ~CdlgLeggiScriviVocabolario() override;

    bool DottedNames() const { return dotted_; }
    bool TreeMode() const { return treeMode_; }
    const std::vector<VocabItem>& Items() const { return items_; }
    const ObjectDictionaryRows& Rows() const { return rows_; }
    int SelectedRow() const { return selected_; }
    // As the user's Read and Write buttons.
    void Read(bool continuous = false);
    void Write();
    void Help();

  protected:
    bool OnInitDialog() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    void OnCancel() override;

  private:
    class VirtualList;

    void LoadItems();
    int ColumnWidth(int column) const;
    void SetColumns();
    void ApplyFilter();
    void RefillList();
    void SelectRow(int row, bool force);
    void ClearSelection(int keepEdit);
    void OnSearchEdit(int id);
    void OnColumnClick(int column);
    void OnValueChanged(bool fromHex);
    void OnTreeSelection();
    void OnTreeReady();
    void LocateInTree(const std::string& title);
    void SetViewMode(bool tree);
    void StopContinuous();
    void SetEditText(int id, const std::string& text);
    const VocabItem* SelectedItem() const;
    bool ReadDomain(const VocabItem& item, bool continuous);
    void WriteDomain(const VocabItem& item);
    void Refuse(const std::string& text);

    drive::CQd& qd_;
    std::vector<VocabItem> items_;
    ObjectDictionaryRows rows_;
    std::unique_ptr<VocabTreeBuilder> builder_;
    VirtualList* list_ = nullptr;
    wxTreeCtrl* tree_ = nullptr;
    bool dotted_ = false;
    bool treeMode_ = true;
    std::string filter_;
    int selected_ = -1;
    std::string refusal_;
    bool guard_ = false;       // the window itself changes edits or selections
    bool valueGuard_ = false;  // value and hex follow each other
    bool paused_ = false;
};

// The dictionary window of the main window: modeless, one at a time.
class ObjectDictionaryWindow {
  public:
    explicit ObjectDictionaryWindow(drive::CQd& qd) : qd_(qd) {}
    ~ObjectDictionaryWindow();
    void Open(wxWindow* parent);
    bool IsOpen() const;
    void Close();
    void Help();
    CdlgLeggiScriviVocabolario* Dialog() const { return dialog_.get(); }

  private:
    drive::CQd& qd_;
    std::unique_ptr<CdlgLeggiScriviVocabolario> dialog_;
};

}  // namespace config
