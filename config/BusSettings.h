#pragma once
// The main window's "Bus" tab: the container CdlgBus and the page of the drive's bus family. The
// fixed pages (CANopen, Modbus RS-485, Profibus) show the DIP-switch address and baud rate, the
// programmed values the user writes, "Use programmed values at startup" and up to four counters;
// the generic page is laid out from the description. Every page reads through a cyclic group of
// the drive object while it shows, and touches the wire only through drive calls.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/BusDescription.h"
#include "config/BusGenericItems.h"
#include "drive/ParamCell.h"
#include "drive/ui/DrivePanel.h"
#include "platform/ui/ControlHost.h"

class wxWindow;

namespace drive {
class CQd;
}

namespace config {

// Control ids of the bus pages.
enum : int {
    IDC_BUS_INFO = 891,
    IDC_BUS_DIP_ADDRESS = 507,
    IDC_BUS_DIP_BAUD = 904,
    IDC_BUS_ADDRESS = 503,
    IDC_BUS_BAUD = 1163,
    IDC_BUS_PARITY = 1164,
    IDC_BUS_STOP_BIT = 1166,
    IDC_BUS_WORD_ORDER = 1167,
    IDC_BUS_USE_PROGRAMMED = 903,
    IDC_BUS_TIMEOUT_FRAME = 1674,
    IDC_BUS_TX_DELAY = 518,
    IDC_BUS_RANGE = 1692,
    IDC_BUS_RANGE_FIXED = 1693,
    IDC_BUS_GROUP = 1689,
    IDC_BUS_ADDRESS_GROUP = 1690,
    IDC_BUS_BAUD_GROUP = 1687,
    IDC_BUS_PROTOCOL_GROUP = 1675,
    IDC_BUS_COUNTERS = 1707,
    IDC_BUS_COUNTER_TITLE = 1699,  // .. 1702
    IDC_BUS_COUNTER_VALUE = 1703,  // .. 1706
    IDC_BUS_WRITE = 1463,
    IDC_BUS_CANCEL = 1165,
    IDC_BUS_SAVE_ALL = 1026,
};

// The page-in-edit mark the main window's tab strip checks: 111 while a page holds edits, -1 after.
constexpr int kBusPageInEdit = 111;
constexpr int kBusPageIdle = -1;
using SetPageInEdit = std::function<void(int)>;

inline constexpr const char* kBusOfflineText =
    "Not available bus information - please connect to a valid connection";

// One bus page: its life as the container shows it. A panel of the window kit: the fixed pages'
// cells are rows of its binding table.
class CBusPage : public drive::ui::DrivePanel {
  public:
    static constexpr unsigned kRefreshTimer = 1235;

    CBusPage(std::vector<platform::ui::ControlSpec> controls, drive::CQd& qd,
             std::vector<drive::ui::Binding> rows = {}, drive::ui::Cycles cycles = {});
    ~CBusPage() override;
    // Makes the page's window inside the container.
    void CreatePage(wxWindow* parent);
    virtual void StartCyclicRead() = 0;
    virtual void StopCyclicRead() = 0;
    // The connection closed: the shown page redraws its status texts.
    virtual void ShowStatusTexts() {}

  protected:
    virtual void OnShowChanged(bool shown) = 0;
    drive::CQd& qd_;
    // The window goes: no more waits in drive calls.
    bool destroying_ = false;
};

// The three pages of fixed layout share their pattern; each names its own controls, description
// and write sequence. The kit reads the page's variables (the description names them), keeps them
// in the page's group and runs its refresh; the page draws them and writes them as the bus pages do.
class CBusFixedPage : public CBusPage {
  public:
    // The kit's refresh timer, stopped while the user edits.
    static constexpr unsigned kRefreshTimer = DriveBindings::kRefreshTimer;

    CBusFixedPage(BusPageKind kind, drive::CQd& qd, SetPageInEdit setPageInEdit);
    ~CBusFixedPage() override;

