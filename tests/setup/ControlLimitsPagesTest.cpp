// The control mode, limits, homing and captures pages: their rules as tables, then each page on
// the simulated drive (over both routes): what the drive's values show and what Write sends, in
// order, with the drive refusing one item.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>

#include "drive/UnitConversion.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Images.h"
#include "platform/ui/WindowPicture.h"
#include "setup/CapturesPage.h"
#include "setup/ControlModePage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HomingPage.h"
#include "setup/JovLimitsPage.h"
#include "setup/LimitsPage.h"
#include "setup/MotorWriteSupport.h"
#include "setup/WriteReports.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"

namespace {

// The application's resources lie beside the fixtures' parent directory, so two steps up from the
// fixtures path and then app/res leads there.
std::filesystem::path Resources() {
    return std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app" / "res";
}

}  // namespace

TEST(HomingMethods, MasksAreHexWithOrWithoutPrefixAndAnythingElseIsZero) {
    // Digits are read as hex even without a prefix, so 1F is 31. One bad character voids the whole
    // text, as 0x1g shows, and a number of more than 32 bits gives 0 and is not cut to its low
    // part.
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"0x3", 3}, {"0X1f", 31}, {"1F", 31},  {"0x", 0}, {"", 0},
        {"0", 0},   {"x3", 0},    {"0x1g", 0}, {"3", 3},  {"0x123456789", 0}};
    for (const auto& [text, mask] : cases) EXPECT_EQ(setup::ParseHomingMask(text), mask) << text;
}

