/*
 * Keeps a window with a drive's diagnosis messages: a history read fills the list, then a poll
 * thread adds what is new. ShowWindow starts the read on the first showing; UploadThread and
 * PollPass work off the window thread, leave their results under mutex_ and post a code, and
 * OnHistoryMessage takes the results and changes the grid. History read and polling must not
 * overlap, as both use layout_ and poller_: StartUpload ends polling first, and the read's end
 * message starts it again if auto update is checked.
 */
#include "app/DlgDiagHistory.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "controls/DlgItemResizer.h"
#include "controls/GridCellBase.h"
#include "controls/GridCtrl.h"
#include "drive/DriveSettings.h"
#include "drive/ui/DriveCall.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/CommonDialogs.h"

namespace app {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

constexpr int kTypeColumnWidth = 25;
constexpr int kTimeColumnWidth = 170;  // the whole ISO text with microseconds
// A COLORREF holds red in its lowest byte and blue in its third, so this is a dark blue.
constexpr platform::COLORREF kUnmarkedColour = 0x820000;
constexpr int kGridBorder = 4;

int64_t SystemUnixSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Information, warning and error images, drawn as coloured squares.
std::unique_ptr<wxImageList> TypeImages() {
    // AddMessageRow uses the message type as the image index, so the colours must stay in the
    // order of types 0, 1 and 2.
    auto list = std::make_unique<wxImageList>(16, 16, true);
    const wxColour colours[3] = {wxColour(0, 90, 200), wxColour(230, 170, 0), wxColour(200, 0, 0)};
    for (const wxColour& colour : colours) {
        wxBitmap bitmap(16, 16);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetBrush(wxBrush(colour));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(3, 3, 10, 10);
        // The bitmap has to leave the memory DC before the image list can take it.
        dc.SelectObject(wxNullBitmap);
        // White becomes the mask colour: only the 10 pixel square shows, with the 3 pixel margin
        // around it transparent.
        list->Add(bitmap, *wxWHITE);
    }
    return list;
}

}  // namespace

// Any TimeFormat other than 0 means the TwinCAT format. A stored period below the poll thread's
// minimum is raised to it, so a hand-edited or old setting cannot make the polling faster than the
// options dialog allows.
DiagHistoryOptions DiagOptionsFrom(const drive::CDriveSettings& settings) {
    DiagHistoryOptions o;
    o.iso = settings.TimeFormat == 0;
    o.microseconds = settings.ShowUs != 0;
    o.periodMs = std::max(settings.UpdateMs, drive::CDiagHistoryPollThread::kMinPeriodMs);
    o.background = settings.Background;
    return o;
}

// The reverse of DiagOptionsFrom, with flags stored as 0 and 1: a TimeFormat of 5 is read as not
// ISO and goes back as 1.
void StoreDiagOptions(const DiagHistoryOptions& options, drive::CDriveSettings& settings) {
    settings.TimeFormat = options.iso ? 0 : 1;
    settings.ShowUs = options.microseconds ? 1 : 0;
    settings.UpdateMs = options.periodMs;
    settings.Background = options.background;
}

// Each object is walked once, with inText telling the contents of texts from the structure around
// them. {"a":1,"b":"x:y"} becomes "a": 1, then a line break and a blank, then "b": "x:y"; the
// colon inside the text gets no blank.
std::string DiagCopyAllText(const std::vector<std::string>& objects) {
    if (objects.empty()) return {};
    std::string out = "[\r\n";
    for (const std::string& object : objects) {
        // The members of the object, laid out; texts (times hold colons) stay as they are.
        std::string body = object;
        // The outer braces come off here because the loop's end puts them back on lines of their
        // own.
        if (body.size() >= 2 && body.front() == '{' && body.back() == '}')
            body = body.substr(1, body.size() - 2);
        std::string pretty;
        bool inText = false;
        for (size_t i = 0; i < body.size(); ++i) {
            const char c = body[i];
            pretty += c;
            // An escaped character is copied together with its backslash, so an escaped quote does
            // not end the text and flip inText.
            if (c == '\\' && inText && i + 1 < body.size()) {
                pretty += body[++i];
                continue;
            }
            if (c == '"') inText = !inText;
            if (inText) continue;
            // Only a comma with a quote right after it starts a new line; the one in [1,2] stays
            // as it is.
            if (c == ',' && i + 1 < body.size() && body[i + 1] == '"') pretty += "\r\n ";
            if (c == ':') pretty += ' ';
        }
        out += "{\r\n " + pretty + "\r\n},\r\n";
    }
    // The last object's "," and line break make way for the closing bracket.
    out.resize(out.size() - 3);
    return out + "\r\n]";
}

