#pragma once
// The bus page laid out from the description (EtherCAT, PROFINET, described CAN): groups of
// labelled values, read once when first shown and then cyclically; one value at a time is edited
// and written with the small "W" button beside it ("X" or Escape drops the edit). The variables of
// up to four bytes are rows of the kit's table (one row per variable, whatever the items and masks
// on it); the longer ones are byte buffers the page uploads itself, once, in the kit's first read.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/BusSettings.h"

class wxStaticBox;
class wxStaticText;

namespace config {

class CdlgBusGeneric : public CBusPage {
  public:
    static constexpr int kWriteButton = IDC_BUS_WRITE;  // "W"
    static constexpr int kDropButton = IDC_BUS_CANCEL;  // "X"
    static constexpr unsigned kRefreshMs = 377;
    static constexpr int kCycleMs = 751;
    // Items past this id are shown and refreshed, but their changes start no edit.
    static constexpr int kLastEditableId = 29060;

    explicit CdlgBusGeneric(drive::CQd& qd);
    ~CdlgBusGeneric() override;

    const GenericBusPage& Layout() const { return page_; }
    void StartCyclicRead() override;
    void StopCyclicRead() override;
    void ShowStatusTexts() override { ShowValues(); }
    // The refresh timer's tick: the values into the controls, unless a write asked to skip it.
    void RefreshValues();
    // The values into the controls now.
    void ShowValues();
    // The item being edited (0: none).
    int EditedItem() const { return edited_; }
    void Write();
    void DropEdit();

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnShowChanged(bool shown) override;
    // The kit's hooks: the first read takes the long variables too; the refresh draws the items.
    void ReadValues(std::vector<ReadSlot>& slots) override;
    void OnValuesShown() override;
    void OnShown() override;
    void OnRefresh() override;

  private:
    struct Bound;
    void PlaceControls();
    void StartEdit(int id);
    std::string ValueText(const Bound& item) const;
    // One item's control set to the drive's value.
    void ShowValue(const Bound& item);
    std::string ControlText(const Bound& item) const;

    GenericBusPage page_;
    std::vector<std::unique_ptr<Bound>> items_;
    std::map<std::string, std::vector<uint8_t>> domains_;
    std::vector<wxStaticBox*> frames_;
    int edited_ = 0;
    int skip_ = 0;
    bool placed_ = false;
    bool longsRead_ = false;
    bool busy_ = false;
};

}  // namespace config
