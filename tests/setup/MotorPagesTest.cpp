// The motor pages: their rules as tables, then each page on the simulated drive (the classic servo
// drive, the same drive choosing its motor, a stepper drive and the integrated motor): what the
// drive's values show, which motor the drive's identity selects, and what Write sends, in order,
// with the drive refusing a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "config/MotorContextDlg.h"
#include "config/NewUserMotorDlg.h"
#include "drive/ConnectionKind.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/ui/MessageDialogs.h"
#include "foundation/BrandList.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/DriveSetupSheet.h"
#include "setup/JovMotorPage.h"
#include "setup/MotorPage.h"
#include "setup/MotorValues.h"
#include "tests/support/BindingTable.h"
#include "tests/support/ClipboardLock.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/MotorDescriptions.h"

namespace fs = std::filesystem;

namespace {

// Checks the motor pages in two stages: formatting and parsing functions are called on tables of
// cases, then real pages run in a setup sheet on a simulated drive. A page test connects or loads
// a parameters file offline, opens its page, works the controls, and judges by the controls' text,
// the model's write log and the questions recorded by Prompts. Refusals and special drive values
// are mostly set before connecting, so that the first reads meet them. A modal dialog blocks the
// test that opens it, so its answer comes from a timer object made beforehand. The suites differ
// in the drive description they load and in the routes they run over.
fs::path AppFolder() {
    // Two steps up: with the fixtures at x/tests/fixtures this gives x, and the app folder lies
    // beside tests. A trailing slash in the macro would use up one of the steps.
    return fs::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app";
}

}  // namespace

// ---------------------------------------------------------------- rules

TEST(MotorValues, DatabaseValuesShownAndTakenBackByTheirDivisor) {
    // The divisor is text because the cases include ones that are no number, such as "ten" and the
    // empty string.
    struct Case {
        std::string divisor;
        uint32_t raw;
        std::string shown;
    };
    // The number of decimals follows the divisor: 1234 by 100 gives 12.34, 5 by 1000 gives 0.005,
    // and 10 by 30 is cut to 0.33. A divisor that is zero, negative or unreadable leaves the raw
    // value as it is. 4294967295 by 10 gives 429496729.5, so the raw value is taken as unsigned.
    const std::vector<Case> shown = {
        {"1", 1234, "1234"},   {"100", 1234, "12.34"},
        {"1000", 5, "0.005"},  {"0.5", 7, "14"},
        {"0", 1234, "1234"},  // a divisor of 0 divides nothing
        {"-10", 1234, "1234"}, {"ten", 1234, "1234"},
        {"", 42, "42"},        {"10", 4294967295u, "429496729.5"},
        {"30", 10, "0.33"},  // two digits for 30
    };
    for (const Case& c : shown) EXPECT_EQ(setup::FormatMotorValue(c.divisor, c.raw), c.shown) << c.divisor;

    // The way back has an optional result because 0 is a real value: "429496729.6" by 10 wraps to
    // 0, while "ten" has no value.
    struct Back {
        std::string divisor, text;
        std::optional<uint32_t> raw;
    };
    // The text is multiplied by the divisor and rounded: 0.005 by 100 is 0.5 and becomes 1, and 7
    // by 0.5 is 3.5 and becomes 4. With a divisor of 1 or an unusable one the fraction is cut
    // instead, so 2.7 gives 2 and 12.6 gives 12. Negative results keep their two's complement
    // bits, so -1.5 by 100 is stored as the bits of -150.
    const std::vector<Back> back = {
        {"1", "1234", 1234u},
        {"1", "2.7", 2u},  // the plain number's whole part
        {"100", "12.34", 1234u},
        {"100", "0.005", 1u},  // half away from zero
        {"0.5", "7", 4u},
        {"0", "12", 12u},
        {"abc", "12.6", 12u},
        {"100", "-1.5", static_cast<uint32_t>(-150)},
        {"100", "-0.005", static_cast<uint32_t>(-1)},
        {"1", "-3", static_cast<uint32_t>(-3)},
        {"10", "429496729.6", 0u},  // 2^32 kept to 32 bits
        {"100", "", std::nullopt},
        {"100", "ten", std::nullopt},
        {"1", "-", std::nullopt},
    };
    for (const Back& b : back)
        EXPECT_EQ(setup::MotorTextToRaw(b.divisor, b.text), b.raw) << b.divisor << " " << b.text;
}

