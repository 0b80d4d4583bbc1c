/*
 * Lets the user choose the motor's polarity and check it with a test move. OnInitDialog wires the
 * two radio buttons to Choose and the two answers to OnYes and OnNo. The profile test base reports
 * through OnTestStarted and OnTestEnded, which decide when the answers can be pressed. RefreshOwn
 * brings the drive's values to the screen, except that the polarity waits while the user is
 * editing. Choose and RefreshOwn share shownPolarity_, the polarity last shown, and filling_,
 * which tells a fill by the page from a click.
 */
#include "setup/PolarityPage.h"

#include <vector>

#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "setup/DriveSetupSheet.h"
#include "setup/PagePicture.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

// The one polarity value treated as inverted. Any other, such as 0 or 64, is shown as the normal
// direction.
constexpr uint32_t kInverted = 192;
constexpr uint32_t kPictureBackdrop = 0xECE9D8;
constexpr int kPictureLinear = 582, kPictureNormal = 1029, kPictureInverted = 1030;

enum : int {
    IDC_POL_GROUP = 1380,
    IDC_POL_PHASING_LABEL,
    IDC_POL_TEST_GROUP,
    IDC_POL_STEP1,
    IDC_POL_STEP2,

};

// YES and NO start disabled, since there is nothing to answer until a test has run; AskAnswer
// enables them. The test controls begin at y = 124, under step 2, and the question at 230 has to
// stay below them.
std::vector<platform::ui::ControlSpec> PolarityControls() {
    std::vector<platform::ui::ControlSpec> specs = {
        {IDC_POL_GROUP, ControlKind::GroupBox, "Polarity", 0, DluRect{7, 4, 200, 84}},
        {IDC_PT_REVERSE, ControlKind::Radio, "Reverse", st::Group, DluRect{16, 24, 70, 10}},
        {IDC_PT_FORWARD, ControlKind::Radio, "Forward", 0, DluRect{16, 44, 70, 10}},
        {IDC_POL_PICTURE, ControlKind::Picture, "", 0, DluRect{110, 12, 64, 64}},
        {IDC_POL_PHASING_LABEL, ControlKind::Static, "Phasing status:", 0, DluRect{216, 14, 60, 8}},
        {IDC_POL_PHASING, ControlKind::Static, "", 0, DluRect{278, 12, 150, 12}},
        {IDC_POL_TEST_GROUP, ControlKind::GroupBox, "Test motor polarity", 0, DluRect{7, 92, 481, 164}},
        {IDC_POL_STEP1, ControlKind::Static, "1. Make sure the motor is free to move.", 0,
         DluRect{14, 104, 300, 8}},
        {IDC_POL_STEP2, ControlKind::Static, "2. Set the parameters:", 0, DluRect{14, 114, 300, 8}},
    };
    CProfileTestPage::AddTestControls(specs, 14, 124, 466);
    specs.emplace_back(
        IDC_POL_QUESTION, ControlKind::Static,
        "3. Has motor moved according to the positive polarity displayed in the image 'Polarity'?", 0,
        DluRect{14, 230, 320, 8});
    specs.emplace_back(IDC_POL_YES, ControlKind::Button, "YES", st::Disabled, DluRect{340, 227, 50, 14});
    specs.emplace_back(IDC_POL_NO, ControlKind::Button, "NO", st::Disabled, DluRect{396, 227, 50, 14});
    specs.emplace_back(IDC_POL_RESULT_LABEL, ControlKind::Static, "4. Result:", 0, DluRect{14, 244, 40, 8});
    specs.emplace_back(IDC_POL_RESULT, ControlKind::Static, "", 0, DluRect{56, 244, 300, 8});
    CProfileTestPage::AddStatusControls(specs, 264);
    return specs;
}

}  // namespace

// A linear motor has a single picture, so its polarity is not looked at.
int PolarityPicture(bool linear, uint32_t polarity) {
    if (linear) return kPictureLinear;
    return polarity == kInverted ? kPictureInverted : kPictureNormal;
}

bool PolarityHidesAnswer(int deviceType) {
    return deviceType == 1 || deviceType == 8;
}

// The phasing status, kept fresh, and whether the drive's sensor is absolute.
enum : size_t { kPhasingRow, kAbsoluteRow };

// The two cell rows must stand in the order of kPhasingRow and kAbsoluteRow, because Reading()
// finds them by position.
CPP_Polarity::CPP_Polarity(drive::CQd& qd)
    : CProfileTestPage("Polarity", PolarityControls(), qd, "Tunova.chm::/ID_PAR_PAG_Polarity.html",
                       Options{"RefSelector", 1234, 300, false},
                       {drive::ui::CellRow("SensorPhasingStatus"), drive::ui::CellRow("AbsSensorMode")},
                       drive::ui::Cycles{300, {639}}) {}

bool CPP_Polarity::OnInitDialog() {
    if (!CProfileTestPage::OnInitDialog()) return false;
    // Fixed here for the life of the page. The answer controls are hidden once, and AskAnswer then
    // leaves them alone.
    hideAnswer_ = PolarityHidesAnswer(Drive().State().group);
    Fields().Create(*this, {IDC_POL_PHASING});
    if (hideAnswer_)
        for (int id : {IDC_POL_QUESTION, IDC_POL_RESULT_LABEL, IDC_POL_RESULT, IDC_POL_YES, IDC_POL_NO})
            ShowItem(id, false);
    OnCommand(IDC_PT_REVERSE, platform::ui::Notify::Clicked, [this] { Choose(0); });
    OnCommand(IDC_PT_FORWARD, platform::ui::Notify::Clicked, [this] { Choose(kInverted); });
    OnCommand(IDC_POL_YES, platform::ui::Notify::Clicked, [this] { OnYes(); });
    OnCommand(IDC_POL_NO, platform::ui::Notify::Clicked, [this] { OnNo(); });
    // Gives the page a picture before the first polarity has been read; RefreshOwn replaces it
    // when the drive's value differs.
    ShowPicture(0);
    return true;
}

