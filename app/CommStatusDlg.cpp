/*
 * Shows the state of the current node and its bridge, and runs two independent logs: a capture of
 * the node's error log into the text box and the bridge's own log channel. The fixed figures are
 * read once when the window opens; a timer then drives Refresh, which updates the error count and
 * fetches captured text. Node and bridge are looked up again on each use, and either may be
 * missing. The bridge log commands run through a busy window, as they can wait for an answer.
 */
#include "app/CommStatusDlg.h"

#include <optional>

#include "drive/ui/DriveCall.h"
#include "foundation/Version.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/CommonDialogs.h"
#include "transport/BridgeCodesys.h"
#include "transport/BridgeVkr.h"
#include "transport/ChannelTrace.h"

#include <wx/textctrl.h>

namespace app {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;
using transport::Format;

namespace {

// Captions, units and group boxes take running ids from IDC_COMM_LABEL_FIRST upwards, while
// controls that are read or written have fixed ids. That first id must therefore stay the highest
// of the fixed ones, or a label could share an id with a value.
std::vector<ControlSpec> CommStatusControls() {
    std::vector<ControlSpec> c;
    int label = IDC_COMM_LABEL_FIRST;
    // Left column: narrow labels, wide values; right column: wide labels, numbers and units.
    auto row = [&](const char* caption, int value, int y, int x = 7, const char* unit = nullptr) {
        // The x position alone selects the column. At x = 170 the label is 98 wide, the value
        // starts at 170 + 98 + 2 = 270 and is 36 wide, and the unit runs from 308 to 326, inside
        // the dialog's width of 335.
        const bool left = x == 7;
        const int labelWidth = left ? 55 : 98;
        const int valueX = x + labelWidth + 2;
        const int valueWidth = left ? 100 : 36;
        c.push_back({label++, ControlKind::Static, caption, 0, DluRect{x, y, labelWidth, 9}});
        c.push_back({value, ControlKind::Static, "", 0, DluRect{valueX, y, valueWidth, 9}});
        if (unit)
            c.push_back({label++, ControlKind::Static, unit, 0, DluRect{valueX + valueWidth + 2, y, 18, 9}});
    };
    row("Address:", IDC_COMM_ADDRESS, 7);
    row("Company:", IDC_COMM_COMPANY, 18);
    row("Protocol:", IDC_COMM_PROTOCOL, 29);
    row("Bus:", IDC_COMM_BUS, 40);
    row("Node:", IDC_COMM_NODE, 51);
    row("Cycle time:", IDC_COMM_CYCLE, 7, 170, "us");
    row("Send buffer:", IDC_COMM_SEND_BUFFER, 18, 170, "byte");
    row("Receive buffer:", IDC_COMM_RECEIVE_BUFFER, 29, 170, "byte");
    row("Errors:", IDC_COMM_ERRORS, 40, 170);
    row("Time reading simple object:", IDC_COMM_READ_TIME, 51, 170, "ms");
    row("User timeout:", IDC_COMM_USER_TIMEOUT, 62, 170, "ms");

    c.push_back({label++, ControlKind::GroupBox, "Log error", 0, DluRect{7, 75, 321, 100}});
    c.push_back({IDC_COMM_LOG_START, ControlKind::Button, "Start", 0, DluRect{13, 87, 40, 14}});
    c.push_back({label++, ControlKind::Static, "Buffer size:", 0, DluRect{60, 90, 40, 9}});
    c.push_back({IDC_COMM_BUFFER_SIZE, ControlKind::Edit, "", style::Number, DluRect{102, 88, 40, 12}});
    c.push_back({label++, ControlKind::Static, "chars", 0, DluRect{145, 90, 20, 9}});
    c.push_back({IDC_COMM_COPY, ControlKind::Button, "Copy", 0, DluRect{230, 87, 44, 14}});
    c.push_back({IDC_COMM_CLEAR, ControlKind::Button, "Clear", 0, DluRect{278, 87, 44, 14}});
    c.push_back({IDC_COMM_LOG_TEXT, ControlKind::Edit, "", style::ReadOnly | style::Multiline,
                 DluRect{13, 105, 309, 64}});

    c.push_back({label++, ControlKind::GroupBox, "Log from bridge", 0, DluRect{7, 178, 200, 30}});
    c.push_back({IDC_COMM_BRIDGE_START, ControlKind::Button, "Start", 0, DluRect{13, 189, 40, 14}});
    c.push_back({IDC_COMM_BRIDGE_STOP, ControlKind::Button, "Stop", 0, DluRect{57, 189, 40, 14}});
    c.push_back({label++, ControlKind::Static, "Level:", 0, DluRect{105, 192, 24, 9}});
    c.push_back({IDC_COMM_LEVEL, ControlKind::Edit, "", style::Number, DluRect{131, 190, 30, 12}});

    c.push_back(
        {IDC_COMM_TIMINGS, ControlKind::Button, "Timings...", style::Hidden, DluRect{215, 194, 50, 14}});
    c.push_back({platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{222, 194, 50, 14}});
    c.push_back({platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{278, 194, 50, 14}});
    return c;
}

}  // namespace

CCommStatusDlg::CCommStatusDlg(transport::CBridgeCodesys& manager)
    : Dialog({"Communication", DluRect{0, 0, 335, 216}, CommStatusControls()}), manager_(manager) {
    OnCommand(IDC_COMM_LOG_START, Notify::Clicked, [this] { OnLogStartStop(); });
    OnCommand(IDC_COMM_COPY, Notify::Clicked, [this] { OnCopy(); });
    OnCommand(IDC_COMM_CLEAR, Notify::Clicked, [this] { OnClear(); });
    OnCommand(IDC_COMM_BRIDGE_START, Notify::Clicked, [this] { OnBridgeLogStart(); });
    OnCommand(IDC_COMM_BRIDGE_STOP, Notify::Clicked, [this] { OnBridgeLogStop(); });
}

CCommStatusDlg::~CCommStatusDlg() = default;

// Asked anew each time instead of being stored, so the window follows the manager's current node.
// Callers must test for null.
transport::CBridgeNode* CCommStatusDlg::Node() const {
    return manager_.CurrentNodeRecord();
}

transport::CBridgeVkr* CCommStatusDlg::Bridge() const {
    // The node's own bridge comes first; bridge 0 stands in when there is no node or the node has
    // none. The result can still be null, and each caller checks it.
    transport::CBridgeNode* node = Node();
    if (node && node->bridge) return node->bridge;
    return manager_.Bridge(0);
}

bool CCommStatusDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The level box starts with the bridge's present level, so pressing Start without editing it
    // asks for that same level again.
    if (transport::CBridgeVkr* bridge = Bridge())
        SetItemText(IDC_COMM_LEVEL, Format("%d", bridge->LogLevel()));
    ShowFigures();
    if (!HasTimer(kCommStatusTimer)) SetTimer(kCommStatusTimer, kCommStatusPeriodMs);
    return true;
}

