// The motor recalculation dialog as the motor page opens it (its lists given as one structure),
// against the simulated stepper drive: the first tick recalculates, a new motor asks for a choice,
// Escape and the close box leave it open, Discard asks, and the write sends exactly the disable,
// the motor's data and identity, the fixed values and the flagged records, stopping at the first
// failure, and nothing at all for a bad identity or a typed value that is no number.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/dialog.h>

#include "config/MotorRecalculationDlg.h"
#include "controls/GridCtrl.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/config/ConfigWindowSupport.h"
#include "tests/config/GrownDescription.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/ModalRunner.h"

using namespace config;

namespace {

// Tests pick motors by position: 0 has its own sensor, 1 has none, 2 has an id that cannot be
// converted, 3 is hidden and 4 gives no inertia. Adding or moving an entry shifts the numbers
// handed to Lists. The figures are in the motor file's units; the drive's raw values differ, so
// 1.5 becomes 150 and an inertia of 100 becomes 10.
constexpr const char* kMotors =
    "<Motors><Group id=\"stepper\">"
    "<Motor id=\"6b1c0a52-0b4e-4c1f-9a2e-5f60718293a4\" Title=\"ST 57\" Manufacturer=\"Example Motors\" "
    "Model=\"ST-57-2\" RatedCurrent=\"1.5\" HoldTorque=\"0.5\" DetentTorque=\"0.03\" Inertia=\"100\" "
    "Inductance=\"4\" Resistance=\"1.2\" MotorSensor=\"1\" Sensorresolution=\"4000\"/>"
    "<Motor id=\"1f2e3d4c-5b6a-4798-8a9b-0c1d2e3f4a5b\" Title=\"ST 86\" Manufacturer=\"Example Motors\" "
    "Model=\"ST-86-4\" RatedCurrent=\"4.2\" HoldTorque=\"4.5\" DetentTorque=\"0.1\" Inertia=\"1400\" "
    "Inductance=\"3\" Resistance=\"0.5\"/>"
    "<Motor id=\"not a guid\" Title=\"Bad id\" RatedCurrent=\"1\" HoldTorque=\"1\" DetentTorque=\"0\" "
    "Inertia=\"10\" Inductance=\"1\" Resistance=\"1\"/>"
    "<Motor id=\"2a2e3d4c-5b6a-4798-8a9b-0c1d2e3f4a5b\" Title=\"Hidden\" hidden=\"true\"/>"
    "<Motor id=\"3a2e3d4c-5b6a-4798-8a9b-0c1d2e3f4a5b\" Title=\"No inertia\" RatedCurrent=\"2\" "
    "HoldTorque=\"1\" DetentTorque=\"0\" Inductance=\"2\" Resistance=\"1\"/>"
    "</Group></Motors>";

// The grown stepper without the two working values the rules compute and the fixed values then
// write ("HighSpeed" and "MaxRequestedId"): a drive that has no such settings.
std::filesystem::path LackingWorkingValues() {
    std::string text = configtest::GrownDescriptionText({8, 12, false});
    for (const std::string name : {"HighSpeed", "MaxRequestedId"}) {
        const size_t at = text.find("name=\"" + name + "\"");
        // Without this check the search below would start from npos and cut out the wrong line.
        // The failure is recorded without leaving the function, since gtest's fatal assertions
        // cannot be used where a value is returned.
        if (at == std::string::npos) {
            ADD_FAILURE() << name << " is not described";
            continue;
        }
        // The whole line holding the name goes, so each setting must stand on a line of its own in
        // the description. On the first line rfind finds no break, and npos + 1 wraps to 0, the
        // start of the text.
        const size_t begin = text.rfind('\n', at) + 1;
        text.erase(begin, text.find('\n', at) + 1 - begin);
    }
    // The process id keeps test programs running side by side from overwriting each other's
    // description.
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("recalc-lacking-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "1234_2_3_7.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed on.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
}

// Joins the simulated drive and the window support of the base with a parsed motor list. A test
// prepares the model, connects, builds the dialog from Lists and passes its checks to Run as a
// step; afterwards Names, WrittenValue and Told show what reached the drive and the user.
class RecalculationOnDrive : public windowtest::DriveWindowFixture {
  protected:
    // The description is a parameter so that a derived fixture can run the same dialog against a
    // drive with fewer settings.
    explicit RecalculationOnDrive(
        const std::filesystem::path& description = configtest::GrownDescription({8, 12, false}))
        : DriveWindowFixture("config", description) {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        ASSERT_EQ(motorsXml_.LoadXml(kMotors), foundation::S_OK);
        // Hidden and faulty motors are kept as well, so an index here matches the place in the
        // XML.
        for (foundation::CXmlNode* motor : motorsXml_.Root().FindNode("Group")->Children())
            motors_.push_back(std::make_unique<drive::CMotor>(
                motor, std::map<std::string, foundation::CXmlNode*>{}, uint8_t{0}));
        // The currents are in hundredths of an ampere, so these limits show as 3.00 and 6.00. They
        // lie above what the first motor needs, which leaves its recalculated currents uncapped.
        ASSERT_TRUE(Model().Set("DriveRatedCurrent", 300));
        ASSERT_TRUE(Model().Set("DrivePeakCurrent", 600));
        ASSERT_TRUE(Model().Set("PositionResolution", 10000));
        ASSERT_TRUE(Model().Set("DriveMaxSupplyVoltage", 48));
    }
    void Inject(const std::string& text) {
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch(text, &error)) << error;
    }

    // The motor page's lists, its motor chosen.
    MotorPageLists Lists(int motor = 0) {
        MotorPageLists lists;
        // The lists borrow the motors from the fixture, which must outlive the dialog.
        for (const auto& m : motors_) lists.motors.push_back({m->element->GetAttribute("Title"), m.get()});
        // The index counts the hidden motor too: 4 is the one without inertia, although the
        // dialog's own combo box offers fewer entries.
        lists.motorSelection = motor;
        lists.sensorNames = {"None", "Encoder"};
        lists.sensorCodes = {"0", "1"};
        // None and 400 are deliberately not what the first motor has, so seeing Encoder and 4000
        // in the dialog proves that they came from the motor.
        lists.sensorSelection = 0;
        lists.resolutionNames = {"400", "1000", "4000"};
        lists.resolutionValues = {"400", "1000", "4000"};
        lists.resolutionSelection = 0;
        return lists;
    }

    // Runs the dialog; the step once its first read is done.
    int Run(CdlgMotorRecalculation& dialog, const std::function<void()>& step) {
        // Writes and prompts are cleared just before the dialog opens, so what a test reads
        // afterwards belongs to this run alone. Anything a test wants to keep from an earlier run
        // must be read before calling Run again.
        windowtest::ModalOptions options;
        options.parent = Frame();
        Model().ClearWrites();
        Prompts().Clear();
        return windowtest::RunModal(dialog, options, [&] {
            // A fatal assertion leaves only this lambda. If the first read never finishes, the
            // step is skipped, but the code after Run still executes.
            ASSERT_TRUE(configtest::PumpUntil([&] { return dialog.Initialized(); }));
            step();
        });
    }
    void Snapshot(CdlgMotorRecalculation& dialog, const std::string& name) {
        // Refresh only marks the window as stale and Update paints it at once; the pending events
        // are then handled so the picture shows the current state.
        dialog.Wx()->Refresh();
        dialog.Wx()->Update();
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), Picture(name)));
    }
    // Rows are found by record name, so the checks survive a change in the grid's order.
    std::string Value(CdlgMotorRecalculation& dialog, const char* name) {
        return dialog.Grid()->GetItemText(dialog.RowOf(name), CdlgMotorRecalculation::kValueColumn);
    }
    // Sets the cell directly, without an editor or keystrokes. The text becomes a number when
    // Write runs, which is why text that is no number can be entered here.
    void Type(CdlgMotorRecalculation& dialog, const char* name, const std::string& text) {
        dialog.Grid()->SetItemText(dialog.RowOf(name), CdlgMotorRecalculation::kValueColumn, text);
    }
    void ChooseMotor(CdlgMotorRecalculation& dialog, const std::string& title) {
        auto* combo = dialog.ItemAs<wxComboBox>(IDC_RECALC_MOTOR);
        ASSERT_NE(combo, nullptr);
        // The second argument asks for a case-sensitive match. SetSelection sends no event in
        // wxWidgets, so the dialog would not notice the new motor without the one built below.
        combo->SetSelection(combo->FindString(wxString::FromUTF8(title), true));
        wxCommandEvent event(wxEVT_COMBOBOX, IDC_RECALC_MOTOR);
        event.SetEventObject(combo);
        combo->GetEventHandler()->ProcessEvent(event);
    }
    // Refused writes are listed too, with a suffix, so a test can tell an attempt that failed from
    // one that was never made.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const auto& w : Model().Writes())
            out.push_back(w.name + (w.refusal == drivesim::Refusal::None ? "" : " refused"));
        return out;
    }
    // Returns the first write of that name that carries a value. The -1 comes with a recorded
    // failure; a 32-bit word of all ones arrives as 4294967295 and cannot be mistaken for it.
    int64_t WrittenValue(const std::string& name) {
        for (const auto& w : Model().Writes())
            if (w.name == name && w.value) return *w.value;
        ADD_FAILURE() << name << " not written";
        return -1;
    }
    std::string Told() { return configtest::Told(Prompts()); }

    foundation::CXmlDocument motorsXml_;
    std::vector<std::unique_ptr<drive::CMotor>> motors_;
};

