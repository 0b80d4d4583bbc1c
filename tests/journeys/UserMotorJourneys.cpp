// Drive > User motors with a stepper, a servo and an integrated-motor drive: Manage... opens the
// database dialog of the drive's kind, a motor is made, edited and saved into the user file, a
// close after an edit asks; Import... and Export... choose through the drive's motor selection
// list. None of it writes to the drive.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "tests/journeys/Journey.h"

using namespace journey;
namespace fs = std::filesystem;

namespace {

constexpr const char* kModified = "The motors database has been modified.";

class UserMotors : public Journey {
  protected:
    fs::path UserFile() { return world().Root() / "data" / "tunova" / "MotorsUser.xml"; }
    // The motor of the user file's group with this title attribute and value; empty when none.
    std::map<std::string, std::string> SavedMotor(const std::string& group, const std::string& titleName,
                                                  const std::string& title) {
        std::map<std::string, std::string> out;
        foundation::CXmlDocument doc;
        if (doc.Load(UserFile()) != foundation::S_OK) return out;
        for (const foundation::CXmlNode* g : doc.Root().Children()) {
            if (g->Name() != "Group" || g->GetAttribute("id") != group) continue;
            for (const foundation::CXmlNode* m : g->Children())
                if (m->GetAttribute(titleName) == title)
                    for (const foundation::CXmlAttribute* a : m->Attributes()) out[a->Name()] = a->Value();
        }
        return out;
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool NewTitle(const std::string& title) {
        return WaitForWindow("New user motor") && Type("New user motor", 517, title) &&
               Click("New user motor", "OK") && WaitForWindowGone("New user motor");
    }
    // The file dialog that follows a selection list of the same title.
    bool WaitForFileDialog() {
        for (int waited = 0; waited < kLong; waited += 100) {
            for (const ShownWindow& w : Windows())
                if (w.kind == "file") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "no file dialog";
        return false;
    }
    // What the connection itself writes, once it has settled: nothing after it may reach the drive.
    std::vector<DriveWrite> writesBefore_;
    void NoteWrites() {
        writesBefore_ = DriveWrites();
        for (int quiet = 0, waited = 0; quiet < 1500 && waited < kLong; waited += 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<DriveWrite> now = DriveWrites();
            quiet = now.size() == writesBefore_.size() ? quiet + 100 : 0;
            writesBefore_ = now;
        }
    }
    void ExpectNoWrites() {
        const std::vector<DriveWrite> now = DriveWrites();
        for (size_t i = writesBefore_.size(); i < now.size(); ++i)
            ADD_FAILURE() << "the drive was written: " << now[i].name << " " << now[i].value;
    }
};

}  // namespace

// A journey of this fixture against a drive of the given kind.
#define USER_MOTORS_JOURNEY(name, kind)                                                  \
    static const ::journey::RegisterOptions user_motors_##name("UserMotors." #name, [] { \
        JourneyOptions options;                                                          \
        options.driveKind = kind;                                                        \
        return options;                                                                  \
    }());                                                                                \
    TEST_F(UserMotors, name)

// A stepper drive: the stepper dialog; a new motor written and kept by Close.
USER_MOTORS_JOURNEY(StepperDriveKeepsItsMotorsInTheStepperDialog, "stepper") {
    ASSERT_TRUE(ConnectOverSerial());
    NoteWrites();
    ASSERT_TRUE(Menu({"Drive", "User motors", "Manage..."}));
    ASSERT_TRUE(WaitForWindow("User motors"));
    EXPECT_TRUE(IsShown("User motors", 1344)) << "the stepper dialog has Write values";
    ASSERT_TRUE(Click("User motors", "New motor"));
    ASSERT_TRUE(NewTitle("Step One"));
    EXPECT_EQ(Items("User motors", 502), (std::vector<std::string>{"Step One"}));
    ASSERT_TRUE(Type("User motors", 1251, "Acme"));
    ASSERT_TRUE(Type("User motors", 1249, "ST-1"));
    ASSERT_TRUE(Type("User motors", 504, "2.5"));
    ASSERT_TRUE(Choose("User motors", 509, "1000"));
    ASSERT_TRUE(Click("User motors", "Write values"));
    Picture("stepper dialog");
    ASSERT_TRUE(Click("User motors", "Close"));
    ASSERT_TRUE(WaitForWindowGone("User motors"));
    const auto motor = SavedMotor("stepper", "Title", "Step One");
    EXPECT_EQ(motor.count("id"), 1u);
    EXPECT_EQ(motor.count("MotorType"), 0u);
    EXPECT_EQ(motor.at("Manufacturer"), "Acme");
    EXPECT_EQ(motor.at("RatedCurrent"), "2.5");
    EXPECT_EQ(motor.at("Sensorresolution"), "1000");

    // A title that differs only in case is refused.
    ASSERT_TRUE(Menu({"Drive", "User motors", "Manage..."}));
    ASSERT_TRUE(WaitForWindow("User motors"));
    EXPECT_EQ(Text("User motors", 1251), "Acme");
    ASSERT_TRUE(Click("User motors", "New motor"));
    ASSERT_TRUE(WaitForWindow("New user motor"));
    ASSERT_TRUE(Type("New user motor", 517, "STEP ONE"));
    ASSERT_TRUE(Click("New user motor", "OK"));
    EXPECT_TRUE(WaitForMessage("Existing motor; a different title (name) is required"));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindow("New user motor"));
    ASSERT_TRUE(Click("New user motor", "Cancel"));
    ASSERT_TRUE(WaitForWindowGone("New user motor"));
    ASSERT_TRUE(Click("User motors", "Close"));
    ASSERT_TRUE(WaitForWindowGone("User motors"));
    ExpectNoWrites();
}

