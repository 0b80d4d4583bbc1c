#include "app/MainDlg.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/bmpbuttn.h>
#include <wx/choicdlg.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "app/DlgDriveErrors.h"
#include "app/DlgMaintenanceWindows.h"
#include "app/DlgOptions.h"
#include "app/MessageDialogs.h"
#include "app/Startup.h"
#include "controls/ComboBoxExt.h"
#include "controls/StaticColor.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "drive/ui/Lamps.h"
#include "foundation/BrandList.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "packages/FirmwareDownload.h"
#include "packages/ui/ConfigFileDialogs.h"
#include "packages/ui/DlgDownloadFirmware.h"
#include "platform/LockCheck.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Images.h"

namespace app {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

// The engine's answer for a name the drive's vocabulary lacks.
constexpr int kNameItemMissing = -303;
// The I/O points' columns in dialog units: where the first starts, their pitch, and the rows of
// their names (one line tall; a name that wraps grows upwards from there).
constexpr int kIoColumnLeft = 49;
constexpr int kIoColumnPitch = 25;
constexpr int kIoOutputLabelTop = 101;
constexpr int kIoInputLabelTop = 136;
constexpr int kIoLabelHeight = 8;
// Pixels between a name and the lamp under it.
constexpr int kIoNameToLamp = 2;
// "Save/Export parameters...".
constexpr uint32_t kCmdSaveExportParameters = 32840;

std::vector<ControlSpec> Layout() {
    std::vector<ControlSpec> c;
    auto add = [&c](int id, ControlKind kind, const std::string& text, unsigned st, DluRect r) {
        c.emplace_back(id, kind, text, st, r);
    };
    // Show variables.
    add(IDC_MAIN_SHOW_GROUP, ControlKind::GroupBox, "Show variables:", 0, {0, 0, 254, 91});
    for (int k = 0; k < 4; ++k) {
        // Place of the filtering combo that the dialog creates over it.
        add(kShowComboIds[k], ControlKind::Custom, "", 0, {4, 11 + 19 * k, 157, 14});
        add(kShowValueIds[k], ControlKind::Static, "", style::Sunken | style::Right,
            {162, 11 + 19 * k, 60, 12});
        add(kShowUnitIds[k], ControlKind::Static, "", 0, {225, 13 + 19 * k, 26, 8});
    }
    // Analog inputs.
    add(IDC_MAIN_ANALOG_GROUP, ControlKind::GroupBox, "", 0, {255, 0, 169, 91});
    for (int k = 0; k < 4; ++k) {
        add(kAnalogTitleIds[k], ControlKind::Static, "Analog input " + std::to_string(k) + ":", style::Hidden,
            {260, 9 + 20 * k, 60, 8});
        add(kAnalogBarIds[k], ControlKind::Progress, "", style::Hidden, {260, 18 + 20 * k, 90, 7});
        add(kAnalogEditIds[k], ControlKind::Edit, "", style::Hidden | style::ReadOnly,
            {354, 14 + 20 * k, 43, 12});
        add(kAnalogUnitIds[k], ControlKind::Static, "", style::Hidden, {400, 16 + 20 * k, 22, 8});
    }
    add(IDC_MAIN_XUL_PICTURE, ControlKind::Picture, "", style::Hidden, {279, 5, 60, 40});
    // Drive errors.
    add(IDC_MAIN_ERRORS_GROUP, ControlKind::GroupBox, "Drive errors:", 0, {425, 0, 100, 66});
    add(IDC_MAIN_WARNING_LABEL, ControlKind::Static, "Warning:", 0, {428, 15, 68, 8});
    add(IDC_MAIN_FAULT_LABEL, ControlKind::Static, "Fault:", 0, {428, 31, 68, 8});
    add(IDC_MAIN_WARNING_LED, ControlKind::Picture, "", 0, {498, 12, 10, 10});
    add(IDC_MAIN_FAULT_LED, ControlKind::Picture, "", 0, {498, 28, 10, 10});
    add(IDC_MAIN_HISTORY, ControlKind::Button, "History...", style::Hidden, {428, 46, 46, 14});
    add(IDC_MAIN_SHOW_ERRORS, ControlKind::Button, "Show errors", 0, {476, 46, 46, 14});
    add(IDC_MAIN_LOOP_LABEL, ControlKind::Static, "Loop type:", 0, {428, 70, 40, 8});
    add(IDC_MAIN_LOOP_VALUE, ControlKind::Static, "", style::Sunken, {468, 68, 56, 12});
    // Digital I/O.
    add(IDC_MAIN_IO_GROUP, ControlKind::GroupBox, "", 0, {0, 90, 525, 87});
    add(IDC_MAIN_DIGITAL_OUTPUT, ControlKind::Static, "Digital output:", 0, {4, 108, 44, 18});
    add(IDC_MAIN_DIGITAL_INPUT, ControlKind::Static, "Digital input:", 0, {4, 145, 44, 18});
    for (int i = 0; i < 16; ++i) {
        // A function's name wider than its place ends in "...": the whole name is its tip.
        add(IDC_MAIN_OUT_LABEL_FIRST + i, ControlKind::Static, "OUT " + std::to_string(i),
            style::Hidden | style::Ellipsis,
            {kIoColumnLeft + kIoColumnPitch * i, kIoOutputLabelTop, kIoColumnPitch - 1, kIoLabelHeight});
        add(kOutputLedIds[i], ControlKind::Picture, "", style::Hidden, {52 + 25 * i, 110, 10, 10});
        // Over the output's lamp: a button that shows the lamp and toggles the output (made over
        // this place, CreateOutputButtons).
        add(kOutputButtonIds[i], ControlKind::Custom, "", style::Hidden, {52 + 25 * i, 110, 10, 10});
        add(kInputLabelIds[i], ControlKind::Static, "IN " + std::to_string(i),
            style::Hidden | style::Ellipsis,
            {kIoColumnLeft + kIoColumnPitch * i, kIoInputLabelTop, kIoColumnPitch - 1, kIoLabelHeight});
        add(kInputLedIds[i], ControlKind::Picture, "", style::Hidden, {51 + 25 * i, 148, 10, 10});
    }
    add(IDC_MAIN_ENABLE_LABEL, ControlKind::Static, "Operation enable:", 0, {4, 163, 60, 8});
    add(IDC_MAIN_ENABLE_LED, ControlKind::Picture, "", 0, {66, 162, 10, 10});
    add(IDC_MAIN_ENABLE_BUTTON, ControlKind::Button, "on/off", 0, {80, 160, 30, 13});
    add(IDC_MAIN_BRAKE_LABEL, ControlKind::Static, "Motor braked:", style::Disabled, {130, 163, 50, 8});
    add(IDC_MAIN_BRAKE_LED, ControlKind::Picture, "", 0, {182, 162, 10, 10});
    add(IDC_MAIN_BRAKE_BUTTON, ControlKind::Button, "on/off", style::Disabled, {196, 160, 30, 13});
    add(IDC_MAIN_SUPPLY_PICTURE, ControlKind::Picture, "", style::Hidden, {440, 100, 80, 70});
    // Drive status row.
    add(IDC_MAIN_STATUS_GROUP, ControlKind::GroupBox, "", 0, {0, 176, 525, 27});
    add(IDC_MAIN_POSITION_LABEL, ControlKind::Static, "Position:", 0, {4, 188, 30, 8});
    add(IDC_MAIN_POSITION, ControlKind::Static, "", style::Sunken | style::Right, {36, 186, 60, 12});
    add(IDC_MAIN_POSITION_UNIT, ControlKind::Static, "", 0, {98, 188, 24, 8});
    add(IDC_MAIN_SPEED_LABEL, ControlKind::Static, "Speed:", 0, {126, 188, 26, 8});
    add(IDC_MAIN_SPEED, ControlKind::Static, "", style::Sunken | style::Right, {152, 186, 60, 12});
    add(IDC_MAIN_SPEED_UNIT, ControlKind::Static, "", 0, {214, 188, 24, 8});
    add(IDC_MAIN_STATE_LABEL, ControlKind::Static, "Drive status:", 0, {242, 188, 46, 8});
    add(IDC_MAIN_STATE, ControlKind::Static, "", style::Sunken, {290, 186, 100, 12});
    add(IDC_MAIN_PLC_LABEL, ControlKind::Static, "PLC program:", 0, {396, 188, 46, 8});
    add(IDC_MAIN_PLC, ControlKind::Static, "", style::Sunken, {444, 186, 76, 12});
    // Supply rows (value beside the label, unit after it) over the status row's place.
    for (size_t r = 0; r < kSupplyRows.size(); ++r) {
        const SupplyRow& row = kSupplyRows[r];
        const int x = 4 + 175 * static_cast<int>(r % 3), y = 206 + 14 * static_cast<int>(r / 3);
        add(row.label, ControlKind::Static, row.caption, style::Hidden, {x, y + 2, 78, 8});
        // A row of texts ("400 VAC three phase") has no unit: its value takes the unit's place too.
        const bool text = row.unit[0] == '\0';
        add(row.value, ControlKind::Static, "", style::Hidden | style::Sunken | (text ? 0u : style::Right),
            {x + 80, y, text ? 91 : 52, 12});
        add(IDC_SUPPLY_UNIT_FIRST + static_cast<int>(r), ControlKind::Static, row.unit, style::Hidden,
            {x + 134, y + 2, 20, 8});
    }
    // Identity.
    add(IDC_MAIN_CONNECTED_TO, ControlKind::Static, "Connected to:", 0, {4, 264, 50, 8});
    add(IDC_MAIN_IDENTITY, ControlKind::Edit, "", style::ReadOnly, {56, 262, 300, 12});
    add(IDC_MAIN_IDENTITY_FILE, ControlKind::Edit, "", style::ReadOnly, {360, 262, 165, 12});
    // ---- drive-program identity display ----
    // Under the status row, where only the supply and regulator families have rows of their own.
    add(IDC_MAIN_PROGRAM_LABEL, ControlKind::Static, "Program:", style::Hidden, {4, 208, 50, 8});
    add(IDC_MAIN_PROGRAM_NAME, ControlKind::Edit, "", style::Hidden | style::ReadOnly, {56, 206, 300, 12});
    add(IDC_MAIN_PROGRAM_DETAIL, ControlKind::Edit, "", style::Hidden | style::ReadOnly, {360, 206, 165, 12});
    return c;
}

}  // namespace