TEST(HomingMethods, TheSensorsMaskFiltersUnlessAllAreShown) {
    // Each entry is a title, the method's value and the mask of what it needs. The masks 0 to 3
    // cover every combination of two bits.
    const std::vector<setup::HomingMethodEntry> all = {
        {"current", 35, 0x0}, {"index", 33, 0x1}, {"switch", 23, 0x2}, {"both", 7, 0x3}};
    struct Case {
        uint32_t sensor;
        bool showAll;
        std::vector<int32_t> listed;
    };
    // A method is listed when its mask holds every bit of the sensor's mask. Sensor 1 keeps 33
    // (mask 1) and 7 (mask 3); sensor 3 keeps only 7, because 33 and 23 lack one bit each. A
    // sensor mask of 0 asks for nothing, so even method 35 with mask 0 passes.
    const std::vector<Case> cases = {
        {0, false, {35, 33, 23, 7}},  // a sensor not in the map: mask 0, everything
        {1, false, {33, 7}},         {2, false, {23, 7}}, {3, false, {7}},
        {4, false, {35, 33, 23, 7}},  // outside the valid mask: as 0
        {3, true, {35, 33, 23, 7}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> listed;
        // The vectors are compared in order, so the filter must also keep the order of the
        // description.
        for (const auto& m : setup::FilterHomingMethods(all, 0x3, c.sensor, c.showAll))
            listed.push_back(m.value);
        EXPECT_EQ(listed, c.listed) << c.sensor << " " << c.showAll;
    }
}

TEST(HomingMethods, EveryDrawnMethodHasItsPictureAndTheOthersNone) {
    setenv("TUNOVA_RES_DIR", Resources().c_str(), 1);
    // Zero means that a method has no picture, so the number is tested before the load. The
    // negative methods are listed one by one because not every positive method has a negative
    // partner here: 1 is drawn and -1 is not.
    for (int32_t method : {1,  2,  7,  8,  9,  10,  11,  12,  13,  14,  17,  18,  23,  26,
                           27, 30, -7, -8, -9, -10, -11, -12, -13, -14, -23, -26, -27, -30}) {
        const int picture = setup::HomingPicture(method);
        EXPECT_NE(picture, 0) << method;
        EXPECT_TRUE(platform::ui::LoadImageResource(picture).IsOk()) << method;
    }
    // The gaps and the values just outside the range, such as 31 and -31, must give 0 and not a
    // neighbour's picture.
    for (int32_t method : {0, 3, 4, 5, 6, 35, -1, -31, 31})
        EXPECT_EQ(setup::HomingPicture(method), 0) << method;
    EXPECT_EQ(setup::HomingPicture(1), 1960);
    EXPECT_EQ(setup::HomingPicture(-30), 1949);
    // These pictures belong to no homing method. 1780 to 1786 are the numbers
    // AnalogReferencePicture returns; all of them only have to load.
    for (int picture : {1780, 1781, 1782, 1783, 1784, 1785, 1786, 1906, 1908, 1909})
        EXPECT_TRUE(platform::ui::LoadImageResource(picture).IsOk()) << picture;
    unsetenv("TUNOVA_RES_DIR");
}

// The layout decides which blocks of the control mode page show, so the tests on the drive further
// down rest on this table.
TEST(ControlModeRules, LayoutPerMode) {
    struct Case {
        int32_t mode;
        bool integrated;
        bool changed, profiler, target, speed, torque, gear;
    };
    // Each row holds the mode, the integrated flag and the six expected flags in the order of the
    // struct. Mode -126 appears twice because only an integrated motor gets the gear block, and
    // -127 is the one row where nothing changes.
    const std::vector<Case> cases = {
        {-127, false, false, false, false, false, false, false},
        {1, false, true, true, true, false, false, false},
        {-124, false, true, true, true, false, false, false},
        {3, false, true, true, false, false, false, false},
        {-115, false, true, true, false, false, false, false},
        {-113, false, true, true, false, false, false, false},
        {-111, false, true, true, false, true, false, false},
        {-101, false, true, false, false, false, true, false},
        {-126, true, true, false, false, false, false, true},
        {-126, false, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const setup::ControlModeLayout l = setup::LayoutOfMode(c.mode, c.integrated);
        EXPECT_EQ(l.changed, c.changed) << c.mode;
        EXPECT_EQ(l.profiler, c.profiler) << c.mode;
        EXPECT_EQ(l.profileTarget, c.target) << c.mode;
        EXPECT_EQ(l.speedReference, c.speed) << c.mode;
        EXPECT_EQ(l.torqueReference, c.torque) << c.mode;
        // The mode and the integrated flag are both printed, since the mode alone would not tell
        // the two -126 rows apart.
        EXPECT_EQ(l.gear, c.gear) << c.mode << c.integrated;
    }
}

TEST(ControlModeRules, TheDeadBandIsClampedToItsRange) {
    struct Case {
        std::string typed;
        bool clamped;
        std::string text, message;
    };
    // Both bounds belong to the range, so 0 and 10000 pass unchanged. A text that is no number
    // gets no correction from this check either.
    const std::vector<Case> cases = {
        {"-5", true, "0", "-5 less than 0;"},
        {"10001", true, "10000", "10001 greater than 10000;"},
        {"0", false, "", ""},
        {"10000", false, "", ""},
        {"abc", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto check = setup::CheckDeadBand(c.typed);
        ASSERT_EQ(check.has_value(), c.clamped) << c.typed;
        // No result means that the typed text may stay, so there is no text or message to compare.
        if (!check) continue;
        EXPECT_EQ(check->text, c.text);
        EXPECT_EQ(check->message, c.message);
    }
}

TEST(LimitsRules, PositionLimitsAreComparedAsNumbers) {
    EXPECT_TRUE(setup::PositionLimitsAgree("5", "5"));       // equal limits are a pair
    // A comparison of the truncated values would see 0 and 0 and let this pair pass. The first
    // argument is the lower limit, which must not exceed the second.
    EXPECT_FALSE(setup::PositionLimitsAgree("0.9", "0.2"));  // both integers 0: still refused
    EXPECT_TRUE(setup::PositionLimitsAgree("-0.9", "0.2"));
    EXPECT_TRUE(setup::PositionLimitsAgree("read error", "1"));  // left to the write rule
    EXPECT_EQ(setup::AnalogReferencePicture(0, 0, 0), 1781);
    EXPECT_EQ(setup::AnalogReferencePicture(0, 1, 0), 1785);
    EXPECT_EQ(setup::AnalogReferencePicture(0, 0, 1), 1783);
    EXPECT_EQ(setup::AnalogReferencePicture(0, 1, 1), 1784);
    EXPECT_EQ(setup::AnalogReferencePicture(1, 0, 0), 1782);
    EXPECT_EQ(setup::AnalogReferencePicture(1, 1, 0), 1786);
    EXPECT_EQ(setup::AnalogReferencePicture(1, 1, 1), 1780);
}

// After a write that had to disable the drive, the page enables it again. This table fixes what
// the user is told for each result of that enable.
TEST(LimitsRules, WhatAFailedEnableAfterAWriteTells) {
    struct Case {
        int result;
        bool named;
        bool enabled;
        bool throughDrive;
        const char* box;
    };
    // Four outcomes: 0 is enabled with nothing to tell, 1 is reported through the drive object, 2
    // to 4 have a box text of their own, and 13 stays quiet. The named flag only adds the
    // operation to the box texts and leaves the other columns as they are.
    const std::vector<Case> cases = {
        {0, false, true, false, nullptr},
        {1, false, false, true, nullptr},
        {2, false, false, false, "Time out error; operation aborted"},
        {3, false, false, false, "Not allowed operation"},
        {4, false, false, false, "Activate hardware enable before continuing!"},
        {13, false, false, false, nullptr},  // the enable told its alarm itself
        // The phasing page's polarity write names the operation in its texts.
        {0, true, true, false, nullptr},
        {1, true, false, true, nullptr},
        {2, true, false, false, "Time out error; operation aborted (Enable motor)"},
        {3, true, false, false, "Not allowed operation (Enable motor)"},
        {4, true, false, false, "Activate hardware enable before continuing! (Enable motor)"},
        {13, true, false, false, nullptr},
    };
    for (const Case& c : cases) {
        const setup::EnableAgainAnswer answer = setup::EnableAgainAnswerOf(c.result, c.named);
        // Every result appears twice, so the trace tells which half of the table failed.
        SCOPED_TRACE(c.named);
        EXPECT_EQ(answer.enabled, c.enabled) << c.result;
        EXPECT_EQ(answer.reportThroughDrive, c.throughDrive) << c.result;
        // Whether there is a box at all is compared first. The texts are compared only when both
        // exist, so a wrong null is reported once, here.
        EXPECT_EQ(answer.box == nullptr, c.box == nullptr) << c.result;
        if (answer.box != nullptr && c.box != nullptr) {
            EXPECT_STREQ(answer.box, c.box);
        }
    }
}

TEST(CaptureDescription, UnitKeysRepeatedCodesAndDefaultEdges) {
    // The small document holds one example of each rule: a unit given as a key, a unit given as
    // text, a trigger code used twice, and no edges at all.
    foundation::CXmlDocument doc;
    ASSERT_EQ(
        doc.LoadXml(
            "<Data><DRIVE_SETUP><CAPTURES>"
            "<VARIABLE Title=\"Position\" Code=\"1\" Name=\"ActualPosition\" ua=\" PositionUnits \"/>"
            "<VARIABLE Title=\"Current\" Code=\"3\" Name=\"I\" ua=\" A \" NumDec=\"3\" DivMult=\"1000\"/>"
            "<TRIGGER_INPUT Title=\"DI0\" Code=\"0\"/>"
            "<TRIGGER_INPUT Title=\"DI0 again\" Code=\"0\" Analog=\"1\"/>"
            "<STATE Title=\"Armed\" Code=\"1\"/>"
            "</CAPTURES></DRIVE_SETUP></Data>"),
        0);
    drive::CUnitConversion units;
    setup::CaptureDescription d;
    ASSERT_EQ(setup::LoadCaptureDescription(&doc.Root(), &units, d), 0);
    ASSERT_EQ(d.variables.size(), 2u);
    // The padded text PositionUnits is a key: it is replaced by the label and the decimals of unit
    // 0 in the conversion. The other unit is plain text and only loses its blanks.
    EXPECT_EQ(d.variables[0].ua, units.SelectedLabel(0));
    EXPECT_EQ(d.variables[0].numDec, units.Decimals(0));
    EXPECT_EQ(d.variables[1].ua, "A");
    // With a DivMult of 1000 and three decimals, 1234 reads 1.234. Zero is written as a bare 0,
    // without decimals.
    EXPECT_EQ(setup::FormatCaptured(d.variables[1], 1234), "1.234");
    EXPECT_EQ(setup::FormatCaptured(d.variables[1], 0), "0");
    // -1.2345 times 1000 is -1234.5; rounding down would give -1235.
    EXPECT_EQ(setup::CaptureToDrive(d.variables[1], -1.2345), -1234);  // truncated toward zero
    // Both inputs listed, the later one found by its code.
    ASSERT_EQ(d.triggers.size(), 2u);
    // The map goes from a code to an index in the list. The second entry with code 0 replaces the
    // first in the map while both stay in the list, so a lookup by code finds index 1.
    EXPECT_EQ(d.triggers[d.triggerByCode.at(0)].title, "DI0 again");
    EXPECT_TRUE(d.triggers[1].analog);
    EXPECT_EQ(d.states.at(1), "Armed");
    // The document names no edges, so the two default ones are filled in.
    EXPECT_EQ(d.edges,
              (std::vector<std::pair<std::string, int32_t>>{{"Falling edge", 0}, {"Rising edge", 1}}));
    // A scaling of 0 converts nothing.
    setup::CaptureItem broken = d.variables[1];
    broken.divMult = 0;
    EXPECT_EQ(setup::FormatCaptured(broken, 5), "");
    // The missing value keeps "cannot be converted" apart from a converted 0.
    EXPECT_FALSE(setup::CaptureToDrive(broken, 1.0).has_value());

    foundation::CXmlDocument none;
    ASSERT_EQ(none.LoadXml("<Data><DRIVE_SETUP/></Data>"), 0);
    // The codes tell the two cases apart: 1 for a description without captures, 2 for no node at
    // all.
    EXPECT_EQ(setup::LoadCaptureDescription(&none.Root(), &units, d), 1);
    EXPECT_EQ(setup::LoadCaptureDescription(nullptr, &units, d), 2);
}

// Reads a unit, writes it back changed and reads it again, to show which parts of the XML a write
// may add and which it leaves out.
TEST(CaptureUnitConfig, ReadsAndWritesOnlyWhatIsThere) {
    foundation::CXmlDocument doc;
    ASSERT_EQ(
        doc.LoadXml(
            "<CONFIG><CAPTURES>"
            "<CAPTURE Unit=\"A\" Enable=\"1\" Trigger_Input=\"0x10\" Trigger_Edge=\"1\" Trigger_Mode=\"2\""
            " Manage_Mode=\"3\"><OBJECT Code=\"1\"/><OBJECT Code=\"2\"/></CAPTURE>"
            "<CAPTURE Unit=\"B\"/></CAPTURES></CONFIG>"),
        0);
    setup::CaptureUnitConfig a;
    ASSERT_EQ(setup::ReadCaptureUnitConfig(doc.Root(), "A", a), 0);
    // Numbers may be decimal or hex, so 0x10 is 16. What the element does not have comes back as
    // -1: the inhibit attribute, and the third code, for which there is no OBJECT.
    EXPECT_EQ(a.enable, 1);
    EXPECT_EQ(a.triggerInput, 16);
    EXPECT_EQ(a.managePdoInhibit, -1);
    EXPECT_EQ(a.codes, (std::array<int32_t, 3>{1, 2, -1}));
    // Three codes are offered to an element with two OBJECT children, and a value to an attribute
    // it does not have yet.
    a.codes = {5, 6, 7};
    a.managePdoInhibit = 4;
    ASSERT_EQ(setup::WriteCaptureUnitConfig(doc.Root(), "A", a), 0);
    setup::CaptureUnitConfig again;
    ASSERT_EQ(setup::ReadCaptureUnitConfig(doc.Root(), "A", again), 0);
    EXPECT_EQ(again.codes, (std::array<int32_t, 3>{5, 6, -1}));  // no third OBJECT is made
    // The attribute, unlike the third OBJECT, is added when it is missing.
    EXPECT_EQ(again.managePdoInhibit, 4);
    // 2 means that there are captures but none for this unit. 1, below, means that there is no
    // CAPTURE element at all, for the read and the write alike.
    EXPECT_EQ(setup::ReadCaptureUnitConfig(doc.Root(), "C", again), 2);
    foundation::CXmlDocument empty;
    ASSERT_EQ(empty.LoadXml("<CONFIG><CAPTURES/></CONFIG>"), 0);
    EXPECT_EQ(setup::ReadCaptureUnitConfig(empty.Root(), "A", again), 1);
    EXPECT_EQ(setup::WriteCaptureUnitConfig(empty.Root(), "A", a), 1);
}

namespace {

// The shared ground of the tests below. A test seeds the model, connects, opens one page, edits it
// as a user would and calls OnWrite; then it compares the model's log with the expected names and
// looks for the messages among the prompts.
class ControlPagesOnDrive : public windowtest::DriveWindowFixture,
                            public ::testing::WithParamInterface<windowtest::Route> {
  protected:
    ControlPagesOnDrive() : DriveWindowFixture("setup") {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        setenv("TUNOVA_RES_DIR", Resources().c_str(), 1);
    }
    void TearDown() override {
        // A test may have closed its window itself, hence the question whether it is alive. The
        // sheet goes before the base fixture takes down the drive under it.
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        unsetenv("TUNOVA_RES_DIR");
        DriveWindowFixture::TearDown();
    }

    template <class Page>
    Page* Open(setup::SetupPage kind) {
        // Assigning the new sheet destroys the old object only after the new one is built. A test
        // that opens a second page therefore closes the first window itself beforehand.
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd());
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        // The cast gives null both when the sheet lacks the page and when the page is of another
        // class; the callers assert it.
        auto* page = dynamic_cast<Page*>(sheet_->PageOf(kind));
        if (page == nullptr) return nullptr;
        // The page is made the active one, as SetActivePage wants an index and not a pointer. The
        // events are handled once more afterwards, so the page has settled when the test gets it.
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    // The sheet as an integrated motor's (the simulated drive has the "Axis" variables too).
    template <class Page>
    Page* OpenIntegrated(setup::SetupPage kind) {
        // Only the integrated flag is replaced. The other facts stay those of the simulated drive,
        // which can then serve the pages of both kinds of drive.
        setup::SetupFacts facts = setup::FactsOf(Qd());
        facts.integrated = true;
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd(), setup::BuiltInPages(), facts);
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<Page*>(sheet_->PageOf(kind));
        if (page == nullptr) return nullptr;
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    std::vector<std::string> WrittenNames() {
        std::vector<std::string> out;
        // Refused attempts are part of the log. That is how the tests see whether a page went on
        // after a failure or stopped.
        for (const auto& w : Model().Writes()) out.push_back(w.name);
        return out;
    }
    std::string Asked() {
        std::string all;
        for (const auto& a : Prompts().Asked()) {
            // Page reports pass their texts as arguments, so a search in the text alone would miss
            // them.
            all += a.text + "\n";
            for (const std::string& arg : a.args) all += arg + "\n";
        }
        return all;
    }
    void SavePicture(const std::string& name) {
        // The route is part of the file name, so the two runs of a test do not overwrite each
        // other's picture.
        EXPECT_TRUE(platform::ui::SaveWindowPicture(
            sheet_->Wx(), Picture(name + "_" + windowtest::RouteName(GetParam()) + ".png")));
    }

    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

}  // namespace

// This page goes on after a refused value: the failure is named and the rest is still sent.
TEST_P(ControlPagesOnDrive, ControlModeWritesTheModeThenItsSettingsAndARefusedItemIsNamed) {
    ASSERT_TRUE(Model().Set("ModeOfOperation", 3));
    ASSERT_TRUE(Model().Set("QuickStopConfiguration", 2));
    ASSERT_TRUE(Model().Set("ProfileMotionType", 1));
    std::string error;
    // ProfileDeceleration comes in the middle of the write order, so the names after it show that
    // the write continued.
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=ProfileDeceleration", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    // Refreshing by hand brings the drive's mode to the page without waiting for its next tick.
    page->Refresh();
    EXPECT_EQ(page->CurrentMode(), 3);
    EXPECT_EQ(page->ItemAs<wxComboBox>(setup::IDC_CM_OPERATING_MODE)->GetStringSelection().utf8_string(),
              "Profile velocity");
    EXPECT_EQ(page->ItemAs<wxComboBox>(setup::IDC_CM_QS_CONFIGURATION)->GetStringSelection().utf8_string(),
              "Slow down on quick stop ramp");
    // Follows the layout table: mode 3 has the profiler block but no profile target, so the
    // velocity field is hidden and the start velocity shows.
    EXPECT_FALSE(page->IsItemShown(setup::IDC_CM_PROFILE_VELOCITY));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_CM_START_VELOCITY));
    // The servo drive has no analog section of its own; its reference shows in the analog modes.
    EXPECT_FALSE(page->IsItemShown(setup::IDC_CM_DEAD_BAND));
    SavePicture("control_mode");

    // One input reference, one mode: chosen at once.
    windowtest::UserPicks(*page, setup::IDC_CM_INPUT_REFERENCE, 2);
    EXPECT_EQ(page->CurrentMode(), -111);
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // Going back to the first reference offers several modes again, so the mode must be picked
    // separately. Index 1 is mode 1, which has a target.
    windowtest::UserPicks(*page, setup::IDC_CM_INPUT_REFERENCE, 0);
    windowtest::UserPicks(*page, setup::IDC_CM_OPERATING_MODE, 1);  // profile position
    EXPECT_TRUE(page->IsItemShown(setup::IDC_CM_PROFILE_VELOCITY));
    windowtest::UserTypes(*page, setup::IDC_CM_ACCELERATION, "100");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The mode comes first and the quick stop values second. Five profile values follow, then the
    // target velocity and DQ_EndProfile. ProfileDeceleration is listed although it was refused,
    // and four more names come after it.
    EXPECT_EQ(WrittenNames(),
              (std::vector<std::string>{"ModeOfOperation", "QuickStopDeceleration", "QuickStopConfiguration",
                                        "ProfileMotionType", "ProfileAcceleration", "ProfileDeceleration",
                                        "StartProfileVelocity", "EndProfileVelocity", "ProfileVelocity",
                                        "DQ_EndProfile"}));
    // The refused deceleration does not undo the mode that was already written.
    EXPECT_EQ(Model().ReadValue("ModeOfOperation"), 1);
    EXPECT_NE(Asked().find("Error writing ProfileDeceleration"), std::string::npos) << Asked();
}

// Whether the mode is new goes by what the drive shows at the write, not by the last poll: a poll
// that already showed the chosen mode once left the drive in its own mode under that mode's settings.
TEST_P(ControlPagesOnDrive, ControlModeWritesAModeTheDriveDoesNotShowNow) {
    ASSERT_TRUE(Model().Set("ModeOfOperation", 3));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    page->Refresh();
    windowtest::UserPicks(*page, setup::IDC_CM_INPUT_REFERENCE, 0);
    windowtest::UserPicks(*page, setup::IDC_CM_OPERATING_MODE, 1);  // profile position
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // The last poll is imitated by setting the cell by hand. The cell now claims mode 1 while the
    // drive is still in mode 3, so a page that trusts the cell would leave the mode out.
    Qd().ModeDisplayCell().Set(1, drive::kCellValid);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::vector<std::string> names = WrittenNames();
    ASSERT_FALSE(names.empty());
    // The mode has to be first, since the settings after it belong to the new mode.
    EXPECT_EQ(names.front(), "ModeOfOperation") << ::testing::PrintToString(names);
    EXPECT_EQ(Model().ReadValue("ModeOfOperation"), 1);
}

// A mode's field that shows no value of its own is not written, and the note after the write names
// it (it was once left out without a word).
TEST_P(ControlPagesOnDrive, ControlModeNamesAFieldLeftOutForItsReadError) {
    // -111 is a mode with a speed reference, so the indicator field shows and AI0WMaxValue is
    // among the values to write.
    ASSERT_TRUE(Model().Set("ModeOfOperation", -111));
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=AI0WMaxValue", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    page->Refresh();
    ASSERT_EQ(page->CurrentMode(), -111);
    ASSERT_TRUE(page->IsItemShown(setup::IDC_CM_INDICATOR));
    // Makes sure the field really lacks its value; otherwise the note checked below would prove
    // nothing.
    ASSERT_EQ(page->GetItemText(setup::IDC_CM_INDICATOR), "read error");
    // Any edit will do to make Write appear; the acceleration has nothing to do with the missing
    // value.
    windowtest::UserTypes(*page, setup::IDC_CM_ACCELERATION, "100");
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The note calls the field by its label, Reference value, and not by its variable.
    EXPECT_NE(Asked().find("Not written (no value to write):\nReference value"), std::string::npos)
        << Asked();
    const std::vector<std::string> names = WrittenNames();
    // The unread variable must be absent and an ordinary one present: one value is skipped, not
    // the whole write.
    EXPECT_EQ(std::find(names.begin(), names.end(), "AI0WMaxValue"), names.end())
        << ::testing::PrintToString(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "ProfileAcceleration"), names.end())
        << ::testing::PrintToString(names);
}

TEST_P(ControlPagesOnDrive, TheReferenceIndicatorFollowsTheAnalogModes) {
    ASSERT_TRUE(Model().Set("ModeOfOperation", -111));
    ASSERT_TRUE(Model().Set("AI0WMaxValue", 1000));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    page->Refresh();
    EXPECT_EQ(page->CurrentMode(), -111);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_CM_INDICATOR));
    // The two texts around the field show the way of the value, from the reference to the target,
    // and differ between the analog modes.
    EXPECT_EQ(page->GetItemText(setup::IDC_CM_INDICATOR_FROM), "AI0WRefValue (Wref) ----->");
    EXPECT_EQ(page->GetItemText(setup::IDC_CM_INDICATOR_TO), "-----> Profile target velocity");
    std::string shown;
    // The expected text is made with the drive's own conversion for unit 1, so the test holds
    // whatever user units are selected.
    Qd().Units().ToUserUnits(1, 1000, &shown, true);
    EXPECT_EQ(page->GetItemText(setup::IDC_CM_INDICATOR), shown);
    SavePicture("analog_speed");
    // The drive goes to a profile mode: the indicator goes.
    ASSERT_EQ(Model().WriteValue("ModeOfOperation", 3), drivesim::Refusal::None);
    platform::ui::ProcessPending();
    uint32_t display = 0;
    // Waits up to 100 times 20 ms, two seconds, for the drive to show the new mode. The low byte
    // is read as signed because modes can be negative.
    for (int i = 0; i < 100 && static_cast<int8_t>(display) != 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(Qd().ReadCell("ModeOfOperationDisplay", &display), 0);
    }
    // The value just read is put where the page looks for it, so that Refresh does not depend on
    // when the next poll comes.
    Qd().ModeDisplayCell().Set(display, drive::kCellValid);
    page->Refresh();
    EXPECT_EQ(page->CurrentMode(), 3);
    EXPECT_FALSE(page->IsItemShown(setup::IDC_CM_INDICATOR));
}

