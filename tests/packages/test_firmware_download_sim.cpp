// The firmware download against the simulated drive on a pseudo-terminal: both paths run through
// the drive object and the engine, and a failure injected at each stage of the drive ends in the
// dialog's error state with its text, the drive still reachable afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "drive/Qd.h"
#include "foundation/MessageIds.h"
#include "packages/FirmwareDownload.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "tests/engine/EngineTestSupport.h"
#include "tools/drivesim/DriveSim.h"
#include "tools/drivesim/SimDrive.h"
#include "tools/drivesim/SimDriveModel.h"
#include "tools/drivesim/SimWiring.h"

using namespace packages;

namespace {

// Each row of the table at the end names an injected failure, or none, and the end expected from
// it. The fixture patches a drive description with download entries, loads it into a simulated
// drive, applies the row's switches and connects a real drive object over a pseudo-terminal. The
// test starts the download logic and pumps messages on its own thread, so that progress reaches
// the logic through the recording window until the expected end is seen. Statuses, close codes and
// prompts are then compared with the row, and one cell is read to show that the connection still
// works.
constexpr const char* kDescription = "1234_2_3_1.xml";

std::filesystem::path SimDescription() {
    return std::filesystem::path(TUNOVA_FIXTURES) / ".." / ".." / "app" / "data" / "Xml" / kDescription;
}

// The simulated drive's description with what a firmware download needs: the image cell, the
// unpack progress and the system manager's download commands.
std::string FirmwareDescription() {
    std::stringstream in;
    in << std::ifstream(SimDescription()).rdbuf();
    std::string xml = in.str();
    // Puts the text at the start of the line after the first match, so each inserted text needs
    // its own final newline and the marker's element has to end on the marker's line.
    const auto insertAfter = [&xml](const std::string& line, const std::string& text) {
        const size_t at = xml.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        const size_t end = xml.find('\n', at);
        xml.insert(end + 1, text);
    };
    insertAfter(
        "name=\"enabling_key\"",
        "\t\t\t<ITEM id=\"900\" name=\"download_firmware\" title=\"Firmware image\" modbusaddress=\"3900\" "
        "fieldbusaddress=\"0x1F50.01\" size=\"0\" read=\"0\" write=\"1\" class=\"command\"/>\n"
        "\t\t\t<ITEM id=\"901\" name=\"FirmwareUnpackProgress\" title=\"Unpack progress\" "
        "modbusaddress=\"3902\" fieldbusaddress=\"0x1F57.01\" size=\"2\" read=\"1\" write=\"0\" "
        "class=\"data\"/>\n");
    // The stages name these commands in their switches and in the firmware entry, so a rename has
    // to be made in both places.
    insertAfter(
        "name=\"SYS_CV_RESTART_FW_PARZIALE\"",
        "\t\t\t\t\t\t<Cmd name=\"SYS_CV_DOWNLOAD_FIRMWARE_FILE\" descr=\"Receive a firmware file\" "
        "value=\"400\"/>\n"
        "\t\t\t\t\t\t<Cmd name=\"SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE\" descr=\"Unpack the firmware file\" "
        "value=\"401\"/>\n"
        "\t\t\t\t\t\t<Cmd name=\"SYS_CV_DOWNLOAD_RQ_FROM_BOOT\" descr=\"Download from boot\" "
        "value=\"402\"/>\n");
    return xml;
}

// The dialog's window as far as messages go.
class Window : public platform::MessageSink, public CFirmwareDownloadView {
  public:
    Window() { handle = platform::RegisterSink(this); }
    ~Window() override { platform::UnregisterSink(handle); }
    void OnMessage(const platform::Message& m) override {
        // Messages can arrive while no logic is attached, before the test sets the pointer or
        // after it clears it; they are dropped.
        if (!logic) return;
        if (m.msg == foundation::kFirmwareInstallMessage) logic->OnInstallProgress(m.wParam, m.lParam);
        if (m.msg == foundation::kFirmwareDownloadMessage) logic->OnDownloadProgress(m.wParam, m.lParam);
    }
    void SetStatus(const std::string& text) override {
        status = text;
        // The full history is kept because a status may be replaced by the next one within a
        // single pump, before the test gets to look.
        statuses.push_back(text);
    }
    void ShowBar(bool) override {}
    void SetRange(int, int) override {}
    void SetPosition(int) override {}
    void SetButton(const std::string& text, bool) override { button = text; }
    void EnableControls(bool) override {}
    // Only records the code, which lets the test notice a second close.
    void Close(int code) override { closed.push_back(code); }

