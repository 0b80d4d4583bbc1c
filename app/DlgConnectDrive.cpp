/*
 * Runs the window in which a user picks a port or the offline entry, fills in its connection
 * settings and connects. One set of fields serves the different port kinds: on a change of port
 * the typed text is stored in the record under the old kind, then the new kind's controls are
 * shown and filled from the record. Connecting checks the fields and writes them to the record,
 * while the offline entry needs a device or a parameters file chosen first. Run turns the way the
 * dialog ended into the number its caller expects; the settings themselves travel in the record.
 */
#include "app/DlgConnectDrive.h"

#include <algorithm>
#include <filesystem>

#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/HelpTopics.h"
#include "drive/Qd.h"
#include "foundation/Authorizations.h"
#include "foundation/BrandList.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "packages/ui/ConfigFileDialogs.h"
#include "platform/Prompt.h"
#include "platform/ui/CommonDialogs.h"

namespace app {
namespace ck = drive::connection_kind;
using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

// Positions are in dialog units. A field ends at 68 + 80 = 148, which leaves 4 units before the
// unit text at 152.
constexpr int kLabelX = 7, kLabelW = 58, kFieldX = 68, kFieldW = 80, kUnitX = 152;
// The offline entry's buttons, wide enough for "Select parameter file...", end where the others do.
constexpr int kPickX = 164, kPickW = 88;
// Rows are 18 units apart, enough for a 14 unit combo box and a 4 unit gap.
constexpr int kRowA = 26, kRowB = 44, kRowC = 62, kRowD = 80, kRowE = 98;

// The text sits 2 units below the row's top to line up with the text inside the field. Like Field
// and Unit, it starts hidden until ShowKind shows its group.
ControlSpec Label(int id, const char* text, int y, unsigned extra = 0) {
    return {id, ControlKind::Static, text, style::Hidden | extra, DluRect{kLabelX, y + 2, kLabelW, 8}};
}
// Combo boxes are 14 units high and edits 12; a width is passed only where the default of 80 does
// not suit.
ControlSpec Field(int id, ControlKind kind, int y, unsigned extra = 0, int width = kFieldW) {
    return {id, kind, "", style::Hidden | extra,
            DluRect{kFieldX, y, width, kind == ControlKind::Combo ? 14 : 12}};
}
ControlSpec Unit(int id, const char* text, int y) {
    return {id, ControlKind::Static, text, style::Hidden, DluRect{kUnitX, y + 2, 24, 8}};
}

// Controls of different kinds overlap on purpose, for example baud rate, subnet type and NetId on
// the first row. A new control for one kind must start hidden and be in the lists ShowKind uses,
// or it will stay hidden or cover another.
std::vector<ControlSpec> Layout() {
    return {
        {IDC_CONNECT_PORT_LABEL, ControlKind::Static, "PC connection:", 0, DluRect{kLabelX, 9, kLabelW, 8}},
        {IDC_CONNECT_PORT, ControlKind::Combo, "", style::DropList, DluRect{kFieldX, 7, 130, 14}},
        // Shared rows: only one kind's group shows at a time.
        Label(IDC_CONNECT_BAUD_LABEL, "Baud rate:", kRowA),
        Field(IDC_CONNECT_BAUD, ControlKind::Combo, kRowA),
        Unit(IDC_CONNECT_BAUD_UNIT, "bit/s", kRowA),
        Label(IDC_CONNECT_SUBNET_TYPE_LABEL, "Subnet type:", kRowA),
        Field(IDC_CONNECT_SUBNET_TYPE, ControlKind::Combo, kRowA, style::DropList),
        Label(IDC_CONNECT_NETID_LABEL, "NetId:", kRowA),
        Field(IDC_CONNECT_NETID, ControlKind::Edit, kRowA),
        {IDC_CONNECT_NETID_SELECT, ControlKind::Button, "Select...", style::Hidden,
         DluRect{kUnitX + 30, kRowA, 50, 14}},
        Label(IDC_CONNECT_PC_TIMEOUT_LABEL, "PC time out:", kRowB),
        Field(IDC_CONNECT_PC_TIMEOUT, ControlKind::Edit, kRowB, style::Number),
        Unit(IDC_CONNECT_PC_TIMEOUT_UNIT, "ms", kRowB),
        Label(IDC_CONNECT_SUBNET_ID_LABEL, "Subnet id:", kRowB),
        Field(IDC_CONNECT_SUBNET_ID, ControlKind::Edit, kRowB, style::Number),
        Label(IDC_CONNECT_NODE_LABEL, "Node id:", kRowC),
        Field(IDC_CONNECT_NODE, ControlKind::Edit, kRowC, style::Number, 40),
        {IDC_CONNECT_NOTE, ControlKind::Static, kDebugPortNote, style::Hidden,
         DluRect{112, kRowC - 2, 140, 18}},
        Label(IDC_CONNECT_ADDRESS_LABEL, "Address:", kRowD),
        Field(IDC_CONNECT_ADDRESS, ControlKind::Edit, kRowD),
        Label(IDC_CONNECT_TIMEOUT_LABEL, "Timeout:", kRowE),
        Field(IDC_CONNECT_TIMEOUT, ControlKind::Edit, kRowE, style::Number),
        Unit(IDC_CONNECT_TIMEOUT_UNIT, "ms", kRowE),
        // The offline entry.
        Label(IDC_CONNECT_DEVICE_LABEL, "Selected device:", kRowA),
        {IDC_CONNECT_DEVICE, ControlKind::Static, "", style::Hidden | style::Sunken,
         DluRect{kFieldX, kRowA, kPickX - 4 - kFieldX, 12}},
        {IDC_CONNECT_SELECT_DEVICE, ControlKind::Button, "Select device...", style::Hidden,
         DluRect{kPickX, kRowA, kPickW, 14}},
        {IDC_CONNECT_OR, ControlKind::Static, "OR", style::Hidden, DluRect{kFieldX + 50, kRowB + 2, 20, 8}},
        Label(IDC_CONNECT_FILE_LABEL, "File:", kRowC),
        {IDC_CONNECT_FILE, ControlKind::Static, "", style::Hidden | style::Sunken,
         DluRect{kFieldX, kRowC, kPickX - 4 - kFieldX, 12}},
        {IDC_CONNECT_SELECT_FILE, ControlKind::Button, "Select parameter file...", style::Hidden,
         DluRect{kPickX, kRowC, kPickW, 14}},
        {IDC_CONNECT_FIRMWARES, ControlKind::Button, "Additional\nfirmwares", 0, DluRect{7, 118, 56, 22}},
        {IDC_CONNECT_ACCESS_LABEL, ControlKind::Static, "Access level:", 0, DluRect{70, 124, 46, 8}},
        {IDC_CONNECT_ACCESS, ControlKind::Combo, "", style::DropList | style::Disabled,
         DluRect{118, 122, 70, 14}},
        {IDC_CONNECT_TOKENS, ControlKind::Button, "Tokens...", style::Disabled, DluRect{192, 121, 60, 14}},
        {IDC_CONNECT_CONNECT, ControlKind::DefaultButton, "Connect", 0, DluRect{82, 150, 56, 14}},
        {IDC_CONNECT_CLOSE, ControlKind::Button, "Close", 0, DluRect{142, 150, 56, 14}},
        {IDC_CONNECT_HELP, ControlKind::Button, "Help", 0, DluRect{202, 150, 50, 14}},
    };
}

}  // namespace

