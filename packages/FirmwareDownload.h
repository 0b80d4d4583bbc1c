#pragma once
// What the firmware download dialog does, apart from its window: the confirmations before a
// download, the two progress tables (the engine's direct download and the system manager's send,
// unpack and reboot) and the workers of the system-manager path.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive/FirmwareUpdate.h"
#include "engine/DownloadFw.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

namespace drive {
class CQd;
}  // namespace drive

namespace packages {

constexpr const char* kDownloadCaption = "Download firmware";
constexpr const char* kUnpackProgressCell = "FirmwareUnpackProgress";
constexpr int kUnpackTimeoutCode = -52;
constexpr int kInterruptedCloseCode = -304;
constexpr int64_t kUnpackLimitMs = 40000;
constexpr int64_t kUnpackStepMs = 300;
constexpr int64_t kRebootFirstWaitMs = 2000;
constexpr int64_t kRebootStepMs = 1000;
constexpr int64_t kRebootLimitMs = 120000;

constexpr const char* kAbortQuestion =
    "The firmware is downloading, stopping now the drive will remain in boot mode.\r\nYou will have to "
    "re-download the firmware.\r\n\r\nAbort the download?";
constexpr const char* kStoppingText = "Stopping the download...";
// What the user is told of the drive once a download ended early.
constexpr const char* kToldBootMode =
    "The download was stopped: the drive remains in boot mode without a working firmware.\r\nDownload "
    "the firmware again before you use the drive.";
constexpr const char* kToldNotStarted =
    "The download was stopped before it began: the drive keeps its firmware.";
constexpr const char* kToldKeepsFirmware =
    "The download was stopped: the drive did not take the new firmware and keeps running its present one.";
constexpr const char* kToldNeedsRestart =
    "The new firmware is installed in the drive but does not run yet.\r\nRestart the drive (switch it off "
    "and on) to run it.";
constexpr const char* kToldRestarting =
    "The drive is restarting with its new firmware.\r\nWait until it answers again, then connect to it.";
// Added to the failures' texts.
constexpr const char* kToldMayBeInBoot = "The drive may remain in boot mode: download the firmware again.";
constexpr const char* kToldSendFailed = "The drive did not take the new firmware and keeps its present one.";
constexpr const char* kToldInstallFailed = "The new firmware is not installed: download it again.";

// One firmware image the list offers.
struct CFirmwareEntry {
    std::string description, product, version;
    int role = 0;  // 2: boot image
    bool prerelease = false;
    // Empty: compatible with the drive.
    std::string incompatibility;
    // Empty: this program handles the firmware.
    std::string requirement;
    std::string file;
    std::string sendCommand, installCommand;
    // The hardware the image is for (0: not stated).
    int32_t hardwareCode = 0;
    std::string info;
};

// What the dialog needs of the drive and the engine. The window-thread operations come first; the
// last five are called by the workers.
class CFirmwareDownloadDrive {
  public:
    virtual ~CFirmwareDownloadDrive() = default;
    virtual bool HasEngine() = 0;
    virtual bool HasSystemManager() = 0;
    virtual bool KnowsCommand(const std::string& name) = 0;
    // 0 when the system-manager command ran (started, for argument 1).
    virtual int RunCommand(const std::string& name, int argument) = 0;
    virtual void PauseBackgroundReads() = 0;
    virtual void ResumeBackgroundReads() = 0;
    virtual int PrepareFirmware(const std::string& file, platform::WindowHandle window,
                                bool noSystemManager) = 0;
    virtual int StartDownload(bool release, uint32_t delayMs) = 0;
    virtual void AbortDownload() = 0;
    // Runs a wait (a stop of the drive's transfer, a join of a worker) off the window thread, the
    // window kept painting; the text says why the user waits.
    virtual void Wait(const std::string& /*text*/, const std::function<void()>& work) { work(); }
    // Through the drive's message report (which adds the drive's last error).
    virtual void Report(const std::string& text, const std::string& caption) = 0;
    virtual bool IsXulFamily() = 0;
    virtual int32_t HardwareCode() = 0;