// The code appears only in the last case; for a failed open or empty the stage alone makes the
// message.
std::string ClipboardFailureText(int stage, int code) {
    switch (stage) {
        case platform::ui::kClipboardOpen:
            return "Cannot open the Clipboard";
        case platform::ui::kClipboardEmpty:
            return "Cannot empty the Clipboard";
        default:
            return "Unable to set Clipboard data, error: " + std::to_string(code);
    }
}

// ---- options ------------------------------------------------------------------------------------

CDiagHistOpt::CDiagHistOpt(const DiagHistoryOptions& initial)
    : Dialog({"Diagnosis History options",
              DluRect{0, 0, 184, 149},
              {{-1, ControlKind::GroupBox, "Timestamp view format", 0, DluRect{7, 7, 170, 62}},
               {IDC_DIAGOPT_ISO, ControlKind::Radio, "ISO 8601", st::Group, DluRect{14, 18, 54, 10}},
               {-1, ControlKind::Static, "eg  2010-07-16T19:20:30.450Z", 0, DluRect{70, 19, 104, 9}},
               {IDC_DIAGOPT_LOCAL, ControlKind::Radio, "TwinCAT", 0, DluRect{14, 32, 54, 10}},
               {-1, ControlKind::Static, "eg  7.16.2010 19:20:30 450 ms", 0, DluRect{70, 33, 104, 9}},
               {IDC_DIAGOPT_US, ControlKind::Check, "Show microseconds", st::Group, DluRect{14, 50, 100, 10}},
               {-1, ControlKind::GroupBox, "Autoupdate", 0, DluRect{7, 74, 170, 46}},
               {-1, ControlKind::Static, "Check every", 0, DluRect{14, 88, 44, 9}},
               {IDC_DIAGOPT_PERIOD, ControlKind::Edit, "", st::Number, DluRect{60, 86, 40, 12}},
               {-1, ControlKind::Static, "ms", 0, DluRect{104, 88, 20, 9}},
               {IDC_DIAGOPT_BACKGROUND, ControlKind::Check, "Remains active when the window is closed", 0,
                DluRect{14, 104, 150, 10}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{73, 128, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{127, 128, 50, 14}}}}),
      options(initial) {}

void CDiagHistOpt::DoDataExchange(platform::ui::DataExchange& dx) {
    // Radio numbers the buttons of the group from IDC_DIAGOPT_ISO on: 0 is ISO 8601, 1 is TwinCAT.
    // Format and period go through locals so that a refused entry does not reach the options.
    int format = options.iso ? 0 : 1;
    dx.Radio(IDC_DIAGOPT_ISO, format);
    dx.Check(IDC_DIAGOPT_US, options.microseconds);
    int period = options.periodMs;
    dx.Int(IDC_DIAGOPT_PERIOD, period);
    // A period under 100 ms would poll the drive without pause.
    if (dx.Saving())
        dx.MinMax(IDC_DIAGOPT_PERIOD, period, drive::CDiagHistoryPollThread::kMinPeriodMs, 3600000);
    dx.Check(IDC_DIAGOPT_BACKGROUND, options.background);
    // Only a save in which no field failed takes over the format and the period, which then lies
    // between the minimum and 3600000 ms, one hour.
    if (dx.Saving() && !dx.Failed()) {
        options.iso = format == 0;
        options.periodMs = period;
    }
}

// ---- window -------------------------------------------------------------------------------------

CdlgDiagHistory::CdlgDiagHistory(drive::IDiagHistorySource& source, const foundation::CXmlNode* driveData,
                                 DiagHistoryOptions options)
    : Dialog({"Diagnosis History",
              DluRect{0, 0, 437, 198},
              {{IDC_DIAG_GRID, ControlKind::Custom, "", 0, DluRect{7, 7, 363, 175}},
               {IDC_DIAG_TOTAL, ControlKind::Static, "0 total", 0, DluRect{375, 7, 46, 10}},
               {IDC_DIAG_OPTIONS, ControlKind::Button, "Options...", 0, DluRect{375, 22, 46, 14}},
               {IDC_DIAG_COPY, ControlKind::Button, "Copy all", 0, DluRect{375, 40, 46, 14}},
               {IDC_DIAG_UPDATE, ControlKind::Button, "Update", 0, DluRect{375, 58, 46, 14}},
               {IDC_DIAG_AUTO, ControlKind::Check, "Auto update", 0, DluRect{375, 76, 60, 10}},
               {IDC_DIAG_RESET_SORT, ControlKind::Button, "Reset sort", 0, DluRect{375, 92, 46, 14}},
               {IDC_DIAG_DELETE, ControlKind::Button, "Delete", 0, DluRect{375, 110, 46, 14}},
               {IDC_DIAG_SET_TIME, ControlKind::Button, "Set Timestamp", 0, DluRect{375, 128, 50, 14}},
               {IDC_DIAG_SYNC, ControlKind::Button, "Synchronize", 0, DluRect{375, 146, 46, 14}},
               {IDC_DIAG_ERRORS, ControlKind::Static, "0 error", st::Hidden, DluRect{375, 164, 46, 10}},
               {IDC_DIAG_WARNINGS, ControlKind::Static, "0 warning", st::Hidden, DluRect{375, 164, 46, 10}},
               {IDC_DIAG_INFOS, ControlKind::Static, "0 information", st::Hidden, DluRect{375, 164, 46, 10}},
               {IDC_DIAG_ACK, ControlKind::Button, "Ack. all", st::Hidden, DluRect{375, 164, 46, 14}},
               {IDC_DIAG_STATUS, ControlKind::Edit, "", st::ReadOnly, DluRect{7, 184, 363, 12}},
               {IDC_DIAG_CLOSE, ControlKind::DefaultButton, "Close", 0, DluRect{375, 182, 46, 14}}},
              true}),
      source_(source),
      options_(source.Settings() != nullptr ? DiagOptionsFrom(*source.Settings()) : options),
      poll_([this] { PollPass(); }) {
    drive::LoadDiagMessageTexts(driveData, texts_);
    poll_.SetPeriodMs(options_.periodMs);
    // A replaceable clock. The upload thread calls it too, so a replacement has to be in place
    // before the first showing and must work off the window thread.
    nowUnixSeconds = SystemUnixSeconds;
    OnCommand(IDC_DIAG_OPTIONS, Notify::Clicked, [this] { OnOptions(); });
    OnCommand(IDC_DIAG_COPY, Notify::Clicked, [this] { OnCopyAll(); });
    OnCommand(IDC_DIAG_UPDATE, Notify::Clicked, [this] { OnUpdate(false); });
    // Acknowledging is an update pass followed by one write, so both buttons share OnUpdate.
    OnCommand(IDC_DIAG_ACK, Notify::Clicked, [this] { OnUpdate(true); });
    OnCommand(IDC_DIAG_AUTO, Notify::Clicked, [this] { OnAutoUpdate(); });
    OnCommand(IDC_DIAG_RESET_SORT, Notify::Clicked, [this] { SortRows(); });
    OnCommand(IDC_DIAG_DELETE, Notify::Clicked, [this] { OnDelete(); });
    OnCommand(IDC_DIAG_SET_TIME, Notify::Clicked, [this] { OnSetTimestamp(); });
    OnCommand(IDC_DIAG_SYNC, Notify::Clicked, [this] { OnSynchronize(); });
    // The threads post only a code; the data waits in members under mutex_. This handler is where
    // their results reach the grid.
    OnMessageId(foundation::kDiagHistoryMessage, [this](uintptr_t code, intptr_t) {
        OnHistoryMessage(code);
        return 0;
    });
}

// The thread functions use this object's members, so both threads must have ended before any
// member is destroyed, also when OnDestroy did not run.
CdlgDiagHistory::~CdlgDiagHistory() {
    StopThreads();
}

void CdlgDiagHistory::OnDestroy() {
    // The threads post to this window and read what it owns: they end with it.
    StopThreads();
    // images_ is declared after grid_ and is destroyed before it, so the grid must not keep the
    // pointer.
    if (grid_) grid_->SetImageList(nullptr);
    Dialog::OnDestroy();
}

// Polling ends before the upload is joined. Calling it again once both have ended is part of the
// normal course: OnDestroy and the destructor each do so.
void CdlgDiagHistory::StopThreads(bool offWindowThread) {
    auto stop = [this] {
        poll_.Stop();
        upload_.Join();
    };
    // Waiting on a worker needs a live window to show the busy state and serve events; without one
    // the calling thread waits itself.
    if (offWindowThread && IsAlive())
        OffWindowThread(stop);
    else
        stop();
}

bool CdlgDiagHistory::OnInitDialog() {
    // Starts with the header as row 0 and no data rows, so row counts elsewhere are one higher
    // than the number of messages.
    grid_ = std::make_unique<controls::CGridCtrl>(1, 4, 1, 0);
    if (!grid_->CreateIn(Item(IDC_DIAG_GRID))) return false;
    grid_->EnableSelection(false);
    grid_->SetEditable(false);
    images_ = TypeImages();
    grid_->SetImageList(images_.get());
    ColumnHeaders();
    // Column 0 holds the JSON of each row's message for "Copy all"; zero width keeps it out of
    // sight.
    grid_->SetColumnWidth(0, 0);
    grid_->SetColumnWidth(1, kTypeColumnWidth);
    grid_->SetColumnWidth(2, kTimeColumnWidth);
    const int width = Item(IDC_DIAG_GRID)->GetClientSize().GetWidth() - (kTypeColumnWidth + kTimeColumnWidth);
    grid_->SetColumnWidth(3, std::max(width, 60));
    // Auto update starts checked, so the end of the first history read also starts the polling.
    CheckItem(IDC_DIAG_AUTO, 1);
    using R = controls::CDlgItemResizer;
    resizer_ = std::make_unique<R>();
    resizer_->Add(Item(IDC_DIAG_GRID), R::kStretchHorz | R::kStretchVert);
    for (int id : {IDC_DIAG_TOTAL, IDC_DIAG_OPTIONS, IDC_DIAG_COPY, IDC_DIAG_UPDATE, IDC_DIAG_AUTO,
                   IDC_DIAG_RESET_SORT, IDC_DIAG_DELETE, IDC_DIAG_SET_TIME, IDC_DIAG_SYNC, IDC_DIAG_ACK})
        resizer_->Add(Item(id), R::kRight | R::kTop);
    resizer_->Add(Item(IDC_DIAG_STATUS), R::kStretchHorz | R::kBottom);
    resizer_->Add(Item(IDC_DIAG_CLOSE), R::kRight | R::kBottom);
    // Skip lets the normal size handling go on after this one.
    Wx()->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        OnResized();
    });
    return true;
}