// What the write sends after the disable, in order.
const std::vector<std::string> kMotorRecords = {"Motorsensor", "EncoderIncrements", "DetentTorque",
                                                "Resistance",  "Inertia",           "Inductance",
                                                "HoldTorque",  "HoldCurrent"};
// The fixed values, sent once the identity is stored. HighSpeed and MaxRequestedId are among them
// although the rules compute them, so they need not be constants.
const std::vector<std::string> kConstants = {
    "TO_SpeedResponse",    "TO_Stiffness",       "TO_Filtro1",          "FilterFactorSpeedD",
    "SpeedGainKD",         "WeightSpeedD",       "WeightSpeedP",        "SpeedGainKC",
    "Damping_Factor",      "SensorFreqFilter",   "SensorTypeFilter",    "SensorQFactorFilter",
    "SpeedQFactorFilter3", "SpeedQFactorFilter", "SpeedQFactorFilter2", "AIQFactorFilter",
    "HighSpeed",           "RequestedId",        "MaxRequestedId",      "KPDegauss",
    "KIDegauss",           "DegaussFreqFilter",  "DegaussTypeFilter",   "DegausQFactorFilter"};
// The records marked for writing. KP_IQ and KI_IQ are each followed directly by their companions,
// which receive the same value, so one grid row leads to three writes.
const std::vector<std::string> kFlagged = {"RatedCurrent",
                                           "LimitCurrent",
                                           "PeakCurrent",
                                           "I2tTimeLimit",
                                           "LimitCurrDelay",
                                           "CurrentLoopType",
                                           "Estimated_Inertia",
                                           "KP_IQ",
                                           "KP_ID",
                                           "KP_I_open",
                                           "KI_IQ",
                                           "KI_ID",
                                           "KI_I_open",
                                           "KFF_Acceleration",
                                           "KP_High_Speed",
                                           "KI_High_Speed",
                                           "KP_Low_Speed",
                                           "KI_Low_Speed",
                                           "SpeedFreqFilter",
                                           "SpeedTypeFilter",
                                           "SpeedFreqFilter2",
                                           "SpeedTypeFilter2",
                                           "SpeedFreqFilter3",
                                           "SpeedTypeFilter3",
                                           "EnableAccelerationLimit",
                                           "Enable_Switch_KV",
                                           "KP_High_Position",
                                           "KFF_Velocity",
                                           "KP_Low_Position",
                                           "Enable_Switch_KPP",
                                           "PositionErrorDeadBand",
                                           "Used_Inertia",
                                           "DegaussVoltageMargin"};