// ---- commands posted to the dialog ----
// The dialog's own part of the commands; the rest goes to the frame's site when there is one.
class CPelmoraDlg::CommandSite : public CMainDlgCommandSite {
  public:
    explicit CommandSite(CPelmoraDlg& dialog) : dialog_(dialog) {}
    bool IsXulFamily() const override { return dialog_.family_ == DriveFamily::Xul; }
    bool IsIntegratedMotorFamily() const override {
        return dialog_.outerSite_ != nullptr && dialog_.outerSite_->IsIntegratedMotorFamily();
    }
    void CloseFrameWindows() override {
        if (dialog_.outerSite_) dialog_.outerSite_->CloseFrameWindows();
    }
    void RereadProgramIdentity() override {
        // ---- drive-program identity display ----
        dialog_.RefreshProgramIdentity();
        if (dialog_.outerSite_) dialog_.outerSite_->RereadProgramIdentity();
    }
    void ClearProgramName() override {
        // ---- drive-program identity display ----
        dialog_.SetItemText(IDC_MAIN_PROGRAM_NAME, "");
        if (dialog_.outerSite_) dialog_.outerSite_->ClearProgramName();
    }
    void RunOptionsDialog() override {
        CdlgOptions options(dialog_.drive_, dialog_.scopeVisible_, nullptr, OptionsChoices());
        options.SetUnitsChanged(dialog_.scopeUnitsRefresh_);
        options.DoModal(dialog_.Wx());
        // The choices (written by its pages as they change) are the program's settings: kept at
        // once, not only at the end of the run.
        std::string error;
        if (!dialog_.drive_.WriteProgramSettings(&error))
            platform::Prompts().MessageBox(error, "Options", platform::MB_OK | platform::MB_ICONWARNING);
    }
    ProgramChoices OptionsChoices() override {
        return dialog_.outerSite_ ? dialog_.outerSite_->OptionsChoices() : ProgramChoices{};
    }
    void UpdateDriveInfo() override { dialog_.UpdateDriveInfo(); }
    void AnalogWrite() override {
        const int k = dialog_.editedView_;
        if (k < 0) return;
        dialog_.WriteAnalogValue(static_cast<size_t>(k), dialog_.GetItemText(kAnalogEditIds[k]));
    }
    std::string ProgramName() const override {
        return dialog_.outerSite_ ? dialog_.outerSite_->ProgramName() : CMainDlgCommandSite::ProgramName();
    }

    // ---- file commands ----
    std::optional<std::filesystem::path> ChooseFileToOpen(const FileChoice& choice) override {
        return platform::ui::ChooseFileToOpen(dialog_.Wx(), Spec(choice));
    }
    std::optional<std::filesystem::path> ChooseFileToSave(const FileChoice& choice) override {
        return platform::ui::ChooseFileToSave(dialog_.Wx(), Spec(choice));
    }
    std::optional<std::filesystem::path> ChooseConfigurationFile() override {
        foundation::CXmlDocument list;
        if (dialog_.drive_.ConnectionWindow().GetVocabularyList(list) > 0) {
            packages::ui::CdlgSelectConfigurationFile choice(&list.Root(), foundation::GetBrandList(),
                                                             nullptr, nullptr);
            if (choice.DoModal(dialog_.Wx()) != platform::IDOK || choice.file.empty()) return std::nullopt;
            return std::filesystem::path(choice.folder) / choice.file;
        }
        // No index of the configuration files: the file itself.
        FileChoice choice;
        choice.title = "Select configuration file";
        choice.filter = kConfigurationFileFilter;
        choice.folder = DocumentsFolder();
        return ChooseFileToOpen(choice);
    }
    platform::WindowHandle OwnerHandle() const override { return dialog_.Handle(); }
    wxWindow* BusyParent() override { return dialog_.Wx() ? wxGetTopLevelParent(dialog_.Wx()) : nullptr; }
    void CloseOscilloscope() override {
        if (dialog_.outerSite_) dialog_.outerSite_->CloseOscilloscope();
    }
    void CloseDriveSetup() override {
        if (dialog_.outerSite_) dialog_.outerSite_->CloseDriveSetup();
    }
    drive::CParamFileImportDrive* ParameterImportDrive() override {
        return dialog_.outerSite_ ? dialog_.outerSite_->ParameterImportDrive() : nullptr;
    }
    std::filesystem::path CommandLineConfiguration() const override {
        return dialog_.outerSite_ ? dialog_.outerSite_->CommandLineConfiguration() : std::filesystem::path();
    }
    bool LoadProgramSettings(const std::filesystem::path& file) override {
        return dialog_.outerSite_ && dialog_.outerSite_->LoadProgramSettings(file);
    }
    bool SaveProgramSettings(const std::filesystem::path& file, std::string* error) override {
        if (dialog_.outerSite_) return dialog_.outerSite_->SaveProgramSettings(file, error);
        return CMainDlgCommandSite::SaveProgramSettings(file, error);
    }
    void ConfigurationLoaded() override {
        if (dialog_.outerSite_) dialog_.outerSite_->ConfigurationLoaded();
        dialog_.RestoreShowVariables();
    }
    void StoreMessageBarPlacement() override {
        if (dialog_.outerSite_) dialog_.outerSite_->StoreMessageBarPlacement();
    }
    void RunArchiveDialog() override {
        if (dialog_.outerSite_) dialog_.outerSite_->RunArchiveDialog();
    }
    bool StartFirmwareUpdateCheck(int code) override {
        return dialog_.outerSite_ && dialog_.outerSite_->StartFirmwareUpdateCheck(code);
    }
    // ---- maintenance dialogs ----
    int RunPermanentMemoryDialog() override {
        const int result = app::RunPermanentMemoryDialog(dialog_.drive_, dialog_.Wx());
        // ---- drive-program identity display ----
        // The dialog may have saved the program.
        dialog_.RefreshProgramIdentity();
        return result;
    }
    // Firmware download
    bool HasFirmwareDownloadDialog() const override { return true; }
    int RunFirmwareDownloadDialog() override {
        packages::ui::CdlgDownloadFirmware download(dialog_.drive_, 0);
        return download.DoModal(dialog_.Wx());
    }

  private:
    static platform::ui::FileDialogSpec Spec(const FileChoice& choice) {
        platform::ui::FileDialogSpec spec;
        spec.title = choice.title;
        spec.filter = choice.filter;
        spec.defaultExtension = choice.extension;
        spec.initial = choice.name.empty() ? choice.folder : choice.folder / choice.name;
        return spec;
    }
    CPelmoraDlg& dialog_;
};

CPelmoraDlg::CPelmoraDlg(wxWindow* parent, drive::CQd& drive) : ControlHost(Layout()), drive_(drive) {
    auto* panel =
        new wxPanel(parent, wxID_ANY, wxPoint(0, 0), parent->ConvertDialogToPixels(wxSize(544, 276)));
    Attach(panel);
    BuildControls(panel);
    MakeLedBitmaps();
    // Live values in bold on coloured fields: green on black for the chosen variables, blue on
    // white for the rest.
    wxFont bold = panel->GetFont().Bold();
    auto overlay = [&](int id, platform::COLORREF text, platform::COLORREF background) {
        wxWindow* item = Item(id);
        if (!item) return;
        const bool shown = item->IsShown();
        auto* label = new controls::CStaticColor();
        if (!label->CreateOverItem(panel, id, text, background)) {
            delete label;
            return;
        }
        label->SetFont(bold);
        label->Show(shown);
        overlays_[id] = label;
    };
    for (int id : kShowValueIds) overlay(id, 0x00FF00, 0x000000);
    for (int id : {IDC_MAIN_POSITION, IDC_MAIN_SPEED, IDC_MAIN_STATE, IDC_MAIN_PLC, IDC_MAIN_LOOP_VALUE})
        overlay(id, 0xFF0000, 0xFFFFFF);
    for (const SupplyRow& row : kSupplyRows) overlay(row.value, 0xFF0000, 0xFFFFFF);
    for (int id : {IDC_MAIN_FAULT_LED, IDC_MAIN_WARNING_LED, IDC_MAIN_BRAKE_LED, IDC_MAIN_ENABLE_LED})
        SetLed(id, kLedOff);
    for (int i = 0; i < 16; ++i) {
        SetLed(kInputLedIds[i], kLedOff);
        SetLed(kOutputLedIds[i], kLedOff);
    }
    CreateShowCombos();
    CreateOutputButtons();
    for (int i = 0; i < 16; ++i)
        OnCommand(kOutputButtonIds[i], Notify::Clicked, [this, i] { ToggleOutput(i); });
    OnCommand(IDC_MAIN_BRAKE_BUTTON, Notify::Clicked, [this] { OnBrakeButton(); });
    // "Operation enable: on/off": the same toggle as the menu's (the regulator's enable command).
    OnCommand(IDC_MAIN_ENABLE_BUTTON, Notify::Clicked, [this] {
        if (family_ == DriveFamily::Xul)
            Post(foundation::kMainDlgXulEnableMessage, drive_.IsNotOperational() ? 0 : 1);
        else
            Post(foundation::kMainDlgDriveEnableMessage);
        platform::ui::DropFocus(Wx());
    });
    OnCommand(IDC_MAIN_SHOW_ERRORS, Notify::Clicked, [this] { ShowErrorsWindow(); });
    // Another tab shown: the status groups and their timers stop until the page shows again. The
    // wire work runs after the toolkit's notice, not inside it.
    Wx()->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        Wx()->CallAfter([this] { OnShownChanged(); });
    });
    // A double-click on the page counts only while a drive is identified.
    Wx()->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        if (drive_.IsConnected()) e.Skip();
    });
    // "History...": the diagnosis history window (the commands own it).
    OnCommand(IDC_MAIN_HISTORY, Notify::Clicked,
              [this] { commands_->OpenDiagHistory(wxGetTopLevelParent(Wx())); });
    for (size_t k = 0; k < 4; ++k) {
        auto* edit = ItemAs<wxTextCtrl>(kAnalogEditIds[k]);
        if (!edit) continue;
        edit->Bind(wxEVT_SET_FOCUS, [this, k, edit](wxFocusEvent& e) {
            const int v = viewSlots_[k];
            if (v >= 0 && views_[v].writable && views_[v].valid) {
                edit->SetEditable(true);
                views_[v].hold = 1000;
                editedView_ = static_cast<int>(k);
            }
            e.Skip();
        });
        edit->Bind(wxEVT_KILL_FOCUS, [this, k, edit](wxFocusEvent& e) {
            edit->SetEditable(false);
            // A write under way (its busy window, its message) keeps the typed text.
            if (viewSlots_[k] >= 0 && writingView_ != static_cast<int>(k)) views_[viewSlots_[k]].hold = 3;
            if (editedView_ == static_cast<int>(k)) editedView_ = -1;
            e.Skip();
        });
        edit->Bind(wxEVT_KEY_DOWN, [this, k](wxKeyEvent& e) {
            if ((e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) &&
                editedView_ == int(k)) {
                // Written from the dialog's own message, after this key's handling.
                Post(kMainDlgAnalogWriteMessage, k);
                return;
            }
            e.Skip();
        });
    }
    // ---- commands posted to the dialog ----
    commandSite_ = std::make_unique<CommandSite>(*this);
    commands_ = std::make_unique<CMainDlgCommands>(drive_, *commandSite_);
    // Firmware update: the drive object judges firmware files through the container reader.
    drive_.SetFirmwareInfoReader(packages::FirmwareContainerReader());
    for (unsigned message : MainDlgCommandMessages())
        OnMessageId(message, [this, message](uintptr_t wParam, intptr_t lParam) {
            return commands_->Handle(message, wParam, lParam);
        });
    OnInitDialog();
    // ---- drive-program identity display ----
    drive_.Hooks().stopProgramInfoRefresh = StopProgramRefreshHook{this};
}