void CdlgDiagHistory::OnResized() {
    if (!resizer_ || !grid_) return;
    resizer_->Resize(Wx());
    // The message column takes what the type and time columns leave (inside the list's border).
    const int width = Item(IDC_DIAG_GRID)->GetClientSize().GetWidth() - grid_->GetColumnWidth(1) -
                      grid_->GetColumnWidth(2) - kGridBorder;
    // With 500 pixels inside the list and the starting widths, the message column gets 500 - 25 -
    // 170 - 4 = 301. When nothing is left it keeps its last width.
    if (width > 0) grid_->SetColumnWidth(3, width);
    grid_->Refresh();
}

void CdlgDiagHistory::ColumnHeaders() {
    grid_->SetItemText(0, 1, "Typ");
    // The header names the unit of the time column, so it has to be written again when the
    // microseconds option changes.
    grid_->SetItemText(0, 2, std::string("Timestamp ") + (options_.microseconds ? "us" : "ms"));
    grid_->SetItemText(0, 3, "Message");
}

// Hiding stops the polling unless the background option is set; a history read under way goes on.
// Showing again does not read the history anew but only takes up polling, and not while a read is
// running, whose end message does that itself.
void CdlgDiagHistory::ShowWindow(bool show) {
    if (!IsAlive()) return;
    Wx()->Show(show);
    if (!show) {
        if (!options_.background) StopPollThread();
        return;
    }
    if (!shownOnce_) {
        shownOnce_ = true;
        StartUpload();
    } else if (IsItemChecked(IDC_DIAG_AUTO) && !uploadRunning_) {
        StartPollThread();
    }
}