TEST(MotorValues, LayoutPerDeviceType) {
    struct Case {
        int type;
        bool choice, select, sensorList, sensorName, resolution, typeLabel;
    };
    // In these rows the motor choice and the select button go together, the resolution and the
    // type label go together, and exactly one of sensor list and sensor name is set. Types 1 and 8
    // share a layout, as do 3 and 6, and 7 and 11.
    const std::vector<Case> cases = {
        {1, false, false, false, true, false, false}, {2, false, false, false, true, true, true},
        {3, true, true, true, false, true, true},     {6, true, true, true, false, true, true},
        {7, true, true, false, true, false, false},   {8, false, false, false, true, false, false},
        {11, true, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        const setup::MotorPageLayout l = setup::LayoutOfDeviceType(c.type);
        EXPECT_EQ(l.motorChoice, c.choice) << c.type;
        EXPECT_EQ(l.selectButton, c.select) << c.type;
        EXPECT_EQ(l.sensorList, c.sensorList) << c.type;
        EXPECT_EQ(l.sensorName, c.sensorName) << c.type;
        EXPECT_EQ(l.resolution, c.resolution) << c.type;
        EXPECT_EQ(l.typeLabel, c.typeLabel) << c.type;
    }
}

// A linear motor changes the scale of some cells, not just their unit, so the same raw number
// appears with both settings: inertia 12 reads 120 for a rotary motor and 0.12 for a linear one.
TEST(MotorValues, TheRefreshFormatsEachCellAsItsField) {
    struct Case {
        std::string cell;
        uint32_t raw;
        bool linear;
        std::string shown;
    };
    // The two rows with 4294967295 pin down the sign rule: the ohm threshold is unsigned and shows
    // the full number, while the brake delay is signed and shows the same bits as -1. A name the
    // function does not know gives an empty text rather than a bare number.
    const std::vector<Case> cases = {
        {"DriveRatedCurrent", 1234, false, "12.34"},  // /100
        {"PeakCurrent", 5, false, "0.05"},
        {"Inertia", 12, false, "120"},        // x10
        {"Inertia", 12, true, "0.12"},        // x0.01
        {"Resistance", 1234, false, "1.23"},  // /1000, two decimals
        {"TorqueConstant", 123, false, "0.123"},
        {"TorqueConstant", 123, true, "12.3"},
        {"RatedSpeed", 3000, false, "3000"},
        {"RatedSpeed", 1500, true, "1.500"},
        {"CoggingTorque", 20, true, "0.020"},
        {"DriveMaxSupplyVoltage", 560, false, "560"},
        {"MotorFaultTemperatureThrsOhm", 4294967295u, false, "4294967295"},
        {"BrakeDelayTime", 4294967295u, false, "-1"},
        {"Unknown", 1, false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(setup::FormatMotorCell(c.cell, c.raw, c.linear), c.shown) << c.cell;
}

TEST(MotorValues, SmallRulesOfTheClassicPage) {
    // Of these cases just the pair 2111 and 7 gives BoostCommand; changing either number leads to
    // CurrentSelector. The result is a C string, so STREQ compares the text and not the pointers.
    EXPECT_STREQ(setup::CurrentModeCell(2111, 7), "BoostCommand");
    EXPECT_STREQ(setup::CurrentModeCell(2111, 8), "CurrentSelector");
    EXPECT_STREQ(setup::CurrentModeCell(1234, 2), "CurrentSelector");
    // Layout 0 shows no temperature sensor, 1 shows its type, and 2 adds the field in ohm, as the
    // servo page test below checks on the controls. Type 3 shares the layout of type 1.
    EXPECT_EQ(setup::TemperatureLayoutOf(0), 0);
    EXPECT_EQ(setup::TemperatureLayoutOf(1), 1);
    EXPECT_EQ(setup::TemperatureLayoutOf(2), 2);
    EXPECT_EQ(setup::TemperatureLayoutOf(3), 1);
    // Spins stop at zero.
    EXPECT_EQ(setup::StepCurrent("0.10", false), "0.00");
    // A current spins in steps of 0.25, so 0.10 down would be -0.15 and is held at 0.00, and a
    // further step down stays there.
    EXPECT_EQ(setup::StepCurrent("0.00", false), "0.00");
    EXPECT_EQ(setup::StepCurrent("1.00", true), "1.25");
    // A field that shows no number counts as 0, so one step up from "read error" gives 0.25.
    EXPECT_EQ(setup::StepCurrent("read error", true), "0.25");
    EXPECT_EQ(setup::StepTime("0", false), "0");
    // The time spins in steps of 1, without decimals.
    EXPECT_EQ(setup::StepTime("499", true), "500");
    // Edits as the drive takes them: no number is no value.
    EXPECT_EQ(setup::EditToRaw("0.123", 'D', 1000), 123);
    // The factor depends on the unit of the field: 0.123 times 1000 and 12.3 times 10 both give
    // the raw 123, the rotary and the linear form of one torque constant.
    EXPECT_EQ(setup::EditToRaw("12.3", 'D', 10), 123);
    // 'M' divides where 'D' multiplies: 57 by 10 is 5.7 and is rounded to 6.
    EXPECT_EQ(setup::EditToRaw("57", 'M', 10), 6);
    // Halves round away from zero on the negative side too, and the result is signed.
    EXPECT_EQ(setup::EditToRaw("-2.5", 'D', 1), -3);
    EXPECT_EQ(setup::EditToRaw("abc", 'D', 100), std::nullopt);
    EXPECT_EQ(setup::EditToRaw("", 'D', 100), std::nullopt);
    // 30000000 times 100 is 3000000000, more than a signed 32-bit value holds. The result is no
    // value, unlike MotorTextToRaw, which wraps to 32 bits.
    EXPECT_EQ(setup::EditToRaw("30000000", 'D', 100), std::nullopt);
}

// ---------------------------------------------------------------- on the simulated drive

namespace {

// The drive descriptions the pages are tried on, made once for the test program.
fs::path Variant(const char* name, const motortest::Edits& edits) {
    // The process id in the name keeps test programs that run at the same time from writing into
    // one another's descriptions.
    static const fs::path folder =
        fs::temp_directory_path() / ("tunova_motor_pages_" + std::to_string(::getpid()));
    const fs::path file = folder / name;
    // The file is made when it is missing and reused afterwards, so the edits of a second call
    // with the same name have no effect. One name must therefore stand for one set of edits.
    if (!fs::exists(file)) motortest::WriteDescription(drivetest::SimDescription(), folder, name, edits);
    return file;
}

// Answers the modal dialog titled `title` (not a message box: a dialog of the program) with the
// button `id` once it shows; it looks from a timer, so it works inside any modal loop.
class AnswerDialog {
  public:
    // Construct this before the call that opens the dialog, because that call returns only after
    // the dialog has closed. The timer's handler holds this object's address, so the object must
    // stay where it is while the timer runs.
    AnswerDialog(std::string title, int id) : title_(std::move(title)), id_(id) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
        // The timer repeats, so one object answers each matching dialog that appears during its
        // lifetime, including one that comes back after a refused answer.
        timer_.Start(20);
    }
    ~AnswerDialog() { timer_.Stop(); }
    // Counts answers, not dialogs: a dialog that stays open after the click is found again at the
    // next tick and counted again.
    int Shown() const { return shown_; }
    // Runs on the shown dialog before the answer.
    std::function<void(platform::ui::ControlHost&)> look;

  private:
    void Look() {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(top);
            // A dialog is in the list of top-level windows before its modal loop starts and while
            // it is hidden. A click at that time would not end a modal loop that has yet to begin,
            // so such dialogs are left for a later tick.
            if (dialog == nullptr || !dialog->IsModal() || !dialog->IsShownOnScreen()) continue;
            // A part of the title is enough. Two of these objects can be alive together as long as
            // neither text occurs in the other dialog's title.
            if (dialog->GetTitle().utf8_string().find(title_) == std::string::npos) continue;
            // The click goes through the program's own host object. A dialog that has none is
            // passed over rather than answered.
            auto* host = dynamic_cast<platform::ui::ControlHost*>(platform::ui::FromWx(dialog));
            if (host == nullptr) continue;
            ++shown_;
            // Runs before the click, so a test can read what the dialog offers and fill in its
            // fields, and the click then takes them over.
            if (look) look(*host);
            host->ClickItem(id_);
            // At most one dialog is answered per tick. The click may close the dialog and so
            // change the list being walked, hence the loop must not go on after it.
            return;
        }
    }
    std::string title_;
    int id_;
    int shown_ = 0;
    // Declared last and so destroyed first: the timer is gone before the title and the count that
    // its handler uses.
    wxTimer timer_;
};

// The ground shared by the page suites: it puts resources and database in place, opens a page,
// waits for it and reads back what was written and asked. The parameter is the route to the
// simulated drive, and the tests hand it to Connect; offline tests use it for picture names alone.
class MotorPages : public windowtest::DriveWindowFixture,
                   public ::testing::WithParamInterface<windowtest::Route> {
  protected:
    // The description decides which drive is simulated, and with it which motor page the sheet
    // has. A derived suite passes its own; the default is the classic servo drive.
    explicit MotorPages(const fs::path& description = drivetest::SimDescription())
        : DriveWindowFixture("setup", description) {}

    // Puts the resources and the motor database in place but does not connect. Tests that alter
    // the database, add a user motor file or refuse a read do so in their body before Connect, so
    // that the pages meet the changed state from the start.
    void SetUp() override {
        DriveWindowFixture::SetUp();
        setenv("TUNOVA_RES_DIR", (AppFolder() / "res").c_str(), 1);
        // The maker's motor database beside the descriptions, as the program's data holds it.
        fs::copy_file(AppFolder() / "data" / "Xml" / "Motors.xml",
                      fs::path(foundation::GetBrandList().GetCurrentFolder()) / "Motors.xml",
                      fs::copy_options::overwrite_existing);
    }
    // Takes things down in the reverse order: the sheet works on the drive object, so it must go
    // before the base class ends the connection.
    void TearDown() override {
        // The sheet may already be gone, or a test may have failed before opening one, so both are
        // checked before it is destroyed.
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        // The environment belongs to the whole process, so the variable is removed here to keep it
        // from reaching the tests of other suites.
        unsetenv("TUNOVA_RES_DIR");
        DriveWindowFixture::TearDown();
    }

    // Creates the sheet and brings the page of the given kind to the front. It gives null when the
    // sheet has no such page or the page is of another class, so callers check the pointer before
    // using it.
    template <class Page>
    Page* Open(setup::SetupPage kind) {
        // The sheet is built from the drive as it now is, so the connection, live or offline, has
        // to be made first. The fixture owns the sheet, and the page pointer returned is good only
        // while that sheet keeps its pages.
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd());
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<Page*>(sheet_->PageOf(kind));
        if (page == nullptr) return nullptr;
        // SetActivePage takes an index, so the page's place is found by comparing pointers. The
        // number of pages and their order may differ from drive to drive.
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        // Lets the page handle the events of its activation, so that the caller finds it filled.
        platform::ui::ProcessPending();
        return page;
    }
    // Waits (handling events) until the look holds, for up to 10 s.
    bool WaitUntil(const std::function<bool()>& look) {
        // The steady clock keeps the limit at ten seconds even if the system time is changed
        // meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Events are handled before each look: test and pages share one thread, so without
            // this nothing in the window would move while the test waits.
            platform::ui::ProcessPending();
            if (look()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One last look after the time is up, for a state reached during the final pause.
        return look();
    }
    // What the drive received, less the program machine's polls (they come when they come).
    std::vector<drivesim::SimWrite> Written() {
        std::vector<drivesim::SimWrite> out;
        // The entries are moved out, which needs Writes() to give a copy of the log. With a
        // reference to the log itself, a second call would find emptied names.
        for (auto& w : Model().Writes())
            if (w.name != "VmCommand") out.push_back(std::move(w));
        return out;
    }
    // The order of the names is the order of the writes, which the tests compare with the expected
    // block.
    std::vector<std::string> WrittenNames() {
        std::vector<std::string> out;
        for (const auto& w : Written()) out.push_back(w.name);
        return out;
    }
    std::vector<std::string> WrittenLines() {
        std::vector<std::string> out;
        for (const auto& w : Model().Writes()) out.push_back(w.Line());
        return out;
    }
    // Joins caption, text and arguments of the recorded questions into one text, so that a test
    // can look for a phrase whether it stands in the message or was passed as an argument.
    std::string Asked() {
        std::string all;
        for (const auto& a : Prompts().Asked()) {
            all += a.caption + ": " + a.text + "\n";
            for (const std::string& arg : a.args) all += arg + "\n";
        }
        return all;
    }
    // The route is part of the file name, since the same test runs once per route and the second
    // run would otherwise replace the picture of the first.
    void SavePicture(const std::string& name) {
        EXPECT_TRUE(platform::ui::SaveWindowPicture(
            sheet_->Wx(), Picture(name + "_" + windowtest::RouteName(GetParam()) + ".png")));
    }
    std::string TextOf(platform::ui::ControlHost& page, int id) { return page.GetItemText(id); }
    // The sheet's Write with a clean slate (no writes, nothing asked), the recalculation notice
    // answered with `button` (the answers queued go to the questions that follow); how often the
    // notice showed.
    int WriteAnswering(int button, std::vector<int> answers = {}) {
        // Drops the writes made by connecting and opening, so that what is found afterwards
        // belongs to this Write.
        Model().ClearWrites();
        Prompts().Clear();
        // Queued after the clear, so that the clear cannot drop them. They are used up in the
        // order of the questions, so their order matters.
        for (int answer : answers) Prompts().PushAnswer(answer);
        // Must exist before OnWrite, which stays in the notice's modal loop until the button has
        // been clicked.
        AnswerDialog notice("Write", button);
        sheet_->OnWrite();
        return notice.Shown();
    }
    // The drive from a parameters file that names no motor, offline, as the connect dialog's
    // answer gives it.
    // type: the description's software code; product: the firmware's.
    void ConnectOffline(const std::string& type, const std::string& hw, const std::string& version,
                        const std::string& product) {
        // The file is named after the type, so drives of different types get files of their own.
        const fs::path file = fs::path(::testing::TempDir()) / ("motor_pages_" + type + ".xml");
        // Takes the characters at positions 0, 2 and 4, so "2.3.1" gives 2, 3 and 1. Each part of
        // the version must be a single digit.
        const std::string major = version.substr(0, 1), minor = version.substr(2, 1),
                          patch = version.substr(4, 1);
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before Connect reads it. Its only parameter is the position resolution; with no
        // motor identity in it, the pages have to fall back on a default motor.
        std::ofstream(file) << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"" << hw << "\" Type=\"" << type
                            << "\" SwRev=\"" << major << "\" HwRev=\"1\"><IDENTITY>"
                            << "<ELEMENT Role=\"1\" Code=\"" << hw
                            << "\" Major=\"1\" Minor=\"0\" Patch=\"0\" PreStatus=\"0\" PreNumber=\"0\"/>"
                            << "<ELEMENT Role=\"3\" Code=\"" << product << "\" Major=\"" << major
                            << "\" Minor=\"" << minor << "\" Patch=\"" << patch
                            << "\" PreStatus=\"0\" PreNumber=\"0\"/>"
                            << "</IDENTITY><PARAMETERS><DATA Name=\"PositionResolution\" Value=\"4000\"/>"
                               "</PARAMETERS></DEVICE></DEVICE_PARAMETER>";
        offline_.file = file.string();
        offline_.hw = static_cast<uint32_t>(std::stoul(hw));
        offline_.sw = static_cast<uint32_t>(std::stoul(type));
        offline_.swRev = static_cast<uint32_t>(std::stoul(major));
        // The connection window is given the address of the answer, which is why that is a member
        // of the fixture and not a local of this function.
        Qd().ConnectionWindow().SetConnectDialog(&offline_);
        // A fatal assertion leaves just this helper; the calling test goes on with its next line.
        ASSERT_EQ(Qd().Connect(), 0) << Qd().ConnectionWindow().LastMessage();
        ASSERT_TRUE(Qd().IsOffline());
    }
    // Stands in for the connect dialog: instead of showing a window it fills the record with the
    // file and codes that ConnectOffline stored.
    class OfflineAnswer : public drive::CConnectDialog {
      public:
        int Run(const std::vector<drive::_CHANNELINFO>&, drive::CConnectionRecord& record) override {
            // The first run answers; later runs return another result and leave the record alone,
            // so a connect that asks again cannot go round forever on the same answer.
            if (runs++ > 0) return 2;
            record.channelType = drive::connection_kind::kOffline;
            record.parametersFile = file;
            record.hw = hw;
            record.sw = sw;
            record.swRev = swRev;
            return 1;
        }
        std::string file;
        uint32_t hw = 0, sw = 0, swRev = 0;
        // Counts over the life of the fixture, which is one test, so a test can connect offline
        // once.
        int runs = 0;
    };
    OfflineAnswer offline_;

    // Null until Open is called; a second Open would replace the sheet.
    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

// The default description, a drive whose motor is shown but cannot be chosen.
class ServoMotorPage : public MotorPages {};

// The same servo drive with its description edited so that the page offers a motor list and a
// select button.
class ServoChoicePage : public MotorPages {
  protected:
    ServoChoicePage() : MotorPages(Variant(motortest::kServoChoiceFile, motortest::ServoChoiceEdits())) {}
};

// The stepper variant. Its SetUp also gives the model an encoder resolution that the page's list
// contains, as a list cannot select a value it does not hold.
class StepperMotorPage : public MotorPages {
  protected:
    StepperMotorPage() : MotorPages(Variant(motortest::kStepperFile, motortest::StepperEdits())) {}
    void SetUp() override {
        MotorPages::SetUp();
        // A resolution of the stepper's list (the simulated drive's own is the servo motor's).
        ASSERT_TRUE(Model().Set("EncoderIncrements", 1000));
    }
};

// The integrated motor has a page class of its own, with control ids and variable names that
// differ from those of the classic page.
class JovMotorPage : public MotorPages {
  protected:
    JovMotorPage() : MotorPages(drivetest::IntegratedMotorDescription()) {}
};

}  // namespace

// Values are changed in the model behind the page's back here, and the page has to follow through
// its normal reads. The test types and writes nothing itself.
TEST_P(ServoMotorPage, TheDrivesMotorAndValuesShowAndFollowTheDrive) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Servo());
    // The drive's identity selects its motor in the database.
    ASSERT_NE(page->ChosenMotor(), nullptr);
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MANUFACTURER), "Example Motors");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MODEL), "SV-60-8");
    // Device type 1: the motor is not chosen here.
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_MOTOR_LIST));
    EXPECT_FALSE(page->IsItemShown(setup::IDC_MOTOR_SELECT));
    EXPECT_FALSE(page->IsItemShown(setup::IDC_MOTOR_SENSOR));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_SENSOR_NAME));
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_SENSOR_NAME), "None");
    // The drive's values, each as its field shows it.
    const std::vector<std::pair<int, std::string>> shown = {
        {setup::IDC_MOTOR_POLES, "8"},
        {setup::IDC_MOTOR_STALL_CURRENT, "0.50"},
        {setup::IDC_MOTOR_PEAK_CURRENT, "9.60"},
        {setup::IDC_MOTOR_TORQUE_CONSTANT, "0.450"},
        {setup::IDC_MOTOR_COGGING, "0.020"},
        {setup::IDC_MOTOR_RATED_SPEED, "3000"},
        {setup::IDC_MOTOR_INERTIA, "120"},
        {setup::IDC_MOTOR_INDUCTANCE, "4.50"},
        {setup::IDC_MOTOR_RESISTANCE, "1.20"},
        {setup::IDC_MOTOR_MAX_RATED_CURRENT, "6.00"},
        {setup::IDC_MOTOR_MAX_PEAK_CURRENT, "12.00"},
        {setup::IDC_MOTOR_MAX_SUPPLY_VOLTAGE, "560"},
        {setup::IDC_MOTOR_BOOST_CURRENT, "9.00"},
        {setup::IDC_MOTOR_FAULT_TEMPERATURE, "120"},
        {setup::IDC_MOTOR_BRAKE_RELEASE, "80"},
        {setup::IDC_MOTOR_BRAKE_CLOSE, "40"},
        {setup::IDC_MOTOR_POSITION_RESOLUTION, "10000"},
    };
    // The id in the failure message tells which field is wrong, since the line is the same for the
    // whole table.
    for (const auto& [id, text] : shown) EXPECT_EQ(TextOf(*page, id), text) << id;
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MOTION_TYPE), "Rotary");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_BOOST_LABEL), "Peak current:");
    // A sensor fault temperature of 1000 is none: its field stays hidden.
    EXPECT_FALSE(page->IsItemShown(setup::IDC_MOTOR_SENSOR_FAULT_TEMPERATURE));
    // The brake: shown, its cells read cyclically; a drive without one hides it and drops them.
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_BRAKE_GROUP));
    // Hiding the group is not enough: the cells for the brake times must also leave the cyclic
    // reads when there is no brake, and return with it. The test checks both directions.
    EXPECT_TRUE(page->BrakeTimesKeptFresh());
    // Temperature sensor type 1: the type only.
    EXPECT_EQ(page->TemperatureLayout(), 1);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_TEMPERATURE_SENSOR));
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_TEMPERATURE_SENSOR), "KTY84");
    EXPECT_FALSE(page->IsItemShown(setup::IDC_MOTOR_TEMPERATURE_OHM));
    SavePicture("motor_servo");

    ASSERT_TRUE(Model().Set("BrakeType", 0));
    ASSERT_TRUE(Model().Set("MotorTemperatureSensorType", 2));
    ASSERT_TRUE(Model().Set("MotorFaultTemperatureThrsOhm", 1100));
    // RefreshDisplay shows what the cells hold at that moment, and a changed value reaches them
    // with a later read. So the refresh is repeated inside the wait, and both conditions are
    // checked together because the two values may arrive in different reads.
    EXPECT_TRUE(WaitUntil([&] {
        page->RefreshDisplay();
        return !page->IsItemShown(setup::IDC_MOTOR_BRAKE_GROUP) && page->TemperatureLayout() == 2;
    }));
    EXPECT_FALSE(page->BrakeTimesKeptFresh());
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_TEMPERATURE_SENSOR), "PT1000");
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_TEMPERATURE_OHM));
    // Waited for on its own: the field can already be visible for the new type while its value is
    // still the one read before.
    EXPECT_TRUE(WaitUntil([&] {
        page->RefreshDisplay();
        return TextOf(*page, setup::IDC_MOTOR_TEMPERATURE_OHM) == "1100";
    }));
    SavePicture("motor_servo_kty");

    // Brake again: its cells come back.
    ASSERT_TRUE(Model().Set("BrakeType", 1));
    ASSERT_TRUE(Model().Set("MotorTemperatureSensorType", 0));
    EXPECT_TRUE(WaitUntil([&] {
        page->RefreshDisplay();
        return page->IsItemShown(setup::IDC_MOTOR_BRAKE_GROUP) && page->TemperatureLayout() == 0;
    }));
    EXPECT_TRUE(page->BrakeTimesKeptFresh());
    EXPECT_FALSE(page->IsItemShown(setup::IDC_MOTOR_TEMPERATURE_SENSOR));
    // Nothing of it was written.
    for (const std::string& name : WrittenNames()) EXPECT_EQ(name, "CptInterfaceMode");
}