// The servo drive: the brushless dialog; Save keeps the motor, Cancel after an edit asks.
USER_MOTORS_JOURNEY(ServoDriveKeepsItsMotorsInTheBrushlessDialog, "") {
    ASSERT_TRUE(ConnectOverSerial());
    NoteWrites();
    ASSERT_TRUE(Menu({"Drive", "User motors", "Manage..."}));
    ASSERT_TRUE(WaitForWindow("User motors"));
    EXPECT_TRUE(IsShown("User motors", 1811)) << "the brushless dialog has the stall current";
    ASSERT_TRUE(Click("User motors", "New motor"));
    ASSERT_TRUE(NewTitle("Servo One"));
    ASSERT_TRUE(Type("User motors", 1251, "Acme"));
    ASSERT_TRUE(Type("User motors", 1811, "3.2"));
    ASSERT_TRUE(Choose("User motors", 1194, "PTC"));
    // Text that is no number is refused by the field's name, and the dialog stays.
    ASSERT_TRUE(Type("User motors", 1805, "abc"));
    ASSERT_TRUE(Click("User motors", "Save"));
    ASSERT_TRUE(WaitForMessage("Poles: \"abc\" is not a number. Nothing was saved."));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WindowShown("User motors"));
    EXPECT_TRUE(SavedMotor("brushless", "Title", "Servo One").empty());
    ASSERT_TRUE(Type("User motors", 1805, "8"));
    Picture("brushless dialog");
    ASSERT_TRUE(Click("User motors", "Save"));
    ASSERT_TRUE(WaitForWindowGone("User motors"));
    auto motor = SavedMotor("brushless", "Title", "Servo One");
    EXPECT_EQ(motor["Manufacturer"], "Acme");
    EXPECT_EQ(motor["StallCurrent"], "3.2");
    EXPECT_EQ(motor["MotorTemperatureSensorType"], "3");
    EXPECT_EQ(motor["Poles"], "8");

    // Opened and cancelled without an edit: no question. After an edit: the question; No keeps the file.
    ASSERT_TRUE(Menu({"Drive", "User motors", "Manage..."}));
    ASSERT_TRUE(WaitForWindow("User motors"));
    ASSERT_TRUE(Click("User motors", "Cancel"));
    ASSERT_TRUE(WaitForWindowGone("User motors", kLong));
    const std::string before = Read(UserFile());
    ASSERT_TRUE(Menu({"Drive", "User motors", "Manage..."}));
    ASSERT_TRUE(WaitForWindow("User motors"));
    ASSERT_TRUE(Type("User motors", 1811, "4.4"));
    ASSERT_TRUE(Click("User motors", "Cancel"));
    ASSERT_TRUE(WaitForMessage(kModified));
    ASSERT_TRUE(Answer("No"));
    ASSERT_TRUE(WaitForWindowGone("User motors"));
    EXPECT_EQ(Read(UserFile()), before);
    ExpectNoWrites();
}

