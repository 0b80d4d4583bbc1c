// Choosing a node's vocabulary from its identity: exact match, nearest older version, the
// substitute and generic-file prompts and the failure codes.

#include "VocabularyTestSupport.h"
#include "engine/VocabularySelector.h"

using namespace foundation;
using namespace engine;
using namespace vocabulary_test;

namespace {

// Each test writes description files, sets the drive's identity and calls Select. The index,
// checker and node are shared by the calls within a test, so a later Select starts from what an
// earlier one bound.
class SelectVocabularyTest : public VocabularyEnvironment {
  protected:
    void SetUp() override {
        VocabularyEnvironment::SetUp();
        checker.GetHardwareIdentity().Set(3, 1, 0, 0, 1);
    }

    // Sets the firmware identity under software code 100, the code Version and Select use by
    // default. The pre-release fields are written after Set, so the arguments given here are the
    // values that stand.
    void Target(int major, int minor, int patch, uint32_t state = 0, uint32_t number = 0) {
        CIdentity& fw = checker.GetFirmwareIdentity();
        fw.Set(100, major, minor, patch, 3);
        fw.version.preState = state;
        fw.version.preNumber = number;
    }

    // Writes one description file for the given version. With another software code the file is no
    // match for the default drive, which lets a test add files that must be passed over.
    fs::path Version(int major, int minor, int patch, int state = 0, int number = 0, uint32_t sw = 100) {
        Description d;
        d.sw = sw;
        d.major = major;
        d.minor = minor;
        d.patch = patch;
        d.preState = state;
        d.preNumber = number;
        return WriteDescription(d);
    }

    // Turns a failure code or an empty slot into "none", so a failed selection shows up as a text
    // mismatch instead of an access through a null entry.
    std::string ChosenVersion(int chosen) const {
        return chosen >= 0 && index.At(chosen) ? index.At(chosen)->identity.version.GetText() : "none";
    }

    // Passes the node by reference: its value is both the present binding and the place for the
    // new one. Without confirm, an older substitute is taken with no prompt.
    int Select(bool confirm = false, uint32_t hw = 3, uint32_t sw = 100) {
        return SelectVocabulary(index, checker, hw, sw, node, confirm);
    }