// The identity goes between the motor's data and the fixed values. Each call returns a fresh copy,
// from which tests erase the names they expect to be left out.
std::vector<std::string> Expected() {
    std::vector<std::string> all = kMotorRecords;
    all.push_back("MotorGuid");
    all.insert(all.end(), kConstants.begin(), kConstants.end());
    all.insert(all.end(), kFlagged.begin(), kFlagged.end());
    return all;
}

// rfind with position 0 matches only at the start of the name. The disable may take one or several
// control word writes, so the tests compare the remaining names and do not pin that number.
std::vector<std::string> WithoutDisable(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (n.rfind("controlword", 0) != 0) out.push_back(n);
    return out;
}

}  // namespace

TEST_F(RecalculationOnDrive, TheFirstTickRecalculatesAndANewMotorAsksForAChoice) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    // No written callback is given here, as this run ends with Discard.
    CdlgMotorRecalculation dialog(Qd(), Lists());
    // The first tick held until the state before it is seen: on a loaded machine the tick can come
    // before the test's first look.
    dialog.HoldTimers(true);
    const int result = Run(dialog, [&] {
        // Opened: the motor's data and the drive's maxima; the buttons wait for the first tick.
        EXPECT_EQ(dialog.GetItemText(IDC_RECALC_MODEL), "ST-57-2");
        EXPECT_EQ(dialog.GetItemText(IDC_RECALC_RATED_CURRENT), "1.5");
        EXPECT_EQ(dialog.GetItemText(IDC_RECALC_MAX_RATED), "3.00");
        EXPECT_EQ(dialog.GetItemText(IDC_RECALC_MAX_PEAK), "6.00");
        EXPECT_EQ(dialog.GetItemText(IDC_RECALC_MAX_SUPPLY), "48");
        // The motor's own sensor: chosen for it, not the user's to change.
        EXPECT_EQ(dialog.GetItemText(IDC_RECALC_SENSOR), "Encoder");
        EXPECT_EQ(dialog.GetItemText(IDC_RECALC_RESOLUTION), "4000");
        EXPECT_FALSE(dialog.IsItemEnabled(IDC_RECALC_SENSOR));
        // The hidden motor is not offered.
        EXPECT_EQ(dialog.ItemAs<wxComboBox>(IDC_RECALC_MOTOR)->FindString("Hidden", true), wxNOT_FOUND);
        // Pending means that a recalculation is due at the next tick. Until it has run the grid
        // holds the drive's old values, so writing and discarding stay disabled.
        EXPECT_TRUE(dialog.Pending());
        EXPECT_FALSE(dialog.IsItemEnabled(IDC_RECALC_WRITE));
        EXPECT_FALSE(dialog.IsItemEnabled(IDC_RECALC_DISCARD));
        EXPECT_TRUE(dialog.IsItemShown(IDC_RECALC_RECALCULATE));
        dialog.HoldTimers(false);
        ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
        Snapshot(dialog, "motor_recalculation.png");
        EXPECT_TRUE(dialog.Settled());
        EXPECT_TRUE(dialog.IsItemEnabled(IDC_RECALC_WRITE));
        EXPECT_FALSE(dialog.IsItemShown(IDC_RECALC_RECALCULATE));
        // With 4 mH the gain reaches its cap of 5000. The peak current below is 1.5 times the
        // motor's 1.5 A, or 2.25, well under the drive's 6.00.
        EXPECT_EQ(Value(dialog, "KP_IQ"), "5000");
        EXPECT_EQ(Value(dialog, "KI_IQ"), "685");
        EXPECT_EQ(Value(dialog, "PeakCurrent"), "2.25");
        // 0 is servo mode, chosen because the motor has a sensor; a motor without one would get 1.
        EXPECT_EQ(Value(dialog, "CurrentLoopType"), "0");
        EXPECT_EQ(Value(dialog, "Estimated_Inertia"), "100");

        // Another motor: Write waits for Recalculate or Do not recalc.
        ChooseMotor(dialog, "ST 86");
        EXPECT_FALSE(dialog.Settled());
        EXPECT_FALSE(dialog.IsItemEnabled(IDC_RECALC_WRITE));
        EXPECT_TRUE(dialog.IsItemShown(IDC_RECALC_KEEP));
        EXPECT_TRUE(dialog.IsItemEnabled(IDC_RECALC_SENSOR));  // no sensor of its own
        // Accepts the new motor without making a recalculation due, so the grid still holds the
        // results for the previous motor.
        dialog.KeepValues();
        EXPECT_TRUE(dialog.Settled());
        EXPECT_FALSE(dialog.Pending());
        EXPECT_EQ(Value(dialog, "KP_IQ"), "5000");  // the grid kept its values
        ChooseMotor(dialog, "ST 57");
        // This only makes the recalculation due. The work is done by the tick, called directly
        // here so the test need not wait for the timer.
        dialog.RecalculateNow();
        EXPECT_TRUE(dialog.Pending());
        dialog.Tick();
        EXPECT_FALSE(dialog.Pending());

        // Escape and the close box leave it open.
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        dialog.Wx()->GetEventHandler()->ProcessEvent(escape);
        wxCloseEvent close(wxEVT_CLOSE_WINDOW);
        dialog.Wx()->GetEventHandler()->ProcessEvent(close);
        // Handles whatever the two events may have queued, so a delayed close would show before
        // the modal state is checked.
        platform::ui::ProcessPending();
        EXPECT_TRUE(static_cast<wxDialog*>(dialog.Wx())->IsModal());

        // Discard asks; No stays, Yes ends.
        Prompts().PushAnswer(platform::IDNO);
        dialog.Discard();
        EXPECT_NE(
            Told().find("Discard: This will reset the motor page to the current drive values. Confirm?"),
            std::string::npos)
            << Told();
        EXPECT_TRUE(static_cast<wxDialog*>(dialog.Wx())->IsModal());
        Prompts().PushAnswer(platform::IDYES);
        dialog.Discard();
    });
    EXPECT_EQ(result, CdlgMotorRecalculation::kDiscarded);
    // Two recalculations and a discard have sent nothing: the drive changes only through Write.
    EXPECT_TRUE(Model().Writes().empty());
}