// layoutOk_ stays false until a history read has succeeded, so after a failed read the polling
// cannot start until another read works.
bool CdlgDiagHistory::StartPollThread() {
    // The poll goes on from where the history read ended; never beside it.
    if (!layoutOk_ || uploadRunning_) return false;
    return poll_.Start();
}

// False means the pass did not end within the time allowed; the caller must then leave poller_
// alone.
bool CdlgDiagHistory::PausePollThread(uint32_t timeoutMs) {
    // The pass under way (one time-out of a silent drive) ends on a worker.
    bool paused = false;
    OffWindowThread([&] { paused = poll_.Pause(timeoutMs); });
    return paused;
}

void CdlgDiagHistory::StopPollThread() {
    // Tested first so that no worker and busy state are set up when there is nothing to stop.
    if (!poll_.Running()) return;
    OffWindowThread([&] { poll_.Stop(); });
}

// May be called from any thread. The text is queued before the message is posted, so the window
// finds it when the code arrives, and the lock is released before posting.
void CdlgDiagHistory::PostStatus(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        statusTexts_.push_back(text);
    }
    Post(foundation::kDiagHistoryMessage, kDiagStatus);
}

void CdlgDiagHistory::StartUpload() {
    // One read at a time: a second request during a read does nothing.
    if (uploadRunning_) return;
    // The read replaces layout_ and the poller's position, so polling has to be over first. The
    // join collects the previous upload thread before upload_ is started again.
    OffWindowThread([&] {
        poll_.Stop();
        upload_.Join();
    });
    // Set before the start: a read that ended quickly would otherwise clear the flag first and
    // leave it set for good. A failed start takes it back, or polling and later reads would stay
    // blocked.
    uploadRunning_ = true;
    if (!upload_.Start("DiagHistoryUpload", [this](platform::StopToken&) { UploadThread(); }))
        uploadRunning_ = false;
}

