#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <thread>

#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/VersionInfo.h"
#include "platform/bstr/Bstr.h"
#include "tests/platform/EnvScope.h"

using namespace platform;

TEST(Bstr, AllocateMeasureAndFree) {
    BSTR s = SysAllocString(u"Linkora");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 7u);
    EXPECT_EQ(SysStringByteLen(s), 14u);
    // The terminating zero lies just behind the 7 counted units.
    EXPECT_EQ(s[7], 0);
    SysFreeString(s);

    const char16_t withZero[] = {u'a', 0, u'b'};
    // With a given length the zero in the middle is content: the length is stored, not found by
    // searching for a zero.
    s = SysAllocStringLen(withZero, 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[2], u'b');
    SysFreeString(s);

    s = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(s), 3u);
    // Three bytes hold one whole 16-bit unit, 3 / 2 = 1; the odd byte shows only in the byte
    // length.
    EXPECT_EQ(SysStringLen(s), 1u);
    // Compares the 3 data bytes and 2 zero bytes after them, so the terminator is there even
    // behind an odd length.
    EXPECT_EQ(std::memcmp(s, "abc\0\0", 5), 0);
    SysFreeString(s);

    // A null source with a length still allocates that many units, for the caller to fill.
    s = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(s[0], 0);
    SysFreeString(s);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, Utf8RoundTrip) {
    const std::string text = "Fehler \xE2\x82\xAC \xF0\x9F\x98\x80";
    BSTR s = BstrFromUtf8(text);
    // 7 units for "Fehler " with its space, 1 for the euro sign, 1 for the space and 2 for the
    // emoji, a surrogate pair: 11.
    EXPECT_EQ(SysStringLen(s), 11u);
    EXPECT_EQ(Utf8FromBstr(s), text);
    SysFreeString(s);
    EXPECT_EQ(Utf8FromBstr(nullptr), "");
}

