#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drive/ConnectionKind.h"
#include "engine/NodeLock.h"
#include "foundation/Identity.h"
#include "platform/Messages.h"

namespace foundation {
class CCompatChecker;
class CXmlDocument;
class CXmlNode;
}  // namespace foundation

namespace engine {
class CMain;
class CMainApi;
struct CCellHolder;
}  // namespace engine

namespace drive {

class CQd;

// One channel of the engine as the connect dialog lists it.
struct _CHANNELINFO {
    static constexpr size_t kNameSize = 100;

    uint32_t index = 0;
    // Always terminated; longer engine names are cut, never inside a UTF-8 sequence.
    std::array<char, kNameSize> name{};
    uint16_t type = 0;  // connection_kind
    uint8_t flag = 0;
    uint8_t present = 0;

    std::string Name() const { return name.data(); }
    void SetName(const std::string& text);
};

// What the connection window remembers of the connection: channel, port parameters, node,
// fieldbus addresses and the identity of the last drive.
struct CConnectionRecord {
    uint16_t channelType = connection_kind::kSerial;
    uint16_t timeout = 1000;
    uint32_t channelIndex = 0;
    std::string channelName = "COM1";
    std::string parametersFile;
    uint32_t sw = 0, hw = 0, swRev = 0, build = 0;
    foundation::CIdentity identity;
    std::string driveDescription;
    bool userParamFile = false;
    // Fieldbus library channel.
    uint32_t bridgeAddress = 0;  // a.b.c.d with a the most significant byte
    uint16_t bridgeSubnet = 2;
    uint16_t bridgeSubnetId = 0;
    uint16_t bridgeNodeId = 1;
    // Bridge and box channels.
    uint32_t bcAddress = 0;
    uint8_t bcSubnet = 2;
    uint8_t bcSubnetId = 1;
    uint16_t bcNodeId = 1001;
    uint32_t bcTimeout = 2000;
    // TCP port of the box; 0 is the standard Modbus TCP port. Not kept in the settings: it is
    // there so that a box on another port (a test box on loopback) can be reached.
    uint16_t boxPort = 0;
    std::array<uint8_t, 6> amsNetId{};
    uint32_t baudRate = 57600;
    uint8_t firstNode = 1, lastNode = 1, nodesToSearch = 1;
    uint8_t parity = 2, stopBits = 0, byteSize = 8;
    // bit 0 "NotifyWrongXml", bit 1 show the node list
    uint8_t flags = 1;
};

// The connect dialog of the application shell, built on the channel list and the record.
// Results: 1 connect, 2 cancel, 8 exit, -1 search on the bus coupler, -2 search on TwinCAT.
class CConnectDialog {
  public:
    virtual ~CConnectDialog() = default;
    virtual int Run(const std::vector<_CHANNELINFO>& channels, CConnectionRecord& record) = 0;
};

// State of the configuration-files index build as its progress dialog shows it.
struct CIndexProgress {
    bool shown = false;
    std::string title;  // item 502
    std::string text;   // item 663
    int32_t low = 0, high = 0, position = 0;
    bool barShown = false;
};

// The drive object's door to the communication engine: owns the engine, holds the connection
// record, parses connection strings, runs the connect steps, and reads and writes named cells.
// It is a message sink so that the engine's threads can report to the GUI thread by posting.
class CQdsWnd : public platform::MessageSink {
  public:
    // Reads and writes of named cells, as the window makes them (tests put a recorder in between).
    class CCellPort {
      public:
        // A port that stands for the whole engine also answers look-ups and groups; one that
        // gives this leaves them to the engine.
        static constexpr int kNotServed = -0x7FFF0000;

        virtual ~CCellPort() = default;
        virtual int ReadCell(const std::string& name, uint32_t* value) = 0;
        virtual int WriteCell(const std::string& name, uint32_t value) = 0;
        virtual std::string ErrorText() = 0;
        // The failure `rc` of a read or write got no answer at all (a silent drive).
        virtual bool Unanswered(int rc) {
            (void)rc;
            return false;
        }