TEST_F(RecalculationOnDrive, TheWriteSendsEverythingInOrder) {
    // State 4 is an enabled drive, so Write has to ask first and then disable it before sending
    // the motor's data.
    Inject("state=4");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    int written = 0;
    CdlgMotorRecalculation dialog(Qd(), Lists(), [&] { ++written; });
    Prompts().SetDefaultAnswer(platform::IDYES);
    const int result = Run(dialog, [&] {
        ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
        // Typed values, as the drive takes them.
        Type(dialog, "KP_IQ", "2.5");
        // The current has a scale of 0.01, so 0.25 is sent as 25. KP_IQ has a scale of 1, and its
        // 2.5 is rounded half away from zero to 3.
        Type(dialog, "RatedCurrent", "0.25");
        dialog.Write();
    });
    EXPECT_EQ(result, platform::IDOK) << Told();
    EXPECT_NE(Told().find("The drive will be momentarily disabled.Continue?"), std::string::npos) << Told();
    const std::vector<std::string> names = Names();
    ASSERT_FALSE(names.empty());
    // The disable is checked here by its place, since the comparison below strips it from the
    // list.
    EXPECT_EQ(names.front().rfind("controlword", 0), 0u) << names.front();
    EXPECT_EQ(WithoutDisable(names), Expected());
    EXPECT_EQ(WrittenValue("KP_IQ"), 3);
    // The companions have no text of their own; they follow the typed value of KP_IQ and not the
    // calculated 5000.
    EXPECT_EQ(WrittenValue("KP_ID"), 3);
    EXPECT_EQ(WrittenValue("KP_I_open"), 3);
    EXPECT_EQ(WrittenValue("RatedCurrent"), 25);
    // The hold current comes from the motor, so typing another run current leaves it at 150.
    EXPECT_EQ(WrittenValue("HoldCurrent"), 150);
    EXPECT_EQ(WrittenValue("Motorsensor"), 1);
    EXPECT_EQ(WrittenValue("EncoderIncrements"), 4000);
    EXPECT_EQ(WrittenValue("SensorTypeFilter"), 0xFFFFFFFF);
    // 4 mH is 400 in the drive's units, which gives 400 * 4 + 5000 = 6600.
    EXPECT_EQ(WrittenValue("DegaussVoltageMargin"), 400 * 4 + 5000);
    // The callback runs once for the whole write, not once for each record.
    EXPECT_EQ(written, 1);
    EXPECT_EQ(Qd().Operations().writeCheck, 2);
}