// Covers both ways a write on a running drive can go without disabling it: the user says no, or
// there is no mode to write.
TEST_P(ControlPagesOnDrive, ControlModeOnAnEnabledDriveAsksAndNoWritesNothing) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_EQ(Qd().EnableDrive(), 0);
    // The status groups' statusword, as the drive object keeps it.
    uint32_t statusword = 0;
    ASSERT_EQ(Qd().ReadCell("statusword", &statusword), 0);
    // The page learns from this cell that the drive is enabled. It is filled by hand because the
    // test does not wait for a status poll.
    Qd().StatuswordCell().Set(statusword, drive::kCellValid);
    auto* page = Open<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    windowtest::UserPicks(*page, setup::IDC_CM_INPUT_REFERENCE, 0);
    windowtest::UserPicks(*page, setup::IDC_CM_OPERATING_MODE, 2);
    Model().ClearWrites();
    Prompts().Clear();
    // The answer is queued before OnWrite, which asks its question while it runs.
    Prompts().PushAnswer(platform::IDNO);
    sheet_->OnWrite();
    EXPECT_NE(Asked().find("The drive will be disabled.Continue?"), std::string::npos) << Asked();
    // After No not even a controlword may go out, and the button below stays so that the choice is
    // not lost.
    EXPECT_TRUE(Model().Writes().empty());
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // No mode chosen: the mode and its block are skipped and named, the quick stop values go, and
    // the running drive is not disabled for it.
    auto* modes = page->ItemAs<wxComboBox>(setup::IDC_CM_OPERATING_MODE);
    // Clearing a wxWidgets selection from code sends no event, so the page is not told and meets
    // the missing choice only at the write. The edit from before is still open.
    modes->SetSelection(wxNOT_FOUND);
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_EQ(Asked().find("The drive will be disabled"), std::string::npos) << Asked();
    EXPECT_NE(Asked().find("Not written (no value to write):\nOperating mode"), std::string::npos) << Asked();
    // Only the values that do not belong to a mode are left. No controlword is among them, which
    // agrees with the drive still being enabled at the end.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{"QuickStopDeceleration", "QuickStopConfiguration"}));
    EXPECT_EQ(Model().State(), drivesim::cia402::kOperationEnabled);
}