// The drive may be null, so the methods test it before use. The record is filled while the dialog
// is open, not just at its end, so a cancelled dialog may have changed it.
CdlgConnectDrive::CdlgConnectDrive(const std::vector<drive::_CHANNELINFO>& ports, ConnectionRequest& record,
                                   drive::CQd* drive)
    : Dialog({"Device connection", DluRect{0, 0, 260, 172}, Layout()}),
      ports_(ports),
      record_(record),
      drive_(drive) {
    OnCommand(IDC_CONNECT_PORT, Notify::SelChanged, [this] { OnPortChanged(); });
    OnCommand(IDC_CONNECT_NODE, Notify::Changed, [this] { OnNodeChanged(); });
    OnCommand(IDC_CONNECT_CONNECT, Notify::Clicked, [this] { OnConnect(); });
    // One Select button serves both the bridge and the TwinCAT kind; StoreSelect gets the chosen
    // port and tells the two apart.
    OnCommand(IDC_CONNECT_NETID_SELECT, Notify::Clicked, [this] { OnSelect(); });
    OnCommand(IDC_CONNECT_SELECT_FILE, Notify::Clicked, [this] { OnSelectFile(); });
    OnCommand(IDC_CONNECT_SELECT_DEVICE, Notify::Clicked, [this] { OnSelectDevice(); });
    OnCommand(IDC_CONNECT_CLOSE, Notify::Clicked, [this] { OnClose(); });
    // ---- Additional firmwares: the user firmware dialog, shown through the program's prompts ----
    OnCommand(IDC_CONNECT_FIRMWARES, Notify::Clicked,
              [] { platform::Prompts().Custom("UserFirmware", {}, nullptr); });
    OnCommand(IDC_CONNECT_HELP, Notify::Clicked,
              [this] { ShowHelpTopic(ConnectHelpTopic(GetItemText(IDC_CONNECT_PORT), HelpFamily())); });
}