void CPP_Polarity::OnValuesShown() {
    const auto mode = Reading(kAbsoluteRow);
    // A cell that is unread or in error counts as no absolute sensor, and so does any valid value
    // other than 1.
    absoluteSensor_ = mode.status == drive::kCellValid && mode.value == 1;
}

// Returns 0 when the parameter is missing or not valid, so a caller has to take 0 as unknown.
uint32_t CPP_Polarity::PresetResolution() {
    const drive::CParamDw* resolution = Drive().CurrentSet().FindNamed("PositionResolution");
    return resolution != nullptr && resolution->IsValid() ? resolution->Value() : 0;
}

bool CPP_Polarity::PolarityBoxChecked() const {
    return IsItemChecked(IDC_PT_REVERSE) == 1;
}

void CPP_Polarity::ShowPicture(uint32_t polarity) {
    const int picture = PolarityPicture(Drive().Identity().linearMotor, polarity);
    if (picture == picture_) return;
    picture_ = picture;
    ShowPagePicture(*this, IDC_POL_PICTURE, picture, kPictureBackdrop);
}

// With 0 shown and no edit open, a click on Reverse does nothing. A click on Forward opens the
// edit, shows picture 1030 and stores 192. A click back on Reverse is then accepted, because the
// page is editing. filling_ keeps the checks set by RefreshOwn from opening an edit.
void CPP_Polarity::Choose(uint32_t polarity) {
    if (filling_) return;
    const bool inverted = polarity == kInverted;
    // Only a change of the choice counts.
    if (shownPolarity_ == static_cast<int64_t>(polarity) && !Editing()) return;
    StartEditing();
    CheckItem(inverted ? IDC_PT_FORWARD : IDC_PT_REVERSE, 1);
    CheckItem(inverted ? IDC_PT_REVERSE : IDC_PT_FORWARD, 0);
    ShowPicture(polarity);
    shownPolarity_ = polarity;
}

void CPP_Polarity::LeaveModified() {
    // The base call comes first, because RefreshOwn skips the polarity while Editing() is true.
    // The number stored next is neither 0 nor 192, so the drive's polarity differs from it and is
    // drawn again.
    CSetupPage::LeaveModified();
    // The drive's polarity shows again.
    shownPolarity_ = 12345678;
    RefreshNow();
}

void CPP_Polarity::AskAnswer(bool ask) {
    if (hideAnswer_) return;
    EnableItem(IDC_POL_YES, ask);
    EnableItem(IDC_POL_NO, ask);
}

// Clears the last result and locks the answers, so they can't be given for a move that is still
// going on.
void CPP_Polarity::OnTestStarted() {
    SetItemText(IDC_POL_RESULT, "");
    AskAnswer(false);
}

void CPP_Polarity::OnTestEnded(int status, bool ranToEnd) {
    // A linear motor's direction is seen on the axis itself: no question.
    AskAnswer(status == drive::CProfileTest::kRunning && ranToEnd && !Drive().Identity().linearMotor);
}

// An answer locks both buttons until another test has run to its end. It only sets the result
// text; nothing is written to the drive.
void CPP_Polarity::OnYes() {
    AskAnswer(false);
    SetItemText(IDC_POL_RESULT, "Motor polarity ok");
}

void CPP_Polarity::OnNo() {
    AskAnswer(false);
    SetItemText(IDC_POL_RESULT, "Wrong motor polarity: invert two motor phase");
}

// The phasing status comes before the Editing() test, so it stays fresh while the user is choosing
// a polarity. Below that test the polarity is left alone, or the next refresh would undo the
// user's choice.
void CPP_Polarity::RefreshOwn() {
    const auto phasing = Reading(kPhasingRow);
    // A status that can no longer be read says so, never the last one read.
    if (phasing.status == drive::kCellReadError && shownPhasing_ != kPhasingUnread) {
        shownPhasing_ = kPhasingUnread;
        Fields().SetText(IDC_POL_PHASING, drive::kReadErrorText);
    }
    if (phasing.status == drive::kCellValid && static_cast<int64_t>(phasing.value) != shownPhasing_) {
        shownPhasing_ = phasing.value;
        std::string text;
        if (CPS_DriveSetup* sheet = SetupSheet())
            text = sheet->PhasingStatusText(static_cast<uint16_t>(phasing.value));
        if (text.empty()) {
            text = "state '";
            text += std::to_string(phasing.value);
            text += "'";
        }
        Fields().SetText(IDC_POL_PHASING, text);
    }
    if (Editing()) return;
    const drive::CParamDw* polarity = Drive().CurrentSet().FindNamed("Polarity");
    if (polarity == nullptr || !polarity->IsValid() ||
        static_cast<int64_t>(polarity->Value()) == shownPolarity_)
        return;
    shownPolarity_ = polarity->Value();
    const bool inverted = polarity->Value() == kInverted;
    // Held true around both checks, so a click handler they might set off returns at once from
    // Choose and the page doesn't count as edited.
    filling_ = true;
    CheckItem(inverted ? IDC_PT_FORWARD : IDC_PT_REVERSE, 1);
    CheckItem(inverted ? IDC_PT_REVERSE : IDC_PT_FORWARD, 0);
    filling_ = false;
    ShowPicture(polarity->Value());
}

}  // namespace setup