// A torque mode with the motor in micro step is refused before anything, the running drive
// included: no question, nothing written, the operating mode left unchosen and the edit kept.
TEST_P(ControlPagesOnDrive, ATorqueModeInMicroStepIsRefusedFirst) {
    ASSERT_TRUE(Model().Set("ModeOfOperation", 3));
    // The drive's loop type, as the connection's status group keeps it in the current set: micro step.
    ASSERT_TRUE(Model().Set("CurrentLoopType", 1));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    // The loop type must have reached the current set before the pick, since the page's answer
    // depends on it.
    ASSERT_EQ(Qd().CurrentSet().Named("CurrentLoopType").Read().value, 1u);
    windowtest::UserPicks(*page, setup::IDC_CM_INPUT_REFERENCE, 3);  // analog torque
    EXPECT_EQ(page->CurrentMode(), -101);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // Exactly one prompt: the refusal comes alone, without the question about disabling the drive.
    ASSERT_EQ(Prompts().AskedCount(), 1u) << Asked();
    EXPECT_NE(Asked().find("Incompatible Torque mode with Micro step mode!"), std::string::npos) << Asked();
    EXPECT_TRUE(Model().Writes().empty());
    // The choice is taken back while the edit stays, so the user has to choose a mode again.
    EXPECT_EQ(page->ItemAs<wxComboBox>(setup::IDC_CM_OPERATING_MODE)->GetSelection(), wxNOT_FOUND);
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // Servo again (the status group brings the drive's new loop type): the same choice is written.
    ASSERT_TRUE(Model().Set("CurrentLoopType", 0));
    // Waits up to 500 times 20 ms, ten seconds. The events are handled in each round because the
    // status group delivers the new loop type through them.
    for (int i = 0; i < 500 && Qd().CurrentSet().Named("CurrentLoopType").Read().value != 0; ++i) {
        platform::ui::ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(Qd().CurrentSet().Named("CurrentLoopType").Read().value, 0u);
    // The input reference is still analog torque, so its one mode is at index 0 and is -101 again.
    windowtest::UserPicks(*page, setup::IDC_CM_OPERATING_MODE, 0);
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_EQ(Model().ReadValue("ModeOfOperation"), -101);
}

// The limits page, too, goes on after a refused value. The expected list fixes where in the order
// each group of values stands.
TEST_P(ControlPagesOnDrive, LimitsWriteInOrderAndARefusedItemIsNamed) {
    ASSERT_TRUE(Model().Set("MaxPositionLimit", 1000));
    ASSERT_TRUE(Model().Set("MinPositionLimit", -1000));
    ASSERT_TRUE(Model().Set("TorqueLimitSelector", 1));
    std::string error;
    // The refused value is the eleventh of twenty-four, so thirteen names must still follow it.
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=MaxProfileDeceleration", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Limits>(setup::SetupPage::Limits);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Compact());
    page->RefreshOwn();
    EXPECT_EQ(page->IsItemChecked(setup::IDC_LIMITS_SOURCE_LIMITS), 1);
    // The position limits open only when they are switched on. The next test sets
    // EnableSwPositionLimit to 1 and finds the same field open.
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_LIMITS_POSITIVE_POSITION));
    SavePicture("limits");
    // The source changes: written between the I2T values and the profiler's.
    ASSERT_TRUE(page->ClickItem(setup::IDC_LIMITS_SOURCE_MAX));
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The order is torque, I2T, the selector, the profiler's maxima, position limits, following
    // error and the windows. The selector is in the list because the source was changed.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{"MaxTorque",
                                                        "PositiveTorqueLimitValue",
                                                        "NegativeTorqueLimitValue",
                                                        "AI0TMaxValue",
                                                        "I2tTimeLimit",
                                                        "I2tThreshold",
                                                        "TorqueLimitSelector",
                                                        "MaxProfileVelocity",
                                                        "MaxMotorSpeed",
                                                        "MaxProfileAcceleration",
                                                        "MaxProfileDeceleration",
                                                        "EnableSwPositionLimit",
                                                        "MaxPositionLimit",
                                                        "MinPositionLimit",
                                                        "FollowingErrorDisable",
                                                        "FollowingErrorFault",
                                                        "FollowingErrorWarning",
                                                        "FollowingErrorTimeOut",
                                                        "PositionWindowValue",
                                                        "PositionWindowTimeOut",
                                                        "WindowVelocity",
                                                        "WindowVelocityTimeOut",
                                                        "ThresholdVelocity",
                                                        "ThresholdVelocityTimeOut"}));
    // The selector went from 1 to 0 with the other choice of the radio pair, so it was really
    // taken and not just attempted.
    EXPECT_EQ(Model().ReadValue("TorqueLimitSelector"), 0);
    // The report uses the page's label MaxDeceleration, not the variable's name
    // MaxProfileDeceleration.
    EXPECT_NE(Asked().find("Error writing MaxDeceleration"), std::string::npos) << Asked();
}

