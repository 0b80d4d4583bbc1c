#pragma once
// The program's own window message ids, one per receiver and meaning, so that no two windows
// pick the same number by chance. None of them carries memory in its parameters: wParam and
// lParam are plain codes and counts, and the receiver frees nothing.
#include <cstddef>
#include <iterator>

#include "platform/Messages.h"

namespace foundation {

// The engine's notices to the connection window (the engine's owner): node-guard changes
// (wParam the guard code, lParam channel, node and state packed) and the configuration-file
// index's progress (wParam 1, lParam the code). No payload.
constexpr unsigned kEngineNotifyMessage = platform::WM_USER + 123;  // 1147

// The connection window to itself: reconnect the node (the engine found it lost). No payload.
constexpr unsigned kConnectionReconnectMessage = platform::WM_USER + 0x96;  // 1174

// Domain upload to the window that started it: wParam the phase (start, progress, done,
// error), lParam the size or error code. No payload.
constexpr unsigned kDomainUploadMessage = platform::WM_USER + 4;  // 1028

// Firmware prepare and download to the window that started them: wParam the phase, lParam
// its value. No payload.
constexpr unsigned kFirmwareDownloadMessage = platform::WM_USER + 154;  // 1178

// The extended combo box's private "set this text" to itself; the text travels in the box's
// own call, not in the message. No payload.
constexpr unsigned kComboSetTextMessage = platform::WM_USER + 64;  // 1088

// The colour picker's notices to its holder, sent on the window thread: wParam the colour,
// lParam the picker's id. No payload. They follow each other in this order.
constexpr unsigned kColourPickerSelChangeMessage = platform::WM_USER + 1001;     // 2025, hot colour changed
constexpr unsigned kColourPickerDropDownMessage = platform::WM_USER + 1002;      // 2026, pop-up opened
constexpr unsigned kColourPickerCloseUpMessage = platform::WM_USER + 1003;       // 2027, pop-up closed
constexpr unsigned kColourPickerSelEndOkMessage = platform::WM_USER + 1004;      // 2028, colour accepted
constexpr unsigned kColourPickerSelEndCancelMessage = platform::WM_USER + 1005;  // 2029, choice cancelled

// The scope side panes' own numbers (WM_APP-based), posted to a pane's window, and only while it
// exists: attach to the graph (lParam the channel index, -1 the time axis), refresh the scale and
// position shown (the scope graph posts it when one changed), repaint the channel's colour
// swatch. No payload.
constexpr unsigned kScopePaneAttachMessage = platform::WM_APP + 1;   // 0x8001
constexpr unsigned kScopePaneRefreshMessage = platform::WM_APP + 3;  // 0x8003
constexpr unsigned kScopePaneSwatchMessage = platform::WM_APP + 5;   // 0x8005

// The object dictionary window's own numbers (WM_APP-based), posted to itself: select the list
// row wParam (lParam 1 even when it is selected already), apply the filter, and a tree of titles
// waits in the tree builder (lParam 1 when built under a filter; the window takes it from the
// builder, so a message that is never delivered leaves nothing behind). No payload.
constexpr unsigned kVocabSelectRowMessage = platform::WM_APP + 1;    // 0x8001
constexpr unsigned kVocabApplyFilterMessage = platform::WM_APP + 2;  // 0x8002
constexpr unsigned kVocabTreeReadyMessage = platform::WM_APP + 3;    // 0x8003

// The wait dialog's progress from its owner or a worker: lParam 0 progress (wParam the new
// position), lParam 1 the operation finished (the dialog ends with OK). No payload.
constexpr unsigned kWaitDialogMessage = platform::WM_USER + 9;  // 1033

// The main frame's connect sequence, posted to the frame itself at creation, by "New
// connection" and by the drive object's restarts. No payload.
constexpr unsigned kFrameConnectSequenceMessage = platform::WM_USER + 10;  // 1034

// ---- connect sequence and polling groups ----
// A group cell changed, posted by the engine to the connection window: wParam the cell holder
// (owned by whoever added it to the group), lParam 0. Nothing to free.
constexpr unsigned kGroupChangeMessage = platform::WM_USER + 1;  // 1025 (0x401)
// A reconnect succeeded, to the window that registered for it in the drive object. No payload.
constexpr unsigned kDriveReconnectedMessage = platform::WM_USER + 0xA4;  // 1188 (0x4A4)
// The connection window to itself: re-create the status groups after a motor-type change, out
// of the group's own notice. No payload.
constexpr unsigned kStatusGroupsRecreateMessage = platform::WM_USER + 0xA5;  // 1189
// The connection window to itself: a stop that was pending while the drive did not answer has
// now been written to it (the user is told). No payload.
constexpr unsigned kStopWrittenLateMessage = platform::WM_USER + 0xA6;  // 1190

// The "Bus" tab's container to its fixed page: read the page description (wParam the bus type
// code). No payload.
constexpr unsigned kBusPageDescriptionMessage = platform::WM_USER + 151;  // 1175
// A bus page to itself after it was shown or hidden (wParam 1 shown): its wire work runs out of
// the toolkit's show notice. No payload.
constexpr unsigned kBusPageShowMessage = platform::WM_USER + 152;  // 1176
// The I/O settings tab to itself: the function of a row changed (wParam the row; rows from 8 on
// are ignored). No payload.
constexpr unsigned kIoSettingsRowMessage = platform::WM_USER + 42;  // 1066

// Every id above: a new one is added here too, so that a number taken twice fails the build.
inline constexpr unsigned kProgramMessageIds[] = {
    kEngineNotifyMessage,         kConnectionReconnectMessage,
    kDomainUploadMessage,         kFirmwareDownloadMessage,
    kComboSetTextMessage,         kColourPickerSelChangeMessage,
    kColourPickerDropDownMessage, kColourPickerCloseUpMessage,
    kColourPickerSelEndOkMessage, kColourPickerSelEndCancelMessage,
    kWaitDialogMessage,           kFrameConnectSequenceMessage,
    kGroupChangeMessage,          kDriveReconnectedMessage,
    kStatusGroupsRecreateMessage, kBusPageDescriptionMessage,
    kBusPageShowMessage,          kIoSettingsRowMessage,
    kStopWrittenLateMessage};

// True when no id of the list is there twice.
template <size_t N>
constexpr bool IdsAreDistinct(const unsigned (&ids)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (ids[i] == ids[j]) return false;
    return true;
}
static_assert(IdsAreDistinct(kProgramMessageIds), "two window messages share an id");

// The connection was closed: the main dialog, the bus settings window and the third page window
// refresh. The system's number, the same as the connection window's own reconnect message
// (other receivers), so kept apart from the list above. No payload.
constexpr unsigned kPageConnectionClosedMessage = 0x496;

// The drive setup sheet's reload, posted to the sheet by its integrated motor page after a motor
// change (wParam 1: ask to save first). The frame's connect sequence number, another receiver.
// No payload.
constexpr unsigned kSetupSheetReloadMessage = 0x40A;
// A setup page to itself on activation: the keyboard focus leaves its controls, so that the next
// refresh rewrites them all. Apart from the list above: WM_APP-based like the scope panes' own.
// No payload.
constexpr unsigned kSetupPageDropFocusMessage = platform::WM_APP + 2;  // 0x8002

// The main dialog's commands, posted by the main frame's menu and toolbar (and by the dialog's
// own buttons). Their numbers are the system's own and only the main dialog receives them, so
// they are kept apart from the list above (0x440 is also the combo box's private message).
// wParam as noted, otherwise 0; no payload.
// The setup windows after writing parameters: wParam 1 asks to save the modified parameters.
constexpr unsigned kMainDlgParametersWrittenMessage = 0x428;
constexpr unsigned kMainDlgExportFirmwareMessage = 0x434;
constexpr unsigned kMainDlgXulEnableMessage = 0x436;  // wParam 1 enable, 0 disable
constexpr unsigned kMainDlgDriveEnableMessage = 0x437;
// Its wParam: what the user asked for. The main page's button toggles by the drive's state; the
// menu's Drive enable and Drive disable do what they say, whatever the state was a moment ago (a
// disable asked for during the enable is a disable).
constexpr uintptr_t kDriveToggleAsked = 0;
constexpr uintptr_t kDriveEnableAsked = 1;
constexpr uintptr_t kDriveDisableAsked = 2;
constexpr unsigned kMainDlgFirmwareDownloadMessage = 0x43C;
constexpr unsigned kMainDlgObjectDictionaryMessage = 0x43D;
constexpr unsigned kMainDlgPermanentMemoryMessage = 0x43F;
constexpr unsigned kMainDlgOptionsMessage = 0x440;
constexpr unsigned kMainDlgResetMessage = 0x445;  // wParam the command id
constexpr unsigned kMainDlgUserMotorsManageMessage = 0x461;
constexpr unsigned kMainDlgUserMotorsImportMessage = 0x462;
constexpr unsigned kMainDlgUserMotorsExportMessage = 0x463;
constexpr unsigned kMainDlgUserMotorsDeleteMessage = 0x464;
constexpr unsigned kMainDlgRunStopPlcMessage = 0x465;
constexpr unsigned kMainDlgImportParametersMessage = 0x466;
constexpr unsigned kMainDlgExportParametersMessage = 0x467;
constexpr unsigned kMainDlgDownloadParametersMessage = 0x468;
constexpr unsigned kMainDlgEraseProgramMessage = 0x469;
constexpr unsigned kMainDlgCompareParametersMessage = 0x46A;
constexpr unsigned kMainDlgLoadConfigurationMessage = 0x46B;  // wParam 1 the command line's file
constexpr unsigned kMainDlgSaveConfigurationMessage = 0x46C;
constexpr unsigned kMainDlgCreateArchiveMessage = 0x46D;
constexpr unsigned kMainDlgInstallArchiveMessage = 0x46E;
constexpr unsigned kMainDlgPlainParameterFileMessage = 0x472;  // wParam the command id
// From the drive object on the peer-tool link's thread: the host asked for its parameters file
// (the dialog calls CQd::SaveParamFileForHost).
constexpr unsigned kMainDlgSaveParamFileForHostMessage = 0x478;

inline constexpr unsigned kMainDialogMessageIds[] = {kMainDlgParametersWrittenMessage,
                                                     kMainDlgExportFirmwareMessage,
                                                     kMainDlgXulEnableMessage,
                                                     kMainDlgDriveEnableMessage,
                                                     kMainDlgFirmwareDownloadMessage,
                                                     kMainDlgObjectDictionaryMessage,
                                                     kMainDlgPermanentMemoryMessage,
                                                     kMainDlgOptionsMessage,
                                                     kMainDlgResetMessage,
                                                     kMainDlgUserMotorsManageMessage,
                                                     kMainDlgUserMotorsImportMessage,
                                                     kMainDlgUserMotorsExportMessage,
                                                     kMainDlgUserMotorsDeleteMessage,
                                                     kMainDlgRunStopPlcMessage,
                                                     kMainDlgImportParametersMessage,
                                                     kMainDlgExportParametersMessage,
                                                     kMainDlgDownloadParametersMessage,
                                                     kMainDlgEraseProgramMessage,
                                                     kMainDlgCompareParametersMessage,
                                                     kMainDlgLoadConfigurationMessage,
                                                     kMainDlgSaveConfigurationMessage,
                                                     kMainDlgCreateArchiveMessage,
                                                     kMainDlgInstallArchiveMessage,
                                                     kMainDlgPlainParameterFileMessage,
                                                     kMainDlgSaveParamFileForHostMessage};

static_assert(IdsAreDistinct(kMainDialogMessageIds), "two main dialog messages share an id");

// ---- Oscilloscope capture and tuning command watcher ----
// Posted by the drive object's watch thread to the oscilloscope window, and by the tuning
// command watcher to the page that started it. Their numbers are the system's own and only
// those windows receive them, so they are kept apart from the lists above. No payload.
// The capture state changed (wParam the state: 1 start, 2 paused, 3 stopped, 4 running or
// waiting for the trigger, 5 recording with lParam the ms still to record, 6 filling the
// pre-trigger with lParam its ms, 7 progress with lParam the ms since the phase began).
constexpr unsigned kOscStatusMessage = platform::WM_USER + 28;  // 0x41C
// A capture was uploaded and converted into the set-up's traces.
constexpr unsigned kOscDataReadyMessage = platform::WM_USER + 23;  // 0x417
// The drive ended the tuning procedure (wParam kTuningEndFinished), or the watcher's time ran out
// first (wParam kTuningEndTimedOut): a page tells a finished move from one that never ended.
constexpr unsigned kTuningCommandEndMessage = platform::WM_USER + 9;  // 0x409
constexpr uintptr_t kTuningEndFinished = 0;
constexpr uintptr_t kTuningEndTimedOut = 1;
// The watcher could not read the tuning command: the page shows the watcher's error text.
constexpr unsigned kTuningCommandErrorMessage = platform::WM_USER + 10;  // 0x40A
// The motion tuning page's interactive worker to the page: wParam the step's progress, lParam 0
// a step begins, 1 every step done, 2 the worker ended, 3 a text of the worker waits to be shown.
constexpr unsigned kInteractiveTuningMessage = platform::WM_USER + 36;  // 0x424

// The oscilloscope sheet's windows among themselves (the system's numbers). No payload unless
// noted.
// To the cursors dialog: the scope's cursors moved, the readouts follow.
constexpr unsigned kOscCursorsRefreshMessage = platform::WM_USER + 24;  // 0x418
// To the screen window, posted to itself: the graph fills the client area.
constexpr unsigned kOscScreenFitMessage = platform::WM_USER + 29;  // 0x41D
// To the sheet: the drive's description changed (reconnect), the page reloads its lists.
constexpr unsigned kOscDescriptionChangedMessage = platform::WM_USER + 30;  // 0x41E
// To the sheet: a channel's upload failed (wParam the capture slot), single or repeated capture.
constexpr unsigned kOscUploadFailedSingleMessage = platform::WM_USER + 32;  // 0x420
constexpr unsigned kOscUploadFailedRepeatMessage = platform::WM_USER + 33;  // 0x421
// To the oscilloscope page: the screen window draws again.
constexpr unsigned kOscRepaintScreenMessage = platform::WM_USER + 34;  // 0x422
// From the watch thread to the sheet: upload progress (wParam 24 started with lParam the bytes,
// 21 lParam the bytes so far, 22 done, 23 failed with lParam the code).
constexpr unsigned kOscUploadProgressMessage = platform::WM_USER + 155;  // 0x49B
// To the trigger dialog: run again (wParam 1), stop, and the sampling time of a loaded file
// (lParam microseconds).
constexpr unsigned kOscTriggerRestartMessage = platform::WM_USER + 161;  // 0x4A1
constexpr unsigned kOscTriggerStopMessage = platform::WM_USER + 162;     // 0x4A2
constexpr unsigned kOscSamplingTimeMessage = platform::WM_USER + 163;    // 0x4A3
// To the oscilloscope page: the four channel offsets of a loaded file, lParam a new double[4]
// freed by the handler (by the poster when the post fails).
constexpr unsigned kOscChannelOffsetsMessage = platform::WM_APP + 11;  // 0x800B

inline constexpr unsigned kScopePageMessageIds[] = {kOscStatusMessage,
                                                    kOscDataReadyMessage,
                                                    kTuningCommandEndMessage,
                                                    kTuningCommandErrorMessage,
                                                    kInteractiveTuningMessage,
                                                    kOscCursorsRefreshMessage,
                                                    kOscScreenFitMessage,
                                                    kOscDescriptionChangedMessage,
                                                    kOscUploadFailedSingleMessage,
                                                    kOscUploadFailedRepeatMessage,
                                                    kOscRepaintScreenMessage,
                                                    kOscUploadProgressMessage,
                                                    kOscTriggerRestartMessage,
                                                    kOscTriggerStopMessage,
                                                    kOscSamplingTimeMessage,
                                                    kOscChannelOffsetsMessage};

static_assert(IdsAreDistinct(kScopePageMessageIds), "two oscilloscope or tuning messages share an id");

// The tuning command watcher's worker to the watcher itself: the mode was written back and its
// display read; the window thread stores what was read. No payload; the only message it gets.
constexpr unsigned kTuningModeRestoredMessage = platform::WM_USER + 11;  // 0x40B

// ---- Regulator setup window ----
// The main frame to the regulator setup window: the user's access level may have changed (the
// connect dialog's access gesture); the window applies its pages' access rules again. The same
// number as the tuning watcher's own message, another receiver. No payload.
constexpr unsigned kXulAccessChangedMessage = platform::WM_USER + 11;  // 0x40B

// ---- Firmware update and download ----
// The firmware update check's result to the window that asked: wParam a heap std::string* that
// the receiver takes and frees (the poster frees it when the post is refused), lParam 1 when a
// newer firmware is available. Only the main dialog receives it, hence not in the lists above.
constexpr unsigned kFirmwareUpdateResultMessage = platform::WM_USER + 112;  // 0x470
// The firmware download dialog's system-manager path: wParam the state, lParam its value. No payload.
constexpr unsigned kFirmwareInstallMessage = platform::WM_USER + 201;  // 0x4C9
static_assert(kFirmwareInstallMessage != kFirmwareDownloadMessage, "the two firmware paths share an id");

// ---- Diagnosis history window --------------------------------------------------------------
// wParam: 1 new messages, 2 acknowledged slot changed, 3 status text, 4 history read, 5 time format.
constexpr unsigned kDiagHistoryMessage = platform::WM_USER + 100;  // 0x464

// ---- User firmware dialog ------------------------------------------------------------------
// The scan worker to the dialog: a scan result is ready (wParam the request number); the dialog
// takes the rows from the worker on its own thread. No payload.
constexpr unsigned kUserFirmwareScanMessage = platform::WM_USER + 420;  // 0x5A4
// ---- Connection dialogs' scan threads ----------------------------------------------------------
// The bridge scan found nodes (the records wait in the scan object until the dialog takes them);
// the TwinCAT scan ended: wParam 1 failed, 0 succeeded. No payload.
constexpr unsigned kConnectScanMessage = 0x555;
// The bridge scan's progress: wParam the position, lParam the upper end of the range.
constexpr unsigned kConnectScanProgressMessage = 0x556;

// ---- Motion test pages ----
// A stop request to the autophase page: its STOP buttons and its direction-test watcher (after a
// minute of motion) post it; never sent, since the window thread may be waiting for the watcher.
// No payload.
constexpr unsigned kAutophaseStopMessage = platform::WM_USER + 27;  // 0x41B
// kTuningCommandEndMessage's lParam: 0 from the drive object's tuning command watcher, this from
// the page's own watcher (the direction test ended, the drive disabled or given up on).
constexpr intptr_t kTuningEndOwnWatcher = 1;

// ---- Function generator pages ----
// A worker's failure to the page: wParam the number of its text, which the worker left with the
// page under the page's lock (one text per message, none overwritten; the page owns them, so a
// message dropped with its page leaves nothing behind).
constexpr unsigned kGeneratorErrorMessage = platform::WM_USER + 21;  // 0x415
// The stimulus or move has ended (a worker's end, the stop worker's target reached). No payload.
constexpr unsigned kGeneratorEndedMessage = platform::WM_USER + 22;  // 0x416
// The page runs its start sequence after the capture was armed. No payload.
constexpr unsigned kGeneratorStartMessage = platform::WM_USER + 26;  // 0x41A

}  // namespace foundation