TEST_F(RecalculationOnDrive, EachStepsFailureStopsTheWrite) {
    struct Case {
        const char* refused;
        const char* told;
        const char* last;
    };
    // From the last step back: a refusal stays, and the next case stops before it.
    const Case cases[] = {
        {"KP_ID", "Write error for 'KP_ID'; value = '5000'", "KP_ID refused"},
        {"WeightSpeedD", "Write error for 'WeightSpeedD'; value = '1000'", "WeightSpeedD refused"},
        {"MotorGuid", "MotorGuid write error!", "MotorGuid refused"},
        {"Inertia", "Write error for 'Inertia'; value = '10'", "Inertia refused"},
    };
    // One connection serves all the cases, which is what lets the refusals add up, while each case
    // gets a fresh dialog.
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        Inject(std::string("refuse-write=") + c.refused);
        CdlgMotorRecalculation dialog(Qd(), Lists());
        bool stayed = false;
        Run(dialog, [&] {
            ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
            dialog.Write();
            // Taken inside the step, because the dialog is no longer modal once Run has returned.
            stayed = static_cast<wxDialog*>(dialog.Wx())->IsModal();
        });
        EXPECT_TRUE(stayed);
        EXPECT_NE(Told().find(c.told), std::string::npos) << Told();
        const std::vector<std::string> names = Names();
        ASSERT_FALSE(names.empty());
        // The refused write must be the last attempt. For KP_ID this means that KP_IQ has already
        // been stored while its companion has not: a stopped write is not rolled back.
        EXPECT_EQ(names.back(), c.last);
    }
}