// The servo drive's Import... and Export...: the motors chosen in the selection list.
USER_MOTORS_JOURNEY(ServoDriveImportsAndExportsThroughTheSelectionList, "") {
    ASSERT_TRUE(ConnectOverSerial());
    NoteWrites();
    const fs::path source = world().Documents() / "motors.xml";
    std::ofstream(source)
        << "<Motors version=\"1\"><Group id=\"Jux\"><Motor id=\"a1\" Title=\"Imported one\" "
           "Manufacturer=\"Acme\" RatedCurrent=\"1.5\"/><Motor id=\"a2\" Title=\"Imported two\" "
           "RatedCurrent=\"12\"/></Group></Motors>";
    ASSERT_TRUE(Menu({"Drive", "User motors", "Import..."}));
    ASSERT_TRUE(WaitForWindow("Open the file to be imported"));
    ASSERT_TRUE(ChooseFile(source));
    ASSERT_TRUE(WaitForWindow("Import user motors"));
    EXPECT_TRUE(IsShown("Import user motors", 503));
    ASSERT_TRUE(Click("Import user motors", "Select all"));
    Picture("import selection");
    ASSERT_TRUE(Click("Import user motors", "Import"));
    EXPECT_TRUE(WaitForMessage("2 motor(s) have been successfully imported."));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_EQ(SavedMotor("Jux", "Title", "Imported two")["RatedCurrent"], "12");

    const fs::path exported = world().Documents() / "exported.xml";
    ASSERT_TRUE(Menu({"Drive", "User motors", "Export..."}));
    ASSERT_TRUE(WaitForWindow("Export user motors"));
    ASSERT_TRUE(Click("Export user motors", "Select all"));
    ASSERT_TRUE(Click("Export user motors", "Export"));
    ASSERT_TRUE(WaitForFileDialog());
    ASSERT_TRUE(ChooseFile(exported));
    EXPECT_TRUE(WaitForMessage("2 motor(s) have been successfully exported."));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_NE(Read(exported).find("Imported one"), std::string::npos);

    // Cancelled: nothing chosen, nothing imported.
    ASSERT_TRUE(Menu({"Drive", "User motors", "Import..."}));
    ASSERT_TRUE(WaitForWindow("Open the file to be imported"));
    ASSERT_TRUE(ChooseFile(source));
    ASSERT_TRUE(WaitForWindow("Import user motors"));
    ASSERT_TRUE(Click("Import user motors", "Cancel"));
    EXPECT_TRUE(WaitForMessage("Empty selection. No motors have been imported."));
    ASSERT_TRUE(Answer("OK"));
    ExpectNoWrites();
}

// An integrated-motor drive: the family's dialog starts with the title of a first motor, auto
// calculate fills the derived values, Write saves, Close drops what was not written; its Import...
// and Export... list the motors by the family's attributes.
USER_MOTORS_JOURNEY(IntegratedDriveKeepsItsMotorsInTheFamilyDialog, "integrated") {
    ASSERT_TRUE(ConnectOverSerial());
    NoteWrites();
    ASSERT_TRUE(Menu({"Drive", "User motors", "Manage..."}));
    // An empty database: the dialog shows what a new motor starts from, units included, while the
    // first motor's title is asked in front of it.
    ASSERT_TRUE(WaitForWindow("New user motor"));
    EXPECT_TRUE(WindowShown("User motors"));
    EXPECT_FALSE(Text("User motors", 1733).empty()) << "the rated speed's unit";
    EXPECT_FALSE(Text("User motors", 1351).empty()) << "the max voltage";
    Picture("integrated dialog asking the first title");
    ASSERT_TRUE(NewTitle("Jov One"));
    ASSERT_TRUE(WaitForWindow("User motors"));
    EXPECT_TRUE(IsShown("User motors", 1009)) << "a new motor starts in edit mode";
    ASSERT_TRUE(Type("User motors", 1751, "3000"));
    EXPECT_TRUE(WaitForText(
        "User motors", 1035, [](const std::string& t) { return t == "4000"; }, kLong,
        "max speed from the rated speed"));
    ASSERT_TRUE(Type("User motors", 1811, "2"));
    ASSERT_TRUE(Type("User motors", 505, "4"));
    EXPECT_TRUE(WaitForText(
        "User motors", 1456, [](const std::string& t) { return t == "3.0"; }, kLong,
        "overload time from the currents"));
    ASSERT_TRUE(Type("User motors", 1251, "Acme"));
    Picture("integrated dialog");
    ASSERT_TRUE(Click("User motors", "Write"));
    EXPECT_TRUE(WaitFor([&] { return SavedMotor("Jov", "t", "Jov One")["sm"] == "4000"; }, kLong, "saved"));
    auto motor = SavedMotor("Jov", "t", "Jov One");
    EXPECT_EQ(motor["b"], "Acme");
    EXPECT_EQ(motor["ir"], "2.00");
    EXPECT_EQ(motor["A"], "1");

    // Close drops an edit that was not written, without a question.
    const std::string written = Read(UserFile());
    ASSERT_TRUE(Type("User motors", 1249, "JO-1"));
    ASSERT_TRUE(Click("User motors", "Close"));
    // (The question would have come as a window of the same title.)
    ASSERT_TRUE(WaitForWindowGone("User motors"));
    EXPECT_EQ(Read(UserFile()), written);

    // Export through the family's selection list.
    const fs::path exported = world().Documents() / "jov.xml";
    ASSERT_TRUE(Menu({"Drive", "User motors", "Export..."}));
    ASSERT_TRUE(WaitForWindow("Export user motors"));
    ASSERT_TRUE(Click("Export user motors", "Select all"));
    Picture("family selection");
    ASSERT_TRUE(Click("Export user motors", "Export"));
    ASSERT_TRUE(WaitForFileDialog());
    ASSERT_TRUE(ChooseFile(exported));
    EXPECT_TRUE(WaitForMessage("1 motor(s) have been successfully exported."));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_NE(Read(exported).find("Jov One"), std::string::npos);
    ExpectNoWrites();
}