TEST_P(ServoMotorPage, ALinearMotorAndARealSensorFaultTemperature) {
    std::string error;
    // Set before connecting, so that the very first read of the inductance fails and no older
    // value can be on show.
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=Inductance", &error)) << error;
    ASSERT_TRUE(Model().Set("MotorType", 1));
    // The largest value below the 1000 that stands for no sensor fault temperature, so the field
    // must appear.
    ASSERT_TRUE(Model().Set("SensorFaultTemperatureThrs", 999));
    ASSERT_TRUE(Model().Set("PolePitch", 32));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Linear());
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MOTION_TYPE), "Linear");
    // The raw values are those of the rotary test, shown by the linear scale: inertia 12 gives
    // 0.12 instead of 120, torque constant 450 gives 45.0 instead of 0.450, and speed 3000 gives
    // 3.000.
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_INERTIA), "0.12");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_TORQUE_CONSTANT), "45.0");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_RATED_SPEED), "3.000");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_POSITION_UNIT), "inc/pole pitch");
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_POLE_PITCH));
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_POLE_PITCH), "32");
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_SENSOR_FAULT_TEMPERATURE));
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_SENSOR_FAULT_TEMPERATURE), "999");
    // A read that failed is a read error, not a cell the drive lacks.
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_INDUCTANCE), "read error");
    // The cell itself carries the error status, so the text on the page comes from the failed read
    // and not from a missing cell.
    EXPECT_EQ(Qd().CurrentSet().Named("Inductance").Read().status, drive::kCellReadError);
    SavePicture("motor_linear");
}

TEST_P(ServoMotorPage, TheDriveNameTakesSixteenBytesAndRefusesSeventeen) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsItemShown(setup::IDC_MOTOR_DRIVE_NAME));
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_DRIVE_NAME), "Simulated drive");
    // Seventeen bytes (an "ä" counts two): refused, nothing written, still editing.
    windowtest::UserTypes(*page, setup::IDC_MOTOR_DRIVE_NAME, "Axis \xC3\xA4 of line 0");
    // The text has 16 characters but 5 + 2 + 4 + 4 + 2 = 17 bytes in UTF-8, so the limit must be
    // checked in bytes. The Write button shows because typing made the page differ from the drive.
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
    EXPECT_NE(Asked().find("Drive name greater than 16 chars!"), std::string::npos) << Asked();
    // The edit survives the refusal, so the user can shorten the name and write again.
    EXPECT_FALSE(page->Clean());
    // Sixteen: written.
    windowtest::UserTypes(*page, setup::IDC_MOTOR_DRIVE_NAME, "Axis \xC3\xA4 of line");
    Prompts().Clear();
    sheet_->OnWrite();
    // The one changed item is written by itself; no motor block goes along with it.
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{"UserDriveName"}));
    std::string name;
    // Read back from the drive and not from the page, which would show the typed text even if
    // nothing had arrived. The name kept in the drive object's identity must change as well.
    ASSERT_EQ(Qd().UploadString("UserDriveName", name), 0);
    EXPECT_EQ(name, "Axis \xC3\xA4 of line");
    EXPECT_EQ(Qd().Identity().userDriveName, "Axis \xC3\xA4 of line");
    EXPECT_TRUE(page->Clean());
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // The page is clean again, yet the sheet remembers that something in the drive was changed
    // while it was open.
    EXPECT_TRUE(sheet_->DataChanged());
}