// Follows the whole detour a running drive needs for new position limits: ask, disable, write,
// enable.
TEST_P(ControlPagesOnDrive, NewPositionLimitsDisableTheDriveAndEnableItAgain) {
    // Without this the limit fields would be closed and nothing could be typed.
    ASSERT_TRUE(Model().Set("EnableSwPositionLimit", 1));
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_EQ(Qd().EnableDrive(), 0);
    uint32_t statusword = 0;
    ASSERT_EQ(Qd().ReadCell("statusword", &statusword), 0);
    // The page takes the enabled state from this cell, so the freshly read statusword is stored
    // there before the page opens.
    Qd().StatuswordCell().Set(statusword, drive::kCellValid);
    auto* page = Open<setup::CPP_Limits>(setup::SetupPage::Limits);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_LIMITS_POSITIVE_POSITION));
    windowtest::UserTypes(*page, setup::IDC_LIMITS_POSITIVE_POSITION, "2000");
    // The drive's own values: nothing to disable for.
    Qd().Operations().writeCheck = 1;
    Model().ClearWrites();
    Prompts().Clear();
    // Yes is queued first, because OnWrite waits for its answer before it sends anything.
    Prompts().PushAnswer(platform::IDYES);
    sheet_->OnWrite();
    EXPECT_NE(Asked().find("The drive will be disabled.Continue?"), std::string::npos) << Asked();
    const std::vector<std::string> names = WrittenNames();
    ASSERT_FALSE(names.empty());
    // Disabled first, the limits written, then enabled again.
    EXPECT_EQ(names.front(), "controlword");
    EXPECT_NE(std::find(names.begin(), names.end(), "MaxPositionLimit"), names.end());
    // The first controlword disables and the last one enables again, with the limits between them.
    // The state checked next proves that the second one worked.
    EXPECT_EQ(names.back(), "controlword");
    EXPECT_EQ(Model().State(), drivesim::cia402::kOperationEnabled);
    // After a complete write the page sits out its next two refreshes.
    EXPECT_EQ(page->SkipTicks(), 2);
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// The drive's hardware enable went while the limits were written: the enable that follows is
// refused, the user is told why, and the page keeps its edit for another try.
TEST_P(ControlPagesOnDrive, AnEnableRefusedAfterNewLimitsIsToldAndTheEditStays) {
    ASSERT_TRUE(Model().Set("EnableSwPositionLimit", 1));
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_EQ(Qd().EnableDrive(), 0);
    uint32_t statusword = 0;
    ASSERT_EQ(Qd().ReadCell("statusword", &statusword), 0);
    Qd().StatuswordCell().Set(statusword, drive::kCellValid);
    auto* page = Open<setup::CPP_Limits>(setup::SetupPage::Limits);
    ASSERT_NE(page, nullptr);
    windowtest::UserTypes(*page, setup::IDC_LIMITS_POSITIVE_POSITION, "2100");
    std::string error;
    // The switch is set only now: the drive had to be enabled first, so that the write has
    // something to disable and then fails at the last step.
    ASSERT_TRUE(Model().ApplySwitch("no-hw-enable", &error)) << error;
    Qd().Operations().writeCheck = 1;
    Model().ClearWrites();
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDYES);
    sheet_->OnWrite();
    EXPECT_NE(Asked().find("Activate hardware enable before continuing!"), std::string::npos) << Asked();
    const std::vector<std::string> names = WrittenNames();
    // The limits did reach the drive. Only the enable failed, so a second try writes the same
    // values again.
    EXPECT_NE(std::find(names.begin(), names.end(), "MaxPositionLimit"), names.end());
    EXPECT_NE(Model().State(), drivesim::cia402::kOperationEnabled);
    // Still editing: Write and Cancel stay, the tabs stay locked, no quiet ticks.
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // The quiet ticks belong to a finished write; this one counts as unfinished.
    EXPECT_EQ(page->SkipTicks(), 0);
    sheet_->OnCancel();
    EXPECT_FALSE(page->Editing());
}

// Opens three sheets in a row on one connection: with a full configuration, with an empty one, and
// as an integrated motor's. The link's documents are filled before the page that reads them is
// opened.
TEST_P(ControlPagesOnDrive, ThePeerToolsTorqueMonitorShowsOnBothLimitsPages) {
    ASSERT_TRUE(Connect(GetParam()));
    {
        foundation::CCommCOIQd& link = Qd().PeerLink();
        link.m_file.m_fromFiles = true;  // the program started with a configuration file
        ASSERT_EQ(
            link.m_definitions.LoadXml("<DEFINITIONS><DRIVE_SETUP><LIST Name=\"TorqueMonitorUpdatedOn\">"
                                       "<ELEMENT Title=\"On time\" Value=\"1\" Name=\"Time\"/>"
                                       "<ELEMENT Title=\"On inhibit\" Value=\"2\" Name=\"Inhibit\"/>"
                                       "<ELEMENT Title=\"On sync\" Value=\"3\" Name=\"Sync\"/>"
                                       "</LIST></DRIVE_SETUP></DEFINITIONS>"),
            0);
        // UpdatedOn is looked up among the values of the list above, so 3 selects the title On
        // sync. The time and the counter are shown as they stand.
        ASSERT_EQ(link.m_configuration.LoadXml(
                      "<CONF><TORQUE_MONITOR UpdatedOn=\"3\" RefreshTime=\"10\" SyncCounter=\"4\"/></CONF>"),
                  0);
    }
    auto* page = Open<setup::CPP_Limits>(setup::SetupPage::Limits);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_TM_UPDATE));
    EXPECT_EQ(page->ItemAs<wxComboBox>(setup::IDC_TM_UPDATE)->GetStringSelection().utf8_string(), "On sync");
    EXPECT_EQ(page->GetItemText(setup::IDC_TM_TIME), "10");
    EXPECT_EQ(page->GetItemText(setup::IDC_TM_SYNC), "4");
    // Online the tool's settings only show.
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_TM_UPDATE));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_TM_SYNC));
    SavePicture("limits_host");
    // A configuration without the element: "read error" and "error".
    ASSERT_EQ(Qd().PeerLink().m_configuration.LoadXml("<CONF/>"), 0);
    // The first window is closed before the next sheet is built, and dropping the object here ends
    // the old page pointer too.
    sheet_->DestroyWindow();
    sheet_.reset();
    // The definitions are still loaded, so the box has its list. Only the configured value is
    // missing, and each field shows its own error text.
    auto* again = Open<setup::CPP_Limits>(setup::SetupPage::Limits);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ItemAs<wxComboBox>(setup::IDC_TM_UPDATE)->GetStringSelection().utf8_string(),
              "read error");
    EXPECT_EQ(again->GetItemText(setup::IDC_TM_TIME), "error");
    EXPECT_EQ(again->GetItemText(setup::IDC_TM_SYNC), "error");
    // The integrated motors' page leaves what it shows on a failed read.
    sheet_->DestroyWindow();
    sheet_.reset();
    auto* jov = OpenIntegrated<setup::PP_JovLimits>(setup::SetupPage::JovLimits);
    ASSERT_NE(jov, nullptr);
    EXPECT_TRUE(jov->IsItemShown(setup::IDC_TM_UPDATE));
    // The field is empty because this new page had shown nothing before the failed read.
    EXPECT_EQ(jov->GetItemText(setup::IDC_TM_TIME), "");
    // The flag was set for this test alone and is put back for whatever still uses the link.
    Qd().PeerLink().m_file.m_fromFiles = false;
}

