#pragma once
// "Polarity" of the servo drives: the motor's polarity as two radio buttons with a picture (the
// sheet's Write writes "Polarity"), the phasing status, and the motor polarity test through the
// drive's reference selector ("RefSelector"): after a test that ran to its end the user answers
// whether the motor turned in the positive direction shown.

#include <cstdint>

#include "drive/ParamCell.h"
#include "setup/ProfileTestPage.h"

namespace setup {

enum : int {
    IDC_POL_PICTURE = 1197,
    IDC_POL_QUESTION = 1273,
    IDC_POL_YES = 1097,
    IDC_POL_NO = 1098,
    IDC_POL_RESULT_LABEL = 1274,
    IDC_POL_RESULT = 1099,
    IDC_POL_PHASING = 1100,
};

// The picture of a polarity: a linear motor's whatever the value, else normal or inverted.
int PolarityPicture(bool linear, uint32_t polarity);
// The drive's types whose polarity test asks no question.
bool PolarityHidesAnswer(int deviceType);

class CPP_Polarity : public CProfileTestPage, public CPolarityPageOps {
  public:
    explicit CPP_Polarity(drive::CQd& qd);

    bool PolarityBoxChecked() const override;
    bool AbsoluteSensor() const override { return absoluteSensor_; }
    void LeaveModified() override;

    void OnYes();
    void OnNo();
    int Picture() const { return picture_; }
    bool HidesAnswer() const { return hideAnswer_; }

  protected:
    bool OnInitDialog() override;
    std::string TestCommand() const override { return "SYS_CV_TN_MANUAL_PRF_POS_OL"; }
    uint32_t PresetResolution() override;
    void OnTestStarted() override;
    void OnTestEnded(int status, bool ranToEnd) override;
    void RefreshOwn() override;
    void OnValuesShown() override;

  private:
    void Choose(uint32_t polarity);
    void ShowPicture(uint32_t polarity);
    void AskAnswer(bool ask);

    bool hideAnswer_ = false;
    bool absoluteSensor_ = false;
    bool filling_ = false;
    int64_t shownPolarity_ = 12345678;
    // No status shown yet; the read error shown.
    static constexpr int64_t kPhasingUnread = -1;
    int64_t shownPhasing_ = 987654321;
    int picture_ = 0;
};

}  // namespace setup