// The drive's own maximum peak current, shown on the page, is the most it is given; the motor's data
// that are not typed here look it.
TEST_P(ServoMotorPage, APeakCurrentAboveTheDrivesMaximumIsRefused) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(TextOf(*page, setup::IDC_MOTOR_MAX_PEAK_CURRENT), "12.00");
    auto* inertia = page->ItemAs<wxTextCtrl>(setup::IDC_MOTOR_INERTIA);
    auto* peak = page->ItemAs<wxTextCtrl>(setup::IDC_MOTOR_BOOST_CURRENT);
    ASSERT_NE(inertia, nullptr);
    ASSERT_NE(peak, nullptr);
    // Fields that cannot be typed in have to look different too, so the background colours are
    // compared and not just the editable flag.
    EXPECT_FALSE(inertia->IsEditable());
    EXPECT_TRUE(peak->IsEditable());
    EXPECT_NE(inertia->GetBackgroundColour(), peak->GetBackgroundColour());
    windowtest::UserTypes(*page, setup::IDC_MOTOR_BOOST_CURRENT, "50");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
    // The message names the field, the refused text and the limits. The upper one is the 12.00 of
    // the page written as plain 12.
    EXPECT_NE(Asked().find("Peak current: 50 is outside the limits 0 ... 12. Nothing was written."),
              std::string::npos)
        << Asked();
    EXPECT_FALSE(page->Clean());
    windowtest::UserTypes(*page, setup::IDC_MOTOR_BOOST_CURRENT, "12");
    // The log is not cleared again: the refused write left it empty, so what it holds now comes
    // from this write.
    sheet_->OnWrite();
    EXPECT_EQ(WrittenNames(), (std::vector<std::string>{"PeakCurrent"}));
    // 12 in hundredths is 1200. The limit itself is still accepted; a value above it is refused.
    EXPECT_EQ(Model().ReadValue("PeakCurrent"), 1200);
    EXPECT_TRUE(page->Clean());
}

TEST_P(ServoChoicePage, AChosenMotorIsWrittenInTheDrivesOrderAndTheDriveEnabledAgain) {
    std::string error;
    // Puts the model into the enabled state before the connection is made, so that Write has a
    // drive to disable first and enable again at the end.
    ASSERT_TRUE(Model().ApplySwitch("state=4", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    // The drive object knows the drive is enabled once its status groups read it.
    ASSERT_TRUE(WaitUntil([&] {
        return drive::DriveStateFromStatusword(static_cast<int32_t>(Qd().StatuswordCell().Value())) ==
               drive::kStateOperationEnabled;
    }));
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_MOTOR_LIST));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_SELECT));
    // The hidden motor is not offered.
    const std::vector<std::string> titles = page->MotorTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "SV 40 discontinued"), 0);
    ASSERT_TRUE(page->ChooseMotor("SV 80 KTY"));
    EXPECT_FALSE(page->Clean());
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // These values come from the database entry of the chosen motor and are on show before
    // anything has been written to the drive.
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_TORQUE_CONSTANT), "0.123");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_SENSOR_NAME), "Resolver");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_TEMPERATURE_SENSOR), "PT1000");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_TEMPERATURE_OHM), "1100");
    EXPECT_FALSE(page->IsItemShown(setup::IDC_MOTOR_BRAKE_GROUP));
    SavePicture("motor_chosen");

    // OK on the notice stands for writing with recalculation. The queued Yes agrees to the
    // question that comes because the drive is enabled.
    EXPECT_EQ(WriteAnswering(platform::IDOK, {platform::IDYES}), 1);
    std::vector<std::string> names = WrittenNames();
    // The drive is disabled first (its controlword), then the motor block in the drive's order.
    const std::vector<std::string> block = motortest::Sv80KtyWrites();
    // MotorType opens the motor block, so its place separates what happens before the block from
    // the block itself.
    const auto first = std::find(names.begin(), names.end(), "MotorType");
    ASSERT_NE(first, names.end()) << ::testing::PrintToString(names);
    EXPECT_NE(std::find(names.begin(), first, "controlword"), first) << "disabled before the motor block";
    // Guards the range built in the next line, which would otherwise run past the end of the names
    // if the write had stopped early.
    ASSERT_GE(static_cast<size_t>(names.end() - first), block.size());
    // The block must be unbroken and in this order, while further writes may follow, such as the
    // restore and the enabling.
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(block.size())), block);
    // The values as the drive takes them.
    EXPECT_EQ(Model().ReadValue("TorqueConstant"), 123);
    // Currents are stored in hundredths: 550 is the 5.50 that the page shows at the end of the
    // test.
    EXPECT_EQ(Model().ReadValue("HoldCurrent"), 550);
    EXPECT_EQ(Model().ReadValue("Inertia"), 45);
    EXPECT_EQ(Model().ReadValue("Resistance"), 650);
    EXPECT_EQ(Model().ReadValue("MotorTemperatureSensorType"), 2);
    EXPECT_EQ(Model().ReadValue("MaxMotorSpeed"), 3500);
    EXPECT_EQ(Model().ReadValue("ResolverPoles"), 2);
    uint8_t guid[16] = {};
    // The identity is read back as its 16 raw bytes and turned into text, which checks the order
    // of the bytes as well as their values.
    ASSERT_EQ(Qd().UploadCell("MotorGuid", guid, 16), 16);
    drive::GuidBytes bytes{};
    std::copy(guid, guid + 16, bytes.begin());
    EXPECT_EQ(drive::FormatGuid(bytes), "6b1f0e2a-7c3d-4e5f-8a9b-0c1d2e3f4a5b");
    // "Write and recalculate": the drive restores what depends on the motor; then it is enabled again.
    EXPECT_NE(std::find(names.begin(), names.end(), "SystemManagerCommand"), names.end());
    // The model may reach the enabled state a little after the write returns, so the state is
    // waited for.
    EXPECT_TRUE(WaitUntil([&] { return Model().State() == drivesim::cia402::kOperationEnabled; }));
    EXPECT_TRUE(page->Clean());
    // A write pauses the cyclic reads. Were they left paused, the page could not follow the drive,
    // as the end of this test needs.
    EXPECT_FALSE(Qd().CyclicReadsPaused());
    EXPECT_TRUE(sheet_->DataChanged());
    // The page follows the drive: the new motor's stall current, not the old one.
    EXPECT_TRUE(WaitUntil([&] { return TextOf(*page, setup::IDC_MOTOR_STALL_CURRENT) == "5.50"; }))
        << TextOf(*page, setup::IDC_MOTOR_STALL_CURRENT);
}

// The linear counterpart of the test above, this time with the notice answered by its other button
// and with a drive that is not enabled.
TEST_P(ServoChoicePage, ALinearMotorsConstantsAndWriteOnly) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ChooseMotor("LN 30 Linear"));
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MOTION_TYPE), "Linear");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_TORQUE_CONSTANT), "12.3");
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_POLE_PITCH));
    SavePicture("motor_chosen_linear");
    EXPECT_EQ(WriteAnswering(drive::ui::IDC_MSG_WRITE_ONLY), 1);
    EXPECT_EQ(Model().ReadValue("MotorType"), 1);
    // The 12.3 on the page becomes 123 by the linear factor 10. The rotary motor above reaches the
    // same raw number from 0.123 with the factor 1000, so a wrong factor would show here.
    EXPECT_EQ(Model().ReadValue("TorqueConstant"), 123);
    EXPECT_EQ(Model().ReadValue("Inertia"), 250);
    EXPECT_EQ(Model().ReadValue("RatedSpeed"), 1500);
    EXPECT_EQ(Model().ReadValue("PolePitch"), 32);
    // Write only: no restore of the motor's parameters; the drive was not enabled, nor is it now.
    const std::vector<std::string> names = WrittenNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "SystemManagerCommand"), names.end())
        << ::testing::PrintToString(names);
    EXPECT_EQ(std::find(names.begin(), names.end(), "controlword"), names.end())
        << ::testing::PrintToString(names);
}

// One step of the block answers too late for the normal time-out, and the write must still run
// through to its end.
TEST_P(ServoChoicePage, TheSensorCodeAloneWaitsLongerOnASerialLine) {
    if (GetParam() != windowtest::Route::Pty) GTEST_SKIP() << "a serial line's time-out only";
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("slow-write=SensorCode:1600", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    const uint32_t timeout = Qd().ChannelTimeout();
    // If the normal time-out were 1600 ms or more, the slow answer would pass without any extra
    // waiting and the test would prove nothing.
    ASSERT_LT(timeout, 1600u);
    ASSERT_TRUE(page->ChooseMotor("SV 80 KTY"));
    EXPECT_EQ(WriteAnswering(drive::ui::IDC_MSG_WRITE_ONLY), 1);
    // The full block in its order shows that the slow step was neither repeated nor the end of the
    // write.
    EXPECT_EQ(WrittenNames(), motortest::Sv80KtyWrites());
    EXPECT_EQ(Model().ReadValue("SensorCode"), 2);
    // The longer wait is for the one step; later traffic must find the old time-out again.
    EXPECT_EQ(Qd().ChannelTimeout(), timeout);
    EXPECT_TRUE(page->Clean());
}

TEST_P(ServoChoicePage, AFailureAtEachStepStopsThereAndLeavesThePageToWriteAgain) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ChooseMotor("SV 80 KTY"));
    // From the last step back: each refusal stops the write one step earlier.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"MotorGuid", "MotorGuid write error!"},
        {"MaxMotorSpeed", "MaxMotorSpeed write error"},
        {"BrakeType", "BrakeType write error"},
        {"Inertia", "Inertia write error"},
        {"MotorTemperatureSensorType", "'MotorTemperatureSensorType' write error"},
        {"TorqueConstant", "Torque constant write error"},
        {"ResolverPoles", "ResolverPoles write error (Sensor code child item)"},
        {"SensorCode", "Sensor code write error"},
        {"MotorType", "MotorType write error"},
    };
    // The refusals are not taken back between the rounds, so the order must run from the last step
    // to the first: with MotorType refused at the start, later rounds would stop there and not
    // reach their own step.
    for (const auto& [name, message] : steps) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch("refuse-write=" + name, &error)) << error;
        EXPECT_EQ(WriteAnswering(platform::IDOK), 1);
        const auto writes = Written();
        ASSERT_FALSE(writes.empty());
        // The refused write is still logged, with its refusal, and must be the last entry. So
        // neither the following steps nor the restore command went out after the failure.
        EXPECT_EQ(writes.back().name, name);
        EXPECT_NE(writes.back().refusal, drivesim::Refusal::None);
        EXPECT_NE(Asked().find(message), std::string::npos) << Asked();
        // The page still counts as changed, which is what lets the next round write again without
        // choosing the motor anew.
        EXPECT_FALSE(page->Clean());
        EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
        // The reads have to resume on the failure path too, not just after a complete write.
        EXPECT_FALSE(Qd().CyclicReadsPaused());
    }
}

