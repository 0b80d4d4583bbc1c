/*
 * Tests the loading, lookup, filtering, conversion and saving of a motor database kept as XML. The
 * fixture gives a test its own temporary tree with a folder for the maker's motors and one for the
 * user's; a test fills these from fixture files or inline text, calls LoadMotorDatabase, then
 * looks at the motors held in memory and at the files left on disk. A load over motors already
 * held does nothing, so tests that load repeatedly use a fresh CMotorDatabase or clear the shared
 * one first. The last tests cover the default attribute set, the attribute map and the choice of
 * selection dialog, the latter through a recording double.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drive/MotorDatabase.h"
#include "foundation/XmlAttribute.h"

using namespace foundation;
using namespace drive;

namespace fs = std::filesystem;

namespace {

const fs::path kMotorFixtures = fs::path(TUNOVA_FIXTURES) / "drive" / "motors";

class MotorDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tunova_motors_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dbFolder_ = root_ / "source";
        userFolder_ = root_ / "settings";
        fs::create_directories(dbFolder_);
        fs::create_directories(userFolder_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // copy_file throws when the target exists, so this can run once per test and not after
    // WriteFile has made the same file.
    void InstallDatabase() { fs::copy_file(kMotorFixtures / "Motors.xml", dbFolder_ / "Motors.xml"); }
    void InstallUser(const char* fixture, const char* as) {
        fs::copy_file(kMotorFixtures / fixture, userFolder_ / as);
    }
    // Replaces any earlier content. The temporary stream closes at the end of the statement, so
    // the text is on disk before the next line loads it.
    void WriteFile(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Returns the bytes unchanged, so tests can compare a file with the exact text written. A file
    // that cannot be opened gives an empty string.
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Family 10 with selection by family; the user motors then come from the FamA group. Tests
    // that select by motor class build their own MotorDriveInfo.
    static MotorDriveInfo FamilyA() {
        MotorDriveInfo info;
        info.familyCode = 10;
        info.familyBasedSelection = true;
        info.familyName = "FamA";
        return info;
    }

    static std::string Attr(const CMotor* motor, const char* name) {
        const CXmlAttribute* a = motor ? motor->GetAttribute(name) : nullptr;
        return a ? a->Value() : "<none>";
    }

    fs::path root_, dbFolder_, userFolder_;
    CMotorDatabase db_;
};

TEST_F(MotorDatabaseTest, LoadsTheFamilyGroupsWithComponentsAndDefinitions) {
    InstallDatabase();
    ASSERT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, FamilyA()), "");

    // G1 and G2 are offered to family 10; G3 belongs to another family; a motor without id is skipped.
    EXPECT_NE(db_.FindMotor("M1"), nullptr);
    // Ids are matched without regard to case, and both spellings lead to the same object.
    EXPECT_EQ(db_.FindMotor("m1"), db_.FindMotor("M1"));
    EXPECT_NE(db_.FindMotor("M2"), nullptr);
    EXPECT_NE(db_.FindMotor("shared"), nullptr);
    EXPECT_EQ(db_.FindMotor("OtherFamily"), nullptr);
    EXPECT_EQ(db_.Motors().size(), 3u);

    // Own attributes first, then components in list order; unknown component ids are skipped.
    const CMotor* m1 = db_.FindMotor("m1");
    EXPECT_EQ(m1->user, 0);
    ASSERT_EQ(m1->components.size(), 2u);
    EXPECT_EQ(Attr(m1, "poles"), "8");
    EXPECT_EQ(Attr(m1, "fb"), "16");
    EXPECT_EQ(Attr(m1, "nothing"), "<none>");
    const CMotor* m2 = db_.FindMotor("m2");
    ASSERT_EQ(m2->components.size(), 2u);
    EXPECT_EQ(Attr(m2, "poles"), "6");
    EXPECT_EQ(Attr(m2, "r"), "1.5");

    // The component list is not an attribute of the motor, yet stays in the document.
    EXPECT_EQ(Attr(m1, "Components"), "<none>");
    EXPECT_NE(m1->element->FindAttribute("Components"), nullptr);
    std::vector<const CXmlAttribute*> all;
    m1->GetAllAttributes(all);
    std::vector<std::string> names;
    for (const CXmlAttribute* a : all) names.push_back(a->Name());
    // The list is not reduced to unique names: poles stands fifth and again eighth, because two
    // sources of this motor carry it.
    EXPECT_EQ(names, (std::vector<std::string>{"id", "type", "brand", "model", "poles", "r", "fb", "poles"}));

    // Attribute definitions, roles and formats of the family.
    EXPECT_EQ(db_.RoleName(MotorRole::T), "type");
    EXPECT_EQ(db_.RoleName(MotorRole::B), "brand");
    EXPECT_EQ(db_.RoleName(MotorRole::M), "model");
    EXPECT_EQ(db_.RoleName(MotorRole::A), "poles");
    EXPECT_EQ(db_.AttributesByName().count("fb"), 1u);
    EXPECT_EQ(db_.AttributesByName().count(""), 0u);
    EXPECT_EQ(db_.Formats().size(), 2u);
    // Formats are looked up by their variable, motor_poles, and not by their display name, Poles.
    // One without a name can still be found.
    ASSERT_NE(db_.FindFormat("motor_poles"), nullptr);
    EXPECT_EQ(db_.FindFormat("motor_poles")->GetAttribute("name"), "Poles");
    EXPECT_NE(db_.FindFormat("unnamed_var"), nullptr);
    EXPECT_EQ(db_.FindFormat("no_such_var"), nullptr);
    EXPECT_EQ(db_.GetEnumTitle("Poles", 8), "Eight poles");
    EXPECT_EQ(db_.GetEnumTitle("Feedback", 16), "Resolver");
    // Without a title for the value, or without the enumeration itself, the number comes back as
    // decimal text, sign included: 5 gives "5" and -3 gives "-3".
    EXPECT_EQ(db_.GetEnumTitle("Poles", 5), "5");
    EXPECT_EQ(db_.GetEnumTitle("Nope", -3), "-3");
    ASSERT_NE(db_.FamilyAttributes(), nullptr);
    ASSERT_NE(db_.View(), nullptr);
}

TEST_F(MotorDatabaseTest, FamiliesWithoutMatchOrGroupsGiveNoDatabaseMotors) {
    InstallDatabase();
    for (int family : {30, 99}) {
        MotorDriveInfo info = FamilyA();
        info.familyCode = family;
        // Lets the second family start from an empty database, whatever the first load left
        // behind.
        db_.ClearMotorDatabase();
        EXPECT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, info), "");
        EXPECT_TRUE(db_.Motors().empty()) << family;
        // With no family data the role falls back to the short name "t"; family 10 gives "type"
        // for the same role.
        EXPECT_EQ(db_.RoleName(MotorRole::T), "t");
    }
}

TEST_F(MotorDatabaseTest, VersionAndRootAreChecked) {
    // Version 2 is refused and version 1 accepted, and a missing version counts as acceptable too.
    // A well-formed file with another root name is an error, unlike one that cannot be parsed.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"<Motors version=\"2\"><Map/></Motors>",
         "motor file version greater than Tunova interpreter version. Please install a newer version of "
         "Tunova"},
        {"<Motors version=\"1\"/>", ""},
        {"<Motors/>", ""},
        {"<MotorList version=\"1\"/>", "Motors: read file error or not a database motor file"},
        {"<Motors><broken", ""},  // a file that does not load is no error: only user motors
    };
    for (const Case& c : cases) {
        WriteFile(dbFolder_ / "Motors.xml", c.text);
        // A new database per case, so that motors or state from one text cannot decide the result
        // of the next.
        CMotorDatabase db;
        EXPECT_EQ(db.LoadMotorDatabase(dbFolder_, userFolder_, FamilyA()), c.error) << c.text;
    }
}

TEST_F(MotorDatabaseTest, UserMotorsReplaceDatabaseMotorsAndGetTheUserPrefix) {
    InstallDatabase();
    InstallUser("MotorsUser.xml", "MotorsUser.xml");
    ASSERT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, FamilyA()), "");
    const CMotor* shared = db_.FindMotor("Shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->user, 1);
    EXPECT_EQ(Attr(shared, "type"), "User:Custom");
    EXPECT_EQ(Attr(db_.FindMotor("u2"), "type"), "User:Already");
    EXPECT_EQ(db_.FindMotor("S1"), nullptr);  // another group
    // Four motors are M1, M2, Shared and u2: the user's Shared takes the place of the maker's
    // instead of adding a fifth.
    EXPECT_EQ(db_.Motors().size(), 4u);

    // Loading again while motors are held does nothing.
    EXPECT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, FamilyA()), "");
    EXPECT_EQ(Attr(db_.FindMotor("Shared"), "type"), "User:Custom");
}

TEST_F(MotorDatabaseTest, UserMotorsTakeTheirComponentsFromTheDatabase) {
    struct Case {
        bool makerDatabase;
        const char* motor;
        const char* attribute;
        const char* value;
    } cases[] = {
        {true, "Shared", "poles", "8"},                                           // from component W1
        {true, "Shared", "r", "1.5"},         {true, "Shared", "model", "Mine"},  // its own attribute first
        {true, "u2", "poles", "<none>"},                                          // no component list
        {false, "Shared", "poles", "<none>"},  // no maker database, no components
    };
    InstallDatabase();
    InstallUser("MotorsUser.xml", "MotorsUser.xml");
    for (const Case& c : cases) {
        CMotorDatabase db;
        // An empty path stands for no maker database. The user motor still loads, but the ids in
        // its component list then have nothing to resolve to.
        ASSERT_EQ(db.LoadMotorDatabase(c.makerDatabase ? dbFolder_ : fs::path(), userFolder_, FamilyA()), "");
        const CMotor* motor = db.FindMotor(c.motor);
        ASSERT_NE(motor, nullptr) << c.motor;
        EXPECT_EQ(motor->user, 1);
        EXPECT_EQ(Attr(motor, c.attribute), c.value) << c.motor << " " << c.attribute;
    }
}

TEST_F(MotorDatabaseTest, WithoutFamilySelectionTheMotorClassPicksTheUserGroup) {
    InstallUser("MotorsUser.xml", "MotorsUser.xml");
    MotorDriveInfo info;
    info.familyCode = 10;
    info.motorClass = "stepper";
    ASSERT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, info), "");  // no maker database at all
    ASSERT_EQ(db_.Motors().size(), 1u);
    // The type stays "Step": a motor picked through the motor class does not get the "User:"
    // prefix seen with selection by family.
    EXPECT_EQ(Attr(db_.FindMotor("s1"), "type"), "Step");
}

TEST_F(MotorDatabaseTest, UserMotorsHoldingNoNumberWhereADriveTakesOneAreNotOffered) {
    // GOOD passes although Inertia has blanks around 1.5 and PolePitch is empty. BAD fails on
    // Poles="abc", and BADJ on ir="2,5", where a comma stands in place of the decimal point.
    WriteFile(userFolder_ / "MotorsUser.xml",
              R"(<Motors version="1"><Group id="brushless">)"
              R"(<Motor id="GOOD" Title="Good" Poles="8" Inertia=" 1.5 " PolePitch=""/>)"
              R"(<Motor id="BAD" Title="Bad" Poles="abc" Inertia="2"/>)"
              R"(<Motor id="BADJ" t="x" p="8" ir="2,5" b="any text"/>)"
              R"(</Group></Motors>)");
    MotorDriveInfo info;
    info.motorClass = "brushless";
    ASSERT_EQ(db_.LoadMotorDatabase("", userFolder_, info), "");
    EXPECT_NE(db_.FindMotor("good"), nullptr);
    EXPECT_EQ(db_.FindMotor("bad"), nullptr);
    EXPECT_EQ(db_.FindMotor("badj"), nullptr);
    EXPECT_EQ(db_.Motors().size(), 1u);
    // The file itself keeps them as they are.
    EXPECT_NE(ReadFile(userFolder_ / "MotorsUser.xml").find("Poles=\"abc\""), std::string::npos);

    CXmlNode motor;
    motor.SetAttribute("Poles", "abc");
    motor.SetAttribute("Model", "abc");
    motor.SetAttribute("ir", "1e3");
    motor.SetAttribute("r", "x1");
    // Model may hold text, and "1e3" counts as a number, so of the four attributes just Poles and
    // r are reported, in the order they were set.
    EXPECT_EQ(NonNumericMotorAttributes(motor), (std::vector<std::string>{"Poles", "r"}));
}

TEST_F(MotorDatabaseTest, NoConfigurationSourceMeansNoMakerDatabase) {
    InstallUser("MotorsUser.xml", "MotorsUser.xml");
    ASSERT_EQ(db_.LoadMotorDatabase("", userFolder_, FamilyA()), "");
    // The two are Shared and u2 from the user's FamA group.
    EXPECT_EQ(db_.Motors().size(), 2u);
    EXPECT_EQ(db_.FindMotor("m1"), nullptr);
}

TEST_F(MotorDatabaseTest, OldUserFileIsConvertedAndSaved) {
    // The old content goes under the old name, UserMotors.xml, and no MotorsUser.xml exists yet.
    // That makes the load convert it and write the new file.
    InstallUser("UserMotors_old.xml", "UserMotors.xml");
    MotorDriveInfo info;
    info.motorClass = "stepper";  // a motor without "Class" is a stepper
    ASSERT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, info), "");
    // The converted file holds three motors, two in the stepper group and one in the brushless
    // group; the motor class limits what is loaded to the first two.
    EXPECT_EQ(db_.Motors().size(), 2u);
    EXPECT_EQ(Attr(db_.FindMotor("{a1}"), "model"), "Old step");
    EXPECT_EQ(Attr(db_.FindMotor("{C3}"), "Class"), "<none>");

    CXmlDocument saved;
    ASSERT_EQ(saved.Load(userFolder_ / "MotorsUser.xml"), S_OK);
    EXPECT_EQ(saved.Root().Name(), "Motors");
    EXPECT_EQ(saved.Root().GetAttribute("version"), "1");
    ASSERT_EQ(saved.Root().Children().size(), 2u);
    const CXmlNode* stepper = saved.Root().Children()[0];
    EXPECT_EQ(stepper->GetAttribute("id"), "stepper");
    ASSERT_EQ(stepper->Children().size(), 2u);
    EXPECT_EQ(stepper->Children()[0]->GetAttribute("id"), "{A1}");
    EXPECT_EQ(stepper->Children()[0]->GetAttribute("r"), "2");
    // The GUID value has moved to id, so the old attribute must not remain beside it.
    EXPECT_EQ(stepper->Children()[0]->FindAttribute("GUID"), nullptr);
    EXPECT_EQ(saved.Root().Children()[1]->GetAttribute("id"), "brushless");
    ASSERT_EQ(saved.Root().Children()[1]->Children().size(), 1u);
    EXPECT_EQ(saved.Root().Children()[1]->Children()[0]->GetAttribute("id"), "{B2}");
}

TEST_F(MotorDatabaseTest, ConversionOfOtherFiles) {
    // A missing file still yields a usable document, an empty Motors root with version 1, so
    // callers need no null check for this case.
    auto missing = ConvertOldMotorsFile(userFolder_ / "none.xml");
    EXPECT_EQ(missing->Root().Name(), "Motors");
    EXPECT_EQ(missing->Root().GetAttribute("version"), "1");
    EXPECT_TRUE(missing->Root().Children().empty());
    // The MOTORS element sits under a foreign root, and its motor must not be picked up from
    // there.
    WriteFile(userFolder_ / "foreign.xml", "<Other><MOTORS><M GUID=\"x\"/></MOTORS></Other>");
    auto foreign = ConvertOldMotorsFile(userFolder_ / "foreign.xml");
    EXPECT_EQ(foreign->Root().Name(), "Motors");
    EXPECT_TRUE(foreign->Root().Children().empty());
    // A file already in the current format passes through with both of its groups intact.
    auto current = ConvertOldMotorsFile(kMotorFixtures / "MotorsUser.xml");
    EXPECT_EQ(current->Root().Children().size(), 2u);
}

TEST_F(MotorDatabaseTest, DamagedOrForeignUserFileIsKeptAsideAndRecreated) {
    struct Case {
        const char* text;
    } cases[] = {{"<Motors><Group id=\"FamA\"><Motor id=\"x\""}, {"<SomethingElse a=\"1\"/>"}};
    for (const Case& c : cases) {
        // Removes the copy left by the previous case, so the .bad file read below can only come
        // from this round's load.
        fs::remove(userFolder_ / "MotorsUser.xml.bad");
        WriteFile(userFolder_ / "MotorsUser.xml", c.text);
        CMotorDatabase db;
        // Unlike a maker file with a foreign root, a user file with one gives no error text; the
        // load goes on with a new, empty file.
        EXPECT_EQ(db.LoadMotorDatabase(dbFolder_, userFolder_, FamilyA()), "");
        EXPECT_EQ(ReadFile(userFolder_ / "MotorsUser.xml.bad"), c.text);
        CXmlDocument fresh;
        ASSERT_EQ(fresh.Load(userFolder_ / "MotorsUser.xml"), S_OK);
        EXPECT_EQ(fresh.Root().Name(), "Motors");
        EXPECT_EQ(fresh.Root().GetAttribute("version"), "1");
    }
}

TEST_F(MotorDatabaseTest, UserMotorsKeepTheirComponentListWhenSaved) {
    InstallDatabase();
    InstallUser("MotorsUser.xml", "MotorsUser.xml");
    ASSERT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, FamilyA()), "");
    ASSERT_TRUE(db_.SaveUserMotors(userFolder_));
    // Components are resolved in memory at load, yet the saved text must hold the list of ids and
    // not the resolved attributes alone, or a later load could not follow the maker's components.
    EXPECT_NE(ReadFile(userFolder_ / "MotorsUser.xml").find("Components=\"W1\""), std::string::npos);
    std::string error;
    // Folders cannot be created under /proc, so this save fails even for a privileged user.
    EXPECT_FALSE(db_.SaveUserMotors("/proc/tunova_no_such_folder", &error));
    EXPECT_FALSE(error.empty());
    // The system's reason and number come with a failed save.
    CXmlDocument doc;
    doc.LoadXml("<Motors version=\"1\"/>");
    // A regular file used as the parent folder makes the system answer ENOTDIR, a reason that can
    // be checked exactly.
    WriteFile(root_ / "plain", "a file where the folder should be");
    int code = 0;
    // Drops the text of the earlier failure, so the message searched below belongs to the second
    // call.
    error.clear();
    EXPECT_FALSE(SaveUserMotorFile(root_ / "plain", doc, &error, &code));
    EXPECT_EQ(code, ENOTDIR);
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

TEST(MotorAttributes, InitGivesTheFullDefaultSet) {
    CXmlNode motor;
    motor.SetName("Motor");
    motor.SetAttribute("b", "kept?");
    InitMotorAttributes(&motor);
    // The fallback "x" tells an attribute that is present but empty from a missing one. The value
    // set beforehand is overwritten, not kept.
    EXPECT_EQ(motor.GetAttribute("b", "x"), "");
    EXPECT_EQ(motor.GetAttribute("m", "x"), "");
    EXPECT_EQ(motor.GetAttribute("ty"), "1");
    EXPECT_EQ(motor.GetAttribute("il"), "1");
    for (const char* key : {"f", "fp", "ts", "p",  "ir", "im", "i",  "in", "r",  "tc", "tr", "tm", "sr", "sm",
                            "v", "pp", "a",  "fo", "fr", "fs", "fh", "ft", "to", "it", "bs", "bo", "bc"}) {
        EXPECT_EQ(motor.GetAttribute(key, "x"), "0") << key;
    }
    // The total rules out extra attributes: 27 zeros from the loop, two empty texts and two ones
    // make 31.
    EXPECT_EQ(motor.Attributes().size(), 31u);
}

TEST(MotorAttributes, AttributeMapKeepsTheLastOfAName) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<Attributes><Attr name=\"a\" v=\"1\"/><Other name=\"b\"/><Attr v=\"2\"/>"
                          "<Attr name=\"a\" v=\"3\"/></Attributes>"),
              S_OK);
    std::map<std::string, CXmlNode*> map;
    ReadMotorAttributeMap(&doc.Root(), map);
    // Four children leave one entry: Other has the wrong element name, one Attr has no name, and
    // the two called "a" share a key, where v="3" replaces v="1".
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["a"]->GetAttribute("v"), "3");
}

}  // namespace

namespace {

// Stands in for the user interface. Each method stores what it was given, then appends and returns
// its own number, 1 for the family dialog and 2 for the view, so a test can tell which one ran.
class RecordingDialogs : public IMotorSelectionDialogs {
  public:
    int SelectByFamily(const MotorSelectionRequest& request, CXmlNode* attributes,
                       std::vector<uint16_t>& selection) override {
        given = attributes;
        seen = request;
        selection.push_back(1);
        return 1;
    }
    int SelectFromView(const MotorSelectionRequest& request, CXmlNode* view,
                       std::vector<uint16_t>& selection) override {
        given = view;
        seen = request;
        selection.push_back(2);
        return 2;
    }
    // Both methods write here, so it shows the latest call and has to be checked before the next
    // one.
    CXmlNode* given = nullptr;
    MotorSelectionRequest seen;
};

TEST_F(MotorDatabaseTest, SelectionOpensTheDialogOfTheFamilyKind) {
    InstallDatabase();
    ASSERT_EQ(db_.LoadMotorDatabase(dbFolder_, userFolder_, FamilyA()), "");
    RecordingDialogs dialogs;
    std::vector<const CMotor*> motors;
    MotorSelectionRequest request;
    request.caption = "Pick";
    request.motors = &motors;
    // The starting 0 shows that SelectMotor hands over the caller's vector without clearing it;
    // the two calls below extend it to 0, 1, 2.
    std::vector<uint16_t> selection{0};
    EXPECT_EQ(db_.SelectMotor(request, selection, true, dialogs), 1);
    EXPECT_EQ(dialogs.given, db_.FamilyAttributes());
    // The request was built without a database. SelectMotor fills in itself and passes the caption
    // on unchanged.
    EXPECT_EQ(dialogs.seen.database, &db_);
    EXPECT_EQ(dialogs.seen.caption, "Pick");
    EXPECT_EQ(db_.SelectMotor(request, selection, false, dialogs), 2);
    EXPECT_EQ(dialogs.given, db_.View());
    EXPECT_EQ(selection, (std::vector<uint16_t>{0, 1, 2}));
}

}  // namespace