TEST(Prompts, ScriptedAnswersInOrderAndRecordsQuestions) {
    ScriptedPrompts scripted;
    // The service is set by pointer to a local object, so it must be taken out again before this
    // test ends.
    SetPromptService(&scripted);
    scripted.PushAnswer(IDYES);
    // The second value is the selection that Custom hands back through its pointer.
    scripted.PushAnswer(IDOK, 3);

    EXPECT_EQ(Prompts().MessageBox("Save changes?", "Tunova", MB_YESNO | MB_ICONQUESTION), IDYES);
    int selection = -1;
    EXPECT_EQ(Prompts().Custom("XmlNotUpdated", {"a.xml", "b.xml"}, &selection), IDOK);
    EXPECT_EQ(selection, 3);
    int answer = 0;
    // Both queued answers are used up by now. Joining at once makes it correct to read answer on
    // this thread afterwards.
    std::thread([&] { answer = Prompts().MessageBox("from a worker", "", MB_OKCANCEL); }).join();
    EXPECT_EQ(answer, IDCANCEL);  // nothing queued

    const auto asked = scripted.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, "MessageBox");
    EXPECT_EQ(asked[0].text, "Save changes?");
    EXPECT_EQ(asked[0].caption, "Tunova");
    EXPECT_EQ(asked[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(asked[1].kind, "XmlNotUpdated");
    EXPECT_EQ(asked[1].args, (std::vector<std::string>{"a.xml", "b.xml"}));
    EXPECT_EQ(asked[2].flags, MB_OKCANCEL);

    // With no service set a prompt returns IDCANCEL at once, and the scripted object no longer
    // records it: its count stays at 3.
    SetPromptService(nullptr);
    EXPECT_EQ(Prompts().MessageBox("nobody answers", "", MB_YESNO), IDCANCEL);
    EXPECT_EQ(scripted.AskedCount(), 3u);
}

// A notice held for the prompts on the screen comes once the last of them closes, not while one
// is still up, and at once when none is.
TEST(Prompts, NoticeWaitsForTheLastPromptOnTheScreen) {
    int told = 0;
    // No prompt is up, so the notice runs inside this very call.
    WhenNoPromptOnScreen([&] { ++told; });
    EXPECT_EQ(told, 1);
    {
        const PromptOnScreen failure;
        {
            const PromptOnScreen details;
            EXPECT_EQ(PromptsOnScreen(), 2);
            // Registered while two prompts are up. Closing the inner one leaves a count of 1 and
            // told stays at 1; closing the outer one brings the count to 0 and runs the notice.
            WhenNoPromptOnScreen([&] { ++told; });
        }
        EXPECT_EQ(told, 1) << "a prompt is still on the screen";
    }
    EXPECT_EQ(told, 2);
    EXPECT_EQ(PromptsOnScreen(), 0);
    // Told once only.
    { const PromptOnScreen again; }
    EXPECT_EQ(told, 2);
}

// Pairs each variable with the function it must steer, so a new folder needs just one more row.
TEST(Folders, EnvironmentMovesEveryFolder) {
    struct Case {
        const char* env;
        std::filesystem::path (*folder)();
    } cases[] = {{"TUNOVA_PROGRAM_DIR", ProgramFolder},        {"TUNOVA_DATA_DIR", ProgramDataFolder},
                 {"TUNOVA_USER_DATA_DIR", UserDataFolder},     {"TUNOVA_CONFIG_DIR", ConfigFolder},
                 {"TUNOVA_COMMON_DATA_DIR", CommonDataFolder}, {"TUNOVA_TEMP_DIR", TempFolder}};
    for (const Case& c : cases) {
        const char* old = getenv(c.env);
        // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards old
        // serves only to tell whether the variable was set.
        const std::string saved = old ? old : "";
        setenv(c.env, "/tmp/tunova-moved", 1);
        EXPECT_EQ(c.folder(), "/tmp/tunova-moved") << c.env;
        if (old)
            setenv(c.env, saved.c_str(), 1);
        else
            unsetenv(c.env);
    }
    // Holds only when nothing redirects the program folder; then it is the folder with the test
    // binary in it.
    if (!getenv("TUNOVA_PROGRAM_DIR")) {
        EXPECT_TRUE(std::filesystem::exists(ProgramFolder() / "test_platform"));
        EXPECT_FALSE(IsInstalled());  // running from the build tree
    }
    {
        // Named by nothing else, the user's data is where the desktop keeps it under HOME.
        const platformtest::EnvScope home("HOME", "/home/someone"), xdg("XDG_DATA_HOME", nullptr),
            own("TUNOVA_USER_DATA_DIR", nullptr);
        // XDG_DATA_HOME is unset here too, so the path is built from HOME and the default
        // .local/share.
        EXPECT_EQ(UserDataFolder(), "/home/someone/.local/share/tunova");
    }
}

TEST(VersionInfo, MatchesTheBuildVersion) {
    const VersionInfo& v = ProgramVersion();
    EXPECT_EQ(v.text,
              std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch));
    EXPECT_GE(v.major, 1);
}

namespace {

TEST(Folders, PrivateTempFolderIsThisProcesssOwn) {
    const std::filesystem::path folder = platform::PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, platform::PrivateTempFolder());  // made once
    EXPECT_EQ(folder.parent_path(), platform::TempFolder());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Nobody else may list, read or put files there.
    const auto perms = std::filesystem::status(folder).permissions();
    // Compares the full set of permission bits, so one extra bit for group or others fails as
    // well.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(Folders, PrivateTempFolderThatVanishedIsMadeAgain) {
    const std::filesystem::path first = platform::PrivateTempFolder();
    ASSERT_FALSE(first.empty());
    // The remembered path now points to nothing, so the next call has to look at the disk and not
    // just return what it remembers.
    std::filesystem::remove_all(first);
    const std::filesystem::path again = platform::PrivateTempFolder();
    ASSERT_FALSE(again.empty());
    // The new folder may have another name than the first; only its existence, its permissions and
    // its reuse are required.
    EXPECT_TRUE(std::filesystem::is_directory(again));
    EXPECT_EQ(std::filesystem::status(again).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(again, platform::PrivateTempFolder()) << "kept while it is there";
}

}  // namespace