// The drive is enabled again only when the write found it enabled; an enable that fails is told.
TEST_P(ServoChoicePage, OnlyAnEnabledDriveIsEnabledAgainAndAFailedEnableIsTold) {
    // Covers both halves of the rule in one connection: first a drive that is not enabled, then
    // one that is.
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    // Disabled: the motor is written, nothing disables or enables the drive.
    ASSERT_TRUE(page->ChooseMotor("SV 80 KTY"));
    // No answer is queued, because a drive that is not enabled must not lead to the question about
    // disabling it.
    EXPECT_EQ(WriteAnswering(platform::IDOK), 1);
    std::vector<std::string> names = WrittenNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "MotorGuid"), names.end())
        << ::testing::PrintToString(names);
    EXPECT_EQ(std::find(names.begin(), names.end(), "controlword"), names.end())
        << ::testing::PrintToString(names);
    EXPECT_EQ(Asked().find("The drive will be disabled"), std::string::npos) << Asked();
    EXPECT_TRUE(page->Clean());

    // Enabled, its hardware enable gone during the write: disabled, written, and the failed
    // enable told.
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("state=4", &error)) << error;
    // The write judges by the statusword the drive object last read. Without this wait it could
    // still see the old state and skip the disabling.
    ASSERT_TRUE(WaitUntil([&] {
        return drive::DriveStateFromStatusword(static_cast<int32_t>(Qd().StatuswordCell().Value())) ==
               drive::kStateOperationEnabled;
    }));
    // A different motor from the one just written, so that the page has a change to write.
    ASSERT_TRUE(page->ChooseMotor("SV 60"));
    // Applied after the wait, so that the write still finds the drive enabled, disables it and
    // then fails to enable it at the end.
    ASSERT_TRUE(Model().ApplySwitch("no-hw-enable", &error)) << error;
    EXPECT_EQ(WriteAnswering(platform::IDOK, {platform::IDYES}), 1);
    names = WrittenNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "MotorGuid"), names.end())
        << ::testing::PrintToString(names);
    EXPECT_NE(Asked().find("Enable motor: Activate hardware enable before continuing!"), std::string::npos)
        << Asked();
    EXPECT_NE(Model().State(), drivesim::cia402::kOperationEnabled);
    // The motor block did reach the drive, so the page is clean although the enabling failed; the
    // message is the sign of that failure.
    EXPECT_TRUE(page->Clean());
}

TEST_P(ServoChoicePage, AMotorWhoseIdIsNoGuidWritesNothing) {
    // The user's own motors are read from a second file next to the maker's database. It has to be
    // in place before connecting.
    const fs::path userFile = foundation::GetUserDataFolder() / drive::CMotorDatabase::kUserFile;
    fs::create_directories(userFile.parent_path());
    // Everything but the id is a plausible motor, so the id alone can be the cause of the refusal.
    // The temporary stream closes the file at the end of the statement.
    std::ofstream(userFile)
        << "<Motors version=\"1\"><Group id=\"Olvane\"><Motor id=\"not-a-guid\" Title=\"Bad id\" "
           "MotorType=\"0\" Poles=\"4\" StallCurrent=\"1\" MotorPeakCurrent=\"2\" "
           "TorqueConstant=\"0.1\" CoggingTorque=\"0\" RatedSpeed=\"3000\" "
           "FaultTemperatureThrs=\"100\" MotorTemperatureSensorType=\"1\" SensorCode=\"1\" "
           "Inertia=\"10\" Inductance=\"1\" Resistance=\"1\"/></Group></Motors>";
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ChooseMotor("Bad id"));
    EXPECT_EQ(WriteAnswering(platform::IDOK), 1);
    // The identity is written at the end of the block, yet an id that cannot be converted must be
    // found before the first write. Otherwise the drive would be left with new data under its old
    // identity.
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
    EXPECT_NE(Asked().find("UuidFromString: Motor GUID conversion failed!"), std::string::npos) << Asked();
    EXPECT_FALSE(page->Clean());
    // A motor value that is no number is refused the same way.
    ASSERT_TRUE(page->ChooseMotor("SV 60"));
    // The text is put into the field directly, since this value comes from the database. With a
    // comma it is no number, and it must be refused rather than cut to 3.
    page->SetItemText(setup::IDC_MOTOR_STALL_CURRENT, "3,2");
    Prompts().Clear();
    AnswerDialog again("Write", platform::IDOK);
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
    EXPECT_NE(Asked().find("Stall current: \"3,2\" is not a number"), std::string::npos) << Asked();
}

// The stepper page writes through two buttons of its own, with and without recalculation, instead
// of the notice of the servo page.
TEST_P(StepperMotorPage, ADifferentMotorIsWrittenWithoutRecalculation) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->Servo());
    // The simulated stepper drive holds the database's default stepper motor.
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MODEL), "ST-00");
    // The stepper's lists and its current mode.
    auto* mode = page->ItemAs<wxComboBox>(setup::IDC_MOTOR_CURRENT_MODE);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetStringSelection().utf8_string(), "Reduced at standstill");
    // The lists must have an entry selected that matches the drive's value; the text comes from
    // the selection and not from free text in the box.
    EXPECT_EQ(page->ItemAs<wxComboBox>(setup::IDC_MOTOR_SENSOR)->GetStringSelection().utf8_string(),
              "Encoder");
    EXPECT_EQ(page->ItemAs<wxComboBox>(setup::IDC_MOTOR_RESOLUTION)->GetStringSelection().utf8_string(),
              "1000");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_HOLD_TORQUE), "1.20");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_RUN_CURRENT), "3.00");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_LIMITED_TIME), "500");
    // Servo mode (the drive's loop type 0): the micro step currents wait.
    EXPECT_EQ(page->IsItemChecked(setup::IDC_MOTOR_SERVO_MODE), 1);
    // The run current belongs to micro step operation, so it is locked while servo mode is
    // checked.
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_MOTOR_RUN_CURRENT));
    SavePicture("motor_stepper");

    ASSERT_TRUE(page->ChooseMotor("ST 42 encoder"));
    // Once a motor is chosen the page's own two buttons take the place of the sheet's Write, which
    // is hidden so that there is one way to write.
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_RECALCULATE));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_NO_RECALC));
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_MOTOR_BOOST_CURRENT));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_MOTOR_SENSOR)) << "the motor names its sensor";
    SavePicture("motor_stepper_chosen");

    Model().ClearWrites();
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDNO);   // not reset: ...
    Prompts().PushAnswer(platform::IDYES);  // ... written without calculus
    // The click runs the whole write before it returns, so both answers must already be queued.
    ASSERT_TRUE(page->ClickItem(setup::IDC_MOTOR_NO_RECALC));
    const std::vector<std::string> expected = motortest::StepperMotorWrites();
    std::vector<std::string> names = WrittenNames();
    const auto first = std::find(names.begin(), names.end(), "Motorsensor");
    ASSERT_NE(first, names.end()) << ::testing::PrintToString(names);
    // Compared up to the end of the log: nothing may follow the block, in particular no command to
    // restore dependent parameters.
    EXPECT_EQ(std::vector<std::string>(first, names.end()), expected);
    EXPECT_EQ(Model().ReadValue("HoldCurrent"), 150);
    // The raw 6 is what the page shows as 60, since rotary inertia is shown times ten.
    EXPECT_EQ(Model().ReadValue("Inertia"), 6);
    EXPECT_EQ(Model().ReadValue("DetentTorque"), 2);
    EXPECT_TRUE(page->Clean());
    EXPECT_FALSE(page->IsItemShown(setup::IDC_MOTOR_RECALCULATE));
    // The page follows the drive: the new motor's rated current, not the old one.
    EXPECT_TRUE(WaitUntil([&] { return TextOf(*page, setup::IDC_MOTOR_RATED_CURRENT) == "1.50"; }))
        << TextOf(*page, setup::IDC_MOTOR_RATED_CURRENT);
}

