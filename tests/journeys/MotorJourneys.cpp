// Drive -> Drive setup... -> "Motor and drive" as a user walks it: the page shows the motor the
// drive holds; "..." lists the database's motors and one is chosen; Write asks what it must, writes
// the motor's data in the drive's order (an enabled drive is disabled first and enabled again) and
// the page reads the drive back. On the integrated motor the ">" popup copies the motor data to the
// clipboard and keeps them as a new user motor; a chosen motor is written as "Write only". Offline,
// a stepper's chosen motor goes into the parameters the user saves.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/DlgConnectRequest.h"
#include "config/MotorContextDlg.h"
#include "config/MotorSelectionDlg.h"
#include "drive/ui/MessageDialogs.h"
#include "packages/ui/ConfigFileDialogs.h"
#include "platform/ui/CommonDialogs.h"
#include "setup/ControlModePage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/JovMotorPage.h"
#include "setup/MotorPage.h"
#include "tests/journeys/Journey.h"
#include "tests/support/ClipboardLock.h"
#include "tests/support/MotorDescriptions.h"

using namespace journey;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSheet = "Drive Setup";

class Motors : public Journey {
  protected:
    std::vector<std::string> NamesSince(size_t from) {
        std::vector<std::string> names;
        const std::vector<DriveWrite> all = DriveWrites();
        for (size_t i = from; i < all.size(); ++i) names.push_back(all[i].name);
        return names;
    }
    // The names from the first `first` on, as many as `expected` holds.
    static std::vector<std::string> Run(const std::vector<std::string>& names,
                                        const std::vector<std::string>& expected) {
        const auto at = std::find(names.begin(), names.end(), expected.front());
        if (at == names.end()) return {};
        const auto end = names.end() - at < static_cast<long>(expected.size())
                             ? names.end()
                             : at + static_cast<long>(expected.size());
        return std::vector<std::string>(at, end);
    }
    bool Wrote(size_t from, const std::string& name) {
        const std::vector<std::string> names = NamesSince(from);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    fs::path UserFile() { return world().Root() / "data" / "tunova" / "MotorsUser.xml"; }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

JourneyOptions Described(const std::string& name, const motortest::Edits& edits,
                         std::vector<std::string> args = {}) {
    JourneyOptions options;
    options.driveArgs = std::move(args);
    options.descriptionName = name;
    options.descriptionEdits = edits;
    return options;
}

}  // namespace

#define MOTOR_JOURNEY(name, options)                                                                         \
    static const ::journey::RegisterOptions motor_journey_##name("Motors." #name, [] { return options; }()); \
    TEST_F(Motors, name)

// A servo drive that chooses its motor, enabled: "..." lists the motors, one is chosen, Write asks
// to recalculate and to disable the drive, writes the motor in the drive's order, restores what
// depends on it and enables the drive again; the page reads the new motor back.
MOTOR_JOURNEY(AServoMotorChosenThroughTheListIsWrittenAndReadBack,
              Described(motortest::kServoChoiceFile, motortest::ServoChoiceEdits(),
                        {"--inject", "state=4"})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    // The drive's own motor, found by the identity the drive keeps.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MODEL, [](const std::string& t) { return t == "SV-60-8"; }, kLong,
        "the drive's motor"));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_MANUFACTURER), "Example Motors");
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_TORQUE_CONSTANT, [](const std::string& t) { return t == "0.450"; }, kLong,
        "the drive's torque constant"));
    Picture("motor page");

    ASSERT_TRUE(MouseClick(kSheet, "..."));
    ASSERT_TRUE(WaitForWindow("Motor selection", kLong));
    const std::vector<std::string> rows = Items("Motor selection", config::IDC_MSEL_GRID);
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(),
                      [](const std::string& r) { return r.find("SV 40 discontinued") != std::string::npos; }),
        0)
        << "the hidden motor is not offered";
    const int row = GridRow("Motor selection", config::IDC_MSEL_GRID, 0, "SV 80 KTY");
    ASSERT_GT(row, 0);
    ASSERT_TRUE(SelectCell("Motor selection", config::IDC_MSEL_GRID, row, 0));
    Picture("motor selection");
    ASSERT_TRUE(MouseClick("Motor selection", "Select"));
    ASSERT_TRUE(WaitForWindowGone("Motor selection", kLong));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MODEL, [](const std::string& t) { return t == "SV-80-10"; }, kLong,
        "the chosen motor"));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_TORQUE_CONSTANT), "0.123");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_SENSOR_NAME), "Resolver");
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    Picture("motor chosen");

    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForWindow("Write", kLong));
    EXPECT_TRUE(WaitForText(
        "Write", drive::ui::IDC_MSG_TEXT,
        [](const std::string& t) { return t.rfind("After changing of the selected motor", 0) == 0; }, kLong,
        "the recalculation notice"));
    Picture("recalculate question");
    ASSERT_TRUE(Answer("Write and recalculate"));
    ASSERT_TRUE(WaitForMessage("The drive will be disabled.Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor([&] { return Wrote(before, "MotorGuid"); }, kLong, "the motor's identity written"));
    const std::vector<std::string> names = NamesSince(before);
    const std::vector<std::string> block = motortest::Sv80KtyWrites();
    EXPECT_EQ(Run(names, block), block) << ::testing::PrintToString(names);
    // The drive was disabled before its motor changed.
    const auto motorAt = std::find(names.begin(), names.end(), "MotorType");
    EXPECT_NE(std::find(names.begin(), motorAt, "controlword"), motorAt) << ::testing::PrintToString(names);
    EXPECT_EQ(Drive("TorqueConstant"), 123);
    EXPECT_EQ(Drive("HoldCurrent"), 550);
    // Recalculated by the drive, and enabled again.
    EXPECT_TRUE(WaitFor([&] { return Wrote(before, "SystemManagerCommand"); }, kLong, "the restore command"));
    EXPECT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    // Read back: the drive's values and its (new) motor.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_TORQUE_CONSTANT, [](const std::string& t) { return t == "0.123"; }, kLong,
        "the new torque constant read back"));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_MODEL), "SV-80-10");
    Picture("motor written");
}