    CConfigFileIndex index;
    CCompatChecker checker;
    // -1 stands for a node with no vocabulary bound.
    int32_t node = -1;
};

TEST_F(SelectVocabularyTest, ExactMatchIsLoadedAndBound) {
    Version(1, 0, 0);
    Version(1, 2, 0);
    Target(1, 2, 0);
    const int chosen = Select();
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(node, chosen);
    EXPECT_EQ(ChosenVersion(chosen), "1.2.0");
    EXPECT_EQ(index.At(chosen)->ItemCount(), 1u);
    // The user count follows the nodes bound to an entry, not the number of calls to Select.
    EXPECT_EQ(index.At(chosen)->users, 1);
    // Target sets no name, so this one was filled in by the selection.
    EXPECT_EQ(checker.GetFirmwareIdentity().name, "Test drive");
    EXPECT_TRUE(prompts.Asked().empty());

    // Asked again: the node's vocabulary still fits, nothing changes.
    EXPECT_EQ(Select(), chosen);
    EXPECT_EQ(index.At(chosen)->users, 1);

    // Another node, any hardware: the same vocabulary gets a second user.
    int32_t other = -1;
    EXPECT_EQ(SelectVocabulary(index, checker, 0, 100, other, false), chosen);
    EXPECT_EQ(index.At(chosen)->users, 2);

    // Switching a node to another version releases the first.
    Target(1, 0, 0);
    // The entry had two users, this node and the other one. Moving this node away leaves one there
    // and gives the older version its first.
    const int older = Select();
    ASSERT_GE(older, 0);
    EXPECT_NE(older, chosen);
    EXPECT_EQ(index.At(chosen)->users, 1);
    EXPECT_EQ(index.At(older)->users, 1);
}

TEST_F(SelectVocabularyTest, ExactMatchInTheListNeedsNoRebuild) {
    Version(1, 2, 0);
    Target(1, 2, 0);
    ASSERT_EQ(index.BuildVocabularyIndex(), 1);
    // With the flag cleared by hand, a rebuild during Select would set it again; finding it still
    // clear afterwards proves that the existing list was enough.
    ClearVocabularyIndexBuilt();
    EXPECT_EQ(Select(), 0);
    EXPECT_FALSE(IsVocabularyIndexBuilt());
}

TEST_F(SelectVocabularyTest, BootIdentityWhenTheFirmwareIsMissing) {
    Version(1, 2, 0);
    // No Target call here: the firmware identity stays unset and the boot identity alone has to
    // lead to the file.
    checker.GetBootIdentity().Set(100, 1, 2, 0, 2);
    EXPECT_EQ(ChosenVersion(Select()), "1.2.0");
}

TEST_F(SelectVocabularyTest, NearestOlderVersionOrder) {
    Version(1, 9, 0);
    Version(1, 10, 0);
    Version(1, 12, 0);            // newer than the drive: never offered
    Version(1, 5, 0, 0, 0, 101);  // another software code
    Version(1, 10, 2, 2, 1);      // 1.10.2-beta1
    Version(1, 2, 0);
    Target(1, 11, 0);
    // Version numbers compare as numbers: the nearest older version is 1.10.2-beta1, and the
    // candidates go from there down (1.10.2 before 1.10.0 before 1.9.0 before 1.2.0).
    EXPECT_EQ(ChosenVersion(Select()), "1.10.2-beta1");
    EXPECT_TRUE(prompts.Asked().empty());
    prompts.PushAnswer(platform::IDCANCEL);
    // The node is already bound to 1.10.2-beta1 from the call above, but that is not an exact
    // match for 1.11.0, so the user is still asked.
    EXPECT_EQ(Select(true), kVocabularyNotChosen);
    ASSERT_EQ(prompts.Asked().size(), 1u);
    // The wanted version comes first, then the candidates in order. 1.12.0 and the file for
    // software 101 must both be absent.
    EXPECT_EQ(prompts.Asked()[0].args,
              (std::vector<std::string>{"100 v. 1.11.0", "100 v. 1.10.2-beta1", "100 v. 1.10.0",
                                        "100 v. 1.9.0", "100 v. 1.2.0"}));
}

TEST_F(SelectVocabularyTest, VersionOrderTable) {
    auto v = [](int major, int minor, int patch, uint32_t state, uint32_t number) {
        CVersion r;
        r.Set(major, minor, patch, state, number);
        return r;
    };
    struct Case {
        CVersion a, b;
        bool newer;
    };
    // The pre-release states do not rank by their numeric value: from newest to oldest they go 0,
    // 3, 2, 1, 4, 5. The pre-release number decides only within one state, so state 3 number 1 is
    // newer than state 2 number 9.
    const Case cases[] = {
        {v(1, 10, 0, 0, 0), v(1, 9, 0, 0, 0), true}, {v(2, 0, 0, 0, 0), v(1, 99, 99, 0, 0), true},
        {v(1, 0, 0, 0, 0), v(1, 0, 0, 3, 9), true},  {v(1, 0, 0, 3, 1), v(1, 0, 0, 2, 9), true},
        {v(1, 0, 0, 2, 1), v(1, 0, 0, 1, 9), true},  {v(1, 0, 0, 1, 1), v(1, 0, 0, 4, 9), true},
        {v(1, 0, 0, 4, 1), v(1, 0, 0, 5, 9), true},  {v(1, 0, 0, 2, 5), v(1, 0, 0, 2, 4), true},
        {v(1, 0, 0, 2, 4), v(1, 0, 0, 2, 4), false}, {v(1, 0, 0, 4, 1), v(1, 0, 0, 3, 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsVocabularyVersionNewer(c.a, c.b), c.newer) << c.a.GetText() << " vs " << c.b.GetText();
        // A strict order must not hold both ways round, so each true row is also tried with its
        // sides swapped.
        if (c.newer) {
            EXPECT_FALSE(IsVocabularyVersionNewer(c.b, c.a)) << c.b.GetText() << " vs " << c.a.GetText();
        }
    }

    // Inside a group, newest first; equal versions keep list order.
    Version(1, 9, 0, 2, 2);
    Version(1, 9, 0, 3, 1);
    Version(1, 9, 0, 4, 3);
    ASSERT_EQ(index.BuildVocabularyIndex(), 3);
    // Candidates are positions in the index, and so are the results of the ordering.
    std::vector<int> all{0, 1, 2};
    std::vector<std::string> texts;
    for (int i : OrderVocabularyCandidates(index, all))
        texts.push_back(index.At(i)->identity.version.GetText());
    // The state outweighs the number: rc1 leads although nb3 has the highest number.
    EXPECT_EQ(texts, (std::vector<std::string>{"1.9.0-rc1", "1.9.0-beta2", "1.9.0-nb3"}));
}

TEST_F(SelectVocabularyTest, SubstituteConfirmedByTheUser) {
    Version(1, 9, 0);
    Version(1, 10, 0);
    Target(1, 11, 0);
    // The selection counts the candidates from 0 and leaves out the wanted version: 0 is 1.10.0
    // and 1 is 1.9.0.
    prompts.PushAnswer(platform::IDOK, 1);
    EXPECT_EQ(ChosenVersion(Select(true)), "1.9.0");
    const auto asked = prompts.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, "XmlNotUpdated");
    EXPECT_EQ(asked[0].args, (std::vector<std::string>{"100 v. 1.11.0", "100 v. 1.10.0", "100 v. 1.9.0"}));
}

TEST_F(SelectVocabularyTest, SubstituteDeclinedBindsNothing) {
    Version(1, 9, 0);
    Target(1, 11, 0);
    prompts.PushAnswer(platform::IDCANCEL);
    EXPECT_EQ(Select(true), kVocabularyNotChosen);
    EXPECT_EQ(node, -1);
    EXPECT_EQ(index.At(0)->users, 0);
    // The file is listed but its items were not loaded, since loading waits until a candidate is
    // accepted.
    EXPECT_EQ(index.At(0)->ItemCount(), 0u);
    // A selection outside the list counts as declined.
    prompts.PushAnswer(platform::IDOK, 5);
    EXPECT_EQ(Select(true), kVocabularyNotChosen);
}

TEST_F(SelectVocabularyTest, GenericFileOfferedToExperts) {
    Description generic;
    // Software 0, hardware 0 and no identity make this the generic file, which is offered only
    // through its own prompt and not as an older version.
    generic.sw = 0;
    generic.hw = "0";
    generic.withIdentity = false;
    generic.descr = "Generic drive";
    WriteDescription(generic, "0_generic.xml");
    Target(3, 0, 0);
    const std::string message =
        "The configuration file required to communicate with this device was not found.\r\n\r\n"
        "Please install the last version of 'Tunova'\r\nor contact Varno in order to receive the correct "
        "file "
        "'100 v. 3.0.0'.";

    prompts.PushAnswer(platform::IDNO);
    // The prompt appears even without confirm, as that flag covers only older substitutes.
    EXPECT_EQ(Select(), kVocabularyNotChosen);
    auto asked = prompts.Asked();
    // Refusing the generic file brings a second box with the plain message and just an OK button.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text,
              message + "\r\n\r\nOnly for expert user: would you like to use 'Generic drive' file?");
    EXPECT_EQ(asked[0].caption, "Configuration file not found");
    EXPECT_EQ(asked[0].flags, platform::MB_YESNO | platform::MB_ICONERROR);
    EXPECT_EQ(asked[1].text, message);
    EXPECT_EQ(asked[1].flags, platform::MB_OK | platform::MB_ICONERROR);
    EXPECT_EQ(node, -1);