// Offline the motor block goes into the offline parameters whenever the motor changed, with no
// drive to disable, and the page then shows what they hold. Parameters that keep no mode of
// operation the drive knows refuse the write first.
TEST_P(StepperMotorPage, OfflineAChosenMotorGoesIntoTheParameters) {
    ConnectOffline("1238", "12", "2.3.1", "1238");
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->Servo());
    // The parameters name no motor: the default one.
    EXPECT_TRUE(WaitUntil([&] { return TextOf(*page, setup::IDC_MOTOR_MODEL) == "ST-00"; }))
        << TextOf(*page, setup::IDC_MOTOR_MODEL);
    // Reads a parameter from the offline set. A failed read gives no value, which keeps it apart
    // from a stored 0.
    auto stored = [this](const char* name) {
        uint32_t value = 0;
        return Qd().ReadCell(name, &value) == 0 ? std::optional<uint32_t>(value) : std::nullopt;
    };
    // Used twice, before and after the mode of operation is set, so the two attempts differ in the
    // parameters alone.
    auto writeWithoutRecalculation = [&] {
        Prompts().Clear();
        Prompts().PushAnswer(platform::IDNO);   // not reset: ...
        Prompts().PushAnswer(platform::IDYES);  // ... written without calculus
        ASSERT_TRUE(page->ClickItem(setup::IDC_MOTOR_NO_RECALC));
    };

    ASSERT_TRUE(page->ChooseMotor("ST 42 encoder"));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_NO_RECALC));
    writeWithoutRecalculation();
    EXPECT_NE(Asked().find("Operating mode: nonexistent item"), std::string::npos) << Asked();
    // The hold torque still reads 0, so the refusal came before the block was stored.
    EXPECT_EQ(stored("HoldTorque"), 0u);
    EXPECT_FALSE(page->Clean());

    // With a mode the drive knows: the block, and no question about the drive.
    ASSERT_EQ(Qd().WriteCell("ModeOfOperation", 1), 0);
    // Offline no drive reports its current mode, so the test fills the display cell itself and
    // marks it valid.
    Qd().ModeDisplayCell().Set(1, drive::kCellValid);
    writeWithoutRecalculation();
    // Exactly the two questions that were given answers; a question about disabling the drive
    // would be a third.
    EXPECT_EQ(Prompts().Asked().size(), 2u) << Asked();
    const std::vector<std::pair<const char*, uint32_t>> block = {
        {"Motorsensor", 1},   {"EncoderIncrements", 1000}, {"DetentTorque", 2}, {"HoldTorque", 45},
        {"HoldCurrent", 150}, {"Resistance", 1100},        {"Inertia", 6},      {"Inductance", 320}};
    // Read through the drive object, which offline means from the parameters and not from the
    // page's fields.
    for (const auto& [name, value] : block) EXPECT_EQ(stored(name), value) << name;
    drive::GuidBytes guid{};
    EXPECT_EQ(Qd().UploadCell(Qd().MotorIdCell(), guid.data(), static_cast<uint32_t>(guid.size())), 16);
    EXPECT_EQ(drive::FormatGuid(guid), "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f");
    EXPECT_TRUE(Model().Writes().empty()) << "offline, nothing reaches the drive";
    EXPECT_TRUE(page->Clean());
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
    // The page shows the parameters as they now are, not those it read when it opened.
    EXPECT_TRUE(WaitUntil([&] { return TextOf(*page, setup::IDC_MOTOR_INERTIA) == "60"; }))
        << TextOf(*page, setup::IDC_MOTOR_INERTIA);
    // The stored values in the form of the page: 1100 gives 1.10, 45 gives 0.45 and 150 gives
    // 1.50.
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_RESISTANCE), "1.10");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_HOLD_TORQUE), "0.45");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_RATED_CURRENT), "1.50");
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MODEL), "ST-42-E");
    SavePicture("motor_stepper_offline");
}

TEST_P(StepperMotorPage, AMotorWithoutSensorRunsInMicroStepOnly) {
    // Set before connecting, so the page is laid out from the start for a motor without a sensor.
    ASSERT_TRUE(Model().Set("Motorsensor", 0));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_MOTOR_SERVO_MODE));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_MOTOR_SERVO_NOTE));
    // The test leaves the drive's loop type alone, and the stepper test above starts in servo mode
    // with it. So it is the missing sensor that switches the page to micro step.
    EXPECT_EQ(page->IsItemChecked(setup::IDC_MOTOR_MICROSTEP), 1);
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_MOTOR_RUN_CURRENT));
    // The same field has two labels: "Boost current:" in micro step and "Peak current:" in servo
    // operation.
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_BOOST_LABEL), "Boost current:");
    SavePicture("motor_stepper_no_sensor");
}

TEST_P(StepperMotorPage, MicroStepWithATorqueModeIsRefusedFirst) {
    // Set before connecting, so that the torque mode is what the page finds when the write checks
    // it.
    ASSERT_TRUE(Model().Set("ModeOfOperation", -101));  // analog torque
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ClickItem(setup::IDC_MOTOR_MICROSTEP));
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_MOTOR_RUN_CURRENT));
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_BOOST_LABEL), "Boost current:");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
    EXPECT_NE(Asked().find("Incompatible Micro step mode with Torque mode!"), std::string::npos) << Asked();
    // A current typed as no number is refused before anything is written.
    ASSERT_TRUE(Model().Set("ModeOfOperationDisplay", 1));
    // Setting the cell makes the new mode visible at once, and setting the model as well keeps the
    // next read from putting the old mode back.
    Qd().ModeDisplayCell().Set(1, drive::kCellValid);
    windowtest::UserTypes(*page, setup::IDC_MOTOR_RUN_CURRENT, "two");
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
    EXPECT_NE(Asked().find("Run current: \"two\" is not a number"), std::string::npos) << Asked();
    // Spinning below zero stops at 0.00.
    windowtest::UserTypes(*page, setup::IDC_MOTOR_RUN_CURRENT, "0.10");
    wxWindow* spin = page->Item(setup::IDC_MOTOR_RUN_SPIN);
    ASSERT_NE(spin, nullptr);
    // Two steps down from 0.10: the first would be -0.15 and is held at 0.00, the second must stay
    // there. The events are made by hand and handled before ProcessEvent returns.
    for (int i = 0; i < 2; ++i) {
        wxSpinEvent down(wxEVT_SPIN_DOWN, setup::IDC_MOTOR_RUN_SPIN);
        down.SetEventObject(spin);
        spin->GetEventHandler()->ProcessEvent(down);
        EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_RUN_CURRENT), "0.00");
    }
    wxSpinEvent up(wxEVT_SPIN_UP, setup::IDC_MOTOR_RUN_SPIN);
    up.SetEventObject(spin);
    spin->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_RUN_CURRENT), "0.25");
    // The tuning mode (not among the drive's modes) takes micro steps: no Torque check for it.
    ASSERT_TRUE(Model().Set("ModeOfOperationDisplay", -127));
    // The cell holds unsigned 32-bit values, so the negative mode is passed as its two's
    // complement bits.
    Qd().ModeDisplayCell().Set(static_cast<uint32_t>(-127), drive::kCellValid);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_EQ(Asked().find("Incompatible Micro step mode"), std::string::npos) << Asked();
    EXPECT_EQ(Asked().find("nonexistent item"), std::string::npos) << Asked();
    const std::vector<std::string> names = WrittenNames();
    // That the messages are missing would also be true if the write had done nothing, so one write
    // of the micro step settings is looked for as proof that it went through.
    EXPECT_NE(std::find(names.begin(), names.end(), "CurrentLoopType"), names.end())
        << ::testing::PrintToString(names);
}

TEST_P(JovMotorPage, TheDrivesMotorItsValuesAndThePowerSize) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->CurrentMotor(), nullptr);
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MODEL), "JM-40-8");
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MANUFACTURER), "Example Motors");
    // The database's variables, in its order; the hidden motor is not offered.
    EXPECT_EQ(page->Variables().front(), "Motor.Brake.ClosingTime");
    const std::vector<std::string> titles = page->MotorTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "JM 30 discontinued"), 0);
    // Sorted by the bytes of the titles, as std::string compares them.
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
    // The applied currents equal the motor's 2.50 and 5.00 here, which lie below the 6.00 and
    // 18.00 of the power stage.
    const std::vector<std::pair<int, std::string>> shown = {
        {setup::IDC_JOVMOTOR_TYPE, "Rotary"},
        {setup::IDC_JOVMOTOR_POLES, "8"},
        {setup::IDC_JOVMOTOR_RATED_CURRENT, "2.50"},
        {setup::IDC_JOVMOTOR_MAX_CURRENT, "5.00"},
        {setup::IDC_JOVMOTOR_INERTIA, "0.120"},
        {setup::IDC_JOVMOTOR_MAX_SPEED, "4000"},
        {setup::IDC_JOVMOTOR_SENSOR_TYPE, "PTC switch"},
        {setup::IDC_JOVMOTOR_THRESHOLD, "120.0"},
        {setup::IDC_JOVMOTOR_SENSOR_CODE, "Encoder and Hall"},
        {setup::IDC_JOVMOTOR_POWER_RATED_CURRENT, "6.00"},
        {setup::IDC_JOVMOTOR_POWER_MAX_CURRENT, "18.00"},
        {setup::IDC_JOVMOTOR_POWER_VOLTAGE, "230.0"},
        {setup::IDC_JOVMOTOR_APPLIED_RATED_CURRENT, "2.50"},
        {setup::IDC_JOVMOTOR_APPLIED_MAX_CURRENT, "5.00"},
        {setup::IDC_JOVMOTOR_APPLIED_RATED_TORQUE, "1.1"},
        {setup::IDC_JOVMOTOR_APPLIED_MAX_TORQUE, "2.2"},
    };
    for (const auto& [id, text] : shown) EXPECT_EQ(TextOf(*page, id), text) << id;
    // Labels and units come from the database's definitions.
    EXPECT_EQ(TextOf(*page, 1760), "Rated current:");
    EXPECT_EQ(TextOf(*page, 1747), "kg cm2");
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_THRESHOLD_UNIT), "degC");
    EXPECT_FALSE(page->IsItemShown(setup::IDC_JOVMOTOR_BRAKE_GROUP));
    EXPECT_FALSE(page->IsItemShown(setup::IDC_JOVMOTOR_POLE_PITCH));
    SavePicture("jov_motor");

    // Temperature sensors 2 and 4 take the threshold in ohm; 0 has none. A brake shows its times.
    for (const auto& [type, shownThreshold] :
         std::vector<std::pair<int, std::string>>{{2, "1200"}, {4, "1200"}, {0, ""}}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(Model().Set("Motor.TemperatureSensor.Type", type));
        // The brake is present in the round with sensor type 2 and absent in the other two, so one
        // loop sees its group both appear and disappear.
        ASSERT_TRUE(Model().Set("Motor.Brake.Type", type == 2 ? 1 : 0));
        ASSERT_TRUE(Model().Set("Motor.Brake.ClosingTime", 30));
        // Sensor and brake may be read at different times, so the wait ends when the whole
        // combination fits. For type 0 that means no sensor and no threshold in ohm.
        EXPECT_TRUE(WaitUntil([&] {
            page->Refresh();
            return page->SensorPresent() == (type != 0) && page->ThresholdInOhm() == (type != 0) &&
                   page->IsItemShown(setup::IDC_JOVMOTOR_BRAKE_GROUP) == (type == 2);
        }));
        EXPECT_EQ(page->IsItemShown(setup::IDC_JOVMOTOR_THRESHOLD), type != 0);
        // Without a sensor the threshold is hidden and its text means nothing, so text and unit
        // are compared for the other types alone.
        if (type != 0) {
            EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_THRESHOLD), shownThreshold);
            EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_THRESHOLD_UNIT), "ohm");
        }
        EXPECT_EQ(page->IsItemShown(setup::IDC_JOVMOTOR_BRAKE_GROUP), type == 2);
        if (type == 2) {
            EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_BRAKE_CLOSING), "30");
            SavePicture("jov_motor_kty_brake");
        }
    }
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
}