// Runs on the upload thread in three steps: the layout, the offset between the drive's clock and
// this one, then the messages. The results gather in locals and are handed over together under the
// lock.
void CdlgDiagHistory::UploadThread() {
    // The window reads these members only after the "history read" message.
    PostStatus("Reading historical messages...");
    std::string error;
    std::vector<drive::CDiagHistoryMsg> messages;
    drive::DiagHistoryLayout layout;
    bool ok = drive::ReadDiagHistoryLayout(source_, layout, error);
    uint32_t newest = 0, ack = 0;
    if (ok) {
        // The offset comes before the messages because ReadDiagHistory needs it for their times.
        offsetNs_ = drive::ComputeDiagTimeOffset(source_, nowUnixSeconds());
        PostStatus("Reading messages...");
        ok = drive::ReadDiagHistory(source_, layout, offsetNs_, messages, &newest, &ack, error);
    }
    {
        std::lock_guard lock(mutex_);
        layout_ = layout;
        layoutOk_ = ok;
        // Polling goes on after the newest message read here, so it neither repeats nor skips one.
        // A failed read leaves the old position.
        if (ok) poller_.SetLastSeen(newest, ack);
        uploaded_ = std::move(messages);
        if (!ok) statusTexts_.push_back(error);
    }
    // Cleared before the end message is posted: the window answers that message with
    // StartPollThread, which refuses while the flag is set.
    uploadRunning_ = false;
    if (!ok) Post(foundation::kDiagHistoryMessage, kDiagStatus);
    // Posted after a failure too, behind the error's status message, so the list is rebuilt either
    // way.
    Post(foundation::kDiagHistoryMessage, kDiagUploadDone);
}

