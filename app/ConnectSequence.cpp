/*
 * Runs the start of a connection and, for a session started by the peer tool, its end.
 * RunConnectSequence sees only two interfaces, one for the drive and one for the frame;
 * QdDriveConnection implements the drive side over the drive object and the peer link it owns.
 * Whether start-up information arrived is remembered and later decides if CloseIntegrated does
 * anything. The link's change marks are shared with other threads, so they are read and cleared
 * under the peer state lock.
 */
#include "app/ConnectSequence.h"

#include "drive/Qd.h"
#include "foundation/LogFile.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

namespace app {

// The search is case-sensitive and takes the first match: "/CwP=chan:4096 debug" gives
// "chan:4096". A channel name can't contain a blank.
std::string FindPeerChannel(const std::string& raw) {
    const size_t at = raw.find("CwP=");
    if (at == std::string::npos) return {};
    const size_t begin = at + 4;
    const size_t end = raw.find(' ', begin);
    return raw.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

ConnectOutcome RunConnectSequence(DriveConnection& drive, ConnectHost& host, const std::string& raw) {
    // File mode comes first, and no channel is opened then. A channel that is absent or can't be
    // opened leaves this false, and the start goes on as an ordinary one.
    bool integrated = drive.IsFileMode();
    if (!integrated) {
        const std::string channel = FindPeerChannel(raw);
        integrated = !channel.empty() && drive.OpenPeerChannel(channel);
    }
    if (integrated) {
        // Without start-up information an integrated start ends here, before any drive connection.
        // The error is shown before the channel closes, and file mode has no channel to close.
        if (!drive.RequestStartupInfo()) {
            host.ShowError(drive.LastError(),
                           std::string(foundation::kProgramName) + " integrated: " + drive.PeerText());
            if (!drive.IsFileMode()) drive.ClosePeerChannel();
            host.PostClose();
            return ConnectOutcome::StartupFailed;
        }
        host.SetIntegratedIcon();
        const std::string answer = drive.RequestConfiguration();
        foundation::CXmlDocument document;
        // Both branches overwrite the last error. A document without an "Error" attribute sets it
        // to empty, so an older message is not reported below.
        if (document.LoadXml(answer) < 0)
            drive.SetLastError("ReqGetConfigurationData: xml page configuration load error");
        else
            drive.SetLastError(document.Root().GetAttribute("Error", ""));
        // A configuration that can't be had is told; the connection goes on without it.
        if (!drive.LastError().empty())
            host.ShowError("ReqGetConfigurationData error: " + drive.LastError(), "");
    }
    // Only 7 ends the sequence; any other result goes on to the menu and counts as Connected.
    if (drive.Connect() == 7) {
        host.PostClose();
        return ConnectOutcome::UserLeft;
    }
    host.LoadDeviceMenu();
    host.ShowMessageBar();
    return ConnectOutcome::Connected;
}

// ---------------------------------------------------------------- QdDriveConnection

QdDriveConnection::QdDriveConnection(drive::CQd& drive) : drive_(drive), peer_(drive.PeerLink()) {
    // The link belongs to the drive object and is only borrowed. It keeps a raw pointer to this
    // object for vocabulary requests, so the destructor must take it back, after closing the
    // channel whose threads could use it.
    peer_.m_communication = this;
}

QdDriveConnection::~QdDriveConnection() {
    // The link's threads may still answer the peer: they go before the drive object does.
    if (peer_.m_channel.IsOpen()) peer_.m_channel.Close();
    peer_.m_communication = nullptr;
}

void QdDriveConnection::TakePeerFile(std::string& path) {
    if (path.empty()) return;
    drive_.SetHostConfigurationFile(path);
    // Emptied so that a second call with the same string does not set the file again.
    path.clear();
}

bool QdDriveConnection::IsIntegrated() const {
    return drive_.IsHostMode();
}

bool QdDriveConnection::IsFileMode() const {
    return drive_.IsHostFileMode();
}

bool QdDriveConnection::OpenPeerChannel(const std::string& channel) {
    // A restart of the connection finds the channel of the start still open.
    if (peer_.m_channel.IsOpen()) return true;
    const int32_t rc = peer_.m_channel.Open(channel);
    if (rc != foundation::CCommFP::kOk)
        foundation::DebugLog().Write("peer channel '" + channel + "' not opened: " + std::to_string(rc));
    return rc == foundation::CCommFP::kOk;
}

void QdDriveConnection::ClosePeerChannel() {
    peer_.m_channel.Close();
}

bool QdDriveConnection::RequestStartupInfo() {
    // A repeated start overwrites the mark, so a failed one also disables the integrated close.
    started_ = peer_.ReqGetStartupInfo();
    return started_;
}

std::string QdDriveConnection::RequestConfiguration() {
    if (IsFileMode()) return peer_.m_file.GetDefinition(foundation::CCommCOIQd::kReqSetConfiguration);
    std::string answer;
    // A failed request drops any partial answer; the caller then gets empty text, which is no XML
    // document.
    if (peer_.m_channel.Request(foundation::CCommCOIQd::kReqSetConfiguration, "<SET_PELMORA_CONFIGURATION/>",
                                answer) != foundation::CCommFP::kOk)
        answer.clear();
    return answer;
}

std::string QdDriveConnection::LastError() const {
    return peer_.m_lastError;
}

void QdDriveConnection::SetLastError(const std::string& text) {
    peer_.m_lastError = text;
}

std::string QdDriveConnection::PeerText() const {
    return peer_.m_title;
}

int QdDriveConnection::Connect() {
    return drive_.Connect();
}

int QdDriveConnection::GetVocabularyList(foundation::CXmlDocument& list) {
    return drive_.ConnectionWindow().GetVocabularyList(list);
}

bool QdDriveConnection::CloseIntegrated(const std::function<bool()>& askSave,
                                        const std::function<void()>& deleteTempFile,
                                        const std::function<void(const std::string&)>& saveParamFile) {
    if (!started_) return false;
    bool paramFileChanged = false, configurationChanged = false;
    {
        // The marks are copied in a short scope so that the lock is free while the question waits
        // for the user.
        const auto lock = drive_.LockPeerState();
        paramFileChanged = peer_.m_paramFileChanged;
        configurationChanged = peer_.m_configurationChanged;
    }
    // The temporary copy of the parameters goes before the question: whatever the answer, the
    // session ends here.
    const std::function<bool()> ask = [&] {
        if (deleteTempFile) deleteTempFile();
        return askSave();
    };
    const IntegratedCloseSteps steps = DecideIntegratedClose(
        IsFileMode(), paramFileChanged, configurationChanged, !peer_.m_paramFile.empty(), ask);
    // After a No both marks are cleared, so a further close finds no changes and does not ask
    // again.
    if (steps.dropChanges) {
        const auto lock = drive_.LockPeerState();
        peer_.m_paramFileChanged = peer_.m_configurationChanged = false;
    }
    if (steps.saveParamFile && saveParamFile) saveParamFile(peer_.m_paramFile);
    if (steps.sendBackConfiguration) {
        // The request runs without the lock, which is taken afterwards just to clear the mark.
        peer_.ReqGetBackConfiguration();
        const auto lock = drive_.LockPeerState();
        peer_.m_configurationChanged = false;
    }
    return steps.saveParamFile;
}

// Decides without side effects other than the question. With only the parameters file changed, Yes
// saves that file and sends no configuration, even in file mode; No sends nothing in either mode.
// Changes without a file name are not asked about and are treated like no changes.
IntegratedCloseSteps DecideIntegratedClose(bool fileMode, bool paramFileChanged, bool configurationChanged,
                                           bool hasParamFileName, const std::function<bool()>& askSave) {
    IntegratedCloseSteps steps;
    if ((paramFileChanged || configurationChanged) && hasParamFileName) {
        steps.asked = true;
        if (askSave()) {
            steps.saveParamFile = paramFileChanged;
            steps.sendBackConfiguration = configurationChanged;
        } else {
            steps.dropChanges = true;
        }
    } else {
        steps.sendBackConfiguration = fileMode;
    }
    return steps;
}

}  // namespace app
