#pragma once
// "Phasing" of the servo drives, and what it shares with the integrated motors' "Feedback" page:
// the feedback sensor's values by its type, the Hall lines, the phasing status, the dial of the
// sensor's and the commanded electric angles, the feedback sensor phasing and its test (system
// commands the drive runs by itself, enabled for the run) and Disable. A run the page started
// is stopped (the drive disabled) when the page is left, the sheet closed or the page destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "drive/DriveDescription.h"
#include "drive/MotionGate.h"
#include "drive/MotionTest.h"
#include "drive/ParamCell.h"
#include "setup/MotionPageParts.h"
#include "setup/SetupPage.h"

namespace setup {

enum : int {
    IDC_PH_START = 1102,
    IDC_PH_DISABLE = 1103,
    IDC_PH_SAVE = 1104,
    IDC_PH_TEST_START = 1105,
    IDC_PH_TEST_DISABLE = 1106,
    IDC_PH_ANGLE_ERROR = 1107,
    IDC_PH_SENSOR = 1108,
    IDC_PH_RESOLUTION_USER = 1109,
    IDC_PH_OFFSET_USER = 1110,
    IDC_PH_WINDOW_USER = 1111,
    IDC_PH_ANGLE_GROUP = 1112,
    IDC_PH_HALL_STATUS = 1113,
    IDC_PH_LAMP_U = 1114,
    IDC_PH_LAMP_V = 1115,
    IDC_PH_LAMP_W = 1116,
    IDC_PH_RESOLUTION = 1117,
    IDC_PH_LETTER_U = 1118,
    IDC_PH_LETTER_V = 1119,
    IDC_PH_WINDOW = 1120,
    IDC_PH_TEST_ANGLE = 1121,
    IDC_PH_RESOLUTION_USER_LABEL = 1122,
    IDC_PH_RESOLUTION_USER_UNIT = 1123,
    IDC_PH_OFFSET_USER_LABEL = 1124,
    IDC_PH_OFFSET_USER_UNIT = 1125,
    IDC_PH_WINDOW_USER_UNIT = 1126,
    IDC_PH_WINDOW_USER_LABEL = 1127,
    IDC_PH_HALL_LABEL = 1128,
    IDC_PH_HALL_STATUS_LABEL = 1129,
    IDC_PH_RESOLUTION_LABEL = 1130,
    IDC_PH_RESOLUTION_UNIT = 1131,
    IDC_PH_WINDOW_LABEL = 1132,
    IDC_PH_WINDOW_UNIT = 1133,
    IDC_PH_POLARITY_PICTURE = 1198,
    IDC_PH_LETTER_W = 1697,
    IDC_PH_STATUS = 1100,
    IDC_PH_INFORMATION = 1869,
    IDC_PH_DIAL = 1390,
};

// The value that the test angle's text is written as: tenths of a degree, truncated toward zero.
// None for a text that is no number.
std::optional<int64_t> TestAngleTenths(double typed);
std::optional<int32_t> TestAngleValue(const std::string& text);
// The text of a tenths value with one decimal ("%.1f").
std::string TenthsText(int32_t tenths);

// Which sensor fields the phasing page shows, by the sensor's name and phasing mode.
struct PhasingLayout {
    bool known = false;
    bool resolutionUser = false, offsetUser = false, windowUser = false, offsetLocked = false;
    bool hall = false, resolution = false, window = false;
};
PhasingLayout PhasingLayoutOf(const drive::CSensorCode* sensor);

// What both pages share.
class CPhasingPageBase : public CSetupPage {
  public:
    CPhasingPageBase(std::string title, std::vector<platform::ui::ControlSpec> controls, drive::CQd& qd,
                     std::string helpTopic, std::vector<drive::ui::Binding> bindings = {},
                     drive::ui::Cycles cycles = {});
    ~CPhasingPageBase() override;