bool CdlgConnectDrive::OnInitDialog() {
    auto* ports = ItemAs<wxComboBox>(IDC_CONNECT_PORT);
    // Entries are added in the order of ports_, so a list index is also an index into ports_.
    // SelectedPort depends on this.
    for (const drive::_CHANNELINFO& port : ports_) {
        std::string name = port.Name();
        // The suffix is for display only. The record is compared with the plain name further down,
        // and a choice is read by index, not by text.
        if (IsPortKind(port.type) && port.flag == 0) name += " (not updated)";
        ports->Append(wxString::FromUTF8(name));
    }
    // Without the library's port, its communication client may still be installed from here.
    const bool libraryListed = std::any_of(
        ports_.begin(), ports_.end(), [](const drive::_CHANNELINFO& p) { return p.type == ck::kLibrary; });
    // The offer is added after the real ports: with four ports it gets index 4, which SelectedPort
    // reports as no port. installOffer_ is set only here, and OnPortChanged ignores it while it is
    // negative.
    if (!libraryListed && std::filesystem::exists(LibraryInstallerPath())) {
        installOffer_ = static_cast<int>(ports->GetCount());
        ports->Append(kLibraryName);
    }
    auto* subnet = ItemAs<wxComboBox>(IDC_CONNECT_SUBNET_TYPE);
    subnet->Append("CANopen");
    subnet->Append("EtherCAT");
    auto* baud = ItemAs<wxComboBox>(IDC_CONNECT_BAUD);
    // Common rates to pick from. This combo box is not a drop list, so another rate can be typed
    // and WriteFields can show one that is not listed.
    for (const char* rate : {"9600", "19200", "38400", "57600", "115200"}) baud->Append(rate);
    if (auto* note = ItemAs<wxStaticText>(IDC_CONNECT_NOTE)) note->SetForegroundColour(*wxRED);
    // A file remembered in the record is read again, and its name is shown only if it still yields
    // a device description. A non-empty fileDevice_ is one of the two things that can enable going
    // offline.
    if (!record_.parametersFile.empty()) {
        std::string description, identity;
        drive::ReadParamFileIdentity(description, record_.parametersFile, nullptr, identity);
        if (!description.empty()) {
            fileDevice_ = description;
            SetItemText(IDC_CONNECT_FILE, record_.parametersFile);
            SetItemText(IDC_CONNECT_DEVICE, description);
        }
    }
    // If no name matches, nothing is selected and Connect stays disabled. With duplicate names the
    // last one wins, as the loop does not stop at the first.
    for (size_t i = 0; i < ports_.size(); ++i)
        if (ports_[i].Name() == record_.channelName) ports->SetSelection(static_cast<int>(i));
    Wx()->Bind(wxEVT_HELP, [this](wxHelpEvent&) {
        ShowHelpTopic(ConnectHelpTopic(GetItemText(IDC_CONNECT_PORT), HelpFamily()));
    });
    Wx()->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        OnGestureDoubleClick();
        e.Skip();
    });
    // The hook sees keys before the focused control does. Without Skip, typing into the fields
    // would stop working; the mouse handlers pass their events on for the same reason.
    Wx()->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        OnGestureKey(e.GetKeyCode());
        e.Skip();
    });
    Wx()->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        OnGestureRightClick();
        e.Skip();
    });
    FillAccessLevels();
    // Setting the selection from code raises no change event, so the fields for the chosen port
    // are brought up by this direct call.
    OnPortChanged();
    return true;
}