    virtual int SendFirmware(engine::CDownloadFw& request) = 0;
    // 0 when the drive has the cell, -303 when it has not.
    virtual int HasCell(const std::string& name) = 0;
    virtual int ReadCell(const std::string& name, uint32_t* value) = 0;
    virtual bool SystemManagerBusy() = 0;
    virtual bool DeviceAnswers() = 0;
};

// The dialog's window as the logic drives it.
class CFirmwareDownloadView {
  public:
    virtual ~CFirmwareDownloadView() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void ShowBar(bool show) = 0;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void SetButton(const std::string& text, bool enabled) = 0;
    // The list and the buttons beside the download button.
    virtual void EnableControls(bool enable) = 0;
    virtual void Close(int code) = 0;
};

struct CFirmwareDownloadOptions {
    bool debug = false;              // program option "debug"
    bool featureWarningOff = false;  // "DontDisplayConnect"
    std::string programVersion;
};

class CFirmwareDownloadLogic {
  public:
    CFirmwareDownloadLogic(CFirmwareDownloadDrive& drive, CFirmwareDownloadView& view,
                           platform::WindowHandle window, platform::Clock& clock,
                           CFirmwareDownloadOptions options = {});
    // Stops and joins the workers before the request they share goes.
    ~CFirmwareDownloadLogic();
    CFirmwareDownloadLogic(const CFirmwareDownloadLogic&) = delete;
    CFirmwareDownloadLogic& operator=(const CFirmwareDownloadLogic&) = delete;

    // The download button while it reads "Download" (entry null: nothing selected).
    void OnDownload(const CFirmwareEntry* entry);
    // The download button while it reads "Abort": asks, and a Yes stops the download; the window
    // stays (the direct path's end closes it).
    void OnAbort();
    // Every way of closing the window (its title bar, Close, Escape). Nothing running: it closes.
    // A download running: asks, and a Yes stops it; the window closes once the drive's state is
    // known and told. A No goes on.
    void OnClose();
    bool Running() const { return running_; }
    // The stages a download goes through (a close means something else in each).
    enum class Stage { Idle, Preparing, Flashing, Sending, Installing, Rebooting };
    Stage CurrentStage() const { return stage_; }
    bool Stopping() const { return stopping_; }
    void ResetToIdle();
    intptr_t OnDownloadProgress(uintptr_t state, intptr_t value);
    intptr_t OnInstallProgress(uintptr_t state, intptr_t value);
    // Cancels the workers (and the engine's send) and waits for them.
    void Stop();
    // The dialog goes without an end state: workers stopped, polling given back.
    void Abandon();
    bool WorkersRunning() const;
    const engine::CDownloadFw* Request() const { return request_.get(); }

    // The confirmations; false when the user (or the rules) abandoned.
    bool Confirm(const CFirmwareEntry& entry);

  private:
    // The question before a running download is stopped; true for Yes.
    bool AskAbort();
    // Stops what runs now (the drive's transfer, the reboot wait); the end's message follows.
    void StopRunning(bool close);
    // The download ended after a stop or a refusal: the user is told the drive's state, then
    // the window closes (when a close asked for it, with code) or goes back to idle.
    void Finish(const std::string& told, unsigned icon, int code);
    // Runs a wait of the stop off the window thread, then what the window received meanwhile.
    void WaitThenReplay(const std::function<void()>& work);
    // Handles, in order, what the window received while a question or a wait held it back.
    void ReplayDeferred();
    void Pause();
    void ResumeOnce();
    void Close(int code);
    bool StartSendWorker();
    bool StartUnpackWorker();
    bool StartRebootWorker();
    void SendWorker(platform::StopToken& token);
    void UnpackWorker(platform::StopToken& token);
    void RebootWorker(platform::StopToken& token);
    // Sleeps ms in steps of at most 100 ms; false when a stop came.
    bool Wait(platform::StopToken& token, int64_t ms);
    void PostInstall(uintptr_t state, intptr_t value);

