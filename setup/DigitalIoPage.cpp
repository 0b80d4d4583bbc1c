#include "setup/DigitalIoPage.h"

#include <wx/window.h>

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/ui/TabCtrl.h"
#include "setup/DriveSetupSheet.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

CPP_Digital_IO::CPP_Digital_IO(drive::CQd& qd, bool integrated, config::IoTabFactory ioSettings,
                               config::IoTabFactory functionSettings)
    : CSetupPage("Digital I/O", {{IDC_DIGITAL_IO_TABS, ControlKind::Custom, "", 0, DluRect{0, 0, 523, 327}}},
                 {}, qd, ""),
      integrated_(integrated),
      ioFactory_(std::move(ioSettings)),
      functionFactory_(std::move(functionSettings)) {}

CPP_Digital_IO::~CPP_Digital_IO() = default;

bool CPP_Digital_IO::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    wxWindow* area = Item(IDC_DIGITAL_IO_TABS);
    if (area == nullptr) return false;
    tabs_ = new platform::ui::TabCtrl();
    tabs_->Create(area, wxID_ANY, wxPoint(0, 0), wxSize(area->GetClientSize().GetWidth(), -1));
    tabs_->InsertItem(-1, "I/O settings");
    if (!integrated_) tabs_->InsertItem(-1, "Functions settings");
    tabs_->SetSize(area->GetClientSize().GetWidth(), tabs_->StripHeight() + 2);
    tabs_->SetCurSel(0);
    tabs_->selChanging = [this] { return locked_ ? -1 : 0; };
    tabs_->selChange = [this] { ShowTab(tabs_->GetCurSel()); };
    if (ioFactory_) io_ = ioFactory_(Drive(), *this);
    if (io_ && io_->CreateIn(area)) Place(*io_);
    // The tabs show only where the description offers functions; the I/O settings show either way.
    const foundation::CXmlNode* data = Drive().DriveData();
    const foundation::CXmlNode* io = data != nullptr ? data->FindNode("Digital_IO") : nullptr;
    tabs_->Show(io != nullptr && io->GetAttributeBool("Functions", false));
    return true;
}

void CPP_Digital_IO::OnSheetGoing() {
    for (config::CIoTabDialog* dialog : {io_.get(), functions_.get()})
        if (dialog != nullptr) dialog->SheetGoing();
    CSetupPage::OnSheetGoing();
}

void CPP_Digital_IO::OnDestroy() {
    io_.reset();
    functions_.reset();
    tabs_ = nullptr;
    CSetupPage::OnDestroy();
}

void CPP_Digital_IO::Place(config::CIoTabDialog& dialog) {
    wxWindow* window = dialog.Window();
    if (window == nullptr || tabs_ == nullptr) return;
    window->Move(0, tabs_->StripHeight() + 2);
}

bool CPP_Digital_IO::SelectTab(int index) {
    if (tabs_ == nullptr || locked_ || index < 0 || index >= tabs_->GetItemCount()) return false;
    tabs_->SetCurSel(index);
    ShowTab(index);
    return true;
}

void CPP_Digital_IO::ShowTab(int index) {
    if (index == 0) {
        if (functions_ && functions_->Window() != nullptr) functions_->Window()->Hide();
        if (io_ && io_->Window() != nullptr) io_->Window()->Show();
    } else if (index == 1) {
        if (io_ && io_->Window() != nullptr) io_->Window()->Hide();
        if (!functions_ && functionFactory_) {
            // Made at its first showing, then only shown and hidden.
            functions_ = functionFactory_(Drive(), *this);
            ++functionsMade_;
            if (functions_ && functions_->CreateIn(Item(IDC_DIGITAL_IO_TABS))) Place(*functions_);
        }
        if (functions_ && functions_->Window() != nullptr) functions_->Window()->Show();
    }
}

bool CPP_Digital_IO::IoSettingsVisible() const {
    return io_ && io_->Window() != nullptr && io_->Window()->IsShown();
}

bool CPP_Digital_IO::FunctionSettingsVisible() const {
    return functions_ && functions_->Window() != nullptr && functions_->Window()->IsShown();
}

void CPP_Digital_IO::LockSheet(bool lock) {
    locked_ = lock;
    if (lock)
        StartEditing();
    else
        EndEditing();
}

void CPP_Digital_IO::SetDataChanged() {
    if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
}

int CPP_Digital_IO::WriteFromSheet() {
    drive::CQd& qd = Drive();
    if (IoSettingsVisible()) {
        if (qd.IsHostMode()) {
            if (io_->WriteUpdateSettings() != 0) return 1;
            const auto lock = qd.LockPeerState();
            foundation::CCommCOIQd& link = qd.PeerLink();
            // The tool's configuration as the dialog left it is the one both sides hold now.
            link.m_configuration.Root().Copy(&link.m_pendingConfiguration.Root());
            link.m_configurationChanged = true;
        }
        const bool online = !qd.IsOffline();
        // The user's mode of operation is kept until it is back in the drive: a write that failed
        // after the functions' step set the tuning mode leaves it saved, and closing the sheet
        // puts it back. A mode that could not be read writes nothing (it could not come back).
        if (online && !qd.Operations().modeSaved &&
            drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.SaveModeOfOperation() == 1 ? 0 : 1; }) != 0)
            return 1;
        const int rc = io_->WriteSettings();
        if (rc != 0) return rc;
        if (online) drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.SetModeOfOperation(); });
        qd.Operations().modeSaved = false;
        io_->LeaveModified();
        return 0;
    }
    if (FunctionSettingsVisible()) return functions_->WriteSettings();
    return 0;
}

void CPP_Digital_IO::LeaveModified() {
    if (IoSettingsVisible()) {
        drive::CQd& qd = Drive();
        if (qd.IsHostMode()) {
            const auto lock = qd.LockPeerState();
            qd.PeerLink().m_configurationChanged = false;
        }
        // A failed write left the user's mode of operation saved: dropping the edit puts it back.
        if (qd.Operations().modeSaved && !qd.IsOffline()) {
            drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.SetModeOfOperation(); });
            qd.Operations().modeSaved = false;
        }
        io_->LeaveModified();
    } else if (FunctionSettingsVisible()) {
        functions_->LeaveModified();
    }
}

}  // namespace setup