        // 0 and the item's size, sign and writability; -303 when the drive has no such item.
        virtual int GetCellInfo(const std::string& name, uint32_t* size, bool* isSigned, bool* writable) {
            (void)name, (void)size, (void)isSigned, (void)writable;
            return kNotServed;
        }
        // Groups of cells the port keeps (as the engine's groups): their id, or a negative code.
        virtual int CreateGroup() { return kNotServed; }
        // The variable's id within the group (above 0).
        virtual int AddCellToGroup(int group, const std::string& name, engine::CCellHolder& cell) {
            (void)group, (void)name, (void)cell;
            return kNotServed;
        }
        // mode 1: every cycleMs until stopped; 0: once, now.
        virtual int ExecuteGroup(int group, int mode, int32_t cycleMs) {
            (void)group, (void)mode, (void)cycleMs;
            return kNotServed;
        }
        virtual int StopGroup(int group) {
            (void)group;
            return kNotServed;
        }
        // After it the port writes the group's cells no more.
        virtual int RemoveGroup(int group) {
            (void)group;
            return kNotServed;
        }
        // The default group: reads (direction 0) and writes (1) of 4-byte words, run together by
        // ExecuteDefaultGroup, each with its result.
        virtual int AddToDefaultGroup(const std::string& name, int direction, uint32_t* value,
                                      int32_t* result) {
            (void)name, (void)direction, (void)value, (void)result;
            return kNotServed;
        }
        virtual int ExecuteDefaultGroup() { return kNotServed; }
        virtual int ClearDefaultGroup() { return kNotServed; }
        // A group of the caller's own: reads (direction 0) and writes (1) of 4-byte words, each with
        // its result, run together once by ExecuteGroupOnce.
        virtual int AddToGroup(int group, const std::string& name, int direction, uint32_t* value,
                               int32_t* result) {
            (void)group, (void)name, (void)direction, (void)value, (void)result;
            return kNotServed;
        }
        virtual int ExecuteGroupOnce(int group) {
            (void)group;
            return kNotServed;
        }
    };

    static constexpr int kLockRetries = 3;
    static constexpr size_t kMaxEngineText = 499;

    CQdsWnd(CQd* drive, platform::WindowHandle owner);
    ~CQdsWnd() override;
    CQdsWnd(const CQdsWnd&) = delete;
    CQdsWnd& operator=(const CQdsWnd&) = delete;

    platform::WindowHandle Handle() const { return handle_; }
    void OnMessage(const platform::Message& message) override;

    int CreateEngine();
    engine::CMainApi* EngineApi() { return api_.get(); }
    engine::CMain* Engine();

    bool ParseConnectionString(std::string& text);
    int Connect(foundation::CCompatChecker& identity, foundation::CXmlDocument* configuration,
                bool automatic);
    int ConnectOffline(foundation::CCompatChecker& identity, int hardware,
                       const foundation::CIdentity* software, const std::string& parametersFile,
                       foundation::CXmlDocument* configuration);
    int CloseNode(bool shutDown);
    // What a read or write of a named cell leaves for its caller alone: the window's message and
    // the engine's text of the failure.
    struct CCellOutcome {
        std::string message;
        std::string engineText;
    };
    // Without an outcome the message is the window's last one (LastMessage), shared by every
    // thread; with one, nothing shared is written.
    int ReadCell(const char* name, uint32_t* value, CCellOutcome* outcome = nullptr);
    // Holds the drive's node while something reaches its wire past the engine; empty with a cell
    // port (which has no node lock) or without a connection.
    engine::CNodeLock HoldNode();
    int WriteCell(const char* name, uint32_t value, CCellOutcome* outcome = nullptr);
    int GetVocabularyList(foundation::CXmlDocument& out);
    void ReadParamFileDevice(std::string& message, foundation::CXmlDocument& file,
                             foundation::CCompatChecker& identity);
    void LoadSettings(const foundation::CXmlNode& node);
    void SaveSettings(foundation::CXmlNode& node) const;
    bool StartNodeguardThread();
    // The drive work through the drive object's off-window runner (in place without one).
    void OffWindow(const std::function<void()>& work);

    // Refreshes the list from the engine's channel table (start of every connect).
    void RefreshChannelList();
    const std::vector<_CHANNELINFO>& Channels() const { return channels_; }

