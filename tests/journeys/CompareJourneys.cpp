// File -> Compare parameters... as a user walks it: two exported files compared, the differences
// exported through a template into a text file, and the drive read on the spot (its field names
// the drive, not a file), whose temporary file is reused and goes with the window while a user's
// own "~" file stays; a drive that falls silent is told once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/DlgParamsCompare.h"
#include "platform/Folders.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindow = "Compare parameters files";

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files "Read online" made.
std::vector<fs::path> OnlineFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(platform::PrivateTempFolder(), ec))
        if (entry.path().filename().string().rfind("~qd", 0) == 0) files.push_back(entry.path());
    return files;
}

bool NamesTheDrive(const std::string& text) {
    return text.rfind("Drive Simulated servo drive, read online at ", 0) == 0;
}

}  // namespace

class CompareParameters : public Journey {
  protected:
    bool Export(const fs::path& file) {
        if (!Menu({"File", "Save/Export parameters..."})) return false;
        if (!WaitForWindow("Export parameters")) return false;
        if (!ChooseFile(file)) return false;
        if (!WaitForMessage("Parameters file successfully exported")) return false;
        return Answer("OK") && CloseWindows() && fs::exists(file);
    }
    bool Browse(int button, const fs::path& file) {
        return ClickId(kWindow, button) && WaitForWindow("Parameters file", kLong) && ChooseFile(file) &&
               WaitForWindowGone("Parameters file", kLong);
    }
    // The grid's rows below its header.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows = Items(kWindow, config::IDC_CMP_GRID);
        if (!rows.empty()) rows.erase(rows.begin());
        return rows;
    }
};