// Unlike the control mode and limits pages, homing stops when its first value, the method, is
// refused.
TEST_P(ControlPagesOnDrive, HomingWritesTheMethodFirstAndARefusedMethodStopsTheWrite) {
    // Method 33 is chosen to clash with the sensor below, which makes the page show a method that
    // its filtered list does not have.
    ASSERT_TRUE(Model().Set("HomingMethod", 33));
    ASSERT_TRUE(Model().Set("SensorCode", 2));  // a resolver: switch methods only
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Homing>(setup::SetupPage::Homing);
    ASSERT_NE(page, nullptr);
    std::vector<int32_t> listed;
    for (const auto& m : page->Listed()) listed.push_back(m.value);
    EXPECT_EQ(listed, (std::vector<int32_t>{17, 18, 23}));
    // The drive's method is not among them: it shows as itself, never as a blank.
    auto* combo = page->ItemAs<wxComboBox>(setup::IDC_HOMING_METHOD);
    // The title is still known from the full description, so it is shown together with the remark.
    EXPECT_EQ(combo->GetStringSelection().utf8_string(), "Index pulse (not in the list)");
    EXPECT_EQ(page->ShownPicture(), 0);  // 33 has no picture
    ASSERT_TRUE(page->ClickItem(setup::IDC_HOMING_SHOW_ALL));
    // Showing all lists the description's eight methods, so the remark goes once the method is
    // selected again by RefreshMethod.
    EXPECT_EQ(page->Listed().size(), 8u);
    page->RefreshMethod();
    EXPECT_EQ(combo->GetStringSelection().utf8_string(), "Index pulse");
    SavePicture("homing");
    // A method the description does not know at all shows as its number.
    ASSERT_TRUE(Model().Set("HomingMethod", 0));
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] {
            // The new method reaches the page through a poll, so the refresh is repeated until the
            // text changes or the 5000 ms are over.
            page->RefreshMethod();
            return combo->GetStringSelection().utf8_string() == "0 (not in the list)";
        },
        5000))
        << combo->GetStringSelection().utf8_string();
    // The eight methods of the description and one more entry for the unknown one.
    EXPECT_EQ(combo->GetCount(), 9u);

    windowtest::UserPicks(*page, setup::IDC_HOMING_METHOD, 4);  // negative limit switch
    EXPECT_EQ(page->ShownPicture(), 1970);
    // Typing here proves that the offset, last in the order, is sent along with the method.
    windowtest::UserTypes(*page, setup::IDC_HOMING_OFFSET, "25");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_EQ(WrittenNames(),
              (std::vector<std::string>{"HomingMethod", "HomingVelocitySearchSwitch",
                                        "HomingVelocitySearchZero", "HomingAcceleration", "HomeOffset"}));
    // Index 4 in the full list is method 17, and the drive must hold its value and not the index.
    EXPECT_EQ(Model().ReadValue("HomingMethod"), 17);

    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=HomingMethod", &error)) << error;
    // Another method is picked so that there is again something to write, this time against the
    // refusal.
    windowtest::UserPicks(*page, setup::IDC_HOMING_METHOD, 5);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // A single attempt: the velocities, the acceleration and the offset are not sent after the
    // refused method.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{"HomingMethod"}));
    EXPECT_NE(Asked().find("Homing method write error"), std::string::npos) << Asked();
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// Two parts on one page: first a write with one refused value, then the commands that start and
// stop the units.
TEST_P(ControlPagesOnDrive, CapturesWriteBothUnitsAndTheSameTriggerIsNotArmedTwice) {
    ASSERT_TRUE(Model().Set("CptAVar0", 1));
    // Unit B gets trigger input 0, the same one that unit A has. The second part needs that clash.
    ASSERT_TRUE(Model().Set("CptBTriggerIn", 0));
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=CptBTriggerEdge", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Captures>(setup::SetupPage::Captures);
    ASSERT_NE(page, nullptr);
    // Entry 0 holds the control ids of unit A, and entry 1 would hold those of unit B.
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    EXPECT_EQ(page->IsItemChecked(setup::IDC_CPT_CUSTOM), 1);
    EXPECT_EQ(page->ItemAs<wxComboBox>(a.variables[0])->GetStringSelection().utf8_string(),
              "Actual position");
    EXPECT_EQ(page->GetItemText(a.state), "Idle");
    SavePicture("captures");

    windowtest::UserPicks(*page, a.edge, 1);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // Six values for each unit, A before B, although only A's edge was edited. B's edge is refused
    // and its inhibit time still follows.
    EXPECT_EQ(WrittenNames(),
              (std::vector<std::string>{"CptAVar0", "CptAVar1", "CptAVar2", "CptATriggerIn",
                                        "CptATriggerEdge", "CptAInhibitTime", "CptBVar0", "CptBVar1",
                                        "CptBVar2", "CptBTriggerIn", "CptBTriggerEdge", "CptBInhibitTime"}));
    EXPECT_NE(Asked().find("Error writing TriggerEdge_B"), std::string::npos) << Asked();
    EXPECT_NE(Asked().find("Trigger edge of unit B: "), std::string::npos) << Asked();
    // Written in part is written: the parameters to save changed.
    EXPECT_TRUE(sheet_->DataChanged());
    // Ends what is left of the edit before the units are started.
    sheet_->OnCancel();

    // A armed on digital input 0: B on the same input is refused, Stop still goes.
    page->StartUnit(0, 2);
    EXPECT_EQ(Model().ReadValue("CptAState"), 3);
    // The page's group brings the state.
    for (int i = 0; i < 150 && !page->Armed(0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::ui::ProcessPending();
        page->Refresh();
    }
    ASSERT_TRUE(page->Armed(0));
    Model().ClearWrites();
    Prompts().Clear();
    // The refusal comes from the page and not from the drive, so the log stays empty.
    page->StartUnit(1, 1);
    EXPECT_TRUE(Model().Writes().empty());
    EXPECT_NE(Asked().find("Capture Unit A has already armed with Trigger Input 'Digital input 0'"),
              std::string::npos)
        << Asked();
    // A second argument of 0 stops a unit. It is let through for B even though the trigger clash
    // still stands.
    page->StartUnit(1, 0);
    page->StartUnit(0, 0);
    // One settings write for each stop, in the order of the calls.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{"CptBSettings", "CptASettings"}));
    EXPECT_EQ(Model().ReadValue("CptAState"), 0);
}

// A unit without a chosen trigger input: the input and what depends on it are skipped and named
// after the write, everything else is written, and the next two ticks leave the page alone.
TEST_P(ControlPagesOnDrive, CapturesSkipAMissingTriggerAndNameIt) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Captures>(setup::SetupPage::Captures);
    ASSERT_NE(page, nullptr);
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    // This edit opens Write; its value must still go out although the trigger of the same unit is
    // missing.
    windowtest::UserPicks(*page, a.edge, 1);
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // Clearing the box from code raises no event, so the page meets the missing choice only when
    // it writes.
    page->ItemAs<wxComboBox>(a.trigger)->SetSelection(wxNOT_FOUND);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::vector<std::string> names = WrittenNames();
    // Threshold and hysteresis depend on the trigger input and are left out with it. The edge of
    // unit A and the trigger of unit B do not, so each goes once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "CptATriggerIn"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "CptAThreshold"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "CptAHysteresis"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "CptATriggerEdge"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "CptBTriggerIn"), 1);
    EXPECT_NE(Asked().find("Not written (no value to write):\nTrigger input of unit A"), std::string::npos)
        << Asked();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // Leaving a value out still counts as a finished write, with its two quiet ticks and without
    // the Write button.
    EXPECT_EQ(page->SkipTicks(), 2);
}