CPelmoraDlg::~CPelmoraDlg() {
    // ---- drive-program identity display ----
    // The next connection's dialog may already have put its own hook in.
    auto& hook = drive_.Hooks().stopProgramInfoRefresh;
    if (const auto* mine = hook.target<StopProgramRefreshHook>(); mine && mine->dialog == this)
        hook = nullptr;
    StopProgramInfoRefresh();
    StopStatusGroups(false);
}

void CPelmoraDlg::OnDestroy() {
    StopProgramInfoRefresh();
    AskSaveOfflineChanges();
    StopStatusGroups(false);
    if (errorsWindow_) errorsWindow_->DestroyWindow();
    started_ = false;
    ControlHost::OnDestroy();
}

// ---- drive errors window ----
bool DriveAllowsFaultReset(drive::CQd& drive) {
    if (!drive.IsConnected() || drive.IsOffline() || drive.State().bootOnly) return false;
    // The reset writes the warning and alarm words and the controlword: the drive lets it when
    // its dictionary lets each be written.
    const auto& state = drive.State();
    const bool xul =
        FamilyOf(state.className == "supply", state.className == "kwz", state.group) == DriveFamily::Xul;
    for (const std::string& name : {state.errorWordCells[1], state.errorWordCells[3],
                                    std::string(xul ? "Controlword" : "controlword")}) {
        uint8_t writable = 0;
        if (drive.GetCellInfo(name, nullptr, nullptr, &writable) != 0 || writable == 0) return false;
    }
    return true;
}

void CPelmoraDlg::ShowErrorsWindow() {
    if (!errorsWindow_ || !errorsWindow_->IsAlive()) {
        errorsWindow_ =
            std::make_unique<CdlgErrorDialog>(drive_, errorList_.Node(), DriveAllowsFaultReset(drive_));
        if (!errorsWindow_->Create(wxGetTopLevelParent(Wx()))) {
            errorsWindow_.reset();
            return;
        }
    }
    errorsWindow_->ShowWindow(true);
    errorsWindow_->Wx()->Raise();
}

void CPelmoraDlg::MakeLedBitmaps() {
    ledBitmaps_ = drive::ui::MakeLampBitmaps(Wx()->GetBackgroundColour());
}

int CPelmoraDlg::LedSlot(int id) const {
    auto it = ledSlots_.find(id);
    return it == ledSlots_.end() ? -1 : it->second;
}

void CPelmoraDlg::SetLed(int id, int slot) {
    auto it = ledSlots_.find(id);
    if (it != ledSlots_.end() && it->second == slot) return;
    ledSlots_[id] = slot;
    if (auto* picture = ItemAs<wxStaticBitmap>(id)) picture->SetBitmap(*ledBitmaps_[slot]);
    // An output's lamp is what its button shows.
    for (size_t i = 0; i < kOutputLedIds.size(); ++i)
        if (kOutputLedIds[i] == id)
            if (auto* button = ItemAs<wxBitmapButton>(kOutputButtonIds[i]))
                button->SetBitmap(*ledBitmaps_[slot]);
}