// A motor the drive refuses midway: the write stops at the refused value (nothing after it is
// sent, the motor's identity stays the old one), one report names it and what was not written,
// and the page keeps the chosen motor to be written again.
MOTOR_JOURNEY(AMotorTheDriveRefusesMidwayStopsThereAndStaysToWriteAgain,
              Described(motortest::kServoChoiceFile, motortest::ServoChoiceEdits(),
                        {"--inject", "refuse-write=Inertia"})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MODEL, [](const std::string& t) { return t == "SV-60-8"; }, kLong,
        "the drive's motor"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_MOTOR_LIST, "SV 80 KTY"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForWindow("Write", kLong));
    ASSERT_TRUE(Answer("Write only"));
    ASSERT_TRUE(WaitForMessage("The drive did not take this value:\nInertia: ", kLong));
    EXPECT_TRUE(WaitForMessage("Not written: Inductance, Brake, MaxMotorSpeed, Motor identity", kLong));
    Picture("motor refused");
    ASSERT_TRUE(Answer("OK"));
    const std::vector<std::string> names = NamesSince(before);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Inertia") << ::testing::PrintToString(names);
    EXPECT_FALSE(Wrote(before, "MotorGuid"));
    // Still the chosen motor, to be written again.
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_MODEL), "SV-80-10");
}