    CFirmwareDownloadDrive& drive_;
    CFirmwareDownloadView& view_;
    platform::WindowHandle window_;
    platform::Clock& clock_;
    CFirmwareDownloadOptions options_;
    std::string file_;
    std::string installCommand_;
    bool paused_ = false;
    bool running_ = false;
    bool closed_ = false;
    Stage stage_ = Stage::Idle;
    // The user stopped the download; the window closes at its end when closeAtEnd_.
    bool stopping_ = false;
    bool closeAtEnd_ = false;
    // While a stop waits or the abort question is open, the progress the window receives is kept
    // and handled after.
    bool waiting_ = false;
    struct Deferred {
        bool install;
        uintptr_t state;
        intptr_t value;
    };
    std::vector<Deferred> deferred_;
    // Handed to the send worker; touched by the window thread only while no worker runs.
    std::unique_ptr<engine::CDownloadFw> request_;
    std::atomic<int64_t> unpackElapsedMs_{0};
    // Declared last: joined before anything they use goes.
    platform::Thread sendThread_;
    platform::Thread unpackThread_;
    platform::Thread rebootThread_;
};

// The dialog's drive side over the drive object. busy runs a long drive wait on the window thread
// (the window layer's busy window); empty: directly.
class CQdFirmwareDownloadDrive : public CFirmwareDownloadDrive {
  public:
    explicit CQdFirmwareDownloadDrive(drive::CQd& qd) : qd_(qd) {}
    std::function<int(const std::string& text, std::function<int()> work)> busy;

    bool HasEngine() override;
    bool HasSystemManager() override;
    bool KnowsCommand(const std::string& name) override;
    int RunCommand(const std::string& name, int argument) override;
    void PauseBackgroundReads() override;
    void ResumeBackgroundReads() override;
    int PrepareFirmware(const std::string& file, platform::WindowHandle window,
                        bool noSystemManager) override;
    int StartDownload(bool release, uint32_t delayMs) override;
    void AbortDownload() override;
    void Wait(const std::string& text, const std::function<void()>& work) override;
    void Report(const std::string& text, const std::string& caption) override;
    bool IsXulFamily() override;
    int32_t HardwareCode() override;
    int SendFirmware(engine::CDownloadFw& request) override;
    int HasCell(const std::string& name) override;
    int ReadCell(const std::string& name, uint32_t* value) override;
    bool SystemManagerBusy() override;
    bool DeviceAnswers() override;

  private:
    drive::CQd& qd_;
};

// The drive cells through which the list asks the device for its compatibility keys (the minimum
// versions it demands of a component). Called off the window thread.
class CCompatKeyCells {
  public:
    virtual ~CCompatKeyCells() = default;
    // From the drive's description, without asking the drive.
    virtual bool HasCell(const std::string& name) = 0;
    virtual int WriteCell(const std::string& name, uint32_t value) = 0;
    virtual int ReadCell(const std::string& name, uint32_t* value) = 0;
};

constexpr const char* kKeySearchCell = "CompatibilityKeyCodeToSearch";
constexpr const char* kKeySetByCell = "CodeDeclaringCompatibilityKey";
constexpr const char* kKeyMajorCell = "CompatibilityKeyMajorVersion";
constexpr const char* kKeyMinorCell = "CompatibilityKeyMinorVersion";
constexpr const char* kKeyPatchCell = "CompatibilityKeyPatchVersion";

// The compatibility checker's key callback over the drive's key search (context: a
// CCompatKeyCells): writes the component code to search, then reads the code of the component
// that set the key (0: no key) and the key's major, minor and patch.
void SearchCompatibilityKey(std::string& error, void* context, int32_t code, int32_t* setby, uint32_t* major,
                            uint32_t* minor, uint32_t* patch, uint32_t* preState, uint32_t* preNumber);

// The list's entries from the index of known configuration files ("<Vocabularies>"): the firmware
// and boot files of the drive's hardware, each judged against the drive's components; firmware
// before boot images, newer before older. keyCells (when the drive has the key search) also
// judges each file against the keys the device holds; it asks the drive, so the list is then
// made off the window thread.
std::vector<CFirmwareEntry> ListFirmwareEntries(
    const foundation::CXmlDocument& index, int32_t hardwareCode, foundation::CCompatChecker& checker,
    const std::function<std::filesystem::path(const foundation::CXmlNode&)>& entryFile,
    CCompatKeyCells* keyCells = nullptr);

// The drive information's firmware state line: "<title>: <text>" with the description's text
// for the value ("FW_STATUS"), "<title>: <value>" when it has none.
std::string FirmwareStateLine(const std::string& title, uint32_t value,
                              const std::map<int32_t, std::string>& statusTexts);

// The drive object's update check reads firmware files through the container reader.
drive::FirmwareInfoReader FirmwareContainerReader();

}  // namespace packages