// Runs on the poll thread, or on a worker for OnUpdate while that thread is paused or stopped. It
// reads layout_ without the lock and therefore relies on no history read running beside it.
void CdlgDiagHistory::PollPass() {
    std::vector<drive::CDiagHistoryMsg> fresh;
    bool ackChanged = false;
    std::string error;
    if (!poller_.Poll(source_, layout_, offsetNs_, fresh, ackChanged, error)) {
        PostStatus(error);
        return;
    }
    if (!fresh.empty()) {
        {
            std::lock_guard lock(mutex_);
            // Appended, not assigned: the window may not have taken the batch of an earlier pass
            // yet.
            fresh_.insert(fresh_.end(), fresh.begin(), fresh.end());
        }
        Post(foundation::kDiagHistoryMessage, kDiagNewMessages);
    } else if (ackChanged) {
        {
            std::lock_guard lock(mutex_);
            ackFromPoll_ = poller_.LastAck();
        }
        Post(foundation::kDiagHistoryMessage, kDiagAckChanged);
    }
}

void CdlgDiagHistory::AddMessageRow(const drive::CDiagHistoryMsg& msg) {
    // Messages with the hidden text id get no row, so they are missing from the total and from
    // "Copy all" as well.
    if (msg.textId == drive::kHiddenDiagTextId || !grid_) return;
    // Under the header; with no data row yet that is the end.
    const int row = grid_->InsertRow("", grid_->GetRowCount() > 1 ? 1 : -1);
    if (row < 0) return;
    const std::string text = drive::DiagMessageText(texts_, msg.textId);
    grid_->SetItemText(row, 0, drive::DiagMessageJson(msg, text, options_.iso, options_.microseconds));
    grid_->SetItemText(row, 1, std::to_string(msg.type));
    grid_->SetItemText(row, 2, msg.FormatTime(options_.iso, options_.microseconds));
    grid_->SetItemText(row, 3, text);
    // Types 0 to 2 pick their square; a higher type passes -1 in place of an index.
    if (controls::CGridCellBase* cell = grid_->GetCell(row, 1)) cell->SetImage(msg.type <= 2 ? msg.type : -1);
    if (controls::CGridCellBase* cell = grid_->GetCell(row, 2))
        cell->SetData(static_cast<intptr_t>(msg.timeStamp));
    // The arrival number is the row's identity: SortRows orders by it and rowMessages_ is keyed by
    // it, so it follows the message wherever sorting moves the row. It starts at 1 and is not
    // reset by a new read.
    if (controls::CGridCellBase* cell = grid_->GetCell(row, 3)) cell->SetData(++arrival_);
    for (int col = 1; col < 4; ++col)
        if (controls::CGridCellBase* cell = grid_->GetCell(row, col))
            cell->SetTextClr(msg.marker == 0 ? kUnmarkedColour : 0);
    // The message is kept so that the row can be written again in another time format without
    // asking the drive.
    rowMessages_[arrival_] = msg;
}

// Restores the order of arrival with the newest message on top, by comparing the numbers
// AddMessageRow put into column 3. A missing cell counts as 0, below any real number.
void CdlgDiagHistory::SortRows() {
    if (!grid_) return;
    grid_->SortItems(
        [](const controls::CGridCellBase* a, const controls::CGridCellBase* b, intptr_t) {
            const intptr_t x = a ? a->GetData() : 0, y = b ? b->GetData() : 0;
            return x < y ? -1 : (x > y ? 1 : 0);
        },
        3, false);
    grid_->Refresh();
}

void CdlgDiagHistory::UpdateTotal() {
    const int rows = grid_ ? grid_->GetRowCount() - 1 : 0;
    SetItemText(IDC_DIAG_TOTAL, std::to_string(rows) + " messages");
}

