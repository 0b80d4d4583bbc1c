#pragma once
// "Phase / Direction": short test moves that the drive runs by itself in its tuning mode. MOVE runs
// the phasing move (91) and judges it from the position before and after and the user's YES or NO;
// POS and NEG run the direction test (91, 92) while the page's watcher waits for the drive to end
// it. Its write (the sheet's Write) sets the motor's positive direction ("Polarity"). Every way out
// of a move (its STOP buttons, the page left, the sheet closed) stops the drive the same way.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "drive/MotionTest.h"
#include "drive/ParamCell.h"
#include "drive/TuningWatcher.h"
#include "setup/MotionPageParts.h"
#include "setup/SetupPage.h"

namespace setup {

enum : int {
    IDC_AP_TORQUE_LIMITER = 516,
    IDC_AP_RELATIVE_POSITION = 517,
    IDC_AP_SPEED = 518,
    IDC_AP_CURRENT = 519,
    IDC_AP_NEG = 893,
    IDC_AP_POS = 894,
    IDC_AP_STOP_MOVE = 895,
    IDC_AP_MOVE = 896,
    IDC_AP_STOP_DIRECTION = 897,
    IDC_AP_YES = 898,
    IDC_AP_NO = 899,
    IDC_AP_FORWARD = 1150,
    IDC_AP_REVERSE = 1151,
    IDC_AP_PICTURE = 1197,
    IDC_AP_RESULT = 1425,
    // The direction test's own result line, in its frame: the two tests never share one.
    IDC_AP_DIRECTION_RESULT = 1426,
    IDC_AP_POSITION_UNIT = 1301,
    IDC_AP_SPEED_UNIT = 1302,
    IDC_AP_SENSOR_POSITION = 1310,
    IDC_AP_POSITION = 663,
    IDC_AP_POSITION_LABEL = 1306,
    IDC_AP_STATE = 1424,
    IDC_AP_INFORMATION = 1869,
};

// The tuning commands of the moves.
constexpr uint32_t kPhaseMoveForward = 91, kPhaseMoveBackward = 92;

// The motor sensor's text for a motor that did not move (state s, encoder flag e); none when the
// user is asked (s 0 and e clear).
std::optional<std::string> AutophaseSensorText(int sensorState, bool encoder);
// The result of the phasing move, start S, final F, the user's answer.
std::string AutophaseResult(int64_t start, int64_t final, bool yes, int sensorState, bool encoder);

class CPP_Autophase : public CSetupPage {
  public:
    explicit CPP_Autophase(drive::CQd& qd);
    ~CPP_Autophase() override;

    // The sheet's Write is the kit's: "Polarity" from the direction choice.
    void LeaveModified() override;

    // A test runs from its start to its end: its gate is held meanwhile.
    bool Running() const { return runGate_ != nullptr; }
    // The buttons, as the user presses them (the tests and journeys click them).
    void OnMove();
    void OnDirection(uint32_t command);
    void OnStop();
    // The picture shown (its resource).
    int Picture() const { return picture_; }

  protected:
    // The write: an enabled drive is disabled first (the user agreeing), "Polarity" written, and
    // the drive enabled again.
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void OnAfterWrite(int failed) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnReset() override;
    void OnDestroy() override;
    void OnRefresh() override { Refresh(); }

  private:
    // Questions, writes and the command; true when the move started.
    bool StartMovement(uint32_t command);
    void EndMove(uintptr_t mark);
    void EndDirection(uintptr_t why);
    void StopMotion(drive::MotionEnd how);
    void Answer(bool yes);
    void Refresh();
    void SetDefaults();
    void LockForTest(bool lock, bool direction);
    void ShowPicture(int resource);
    std::string PositionText(const drive::CParamDw& cell, bool present) const;

    drive::CTuningWatcher watcher_;
    drive::CDirectionWatch direction_;
    CValueFields fields_;
    bool stopping_ = false;
    bool directionTest_ = false;
    // The drive object's count of disables when the test's move started: one counted since came
    // from elsewhere (the main window's Drive disable) and cut the move.
    uint64_t disableMark_ = 0;
    // The move was cut by a disable from elsewhere: told, and no result is asked for.
    bool CutByDisable();
    // The running test's gate, held from its start to its end: the drive's loss closes it and
    // leaves the test's end pending for the drive's return; the page then ends the test as a
    // disable from elsewhere does.
    std::shared_ptr<drive::CMotionGate> runGate_;
    bool CutByLoss();
    // Ends a test cut from elsewhere, `text` under it.
    void EndCut(const std::string& text);
    // Where the running test's result goes: the direction test's line or the phasing move's.
    int ResultField() const { return directionTest_ ? IDC_AP_DIRECTION_RESULT : IDC_AP_RESULT; }
    int directionChoice_ = 1;  // 1 forward
    // The drive was enabled when the write began.
    bool enabledBeforeWrite_ = false;
    bool filling_ = false;
    int64_t start_ = 0, final_ = 0;
    // The direction test's own start: a phasing move's answer still due is judged from its own.
    int64_t directionStart_ = 0;
    bool directionStartKnown_ = false;
    drive::CQd::CMotorSensorRecord sensor_;
    // "AutotuningState" of the description: the title of each tuning state.
    std::map<uint32_t, std::string> autotuningTexts_;
    int picture_ = 0;
};

}  // namespace setup
