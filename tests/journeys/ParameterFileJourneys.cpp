// Parameter files as a user handles them: exported from the drive, downloaded back into it, opened
// offline, turned into plain files; a file that does not load whole is refused wherever it is read.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/DlgConnectRequest.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first `lines` lines of a file: a file cut short, its elements left open.
fs::path CutShort(const fs::path& from, const fs::path& to, int lines) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string line;
    for (int i = 0; i < lines && std::getline(in, line); ++i) out << line << '\n';
    return to;
}

}  // namespace

class ParameterFiles : public Journey {
  protected:
    // File > Save/Export parameters... into the user's documents.
    bool Export(const fs::path& file) {
        if (!Menu({"File", "Save/Export parameters..."})) return false;
        if (!WaitForWindow("Export parameters")) return false;
        if (!ChooseFile(file)) return false;
        if (!WaitForMessage("Parameters file successfully exported")) return false;
        return Answer("OK") && CloseWindows() && fs::exists(file);
    }
};

// Export, change a value in the drive, download the file: the drive holds the exported value again,
// and the download always says how it ended.
TEST_F(ParameterFiles, ExportChangeDownloadRestoresTheDrive) {
    ASSERT_TRUE(ConnectOverSerial());
    const std::optional<int64_t> exported = Drive("KP_IQ");
    ASSERT_TRUE(exported);
    const fs::path file = world().Documents() / "drive.xml";
    ASSERT_TRUE(Export(file));
    EXPECT_NE(Read(file).find("Name=\"KP_IQ\""), std::string::npos);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("download " + std::to_string(round + 1));
        ASSERT_TRUE(drive().Write("KP_IQ", *exported + 1000 + round));
        ASSERT_TRUE(Menu({"File", "Download parameters file..."}));
        ASSERT_TRUE(WaitForWindow("Download parameters file"));
        ASSERT_TRUE(ChooseFile(file));
        EXPECT_TRUE(WaitForMessage("Parameters download successfully completed!"));
        EXPECT_TRUE(CloseWindows());
        EXPECT_EQ(Drive("KP_IQ"), exported);
    }
}

// A file cut short (its elements left open) is refused, with the XML error and where it is, in each
// place that reads one, and nothing is written from it.
TEST_F(ParameterFiles, ACutFileIsRefusedWhereverItIsRead) {
    ASSERT_TRUE(ConnectOverSerial());
    const fs::path whole = world().Documents() / "whole.xml";
    ASSERT_TRUE(Export(whole));
    const fs::path cut = CutShort(whole, world().Documents() / "cut.xml", 40);

    // File > Modbus addresses...: no plain file comes of it.
    ASSERT_TRUE(Menu({"File", "Modbus addresses..."}));
    ASSERT_TRUE(WaitForWindow("Select the source parameter file"));
    ASSERT_TRUE(ChooseFile(cut));
    ASSERT_TRUE(WaitForWindow("Destination plain parameter file"));
    ASSERT_TRUE(ChooseFile(world().Documents() / "cut.txt"));
    EXPECT_TRUE(WaitForMessage("line"));
    EXPECT_TRUE(Messages().size() == 1 && Messages()[0].find("successfully") == std::string::npos);
    EXPECT_TRUE(CloseWindows());
    EXPECT_FALSE(fs::exists(world().Documents() / "cut.txt"));

    // File > Download parameters file...: nothing reaches the drive.
    const std::optional<int64_t> before = Drive("KP_IQ");
    ASSERT_TRUE(drive().Write("KP_IQ", *before + 7));
    ASSERT_TRUE(Menu({"File", "Download parameters file..."}));
    ASSERT_TRUE(WaitForWindow("Download parameters file"));
    ASSERT_TRUE(ChooseFile(cut));
    EXPECT_TRUE(WaitForMessage("line"));
    EXPECT_TRUE(CloseWindows());
    EXPECT_EQ(Drive("KP_IQ"), *before + 7);

    // The connect dialog's offline entry: the file is not taken.
    ASSERT_TRUE(Menu({"File", "New connection..."}));
    ASSERT_TRUE(WaitForMessage("Would you like to make a new connection?"));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindow("Device connection"));
    ASSERT_TRUE(Choose("Device connection", app::IDC_CONNECT_PORT, "OFFLINE"));
    ASSERT_TRUE(Click("Device connection", "Select parameter file..."));
    ASSERT_TRUE(WaitForWindow("Select parameters file"));
    ASSERT_TRUE(ChooseFile(cut));
    EXPECT_TRUE(WaitForMessage("Selected file is not a valid parameters file"));
    EXPECT_TRUE(Answer("OK"));
    EXPECT_FALSE(IsEnabled("Device connection", app::IDC_CONNECT_CONNECT));
}

// The drive refuses to close the transfer: the download says it did not end well, never nothing.
JOURNEY_OPTIONS(ParameterFiles, ARefusedEndIsTold, ({"--inject", "refuse=SYS_CV_DW_PARAM_FILE_END:20"}))
TEST_F(ParameterFiles, ARefusedEndIsTold) {
    ASSERT_TRUE(ConnectOverSerial());
    const fs::path file = world().Documents() / "drive.xml";
    ASSERT_TRUE(Export(file));
    ASSERT_TRUE(Menu({"File", "Download parameters file..."}));
    ASSERT_TRUE(WaitForWindow("Download parameters file"));
    ASSERT_TRUE(ChooseFile(file));
    std::string caption;
    EXPECT_TRUE(WaitForMessage("Parameters download not completed", kLong, &caption));
    EXPECT_EQ(caption, "Download parameters");
}