    // Messages are handled on the calling thread, so the logic's progress handlers run inside this
    // loop. The condition is asked again after every pump, which also catches a change that brings
    // no message, such as a worker ending. Returns false after 60 seconds.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            platform::PumpMessages();
            if (done()) return true;
            platform::WaitForMessages(50);
        }
        return false;
    }

    platform::WindowHandle handle = 0;
    CFirmwareDownloadLogic* logic = nullptr;
    std::string status, button;
    std::vector<std::string> statuses;
    std::vector<int> closed;
};

// A marker in the table, not a code to compare with: a row cannot ask for exactly 1.
constexpr int kAnyFailure = 1;

struct Stage {
    const char* name;
    const char* inject;  // switch of the simulated drive (empty: none)
    bool systemManagerPath;
    // Used only on the system manager path, where it may be empty: the entry then has a send
    // command but no install command.
    const char* installCommand;
    // The end the dialog reaches: closed with a code (kAnyFailure: any but 0), or back to idle with
    // a status text.
    std::optional<int> closedWith;
    // Empty skips the check for a row that closes; a row that returns to idle needs a text, since
    // the wait looks for it.
    const char* status;
    const char* told;  // what the user was told (message box or the drive's report), empty: nothing checked
};
// Its name in the listed test name, which stays the same from one listing to the next.
void PrintTo(const Stage& s, std::ostream* os) {
    *os << s.name;
}