// Gives -1 for no selection and also for the install offer, whose index lies past the end of
// ports_. Callers may index ports_ with any other result.
int CdlgConnectDrive::SelectedPort() const {
    const auto* ports = ItemAs<wxComboBox>(IDC_CONNECT_PORT);
    const int index = ports ? ports->GetSelection() : -1;
    return index >= 0 && index < static_cast<int>(ports_.size()) ? index : -1;
}

// 0xFFFF stands for no port at all. An entry whose type is not a port kind counts as offline.
uint16_t CdlgConnectDrive::SelectedKind() const {
    const int index = SelectedPort();
    if (index < 0) return 0xFFFF;
    return IsPortKind(ports_[index].type) ? ports_[index].type : ck::kOffline;
}

// Reads the texts as typed, including those of hidden controls; StoreFields, StoreConnect and
// StoreSelect are told which kind or port they belong to.
ConnectFields CdlgConnectDrive::ReadFields() const {
    ConnectFields f;
    f.pcTimeout = GetItemText(IDC_CONNECT_PC_TIMEOUT);
    f.baudRate = GetItemText(IDC_CONNECT_BAUD);
    f.nodeId = GetItemText(IDC_CONNECT_NODE);
    f.subnetId = GetItemText(IDC_CONNECT_SUBNET_ID);
    f.timeout = GetItemText(IDC_CONNECT_TIMEOUT);
    f.netId = GetItemText(IDC_CONNECT_NETID);
    f.address = GetItemText(IDC_CONNECT_ADDRESS);
    const auto* subnet = ItemAs<wxComboBox>(IDC_CONNECT_SUBNET_TYPE);
    // The second entry, EtherCAT, gives 4. CANopen gives 2, and so does a list with nothing
    // selected.
    f.subnetType = subnet && subnet->GetSelection() == 1 ? 4 : 2;
    return f;
}

// The reverse of ReadFields. A subnet type other than 4 shows as CANopen, so a stored 0 would be
// read back as 2.
void CdlgConnectDrive::WriteFields(const ConnectFields& f) {
    SetItemText(IDC_CONNECT_PC_TIMEOUT, f.pcTimeout);
    if (auto* baud = ItemAs<wxComboBox>(IDC_CONNECT_BAUD)) baud->SetValue(wxString::FromUTF8(f.baudRate));
    SetItemText(IDC_CONNECT_NODE, f.nodeId);
    SetItemText(IDC_CONNECT_SUBNET_ID, f.subnetId);
    SetItemText(IDC_CONNECT_TIMEOUT, f.timeout);
    SetItemText(IDC_CONNECT_NETID, f.netId);
    SetItemText(IDC_CONNECT_ADDRESS, f.address);
    if (auto* subnet = ItemAs<wxComboBox>(IDC_CONNECT_SUBNET_TYPE))
        subnet->SetSelection(f.subnetType == 4 ? 1 : 0);
}

// Must run before shownKind_ changes, since the fields still hold the text typed for that kind.
void CdlgConnectDrive::StoreShownFields() {
    // Switching back shows what was typed; a value that does not fit is simply not kept.
    if (IsPortKind(shownKind_)) StoreFields(shownKind_, ReadFields(), record_);
}

void CdlgConnectDrive::ShowKind(uint16_t kind) {
    // Both groups are hidden first because the kinds share rows; showing the new one alone would
    // leave the old controls beneath it.
    for (int id : AllKindControls()) ShowItem(id, false);
    for (int id : OfflineControls()) ShowItem(id, false);
    // Set before the call to OnNodeChanged below, which decides by the kind now shown.
    shownKind_ = kind;
    if (kind == ck::kOffline) {
        for (int id : OfflineControls()) ShowItem(id, true);
        SetItemText(IDC_CONNECT_CONNECT, "Go offline");
        // Going offline needs a chosen device or a readable parameters file, so the button depends
        // on those and not on the port alone.
        EnableItem(IDC_CONNECT_CONNECT, OfflineConnectEnabled(deviceChosen_, fileDevice_));
    } else {
        SetItemText(IDC_CONNECT_CONNECT, "Connect");
        EnableItem(IDC_CONNECT_CONNECT, kind != 0xFFFF);
        for (int id : KindControls(kind)) ShowItem(id, true);
        if (kind == ck::kBridge || kind == ck::kTwinCat) ShowItem(IDC_CONNECT_NETID_SELECT, true);
        // The fields are overwritten from the record, so text that was not stored beforehand is
        // lost here. OnPortChanged stores it first.
        WriteFields(FieldsFromRecord(kind, record_));
    }
    // Done after the fields are written, because the note depends on the new node text as well as
    // on the kind.
    OnNodeChanged();
    if (Wx()) Wx()->Layout();
}