    // The buttons, as the user presses them.
    void OnStartPhasing();
    void OnDisable();
    void OnSave();
    void OnStartTest();
    bool RunActive() const { return run_.Active(); }
    // Runs the refresh now (as the timer does).
    void RefreshNow() { Refresh(); }
    const CAngleDial& Dial() const { return dial_; }
    // The phasing status as shown.
    std::string StatusText() const { return fields_.Text(IDC_PH_STATUS); }

    // The controls both pages share: the dial, the commands, the status lines.
    static void AddCommandControls(std::vector<platform::ui::ControlSpec>& specs);

  protected:
    bool OnInitDialog() override;
    bool OnKillActive() override;
    void OnReset() override;
    void OnDestroy() override;
    void OnTimer(unsigned id) override;

    virtual void Refresh() = 0;
    // The common part of the refresh: the phasing status, the lamps, the dial, the test error,
    // the information line, the run's watch.
    void RefreshCommon(const drive::CParamDw& status, const drive::CParamDw* hall,
                       const drive::CParamDw& error, const drive::CParamDw& sensorAngle,
                       const drive::CParamDw& commandedAngle, const drive::CParamDw& managerError);
    void ShowLamps(std::optional<uint32_t> lines);
    void StopRun(drive::MotionEnd how);
    // A run starts, or one is started now (its start's drive call is under way).
    bool Moving() const { return run_.Active() || starting_; }

    // The table row's cell (an unread one when the window has none yet).
    const drive::CParamDw& CellAt(size_t row) const;
    // The test angle the drive holds, in the user's field, when it changed since last shown.
    void ShowTestAngle(const drive::CParamDw& angle);
    void StartTimer();
    CValueFields& Fields() { return fields_; }
    CAngleDial& DialControl() { return dial_; }

  private:
    // The start, through the run's own gate: an end meanwhile leaves nothing more of it to go out.
    void StartRun(const drive::CPhasingStart& start);

    drive::CPhasingRun run_;
    // The run's gate, held open while the drive phases by itself: a loss meanwhile leaves the
    // disable pending, the first write once the drive answers again.
    std::shared_ptr<drive::CMotionGate> runGate_;
    bool starting_ = false;
    // The page's own stops so far: a start cut by one of them is told by that stop.
    int stops_ = 0;
    CValueFields fields_;
    CAngleDial dial_;
    // No status shown yet; the read error shown.
    static constexpr int64_t kStatusUnread = -1;
    int64_t shownStatus_ = 987654321;
    int64_t shownTestAngle_ = 12345678;
    int lamps_[3] = {-1, -1, -1};
    // The drive information field shows the drive's error text (not a line of the page's own).
    bool showsDriveError_ = false;
};

class CPP_Phasing : public CPhasingPageBase {
  public:
    explicit CPP_Phasing(drive::CQd& qd);
    ~CPP_Phasing() override;

    void LeaveModified() override;
    const PhasingLayout& Layout() const { return layout_; }
    // The read status of a variable's cell (kCellNotRead for one the page does not hold).
    uint8_t StatusOf(const std::string& variable) const;

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void OnValuesShown() override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void Refresh() override;

  private:
    // The rows of the page's table, in this order.
    enum Row : size_t {
        kStatus,
        kAngleError,
        kHall,
        kHallAlignment,
        kManagerError,
        kResolutionUser,
        kWindowUser,
        kOffsetUser,
        kSensorAngle,
        kCommandedAngle,
        kResolution,
        kWindow,
        kSensorCode,
        kTestAngle,
        kRowCount
    };
    static std::vector<drive::ui::Binding> Rows();
    void ApplyLayout(int32_t code, bool read);
    void ShowPictures(uint32_t polarity);

    std::map<uint16_t, std::string> hallTitles_;
    PhasingLayout layout_;
    bool shownOnce_ = false;
    int64_t shownPolarity_ = 12345678;
};

}  // namespace setup
