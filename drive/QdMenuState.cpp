/*
 * Works out which main-menu commands are enabled and records the result in a command-state map.
 * GatherMenuFacts takes a snapshot of the connection, identity and cached menu inputs,
 * MenuCommandStates turns it into a list of entries without touching the drive object, and
 * UpdateMenuState writes these into the map before asking the host to refresh. Nothing here
 * watches the facts, so UpdateMenuState has to be called again after one of them changes.
 */
#include "drive/QdMenuState.h"

#include "drive/DriveValueHelpers.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"

namespace drive {

namespace {

constexpr int kOperationEnabled = 4;
constexpr int32_t kFamily10 = 10;

}  // namespace

std::vector<CMenuEntry> MenuCommandStates(const CMenuFacts& f) {
    namespace id = menu_command;
    // The boot-only flag counts only while a drive is open. With none open, free is therefore
    // true, and commands that need a drive must test f.open or online as well.
    const bool restricted = f.open && f.bootOnly;
    const bool free = !restricted;
    const bool online = f.open && !f.offline;
    const bool ready = free && f.open && !f.scopeSheet;
    // A reset in the middle of a tuning move would pull the drive from under the moving worker.
    const bool resettable = free && online && !f.moving;
    // Both indexes start at -1, so equality alone would accept a program without a target; the
    // test for 0 or more rules that out.
    const bool editor =
        free && f.plcProgram && f.programTargetIndex >= 0 && f.programTargetIndex == f.programDriveIndex;

    std::vector<CMenuEntry> out;
    auto put = [&out](uint32_t command, bool enabled) { out.push_back({command, enabled}); };

    put(id::kNewConnection, true);
    put(id::kExportFirmware, free);
    put(id::kOptions, f.open && !f.scopeSheet);
    put(id::kCommStatus, f.open && !f.scopeSheet && online && f.connectionKind == connection_kind::kBridge);
    put(id::kCreateArchive, f.archive != 0);
    put(id::kInstallArchive, f.archive != 0);

    // Family 10 has its own complete list and returns early, so the rules further down do not
    // apply to it. Its resets, for instance, do not depend on the system manager.
    if (f.kind == CMenuDeviceKind::Family10) {
        put(id::kSaveParameters, free && !f.modeSaved && f.open);
        put(id::kDownloadParameters, free && online);
        put(id::kXulSetup, free && f.open);
        put(id::kOscilloscope, free && f.open);
        put(id::kPermanentMemory, free && online);
        put(id::kDownloadFirmware, f.fwUpdate);
        put(id::kShowErrors, free && online);
        put(id::kObjectDictionary, f.open);
        put(id::kXulEnable, !f.notOperational && free && online);
        put(id::kXulDisable, f.notOperational && free && online);
        // A reset needs a drive to reset: offline there is none.
        put(id::kHardReset, resettable);
        put(id::kSoftReset, resettable);
        put(id::kResetToDefaults, resettable);
        return out;
    }

    const bool drive = f.kind == CMenuDeviceKind::Drive;
    const bool supply = f.kind == CMenuDeviceKind::SupplyUnit;
    const bool noFileFlags = !f.paramFileFlag1 && !f.paramFileFlag2;
    // Import works on an offline parameter set with both file flags clear. A supply unit is not
    // asked for an open drive here, while the other kinds are, through ready.
    put(id::kImportParameters,
        supply ? free && f.offline && noFileFlags && !f.scopeSheet : ready && f.offline && noFileFlags);
    put(id::kSaveParameters, ready && !f.modeSaved);
    put(id::kDownloadParameters, ready && online);
    put(id::kObjectDictionary, f.open && !f.scopeSheet);
    put(id::kOscilloscope, ready);
    put(id::kShowErrors, ready && online);
    put(id::kPermanentMemory, ready && online);
    put(id::kDownloadFirmware, f.open && !f.scopeSheet && f.fwUpdate);
    if (drive) put(id::kDriveSetup, ready);
    if (supply) put(id::kSupplySetup, ready);
    if (drive) {
        const bool enableable = free && online && !f.scopeSheet && f.open;
        put(id::kTuning, ready);
        put(id::kDriveEnable, f.driveState != kOperationEnabled && enableable);
        // Disabling is at hand whenever the drive may be enabled, whatever the last statusword
        // said (a stale or unread one, a move under way), and while the tuning sheet is open: its
        // pages move the motor.
        put(id::kDriveDisable, free && online && f.open);
        // Here the resets also need a drive that offers system-manager commands.
        put(id::kHardReset, f.systemManager && resettable);
        put(id::kSoftReset, f.systemManager && resettable);
        put(id::kResetToDefaults, f.systemManager && resettable);
    }
    put(id::kRunStopPlc, ready && f.plcProgram && online);
    put(id::kEraseProgram, ready && f.plcProgram && online);
    // Editing needs the program to target this drive, but no line to it; the transfers and program
    // information below also need the drive online. Run/stop and erase above do not look at the
    // target.
    for (const uint32_t command : id::kProgramEditor) put(command, ready && editor);
    put(id::kProgramDownload, ready && editor && online);
    put(id::kDownloadBinary, ready && editor && online);
    put(id::kProgramInfo, ready && editor && online);
    return out;
}

// The statusword and the other menuInputs_ values are cached, so these facts are only as fresh as
// the last update of that cache.
CMenuFacts CQd::GatherMenuFacts() {
    CMenuFacts f;
    f.open = connected_;
    f.bootOnly = state_.bootOnly;
    f.scopeSheet = Host().ScopeSheetOpen();
    f.offline = IsOffline();
    f.connectionKind = wnd_.Record().channelType;
    f.modeSaved = ops_.modeSaved;
    f.fwUpdate = identity_.fwUpdateApplies;
    f.plcProgram = menuInputs_.plcProgram;
    f.programTargetIndex = menuInputs_.programTargetIndex;
    f.programDriveIndex = menuInputs_.programDriveIndex;
    f.paramFileFlag1 = menuInputs_.paramFileFlag1;
    f.paramFileFlag2 = menuInputs_.paramFileFlag2;
    f.archive = menuInputs_.archive;
    f.systemManager = identity_.systemManager;
    f.driveState = DriveStateFromStatusword(menuInputs_.statusword);
    f.notOperational = menuInputs_.notOperational;
    f.moving = CMoveWorker::AnyMoving();
    // The first match decides: group 10 goes before the supply unit flag, and that before the
    // program box flag. With none of them the kind stays Drive.
    if (state_.group == kFamily10)
        f.kind = CMenuDeviceKind::Family10;
    else if (menuInputs_.supplyUnit)
        f.kind = CMenuDeviceKind::SupplyUnit;
    else if (menuInputs_.programBox)
        f.kind = CMenuDeviceKind::ProgramBox;
    return f;
}

// Without a map from the host, the states go into the drive object's own. The host is asked on
// every call, so a map that appears later is used from then on, but it does not receive what the
// own map already holds.
std::map<uint32_t, uint32_t>& CQd::CommandStateMap() {
    std::map<uint32_t, uint32_t>* map = Host().CommandStates();
    return map != nullptr ? *map : ownCommandStates_;
}

// The refresh comes after the last entry, so the host applies a complete set. Commands not listed
// for the device kind keep their earlier state.
void CQd::UpdateMenuState() {
    for (const CMenuEntry& entry : MenuCommandStates(GatherMenuFacts()))
        SetCommandEnabled(entry.id, entry.enabled);
    Host().RefreshMenuState();
}

void CQd::SetCommandEnabled(uint32_t id, bool enabled) {
    // Only the disabled bit is ours: a check mark or an indeterminate state set by the dialog stays.
    uint32_t& state = CommandStateMap()[id];
    // A command not yet in the map starts at 0. A state of 2 becomes 3 when disabled and 2 again
    // when enabled.
    state = enabled ? state & ~kCommandDisabled : state | kCommandDisabled;
}

}  // namespace drive