// The order matters: typed text is saved under the old kind, the install offer is dealt with, and
// only then is the new kind shown.
void CdlgConnectDrive::OnPortChanged() {
    StoreShownFields();
    auto* ports = ItemAs<wxComboBox>(IDC_CONNECT_PORT);
    if (ports && installOffer_ >= 0 && ports->GetSelection() == installOffer_) {
        const std::string program = foundation::kProgramName;
        const std::string text = std::string("To use ") + kLibraryName + " it must be installed first.\n" +
                                 "After installation completion please restart " + program + ".\n\n" +
                                 "Would you like to install " + kLibraryName + "?";
        if (platform::Prompts().MessageBox(text, program, platform::MB_YESNO | platform::MB_ICONQUESTION) ==
            platform::IDYES)
            OpenWithDesktop(LibraryInstallerPath());
        // Nothing to connect through until the program starts again with the library.
        ports->SetSelection(wxNOT_FOUND);
    }
    ShowKind(SelectedKind());
}

// Starts in the folder of the file already chosen, otherwise in the drive's parameter folder. If
// neither is known, the spec is left as it came.
void CdlgConnectDrive::OnSelectFileStart(platform::ui::FileDialogSpec& spec) const {
    if (!record_.parametersFile.empty())
        spec.initial = std::filesystem::path(record_.parametersFile).parent_path();
    else if (drive_ != nullptr && !drive_->ParameterFolder().empty())
        spec.initial = drive_->ParameterFolder();
}

// Runs on each edit of the node id and at the end of ShowKind, so the note follows both the kind
// and the number.
void CdlgConnectDrive::OnNodeChanged() {
    ShowItem(IDC_CONNECT_NOTE, DebugNoteShown(shownKind_, GetItemText(IDC_CONNECT_NODE)));
}

// True means the caller must stop and leave the dialog open. The focus moves to the field at
// fault, and 0 means there is none to point at.
bool CdlgConnectDrive::Refused(const ConnectStore& store) {
    if (store.ok) return false;
    platform::Prompts().MessageBox(store.message, store.caption, platform::MB_OK | platform::MB_ICONWARNING);
    if (store.focus != 0) FocusItem(store.focus);
    return true;
}

void CdlgConnectDrive::OnConnect() {
    const int index = SelectedPort();
    if (index < 0) return;
    const drive::_CHANNELINFO& port = ports_[index];
    if (!IsPortKind(port.type)) {
        // The same test that enables the button, repeated so that the record is not filled without
        // a device.
        if (!OfflineConnectEnabled(deviceChosen_, fileDevice_)) return;
        record_.channelName = port.Name();
        record_.channelIndex = port.index;
        record_.channelType = ck::kOffline;
        // Clears one bit and keeps the others: 0x07 becomes 0x05. The cast brings the unsigned
        // result back to eight bits.
        record_.flags = static_cast<uint8_t>(record_.flags & ~0x02u);
        EndDialog(platform::IDOK);
        return;
    }
    // A refusal has already been shown to the user, so the dialog stays open for a correction.
    if (Refused(StoreConnect(port, ReadFields(), record_))) return;
    EndDialog(platform::IDOK);
}

void CdlgConnectDrive::OnSelect() {
    const int index = SelectedPort();
    if (index < 0) return;
    ConnectStore store;
    const int result = StoreSelect(ports_[index], ReadFields(), record_, store);
    // A result of 0 means there is nothing to end the dialog with. Other values become the
    // dialog's result, and Run hands the scan codes on to its caller.
    if (Refused(store) || result == 0) return;
    EndDialog(result);
}