// Bridge and node figures are filled separately, so a missing one leaves its own values blank and
// the others still appear. The error count is left to Refresh.
void CCommStatusDlg::ShowFigures() {
    transport::CBridgeVkr* bridge = Bridge();
    transport::CBridgeNode* node = Node();
    if (bridge) {
        Wx()->SetLabel(wxString::FromUTF8(bridge->GetVersionText()));
        // The address is held with its first part in the highest byte: a top byte of 0x0A prints
        // as a leading 10.
        const uint32_t a = bridge->Address();
        SetItemText(IDC_COMM_ADDRESS, Format("%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                                             a & 0xFF, static_cast<unsigned>(bridge->Port())));
        SetItemText(IDC_COMM_COMPANY, bridge->Description());
        SetItemText(IDC_COMM_PROTOCOL, Format("%d", static_cast<int>(bridge->Wire().version)));
        SetItemText(IDC_COMM_SEND_BUFFER, Format("%lu", static_cast<unsigned long>(bridge->SendSize())));
        SetItemText(IDC_COMM_RECEIVE_BUFFER,
                    Format("%lu", static_cast<unsigned long>(bridge->ReceiveSize())));
        SetItemText(IDC_COMM_CYCLE, Format("%lu", static_cast<unsigned long>(bridge->CycleUs())));
    }
    if (node) {
        SetItemText(IDC_COMM_BUS, Format("%s %d", foundation::GetBusTypeName(node->busType).c_str(),
                                         static_cast<int>(node->busId)));
        SetItemText(IDC_COMM_NODE, Format("%d", static_cast<int>(node->nodeId)));
        SetItemText(IDC_COMM_USER_TIMEOUT, Format("%lu", static_cast<unsigned long>(node->timeoutMs)));
    }
    // This reads the node's own bridge and not the fallback of Bridge(); without one, 1000 is
    // shown.
    const uint32_t readTime = node && node->bridge ? node->bridge->CellTime() : 1000;
    SetItemText(IDC_COMM_READ_TIME, Format("%lu", static_cast<unsigned long>(readTime)));
    SetItemText(IDC_COMM_BUFFER_SIZE, "1000");
}

void CCommStatusDlg::OnTimer(unsigned id) {
    if (id == kCommStatusTimer) Refresh();
}

void CCommStatusDlg::Refresh() {
    transport::CBridgeNode* node = Node();
    if (!node) return;
    // The shown count starts at 0xFFFFFFFF, so the first refresh writes even a count of 0. After
    // that the control is touched only when the number changes.
    const uint32_t errors = node->log.ErrorCount();
    if (errors != shownErrors_) {
        shownErrors_ = errors;
        SetItemText(IDC_COMM_ERRORS, Format("%lu", static_cast<unsigned long>(errors)));
    }
    if (!capturing_) return;
    // An empty result means nothing new, and the box is then left alone, so a selection or scroll
    // position survives quiet ticks. New text replaces the whole content, and the view moves to
    // its end.
    if (std::optional<std::string> text = node->log.TakeNewText()) {
        captured_ = std::move(*text);
        if (auto* edit = ItemAs<wxTextCtrl>(IDC_COMM_LOG_TEXT)) {
            // ChangeValue, unlike SetValue, sends no text-changed event.
            edit->ChangeValue(wxString::FromUTF8(captured_));
            edit->ShowPosition(edit->GetLastPosition());
        }
    }
}

void CCommStatusDlg::OnLogStartStop() {
    transport::CBridgeNode* node = Node();
    if (!capturing_) {
        // The size is read only on starting. When it comes out as the minimum, the box is
        // rewritten to 100 so that the entry that led there does not stay on display.
        const size_t size = transport::LogBufferSize(GetItemText(IDC_COMM_BUFFER_SIZE));
        if (size == transport::CBridgeNodeLog::kMinimumSize) SetItemText(IDC_COMM_BUFFER_SIZE, "100");
        // Closing the window does not stop a capture on the node. A reopened window therefore
        // joins the running one, keeping its buffer size and its heading of date and time.
        if (node && !node->log.Capturing()) {
            const platform::LocalTime t = platform::LocalNow();
            node->log.StartCapture(
                size, Format("%s %s\r\n", Format("%04d-%02d-%02d", t.year, t.month, t.day).c_str(),
                             Format("%02d:%02d:%02d", t.hour, t.minute, t.second).c_str()));
        }
        // Must be set before Refresh, which returns before fetching text while it is false.
        capturing_ = true;
        SetItemText(IDC_COMM_LOG_START, "Stop");
        Refresh();
    } else {
        // The captured text is kept, so it can still be copied after stopping.
        if (node) node->log.StopCapture();
        capturing_ = false;
        SetItemText(IDC_COMM_LOG_START, "Start");
    }
}

void CCommStatusDlg::OnCopy() {
    // Copies the stored text, not the box's selection; both are replaced and cleared together.
    platform::ui::SetClipboardText(captured_);
}

void CCommStatusDlg::OnClear() {
    // Clears the window's copy only. The node's log is untouched, so a running capture fills the
    // box again with its next new text.
    captured_.clear();
    SetItemText(IDC_COMM_LOG_TEXT, "");
}

void CCommStatusDlg::OnBridgeLogStart() {
    transport::CBridgeVkr* bridge = Bridge();
    if (!bridge) return;
    // The level is set before the connect command is issued, so it is in place when the log
    // channel starts. The lambda holds the bridge pointer itself and does not look it up again on
    // the worker.
    bridge->SetLogLevel(transport::BridgeLogLevel(GetItemText(IDC_COMM_LEVEL)));
    // The bridge's answer, and the end of a log channel already running, wait on a worker.
    platform::ui::RunBusy(
        Wx(), "Starting the bridge's log...", [bridge] { bridge->CmdLogConnect(); }, drive::ui::kBusyAfter);
}

void CCommStatusDlg::OnBridgeLogStop() {
    if (transport::CBridgeVkr* bridge = Bridge())
        platform::ui::RunBusy(
            Wx(), "Stopping the bridge's log...", [bridge] { bridge->CmdLogDisconnect(); },
            drive::ui::kBusyAfter);
}

void CCommStatusDlg::OnOK() {
    // The timer stops before the dialog ends, so no tick refreshes a window that is closing.
    KillTimer(kCommStatusTimer);
    EndDialog(platform::IDOK);
}

void CCommStatusDlg::OnCancel() {
    KillTimer(kCommStatusTimer);
    EndDialog(platform::IDCANCEL);
}

// Covers an end that came through neither button. After OK or Cancel this is a second KillTimer
// for the same id, so that call has to accept a timer already stopped.
void CCommStatusDlg::OnDestroy() {
    KillTimer(kCommStatusTimer);
    Dialog::OnDestroy();
}

}  // namespace app
