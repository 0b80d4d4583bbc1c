#pragma once
// The regulator setup window against the simulated regulator (the program's own description of
// it) in this process, over Modbus TCP: the window opened as the program opens it, the main page's
// messages recorded, and the grids' cells typed into as their in-place editors end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/GridCtrl.h"
#include "drive/QdHost.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "regulator/DlgXulSetup.h"
#include "regulator/QdTabCtrl.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/PromptScope.h"

namespace regtest {

// The simulated regulator's description, as the program's data folder holds it.
inline std::filesystem::path RegulatorDescription() {
    return drivetest::SimDescription().parent_path() / "3456_1_0_0.xml";
}

// Records the main page's messages, as the program's main dialog receives them.
class MainPageHost : public drive::CQdHost {
  public:
    platform::WindowHandle PageWindow(drive::CFramePage page) const override {
        return page == drive::CFramePage::MainDialog ? sink.Handle() : 0;
    }
    platform::RecordingSink sink;
};

class XulWindowTest : public windowtest::DriveWindowFixture {
  protected:
    XulWindowTest() : DriveWindowFixture("regulator", RegulatorDescription()) {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        ASSERT_TRUE(Connect(windowtest::Route::Tcp));
        Qd().SetHost(&host_);
        window_ = std::make_unique<regulator::XulSetupWindow>(Qd());
    }
    void TearDown() override {
        if (window_) window_->Close();
        window_.reset();
        platform::ui::ProcessPending();
        Qd().SetHost(nullptr);
        DriveWindowFixture::TearDown();
    }

    // Xul -> Xul setup... as the program's opener does it; the first page has read the drive.
    regulator::CDlgXulSetup& Open() {
        window_->Open(Frame());
        EXPECT_TRUE(window_->IsOpen());
        Until([&] { return Tab().Page(Tab().GetCurSel())->Group() >= 0; }, "the first page's group");
        return *window_->Window();
    }
    regulator::CDlgXulSetup& Window() { return *window_->Window(); }
    regulator::QdTabCtrl& Tab() { return *window_->Window()->Tab(); }
    // The user's click on a tab; the page shown has read the drive.
    bool ShowTab(int index) {
        if (!Tab().SetActiveTab(index)) return false;
        platform::ui::ProcessPending();
        return Tab().GetCurSel() == index;
    }

    // Pumps the window thread until `done` holds (false after `ms`).
    static bool Until(const std::function<bool()>& done, const std::string& what, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "waited in vain for " << what;
                return false;
            }
            platform::ui::ProcessPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The value text of a grid's row.
    static std::string ValueOf(regulator::CParamGrid& grid, const std::string& variable) {
        regulator::ParamRow* row = grid.Find(variable);
        return row != nullptr ? grid.ValueTextOf(*row) : "<no row " + variable + ">";
    }
    // Types into a value cell: the grid takes the text and tells the page, as its editor's end does.
    static void Type(regulator::CParamGrid& grid, const std::string& variable, const std::string& text) {
        regulator::ParamRow* row = grid.Find(variable);
        ASSERT_NE(row, nullptr) << variable;
        grid.Grid()->OnEndEditCell(row->row, regulator::CParamGrid::kValueColumn, text);
    }

    // The main page's parameters-written notices, wParam by wParam.
    std::vector<uintptr_t> WrittenNotices() {
        platform::ui::ProcessPending();
        std::vector<uintptr_t> out;
        for (const platform::Message& m : host_.sink.Messages())
            if (m.msg == foundation::kMainDlgParametersWrittenMessage) out.push_back(m.wParam);
        return out;
    }
    // The values the drive received for a variable, in order.
    std::vector<int64_t> WritesOf(const std::string& variable) {
        std::vector<int64_t> out;
        for (const drivesim::SimWrite& w : Model().Writes())
            if (w.name == variable && w.value && w.refusal == drivesim::Refusal::None)
                out.push_back(*w.value);
        return out;
    }
    // The texts the user was told (message boxes and the drive object's reports).
    std::string Told() { return platformtest::AskedText(Prompts()); }
    void Picture(const std::string& name) {
        if (!window_ || !window_->IsOpen()) return;
        wxWindow* w = window_->Window()->Wx();
        w->Refresh();
        w->Update();
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(w, DriveWindowFixture::Picture(name)));
    }

    MainPageHost host_;
    std::unique_ptr<regulator::XulSetupWindow> window_;
};

}  // namespace regtest