// A write of which the drive took nothing is told once, and no parameter counts as changed.
TEST_P(ControlPagesOnDrive, CapturesNothingTakenIsToldOnceAndChangesNothing) {
    std::string error;
    // Two units times six items: the twelve names that the test of a full write expects. If one of
    // them were taken, the write would count as done in part.
    for (const char* unit : {"A", "B"})
        for (const char* item : {"Var0", "Var1", "Var2", "TriggerIn", "TriggerEdge", "InhibitTime"})
            ASSERT_TRUE(Model().ApplySwitch(std::string("refuse-write=Cpt") + unit + item, &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Captures>(setup::SetupPage::Captures);
    ASSERT_NE(page, nullptr);
    windowtest::UserPicks(*page, setup::kCaptureUnitIds[0].edge, 1);
    Prompts().Clear();
    sheet_->OnWrite();
    ASSERT_EQ(Prompts().AskedCount(), 1u) << Asked();
    // The size is asserted first, because the next line reads the second argument.
    ASSERT_GE(Prompts().Asked()[0].args.size(), 2u);
    EXPECT_EQ(Prompts().Asked()[0].args[1], "Error writing values!");
    // The counterpart of the write in part above: there one refusal among twelve still counted as
    // a change, here nothing was taken.
    EXPECT_FALSE(sheet_->DataChanged());
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// The drive back in "Custom" (set through the fieldbus): the page reads what the units hold now.
TEST_P(ControlPagesOnDrive, CapturesBackInCustomShowWhatTheUnitsHoldNow) {
    ASSERT_TRUE(Model().Set("CptInterfaceMode", 1));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Captures>(setup::SetupPage::Captures);
    ASSERT_NE(page, nullptr);
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    ASSERT_EQ(page->IsItemChecked(setup::IDC_CPT_CIA402), 1);
    // The trigger is changed while the page is still in the other mode, and the mode only
    // afterwards. When Custom shows again, an old trigger on the page would prove that it was not
    // read anew.
    ASSERT_TRUE(Model().Set("CptATriggerIn", 16));
    ASSERT_TRUE(Model().Set("CptInterfaceMode", 0));
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return page->IsItemChecked(setup::IDC_CPT_CUSTOM) == 1; }, 5000));
    // Value 16 is the analog input, so it must be looked up by its code and not used as a position
    // in the list.
    EXPECT_EQ(page->ItemAs<wxComboBox>(a.trigger)->GetStringSelection().utf8_string(), "Analog input 0");
    EXPECT_TRUE(page->IsItemEnabled(a.trigger));
    EXPECT_TRUE(page->IsItemEnabled(a.threshold)) << "an analog input has a threshold";
}

TEST_P(ControlPagesOnDrive, CapturesInCia402ModeAreSetThroughTheFieldbus) {
    ASSERT_TRUE(Model().Set("CptInterfaceMode", 1));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Captures>(setup::SetupPage::Captures);
    ASSERT_NE(page, nullptr);
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    EXPECT_EQ(page->IsItemChecked(setup::IDC_CPT_CIA402), 1);
    // In this mode both the settings and the start buttons of a unit are closed.
    EXPECT_FALSE(page->IsItemEnabled(a.trigger));
    EXPECT_FALSE(page->IsItemEnabled(a.single));
    // "Custom" is written alone, and the units can be set again.
    ASSERT_TRUE(page->ClickItem(setup::IDC_CPT_CUSTOM));
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    sheet_->OnWrite();
    // None of the units' twelve values goes along, because the fields were closed while the choice
    // was made.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{"CptInterfaceMode"}));
    EXPECT_EQ(Model().ReadValue("CptInterfaceMode"), 0);
    // The units open right after the write, without a new read by the test.
    EXPECT_TRUE(page->IsItemEnabled(a.trigger));
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// The pages' rows follow the drive while they show, beside the pages' own refresh.
TEST_P(ControlPagesOnDrive, TheRowsOfControlModeAndHomingFollowTheDrive) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* mode = Open<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(Model().Set("ProfileAcceleration", 12345));
    // No refresh is called here, so the text can only arrive through the page's own polling. The
    // limit of 5000 ms leaves room for a slow round.
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] { return mode->GetItemText(setup::IDC_CM_ACCELERATION) == "12345"; }, 5000))
        << mode->GetItemText(setup::IDC_CM_ACCELERATION);
    // The first window is closed so that only one sheet follows the drive; Open then replaces the
    // object.
    sheet_->DestroyWindow();
    auto* homing = Open<setup::CPP_Homing>(setup::SetupPage::Homing);
    ASSERT_NE(homing, nullptr);
    ASSERT_TRUE(Model().Set("HomeOffset", -321));
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return homing->GetItemText(setup::IDC_HOMING_OFFSET) == "-321"; }, 5000))
        << homing->GetItemText(setup::IDC_HOMING_OFFSET);
}

// The integrated page sends its values by its table and, like the other limits page, goes on after
// a refusal.
TEST_P(ControlPagesOnDrive, IntegratedLimitsWriteEighteenValuesInTableOrder) {
    ASSERT_TRUE(Model().Set("Axis.RequestedTorque", -120));
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=Axis.FollowingErrorTimeout", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = OpenIntegrated<setup::PP_JovLimits>(setup::SetupPage::JovLimits);
    ASSERT_NE(page, nullptr);
    std::string requested;
    // The conversion takes the raw 32 bits, so -120 is passed as 4294967176. Unit 3 is the one
    // used for this torque.
    Qd().Units().ToUserUnits(3, static_cast<uint32_t>(-120), &requested, true);
    EXPECT_EQ(page->GetItemText(setup::IDC_JOVLIMITS_REQUESTED_TORQUE), requested);
    SavePicture("integrated_limits");
    windowtest::UserTypes(*page, setup::IDC_JOVLIMITS_NEGATIVE_POSITION,
                          "5");  // above the positive: no check
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The timeout is the twelfth of the eighteen, so six names after it show that the write went
    // on. The requested torque is only shown and is not in the list.
    EXPECT_EQ(WrittenNames(),
              (std::vector<std::string>{
                  "Axis.TorqueAbsoluteLimit", "Axis.TorquePositiveLimit", "Axis.TorqueNegativeLimit",
                  "Axis.ProfileMaxVelocity", "Axis.MaxVelocity", "Axis.ProfileMaxAcceleration",
                  "Axis.ProfileMaxDeceleration", "Axis.PositionMaxLimit", "Axis.PositionMinLimit",
                  "Axis.FaultFollowingErrorWindow", "Axis.WarningFollowingErrorWindow",
                  "Axis.FollowingErrorTimeout", "Axis.TargetPositionWindow", "Axis.TargetPositionWindowTime",
                  "Axis.TargetVelocityWindow", "Axis.TargetVelocityWindowTime", "Axis.ZeroVelocityWindow",
                  "Axis.ZeroVelocityWindowTime"}));
    EXPECT_NE(Asked().find("Error writing Axis.FollowingErrorTimeout"), std::string::npos) << Asked();
}

// The actual and requested torques follow the drive even while the user's focus is in one of them;
// after a write the page follows the drive at once (no quiet ticks).
TEST_P(ControlPagesOnDrive, IntegratedLimitsTorquesFollowTheDriveUnderTheFocus) {
    ASSERT_TRUE(Model().Set("Axis.RequestedTorque", -120));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = OpenIntegrated<setup::PP_JovLimits>(setup::SetupPage::JovLimits);
    ASSERT_NE(page, nullptr);
    // Forms the text the page should show for a raw torque, with the drive's own conversion, so
    // that the waits below can compare texts.
    auto shown = [this](int32_t raw) {
        std::string text;
        Qd().Units().ToUserUnits(3, static_cast<uint32_t>(raw), &text, true);
        return text;
    };
    // The first value must be on the page before the focus moves in; otherwise the change to -80
    // could pass as the first read.
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] { return page->GetItemText(setup::IDC_JOVLIMITS_REQUESTED_TORQUE) == shown(-120); }, 5000));
    wxWindow* requested = page->Item(setup::IDC_JOVLIMITS_REQUESTED_TORQUE);
    requested->SetFocus();
    // The focus arrives through events. Without it the test would only repeat the ordinary case.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return requested->HasFocus(); }, 2000));
    ASSERT_TRUE(Model().Set("Axis.RequestedTorque", -80));
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] { return page->GetItemText(setup::IDC_JOVLIMITS_REQUESTED_TORQUE) == shown(-80); }, 5000))
        << page->GetItemText(setup::IDC_JOVLIMITS_REQUESTED_TORQUE);
    // The focus leaves the torque field, so the last wait checks the time after a write and not
    // the focus again.
    page->Item(setup::IDC_JOVLIMITS_POSITIVE_POSITION)->SetFocus();
    // A write, then the drive's next change shows at once.
    windowtest::UserTypes(*page, setup::IDC_JOVLIMITS_FE_TIME, "15");
    sheet_->OnWrite();
    // The write must be complete, since the rule about following at once is about finished writes.
    ASSERT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    ASSERT_TRUE(Model().Set("Axis.RequestedTorque", -60));
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] { return page->GetItemText(setup::IDC_JOVLIMITS_REQUESTED_TORQUE) == shown(-60); }, 5000));
}