    BusPageKind Kind() const { return kind_; }
    const FixedBusDescription& Description() const { return description_; }
    // The page description (message 1175): 0 complete, 4 incomplete, 5 no BUS element.
    int LoadDescription(int busType);
    void StartCyclicRead() override;
    void StopCyclicRead() override;
    void ShowStatusTexts() override;
    bool Editing() const { return editing_; }
    // The refresh timer's work (also the first show's immediate refresh).
    void RefreshControls();
    // The user's buttons.
    void Write();
    void Cancel();
    void SaveAll();

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnShowChanged(bool shown) override;
    void OnShown() override;
    void OnValuesShown() override;
    void OnRefresh() override;

  private:
    CBusFixedPage(BusPageKind kind, drive::CQd& qd, SetPageInEdit setPageInEdit,
                  FixedBusDescription description);
    // The page's quantities.
    enum class Q {
        Dip,
        Programmed,
        Address,
        BaudRate,
        TimeOutFrame,
        TxDelay,
        Parity,
        StopBit,
        WordOrder,
        Counter
    };
    // What the drive holds of a quantity: a quantity the description does not name is not in the
    // drive for this page.
    drive::CParamDw::Reading Held(Q quantity, size_t counter = 0) const;
    void SetModified(bool modified);
    void StartTimer();
    void StopTimer();
    void RefreshCombo(int id, drive::CParamDw::Reading r, const std::vector<BusChoice>& table,
                      bool keepOnNotRead);
    void RefreshCheck(int id, drive::CParamDw::Reading r, bool notReadAsReadError);
    void RefreshStatusEdit(int id, drive::CParamDw::Reading r, const std::string& validText,
                           bool keepOnNotRead);
    void FillCombo(int id, const std::vector<BusChoice>& choices);
    bool DriveAvailable() const;
    void MarkAddressWritten();
    void HideAllButtons();

    BusPageKind kind_;
    SetPageInEdit setPageInEdit_;
    FixedBusDescription description_;
    bool timerRunning_ = false;
    bool refocus_ = false;
    bool busy_ = false;
    bool editing_ = false;
    bool writing_ = false;
    bool stopRequest_ = false;
    bool writtenNotSaved_ = false;
};

class CdlgBusCANopen : public CBusFixedPage {
  public:
    CdlgBusCANopen(drive::CQd& qd, SetPageInEdit setPageInEdit)
        : CBusFixedPage(BusPageKind::CANopen, qd, std::move(setPageInEdit)) {}
};
class CdlgBusMB485 : public CBusFixedPage {
  public:
    CdlgBusMB485(drive::CQd& qd, SetPageInEdit setPageInEdit)
        : CBusFixedPage(BusPageKind::MB485, qd, std::move(setPageInEdit)) {}
};
class CdlgBusProfibus : public CBusFixedPage {
  public:
    CdlgBusProfibus(drive::CQd& qd, SetPageInEdit setPageInEdit)
        : CBusFixedPage(BusPageKind::Profibus, qd, std::move(setPageInEdit)) {}
};

// The page laid out from the description (bus type codes 3, 6 and 7).
std::unique_ptr<CBusPage> MakeGenericBusPage(drive::CQd& qd);

// The container of the "Bus" tab: the page of the drive's bus type code.
class CdlgBus : public platform::ui::ControlHost {
  public:
    // Made as a child of the tab strip for the connected drive.
    CdlgBus(wxWindow* parent, drive::CQd& qd, SetPageInEdit setPageInEdit);
    ~CdlgBus() override;

    CBusPage* Page() const { return page_.get(); }
    void ShowBusPage();
    void StopCyclicRead();
    // The shown page starts again (after a reconnection).
    void StartCyclicRead();

  private:
    void OnShowChanged(bool shown);
    drive::CQd& qd_;
    SetPageInEdit setPageInEdit_;
    std::unique_ptr<CBusPage> page_;
};

// The factory the start-up gives the main window for its "Bus" tab.
std::unique_ptr<CdlgBus> MakeBusSettings(wxWindow* parent, drive::CQd& qd, SetPageInEdit setPageInEdit);

}  // namespace config