// A file counts as valid if a device description can be read from it. The record is changed only
// after that test, so a refused file leaves it as it was.
bool CdlgConnectDrive::ChooseParametersFile(const std::string& path) {
    std::string description, identity, loadError;
    drive::ReadParamFileIdentity(description, path, nullptr, identity, &loadError);
    if (description.empty()) {
        fileDevice_.clear();
        // The button may stay enabled after a bad file, if a device was chosen earlier.
        EnableItem(IDC_CONNECT_CONNECT, OfflineConnectEnabled(deviceChosen_, fileDevice_));
        platform::Prompts().MessageBox("Selected file is not a valid parameters file" +
                                           (loadError.empty() ? "" : "\r\n\r\n" + loadError),
                                       "Connect device", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    fileDevice_ = description;
    record_.driveDescription = description;
    record_.parametersFile = path;
    // Marks the offline data as coming from the user's file; ChooseDevice sets the opposite.
    record_.userParamFile = true;
    SetItemText(IDC_CONNECT_DEVICE, description);
    SetItemText(IDC_CONNECT_FILE, path);
    EnableItem(IDC_CONNECT_CONNECT, true);
    return true;
}

void CdlgConnectDrive::OnSelectFile() {
    platform::ui::FileDialogSpec spec;
    spec.title = "Select parameters file";
    spec.filter = "Parameters file (*.xml)|*.xml";
    spec.defaultExtension = "xml";
    spec.mustExist = true;
    OnSelectFileStart(spec);
    // No value comes back when the user cancels, and the earlier choice then stays.
    if (const auto chosen = platform::ui::ChooseFileToOpen(Wx(), spec))
        ChooseParametersFile(chosen->string());
}

// The counterpart of ChooseParametersFile. An empty description is refused before the record is
// touched.
bool CdlgConnectDrive::ChooseDevice(const std::string& descr, uint32_t hw, uint32_t sw, uint32_t swVer,
                                    uint32_t build, const foundation::CIdentity& identity) {
    if (descr.empty()) {
        deviceChosen_ = false;
        EnableItem(IDC_CONNECT_CONNECT, OfflineConnectEnabled(deviceChosen_, fileDevice_));
        platform::Prompts().MessageBox("Invalid device selected", "Connect device",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    record_.hw = hw;
    record_.sw = sw;
    record_.swRev = swVer;
    record_.build = build;
    record_.identity = identity;
    record_.driveDescription = descr;
    // A device replaces a file chosen earlier, so the path, its flag, fileDevice_ and the shown
    // name are cleared together. Leaving one behind would mix two sources.
    record_.parametersFile.clear();
    record_.userParamFile = false;
    deviceChosen_ = true;
    fileDevice_.clear();
    SetItemText(IDC_CONNECT_DEVICE, descr);
    SetItemText(IDC_CONNECT_FILE, "");
    EnableItem(IDC_CONNECT_CONNECT, true);
    return true;
}

void CdlgConnectDrive::OnSelectDevice() {
    record_.driveDescription.clear();
    foundation::CXmlDocument list;
    if (drive_) drive_->ConnectionWindow().GetVocabularyList(list);
    // The dialog gets a pointer into list, which therefore has to live until the dialog is done. A
    // root without a name means no list was loaded, and null is passed instead.
    packages::ui::CdlgSelectConfigurationFile dialog(list.Root().Name().empty() ? nullptr : &list.Root(),
                                                     foundation::GetBrandList(), nullptr, nullptr);
    if (dialog.DoModal(Wx()) != platform::IDOK) return;
    ChooseDevice(SelectedDeviceText(dialog.descr, dialog.identity.code), dialog.hw, dialog.sw, dialog.swVer,
                 dialog.build, dialog.identity);
}

void CdlgConnectDrive::FillAccessLevels() {
    auto* access = ItemAs<wxComboBox>(IDC_CONNECT_ACCESS);
    if (!access) return;
    // The list is filled again after each change of level; without clearing it the entries would
    // double.
    access->Clear();
    const foundation::CAuthorizations& users = foundation::GetAuthorizations();
    const foundation::CUserFullDev* current = users.GetCurrentUser();
    for (const foundation::CUserFullDev& user : users.GetFullUsers()) {
        access->Append(wxString::FromUTF8(user.title));
        // Users are matched by title. The entry was just appended, so its index is the count less
        // one: the third entry gets index 2. Without a current user nothing is selected.
        if (current && current->title == user.title)
            access->SetSelection(static_cast<int>(access->GetCount()) - 1);
    }
}

void CdlgConnectDrive::OnGestureDoubleClick() {
    // Starts the gesture afresh: a key remembered from an unfinished one is dropped.
    gestureArmed_ = true;
    gestureKey_ = 0;
}

// Only the first key after the double click counts; later ones are ignored until the gesture is
// started again or completed.
void CdlgConnectDrive::OnGestureKey(int keyCode) {
    if (gestureArmed_ && gestureKey_ == 0) gestureKey_ = keyCode;
}

std::string CdlgConnectDrive::OnGestureRightClick() {
    if (!gestureArmed_ && gestureKey_ == 0) return {};
    // Lower case is folded to upper case, so 'f' and 'F' give the same result. Other codes pass
    // unchanged.
    const int key = gestureKey_ >= 'a' && gestureKey_ <= 'z' ? gestureKey_ - 'a' + 'A' : gestureKey_;
    const std::string level = key == 'F' ? "factory" : key == 'I' ? "integrator" : "user";
    gestureArmed_ = false;
    gestureKey_ = 0;
    // The level is set before the list is refilled, because FillAccessLevels selects whoever is
    // current at that moment. The callback comes last and so sees both done.
    foundation::GetAuthorizations().SetUser(level);
    FillAccessLevels();
    if (accessChanged) accessChanged();
    return level;
}

// Two questions may follow each other: leaving the program, then, in host mode only, going back
// offline. Answering no to both leaves the dialog open. No is the default for the first, so a
// stray Enter does not exit.
void CdlgConnectDrive::OnClose() {
    if (platform::Prompts().MessageBox(
            "Exit program!", foundation::kProgramName,
            platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) == platform::IDYES) {
        EndDialog(kConnectResultExit);
        return;
    }
    // Run for the peer tool: the user may go back to the configuration it gave.
    if (drive_ == nullptr || !drive_->IsHostMode()) return;
    // Falls back to the program's name when the drive has no description, so the question never
    // shows a gap.
    const std::string title =
        drive_->State().description.empty() ? foundation::kProgramName : drive_->State().description;
    if (platform::Prompts().MessageBox("Would you like to return offline into " + title + " ?",
                                       "New connection",
                                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    drive_->RestartConnection(false);
    // Run reports this ending as 2, the same as an ordinary cancel; the restart itself has already
    // been requested from the drive.
    EndDialog(platform::IDCANCEL);
}

void OpenWithDesktop(const std::filesystem::path& file) {
    // The desktop's opener picks the program for the file (the software installer for a package).
    const wxString path = wxString::FromUTF8(file.string());
    // The path is passed as an argument of its own, so spaces in it need no quoting. The array
    // must end with a null, and path has to stay alive during the call since wc_str points into
    // it.
    const wchar_t* argv[] = {L"xdg-open", path.wc_str(), nullptr};
    // Asynchronous, so the dialog does not wait for the installer to finish.
    wxExecute(argv, wxEXEC_ASYNC);
}

// Builds the path without checking it; OnInitDialog tests that the file exists before it offers
// the installation.
std::filesystem::path LibraryInstallerPath() {
    return foundation::GetProgramFolder() / "Extra" / "GvtCliSetup.deb";
}

// "Drive" with 12 gives "Drive 12", while 0 or 40000 gives plain "Drive". An empty name stays
// empty whatever the number, which lets ChooseDevice recognise an invalid selection.
std::string SelectedDeviceText(const std::string& device, int number) {
    if (device.empty() || number < 1 || number > 32767) return device;
    return device + " " + std::to_string(number);
}

int CConnectDriveDialog::Run(const std::vector<drive::_CHANNELINFO>& channels,
                             drive::CConnectionRecord& record) {
    CdlgConnectDrive dialog(channels, record, drive_);
    // Passed on before the dialog runs, so a change of access level reaches the owner while the
    // window is still open.
    dialog.accessChanged = accessChanged;
    const int result = dialog.DoModal(parent_);
    // 1 means the record is ready to connect with. Exit and the two scan codes go through
    // unchanged, and any other ending, such as a cancel, becomes 2.
    if (result == platform::IDOK) return 1;
    if (result == kConnectResultExit || result == kConnectResultBridgeScan ||
        result == kConnectResultTwinCatScan)
        return result;
    return 2;
}

}  // namespace app
