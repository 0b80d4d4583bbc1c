#pragma once
// The bus page laid out from the description (EtherCAT, PROFINET, described CAN): groups of
// labelled values, read once when first shown and then cyclically; one value at a time is edited
// and written with the small "W" button beside it ("X" or Escape drops the edit).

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

    explicit CdlgBusGeneric(drive::CQd& qd);
    ~CdlgBusGeneric() override;

    const GenericBusPage& Layout() const { return page_; }
    void StartCyclicRead() override;
    void StopCyclicRead() override;
    void ShowStatusTexts() override { RefreshControls(); }
    void RefreshControls();
    // The item being edited (0: none).
    int EditedItem() const { return edited_; }
    void Write();
    void DropEdit();

  protected:
    bool OnInitDialog() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    void OnShown(bool shown) override;

  private:
    struct Bound;
    void FirstShow();
    void PlaceControls();
    void StartEdit(int id);
    std::string ValueText(const Bound& item) const;
    std::string ControlText(const Bound& item) const;

    GenericBusPage page_;
    std::vector<std::unique_ptr<Bound>> items_;
    std::map<std::string, std::unique_ptr<drive::CParamDw>> cells_;
    std::map<std::string, std::vector<uint8_t>> domains_;
    std::vector<wxStaticBox*> frames_;
    int edited_ = 0;
    int group_ = -1;
    int skip_ = 0;
    bool firstShow_ = true;
    bool busy_ = false;
    bool timerRunning_ = false;
};

}  // namespace config
