/*
 * Exercises the compatibility checker against an in-memory device instead of hardware. The checker
 * reaches that device through static callbacks and a context pointer, browses its component trees
 * during a refresh, and reads the serial number through a separate drive object. Both fakes record
 * what they are asked, so the tests compare the order and number of requests as well as the
 * results. The later tests feed the refreshed checker XML fragments and compare the exact message
 * it returns, where an empty string means the requirement is met. The device must be declared
 * before the checker that points to it, so that it outlives it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/CompatChecker.h"
#include "foundation/DBI.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

using namespace foundation;

namespace {

// A device with three component descriptions whose components may hold sub-components, answering
// the version-browse, identity and key requests as the channel drivers relay them.
struct TreeDevice {
    // Filled by position in the tests, so the order of the fields matters. {1234, 2, 3, 1, 2, 7}
    // is code 1234 v. 2.3.1 with state 2 and number 7, printed as 2.3.1-beta7; state 0 is a
    // release and 1 an alpha.
    struct Component {
        uint32_t code, major, minor, patch, state, number;
        std::vector<std::pair<int, int>> attributes;  // code, value
        std::vector<Component> children;
    };
    // A minimum version stored in the device: the component `setby` demands at least this version
    // of the component `code`. A `setby` of 0 means nobody set it.
    struct Key {
        int32_t code, setby;
        uint32_t major, minor, patch, state, number;
    };
    // The index is the parameter of the select request, so 0 is the main description.
    std::vector<Component> descriptions[3];
    // What selecting each description reports. An empty text is success; with any other the
    // previous selection stays.
    std::string selectError[3];
    std::vector<Key> keys;
    // Browse requests as "command:parameter" and key reads as "key:code", in the order they
    // arrive. Identity requests leave no entry and show up in `asked` alone.
    std::vector<std::string> log;
    // Requests answered before the device falls silent (-1: always), every request counted; a
    // silent device leaves the drive's flag of an unanswered access set.
    int answers = -1;
    // Counts browse and identity requests, including those met with silence. Key reads are not
    // counted.
    int asked = 0;
    // Points to the drive's flag when a test links the two, so that the drive reports the silence
    // at the very request where the device stopped answering.
    bool* unanswered = nullptr;

    // Kept apart from `levels`, so a selection outlasts the enumerations run under it.
    int selected = 0;
    // One level per running enumeration: the list and the cursor in it.
    std::vector<std::pair<const std::vector<Component>*, size_t>> levels;

    // The context must be the address of a TreeDevice, as the tests hand it to InitFromDevice.
    static TreeDevice& Of(void* context) { return *static_cast<TreeDevice*>(context); }
    // Counts a request and decides whether it goes unanswered. With `answers` at 2 the first two
    // requests are served and bring it down to 0; the third and all later ones fail, since 0 is
    // never left again. The caller must return at once on true, as the error is already filled in.
    bool Silent(std::string& error) {
        ++asked;
        if (answers < 0) return false;
        if (answers > 0) {
            --answers;
            return false;
        }
        error = "no answer";
        if (unanswered != nullptr) *unanswered = true;
        return true;
    }

    // The component under the innermost cursor, or null when no enumeration runs or the cursor has
    // passed the end of its list. The pointer leads into the device's own lists, which must not
    // change while it is used.
    const Component* Current() const {
        if (levels.empty()) return nullptr;
        const auto& [list, cursor] = levels.back();
        return cursor < list->size() ? &(*list)[cursor] : nullptr;
    }

    // Serves one browse request. An empty `error` on return means success, and `response` is
    // written just for the two attribute requests that succeed.
    static void Browse(std::string& error, void* context, int command, int parameter, int* response) {
        TreeDevice& device = Of(context);
        // Logged before the silence check, so a request the device never answers still appears in
        // the log.
        device.log.push_back(std::to_string(command) + ":" + std::to_string(parameter));
        // Must come before Silent, which writes the error when the device is silent and otherwise
        // leaves it alone.
        error.clear();
        if (device.Silent(error)) return;
        switch (command) {
            case kBrowseSelectDescription:
                if (parameter < 0 || parameter > 2) {
                    error = "bad description";
                    return;
                }
                // A failed selection does not touch `selected`, so an enumeration begun afterwards
                // still runs over the description chosen before.
                error = device.selectError[parameter];
                if (error.empty()) device.selected = parameter;
                return;
            case kBrowseBeginEnumeration: {
                // With the cursor on a component the new level runs over its children, otherwise
                // over the top of the selected description. From 300 this opens the list holding
                // 400, and from 400 the one holding 401.
                const Component* current = device.Current();
                // `current` points into the component lists and not into `levels`, so it stays
                // valid when `levels` grows.
                device.levels.emplace_back(
                    current ? &current->children : &device.descriptions[device.selected], 0);
                return;
            }
            case kBrowseNextComponent:
                // The cursor may run past the end of the list; Current checks the bound and yields
                // null there.
                if (!device.levels.empty()) ++device.levels.back().second;
                return;
            case kBrowseEndEnumeration:
                // Drops the inner level. The outer cursor still stands on the parent, so the next
                // advance goes on to the parent's sibling.
                if (!device.levels.empty()) device.levels.pop_back();
                return;
            case kBrowseBeginKeys:
                // Nothing to prepare, because ReadKey searches the keys by code and needs no
                // cursor. The request still leaves its log entry.
                return;
            case kBrowseReadAttributeCode: {
                const Component* current = device.Current();
                // Here the parameter is a zero-based index. Asking for the index equal to the
                // number of attributes fails, which lets a caller find the end without knowing the
                // count.
                if (!current || parameter < 0 ||
                    static_cast<size_t>(parameter) >= current->attributes.size()) {
                    error = "no attribute";
                    return;
                }
                *response = current->attributes[static_cast<size_t>(parameter)].first;
                return;
            }
            case kBrowseReadAttributeValue:
                // Here the parameter is the attribute's code, not its index. Both a missing
                // component and an unknown code fall through to the same error.
                if (const Component* current = device.Current()) {
                    for (const auto& [code, value] : current->attributes) {
                        if (code == parameter) {
                            *response = value;
                            return;
                        }
                    }
                }
                error = "no value";
                return;
            default:
                error = "unknown command";
                return;
        }
    }

    // Returns the code and version under the cursor. The output values are written on success
    // alone, so after an error they hold whatever the caller put there.
    static void Identity(std::string& error, void* context, uint32_t* code, uint32_t* major, uint32_t* minor,
                         uint32_t* patch, uint32_t* state, uint32_t* number) {
        if (Of(context).Silent(error)) return;
        const Component* current = Of(context).Current();
        // Reached once the cursor has passed the last component, or when no enumeration is
        // running.
        if (!current) {
            error = "Error reading 'IdentityCode'";
            return;
        }
        error.clear();
        *code = current->code;
        *major = current->major;
        *minor = current->minor;
        *patch = current->patch;
        *state = current->state;
        *number = current->number;
    }

    // Looks a key up by component code; the first match wins. It does not pass through Silent, so
    // `answers` has no effect on it and `asked` does not grow.
    static void ReadKey(std::string& error, void* context, int32_t code, int32_t* setby, uint32_t* major,
                        uint32_t* minor, uint32_t* patch, uint32_t* state, uint32_t* number) {
        TreeDevice& device = Of(context);
        device.log.push_back("key:" + std::to_string(code));
        for (const Key& key : device.keys) {
            if (key.code != code) continue;
            error.clear();
            *setby = key.setby;
            *major = key.major;
            *minor = key.minor;
            *patch = key.patch;
            *state = key.state;
            *number = key.number;
            return;
        }
        error = "no key";
    }
};

// Hardware 12 v. 1.0.0, boot 77 v. 5, firmware 1234 v. 2.3.1-beta7, component 300 v. 1.1.0 with
// a nested component 400 v. 3.0.0 holding 401 v. 1.0.0.
TreeDevice Drive() {
    TreeDevice device;
    // Attribute 1 gives the role: 1 hardware, 2 boot, 3 firmware, 4 component. 400 and 401 have no
    // attributes, so their texts carry no role word.
    device.descriptions[0] = {
        {12, 1, 0, 0, 0, 0, {{1, 1}, {2, 6871}}, {}},
        {77, 5, 0, 0, 0, 0, {{1, 2}}, {}},
        {1234, 2, 3, 1, 2, 7, {{1, 3}, {2, 6871}}, {}},
        {300, 1, 1, 0, 0, 0, {{1, 4}}, {{400, 3, 0, 0, 0, 0, {}, {{401, 1, 0, 0, 0, 0, {}, {}}}}}},
    };
    // Both further descriptions together yield 500, 501 and 600, and 501 is nested so that the
    // flattening of these trees is tested too.
    device.descriptions[1] = {{500, 1, 0, 0, 0, 0, {}, {{501, 2, 0, 0, 0, 0, {}, {}}}}};
    device.descriptions[2] = {{600, 4, 0, 0, 0, 0, {}, {}}};
    return device;
}

// A drive object as a refresh sees it.
struct RecordingDrive : CCompatDrive {
    std::vector<std::string> calls;
    int readResult = 0;
    uint32_t serial = 0;
    // The drive's accesses go unanswered (a silent drive).
    bool unanswered = false;
    // The flag is set by a test directly or by the device through its `unanswered` pointer.
    bool LastAccessUnanswered() const override { return unanswered; }
    void PauseBackground() override { calls.push_back("pause"); }
    void ResumeBackground() override { calls.push_back("resume"); }
    int ReadCellU32(const std::string& name, uint32_t& value) override {
        calls.push_back("read " + name);
        // The odd value makes a checker that ignores the result code visible: it would report this
        // instead of 0 as the serial number.
        value = 0xDEAD;  // what a failed read may leave behind
        if (readResult == 0) value = serial;
        return readResult;
    }
};

// Stands in for the tree control and records each insertion with its parent.
struct RecordingTree : CCompatTreeCtrl {
    std::vector<std::string> items;  // "parent>text"
    Item InsertItem(const std::string& text, Item parent, const CXmlNode* data) override {
        // A missing node is marked in the text, so an exact comparison of the items also proves
        // that every item was given its node.
        items.push_back(std::to_string(parent) + ">" + text + (data ? "" : " (no data)"));
        // The handle is the item's position counted from 1, which leaves 0 free for the root.
        // "4>400 v. 3.0.0" is therefore a child of the fourth item inserted.
        return static_cast<Item>(items.size());
    }
};

// Does not end the test on bad XML; it reports the text and lets the remaining cases run.
void Parse(CXmlDocument& document, const std::string& xml) {
    EXPECT_EQ(document.LoadXml(xml), S_OK) << xml;
}

// The checker of a device refreshed from Drive().
struct RefreshedChecker : ::testing::Test {
    TreeDevice device = Drive();
    CCompatChecker checker;
    RecordingDrive drive;
    // A fatal failure here keeps the test body from running. The refresh leaves three entries in
    // `drive.calls` and fills the device's log, which tests using this fixture must allow for.
    void SetUp() override {
        ASSERT_EQ(checker.InitFromDevice(&device, TreeDevice::Browse, TreeDevice::Identity), "");
        ASSERT_EQ(checker.Refresh(&drive), "");
    }
};

TEST_F(RefreshedChecker, ReadsAllDescriptionsWithNestedComponents) {
    EXPECT_EQ(checker.GetState(), CCompatChecker::kStateRefreshed);
    EXPECT_EQ(checker.GetHardwareIdentity().code, 12);
    EXPECT_EQ(checker.GetBootIdentity().code, 77);
    EXPECT_EQ(checker.GetFirmwareIdentity().code, 1234);
    ASSERT_EQ(checker.GetSideComponents().size(), 1u);
    std::vector<int32_t> nested;
    for (const CIdentity& identity : checker.GetNestedComponents()) nested.push_back(identity.code);
    // Parents come before their children, so 400 precedes 401. 300 is missing here because it sits
    // at the top level and counts as a side component.
    EXPECT_EQ(nested, (std::vector<int32_t>{400, 401}));
    std::vector<int32_t> further;
    for (const CIdentity& identity : checker.GetFurtherComponents()) further.push_back(identity.code);
    EXPECT_EQ(further, (std::vector<int32_t>{500, 501, 600}));
    EXPECT_EQ(checker.GetDocument(1).Root().Name(), "Components");
    // The device is left on its main description.
    EXPECT_EQ(device.log.back(), "1001:0");
    EXPECT_EQ(device.selected, 0);
    // Every enumeration begun was also ended; a level left open would make the next one start
    // inside it.
    EXPECT_TRUE(device.levels.empty());
}

TEST_F(RefreshedChecker, RefreshIfNeededKeepsARefreshedChecker) {
    size_t browsed = device.log.size();
    EXPECT_EQ(checker.RefreshIfNeeded(&drive), "");
    EXPECT_EQ(device.log.size(), browsed);
    // The three calls are the pause, read and resume of SetUp's refresh, so the drive was not
    // asked again either.
    EXPECT_EQ(drive.calls.size(), 3u);
}

TEST(CompatRefresh, ReadsTheSerialNumberWithBackgroundPollingPaused) {
    TreeDevice device = Drive();
    CCompatChecker checker;
    ASSERT_EQ(checker.InitFromDevice(&device, TreeDevice::Browse, TreeDevice::Identity), "");
    RecordingDrive drive;
    drive.serial = 4711;
    EXPECT_EQ(checker.Refresh(&drive), "");
    // The exact order matters: the read has to fall between pause and resume.
    EXPECT_EQ(drive.calls, (std::vector<std::string>{"pause", "read System.Info.SerialNumber", "resume"}));
    EXPECT_EQ(checker.GetSerialNumber(), 4711u);

    // The drive answers here, but with an error, since `unanswered` stays false. The serial number
    // then becomes 0, neither the old 4711 nor the value left by the failed read.
    drive.readResult = -308;
    checker.Refresh(&drive);
    EXPECT_EQ(checker.GetSerialNumber(), 0u);
}

TEST(CompatRefresh, PassesOnTheErrorOfTheLastSelection) {
    TreeDevice device = Drive();
    device.selectError[2] = "description 2 missing";
    CCompatChecker checker;
    ASSERT_EQ(checker.InitFromDevice(&device, TreeDevice::Browse, TreeDevice::Identity), "");
    // The failing further description is skipped; the final selection of the main one decides.
    EXPECT_EQ(checker.Refresh(nullptr), "");
    // 500 and 501 from description 1 remain; 600 belongs to the description that could not be
    // selected.
    EXPECT_EQ(checker.GetFurtherComponents().size(), 2u);

    // Description 0 is selected at the start for the main components and again at the end, so now
    // both selections fail and the old hardware identity is gone.
    device.selectError[0] = "device gone";
    EXPECT_EQ(checker.Refresh(nullptr), "device gone");
    EXPECT_FALSE(checker.GetHardwareIdentity().IsValid());
}

// A drive that stops answering is asked nothing more, whether its serial number's read or its
// first description's selection found it silent, and a refresh once it answers again asks it all.
TEST(CompatRefresh, ASilentDeviceIsAskedNothingMoreAndKeepsWhatWasKnown) {
    struct Case {
        const char* name;
        int serialRead;  // the serial number's read (-303: a drive without it, nothing on the wire)
        std::vector<std::string> browsed;
    } cases[] = {
        {"silent at the serial number", -7, {}},
        {"silent at the first selection", -303, {"1001:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeDevice device = Drive();
        CCompatChecker checker;
        ASSERT_EQ(checker.InitFromDevice(&device, TreeDevice::Browse, TreeDevice::Identity), "");
        RecordingDrive drive;
        drive.serial = 4711;
        ASSERT_EQ(checker.Refresh(&drive), "");
        const int32_t firmware = checker.GetFirmwareIdentity().code;
        ASSERT_TRUE(checker.GetFirmwareIdentity().IsValid());

        drive.readResult = c.serialRead;
        // The flag is up from the start in both cases. The second still reaches the selection, so
        // a serial number read failing with -303 is not taken for silence even then, while -7
        // stops the refresh before the device is browsed.
        drive.unanswered = true;
        device.selectError[0] = "device gone";
        // Drops the entries of the first refresh, so that the log holds just the requests of the
        // silent one.
        device.log.clear();
        EXPECT_NE(checker.Refresh(&drive), "");
        EXPECT_EQ(device.log, c.browsed);
        if (c.browsed.empty()) {
            // Nothing was asked: all that was known stays.
            EXPECT_EQ(checker.GetFirmwareIdentity().code, firmware);
            EXPECT_EQ(checker.GetSerialNumber(), 4711u);
        } else {
            // Half asked: not taken for refreshed, so that the next need asks again.
            EXPECT_NE(checker.GetState(), CCompatChecker::kStateRefreshed);
        }

        drive.readResult = 0;
        drive.unanswered = false;
        device.selectError[0].clear();
        EXPECT_EQ(checker.RefreshIfNeeded(&drive), "");
        // In the first case the checker may still count as refreshed and RefreshIfNeeded may ask
        // nothing, so this call makes sure the device is browsed again.
        EXPECT_EQ(checker.Refresh(&drive), "");
        EXPECT_GT(device.log.size(), c.browsed.size() + 3);
        EXPECT_EQ(checker.GetFirmwareIdentity().code, firmware);
    }
}

// Falling silent anywhere inside the component trees (attributes, nested components, the end of an
// enumeration, the further descriptions) costs that one request: the rest is not asked.
TEST(CompatRefresh, ADeviceFallingSilentInsideItsTreesIsAskedOnce) {
    TreeDevice answering = Drive();
    {
        CCompatChecker checker;
        ASSERT_EQ(checker.InitFromDevice(&answering, TreeDevice::Browse, TreeDevice::Identity), "");
        // Leaves out anything asked during the initialisation, so the count covers one complete
        // refresh.
        answering.asked = 0;
        RecordingDrive drive;
        ASSERT_EQ(checker.Refresh(&drive), "");
    }
    // Lets the device fall silent at each request in turn. Starting at 1 skips the first
    // selection, which the test above covers, and stopping below the full count ensures that
    // silence does occur.
    for (int answers = 1; answers < answering.asked; ++answers) {
        SCOPED_TRACE(answers);
        TreeDevice device = Drive();
        CCompatChecker checker;
        ASSERT_EQ(checker.InitFromDevice(&device, TreeDevice::Browse, TreeDevice::Identity), "");
        RecordingDrive drive;
        device.unanswered = &drive.unanswered;
        // Set after the initialisation, so that the limit applies to the refresh alone.
        device.answers = answers;
        device.asked = 0;
        EXPECT_NE(checker.Refresh(&drive), "");
        // With 5 answers, requests 1 to 5 are served and the sixth meets silence, giving 6. A
        // seventh would mean the checker went on after the silence.
        EXPECT_EQ(device.asked, answers + 1);
        EXPECT_NE(checker.GetState(), CCompatChecker::kStateRefreshed);
    }
}

// With no callbacks there is nothing to browse, so a refresh succeeds, keeps the identities given
// and still counts as refreshed.
TEST(CompatRefresh, WithoutDeviceLinkKeepsTheLegacyIdentities) {
    CCompatChecker checker;
    checker.InitFromLegacy(12, 1, 1234, 2, 0, 77, 5, 0);
    EXPECT_EQ(checker.Refresh(nullptr), "");
    EXPECT_EQ(checker.GetState(), CCompatChecker::kStateRefreshed);
    EXPECT_EQ(checker.GetFirmwareIdentity().code, 1234);
}

TEST_F(RefreshedChecker, ParametersFileRequirements) {
    // Versions are compared from the major number down: 300 v. 1.0.5 is met by 1.1.0, as the minor
    // number decides before the patch. 401 shows that nested components are searched too.
    struct Case {
        const char* compatibility;
        const char* expected;
    } cases[] = {
        {R"(<COMPATIBILITY/>)", ""},
        {R"(<COMPATIBILITY FormatType="1"><DATA CmpKey="1234" Major="2" Minor="3" Patch="0"/></COMPATIBILITY>)",
         ""},
        // 2.3.1 release is newer than the device's 2.3.1-beta7.
        {R"(<COMPATIBILITY><DATA CmpKey="1234" Major="2" Minor="3" Patch="1"/></COMPATIBILITY>)",
         "Parameters file requires 1234 v. 2.3.1, device has Firmware 1234 v. 2.3.1-beta7"},
        // Major only: 2 is not newer than 2.3.1.
        {R"(<COMPATIBILITY><DATA CmpKey="1234" Major="2"/></COMPATIBILITY>)", ""},
        {R"(<COMPATIBILITY><DATA CmpKey="401" Major="1" Minor="0" Patch="1"/></COMPATIBILITY>)",
         "Parameters file requires 401 v. 1.0.1, device has 401 v. 1.0.0"},
        {R"(<COMPATIBILITY><DATA CmpKey="300" Major="1" Minor="0" Patch="5"/></COMPATIBILITY>)", ""},
        // The first failure ends the check, even when later items would fail differently.
        {R"(<COMPATIBILITY><DATA CmpKey="999" Major="1"/><DATA CmpKey="12" Major="9"/></COMPATIBILITY>)",
         "Parameters file requires 999 v. 1, device hasn't it"},
        {R"(<COMPATIBILITY><DATA CmpKey="12" Major="9"/><DATA CmpKey="999" Major="1"/></COMPATIBILITY>)",
         "Parameters file requires 12 v. 9, device has Hardware 12 v. 1.0.0"},
        // Further descriptions do not take part.
        {R"(<COMPATIBILITY><DATA CmpKey="600" Major="1"/></COMPATIBILITY>)",
         "Parameters file requires 600 v. 1, device hasn't it"},
        {R"(<COMPATIBILITY FormatType="2"><DATA CmpKey="12" Major="1"/></COMPATIBILITY>)",
         "COMPATIBILITY FormatType 2 not supported"},
        {R"(<COMPATIBILITY FormatType="2"/>)", "COMPATIBILITY FormatType 2 not supported"},
    };
    for (const Case& c : cases) {
        CXmlDocument document;
        Parse(document, c.compatibility);
        // Takes the COMPATIBILITY element itself, unlike ReadCompatibilityData and
        // CheckDeviceRequirements, which take its parent.
        EXPECT_EQ(checker.CheckParametersFile(&document.Root()), c.expected) << c.compatibility;
    }
    EXPECT_EQ(checker.CheckParametersFile(nullptr), "");
}

TEST(CompatBlock, ReadsBothFormats) {
    // The compact text is code, major, minor, patch, state and number, followed by pairs of
    // attribute code and value; -1 is a part not given. HwCode yields role 1 and SwCode role 3,
    // while the CmpKey format sets no role. Major 2 with minor 1 but no patch is read as major 2
    // alone. Codes 0 and 40000 and elements other than DATA are left out.
    struct Case {
        const char* xml;
        std::vector<std::string> compact;  // CIdentity::GetCompactText of each identity
    } cases[] = {
        {R"(<P><COMPATIBILITY><DATA MinRev="3" HwCode="12" SwCode="0"/></COMPATIBILITY></P>)",
         {"12,3,-1,-1,0,0,1,1"}},
        {R"(<P><COMPATIBILITY><DATA MinRev="4" HwCode="0" SwCode="1234"/></COMPATIBILITY></P>)",
         {"1234,4,-1,-1,0,0,1,3"}},
        {R"(<P><COMPATIBILITY><DATA MinRev="4" HwCode="0" SwCode="0"/></COMPATIBILITY></P>)", {}},
        {R"(<P><COMPATIBILITY FormatType="1"><DATA CmpKey="300" MinRev="2"/></COMPATIBILITY></P>)",
         {"300,2,-1,-1,0,0"}},
        {R"(<P><COMPATIBILITY FormatType="1"><DATA CmpKey="300" major="2" minor="1" patch="4" prestatus="3" prenumber="2"/></COMPATIBILITY></P>)",
         {"300,2,1,4,3,2"}},
        {R"(<P><COMPATIBILITY FormatType="1"><DATA CmpKey="300" major="2" minor="1" prestatus="-3"/></COMPATIBILITY></P>)",
         {"300,2,-1,-1,0,0"}},
        {R"(<P><COMPATIBILITY FormatType="1"><DATA CmpKey="0" MinRev="2"/><DATA CmpKey="40000" MinRev="2"/><OTHER CmpKey="5"/></COMPATIBILITY></P>)",
         {}},
        {R"(<P><NOTHING/></P>)", {}},
    };
    for (const Case& c : cases) {
        CXmlDocument document;
        Parse(document, c.xml);
        std::vector<CIdentity> identities;
        CCompatChecker::ReadCompatibilityData(&document.Root(), identities);
        std::vector<std::string> compact;
        for (const CIdentity& identity : identities) compact.push_back(identity.GetCompactText());
        EXPECT_EQ(compact, c.compact) << c.xml;
    }
    std::vector<CIdentity> none;
    CCompatChecker::ReadCompatibilityData(nullptr, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(RefreshedChecker, DeviceRequirementsAgainstTheSourceOfTheParameters) {
    // The checker holds the components of the device the file came from.
    CCompatChecker source;
    // Loads the component tree from XML without a device, so the check below rests on the stored
    // components alone.
    source.LoadComponents(&checker.GetComponentsDocument().Root());
    // Number 8 is demanded where the source has 7, so the last part of a version decides when the
    // others are equal. A component the source lacks is a failure here, and the first failure is
    // the one reported: 13 is named although 12 would fail as well.
    struct Case {
        const char* xml;
        const char* expected;
    } cases[] = {
        {R"(<P><COMPATIBILITY FormatType="1"><DATA CmpKey="1234" major="2" minor="3" patch="1" prestatus="2" prenumber="7"/></COMPATIBILITY></P>)",
         ""},
        {R"(<P><COMPATIBILITY FormatType="1"><DATA CmpKey="1234" major="2" minor="3" patch="1" prestatus="2" prenumber="8"/></COMPATIBILITY></P>)",
         "Device requires 1234 v. 2.3.1-beta8, the parameters come from a device with Firmware 1234 v. "
         "2.3.1-beta7"},
        {R"(<P><COMPATIBILITY><DATA MinRev="1" HwCode="13" SwCode="0"/><DATA MinRev="9" HwCode="12" SwCode="0"/></COMPATIBILITY></P>)",
         "Device requires Hardware 13 v. 1, the parameters come from a different device."},
        {R"(<P><COMPATIBILITY><DATA MinRev="2" HwCode="12" SwCode="0"/></COMPATIBILITY></P>)",
         "Device requires Hardware 12 v. 2, the parameters come from a device with Hardware 12 v. 1.0.0"},
        {R"(<P/>)", ""},
    };
    for (const Case& c : cases) {
        CXmlDocument document;
        Parse(document, c.xml);
        EXPECT_EQ(source.CheckDeviceRequirements(&document.Root()), c.expected) << c.xml;
    }
}

// Holds 1234 v. 2.4.0, 300 v. 1.1.0 and 401 v. 1.0.0. The code of 401 stands on the Component
// element itself and the others in an Identity child, so both spellings are read.
const char* const kPackage = R"(<Firmware file="fw.bin">
  <Component>
    <Identity code="1234"><Version major="2" minor="4" patch="0"/></Identity>
    <Components>
      <Component><Identity code="300"><Version major="1" minor="1" patch="0"/></Identity>
        <Components><Component code="401"><Version major="1" minor="0" patch="0"/></Component></Components>
      </Component>
    </Components>
  </Component>
  <Compatibility>%s</Compatibility>
</Firmware>)";

// Puts the keys in place of the marker by plain text replacement, not by a format call. The marker
// has to be present in the package, or replace throws.
std::string Package(const std::string& keys) {
    std::string text = kPackage;
    text.replace(text.find("%s"), 2, keys);
    return text;
}

TEST_F(RefreshedChecker, FirmwarePackageCompatibilityEntries) {
    // Each key says that the package's component `setby` needs at least the given version of the
    // device's component `code`. The result starts with "firmware:" because the demand comes from
    // the package, and the first unmet key ends the check.
    struct Case {
        std::string keys;
        const char* expected;
    } cases[] = {
        {"", ""},
        {R"(<Key setby="1234" code="12"><Version major="1" minor="-1" patch="-1"/></Key>)", ""},
        // A component the device lacks passes.
        {R"(<Key setby="1234" code="999"><Version major="9" minor="-1" patch="-1"/></Key>)", ""},
        {R"(<Key setby="1234" code="12"><Version major="2" minor="-1" patch="-1"/></Key>)",
         "firmware:Firmware 1234 requires Hardware 12 v. 2, device has Hardware 12 v. 1.0.0"},
        // A setter the device does not know has no role word.
        {R"(<Key setby="55" code="77"><Version major="6" minor="-1" patch="-1"/></Key><Key setby="1234" code="12"><Version major="2"/></Key>)",
         "firmware:55 requires Boot 77 v. 6, device has Boot 77 v. 5.0.0"},
    };
    for (const Case& c : cases) {
        CXmlDocument package;
        Parse(package, Package(c.keys));
        EXPECT_EQ(checker.CheckFirmware(package), c.expected) << c.keys;
    }
}

TEST_F(RefreshedChecker, FirmwarePackageComponentsAgainstTheDeviceKeys) {
    CXmlDocument package;
    Parse(package, Package(""));
    // Without a key source every component passes.
    EXPECT_EQ(checker.CheckFirmware(package), "");

    checker.SetKeyCallback(TreeDevice::ReadKey);
    // The opposite direction: minimums stored in the device are held against the versions in the
    // package. A key of 2.4.0 is met by the package's 2.4.0, while 2.5.0 fails, and the result
    // starts with "device:".
    struct Case {
        std::vector<TreeDevice::Key> keys;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{{1234, 12, 2, 4, 0, 0, 0}}, ""},
        {{{1234, 12, 2, 5, 0, 0, 0}},
         "device:Hardware 12 requires Firmware 1234 v. 2.5.0, found Firmware 1234 v. 2.4.0"},
        // A key nobody set is met.
        {{{1234, 0, 9, 0, 0, 0, 0}}, ""},
        {{{401, 77, 1, 0, 0, 1, 1}}, ""},  // 1.0.0 release is newer than 1.0.0-alpha1
        {{{401, 77, 1, 0, 1, 0, 0}}, "device:Boot 77 requires 401 v. 1.0.1, found 401 v. 1.0.0"},
        {{{300, 1234, 1, 2, 0, 0, 0}},
         "device:Firmware 1234 requires Component 300 v. 1.2.0, found Component 300 v. 1.1.0"},
    };
    for (const Case& c : cases) {
        TreeDevice keyed = Drive();
        keyed.keys = c.keys;
        // A new checker for each case, because keys once read are remembered and would carry over
        // to the next.
        CCompatChecker local;
        ASSERT_EQ(local.InitFromDevice(&keyed, TreeDevice::Browse, TreeDevice::Identity), "");
        ASSERT_EQ(local.Refresh(nullptr), "");
        local.SetKeyCallback(TreeDevice::ReadKey);
        EXPECT_EQ(local.CheckFirmware(package), c.expected);
    }
}

TEST_F(RefreshedChecker, KeysAreAskedOnceAndForgottenOnReset) {
    device.keys = {{1234, 12, 1, 0, 0, 0, 0}};
    checker.SetKeyCallback(TreeDevice::ReadKey);
    const CCompatKey* key = checker.GetKey(1234);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->setby, 12);
    EXPECT_EQ(key->minimum.GetCodeVersionText(), "1234 v. 1.0.0");
    // The last entry is the key read itself, so this one shows the request that must go before it.
    EXPECT_EQ(device.log[device.log.size() - 2], "340:-1");
    size_t asked = device.log.size();
    // The same pointer and an unchanged log show that the second call was answered from memory.
    EXPECT_EQ(checker.GetKey(1234), key);
    EXPECT_EQ(device.log.size(), asked);
    EXPECT_EQ(checker.GetKey(999), nullptr);
    EXPECT_EQ(checker.GetKey(0), nullptr);

    checker.Reset();
    asked = device.log.size();
    // Reset forgets the keys but keeps the device link and the key callback, so the key is read
    // from the device again. The pointer obtained before the reset is not used any more.
    EXPECT_NE(checker.GetKey(1234), nullptr);
    EXPECT_GT(device.log.size(), asked);
}

TEST(CompatIdentityElement, WritesEveryFieldAndTheDescription) {
    CIdentity identity;
    // The trailing pair 1,3 is the role attribute, which comes out as Role="3" and as the word
    // Firmware in the text.
    ASSERT_TRUE(identity.ParseCompactText("1234,2,3,1,2,7,1,3"));
    identity.name = "Axis";
    CXmlDocument document;
    CCompatChecker::WriteIdentity(identity, &document.Root());
    std::string xml;
    document.GetXml(xml);
    EXPECT_NE(xml.find(R"(Role="3" Code="1234" Major="2" Minor="3" Patch="1" PreStatus="2" PreNumber="7")"),
              std::string::npos)
        << xml;
    EXPECT_EQ(document.Root().Value(), "Firmware 1234 v. 2.3.1-beta7 - Axis");

    CXmlDocument plain;
    CCompatChecker::WriteIdentity(CIdentity(), &plain.Root());
    // The default of 0 differs from the expected -1, so this passes only if the attribute was
    // really written.
    EXPECT_EQ(plain.Root().GetAttributeInt("Role", 0), -1);
    EXPECT_EQ(plain.Root().Value(), "");
}

TEST_F(RefreshedChecker, TreeAndReportShowTheNestedComponents) {
    RecordingTree tree;
    // A null node stands for the checker's own component tree.
    checker.FillTree(&tree, 0, nullptr);
    EXPECT_EQ(tree.items, (std::vector<std::string>{
                              "0>Hardware 12 v. 1.0.0",
                              "0>Boot 77 v. 5.0.0",
                              "0>Firmware 1234 v. 2.3.1-beta7",
                              "0>Component 300 v. 1.1.0",
                              "4>400 v. 3.0.0",
                              "5>401 v. 1.0.0",
                          }));

    std::string report = "Device\r\n";
    // The report is appended to the text already there. The indent starts at 2 and grows by 3 per
    // level, giving 5 for 400 and 8 for 401. The word at the end of a line appears for the two
    // components that carry attribute 2.
    checker.AppendReport(report, 2, nullptr);
    EXPECT_EQ(report,
              "Device\r\n"
              "  Hardware 12 v. 1.0.0 Varno\r\n"
              "  Boot 77 v. 5.0.0\r\n"
              "  Firmware 1234 v. 2.3.1-beta7 Varno\r\n"
              "  Component 300 v. 1.1.0\r\n"
              "     400 v. 3.0.0\r\n"
              "        401 v. 1.0.0\r\n");

    RecordingTree further;
    checker.FillTree(&further, 7, &checker.GetDocument(1).Root());
    // 500 hangs below the given parent 7, but 501 below 1, the handle returned when 500 was
    // inserted.
    EXPECT_EQ(further.items, (std::vector<std::string>{"7>500 v. 1.0.0", "1>501 v. 2.0.0"}));
}

TEST(CompatSetIdentities, ReplacesTheTree) {
    CCompatChecker checker;
    checker.InitFromLegacy(12, 1, 1234, 2, 0, 77, 5, 0);
    CIdentity firmware, hardware;
    ASSERT_TRUE(firmware.ParseCompactText("2000,3,1,0,0,0,1,3"));
    ASSERT_TRUE(hardware.ParseCompactText("13,2,0,0,0,0,1,1"));
    checker.SetIdentities(firmware, hardware);
    // The boot identity from the legacy data is gone, as the new tree holds just the two
    // identities passed in.
    EXPECT_FALSE(checker.GetBootIdentity().IsValid());
    EXPECT_EQ(checker.GetFirmwareIdentity().code, 2000);
    std::string report;
    checker.AppendReport(report, 0, nullptr);
    // The order follows the arguments, firmware before hardware, and not the order of the roles.
    EXPECT_EQ(report, "Firmware 2000 v. 3.1.0\r\nHardware 13 v. 2.0.0\r\n");
}

TEST(CompatDbi, HoldsItsMembers) {
    CDBI dbi;
    dbi.m_strName = "drive";
    dbi.m_document.Root().SetName("Data");
    // Never assigned here, so 1 is the value a new object starts with.
    EXPECT_EQ(dbi.m_version.built, 1);
    EXPECT_EQ(dbi.m_document.Root().Name(), "Data");
}

}  // namespace