TEST_F(CompareParameters, TwoExportedFilesAndTheDifferencesExported) {
    ASSERT_TRUE(ConnectOverSerial());
    fs::create_directories(world().Documents());
    const fs::path before = world().Documents() / "before.xml", after = world().Documents() / "after.xml";
    const std::optional<int64_t> kp = Drive("KP_IQ");
    ASSERT_TRUE(kp);
    ASSERT_TRUE(Export(before));
    ASSERT_TRUE(drive().Write("KP_IQ", *kp + 7));
    ASSERT_TRUE(Export(after));

    ASSERT_TRUE(Menu({"File", "Compare parameters..."}));
    ASSERT_TRUE(WaitForWindow(kWindow, kLong));
    EXPECT_EQ(Items(kWindow, config::IDC_CMP_GRID), (std::vector<std::string>{"Name | Value 1 | Value 2"}));
    ASSERT_TRUE(Browse(config::IDC_CMP_BROWSE1, before));
    ASSERT_TRUE(Browse(config::IDC_CMP_BROWSE2, after));
    const std::string row = "KP IQ | " + std::to_string(*kp) + " | " + std::to_string(*kp + 7);
    EXPECT_TRUE(WaitFor([&] { return Rows() == std::vector<std::string>{row}; }, kLong, "the one difference"))
        << (Rows().empty() ? "no rows" : Rows()[0]);
    Picture("one difference");

    // Export: the template and the order, then where to.
    ASSERT_TRUE(Click(kWindow, "Export"));
    ASSERT_TRUE(WaitForWindow("Export parameters difference", kLong));
    EXPECT_EQ(Items("Export parameters difference", config::IDC_TEMPSEL_FORMAT),
              (std::vector<std::string>{"Default"}));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindow("Differences file", kLong));
    const fs::path diff = world().Documents() / "Diff.txt";
    ASSERT_TRUE(ChooseFile(diff));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(diff); }, kLong, "the differences file"));
    const std::string text = Read(diff);
    EXPECT_EQ(text.rfind("Comparing parameters file\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Parameters file 1 (file1): " + before.string() + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name:KP IQ\r\nModbus1:3500\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Value2:" + std::to_string(*kp + 7) + "\r\n"), std::string::npos) << text;

    // Exporting again over it asks first; "No" keeps it.
    ASSERT_TRUE(Click(kWindow, "Export"));
    ASSERT_TRUE(WaitForWindow("Export parameters difference", kLong));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindow("Differences file", kLong));
    ASSERT_TRUE(ChooseFile(diff));
    ASSERT_TRUE(WaitForMessage("already exists", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_EQ(Read(diff), text);

    ASSERT_TRUE(Click(kWindow, "OK"));
    EXPECT_TRUE(WaitForWindowGone(kWindow, kLong));
}

TEST_F(CompareParameters, AFileReadFromTheDriveOnTheSpot) {
    ASSERT_TRUE(ConnectOverSerial());
    fs::create_directories(world().Documents());
    // A user's own file whose name starts with "~" (typed in: the file dialog takes "~" for home).
    const fs::path exported = world().Documents() / "mine.xml", mine = world().Documents() / "~mine.xml";
    ASSERT_TRUE(Export(exported));
    fs::copy_file(exported, mine);
    const std::string kept = Read(mine);
    const std::optional<int64_t> kp = Drive("KP_IQ");
    ASSERT_TRUE(kp);
    ASSERT_TRUE(drive().Write("KP_IQ", *kp + 3));

    ASSERT_TRUE(Menu({"File", "Compare parameters..."}));
    ASSERT_TRUE(WaitForWindow(kWindow, kLong));
    ASSERT_TRUE(Type(kWindow, config::IDC_CMP_FILE1, mine.string()));
    // Read online for file 2: the drive's parameters in a file of the window's own; the field names
    // the drive the user chose.
    ASSERT_TRUE(ClickId(kWindow, config::IDC_CMP_ONLINE2));
    ASSERT_TRUE(WaitFor([&] { return !Text(kWindow, config::IDC_CMP_FILE2).empty(); }, kLong, "file 2 read"));
    EXPECT_TRUE(NamesTheDrive(Text(kWindow, config::IDC_CMP_FILE2))) << Text(kWindow, config::IDC_CMP_FILE2);
    ASSERT_EQ(OnlineFiles().size(), 1u);
    const fs::path temp = OnlineFiles()[0];
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<std::string> rows = Rows();
            return rows.size() == 1 &&
                   rows[0] == "KP IQ | " + std::to_string(*kp) + " | " + std::to_string(*kp + 3);
        },
        kLong, "the drive's change"));
    Picture("the drive against a file");
    // Again: the same temporary file.
    ASSERT_TRUE(ClickId(kWindow, config::IDC_CMP_ONLINE2));
    EXPECT_TRUE(WaitFor([&] { return Rows().size() == 1; }, kLong, "compared again"));
    EXPECT_EQ(OnlineFiles(), std::vector<fs::path>{temp});
    // Read online for file 1: the user's "~" file is not written over; a file of the window's own is.
    ASSERT_TRUE(ClickId(kWindow, config::IDC_CMP_ONLINE1));
    ASSERT_TRUE(WaitForMessage("The parameters are identical", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(NamesTheDrive(Text(kWindow, config::IDC_CMP_FILE1))) << Text(kWindow, config::IDC_CMP_FILE1);
    ASSERT_EQ(OnlineFiles().size(), 2u);
    const fs::path temp1 = OnlineFiles()[0] == temp ? OnlineFiles()[1] : OnlineFiles()[0];
    EXPECT_EQ(Read(mine), kept);

    ASSERT_TRUE(Click(kWindow, "OK"));
    EXPECT_TRUE(WaitForWindowGone(kWindow, kLong));
    EXPECT_FALSE(fs::exists(temp)) << "the window's own files go with it";
    EXPECT_FALSE(fs::exists(temp1));
    EXPECT_TRUE(fs::exists(mine)) << "a user's \"~\" file stays";
    EXPECT_EQ(Read(mine), kept);
}

// The drive falls silent as "Read online" starts: one wait of the link, one message in front of the
// window, nothing shown as read, and the program asks what to do about the lost drive.
// The drive takes the read's opening system command but never answers it in time, so that its
// silence comes before that command's end however fast the program runs: once the drive has taken
// it, the program waits for its end as long as a drive busy with its permanent memory may take.
JOURNEY_OPTIONS(CompareParameters, ASilentDriveIsToldOnceAndNothingIsShownAsRead,
                ({"--inject", "slow-write=SystemManagerCommand:10000"}));
TEST_F(CompareParameters, ASilentDriveIsToldOnceAndNothingIsShownAsRead) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"File", "Compare parameters..."}));
    ASSERT_TRUE(WaitForWindow(kWindow, kLong));
    // Silenced as the read starts: silenced earlier, the link's own watch can tell the loss before
    // the click comes through on a loaded machine.
    ASSERT_TRUE(ClickId(kWindow, config::IDC_CMP_ONLINE2));
    drive().Silence();
    const auto silent = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForPrompt(kWindow, "Save parameters file", "could not be read", kLong));
    // The whole drive is hundreds of reads and the device's identities a dozen more; a silent drive
    // costs the link's time-out (2 s over the serial line) for the background read in flight and
    // once more at most, not one per read.
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silent);
    EXPECT_LT(took.count(), 10000) << "the read waited on the silent drive more than once";
    Picture("silent drive told");
    ASSERT_TRUE(AnswerPrompt(kWindow, "Save parameters file", "could not be read", "OK"));
    EXPECT_EQ(Text(kWindow, config::IDC_CMP_FILE2), "");
    EXPECT_EQ(Rows(), std::vector<std::string>{});
    for (const fs::path& file : OnlineFiles()) EXPECT_EQ(fs::file_size(file), 0u) << file;
    int told = 0;
    for (const std::string& text : Messages()) told += text.find("could not be read") != std::string::npos;
    EXPECT_EQ(told, 0) << "told once";
    ASSERT_TRUE(WaitForPrompt(kWindow, "Target disconnected", "", kLong));
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
    ASSERT_TRUE(WaitForMessage("Offline mode activated", kLong));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(Click(kWindow, "OK"));
    EXPECT_TRUE(WaitForWindowGone(kWindow, kLong));
}