    // Forgets the recorded prompts, so the count at the end covers the second selection alone.
    prompts.Clear();
    prompts.PushAnswer(platform::IDYES);
    const int chosen = Select();
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(index.At(chosen)->descr, "Generic drive");
    EXPECT_EQ(node, chosen);
    // Accepting ends the matter with one prompt; the plain error box must not follow.
    EXPECT_EQ(prompts.Asked().size(), 1u);
}

TEST_F(SelectVocabularyTest, NothingFoundTellsTheUser) {
    Version(1, 0, 0, 0, 0, 101);
    Target(3, 0, 0);
    // Debug mode appends the drive's hardware and software identities to the message. The hardware
    // line shows the 3 v. 1.0.0 given in SetUp.
    g_DebugMode = true;
    EXPECT_EQ(Select(), kVocabularyNotChosen);
    const auto asked = prompts.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(
                  "'100 v. 3.0.0'.\r\n\r\nDrive hardware:\t3 v. 1.0.0\r\nDrive software:\t100 v. 3.0.0"),
              std::string::npos)
        << asked[0].text;
    EXPECT_EQ(asked[0].flags, platform::MB_OK | platform::MB_ICONERROR);
}

TEST_F(SelectVocabularyTest, FileWithoutItemsIsDropped) {
    Description d;
    d.items = "";
    WriteDescription(d);
    Target(1, 0, 0);
    // The file is chosen by its identity first; that it holds no items comes out only when it is
    // loaded.
    EXPECT_EQ(Select(), kVocabularyHasNoItems);
    EXPECT_EQ(node, -1);
    // The useless entry leaves the index, so a later search cannot pick it again.
    EXPECT_EQ(index.Count(), 0);
}

TEST_F(SelectVocabularyTest, FileCopiedFromAnExtraFolder) {
    Version(1, 0, 0);
    const fs::path extra = root / "extra";
    Description d;
    d.major = 1;
    d.minor = 5;
    WriteDescription(d, {}, extra);
    // The extra folders are read from this text file, one path to a line, so it must exist before
    // LoadExtraPaths runs.
    WriteFile(BaseFolder() / "PelmoraExtraXmlPaths.txt", extra.string() + "\n");
    GetBrandList().LoadExtraPaths();
    // Loading goes on in the background; without the wait, the folder list could still be empty at
    // the next check.
    GetBrandList().WaitExtraPaths();
    ASSERT_FALSE(GetBrandList().GetExtraFolders().empty());

    // The base folder holds only 1.0.0, which would do as an older substitute. The exact match in
    // the extra folder must win over it.
    Target(1, 5, 0);
    const int chosen = Select();
    EXPECT_EQ(ChosenVersion(chosen), "1.5.0");
    // The copy is named after the software code and the version: 100 and 1.5.0 give 100_1_5_0.xml.
    EXPECT_TRUE(fs::exists(BaseFolder() / "Xml" / "100_1_5_0.xml"));
    EXPECT_EQ(index.At(chosen)->folderMode, 1u);
    EXPECT_TRUE(prompts.Asked().empty());
}

}  // namespace