TEST_F(RecalculationOnDrive, ABadIdentityOrAValueThatIsNoNumberWritesNothing) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgMotorRecalculation dialog(Qd(), Lists(2));
    Run(dialog, [&] {
        ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
        dialog.Write();
        EXPECT_NE(Told().find("UuidFromString: Motor GUID conversion failed!"), std::string::npos) << Told();
        // The id is converted before anything is sent, although MotorGuid comes only after the
        // motor's data in the order of writing.
        EXPECT_TRUE(Model().Writes().empty());
        ChooseMotor(dialog, "ST 57");
        // The new motor leaves the choice open and Write disabled; keeping the values settles it,
        // so the next refusal can only come from the typed text.
        dialog.KeepValues();
        // Drops the message about the identity, so the check below sees only what the second
        // attempt tells.
        Prompts().Clear();
        Type(dialog, "KI_IQ", "abc");
        dialog.Write();
        // The message uses the row's title, KCi, and not the record name KI_IQ. The text is
        // checked before the first write, so even the motor's data stays unsent.
        EXPECT_NE(Told().find("KCi: 'abc'"), std::string::npos) << Told();
        EXPECT_TRUE(Model().Writes().empty());
        EXPECT_TRUE(static_cast<wxDialog*>(dialog.Wx())->IsModal());
    });
}