// A stepper drive that chooses its motor: the choice asks to recalculate; "Do not recalc." writes
// the motor's data as they are, after both questions.
MOTOR_JOURNEY(AStepperMotorIsWrittenWithoutRecalculation,
              Described(motortest::kStepperFile, motortest::StepperEdits())) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_HOLD_TORQUE, [](const std::string& t) { return t == "1.20"; }, kLong,
        "the drive's hold torque"));
    Picture("stepper page");
    ASSERT_TRUE(Choose(kSheet, setup::IDC_MOTOR_LIST, "ST 42 encoder"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_MOTOR_NO_RECALC); }, kLong, "Do not recalc."));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_MOTOR_RECALCULATE));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_HOLD_TORQUE), "0.45");
    Picture("stepper chosen");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Do not recalc."));
    ASSERT_TRUE(WaitForMessage("Reset the page with current drive values?", kLong));
    ASSERT_TRUE(Answer("No"));
    ASSERT_TRUE(WaitForMessage("Motor parameters will be written without calculus. Confirm?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor([&] { return Wrote(before, "MotorGuid"); }, kLong, "the motor's identity written"));
    const std::vector<std::string> block = motortest::StepperMotorWrites();
    EXPECT_EQ(Run(NamesSince(before), block), block) << ::testing::PrintToString(NamesSince(before));
    EXPECT_EQ(Drive("HoldTorque"), 45);
    EXPECT_TRUE(
        WaitFor([&] { return !IsShown(kSheet, setup::IDC_MOTOR_NO_RECALC); }, kLong, "the page clean"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_HOLD_TORQUE, [](const std::string& t) { return t == "0.45"; }, kLong,
        "the new hold torque read back"));
}

// The integrated motor: its motor and power size; the popup copies the data and keeps them as a
// user motor; a motor picked in the list is written "Write only", in the page's order.
MOTOR_JOURNEY(TheIntegratedMotorIsCopiedKeptAndWritten, [] {
    JourneyOptions options;
    options.description = "2345_1_0_0.xml";
    return options;
}()) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_JOVMOTOR_MODEL, [](const std::string& t) { return t == "JM-40-8"; }, kLong,
        "the drive's motor"));
    EXPECT_EQ(Text(kSheet, setup::IDC_JOVMOTOR_POWER_RATED_CURRENT), "6.00");
    EXPECT_EQ(Text(kSheet, setup::IDC_JOVMOTOR_SENSOR_TYPE), "PTC switch");
    Picture("integrated motor page");

    // Copied as text.
    const windowtest::ClipboardLock clipboard;
    OnGui([] { platform::ui::SetClipboardText("before"); });
    ASSERT_TRUE(MouseClick(kSheet, ">"));
    ASSERT_TRUE(WaitForWindow("Motor options", kLong));
    Picture("motor options");
    ASSERT_TRUE(Click("Motor options", "Copy to Clipboard"));
    ASSERT_TRUE(WaitForWindowGone("Motor options", kLong));
    const std::string copied = OnGui([] { return platform::ui::GetClipboardText().value_or(""); });
    EXPECT_EQ(copied.rfind("Motor\r\nTitle = JM 40 \r\nBrand = Example Motors \r\n", 0), 0u) << copied;
    EXPECT_NE(copied.find("\r\nRated current = 2.5 A\r\n"), std::string::npos) << copied;
    EXPECT_EQ(copied.substr(copied.size() - 3), "\r\n\n");

    // Kept as a user motor.
    ASSERT_TRUE(MouseClick(kSheet, ">"));
    ASSERT_TRUE(WaitForWindow("Motor options", kLong));
    ASSERT_TRUE(Click("Motor options", "Create a user motor"));
    ASSERT_TRUE(WaitForWindow("New user motor", kLong));
    EXPECT_EQ(Text("New user motor", 517), "JM 40");
    ASSERT_TRUE(Type("New user motor", 517, "My JM 40"));
    ASSERT_TRUE(Click("New user motor", "OK"));
    ASSERT_TRUE(WaitForWindowGone("New user motor", kLong));
    EXPECT_TRUE(WaitFor([&] { return Read(UserFile()).find("t=\"My JM 40\"") != std::string::npos; }, kLong,
                        "the user motor saved"));
    EXPECT_NE(Read(UserFile()).find("ir=\"2.50\""), std::string::npos) << Read(UserFile());
    const std::vector<std::string> listed = Items(kSheet, setup::IDC_JOVMOTOR_LIST);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "User:My JM 40"), listed.end())
        << ::testing::PrintToString(listed);
    EXPECT_EQ(Text(kSheet, setup::IDC_JOVMOTOR_MODEL), "JM-40-8") << "the drive's motor stays shown";

    // Another motor, written "Write only".
    ASSERT_TRUE(Choose(kSheet, setup::IDC_JOVMOTOR_LIST, "JM 20"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    EXPECT_EQ(Text(kSheet, setup::IDC_JOVMOTOR_MAX_SPEED), "4000");
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_JOVMOTOR_OPTIONS));
    Picture("integrated motor chosen");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForWindow("Write", kLong));
    ASSERT_TRUE(Answer("Write only"));
    EXPECT_TRUE(WaitFor([&] { return Wrote(before, "Motor.Guid"); }, kLong, "the motor's identity written"));
    const std::vector<std::string> names = NamesSince(before);
    const std::vector<std::string> order = {"Motor.Brake.ClosingTime",   "Motor.Brake.OpeningTime",
                                            "Motor.Brake.Type",          "Motor.Feedback.PhasePolarity",
                                            "Motor.Feedback.SensorCode", "Motor.I2T.TimeLimit"};
    EXPECT_EQ(Run(names, order), order) << ::testing::PrintToString(names);
    const auto threshold = std::find(names.begin(), names.end(), setup::CPP_JOVMotor::kThreshold);
    ASSERT_NE(threshold, names.end());
    EXPECT_EQ(threshold + 1 < names.end() ? *(threshold + 1) : std::string(), "Motor.Guid");
    EXPECT_EQ(std::find(names.begin(), names.end(), "SystemManagerCommand"), names.end()) << "Write only";
    EXPECT_EQ(Drive("Motor.MaxSpeed"), 4000);
    EXPECT_EQ(Drive("Motor.I2T.TimeLimit"), 30);
    // Read back from the drive: its new motor.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_JOVMOTOR_MODEL, [](const std::string& t) { return t == "JM-20-6"; }, kLong,
        "the new motor read back"));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    Picture("integrated motor written");
}