// Runs on the window thread. Each case swaps the shared data out under a short lock and works on
// the grid after releasing it, so the threads do not wait for the drawing.
void CdlgDiagHistory::OnHistoryMessage(uintptr_t code) {
    switch (code) {
        case kDiagNewMessages: {
            std::vector<drive::CDiagHistoryMsg> fresh;
            uint32_t slots = 0;
            {
                std::lock_guard lock(mutex_);
                fresh.swap(fresh_);
                slots = layout_.maxMsg;
            }
            // When two batches are posted before the first is handled, the first message takes
            // both and the second finds nothing.
            if (fresh.empty() || !grid_) break;
            // Rows are dropped from the bottom, so the oldest must stand there first, however the
            // list was sorted before.
            SortRows();
            // Oldest rows go so that the list never holds more than the ring.
            const int keep = std::max<int>(0, static_cast<int>(slots) - static_cast<int>(fresh.size()));
            // With 40 slots and 3 new messages, 37 old rows stay. More new messages than slots
            // give 0 rather than a negative count. Hidden ones count as well, so the list can end
            // up shorter than the ring.
            while (grid_->GetRowCount() - 1 > keep) {
                const int last = grid_->GetRowCount() - 1;
                // The stored message goes first, since its key is in the cell that DeleteRow
                // removes.
                if (controls::CGridCellBase* cell = grid_->GetCell(last, 3))
                    rowMessages_.erase(cell->GetData());
                grid_->DeleteRow(last);
            }
            for (const auto& msg : fresh) AddMessageRow(msg);
            grid_->Refresh();
            UpdateTotal();
            break;
        }
        case kDiagAckChanged:
            break;
        case kDiagStatus: {
            std::vector<std::string> texts;
            {
                std::lock_guard lock(mutex_);
                texts.swap(statusTexts_);
            }
            // Only the latest text is shown. A second message for texts already taken finds none
            // and leaves the line as it is.
            if (!texts.empty()) SetItemText(IDC_DIAG_STATUS, texts.back());
            break;
        }
        case kDiagUploadDone: {
            std::vector<drive::CDiagHistoryMsg> messages;
            {
                std::lock_guard lock(mutex_);
                messages.swap(uploaded_);
            }
            if (!grid_) break;
            // Only the header row stays. The rows go together with their stored messages, and both
            // are built anew from the read.
            grid_->SetRowCount(1);
            rowMessages_.clear();
            for (const auto& msg : messages) AddMessageRow(msg);
            SortRows();
            UpdateTotal();
            // Only after a successful read; otherwise the error text in the status line would be
            // overwritten.
            if (layoutOk_ && grid_->GetRowCount() <= 1) SetItemText(IDC_DIAG_STATUS, "No message");
            if (IsItemChecked(IDC_DIAG_AUTO)) StartPollThread();
            break;
        }
        case kDiagFormatChanged:
            if (!grid_) break;
            for (int row = 1; row < grid_->GetRowCount(); ++row) {
                const controls::CGridCellBase* cell = grid_->GetCell(row, 3);
                const auto it = cell ? rowMessages_.find(cell->GetData()) : rowMessages_.end();
                // A row without a stored message keeps its texts.
                if (it == rowMessages_.end()) continue;
                const drive::CDiagHistoryMsg& msg = it->second;
                grid_->SetItemText(row, 2, msg.FormatTime(options_.iso, options_.microseconds));
                // The hidden JSON carries the time as well, so "Copy all" has to follow the new
                // format.
                grid_->SetItemText(row, 0,
                                   drive::DiagMessageJson(msg, drive::DiagMessageText(texts_, msg.textId),
                                                          options_.iso, options_.microseconds));
            }
            grid_->Refresh();
            break;
        default:
            break;
    }
}

std::string CdlgDiagHistory::CopyAllText() const {
    std::vector<std::string> objects;
    // Starts below the header and takes the rows in the order shown, so the current sorting
    // decides the order of the copy.
    if (grid_)
        for (int row = 1; row < grid_->GetRowCount(); ++row) objects.push_back(grid_->GetItemText(row, 0));
    return DiagCopyAllText(objects);
}