void CPelmoraDlg::CreateOutputButtons() {
    for (size_t i = 0; i < kOutputButtonIds.size(); ++i) {
        wxWindow* place = Item(kOutputButtonIds[i]);
        if (place == nullptr) continue;
        // The toolkit's own size around the lamp: a button squeezed below it draws badly and
        // complains.
        auto* button = new wxBitmapButton(place->GetParent(), kOutputButtonIds[i], *ledBitmaps_[kLedOff],
                                          wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        const wxSize size = button->GetBestSize();
        const wxRect at = place->GetRect();
        button->SetSize(at.x + (at.width - size.x) / 2, at.y + (at.height - size.y) / 2, size.x, size.y);
        button->SetToolTip(wxString::Format("OUT %d", static_cast<int>(i)));
        button->Hide();
        AdoptItem(kOutputButtonIds[i], button);
        place->Destroy();
    }
}

void CPelmoraDlg::ShowControl(int id, bool show) {
    auto it = overlays_.find(id);
    if (it != overlays_.end())
        it->second->Show(show);
    else
        ShowItem(id, show);
}

bool CPelmoraDlg::IsControlShown(int id) const {
    auto it = overlays_.find(id);
    return it != overlays_.end() ? it->second->IsShown() : IsItemShown(id);
}

void CPelmoraDlg::SetText(int id, const std::string& text) {
    if (auto it = overlays_.find(id); it != overlays_.end()) {
        if (it->second->Text() == text) return;
        it->second->SetText(text);
        SetItemText(id, text);  // the item under it keeps the same text
        return;
    }
    // Never under the user's typing, and only when the text changed: the kit's one rule.
    drive::ui::RefreshText(*this, id, text);
}

CellView CPelmoraDlg::View(const std::string& name) const {
    auto it = cells_.find(name);
    if (it == cells_.end()) return {};
    return {it->second.Status(), it->second.Value()};
}

bool CPelmoraDlg::CheckScreenOnce(platform::Registry& registry, const std::string& key) {
    static bool checked = false;
    static bool goOn = true;
    if (checked) return goOn;
    checked = true;
    const uint32_t largeFonts = registry.GetDword(platform::Scope::User, key, "LargeFonts").value_or(0);
    const uint32_t smallScreen = registry.GetDword(platform::Scope::User, key, "SmallScreen").value_or(0);
    const int screenWidth = wxDisplay(Wx()).GetGeometry().GetWidth();
    // The pages lay themselves out by it.
    drive_.State().screenWidth = screenWidth;
    const ScreenCheck check =
        CheckScreen(Wx()->GetContentScaleFactor(), screenWidth, largeFonts, smallScreen);
    goOn = !check.closeAtOnce;
    for (ScreenQuestion question : check.ask) {
        if (!goOn) break;
        CdlgMessageBox box(2);
        box.SetMessage(question == ScreenQuestion::LargeFonts ? kLargeFontsQuestion : kSmallScreenQuestion,
                       "Start program", false);
        const MessageBoxAnswer answer = InterpretMessageBoxCode(box.DoModal(Wx()));
        if (answer.suppress)
            registry.SetDword(platform::Scope::User, key,
                              question == ScreenQuestion::LargeFonts ? "LargeFonts" : "SmallScreen",
                              answer.proceed ? kRememberedYes : kRememberedNo);
        goOn = answer.proceed;
    }
    return goOn;
}

void CPelmoraDlg::UpdateDriveInfo() {
    const auto& state = drive_.State();
    const std::string user = drive_.Identity().userDriveName;
    const std::string prefix = user.empty() ? "" : user + " - ";
    std::string text;
    std::string file = state.descriptionFile.empty()
                           ? std::string()
                           : "xml: " + std::filesystem::path(state.descriptionFile).filename().string();
    if (drive_.IsOffline()) {
        // The version of the opened configuration, when it names one.
        const foundation::CIdentity& opened = drive_.Checker().GetFirmwareIdentity();
        const bool versioned =
            opened.IsValid() && ((opened.version.major >= 1 && opened.version.major <= 32767) ||
                                 (opened.version.minor >= 1 && opened.version.minor <= 32767));
        text = prefix + state.description + (versioned ? " v. " + opened.version.GetText() : std::string());
    } else if (!drive_.IsConnected()) {
        drive_.GetConnectionText(text);
        file.clear();
    } else if (state.bootOnly) {
        text = prefix + " FIRMWARE MISSING: BOOT ONLY !";
    } else {
        text = prefix + state.description + (state.versionText.empty() ? "" : " " + state.versionText);
    }
    SetItemText(IDC_MAIN_IDENTITY, text);
    SetItemText(IDC_MAIN_IDENTITY_FILE, file);
}

void CPelmoraDlg::ApplyLayout() {
    ioColumnsShown_.clear();
    const auto& state = drive_.State();
    family_ = FamilyOf(state.className == "supply", state.className == "kwz", state.group);
    const PanelLayout layout = FamilyLayout(family_, twoChannels_, drive_.Description().loopTypeCaption);
    for (const auto& [id, shown] : layout.shown) ShowControl(id, shown);
    for (const auto& [id, caption] : layout.captions)
        if (!caption.empty()) SetItemText(id, caption);
    for (const auto& [id, resource] : layout.pictures) {
        auto* picture = ItemAs<wxStaticBitmap>(id);
        wxImage image = platform::ui::LoadImageResource(resource).ConvertToImage();
        if (picture == nullptr || !image.IsOk()) continue;
        const wxColour back = Wx()->GetBackgroundColour();
        image.Replace(255, 255, 255, back.Red(), back.Green(), back.Blue());
        picture->SetBitmap(wxBitmap(image));
    }
    PlaceLoopValue();
    for (size_t r = 0; r < kSupplyRows.size(); ++r)
        ShowControl(IDC_SUPPLY_UNIT_FIRST + static_cast<int>(r), IsControlShown(kSupplyRows[r].value));
    const char* group = family_ == DriveFamily::Xul      ? "Xul errors:"
                        : family_ == DriveFamily::Supply ? "Supply errors:"
                        : family_ == DriveFamily::Kwz    ? "Kwz errors:"
                                                         : nullptr;
    if (group) SetItemText(IDC_MAIN_ERRORS_GROUP, group);
    ReadEnumerations();
    if (family_ == DriveFamily::Xul && !dips_[0]) {
        const foundation::CXmlNode* data = drive_.DriveData();
        const foundation::CXmlNode* node = data ? data->FindNode("Extra\\DipSwitch") : nullptr;
        // Right of the enable row: the regulator shows no digital inputs and outputs there.
        const wxPoint first = Wx()->ConvertDialogToPixels(wxPoint(115, 93));
        dips_[0] = std::make_unique<CDlgXulDipswitch>(Wx(), first, IDC_MAIN_DIP_ACTUAL_VALUE);
        dips_[0]->LoadFunctions("Actual dip-switch", node);
        const wxPoint second(first.x + dips_[0]->Window()->GetSize().x + 10, first.y);
        dips_[1] = std::make_unique<CDlgXulDipswitch>(Wx(), second, IDC_MAIN_DIP_STARTUP_VALUE);
        dips_[1]->LoadFunctions("Startup dip-switch", node);
        // The value fields are the dialog's own controls to whoever reads them.
        for (size_t i = 0; i < CDlgXulDipswitch::kShownFunctions; ++i) {
            if (auto* value = dips_[0]->ValueLabel(i))
                AdoptItem(IDC_MAIN_DIP_ACTUAL_VALUE + static_cast<int>(i), value);
            if (auto* value = dips_[1]->ValueLabel(i))
                AdoptItem(IDC_MAIN_DIP_STARTUP_VALUE + static_cast<int>(i), value);
        }
    }
}

void CPelmoraDlg::PlaceLoopValue() {
    wxWindow* label = Item(IDC_MAIN_LOOP_LABEL);
    wxWindow* value = Item(IDC_MAIN_LOOP_VALUE);
    if (label == nullptr || value == nullptr) return;
    // The template's places: the caption, then its value on the same line.
    const wxPoint at = Wx()->ConvertDialogToPixels(wxPoint(428, 70));
    const wxSize labelSize = Wx()->ConvertDialogToPixels(wxSize(40, 8));
    const wxPoint valueAt = Wx()->ConvertDialogToPixels(wxPoint(468, 68));
    const wxSize valueSize = Wx()->ConvertDialogToPixels(wxSize(56, 12));
    wxRect labelPlace(at, labelSize), valuePlace(valueAt, valueSize);
    // A caption longer than its place (the regulator's "ControlMode") takes the row's width, and
    // its value goes under it.
    if (label->GetTextExtent(label->GetLabel()).x > labelSize.x) {
        const int width = valuePlace.GetRight() + 1 - at.x;
        labelPlace = wxRect(wxPoint(at.x, valueAt.y - 1), wxSize(width, labelSize.y));
        valuePlace = wxRect(wxPoint(at.x, labelPlace.GetBottom() + 2), wxSize(width, valueSize.y));
    }
    label->SetSize(labelPlace);
    value->SetSize(valuePlace);
    if (auto it = overlays_.find(IDC_MAIN_LOOP_VALUE); it != overlays_.end()) it->second->SetSize(valuePlace);
}

void CPelmoraDlg::BuildAnalogViews() {
    views_.clear();
    viewSlots_.fill(-1);
    for (int k = 0; k < 4; ++k)
        for (int id : {kAnalogTitleIds[k], kAnalogBarIds[k], kAnalogEditIds[k], kAnalogUnitIds[k]})
            ShowControl(id, false);
    for (const auto& list : drive_.Parameters().ioLists) {
        if (list->analog == 0 || list->address < 0 || list->address > 3 || list->elements.empty()) continue;
        if (viewSlots_[list->address] >= 0) continue;
        const drive::Cio_ListElement& e = *list->elements.front();
        AnalogScaling scaling{e.displayMin, e.displayMax, e.deviceMin,
                              e.deviceMax,  e.displayMin, e.displayMax};
        AnalogView view = BuildAnalogView(list->vocabularyName, scaling);
        uint8_t isSigned = 0, writable = 0;
        uint32_t size = 4;
        if (!drive_.IsOffline() &&
            drive_.GetCellInfo(list->vocabularyName, &isSigned, &size, &writable) == 0) {
            view.size = size == 1 || size == 2 ? size : 4;
            view.isSigned = isSigned != 0;
            view.writable = writable != 0;
        }
        const int k = list->address;
        viewSlots_[k] = static_cast<int>(views_.size());
        views_.push_back(view);
        SetItemText(kAnalogTitleIds[k], list->hardwareName);
        SetItemText(kAnalogUnitIds[k], e.unit);
        if (auto* bar = ItemAs<wxGauge>(kAnalogBarIds[k]))
            bar->SetRange(std::max(1, static_cast<int>(view.rawMax) - static_cast<int>(view.rawMin)));
        for (int id : {kAnalogTitleIds[k], kAnalogBarIds[k], kAnalogEditIds[k], kAnalogUnitIds[k]})
            ShowControl(id, true);
    }
}

void CPelmoraDlg::FirstRead(int32_t unanswered) {
    const auto& state = drive_.State();
    std::vector<std::string> names = {state.statusWordCell, kInputsVariable, kOutputsVariable};
    for (const std::string& word : state.errorWordCells) names.push_back(word);
    if (family_ == DriveFamily::Servo) names.push_back(kBrakeTypeVariable);
    if (family_ == DriveFamily::Xul) names.insert(names.end(), {"DipSwitch", "DipSwitchConfig"});
    if (inputPolarity_) names.push_back(kInputPolarityVariable);
    // The value fields. The channel count comes with this read: a supply's second channel is
    // read anyway and shown only on a two-channel supply.
    for (const PanelBinding& row :
         PanelBindings(family_, true, drive_.IsProgrammable(), state.statusWordCell, state.controlModeCell))
        if (std::find(names.begin(), names.end(), row.binding.variable) == names.end())
            names.push_back(row.binding.variable);
    for (const auto& list : drive_.Parameters().ioLists)
        if (!list->vocabularyName.empty()) names.push_back(list->vocabularyName);
    twoChannels_ = false;
    historyAvailable_ = false;
    if (drive_.IsOffline() || !drive_.IsConnected()) return;
    // The layout's and the History button's reads ride in the same group: a drive that stopped
    // answering costs the page one time-out.
    const size_t panelReads = names.size();
    names.push_back(kHistorySizeVariable);
    if (family_ == DriveFamily::Supply) names.push_back(kChannelCountVariable);
    // One slot per read, sized from the list; a slot the group never reached stays "not executed".
    std::vector<uint32_t> values(names.size(), 0);
    std::vector<int32_t> results(names.size(), kReadNotExecuted);
    const int code =
        unanswered != 0 ? unanswered : OnWire([&] { return drive_.ReadCells(names, values, results); });
    for (size_t i = panelReads; i < names.size(); ++i) {
        if (FirstReadStatus(code, results[i]) != drive::kCellValid) continue;
        if (names[i] == kHistorySizeVariable) historyAvailable_ = true;
        if (names[i] == kChannelCountVariable) twoChannels_ = values[i] == 2;
    }
    names.resize(panelReads);
    for (size_t i = 0; i < names.size(); ++i) {
        drive::CParamDw& cell = cells_[names[i]];
        const uint8_t status = FirstReadStatus(code, results[i]);
        cell.Set(status == drive::kCellValid ? values[i] : cell.Value(), status);
    }
    for (const auto& list : drive_.Parameters().ioLists) {
        const drive::CParamDw& cell = cells_[list->vocabularyName];
        const engine::CCellHolder::Reading reading = cell.Read();
        list->state.Set(reading.value, reading.status);
    }
}

void CPelmoraDlg::Start() {
    stoppedOnHide_ = false;
    const bool online = drive_.IsConnected() && !drive_.IsOffline();
    // The engine's cyclic reads wait while the groups change. A drive that left the pass under way
    // unanswered costs the user that one time-out, not a second one for the first read.
    int32_t unanswered = 0;
    if (online) OnWire([&] { return drive_.PauseCyclicReads(&unanswered); });
    if (!started_) {
        started_ = true;
        const auto& state = drive_.State();
        family_ = FamilyOf(state.className == "supply", state.className == "kwz", state.group);
        uint8_t isSigned = 0, writable = 0;
        uint32_t size = 0;
        inputPolarity_ =
            online && drive_.GetCellInfo(kInputPolarityVariable, &isSigned, &size, &writable) == 0;
        FirstRead(unanswered);
        bindings_ = PanelBindings(family_, twoChannels_, drive_.IsProgrammable(), state.statusWordCell,
                                  state.controlModeCell);
        ApplyLayout();
        if (!drive_.IsProgrammable())
            for (int id : {IDC_MAIN_PLC_LABEL, IDC_MAIN_PLC}) ShowControl(id, false);
        const bool offline = drive_.IsOffline();
        EnableItem(IDC_MAIN_SHOW_ERRORS, !offline);
        EnableItem(IDC_MAIN_ERRORS_GROUP, !offline);
        EnableItem(IDC_MAIN_WARNING_LABEL, !offline);
        EnableItem(IDC_MAIN_FAULT_LABEL, !offline);
        ShowControl(IDC_MAIN_WARNING_LED, !offline);
        ShowControl(IDC_MAIN_FAULT_LED, !offline);
        const bool boot = !offline && drive_.State().bootOnly;
        if (boot) EnableItem(IDC_MAIN_SHOW_ERRORS, false);
        for (size_t k = 0; k < 4; ++k) {
            controls::CComboBoxExt* combo = showCombos_[k];
            if (!combo) continue;
            combo->Model().ResetContent();
            combo->Model().AddString("");
            if (!boot)
                for (const auto& variable : drive_.Parameters().variables)
                    combo->Model().AddString(variable->title);
            combo->Model().curSel = 0;
            combo->Model().editText.clear();
            combo->Sync();
            combo->Enable(!boot);
        }
        if (!boot) RestoreShowVariables();
        UpdateDriveInfo();
        ShowControl(IDC_MAIN_HISTORY, drive_.IsConnected() && !drive_.IsOffline() && historyAvailable_);
        // One error list for the counters here and for the errors window's tree.
        errorList_.Load(drive_.DriveData(), drive::LoadDefaultErrorList());
        errors_ = errorList_.Definitions();
        BuildAnalogViews();
        StatusPass();
        FastPass();
        // ---- drive-program identity display ----
        const bool program = ShowsProgramIdentity();
        for (int id : {IDC_MAIN_PROGRAM_LABEL, IDC_MAIN_PROGRAM_NAME, IDC_MAIN_PROGRAM_DETAIL})
            ShowControl(id, program);
        if (program && !boot) RefreshProgramIdentity();
        Post(kMainDlgStartupChecksMessage);
        // In no control (a read-only field with the focus shows a caret; an analog input's edit
        // would not be refreshed): the refresh never writes into the field that has the focus.
        platform::ui::DropFocus(Wx());
    }
    CreateStatusGroups();
    if (online)
        OnWire([this] {
            drive_.AcquireIoGroup(kIoGroupUser);
            return drive_.ResumeCyclicReads();
        });
}

// ---- drive-program identity display ----
bool CPelmoraDlg::ShowsProgramIdentity() const {
    return drive_.IsProgrammable() && drive_.IsConnected() && !drive_.IsOffline() &&
           (family_ == DriveFamily::Servo || family_ == DriveFamily::Kwz);
}

void CPelmoraDlg::RefreshProgramIdentity() {
    if (!IsAlive() || !ShowsProgramIdentity()) return;
    // A read under way may have started before the program changed: another follows it.
    if (programRefresh_.IsRunning())
        programRereadPending_ = true;
    else if (!programRefresh_.Start())
        return;
    SetTimer(kTimerProgramIdentity, kProgramIdentityPollMs);
}

void CPelmoraDlg::StopProgramInfoRefresh() {
    if (IsAlive() && HasTimer(kTimerProgramIdentity)) KillTimer(kTimerProgramIdentity);
    programRereadPending_ = false;
    // A read under way ends at its exchange with the drive: waited for beside the window, which a
    // silent drive would otherwise hold for the link's time-out. A window going away waits where
    // it is.
    if (programRefresh_.IsRunning() && IsAlive() && !IsDestroying() && platform::IsWindowThread())
        OnWire([this] {
            programRefresh_.Stop();
            return 0;
        });
    else
        programRefresh_.Stop();
}

void CPelmoraDlg::ShowProgramIdentity(const drive::ProgramIdentity& identity) {
    programShown_ = identity;
    SetItemText(IDC_MAIN_PROGRAM_NAME, identity.name);
    SetItemText(IDC_MAIN_PROGRAM_DETAIL, identity.detail);
}

void CPelmoraDlg::Stop() {
    stoppedOnHide_ = false;
    StopStatusGroups(true);
}

void CPelmoraDlg::OnShownChanged() {
    if (!IsAlive() || !started_) return;
    const bool shown = Wx()->IsShown();
    if (!shown && !stoppedOnHide_ && (slowGroup_ != -1 || fastGroup_ != -1 || HasTimer(kTimerFast))) {
        StopStatusGroups(true);
        stoppedOnHide_ = true;
    } else if (shown && stoppedOnHide_) {
        stoppedOnHide_ = false;
        if (drive_.IsConnected()) Start();
    }
}

void CPelmoraDlg::Refresh() {
    StatusPass();
    FastPass();
}

void CPelmoraDlg::CreateStatusGroups() {
    const bool online = drive_.IsConnected() && !drive_.IsOffline();
    const auto& state = drive_.State();
    // The names and their cells are made here, on the window thread; the worker only takes the
    // cells' addresses.
    std::vector<std::string> slowNames, fastNames;
    bool brake = false;
    if (online && slowGroup_ == -1) {
        slowNames = {state.errorWordCells[0], state.errorWordCells[1], state.errorWordCells[2],
                     state.errorWordCells[3], state.statusWordCell};
        if (family_ == DriveFamily::Servo) slowNames.push_back(kBrakeTypeVariable);
        if (family_ == DriveFamily::Xul) slowNames.insert(slowNames.end(), {"DipSwitch", "DipSwitchConfig"});
        if (inputPolarity_) slowNames.push_back(kInputPolarityVariable);
        for (const PanelBinding& row : bindings_)
            if (row.slow &&
                std::find(slowNames.begin(), slowNames.end(), row.binding.variable) == slowNames.end())
                slowNames.push_back(row.binding.variable);
        const CellView brakeType = View(kBrakeTypeVariable);
        brake = family_ == DriveFamily::Servo && brakeType.Valid() && brakeType.value != 0;
    }
    if (online && fastGroup_ == -1) {
        fastNames = {kInputsVariable};
        for (const PanelBinding& row : bindings_)
            if (!row.slow) fastNames.push_back(row.binding.variable);
        fastNames.push_back(kOutputsVariable);
        for (const AnalogView& view : views_) fastNames.push_back(view.variable);
    }
    if (!slowNames.empty() || !fastNames.empty()) {
        std::vector<drive::CParamDw*> slowCells, fastCells;
        for (const std::string& name : slowNames) slowCells.push_back(&cells_[name]);
        for (const std::string& name : fastNames) fastCells.push_back(&cells_[name]);
        drive::CParamDw* brakeCell = &cells_[kBrakeStatusVariable];
        int slow = -1, fast = -1, brakeId = 0;
        OnWire([&] {
            if (!slowNames.empty()) {
                slow = drive_.CreateCellGroup();
                if (slow >= 0) {
                    for (size_t i = 0; i < slowNames.size(); ++i)
                        drive_.AddCellToGroup(slow, slowNames[i], *slowCells[i], 0);
                    if (brake) brakeId = drive_.AddCellToGroup(slow, kBrakeStatusVariable, *brakeCell, 0);
                    drive_.ExecuteGroup(slow, 1, kSlowGroupMs);
                }
            }
            if (!fastNames.empty()) {
                fast = drive_.CreateCellGroup();
                if (fast >= 0)
                    for (size_t i = 0; i < fastNames.size(); ++i)
                        drive_.AddCellToGroup(fast, fastNames[i], *fastCells[i], 0);
            }
            return 0;
        });
        if (!slowNames.empty()) {
            slowGroup_ = slow;
            if (slow >= 0 && brake) brakeVariable_ = brakeId > 0 ? brakeId : 0;
        }
        if (!fastNames.empty() && fast >= 0) {
            fastGroup_ = fast;
            creatingGroups_ = true;
            showVariableIds_.fill(-1);
            for (size_t k = 0; k < 4; ++k) OnShowVariableChanged(k);
            creatingGroups_ = false;
            OnWire([this, fast] { return drive_.ExecuteGroup(fast, 1, kFastGroupMs); });
        }
    }
    if (!HasTimer(kTimerFast)) stats_.clear();
    if (!HasTimer(kTimerFast)) SetTimer(kTimerFast, kFastPeriodMs);
    if (!HasTimer(kTimerStatus)) SetTimer(kTimerStatus, kStatusPeriodMs);
    if (!HasTimer(kTimerIdentity)) SetTimer(kTimerIdentity, kIdentityPeriodMs);
}

int CPelmoraDlg::OnWire(const std::function<int()>& work, const std::string& failure) {
    drive::ui::DriveCall call(drive_, Wx() ? wxGetTopLevelParent(Wx()) : nullptr);
    const int rc = call.Run(work);
    if (rc != 0 && !failure.empty()) drive::ui::ReportDriveError(call, failure);
    return rc;
}

void CPelmoraDlg::AskSaveOfflineChanges() {
    drive::CQd::COperationFlags& ops = drive_.Operations();
    if (!drive_.IsOffline() || !ops.offlineModified) return;
    // Asked once: the answer stands for this configuration.
    ops.offlineModified = false;
    if (platform::Prompts().MessageBox("One or more parameters has been modified. Save it?",
                                       "Save parameters file",
                                       platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
        return;
    const int rc = drive_.SaveParametersFileAs(drive_.OwnerWindow(), drive::kParamSaveXml);
    if (rc == drive::kParamFileDone || rc == drive::kParamFileReadErrors)
        platform::Prompts().MessageBox("Parameters file successfully saved", "Save parameters",
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CPelmoraDlg::StopStatusGroups(bool wireAllowed) {
    if (IsAlive()) {
        KillTimer(kTimerFast);
        KillTimer(kTimerStatus);
        KillTimer(kTimerIdentity);
    }
    const int fast = fastGroup_, slow = slowGroup_;
    fastGroup_ = slowGroup_ = -1;
    brakeVariable_ = 0;
    showVariableIds_.fill(-1);
    const auto remove = [this, fast, slow] {
        nameRefresh_.Stop();
        if (fast != -1) drive_.RemoveGroup(fast);
        if (slow != -1) drive_.RemoveGroup(slow);
        drive_.ReleaseIoGroup(kIoGroupUser);
        return 0;
    };
    // A window going away waits where it is: no events may reach it any more.
    if (wireAllowed)
        OnWire(remove);
    else
        remove();
}

void CPelmoraDlg::OnTimer(unsigned id) {
    // ---- drive-program identity display ----
    if (id == kTimerProgramIdentity) {
        if (programRefresh_.IsRunning()) return;
        if (auto identity = programRefresh_.TakeResult()) ShowProgramIdentity(*identity);
        const bool again = programRereadPending_ && programRefresh_.Start();
        programRereadPending_ = false;
        if (!again) KillTimer(kTimerProgramIdentity);
        return;
    }
    TimerStats& stats = stats_[id];
    const auto now = std::chrono::steady_clock::now();
    if (stats.passes++ > 0)
        stats.maxGapMs =
            std::max(stats.maxGapMs, std::chrono::duration<double, std::milli>(now - stats.last).count());
    stats.last = now;
    if (id == kTimerFast) FastPass();
    // A pass that may go to the wire waits for its next turn while a call holds the window.
    if (drive::ui::DriveCallRunning()) return;
    if (id == kTimerStatus) StatusPass();
    if (id == kTimerIdentity) IdentityPass();
}

void CPelmoraDlg::StatusPass() {
    if (!drive_.IsOffline() && drive_.State().bootOnly) return;
    TakeDriveName();
    const auto& names = drive_.State().errorWordCells;
    // Roles: dynamic warning, warning, dynamic alarm, alarm.
    const std::array<CellView, 4> words = {View(names[0]), View(names[1]), View(names[2]), View(names[3])};
    SetLed(IDC_MAIN_FAULT_LED, ErrorLed(words[kFDynamic], words[kFRetentive], kLedRed));
    SetLed(IDC_MAIN_WARNING_LED, ErrorLed(words[kWDynamic], words[kWRetentive], kLedOrange));
    // The pages read the dynamic words from the second set: an unreadable word stays unreadable.
    if (auto* second = drive_.Parameters().data2.get()) {
        for (int i : {0, 1}) {
            drive::CParamDw& target = second->diagnostic.cells[i];
            const CellView& word = words[i == 0 ? kFDynamic : kWDynamic];
            target.Set(word.Valid() ? word.value : 0, word.status);
        }
    }
    UpdateDigitalIoLayout();
    const ErrorCounts counts = CountErrors(errors_, {names[0], names[1], names[2], names[3]}, words);
    SetText(IDC_MAIN_WARNING_LABEL, WarningLabel(counts));
    SetText(IDC_MAIN_FAULT_LABEL, FaultLabel(counts));
    SetText(IDC_MAIN_SPEED_UNIT, drive_.Units().SelectedLabel(drive::CUnitConversion::kVelocity));
    SetText(IDC_MAIN_POSITION_UNIT, drive_.Units().SelectedLabel(drive::CUnitConversion::kPosition));
    switch (family_) {
        case DriveFamily::Servo: {
            const BrakeAction action = BrakeGroupAction(true, View(kBrakeTypeVariable), brakeVariable_ > 0);
            if (action != BrakeAction::None && slowGroup_ >= 0) {
                const int group = slowGroup_, previous = brakeVariable_;
                drive::CParamDw* cell = &cells_[kBrakeStatusVariable];
                int id = 0;
                OnWire([&] {
                    drive_.StopGroup(group);
                    if (action == BrakeAction::Remove)
                        drive_.RemoveGroupVariable(group, previous);
                    else
                        id = drive_.AddCellToGroup(group, kBrakeStatusVariable, *cell, 0);
                    return drive_.ExecuteGroup(group, 1, kSlowGroupMs);
                });
                brakeVariable_ = action == BrakeAction::Remove ? 0 : (id > 0 ? id : 0);
            }
            const CellView brakeType = View(kBrakeTypeVariable);
            if (brakeType.Valid()) {
                const bool on = brakeType.value != 0;
                EnableItem(IDC_MAIN_BRAKE_LABEL, on);
                EnableItem(IDC_MAIN_BRAKE_BUTTON, on);
                ShowControl(IDC_MAIN_BRAKE_LED, on);
            }
            if (brakeVariable_ > 0) SetLed(IDC_MAIN_BRAKE_LED, BrakeLed(View(kBrakeStatusVariable)));
            break;
        }
        case DriveFamily::Xul: {
            const CellView actual = View("DipSwitch"), startup = View("DipSwitchConfig");
            // A setting that can no longer be read is not shown as the last one read.
            const auto show = [](CDlgXulDipswitch* window, const CellView& cell) {
                if (window == nullptr) return;
                if (cell.Valid())
                    window->SetSwitches(cell.value);
                else if (cell.status == drive::kCellReadError)
                    window->ShowReadError();
            };
            show(dips_[0].get(), actual);
            show(dips_[1].get(), startup);
            // A state that can no longer be read is not shown as the last one read.
            if (View(drive_.State().statusWordCell).status == drive::kCellReadError)
                SetLed(IDC_MAIN_ENABLE_LED, kLedUnknown);
            else
                SetLed(IDC_MAIN_ENABLE_LED, drive_.IsNotOperational() ? kLedGreen : kLedOff);
            break;
        }
        case DriveFamily::Supply:
        case DriveFamily::Kwz:
            // Their values are the value fields' (ShowRows).
            break;
    }
}

std::vector<drive::ui::Binding> CPelmoraDlg::Bindings() const {
    std::vector<drive::ui::Binding> rows;
    for (const PanelBinding& row : bindings_) rows.push_back(row.binding);
    return rows;
}

void CPelmoraDlg::ReadAll() {
    FirstRead();
    const auto& state = drive_.State();
    bindings_ = PanelBindings(family_, twoChannels_, drive_.IsProgrammable(), state.statusWordCell,
                              state.controlModeCell);
    Refresh();
}

std::optional<std::string> CPelmoraDlg::RowText(const drive::ui::Binding& row) const {
    const CellView cell = View(row.variable);
    const auto& state = drive_.State();
    auto textOf = [](const auto& texts, auto key) {
        const auto it = texts.find(key);
        return it != texts.end() ? it->second : std::string();
    };
    switch (row.control) {
        case IDC_MAIN_POSITION:
        case IDC_MAIN_SPEED: {
            if (cell.status == drive::kCellReadError) return std::string("error");
            if (!cell.Valid()) return std::string();
            std::string text;
            drive_.Units().ToUserUnits(drive::ui::UnitIndex(row.quantity), cell.value, &text, true);
            return text;
        }
        case IDC_MAIN_PLC:
            if (!drive_.IsProgrammable()) return std::nullopt;
            return PlcStateText(cell);
        // A state or choice the drive can't tell keeps what it showed; one that can no longer be
        // read says so, never a stale state.
        case IDC_MAIN_STATE: {
            if (cell.status == drive::kCellReadError) return std::string("read error");
            if (!cell.Valid()) return std::nullopt;
            if (family_ == DriveFamily::Xul)
                return textOf(state.stateTexts, static_cast<int32_t>(cell.value & 0xFFFF));
            if (family_ == DriveFamily::Kwz) return textOf(enums_[0], cell.value);
            std::string name;
            drive::GetDriveStateName(drive::DriveStateFromStatusword(static_cast<int32_t>(cell.value)), name);
            return name;
        }
        case IDC_MAIN_LOOP_VALUE:
            if (cell.status == drive::kCellReadError) return std::string("read error");
            if (!cell.Valid()) return std::nullopt;
            return textOf(LoopTypeTexts(state.controlModeTexts, drive_.Description().loopTypes),
                          static_cast<int32_t>(static_cast<int16_t>(cell.value)));
        case IDC_SUPPLY_VAC:
        case IDC_SUPPLY_STATUS:
        case IDC_SUPPLY_ERROR:
            if (!cell.Valid()) return std::nullopt;
            return textOf(enums_[row.control == IDC_SUPPLY_VAC      ? 0
                                 : row.control == IDC_SUPPLY_STATUS ? 1
                                                                    : 2],
                          cell.value);
        case IDC_SUPPLY_BRAKE:
            return cell.Valid() ? std::to_string(cell.value) : std::string();
        case IDC_SUPPLY_LOCK:
            return FaultLockSeconds(cell);
        case IDC_SUPPLY_AVG2:
            if (family_ == DriveFamily::Xul) {
                char text[32] = "";
                if (cell.Valid()) std::snprintf(text, sizeof text, "%.03f", cell.value * 0.001);
                return std::string(text);
            }
            return SupplyTenths(cell);
        default:
            // The supply's and the regulator's measured values, in tenths.
            return SupplyTenths(cell);
    }
}

void CPelmoraDlg::ShowRows() {
    for (const PanelBinding& row : bindings_)
        if (const std::optional<std::string> text = RowText(row.binding)) SetText(row.binding.control, *text);
}

void CPelmoraDlg::UpdateDigitalIoLayout() {
    for (const auto& list : drive_.Parameters().ioLists) {
        if (list->analog != 0 || list->address < 0 || list->address > 15) continue;
        // The I/O group keeps the entry's state fresh: a function changed later shows here too.
        const CellView cell{list->state.Status(), list->state.Value()};
        if (!cell.Valid()) continue;
        const int i = list->address;
        std::string text = list->hardwareName;
        uint32_t mode = list->mode;
        for (const auto& e : list->elements)
            if (e->functionCode == cell.value) {
                text = e->name;
                mode = e->mode;
            }
        const bool output = mode == 1;
        if (text.empty()) text = (output ? "OUT " : "IN ") + std::to_string(i);
        text = IoPointLabel(i, text, drive_.Identity().hardwareRevision, drive_.State().hw);
        ShowControl(kInputLedIds[i], !output);
        ShowControl(kInputLabelIds[i], !output);
        // An output's lamp shows on its button.
        ShowControl(kOutputLedIds[i], false);
        ShowControl(kOutputButtonIds[i], output);
        ShowControl(IDC_MAIN_OUT_LABEL_FIRST + i, output);
        if (!output && text == "Disabled")
            disabledInputs_ |= 1u << i;
        else
            disabledInputs_ &= ~(1u << i);
        SetText(output ? IDC_MAIN_OUT_LABEL_FIRST + i : kInputLabelIds[i], text);
        if (auto* item = Item(output ? IDC_MAIN_OUT_LABEL_FIRST + i : kInputLabelIds[i])) {
            const wxString tip =
                wxString::FromUTF8((output ? "OUT " : "IN ") + std::to_string(i) + ": " + text);
            if (item->GetToolTipText() != tip) item->SetToolTip(tip);
        }
    }
    SpaceIoColumns();
}

void CPelmoraDlg::SpaceIoColumns() {
    // Each I/O point's column as wide as its name, as far as the group leaves room; past that the
    // names share the room and wrap above their lamps; a row too full even so (names that cannot
    // wrap) takes the whole width for itself, the outputs' row to the group's right end. So every
    // name shows whole.
    wxWindow* first = Item(kInputLabelIds[0]);
    if (first == nullptr) return;
    wxWindow* parent = first->GetParent();
    const auto px = [parent](int dlu) { return parent->ConvertDialogToPixels(wxPoint(dlu, 0)).x; };
    const int start = px(kIoColumnLeft);
    const int base = px(kIoColumnLeft + kIoColumnPitch) - start;
    // Between two names, a gap a reader sees as one.
    const int gap = px(4);
    // What the columns show now: measured and spaced again only when it changes (the status pass
    // comes here several times a second).
    std::string shown;
    for (int i = 0; i < 16; ++i)
        for (const int id : {kInputLabelIds[i], IDC_MAIN_OUT_LABEL_FIRST + i})
            if (const wxWindow* label = Item(id); label != nullptr && label->IsShown()) {
                shown += std::to_string(id) + ":" + label->GetLabel().utf8_string() + "\n";
                break;
            }
    // The supply's picture, when it shows, keeps the group's right end.
    const wxWindow* supply = Item(IDC_MAIN_SUPPLY_PICTURE);
    const bool picture = supply != nullptr && supply->IsShown();
    shown += picture ? "picture" : "";
    if (shown == ioColumnsShown_) return;
    ioColumnsShown_ = shown;
    // How many lines a name may take in each row: between the lamp under it and what is above
    // (the group's frame over the outputs, the outputs' buttons over the inputs).
    const auto rowLines = [&](int lampId, int aboveBottom) {
        const wxWindow* lamp = Item(lampId);
        const int tall = first->GetTextExtent("Ag").y;
        if (lamp == nullptr || tall <= 0) return 1;
        return std::max(1, (lamp->GetRect().y - kIoNameToLamp - aboveBottom) / tall);
    };
    const wxWindow* group = Item(IDC_MAIN_IO_GROUP);
    const wxWindow* button = Item(kOutputButtonIds[0]);
    const int outputLines = rowLines(kOutputButtonIds[0], group != nullptr ? group->GetRect().y + 4 : 0);
    const int inputLines =
        rowLines(kInputLedIds[0], button != nullptr ? button->GetRect().GetBottom() + 2 : 0);
    enum Row { kNone, kInputRow, kOutputRow };
    std::array<Row, 16> rows{};
    std::vector<IoColumnWidth> columns;
    size_t used = 0;
    for (int i = 0; i < 16; ++i) {
        IoColumnWidth column{base, base};
        for (const int id : {kInputLabelIds[i], IDC_MAIN_OUT_LABEL_FIRST + i})
            if (wxWindow* label = Item(id); label != nullptr && label->IsShown()) {
                const wxString text = label->GetLabel();
                std::vector<int> words;
                for (const wxString& word : wxSplit(text, ' ', '\0'))
                    if (!word.empty()) words.push_back(label->GetTextExtent(word).x);
                rows[i] = id == kInputLabelIds[i] ? kInputRow : kOutputRow;
                // A pixel more than the words measure, for the toolkit's rounding.
                const int wrapped = WrappedWidth(words, label->GetTextExtent(" ").x,
                                                 rows[i] == kInputRow ? inputLines : outputLines);
                column.least = std::max(base, wrapped + 1 + gap);
                column.whole = std::max(base, label->GetTextExtent(text).x + gap);
                used = static_cast<size_t>(i) + 1;
                break;
            }
        columns.push_back(column);
    }
    columns.resize(used);
    const int end = picture ? px(438) : px(523);
    const int room = end - start;
    std::vector<int> pitches = IoColumnPitches(columns, room);
    pitches.resize(16, base);
    std::array<int, 16> lefts{};
    int left = start;
    for (int i = 0; i < 16; ++i) {
        lefts[i] = left;
        left += pitches[i];
    }
    int wanted = 0;
    for (size_t i = 0; i < used; ++i) wanted += pitches[i];
    if (wanted > room) {
        for (const Row row : {kInputRow, kOutputRow}) {
            std::vector<IoColumnWidth> own;
            for (size_t i = 0; i < used; ++i)
                if (rows[i] == row) own.push_back(columns[i]);
            const std::vector<int> ownPitches = IoColumnPitches(own, room);
            int wide = 0;
            for (const int p : ownPitches) wide += p;
            int x = row == kInputRow ? start : std::max(start, end - wide);
            size_t k = 0;
            for (size_t i = 0; i < used; ++i)
                if (rows[i] == row) {
                    lefts[i] = x;
                    pitches[i] = ownPitches[k];
                    x += ownPitches[k++];
                }
        }
    }
    const wxSize line = parent->ConvertDialogToPixels(wxSize(0, kIoLabelHeight));
    const auto centre = [&](int id, int middle) {
        if (wxWindow* w = Item(id)) {
            const wxRect r = w->GetRect();
            w->SetSize(middle - r.width / 2, r.y, r.width, r.height);
        }
    };
    // Each column's name on one line at its left, just above its lamp (the output's button); then
    // each grows to its whole text where it can (wrapping upwards), once all have their places.
    std::vector<std::pair<wxWindow*, int>> placed;  // a shown name and its point
    std::array<int, 16> middles{};
    for (int i = 0; i < 16; ++i) {
        for (const auto& [nameId, lampId] : {std::pair{IDC_MAIN_OUT_LABEL_FIRST + i, kOutputButtonIds[i]},
                                             std::pair{kInputLabelIds[i], kInputLedIds[i]}}) {
            wxWindow* name = Item(nameId);
            const wxWindow* lamp = Item(lampId);
            if (name == nullptr || lamp == nullptr) continue;
            name->SetSize(lefts[i], lamp->GetRect().y - kIoNameToLamp - line.y, pitches[i] - gap, line.y);
            if (name->IsShown()) placed.emplace_back(name, i);
        }
        middles[i] = lefts[i] + px(57) - start;  // a column that shows no name: where the layout has it
    }
    for (const auto& [name, i] : placed) {
        platform::ui::FitText(name);
        // The lamps and the button centred under the name.
        const int shownWidth = std::min(name->GetSize().x, name->GetTextExtent(name->GetLabel()).x);
        middles[i] = name->GetPosition().x + shownWidth / 2;
    }
    for (int i = 0; i < 16; ++i) {
        centre(kOutputLedIds[i], middles[i]);
        centre(kOutputButtonIds[i], middles[i]);
        centre(kInputLedIds[i], middles[i]);
    }
}

void CPelmoraDlg::FastPass() {
    if (!drive_.IsOffline() && drive_.State().bootOnly) return;
    ShowRows();
    if (family_ == DriveFamily::Servo) {
        const CellView sw = View(drive_.State().statusWordCell);
        // A state that can no longer be read is not shown as the last one read.
        if (sw.Valid())
            SetLed(IDC_MAIN_ENABLE_LED, drive::DriveStateFromStatusword(static_cast<int32_t>(sw.value)) == 4
                                            ? kLedGreen
                                            : kLedOff);
        else if (sw.status == drive::kCellReadError)
            SetLed(IDC_MAIN_ENABLE_LED, kLedUnknown);
    }
    // Analog views.
    for (int k = 0; k < 4; ++k) {
        const int v = viewSlots_[k];
        if (v < 0) continue;
        AnalogView& view = views_[v];
        const CellView cell = View(view.variable);
        if (cell.status == drive::kCellReadError) {
            if (auto* bar = ItemAs<wxGauge>(kAnalogBarIds[k]); bar != nullptr && bar->GetValue() != 0)
                bar->SetValue(0);
            SetText(kAnalogEditIds[k], "read error");
            continue;
        }
        if (!cell.Valid()) continue;
        if (auto* bar = ItemAs<wxGauge>(kAnalogBarIds[k])) {
            const int64_t position = AnalogRaw(view, cell.value) - view.rawMin;
            // The toolkit lays the bar out anew at each value set, the same one included.
            const int value = static_cast<int>(std::clamp<int64_t>(position, 0, bar->GetRange()));
            if (bar->GetValue() != value) bar->SetValue(value);
        }
        if (view.hold <= 0)
            SetText(kAnalogEditIds[k], FormatAnalogValue(view, cell.value));
        else
            --view.hold;
    }
    // Digital I/O. The inputs as the user reads them: an active-low point is on when its level is low.
    // The polarity is applied here, not to the cell: a changed polarity shows at once, not only at
    // the inputs' next change.
    const CellView polarity = View(kInputPolarityVariable);
    drive_.SetInputPolarity(inputPolarity_ && polarity.Valid(), polarity.value);
    CellView inputs = View(kInputsVariable);
    inputs.value = drive_.ApplyInputPolarity(inputs.value);
    const CellView outputs = View(kOutputsVariable);
    if (inputs.status != drive::kCellNotRead && outputs.status != drive::kCellNotRead) {
        if (outputs.Valid()) lastOutputs_ = outputs.value;
        for (const auto& list : drive_.Parameters().ioLists) {
            if (list->analog != 0 || list->address < 0 || list->address > 15) continue;
            const int i = list->address;
            if (IsControlShown(kOutputButtonIds[i])) {
                if (const auto slot = OutputLed(outputs, i)) SetLed(kOutputLedIds[i], *slot);
            } else {
                SetLed(kInputLedIds[i], InputLed(inputs, i, disabledInputs_));
            }
        }
    }
    // Show variables.
    for (size_t k = 0; k < 4; ++k) {
        const std::string& title = shown_.names[k];
        if (title.empty()) continue;
        for (const auto& variable : drive_.Parameters().variables) {
            if (variable->title != title) continue;
            auto shared = cells_.find(variable->name);
            const drive::CParamDw& cell =
                showVariableIds_[k] < 0 && shared != cells_.end() ? shared->second : variable->cell;
            std::string text;
            if (cell.Status() == drive::kCellReadError) text = "read error";
            if (cell.IsValid()) {
                double raw = cell.Value();
                if (cell.IsSigned()) {
                    raw = cell.ItemSize() == 1   ? static_cast<int8_t>(cell.Value())
                          : cell.ItemSize() == 2 ? static_cast<int16_t>(cell.Value())
                                                 : static_cast<int32_t>(cell.Value());
                }
                text = ShowVariableText(drive_.Units(), variable->unit, raw * variable->factor,
                                        variable->decimals);
            }
            SetText(kShowValueIds[k], text);
            SetText(kShowUnitIds[k], drive::UnitNameForKey(drive_.Units(), variable->unit));
            break;
        }
    }
}

// A drive that stopped answering keeps its name: "read error" is for a name the drive refuses, not
// for a lost connection.
bool CPelmoraDlg::DriveAnswers() const {
    if (!drive_.IsConnected() || drive_.IsOffline()) return false;
    if (View(drive_.State().statusWordCell).status == drive::kCellReadError) return false;
    for (const std::string& word : drive_.State().errorWordCells)
        if (View(word).status == drive::kCellReadError) return false;
    return true;
}

void CPelmoraDlg::IdentityPass() {
    if (DriveAnswers()) {
        // A drive without a name item has no name, not an unreadable one.
        if (drive_.GetCellInfo("UserDriveName", nullptr, nullptr, nullptr) == kNameItemMissing)
            ShowDriveName("");
        else
            nameRefresh_.Start();  // one read at a time: a read still under way goes on
    }
    // Saving parameters needs a drive (or a configuration) that runs its firmware.
    drive_.SetCommandEnabled(kCmdSaveExportParameters, drive_.IsConnected() && !drive_.State().bootOnly);
}

CPelmoraDlg::DriveNameRead CPelmoraDlg::ReadDriveName(const platform::StopToken& stop) {
    DriveNameRead read;
    if (!stop.StopRequested()) read.result = drive_.UploadString("UserDriveName", read.name);
    return read;
}

void CPelmoraDlg::TakeDriveName() {
    const std::optional<DriveNameRead> read = nameRefresh_.TakeResult();
    if (!read) return;
    // The drive went silent or away while its name was read.
    if (!DriveAnswers()) return;
    ShowDriveName(read->result != 0 ? "read error" : read->name);
}

void CPelmoraDlg::ShowDriveName(const std::string& name) {
    if (name == drive_.Identity().userDriveName) return;
    drive_.Identity().userDriveName = name;
    drive_.UpdateWindowTitle();
    if (drive_.Host().ShownPage() == drive::CFramePage::MainDialog) UpdateDriveInfo();
}

void CPelmoraDlg::SelectShowVariable(size_t combo, const std::string& name) {
    if (combo >= 4 || !showCombos_[combo]) return;
    controls::ComboBoxExtModel& model = showCombos_[combo]->Model();
    model.OnCloseUp();  // the whole list, not what the user's typing left of it
    const int index = name.empty() ? -1 : model.FindStringExact(name);
    model.curSel = index < 0 ? 0 : index;
    model.editText = index < 0 ? std::string() : model.ListText(index);
    showCombos_[combo]->Sync();
    OnShowVariableChanged(combo);
}

void CPelmoraDlg::RestoreShowVariables() {
    for (size_t k = 0; k < 4; ++k) SelectShowVariable(k, drive_.Description().shownVariables[k]);
}

void CPelmoraDlg::CreateShowCombos() {
    for (size_t k = 0; k < 4; ++k) {
        wxWindow* place = Item(kShowComboIds[k]);
        if (!place) continue;
        auto* combo = new controls::CComboBoxExt();
        if (!combo->Create(place->GetParent(), wxID_ANY, controls::ComboBoxExtModel::Style::DropDown,
                           place->GetPosition(), place->GetSize())) {
            delete combo;
            continue;
        }
        place->Hide();
        // The list stands in its place's stead under the place's id.
        AdoptItem(kShowComboIds[k], combo);
        combo->Model().filterMode = 1;
        combo->Model().AddString("");
        combo->Sync();
        combo->Bind(wxEVT_COMBOBOX, [this, k](wxCommandEvent& event) {
            event.Skip();
            OnShowVariableChanged(k);
        });
        showCombos_[k] = combo;
    }
}

void CPelmoraDlg::ReadEnumerations() {
    for (auto& map : enums_) map.clear();
    const foundation::CXmlNode* data = drive_.DriveData();
    const foundation::CXmlNode* enums = data ? data->FindNode("Extra\\Enums") : nullptr;
    if (!enums) return;
    std::array<const char*, 3> names = {nullptr, nullptr, nullptr};
    if (family_ == DriveFamily::Kwz) names = {"OperatingStates", nullptr, nullptr};
    if (family_ == DriveFamily::Supply) names = {"SupplyType", "PwCtrlState", "PwCtrlError"};
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i]) continue;
        const foundation::CXmlNode* list = enums->FindNode(names[i]);
        if (!list) continue;
        for (const foundation::CXmlNode* el : list->Children())
            if (el->Name() == "El")
                enums_[i][static_cast<uint32_t>(el->GetAttributeInt("Value", 0))] = el->GetAttribute("Text");
    }
}

void CPelmoraDlg::OnShowVariableChanged(size_t k) {
    if (!showCombos_[k]) return;
    std::string name = showCombos_[k]->GetValue().utf8_string();
    // Only a variable of the list is shown; typed text that names none shows nothing.
    if (!name.empty() && showCombos_[k]->Model().FindStringExact(name) < 0) name.clear();
    drive_.Description().shownVariables[k] = name;
    if (name == shown_.names[k] && (creatingGroups_ == false || name.empty())) return;
    // The group's changes are gathered here and made in one call below.
    const int group = fastGroup_;
    const bool restart = !creatingGroups_ && group >= 0;
    const int removeId =
        showVariableIds_[k] > 0 && shown_.LastUser(k) && group >= 0 ? showVariableIds_[k] : 0;
    std::string addName;
    drive::CParamDw* addCell = nullptr;
    const int previousId = showVariableIds_[k];
    showVariableIds_[k] = -1;
    shown_.names[k] = name;
    if (!name.empty()) {
        // Another combo already reading the same variable keeps one group entry for both.
        for (size_t j = 0; j < 4; ++j)
            if (j != k && shown_.names[j] == name && showVariableIds_[j] > 0)
                showVariableIds_[k] = showVariableIds_[j];
        for (const auto& variable : drive_.Parameters().variables) {
            if (variable->title != name) continue;
            const auto panel = PanelCellNames(family_, twoChannels_, drive_.State().statusWordCell,
                                              kVelocityVariable, kInputsVariable);
            if (panel.count(variable->name) != 0 && cells_.count(variable->name) != 0) break;  // shared cell
            if (showVariableIds_[k] < 0 && group >= 0) {
                addName = variable->name;
                addCell = &variable->cell;
            }
            break;
        }
    } else {
        SetText(kShowValueIds[k], "");
    }
    (void)previousId;
    if (!restart && removeId == 0 && !addCell) return;
    int added = 0;
    OnWire([&] {
        if (restart) drive_.StopGroup(group);
        if (removeId > 0) drive_.RemoveGroupVariable(group, removeId);
        if (addCell) added = drive_.AddCellToGroup(group, addName, *addCell, 0);
        return restart ? drive_.ExecuteGroup(group, 1, kFastGroupMs) : 0;
    });
    if (addCell) showVariableIds_[k] = added > 0 ? added : -1;
}

void CPelmoraDlg::ToggleOutput(int point) {
    // The refresh never writes into the field that has the focus: the focus leaves the controls.
    platform::ui::DropFocus(Wx());
    if (point < 0 || point > 15 || drive_.State().bootOnly) return;
    // An output is a command to the machine: the other fifteen keep what the drive holds when the
    // click runs, never the last cycle's word; a word that can't be read writes nothing.
    uint32_t value = 0;
    bool unread = false;
    drive::ui::DriveCall call(drive_, Wx() ? wxGetTopLevelParent(Wx()) : nullptr);
    const int rc = call.Run([&] {
        uint32_t held = 0;
        if (drive_.ReadCell(kOutputsVariable, &held) != 0) {
            unread = true;
            return 0;
        }
        value = ToggledOutputs(held, point);
        return drive_.WriteCell(kOutputsVariable, value);
    });
    if (unread) {
        platform::Prompts().MessageBox("The digital outputs could not be read: no output was changed.",
                                       "Set Output", platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    if (rc != 0) {
        drive::ui::ReportDriveError(call, "Set Output write error");
        return;
    }
    lastOutputs_ = value;
    cells_[kOutputsVariable].SetRead(value);
}

void CPelmoraDlg::OnBrakeButton() {
    // Engage or release from the brake's state when the click runs, never the last cycle's: a
    // state that can't be read leaves the brake as it is.
    uint32_t value = 0;
    bool unread = false;
    drive::ui::DriveCall call(drive_, Wx() ? wxGetTopLevelParent(Wx()) : nullptr);
    const int rc = call.Run([&] {
        uint32_t status = 0;
        if (drive_.ReadCell(kBrakeStatusVariable, &status) != 0) {
            unread = true;
            return 0;
        }
        value = status != 0 ? 0 : 1;
        return drive_.WriteCell(kBrakeStatusVariable, value);
    });
    if (unread) {
        platform::Prompts().MessageBox("The brake's state could not be read: the brake was left as it is.",
                                       "Motor brake", platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    if (rc != 0) {
        drive::ui::ReportDriveError(call, "BrakeStatus write error");
        return;
    }
    cells_[kBrakeStatusVariable].SetRead(value);
}

bool CPelmoraDlg::WriteAnalogValue(size_t k, const std::string& text) {
    if (k >= 4 || viewSlots_[k] < 0) return false;
    AnalogView& view = views_[viewSlots_[k]];
    if (!view.valid || !view.writable) return false;
    // The field by the title the user reads beside it.
    std::string label = GetItemText(kAnalogTitleIds[k]);
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    if (label.empty()) label = view.variable;
    // A refused text or write keeps the edit with the typed text: the user mends it and presses
    // Enter again.
    writingView_ = static_cast<int>(k);
    view.hold = 1000;
    const auto keepEditing = [&] {
        writingView_ = -1;
        view.hold = 1000;
        FocusItem(kAnalogEditIds[k]);
    };
    const auto raw = AnalogRawFromText(view, text);
    if (!raw) {
        platform::Prompts().MessageBox(drive::NotANumberMessage(label, text), foundation::kProgramName,
                                       platform::MB_OK | platform::MB_ICONWARNING);
        keepEditing();
        return false;
    }
    const std::string variable = view.variable;
    drive::CDriveErrorReport report;
    const int rc = OnWire([&] {
        const int written = drive_.WriteCell(variable, static_cast<uint32_t>(*raw));
        if (written != 0)
            report = drive_.ComposeErrorReport(label + " write error", drive::kSeverityError, written, "",
                                               foundation::kProgramName);
        return written;
    });
    if (rc != 0) {
        // The drive's reason in the main text, its whole description in the details.
        std::string reason = report.details;
        if (const size_t end = reason.find_first_of("\r\n"); end != std::string::npos) reason.resize(end);
        if (reason.empty()) reason = "error " + std::to_string(rc);
        report.text = "The drive did not take this value:\n" + label + ": " + reason;
        drive::ui::ReportDriveError(drive_, report);
        keepEditing();
        return false;
    }
    writingView_ = -1;
    view.hold = 0;
    FocusItem(kAnalogTitleIds[k]);
    return true;
}

}  // namespace app