// Offline on the stepper drive's description: a motor chosen through the list is written, after
// the page's two questions and with no drive to disable, into the offline parameters; the page reads
// it back and the file the user saves holds it. Nothing goes to the drive.
MOTOR_JOURNEY(AnOfflineStepperMotorGoesIntoTheSavedParameters,
              Described(motortest::kStepperFile, motortest::StepperEdits())) {
    ASSERT_TRUE(WaitForWindow("Device connection"));
    ASSERT_TRUE(Choose("Device connection", app::IDC_CONNECT_PORT, "OFFLINE"));
    ASSERT_TRUE(Click("Device connection", "Select device..."));
    ASSERT_TRUE(WaitForWindow("Select"));
    ASSERT_TRUE(Choose("Select", packages::ui::IDC_CONFIG_TREE, "Simulated stepper drive with motor choice"));
    ASSERT_TRUE(Click("Select", "OK"));
    ASSERT_TRUE(WaitFor([&] { return IsEnabled("Device connection", app::IDC_CONNECT_CONNECT); }, kLong,
                        "'Go offline' enabled"));
    ASSERT_TRUE(Click("Device connection", "Go offline"));
    ASSERT_TRUE(WaitFor([&] { return FrameTitle().find("OFFLINE") != std::string::npos; }, kLong,
                        "the offline title"));
    EXPECT_NE(FrameTitle().find("Simulated stepper drive with motor choice"), std::string::npos)
        << FrameTitle();
    const size_t sent = DriveWrites().size();

    // The title changes before the drive's menus are put in the menu bar.
    ASSERT_TRUE(WaitFor(
        [&] {
            return MenuItem({"Drive", "Drive setup..."}) == ItemState::Enabled;
        },
        kLong, "the drive's menus"));
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    // The drive's parameters keep no mode of operation: the user gives it one first (the stepper
    // write takes a mode the drive knows).
    ASSERT_TRUE(Tab(kSheet, "Control mode"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_CM_OPERATING_MODE); }, kLong,
                        "the control mode page"));
    // The page shows before its first read has filled it.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "not found"; }, kLong,
        "the mode of operation read"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_INPUT_REFERENCE, "Fieldbus"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, "Profile position"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));

    ASSERT_TRUE(Tab(kSheet, "Motor and drive"));
    // The parameters name the servo drive's motor, which the stepper's motors do not hold.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_POSITION_RESOLUTION, [](const std::string& t) { return t == "10000"; },
        kLong, "the drive's position resolution"));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_MODEL), "");
    Picture("offline stepper page");

    ASSERT_TRUE(MouseClick(kSheet, "..."));
    ASSERT_TRUE(WaitForWindow("Motor selection", kLong));
    const int row = GridRow("Motor selection", config::IDC_MSEL_GRID, 0, "ST 42 encoder");
    ASSERT_GT(row, 0);
    ASSERT_TRUE(SelectCell("Motor selection", config::IDC_MSEL_GRID, row, 0));
    ASSERT_TRUE(MouseClick("Motor selection", "Select"));
    ASSERT_TRUE(WaitForWindowGone("Motor selection", kLong));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MODEL, [](const std::string& t) { return t == "ST-42-E"; }, kLong,
        "the chosen motor"));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_HOLD_TORQUE), "0.45");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_SENSOR), "Encoder");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_RESOLUTION), "1000");
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_MOTOR_NO_RECALC); }, kLong, "Do not recalc."));
    Picture("offline stepper chosen");

    ASSERT_TRUE(MouseClick(kSheet, "Do not recalc."));
    ASSERT_TRUE(WaitForMessage("Reset the page with current drive values?", kLong));
    ASSERT_TRUE(Answer("No"));
    ASSERT_TRUE(WaitForMessage("Motor parameters will be written without calculus. Confirm?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    // Written without a question more (no drive to disable): the page is clean and shows the
    // parameters as they now are (the inertia as the drive keeps it: 57 g cm² in tens).
    EXPECT_TRUE(
        WaitFor([&] { return !IsShown(kSheet, setup::IDC_MOTOR_NO_RECALC); }, kLong, "the page clean"));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_INERTIA, [](const std::string& t) { return t == "60"; }, kLong,
        "the inertia read back"));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_HOLD_TORQUE), "0.45");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_RESISTANCE), "1.10");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_RATED_CURRENT), "1.50");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_MODEL), "ST-42-E");
    Picture("offline stepper written");

    // Closing the sheet offers to keep the changed parameters in a file.
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("One or more parameters has been modified. Save it?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const ShownWindow& w : Windows())
                if (w.kind == "file") return true;
            return false;
        },
        kLong, "the file dialog"));
    const fs::path file = world().Documents() / "stepper.xml";
    ASSERT_TRUE(ChooseFile(file));
    ASSERT_TRUE(WaitForMessage("Parameters file successfully saved", kLong));
    ASSERT_TRUE(Answer("OK"));
    const std::string saved = Read(file);
    EXPECT_NE(saved.find("Name=\"MotorGuid\" Value=\"3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f\""),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("Name=\"HoldCurrent\" Value=\"150\""), std::string::npos) << saved;

    // Opened again, the page reads the motor from the parameters.
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MODEL, [](const std::string& t) { return t == "ST-42-E"; }, kLong,
        "the motor read back"));
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_HOLD_TORQUE), "0.45");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_DETENT_TORQUE), "0.02");
    EXPECT_EQ(Text(kSheet, setup::IDC_MOTOR_INERTIA), "60");
    Picture("offline stepper again");
    EXPECT_EQ(DriveWrites().size(), sent) << "offline, nothing reaches the drive";
}