TEST_F(RecalculationOnDrive, ADriveThatStaysEnabledGetsNothing) {
    Inject("state=4");
    // The simulated drive takes the control word but keeps its state, so the disable is sent and
    // never takes effect.
    Inject("stuck-state");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgMotorRecalculation dialog(Qd(), Lists());
    Prompts().SetDefaultAnswer(platform::IDYES);
    Run(dialog, [&] {
        ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
        dialog.Write();
    });
    // Control word writes are allowed here; what must not appear is any setting after them.
    EXPECT_TRUE(WithoutDisable(Names()).empty());
    // No: nothing either, not even the disable.
    Model().ClearWrites();
    CdlgMotorRecalculation again(Qd(), Lists());
    Prompts().SetDefaultAnswer(platform::IDNO);
    Run(again, [&] {
        ASSERT_TRUE(configtest::PumpUntil([&] { return !again.Pending(); }));
        again.Write();
    });
    // Compared without stripping the control word, as declining the question must stop the disable
    // as well.
    EXPECT_TRUE(Names().empty());
}

TEST_F(RecalculationOnDrive, ARecordWithoutAValueIsSkippedAndNamed) {
    // The estimate can come from the drive or from the motor. Refusing the read and choosing the
    // motor without inertia closes both ways.
    Inject("refuse-read=Estimated_Inertia");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgMotorRecalculation dialog(Qd(), Lists(4));
    const int result = Run(dialog, [&] {
        ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
        // The motor gives no inertia: the drive's estimate was never read and no rule made one.
        EXPECT_EQ(Value(dialog, "Estimated_Inertia"), "read error");
        Snapshot(dialog, "motor_recalculation_unknown.png");
        dialog.Write();
    });
    // A skipped record is reported but does not count as a failure, so the dialog still ends with
    // OK.
    EXPECT_EQ(result, platform::IDOK) << Told();
    std::vector<std::string> expected = Expected();
    // Used_Inertia stays in the expected list: its read was not refused, so it still has the
    // drive's value to send. Both names must be present in the list, since erasing at end() is
    // undefined.
    for (const char* skipped : {"Inertia", "Estimated_Inertia"})
        expected.erase(std::find(expected.begin(), expected.end(), skipped));
    EXPECT_EQ(WithoutDisable(Names()), expected);
    EXPECT_NE(Told().find("Total estimated inertia"), std::string::npos) << Told();
}

TEST_F(RecalculationOnDrive, AnUnreadPositionResolutionIsToldAndItsLimitKept) {
    // A recognisable value, set before connecting so that the dialog reads it as the drive's own.
    ASSERT_TRUE(Model().Set("HighSpeed", 4321));
    Inject("refuse-read=PositionResolution");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgMotorRecalculation dialog(Qd(), Lists());
    Run(dialog, [&] {
        ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
        EXPECT_NE(Told().find("PositionResolution read error"), std::string::npos) << Told();
        // HighSpeed is calculated from the position resolution. Without it the rule is skipped and
        // the value read from the drive stays.
        EXPECT_EQ(dialog.Records().Find("HighSpeed")->raw, 4321u);
        // The rest is recalculated.
        EXPECT_EQ(Value(dialog, "KP_IQ"), "5000");
    });
}

namespace {

// The same fixture and motors on a drive whose description lacks two of the settings that the
// write normally sends.
class RecalculationOnALesserDrive : public RecalculationOnDrive {
  protected:
    RecalculationOnALesserDrive() : RecalculationOnDrive(LackingWorkingValues()) {}
};

}  // namespace

// Working values the drive has no cell for are not written: the rest of the write goes on.
TEST_F(RecalculationOnALesserDrive, WorkingValuesTheDriveLacksAreLeftOut) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgMotorRecalculation dialog(Qd(), Lists());
    const int result = Run(dialog, [&] {
        ASSERT_TRUE(configtest::PumpUntil([&] { return !dialog.Pending(); }));
        dialog.Write();
    });
    EXPECT_EQ(result, platform::IDOK) << Told();
    std::vector<std::string> expected = Expected();
    for (const char* lacking : {"HighSpeed", "MaxRequestedId"})
        expected.erase(std::find(expected.begin(), expected.end(), lacking));
    // Names marks refused attempts with a suffix, so an exact match also shows that the two
    // settings were never tried.
    EXPECT_EQ(WithoutDisable(Names()), expected);
    EXPECT_EQ(Told().find("Write error"), std::string::npos) << Told();
}