class FirmwareDownloadSim : public ::testing::TestWithParam<Stage> {
  protected:
    void SetUp() override {
        const std::filesystem::path file = tree.Root() / "tree" / kDescription;
        // The temporary stream closes at the end of the statement, so the model loads a complete
        // file.
        std::ofstream(file, std::ios::trunc) << FirmwareDescription();
        model = std::make_shared<drivesim::SimDriveModel>();
        std::string error;
        ASSERT_TRUE(model->Load(file, &error)) << error;
        // Both delays are far below the test's limits of 60 seconds for the download and 20 for
        // the drive to answer again.
        model->Timing().restartMs = 300;
        model->Timing().unpackMs = 600;
        drivesim::DescribeModbusDrive(sim.AddDrive(1), model);
        // Switches are separated by commas: "no-system-manager,fw-refuse-key" applies two, and an
        // empty string runs the loop zero times and leaves the drive as it is.
        std::stringstream switches(GetParam().inject);
        for (std::string one; std::getline(switches, one, ',');)
            ASSERT_TRUE(model->ApplySwitch(one, &error)) << error;
        // The port's name is known only once the pseudo-terminal is open, so registering and
        // connecting have to follow.
        port = sim.StartPty(&error);
        ASSERT_FALSE(port.empty()) << error;
        enginetest::RegisterPort("firmwaredownload", port);
        qd = std::make_unique<drive::CQd>(0);
        qd->ConnectionWindow().SetConnectionString(port + ":timeout 300");
        ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();

        image = tree.Root() / "temp" / "drive.fw";
        std::vector<char> bytes(3000);
        // The values wrap at 256 (byte 19 is 247, byte 20 is 4) and the pattern repeats every 256
        // bytes.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
        std::ofstream(image, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override {
        // The drive object goes first, while the simulator still serves its port. This also runs
        // when an assertion in SetUp failed, when the pointer may still be null.
        qd.reset();
        sim.Stop();
        enginetest::UnregisterPort("firmwaredownload");
    }

    // Declared first and so destroyed last, after the members that work with its files.
    enginetest::DescriptionTree tree;
    enginetest::PromptScope prompts;
    std::shared_ptr<drivesim::SimDriveModel> model;
    drivesim::DriveSim sim;
    std::string port;
    std::unique_ptr<drive::CQd> qd;
    std::filesystem::path image;
};

TEST_P(FirmwareDownloadSim, EndsInItsStateAndTheDriveStaysReachable) {
    const Stage& stage = GetParam();
    // Questions asked during the download get Yes, as nobody is there to answer.
    prompts.Prompts().SetDefaultAnswer(platform::IDYES);
    Window window;
    CQdFirmwareDownloadDrive drive(*qd);
    {
        CFirmwareDownloadLogic logic(drive, window, window.handle, platform::SystemClock());
        window.logic = &logic;
        CFirmwareEntry entry;
        entry.description = "Firmware 1234 v. 2.4.0";
        entry.product = "1234";
        entry.version = "2.4.0";
        entry.file = image.string();
        // Without these commands the entry takes the direct path.
        if (stage.systemManagerPath) {
            entry.sendCommand = "SYS_CV_DOWNLOAD_FIRMWARE_FILE";
            entry.installCommand = stage.installCommand;
        }
        logic.OnDownload(&entry);
        ASSERT_TRUE(window.PumpUntil([&] {
            if (stage.closedWith) return !window.closed.empty();
            // The status alone would not do for an idle end: the text can be there while a worker
            // is still finishing, so the button and the workers are checked too.
            return std::find(window.statuses.begin(), window.statuses.end(), stage.status) !=
                       window.statuses.end() &&
                   window.button == "Download" && !logic.WorkersRunning();
        })) << "status: "
            << window.status;
        if (stage.closedWith) {
            ASSERT_EQ(window.closed.size(), 1u);
            if (*stage.closedWith == kAnyFailure)
                EXPECT_NE(window.closed[0], 0);
            else
                EXPECT_EQ(window.closed[0], *stage.closedWith);
        } else {
            EXPECT_TRUE(window.closed.empty());
            EXPECT_EQ(window.button, "Download");
        }
        if (*stage.status) {
            EXPECT_NE(std::find(window.statuses.begin(), window.statuses.end(), stage.status),
                      window.statuses.end())
                << window.status;
        }
        if (*stage.told) {
            bool found = false;
            // Message boxes carry their text, the drive's message report its arguments.
            for (const auto& q : prompts.Prompts().Asked()) {
                // A part of the text is enough, so "Send aborted: error" matches whatever error
                // details follow.
                found |= q.text.find(stage.told) != std::string::npos;
                for (const auto& arg : q.args) found |= arg.find(stage.told) != std::string::npos;
            }
            EXPECT_TRUE(found) << stage.told;
        }
        // Cleared before the logic is destroyed at the closing brace, so that a late message finds
        // no dangling pointer.
        window.logic = nullptr;
    }
    // Whatever happened, the drive answers again once its restart is over.
    uint32_t value = 0;
    // Starts as a failure so that at least one read is made; failed reads are repeated while the
    // drive restarts.
    int rc = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rc != 0 && std::chrono::steady_clock::now() < end) rc = qd->ReadCell("PositionResolution", &value);
    EXPECT_EQ(rc, 0) << qd->LastErrorText();
    // Whichever way the download ended, cyclic reads must not be left paused.
    EXPECT_FALSE(qd->CyclicReadsPaused());
}

// In unpack_fails the 20 after the colon is the error the drive reports, and it returns in "Error
// 20 installing firmware". Rows with empty status and told texts check just the close code. A
// refused reboot still closes with 0, because the install itself succeeded.
const Stage kStages[] = {
    {"direct_ok", "", false, "", 0, "Download completed", "Download completed"},
    {"direct_image_refused", "fw-fail-image", false, "", kInterruptedCloseCode, "Download error",
     "Download interrupted: error"},
    {"direct_boot_request_refused", "refuse=SYS_CV_DOWNLOAD_RQ_FROM_BOOT", false, "", kAnyFailure, "", ""},
    {"direct_key_refused", "no-system-manager,fw-refuse-key", false, "", kInterruptedCloseCode,
     "Download error", "Download interrupted: error 6(0x6)"},
    {"send_command_refused", "refuse=SYS_CV_DOWNLOAD_FIRMWARE_FILE", true, "", kAnyFailure, "", ""},
    {"send_refused", "fw-fail-image", true, "SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE", std::nullopt,
     "Download error", "Send aborted: error"},
    {"unpack_fails", "fail=SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE:20", true,
     "SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE", std::nullopt, "Unpacking error", "Error 20 installing firmware"},
    {"install_and_reboot", "", true, "SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE", 0, "Rebooting device...", ""},
    {"reboot_refused", "refuse=SYS_CV_RESTART_FW_TOTALE", true, "", 0, "Install completed, need reboot",
     "Rebooting device failed."},
};

INSTANTIATE_TEST_SUITE_P(Stages, FirmwareDownloadSim, ::testing::ValuesIn(kStages),
                         [](const ::testing::TestParamInfo<Stage>& info) {
                             // Becomes the last part of the test's name, so row names must be
                             // unique and use only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