TEST_P(JovMotorPage, ADatabaseWithoutABrakeDefinitionShowsNoBrake) {
    // The database's definitions without the brake's type.
    const fs::path database = fs::path(foundation::GetBrandList().GetCurrentFolder()) / "Motors.xml";
    std::ifstream in(database);
    std::string text, line;
    // Works line by line and drops those that name the brake type, so it counts on the definition
    // standing on one line of the file.
    while (std::getline(in, line))
        if (line.find("device=\"Motor.Brake.Type\"") == std::string::npos) text += line + "\n";
    // Closed before the same file is opened again for writing, which empties it first.
    in.close();
    std::ofstream(database, std::ios::trunc) << text;
    // The drive itself does report a brake, so if the group stays hidden the cause is the missing
    // definition.
    ASSERT_TRUE(Model().Set("Motor.Brake.Type", 1));
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    const std::vector<std::string>& names = page->Variables();
    EXPECT_EQ(std::find(names.begin(), names.end(), "Motor.Brake.Type"), names.end());
    EXPECT_FALSE(page->IsItemShown(setup::IDC_JOVMOTOR_BRAKE_GROUP));
}

TEST_P(JovMotorPage, AnUnmatchedOrUnreadableMotorAndAnUnreadableBrake) {
    // Sixteen equal bytes are a readable identity that no motor in the database has, which is a
    // different case from one that cannot be read.
    ASSERT_TRUE(Model().SetText("Motor.Guid", std::string(16, '\x11')));
    ASSERT_TRUE(Model().Set("Motor.Brake.Type", 1));
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=Motor.Brake.Type", &error)) << error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=System.Info.PowerSize.MaxCurrent", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    // No motor of the database: none chosen, the drive's values still shown.
    EXPECT_EQ(page->CurrentMotor(), nullptr);
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MODEL), "");
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MANUFACTURER), "");
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_RATED_CURRENT), "2.50");
    // A brake type that cannot be read hides the brake; a power value that cannot is a read error.
    EXPECT_FALSE(page->IsItemShown(setup::IDC_JOVMOTOR_BRAKE_GROUP));
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_POWER_MAX_CURRENT), "read error");
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_POWER_RATED_CURRENT), "6.00");
    SavePicture("jov_motor_unmatched");
    // The clipboard without a motor: the drive's values under "Jov".
    const std::string text = page->ClipboardText();
    // rfind with position 0 tests the beginning of the text. Without a database entry the heading
    // is followed by the group's name instead of a title.
    EXPECT_EQ(text.rfind("Motor\r\nJov\r\n", 0), 0u) << text;
    // Without a database motor the values are taken as the page shows them, hence 2.50, where the
    // database's own text in a later test is 2.5.
    EXPECT_NE(text.find("\r\nRated current = 2.50 A\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nType = Rotary \r\n"), std::string::npos) << "an empty unit leaves its blank";
    EXPECT_EQ(text.find("Brake"), std::string::npos) << "an unreadable value is left out";
    EXPECT_EQ(text.substr(text.size() - 3), "\r\n\n");
}

TEST_P(JovMotorPage, AChosenMotorTakesItsDerivedDefaultsAndIsWrittenInListOrder) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ChooseMotor("JM 20"));
    EXPECT_FALSE(page->Clean());
    // The options act on the drive's motor, so they are locked while a chosen motor is still
    // waiting to be written, and they return after the write.
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_JOVMOTOR_OPTIONS));
    // No maximum speed: rated 3000 + 1000; no I2T time: 12 x (2.0 / 4.0)^2 = 3.0 s.
    EXPECT_EQ(page->Value("Motor.MaxSpeed"), 4000u);
    // The time limit is held in tenths of a second, so the derived 3.0 s becomes 30.
    EXPECT_EQ(page->Value("Motor.I2T.TimeLimit"), 30u);
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MAX_SPEED), "4000");
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_RATED_CURRENT), "2.00");
    SavePicture("jov_motor_chosen");
    // A slow drive: the writes get a longer time-out, put back afterwards.
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("slow-write=Motor.Poles:2500", &error)) << error;
    const uint32_t timeout = Qd().ChannelTimeout();
    // Makes sure that the delay of 2500 ms really exceeds the normal time-out, as otherwise the
    // longer one would not be tested.
    ASSERT_LT(timeout, 2500u);
    EXPECT_EQ(WriteAnswering(platform::IDOK), 1);
    EXPECT_EQ(Qd().ChannelTimeout(), timeout);
    std::vector<std::string> expected;
    // The expected order comes from the page's own list of variables. The two threshold entries
    // are left out because they share one value in the drive, which is written once, after the
    // rest.
    for (const std::string& name : page->Variables())
        if (name != setup::CPP_JOVMotor::kThreshold && name != setup::CPP_JOVMotor::kThresholdOhm)
            expected.push_back(name);
    expected.push_back(setup::CPP_JOVMotor::kThreshold);
    // The identity goes last, so a write that stops on the way leaves the drive without the new
    // motor's identity.
    expected.push_back("Motor.Guid");
    std::vector<std::string> names = WrittenNames();
    const auto first = std::find(names.begin(), names.end(), expected.front());
    ASSERT_NE(first, names.end()) << ::testing::PrintToString(names);
    ASSERT_GE(static_cast<size_t>(names.end() - first), expected.size()) << ::testing::PrintToString(names);
    // The block has to be unbroken and in list order; the restore command is looked for
    // separately, after its start.
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(Model().ReadValue("Motor.MaxSpeed"), 4000);
    EXPECT_EQ(Model().ReadValue("Motor.RatedCurrent"), 200);
    // "Write and recalculate": the drive restores what depends on the motor.
    EXPECT_NE(std::find(first, names.end(), "SystemManagerCommand"), names.end());
    EXPECT_TRUE(page->Clean());
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_JOVMOTOR_OPTIONS));
    EXPECT_TRUE(sheet_->DataChanged());
    EXPECT_FALSE(Qd().CyclicReadsPaused());
    ASSERT_NE(page->CurrentMotor(), nullptr);
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MODEL), "JM-20-6");
}

TEST_P(JovMotorPage, APhaseNotCheckedIsWrittenAsZeroAndThePhasingIsAdvised) {
    // The chosen motor has a brake. With the drive already reporting one, its write does not
    // change what the description depends on, and the question about phasing is reached instead of
    // a reload.
    ASSERT_TRUE(Model().Set("Motor.Brake.Type", 1));  // as the chosen motor: no reload
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ChooseMotor("JM 60 brake"));
    EXPECT_EQ(page->Value("Motor.Feedback.PhasePolarity"), 100u) << "from the motor's component";
    EXPECT_TRUE(page->ThresholdInOhm());
    // The No answers the advice about the motor phasing, which comes after the motor has been
    // written.
    EXPECT_EQ(WriteAnswering(drive::ui::IDC_MSG_WRITE_ONLY, {platform::IDNO}), 1);
    // The page holds the polarity 100 for this motor, but the drive gets 0: the write must replace
    // that value and not pass it on.
    EXPECT_EQ(Model().ReadValue("Motor.Feedback.PhasePolarity"), 0);
    EXPECT_EQ(Model().ReadValue("Motor.Feedback.SensorCode"), 15000);
    // A threshold in ohm is written to the same drive variable as one in degrees; the sensor type
    // tells how it is meant.
    EXPECT_EQ(Model().ReadValue(setup::CPP_JOVMotor::kThreshold), 1000) << "the threshold in ohm";
    EXPECT_NE(Asked().find("It is recommended to check the motor phasing."), std::string::npos) << Asked();
    // Write only: nothing restored, and the background reads go on.
    const std::vector<std::string> names = WrittenNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "SystemManagerCommand"), names.end());
    EXPECT_FALSE(Qd().CyclicReadsPaused());
}

TEST_P(JovMotorPage, AMotorThatChangesTheDescriptionsConditionsReloadsTheSheet) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ChooseMotor("JM 60 brake"));  // a brake where the drive had none
    Prompts().Clear();
    AnswerDialog notice("Write", drive::ui::IDC_MSG_WRITE_ONLY);
    sheet_->OnWrite();
    EXPECT_EQ(Model().ReadValue("Motor.Brake.Type"), 1);
    // The question about reloading may come after Write has returned, through an event, so it is
    // waited for. The test does not use the page again after this, as a reload can replace the
    // pages.
    EXPECT_TRUE(WaitUntil([&] {
        return Asked().find("The application needs to reload pages") != std::string::npos;
    })) << Asked();
    EXPECT_EQ(Asked().find("It is recommended to check the motor phasing."), std::string::npos)
        << "the reload comes first";
}

TEST_P(JovMotorPage, AWriteWithoutAChosenMotorWritesNothingAndChangesNothing) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    // The page's write is called directly below, without the sheet, because with no motor chosen
    // there is neither a Write button nor a notice to answer.
    Model().ClearWrites();
    // Nothing to write: the write ends without a word.
    EXPECT_EQ(page->WriteFromSheet(), 0);
    EXPECT_TRUE(Prompts().Asked().empty()) << Asked();
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
    EXPECT_FALSE(sheet_->DataChanged());
    EXPECT_TRUE(page->Clean());
    EXPECT_FALSE(Qd().CyclicReadsPaused());
}

TEST_P(JovMotorPage, ARefusedValueStopsTheWriteAndResumesTheReads) {
    std::string error;
    // Refuses a value in the middle of the list, so that some writes go before it and the identity
    // would come after it.
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=Motor.Inertia", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ChooseMotor("JM 20"));
    EXPECT_EQ(WriteAnswering(platform::IDOK), 1);
    const auto writes = Written();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().name, "Motor.Inertia");
    // The message names the variable and the raw number that was sent, not the text shown in the
    // field.
    EXPECT_NE(Asked().find("writing 50 to Motor.Inertia"), std::string::npos) << Asked();
    EXPECT_FALSE(page->Clean());
    EXPECT_FALSE(Qd().CyclicReadsPaused());
    const std::vector<std::string> names = WrittenNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "Motor.Guid"), names.end()) << "the identity stays";
}