// With no answer from the drive every value of the page fails. The user should get one report for
// that and not eighteen.
TEST_P(ControlPagesOnDrive, ASilentDriveIsToldOnceNotOncePerValue) {
    ASSERT_TRUE(Connect(GetParam(), 300));
    auto* page = OpenIntegrated<setup::PP_JovLimits>(setup::SetupPage::JovLimits);
    ASSERT_NE(page, nullptr);
    windowtest::UserTypes(*page, setup::IDC_JOVLIMITS_MAX_VELOCITY, "10");
    std::string error;
    // Set after the page was opened and edited, so the values were read normally and only the
    // write meets the silence.
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    Prompts().Clear();
    sheet_->OnWrite();
    // The page's own report (the drive object may tell that it went offline).
    size_t reports = 0;
    // Counts only arguments that begin with the text: rfind with position 0 looks at the start
    // alone. Other reports of the drive object are not counted.
    for (const auto& asked : Prompts().Asked())
        for (const std::string& arg : asked.args) reports += arg.rfind("Error writing", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reports, 1u) << Asked();
}

// Which failed writes of a group are told: one report when the exchange failed as a whole, even
// where the loss was declared between two writes and their codes differ.
TEST(FailedExchangeReports, OneReportOnlyWhenTheExchangeItselfFailed) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> slots;  // result, exchange
        size_t reports;
    };
    // Each pair is one write's own result and the result of its exchange. In the second row the
    // codes differ, but the exchange failed with -5 for all, so one report stays. In the third row
    // the exchange is 0 and the codes differ, so both refusals are told.
    const Case cases[] = {
        {"every write failed with one code", {{-5, 0}, {-5, 0}, {-5, 0}}, 1},
        {"the loss declared between two writes", {{-5, -5}, {-9, -5}, {-9, -5}}, 1},
        {"the drive refused two writes on their own", {{-5, 0}, {-9, 0}}, 2},
        {"one write taken", {{-5, -5}, {0, -5}}, 1},
        {"a single write", {{-5, -5}}, 1},
    };
    struct Slot {
        int32_t result = 0, exchange = 0;
        std::optional<int> report;
    };
    for (const Case& c : cases) {
        std::vector<Slot> slots;
        for (const auto& [result, exchange] : c.slots) {
            Slot slot;
            slot.result = result;
            slot.exchange = exchange;
            // Each failed write starts with a report, as it would on a page, and the function then
            // removes the surplus ones. A write that was taken has none from the start.
            if (result != 0) slot.report.emplace();
            slots.push_back(std::move(slot));
        }
        setup::OneReportForAFailedExchange(slots);
        // Only the number of reports is compared, not which slot keeps its own.
        EXPECT_EQ(static_cast<size_t>(std::count_if(slots.begin(), slots.end(),
                                                    [](const auto& s) { return s.report.has_value(); })),
                  c.reports)
            << c.what;
    }
}

TEST_P(ControlPagesOnDrive, TheGearModeOfAnIntegratedMotorWritesItsAuxiliaryEncoder) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = OpenIntegrated<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsItemShown(setup::IDC_CM_GEAR_NUMERATOR));
    // The gear reference has a single mode, so picking the reference also sets the mode.
    windowtest::UserPicks(*page, setup::IDC_CM_INPUT_REFERENCE, 4);  // the gear's one mode
    EXPECT_EQ(page->CurrentMode(), -126);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_CM_GEAR_NUMERATOR));
    // The gear mode has no profiler block in the layout table, so the acceleration gives way to
    // the ratio fields.
    EXPECT_FALSE(page->IsItemShown(setup::IDC_CM_ACCELERATION));
    EXPECT_EQ(page->GetItemText(setup::IDC_CM_GEAR_GROUP), "Electronic gear");
    windowtest::UserTypes(*page, setup::IDC_CM_GEAR_NUMERATOR, "3");
    windowtest::UserTypes(*page, setup::IDC_CM_GEAR_DENOMINATOR, "4");
    ASSERT_TRUE(page->ClickItem(setup::IDC_CM_GEAR_REVERSE));
    SavePicture("gear");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The mode and the quick stop values come first, as in every mode. Then come the encoder's
    // settings and the ratio, and no profile value is among them.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{
                                  "ModeOfOperation", "QuickStopDeceleration", "QuickStopConfiguration",
                                  "AuxiliaryEncoder.Type", "AuxiliaryEncoder.RealAuxiliaryEncoder.Type",
                                  "AuxiliaryEncoder.RealAuxiliaryEncoder.Polarity",
                                  "Axis.Gear.TargetRatioNumerator", "Axis.Gear.TargetRatioDenominator"}));
    EXPECT_EQ(Model().ReadValue("AuxiliaryEncoder.RealAuxiliaryEncoder.Type"), 2);
    // The click on reverse is what makes the polarity 1.
    EXPECT_EQ(Model().ReadValue("AuxiliaryEncoder.RealAuxiliaryEncoder.Polarity"), 1);
    EXPECT_EQ(Model().ReadValue("Axis.Gear.TargetRatioDenominator"), 4);
    // A ratio that is no whole number is refused before anything is written.
    windowtest::UserTypes(*page, setup::IDC_CM_GEAR_NUMERATOR, "three");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The ratio is checked before the mode is sent, so a bad numerator cannot leave the drive in
    // gear mode with an old ratio.
    EXPECT_TRUE(Model().Writes().empty());
    EXPECT_NE(Asked().find("numerator"), std::string::npos) << Asked();
}

// The gear's polarity the drive did not give: its buttons are closed (one of them always looks
// chosen), the rest of the gear is written and the polarity named as not written.
TEST_P(ControlPagesOnDrive, AGearPolarityTheDriveDidNotGiveIsNeverWritten) {
    std::string error;
    // Only the read is refused. The drive would take a write, so a polarity sent by mistake would
    // show in the log.
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=AuxiliaryEncoder.RealAuxiliaryEncoder.Polarity", &error))
        << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = OpenIntegrated<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(page, nullptr);
    windowtest::UserPicks(*page, setup::IDC_CM_INPUT_REFERENCE, 4);
    ASSERT_EQ(page->CurrentMode(), -126);
    // Both buttons are closed, so the user cannot give the polarity by hand either.
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_CM_GEAR_FORWARD));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_CM_GEAR_REVERSE));
    windowtest::UserTypes(*page, setup::IDC_CM_GEAR_NUMERATOR, "3");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The list of the previous test without the polarity; the values around it keep their places.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{
                                  "ModeOfOperation", "QuickStopDeceleration", "QuickStopConfiguration",
                                  "AuxiliaryEncoder.Type", "AuxiliaryEncoder.RealAuxiliaryEncoder.Type",
                                  "Axis.Gear.TargetRatioNumerator", "Axis.Gear.TargetRatioDenominator"}));
    // The note uses the label of the button group, so the user can find the setting on the page.
    EXPECT_NE(Asked().find("Not written (no value to write):\nInput reference polarity"), std::string::npos)
        << Asked();
}

// Each test of the fixture runs over both routes. The plain tests of the rules above need no drive
// and run once.
INSTANTIATE_TEST_SUITE_P(Routes, ControlPagesOnDrive,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
