// The settings the drive object owns for the whole program (the program-wide file, read at start-up
// and at every connect, written when they change) and for the connected device (its own file, read
// at connect and written at close); the motor database of the connected drive; what the watch of
// the drive's program needs before it runs.
#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "foundation/BrandList.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"

namespace drive {

void CQd::CSettingsLink::SetChannelVariable(int channel, const std::string& name) {
    qd_.osc_.SetChannelVariable(channel, name, false);
}

void CQd::CSettingsLink::AssignChannels() {
    qd_.osc_.AssignChannels();
}

std::string CQd::CSettingsLink::GetChannelVariable(int channel) const {
    if (channel < 0 || channel >= osc_vars::kChannels) return {};
    return qd_.osc_.channelNames[static_cast<size_t>(channel)];
}

void CQd::CSettingsLink::SaveUnitSettings(foundation::CXmlNode& ua) {
    qd_.units_.SaveSettings(ua);
}

void CQd::CSettingsLink::LoadUnitSettings(const foundation::CXmlNode& ua) {
    qd_.units_.LoadSettings(ua, qd_.state_.className);
}

bool CQd::CSettingsLink::IsDescriptionVariable(const std::string& name) const {
    return qd_.description_.variableIndex.count(name) != 0;
}

ScreenArea CQd::CSettingsLink::VirtualScreen() const {
    return qd_.screen_;
}

void CQd::CSettingsLink::LoadConnectionSettings(const foundation::CXmlNode& connection) {
    qd_.wnd_.LoadSettings(connection);
}

void CQd::CSettingsLink::SaveConnectionSettings(foundation::CXmlNode& connection) {
    qd_.wnd_.SaveSettings(connection);
}

bool CQd::ReadProgramSettings() {
    settings_.connection.SetDefaults();
    if (settingsPath_.empty()) return false;
    // The questions about a foreign or newer file are not asked again for a new connection.
    return settingsFile_.LoadProgramSettings(settingsPath_, newConnectionRequested_);
}

bool CQd::WriteProgramSettings(std::string* error) {
    if (settingsPath_.empty()) return true;
    return settingsFile_.SaveProgramSettings(settingsPath_, error);
}

DeviceSettingsContext CQd::DeviceSettings() const {
    DeviceSettingsContext context;
    context.connected = connected_;
    context.deviceGroup = static_cast<uint32_t>(state_.group);
    context.linearMotor = identity_.linearMotor;
    context.resetGui = resetGui_;
    return context;
}

void CQd::ReadDeviceSettings() {
    if (!settingsPath_.empty()) settingsFile_.LoadDeviceSettings(settingsPath_, DeviceSettings());
    // Folders longer than the old path limit cannot be opened by every window that takes them.
    settingsFile_.ClearOverlongPaths();
    // The variables the main page shows: those the user chose last, where this drive has them;
    // the description's own choice otherwise.
    for (size_t i = 0; i < 4; ++i) {
        const std::string& chosen = settings_.Var[i];
        if (!chosen.empty() && description_.variableIndex.count(chosen) != 0)
            description_.shownVariables[i] = chosen;
    }
}

bool CQd::WriteDeviceSettings(std::string* error) {
    for (size_t i = 0; i < 4; ++i) settings_.Var[i] = description_.shownVariables[i];
    if (settingsPath_.empty()) return true;
    return settingsFile_.SaveDeviceSettings(settingsPath_, DeviceSettings(), error);
}

std::string CQd::LoadMotorDatabase() {
    MotorDriveInfo info;
    info.familyCode = familyCode_;
    // The user motor commands keep the user's motors under the family's name.
    info.familyBasedSelection = true;
    info.familyName = GetDeviceFamilyName(state_.group);
    info.motorClass = state_.className.empty() ? std::string("stepper") : state_.className;
    const std::string error = motors_.LoadMotorDatabase(foundation::GetBrandList().GetCurrentFolder(),
                                                        foundation::GetUserDataFolder(), info);
    if (!error.empty())
        platform::Prompts().MessageBox(error, "Motor database", platform::MB_OK | platform::MB_ICONERROR);
    return error;
}

bool CQd::HasServoFlag() const {
    const int32_t g = state_.group;
    return g == 1 || g == 7 || g == 8 || g == 11 || g == 12;
}

std::filesystem::path CQd::UserMotorFolder() const {
    return foundation::GetUserDataFolder();
}

void CQd::LoadUserMotors(foundation::CXmlDocument& doc) {
    LoadUserMotorFile(UserMotorFolder(), doc);
}

bool CQd::SaveUserMotors(foundation::CXmlDocument& doc, std::string* error, int* code) {
    return SaveUserMotorFile(UserMotorFolder(), doc, error, code);
}

int CQd::SelectMotor(const std::string& caption, bool singleSelection, const std::string& buttonText,
                     const std::vector<const CMotor*>& motors, std::vector<uint16_t>& selection,
                     platform::WindowHandle parent) {
    if (motorSelection_ == nullptr) {
        selection.clear();
        return platform::IDCANCEL;
    }
    // A database emptied after a save of the user motors is read again by its next reader; an
    // empty one holds nothing the caller's list could point into.
    if (motors_.Motors().empty()) LoadMotorDatabase();
    MotorSelectionRequest request;
    request.caption = caption;
    request.singleSelection = singleSelection;
    request.buttonText = buttonText.empty() ? std::string("Select") : buttonText;
    request.motors = &motors;
    request.parent = parent;
    return motors_.SelectMotor(request, selection, IsIntegratedMotorDrive(), *motorSelection_);
}

void CQd::ReadWatchBasicCells() {
    // The watch reads the drive program's variables only while the program's machine answers;
    // whole blocks only while the program stands still.
    const bool access = connected_ && !IsOffline() && programmable_ && vmReady_;
    uint32_t runState = 0;
    const bool stopped = !access || ReadCell("vm_StatusRunStop", &runState) != 0 || runState == 0;
    watch_->SetProgramAccess(access, stopped);
    watch_->SetProgramBlockSize(access ? static_cast<int32_t>(vm_->MaxMessageSize()) : 0);
}

}  // namespace drive