    CConnectionRecord& Record() { return record_; }
    const CConnectionRecord& Record() const { return record_; }
    void SetConnectionString(const std::string& text) { pendingConnection_ = text; }
    const std::string& PendingConnectionString() const { return pendingConnection_; }
    void SetConnectDialog(CConnectDialog* dialog) { connectDialog_ = dialog; }
    void SetCellPort(CCellPort* port) { cellPort_ = port; }
    // A stop the drive did not answer, kept for its return (CQd::StopPending): the engine's node,
    // or the cell port's, sends it before anything else once the drive answers; the user is then
    // told, once, in front of the window in use. Any thread.
    void AddPendingStop(const std::string& name, uint32_t value);
    bool StopPending();
    // How many pending stops reached the drive late (each told once).
    uint32_t LateStops() const { return lateStops_.load(); }
    // With a cell port: the calling thread's last read or write through it got no answer.
    static bool LastPortAccessUnanswered();
    CCellPort* CellPort() const { return cellPort_; }
    // A window the engine may ask to close (its notice kind 3).
    void SetOpenDialog(platform::WindowHandle window) { openDialog_ = window; }
    // Called on the GUI thread when the engine asks for a reconnect of the node.
    void SetReconnectHandler(std::function<void(bool)> handler) { reconnect_ = std::move(handler); }
    // Asked on the GUI thread before the reconnect of a lost node begins: true when the window
    // thread is held by a wait that must end first, and the gate then runs `again` once it has.
    // The loss is asked about once, in front of the window in use, and never inside a wait that
    // would end the question with it.
    void SetReconnectGate(std::function<bool(std::function<void()> again)> gate) { gate_ = std::move(gate); }
    // Where the engine's domain-upload notices (0x404) are forwarded, with the message they get.
    void SetForwardTarget(platform::WindowHandle window, unsigned message) {
        forwardWindow_ = window;
        forwardMessage_ = message;
    }
    // Identifies the node again after a drive restart: 0 the same node; -311 the engine lost it;
    // -304 no answer; -310 another node answers and the user wants a new connection; -20 the
    // user declines.
    int ReconnectNode(foundation::CCompatChecker& identity);
    // GUI thread. An exchange of the user's command went unanswered: the loss is asked about now,
    // once, as when the watch gives the drive up (whichever comes first; the other adds nothing).
    void TellDriveLost();
    // GUI thread. A command's failure report opens and closes: a loss met meanwhile is asked about
    // once the last report is answered, never over it (one box at a time for one loss).
    void FailureReportOpened() { ++reportsOnScreen_; }
    void FailureReportClosed();

    // The engine's error text (or the cell port's, when one is set).
    std::string EngineErrorText();
    const std::string& LastMessage() const { return lastMessage_; }
    void SetLastMessage(const std::string& text) { lastMessage_ = text; }
    int32_t LastCode() const { return lastCode_; }
    bool IsOffline() const { return offline_ != 0; }
    void SetOffline(bool on) { offline_ = on ? 1 : 0; }
    const CIndexProgress& IndexProgress() const { return progress_; }
    // The parameters document of an offline connection (empty root when none was loaded).
    foundation::CXmlDocument& ParametersDocument() { return *parameters_; }

  private:
    int SelectStoredChannel();
    int ConfigureChannel();
    int FinishConnect(foundation::CCompatChecker& identity, foundation::CXmlDocument& configuration,
                      const std::string& answer, bool offlineConnect);
    void OnEngineNotice(uintptr_t code, intptr_t detail);
    void OnIndexProgress(intptr_t detail);
    int CellResult(const char* name, int code, bool write, CCellOutcome* outcome);

    CQd* drive_;
    platform::WindowHandle owner_;
    platform::WindowHandle handle_ = 0;
    std::string lastMessage_;
    std::unique_ptr<engine::CMainApi> api_;
    std::vector<_CHANNELINFO> channels_;
    CConnectionRecord record_;
    std::string pendingConnection_;
    platform::WindowHandle openDialog_ = 0;
    int32_t lastCode_ = 0;
    CIndexProgress progress_;
    uint32_t offline_ = 0;
    CConnectDialog* connectDialog_ = nullptr;
    CCellPort* cellPort_ = nullptr;
    // The cell port's pending stop (the engine keeps its own).
    int SendPortPendingStop();
    // The same with portPendingMutex_ held.
    int SendPortPendingStopLocked();
    void KeepPortStopLocked(const std::string& name, uint32_t value);
    void StopWrittenLate();
    std::mutex portPendingMutex_;
    std::vector<std::pair<std::string, uint32_t>> portPending_;
    std::atomic<uint32_t> lateStops_{0};
    std::function<void(bool)> reconnect_;
    std::function<bool(std::function<void()>)> gate_;
    std::unique_ptr<foundation::CXmlDocument> parameters_;
    platform::WindowHandle forwardWindow_ = 0;
    unsigned forwardMessage_ = 0;
    // A reconnect is asked for and not yet over: one lost node gives one prompt, however many
    // notices its loss brings (window thread only).
    bool reconnectPending_ = false;
    // Failure reports on the screen, and a loss held until they are answered (window thread).
    int reportsOnScreen_ = 0;
    bool lossHeld_ = false;
    // The stop written late while the loss was being answered: told once that answer is over.
    bool lateStopHeld_ = false;
    void RequestReconnect();
};

// Description and identity text of a saved parameters file; both empty for a file that does not
// load whole (why it does not goes to loadError when given).
void ReadParamFileIdentity(std::string& description, const std::string& filePath,
                           foundation::CCompatChecker* identity, std::string& identityText,
                           std::string* loadError = nullptr);

}  // namespace drive
