#pragma once
// What the axis scaling and the polarity pages share: the motor polarity test run by the drive's
// function generator. A grid of test parameters (presets of the description, in the user's units),
// "Load presets", Start, Stop and Disable, the position, the drive state and the information line.
// The test's worker and stop paths are drive::CProfileTest; this page starts it, sees it end on
// its refresh, writes the closing disable, and takes the same stop path for Stop, Disable, a page
// left, a sheet closed and a page destroyed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/MotionPresets.h"
#include "drive/MotionTest.h"
#include "setup/MotionPageParts.h"
#include "setup/SetupPage.h"

namespace controls {
class CGridCtrl;
}  // namespace controls

namespace setup {

enum : int {
    IDC_PT_LOAD_PRESETS = 522,
    IDC_PT_START = 520,
    IDC_PT_STOP = 895,
    IDC_PT_DISABLE = 896,
    IDC_PT_POSITION = 663,
    IDC_PT_POSITION_UNIT = 1036,
    IDC_PT_STATE = 1424,
    IDC_PT_INFORMATION = 1869,
    IDC_PT_REFERENCE = 1120,
    // What the test's reference is, beside its title.
    IDC_PT_REFERENCE_KIND = 1341,
    IDC_PT_GRID = 1898,
    IDC_PT_FORWARD = 1151,
    IDC_PT_REVERSE = 1150,
};

class CProfileTestPage : public CSetupPage {
  public:
    struct Options {
        std::string reference;  // the variable the test's reference goes to
        unsigned timer = 1234;
        unsigned timerMs = 300;
        // Torque presets are given in tenths.
        bool torqueTenths = false;
    };

    CProfileTestPage(std::string title, std::vector<platform::ui::ControlSpec> controls, drive::CQd& qd,
                     std::string helpTopic, Options options, std::vector<drive::ui::Binding> bindings = {},
                     drive::ui::Cycles cycles = {});
    ~CProfileTestPage() override;

    // The buttons, as the user presses them.
    void OnLoadPresets();
    void OnStart();
    void OnStopButton();
    void OnDisableButton();

    bool TestRunning() const { return test_.Running(); }
    int TestStatus() const { return status_; }
    const drive::CTestMotorPolarity& TestDescription() const { return description_; }
    // The value texts of the grid, in row order.
    std::vector<std::string> ParameterTexts() const;
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    // Runs the refresh now (as the timer does).
    void RefreshNow() { Refresh(); }

    // The common controls, placed by the page: the grid and its buttons.
    static void AddTestControls(std::vector<platform::ui::ControlSpec>& specs, int x, int y, int width);
    // The position, the drive state and the information line, from y on.
    static void AddStatusControls(std::vector<platform::ui::ControlSpec>& specs, int y);

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnReset() override;
    void OnSheetGoing() override;
    void OnDestroy() override;
    void OnTimer(unsigned id) override;
    void OnEditChanged(bool editing) override;

    // ---- what the pages add ----
    virtual std::string TestCommand() const = 0;
    // The counts per revolution that "rule0" stands for.
    virtual uint32_t PresetResolution() = 0;
    // After the common checks, before anything goes to the drive: false refuses the start.
    virtual bool ConfirmStart() { return true; }
    virtual void OnTestStarted() {}
    // The test's worker ended (ranToEnd: the reference ran its course and the page disabled the
    // drive) or was stopped.
    virtual void OnTestEnded(int status, bool ranToEnd) {
        (void)status;
        (void)ranToEnd;
    }
    // The page's own part of the refresh (before the information line).
    virtual void RefreshOwn() {}
    // Cells the page's group keeps fresh besides the reference.
    virtual std::vector<GroupCell> OwnGroupCells() { return {}; }
    virtual void OnFirstShow() {}

    void LoadPresets();
    void StopTest(drive::MotionEnd how);
    bool StartAllowed() const;
    void EnableStart();
    CValueFields& Fields() { return fields_; }
    drive::CProfileTest& Test() { return test_; }
    const Options& TestOptions() const { return options_; }

  private:
    void SetupGrid();
    void Refresh();
    void EndTest();
    void StartGroup();
    std::array<int32_t, 4> UnitSnapshot();

    Options options_;
    drive::CProfileTest test_;
    drive::CTestMotorPolarity description_;
    std::unique_ptr<controls::CGridCtrl> grid_;
    CValueFields fields_;
    drive::CParamDw reference_;
    int group_ = -1;
    int status_ = drive::CProfileTest::kIdle;
    bool firstShow_ = true;
    bool stopping_ = false;
    std::array<int32_t, 4> units_{};
    std::string message_;
};

}  // namespace setup