TEST_P(JovMotorPage, AMotorWhoseIdIsNoGuidOrWhoseValuesAreNoNumbersWritesNothing) {
    const fs::path userFile = foundation::GetUserDataFolder() / drive::CMotorDatabase::kUserFile;
    fs::create_directories(userFile.parent_path());
    // Two user motors, one with an id that cannot be converted and one with a current that is no
    // number. They fail at different points: the first when it is written, the second when it is
    // chosen.
    std::ofstream(userFile) << "<Motors version=\"1\"><Group id=\"Jov\">"
                               "<Motor id=\"not-a-guid\" t=\"Bad id\" ty=\"1\" p=\"8\" ir=\"2\" im=\"4\"/>"
                               "<Motor id=\"5a5a5a5a-1111-4222-8333-444455556666\" t=\"Bad value\" ty=\"1\" "
                               "ir=\"two\" im=\"4\"/></Group></Motors>";
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    // A stored motor whose values are no numbers is not even offered to the drive.
    EXPECT_FALSE(page->ChooseMotor("User:Bad value"));
    for (const auto& [title, told] :
         std::vector<std::pair<std::string, std::string>>{{"User:Bad id", "Motor GUID conversion failed!"}}) {
        SCOPED_TRACE(title);
        // On this page motors from the user's file carry the prefix "User:" in the list, which
        // keeps them apart from a maker's motor of the same title.
        ASSERT_TRUE(page->ChooseMotor(title));
        EXPECT_EQ(WriteAnswering(platform::IDOK), 1);
        EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
        EXPECT_NE(Asked().find(told), std::string::npos) << Asked();
        EXPECT_FALSE(page->Clean());
        // Cancel drops the choice, and the page is clean again without a write.
        sheet_->OnCancel();
        EXPECT_TRUE(page->Clean());
    }
}

TEST_P(JovMotorPage, TheClipboardTextOfTheDatabasesMotor) {
    // The clipboard is shared by the whole desktop, so it is held for the length of the test to
    // keep other tests from changing it between copying and reading.
    const windowtest::ClipboardLock clipboard;
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    // For a motor of the database the text uses the entry's own numbers and not the page's format:
    // 2.5 instead of 2.50, and a maximum speed of 0 where the page shows 4000. An entry without a
    // unit keeps the blank before the line end, and the identity has no label at all.
    const std::string expected =
        "Motor\r\n"
        "Title = JM 40 \r\n"
        "Brand = Example Motors \r\n"
        "Model = JM-40-8 \r\n"
        " = 7d3c1a52-0b4e-4c1f-9a2e-5f60718293a4 \r\n"
        "Type = Rotary \r\n"
        "Poles = 8 \r\n"
        "Rated current = 2.5 A\r\n"
        "Max current = 5 A\r\n"
        "Inertia = 0.12 kg cm2\r\n"
        "Inductance = 4.5 mH\r\n"
        "Resistance = 1.2 ohm\r\n"
        "Torque constant = 0.45 Nm/A\r\n"
        "Rated torque = 1.1 Nm\r\n"
        "Max torque = 2.2 Nm\r\n"
        "Rated speed = 3000 rpm\r\n"
        "Max speed = 0 rpm\r\n"
        "Max DC voltage = 560 V\r\n"
        "I2T time = 3 s\r\n"
        "Brake = None \r\n"
        "Feedback = Encoder and Hall \r\n"
        "Phase polarity = Normal \r\n"
        "Temperature sensor = PTC switch \r\n"
        "Fault threshold = 120 degC\r\n"
        "\n";
    EXPECT_EQ(page->ClipboardText(), expected);
    // The popup left with its Cancel (or Escape): nothing copied.
    platform::ui::SetClipboardText("before");
    {
        // The inner block ends this answerer before the next one is made. Both look for the same
        // title, so together they would compete for the popup.
        AnswerDialog cancel("Motor options", platform::IDCANCEL);
        page->OnMotorOptions();
        EXPECT_EQ(cancel.Shown(), 1);
    }
    EXPECT_EQ(platform::ui::GetClipboardText().value_or(""), "before");
    // Through the popup, as the user copies it.
    AnswerDialog popup("Motor options", config::IDC_MOTOR_CONTEXT_COPY);
    page->OnMotorOptions();
    EXPECT_EQ(popup.Shown(), 1);
    EXPECT_EQ(platform::ui::GetClipboardText().value_or(""), expected);
}

TEST_P(JovMotorPage, ANewUserMotorKeepsTheDrivesValuesUnderItsOwnTitle) {
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    const fs::path userFile = foundation::GetUserDataFolder() / drive::CMotorDatabase::kUserFile;
    // The first title is the motor's own, and taken: asked again.
    std::vector<std::string> offered;
    int asked = 0;
    AnswerDialog title("New user motor", platform::IDOK);
    // Runs before OK is clicked: it notes the title the dialog suggests and then types another.
    // The counter decides the text, so a dialog shown a second time gets a different title.
    title.look = [&](platform::ui::ControlHost& dialog) {
        offered.push_back(dialog.GetItemText(config::IDC_NEW_MOTOR_TITLE));
        dialog.SetItemText(config::IDC_NEW_MOTOR_TITLE, ++asked == 1 ? "Mine" : "Mine 2");
    };
    // Both answerers are alive at once, because choosing Create in the popup opens the title
    // dialog within the same call. Their different titles decide which one answers.
    AnswerDialog popup("Motor options", config::IDC_MOTOR_CONTEXT_CREATE);
    page->OnMotorOptions();
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(offered.front(), "JM 40");
    foundation::CXmlDocument doc;
    // The file is read again from disk, so this checks what was saved and not what the program
    // holds in memory.
    ASSERT_EQ(doc.Load(userFile), foundation::S_OK);
    const foundation::CXmlNode* group = doc.Root().FindNode("Group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetAttribute("id"), "Jov");
    const foundation::CXmlNode* motor = group->FindNode("Motor");
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(motor->GetAttribute("t"), "Mine");
    EXPECT_EQ(motor->GetAttribute("ir"), "2.50") << "the drive's value, as shown";
    EXPECT_EQ(motor->GetAttribute("ty"), "1") << "an enumeration's number";
    EXPECT_EQ(motor->GetAttribute("b"), "Example Motors");
    drive::GuidBytes guid{};
    EXPECT_TRUE(drive::ParseGuid(motor->GetAttribute("id"), guid));
    // The copy needs an identity of its own; with the old one the drive's motor could no longer be
    // told from the copy.
    EXPECT_NE(motor->GetAttribute("id"), "7d3c1a52-0b4e-4c1f-9a2e-5f60718293a4");
    // The list holds it now; the motor shown stays.
    const std::vector<std::string> titles = page->MotorTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "User:Mine"), titles.end())
        << ::testing::PrintToString(titles);
    ASSERT_NE(page->CurrentMotor(), nullptr);
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MODEL), "JM-40-8");

    // The same title again is refused until another is given.
    Prompts().Clear();
    // Starts the second round: the counter is back at 0, so the taken title "Mine" is offered
    // first and the free one after the refusal.
    asked = 0;
    offered.clear();
    title.look = [&](platform::ui::ControlHost& dialog) {
        offered.push_back(dialog.GetItemText(config::IDC_NEW_MOTOR_TITLE));
        dialog.SetItemText(config::IDC_NEW_MOTOR_TITLE, ++asked == 1 ? "Mine" : "Mine 2");
    };
    page->OnMotorOptions();
    EXPECT_EQ(asked, 2);
    EXPECT_NE(Asked().find("Motor already exists; a different title (name) is required"), std::string::npos)
        << Asked();
    ASSERT_EQ(doc.Load(userFile), foundation::S_OK);
    int motors = 0;
    // Adds 1 for each Motor node. Two in total means that the refused attempt left no entry
    // behind.
    for (const foundation::CXmlNode* m : doc.Root().FindNode("Group")->Children())
        motors += m->Name() == "Motor";
    EXPECT_EQ(motors, 2);
    // Creating a user motor changes the user's file and sends nothing to the drive.
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(WrittenNames());
}

TEST_P(JovMotorPage, AUserFileOfANewerProgramIsLeftAlone) {
    const fs::path userFile = foundation::GetUserDataFolder() / drive::CMotorDatabase::kUserFile;
    fs::create_directories(userFile.parent_path());
    fs::copy_file(fs::path(TUNOVA_FIXTURES) / "drive" / "motors" / "UserMotors_v2.xml", userFile,
                  fs::copy_options::overwrite_existing);
    std::ifstream in(userFile, std::ios::binary);
    // The bytes are kept for comparison at the end. The extra parentheses make this a variable;
    // without them the line would declare a function.
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(Connect(GetParam()));
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    Prompts().Clear();
    // Called directly, without the popup and with no object waiting to answer a dialog, so the
    // refusal has to come before a title is asked for.
    page->CreateUserMotor();
    EXPECT_NE(Asked().find("User motor file version greater than Tunova interpreter version"),
              std::string::npos)
        << Asked();
    std::ifstream after(userFile, std::ios::binary);
    // Compared byte by byte: not even a rewrite with the same content in another layout is
    // accepted.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before);
}

TEST_P(ServoMotorPage, OfflineWithoutAMotorTheDefaultMotorShows) {
    // The file holds no motor identity, so there is nothing to look up, and the page must still
    // have a motor chosen: the database's default for this drive.
    ConnectOffline("1234", "12", "2.3.1", "1234");
    auto* page = Open<setup::CPP_Motor>(setup::SetupPage::Motor);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->ChosenMotor(), nullptr);
    EXPECT_EQ(TextOf(*page, setup::IDC_MOTOR_MODEL), "SV-00");
    SavePicture("motor_offline");
}

TEST_P(JovMotorPage, OfflineWithoutAMotorTheDefaultMotorShows) {
    // The same case for the integrated motor, whose page has a default motor of its own.
    ConnectOffline("2345", "21", "1.0.0", "2345");
    auto* page = Open<setup::CPP_JOVMotor>(setup::SetupPage::JovMotor);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->CurrentMotor(), nullptr);
    EXPECT_EQ(TextOf(*page, setup::IDC_JOVMOTOR_MODEL), "JM-00");
    SavePicture("jov_motor_offline");
}

// Runs each test of the suite once over TCP and once over the pseudo terminal. The route's name
// becomes part of the test name, so a failure tells which connection it belongs to.
INSTANTIATE_TEST_SUITE_P(Routes, ServoMotorPage,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Routes, ServoChoicePage,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
// The stepper suite runs over TCP alone.
INSTANTIATE_TEST_SUITE_P(Routes, StepperMotorPage, ::testing::Values(windowtest::Route::Tcp),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Routes, JovMotorPage,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