void CdlgDiagHistory::OnCopyAll() {
    const std::string text = CopyAllText();
    // Without rows there is nothing to copy: the clipboard keeps what it holds.
    if (text.empty()) return;
    const platform::ui::ClipboardResult result = platform::ui::PutClipboardText(text);
    if (result.stage != platform::ui::kClipboardDone) {
        platform::Prompts().MessageBox(ClipboardFailureText(result.stage, result.code), "Diagnosis History",
                                       platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    SetItemText(IDC_DIAG_STATUS, "Data copied to Clipboard");
}

// One pass on request. poller_ belongs to the poll thread, so a running one is paused first, and
// if it does not pause within two seconds nothing is done. Polling that was off stays off
// afterwards.
void CdlgDiagHistory::OnUpdate(bool acknowledge) {
    if (uploadRunning_ || !layoutOk_) return;
    const bool wasRunning = poll_.Running();
    if (wasRunning && !PausePollThread(2000)) return;
    OffWindowThread([&] {
        PollPass();
        // Compared after the pass, so messages that came in with it are acknowledged too. Nothing
        // is written when the newest one already is.
        if (acknowledge && poller_.LastNewest() != poller_.LastAck())
            source_.WriteCell("DiagHistoryNewestAckMsg", poller_.LastNewest());
    });
    if (wasRunning) StartPollThread();
}

void CdlgDiagHistory::OnAutoUpdate() {
    if (IsItemChecked(IDC_DIAG_AUTO)) {
        // While the history is still being read the check box alone is enough: the end of the read
        // looks at it and starts the polling.
        if (!uploadRunning_) StartPollThread();
    } else {
        StopPollThread();
    }
}

void CdlgDiagHistory::OnOptions() {
    CDiagHistOpt dialog(options_);
    if (dialog.DoModal(Wx()) != platform::IDOK) return;
    const DiagHistoryOptions chosen = dialog.options;
    const bool formatChanged = chosen.iso != options_.iso || chosen.microseconds != options_.microseconds;
    const bool changed =
        formatChanged || chosen.periodMs != options_.periodMs || chosen.background != options_.background;
    // The new options hold for this window at once, before and regardless of whether they can be
    // saved.
    options_ = chosen;
    poll_.SetPeriodMs(options_.periodMs);
    if (formatChanged) {
        if (grid_) ColumnHeaders();
        // The rows are rewritten when the message is handled; the header has changed already.
        Post(foundation::kDiagHistoryMessage, kDiagFormatChanged);
    }
    drive::CDriveSettings* settings = source_.Settings();
    // A source without settings keeps the options only as long as the window lives.
    if (!changed || settings == nullptr) return;
    StoreDiagOptions(options_, *settings);
    std::string error;
    if (!source_.SaveSettings(&error))
        platform::Prompts().MessageBox(error, "Diagnosis History",
                                       platform::MB_OK | platform::MB_ICONWARNING);
}

// The drive counts seconds from kDiagEpochUnixSeconds, so that is taken off the Unix time before
// the value is written as 32 bits.
void CdlgDiagHistory::OnSetTimestamp() {
    const int64_t seconds = nowUnixSeconds() - drive::kDiagEpochUnixSeconds;
    bool set = false;
    std::string error;
    OffWindowThread([&] {
        set = source_.WriteCell("TimeStampManufLocal", static_cast<uint32_t>(seconds)) == 0;
        // Read on the worker right after the failed write, before another access to the source can
        // replace it.
        if (!set) error = source_.LastErrorText();
    });
    if (set) {
        // The drive's clock now matches this one, so later polls correct nothing. Rows already
        // listed keep their times; the next history read computes the offset again.
        offsetNs_ = 0;
        SetItemText(IDC_DIAG_STATUS, "Drive time set");
    } else {
        SetItemText(IDC_DIAG_STATUS, "Cannot set the drive time: " + error);
    }
}

// Polling stops before the write. The list is not emptied here: the history read that follows
// rebuilds it from what the drive still holds.
void CdlgDiagHistory::OnDelete() {
    if (clearLogger) clearLogger();
    StopPollThread();
    OffWindowThread([&] { source_.WriteCell("DiagHistoryNewestAckMsg", 0); });
    StartUpload();
}

// Callers pass lambdas that capture locals by reference and use the results right after, so this
// must return only when the work is done. Events are served meanwhile, so other handlers of this
// window can run before it returns.
void CdlgDiagHistory::OffWindowThread(const std::function<void()>& work) {
    platform::ui::RunBusy(Wx(), drive::ui::kDefaultBusyText, work, drive::ui::kBusyAfter);
}

// Reads the whole history again, with the layout and the time offset, where OnUpdate only fetches
// what is new.
void CdlgDiagHistory::OnSynchronize() {
    StopPollThread();
    StartUpload();
}

}  // namespace app
