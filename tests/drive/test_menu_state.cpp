// The menu rules: which main-menu commands are enabled for the connection, the tuning sheet and
// the device kind, as a table of facts, and the drive object filling the main dialog's map.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "drive/Qd.h"
#include "drive/QdMenuState.h"
#include "foundation/XmlDocument.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace drive;
namespace id = drive::menu_command;

namespace {

// Runs the rules and keeps the ids whose entry is enabled. An id missing from the result is either
// listed as disabled or not listed for this device kind; Listed tells the two apart.
std::set<uint32_t> Enabled(const CMenuFacts& facts) {
    std::set<uint32_t> out;
    for (const CMenuEntry& e : MenuCommandStates(facts))
        if (e.enabled) out.insert(e.id);
    return out;
}

// Collects the ids the rules give a state to, enabled or not. The drive object writes entries for
// these ids, so an unlisted command keeps whatever state the map already holds.
std::set<uint32_t> Listed(const CMenuFacts& facts) {
    std::set<uint32_t> out;
    for (const CMenuEntry& e : MenuCommandStates(facts)) out.insert(e.id);
    return out;
}

// False covers both a disabled command and one the device kind does not list, so a check that a
// command is absent needs Listed instead.
bool IsEnabled(const CMenuFacts& facts, uint32_t command) {
    return Enabled(facts).count(command) != 0;
}

// An online drive with everything it may offer: PLC, program editor, system manager, firmware
// update, archives, bridge connection.
CMenuFacts RichOnlineDrive() {
    // Tests start from this set and change one or two facts, so a command that disappears can be
    // put down to that change. The values matter together: equal program indexes satisfy the
    // editor rule, the bridge kind allows the connection status, and drive state 2 leaves Drive
    // enable available.
    CMenuFacts f;
    f.open = true;
    f.connectionKind = connection_kind::kBridge;
    f.fwUpdate = true;
    f.plcProgram = true;
    f.programTargetIndex = 2;
    f.programDriveIndex = 2;
    f.archive = 1;
    f.systemManager = true;
    f.driveState = 2;
    return f;
}

const std::set<uint32_t> kResets = {id::kHardReset, id::kSoftReset, id::kResetToDefaults};

}  // namespace

TEST(MenuRules, NoDriveOpenLeavesOnlyConnectionFirmwareExportAndArchives) {
    // The expected set is compared whole, so a command that becomes enabled by mistake fails the
    // test just as a missing one does.
    struct Case {
        CMenuDeviceKind kind;
        int32_t archive;
        std::set<uint32_t> enabled;
    };
    // The archive commands go with a nonzero archive value: 3 and -1 both enable them, 0 does not.
    // The device kind makes no difference to the result while no drive is open.
    const Case cases[] = {
        {CMenuDeviceKind::Drive, 0, {id::kNewConnection, id::kExportFirmware}},
        {CMenuDeviceKind::Drive,
         3,
         {id::kNewConnection, id::kExportFirmware, id::kCreateArchive, id::kInstallArchive}},
        {CMenuDeviceKind::SupplyUnit, 0, {id::kNewConnection, id::kExportFirmware}},
        {CMenuDeviceKind::ProgramBox,
         -1,
         {id::kNewConnection, id::kExportFirmware, id::kCreateArchive, id::kInstallArchive}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.archive);
        CMenuFacts f;
        f.kind = c.kind;
        f.archive = c.archive;
        // What a closed connection may leave behind changes nothing.
        f.plcProgram = true;
        f.systemManager = false;
        // Equal indexes of 0 would enable the program editor on an open drive with a PLC, so here
        // it is the missing open drive that keeps it disabled.
        f.programTargetIndex = f.programDriveIndex = 0;
        EXPECT_EQ(Enabled(f), c.enabled);
    }
}

TEST(MenuRules, TuningSheetDisablesEveryDriveCommandButDriveDisableAndResets) {
    for (const bool sys : {false, true}) {
        SCOPED_TRACE(sys);
        CMenuFacts f = RichOnlineDrive();
        // For this device kind the resets depend on systemManager, so both values are run and only
        // the true one adds kResets to the expected set.
        f.systemManager = sys;
        f.scopeSheet = true;
        // Drive disable stays at hand: the sheet's pages move the motor.
        std::set<uint32_t> expected = {id::kNewConnection, id::kExportFirmware, id::kCreateArchive,
                                       id::kInstallArchive, id::kDriveDisable};
        if (sys) expected.insert(kResets.begin(), kResets.end());
        EXPECT_EQ(Enabled(f), expected);

        // Closing the sheet gives the commands back.
        f.scopeSheet = false;
        // The same facts with only scopeSheet cleared must bring the commands back, which shows
        // that the sheet alone had disabled them. Six commands serve as a sample here, while the
        // check above compares the complete set.
        const std::set<uint32_t> open = Enabled(f);
        for (const uint32_t command : {id::kOptions, id::kTuning, id::kOscilloscope, id::kProgramDownload,
                                       id::kDownloadFirmware, id::kCommStatus})
            EXPECT_EQ(open.count(command), 1u) << command;
    }
}

// A reset pulls the drive from under a tuning move: the resets wait until the move has ended, on
// every device kind that has them; Drive disable stays.
TEST(MenuRules, TuningMoveDisablesTheResets) {
    for (const CMenuDeviceKind kind : {CMenuDeviceKind::Drive, CMenuDeviceKind::Family10}) {
        SCOPED_TRACE(static_cast<int>(kind));
        CMenuFacts f = RichOnlineDrive();
        f.kind = kind;
        f.scopeSheet = true;
        f.driveState = 4;
        // The resets are checked as enabled before the move starts, so the later failure to find
        // them can only come from the moving flag. Clearing the flag must restore them without any
        // other change.
        for (const uint32_t command : kResets) EXPECT_TRUE(IsEnabled(f, command)) << command;
        f.moving = true;
        for (const uint32_t command : kResets) EXPECT_FALSE(IsEnabled(f, command)) << command;
        // Family 10 does not offer kDriveDisable; its own pair is kXulEnable and kXulDisable. The
        // check therefore applies to the Drive kind alone.
        if (kind == CMenuDeviceKind::Drive) {
            EXPECT_TRUE(IsEnabled(f, id::kDriveDisable));
        }
        f.moving = false;
        for (const uint32_t command : kResets) EXPECT_TRUE(IsEnabled(f, command)) << command;
    }
}

// The tuning sheet's pages move the motor: Drive disable stays at hand while it is open, whatever
// state the last statusword showed (a move may have enabled the drive since).
TEST(MenuRules, TuningSheetLeavesDriveDisableAtHand) {
    CMenuFacts f = RichOnlineDrive();
    f.scopeSheet = true;
    f.driveState = 4;
    EXPECT_TRUE(IsEnabled(f, id::kDriveDisable));
    EXPECT_FALSE(IsEnabled(f, id::kDriveEnable));
    // State 2 would normally offer Drive enable. Here only Drive disable is checked; that the
    // sheet withholds Drive enable in this state follows from the complete set in
    // TuningSheetDisablesEveryDriveCommandButDriveDisableAndResets.
    f.driveState = 2;
    EXPECT_TRUE(IsEnabled(f, id::kDriveDisable));
}

TEST(MenuRules, ParametersFileImportOfflineDownloadOnline) {
    struct Case {
        CMenuDeviceKind kind;
        bool offline, flag1, flag2, scope;
        bool importEnabled, downloadEnabled;
    };
    // Import needs an offline connection, both file flags clear and no tuning sheet; rows three
    // and four each set one flag alone to show that either is enough to block it. Download needs
    // an online drive. The last row stays false for import because family 10 does not list that
    // command at all.
    const Case cases[] = {
        {CMenuDeviceKind::Drive, true, false, false, false, true, false},
        {CMenuDeviceKind::Drive, false, false, false, false, false, true},
        {CMenuDeviceKind::Drive, true, true, false, false, false, false},
        {CMenuDeviceKind::Drive, true, false, true, false, false, false},
        {CMenuDeviceKind::ProgramBox, true, false, false, false, true, false},
        {CMenuDeviceKind::ProgramBox, false, false, false, false, false, true},
        {CMenuDeviceKind::SupplyUnit, true, false, false, false, true, false},
        {CMenuDeviceKind::SupplyUnit, true, false, false, true, false, false},
        {CMenuDeviceKind::SupplyUnit, false, false, false, false, false, true},
        {CMenuDeviceKind::Family10, false, false, false, false, false, true},
        {CMenuDeviceKind::Family10, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " offline " << c.offline << " flags "
                                        << c.flag1 << c.flag2 << " scope " << c.scope);
        // Starts from default facts rather than the rich drive, so the parameter commands are
        // shown to need neither a PLC, a system manager nor firmware update support.
        CMenuFacts f;
        f.open = true;
        f.kind = c.kind;
        f.offline = c.offline;
        f.paramFileFlag1 = c.flag1;
        f.paramFileFlag2 = c.flag2;
        f.scopeSheet = c.scope;
        EXPECT_EQ(IsEnabled(f, id::kImportParameters), c.importEnabled);
        EXPECT_EQ(IsEnabled(f, id::kDownloadParameters), c.downloadEnabled);
        // Offline there is no drive to read errors from or to save in permanent memory.
        EXPECT_EQ(IsEnabled(f, id::kShowErrors), !c.offline && !c.scope);
        // Both expectations use one formula for all kinds. It holds for family 10, which ignores
        // the tuning sheet, because no row combines that kind with an open sheet; adding such a
        // row would need a different expectation.
        EXPECT_EQ(IsEnabled(f, id::kPermanentMemory), !c.offline && !c.scope);
    }
}

// Drive enable follows the last statusword; Drive disable is offered whenever the drive may be
// enabled, whatever that statusword said (a stepper move enables the drive between two reads).
TEST(MenuRules, DriveEnableFollowsTheDriveStateDisableIsAlwaysAtHand) {
    struct Case {
        int state;
        bool online, boot;
        bool enable, disable;
    };
    // Drive disable is expected in every row that is online and not boot-only, whatever the state.
    // Drive enable additionally drops out at state 4, where the drive is already enabled, but
    // stays for state 0, which may just mean that nothing has been read yet.
    const Case cases[] = {
        {4, true, false, false, true},    // operation enabled
        {2, true, false, true, true},     // ready to switch on
        {0, true, false, true, true},     // not ready (or not read)
        {4, false, false, false, false},  // offline: neither
        {2, true, true, false, false},    // boot program only: neither
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << c.state << " online " << c.online << " boot " << c.boot);
        CMenuFacts f = RichOnlineDrive();
        f.driveState = c.state;
        // The table speaks of online while the facts hold the opposite, so the value is inverted.
        f.offline = !c.online;
        f.bootOnly = c.boot;
        EXPECT_EQ(IsEnabled(f, id::kDriveEnable), c.enable);
        EXPECT_EQ(IsEnabled(f, id::kDriveDisable), c.disable);
    }
}

TEST(MenuRules, BootProgramOnlyKeepsConnectionOptionsDictionaryAndFirmware) {
    // The surviving set also depends on the rich facts: the bridge connection keeps kCommStatus,
    // the nonzero archive value keeps the two archive commands, and fwUpdate keeps
    // kDownloadFirmware.
    CMenuFacts f = RichOnlineDrive();
    f.bootOnly = true;
    // Restricted: exporting firmware and the drive's own commands go; what repairs it stays.
    EXPECT_EQ(Enabled(f),
              (std::set<uint32_t>{id::kNewConnection, id::kOptions, id::kCommStatus, id::kCreateArchive,
                                  id::kInstallArchive, id::kObjectDictionary, id::kDownloadFirmware}));
    // Boot-only without an open drive is not restricted.
    f.open = false;
    // bootOnly is still true at this point; only open has changed. The restriction must therefore
    // need both facts together, or a stale boot flag would block firmware export after a
    // disconnect.
    EXPECT_TRUE(IsEnabled(f, id::kExportFirmware));
}

TEST(MenuRules, ConnectionStatusOnlyOnlineThroughTheBridge) {
    struct Case {
        int kind;
        bool offline;
        bool enabled;
    };
    // Both conditions are needed: the second row has the bridge but is offline, and the last two
    // are online over another kind of connection.
    const Case cases[] = {{connection_kind::kBridge, false, true},
                          {connection_kind::kBridge, true, false},
                          {connection_kind::kLibrary, false, false},
                          {connection_kind::kSerial, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.offline);
        CMenuFacts f = RichOnlineDrive();
        f.connectionKind = c.kind;
        f.offline = c.offline;
        EXPECT_EQ(IsEnabled(f, id::kCommStatus), c.enabled);
    }
}

TEST(MenuRules, ProgramEditorNeedsPlcAndItsTargetDrive) {
    struct Case {
        bool plc;
        int32_t target, drive;
        bool online;
        bool editor, download;
    };
    // The editor needs a PLC and two equal indexes that are not negative: 0/0 passes, while -1/-1
    // is equal but refused and 1/2 does not match. Being offline leaves the editor enabled, as the
    // second row shows, but takes the download commands away.
    const Case cases[] = {
        {true, 2, 2, true, true, true},   {true, 2, 2, false, true, false},
        {true, 0, 0, true, true, true},   {true, -1, -1, true, false, false},
        {true, 1, 2, true, false, false}, {false, 2, 2, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plc << " " << c.target << "/" << c.drive << " " << c.online);
        CMenuFacts f = RichOnlineDrive();
        f.plcProgram = c.plc;
        f.programTargetIndex = c.target;
        f.programDriveIndex = c.drive;
        f.offline = !c.online;
        const std::set<uint32_t> enabled = Enabled(f);
        // id::kProgramEditor is a group of ids, and the whole group must switch together.
        for (const uint32_t command : id::kProgramEditor)
            EXPECT_EQ(enabled.count(command), c.editor ? 1u : 0u);
        for (const uint32_t command : {id::kProgramDownload, id::kDownloadBinary, id::kProgramInfo})
            EXPECT_EQ(enabled.count(command), c.download ? 1u : 0u) << command;
        // Run/stop and erase ignore the program indexes. For the row with 1/2 they stay enabled
        // while the editor and the downloads are off, because they need only a PLC and an online
        // drive.
        EXPECT_EQ(enabled.count(id::kRunStopPlc), c.plc && c.online ? 1u : 0u);
        EXPECT_EQ(enabled.count(id::kEraseProgram), c.plc && c.online ? 1u : 0u);
    }
}

TEST(MenuRules, SaveParametersWaitsForTheSavedModeOfOperation) {
    for (const CMenuDeviceKind kind : {CMenuDeviceKind::Drive, CMenuDeviceKind::Family10}) {
        CMenuFacts f = RichOnlineDrive();
        f.kind = kind;
        // Checked before modeSaved is set, so the disabled result below comes from that flag and
        // not from the device kind or another fact.
        EXPECT_TRUE(IsEnabled(f, id::kSaveParameters));
        f.modeSaved = true;
        EXPECT_FALSE(IsEnabled(f, id::kSaveParameters));
    }
}

// Offline there is no drive to reset, whatever the description offers.
TEST(MenuRules, ResetsOnlyOnline) {
    for (const CMenuDeviceKind kind : {CMenuDeviceKind::Drive, CMenuDeviceKind::Family10}) {
        for (const bool offline : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " offline " << offline);
            CMenuFacts f;
            f.open = true;
            f.kind = kind;
            // The Drive kind offers resets only with this flag, so it has to be set for the online
            // pass to succeed. Family 10 offers them without it.
            f.systemManager = true;
            f.offline = offline;
            for (const uint32_t reset : kResets) EXPECT_EQ(IsEnabled(f, reset), !offline) << reset;
        }
    }
}

TEST(MenuRules, Family10HasItsOwnMenuWithoutTheTuningSheet) {
    CMenuFacts f;
    f.kind = CMenuDeviceKind::Family10;
    f.open = true;
    f.scopeSheet = true;  // not consulted for these devices
    // The resets still appear in the common set below, so for family 10 they do not depend on
    // systemManager as they do for the Drive kind.
    f.systemManager = false;
    f.fwUpdate = true;

    struct Case {
        bool notOperational;
        std::set<uint32_t> enabled;
    };
    const std::set<uint32_t> common = {id::kNewConnection,      id::kExportFirmware,   id::kSaveParameters,
                                       id::kDownloadParameters, id::kXulSetup,         id::kOscilloscope,
                                       id::kPermanentMemory,    id::kDownloadFirmware, id::kShowErrors,
                                       id::kObjectDictionary,   id::kHardReset,        id::kSoftReset,
                                       id::kResetToDefaults};
    // Exactly one of the pair is offered: false gives kXulEnable, true gives kXulDisable.
    // Comparing complete sets also proves that the other one is off.
    for (const bool v : {false, true}) {
        SCOPED_TRACE(v);
        f.notOperational = v;
        std::set<uint32_t> expected = common;
        expected.insert(v ? id::kXulDisable : id::kXulEnable);
        EXPECT_EQ(Enabled(f), expected);
    }

    // A family-10 device lists no drive-only, supply or program commands: they keep their states.
    const std::set<uint32_t> listed = Listed(f);
    // Listed is used because a disabled entry would be wrong here too: it would overwrite the
    // state that another device kind left in the map.
    for (const uint32_t absent : {id::kDriveSetup, id::kTuning, id::kDriveEnable, id::kImportParameters,
                                  id::kSupplySetup, id::kRunStopPlc, id::kProgramDownload})
        EXPECT_EQ(listed.count(absent), 0u) << absent;

    // Offline and restricted: firmware download still follows the update filter alone.
    f.offline = true;
    f.bootOnly = true;
    // notOperational is still true from the last pass of the loop, yet kXulDisable is gone as
    // well: offline and boot-only together leave neither command of the pair.
    EXPECT_EQ(Enabled(f),
              (std::set<uint32_t>{id::kNewConnection, id::kDownloadFirmware, id::kObjectDictionary}));
    // With the update filter off the download goes too, which proves that it was this fact that
    // kept it enabled above.
    f.fwUpdate = false;
    EXPECT_FALSE(IsEnabled(f, id::kDownloadFirmware));
}

TEST(MenuRules, EachKindListsItsOwnSetupCommand) {
    // These columns say whether a command is listed, not whether it is enabled. driveOnly stands
    // for tuning, Drive enable, Drive disable and the hard reset, which appear for the Drive kind
    // alone.
    struct Case {
        CMenuDeviceKind kind;
        bool driveSetup, supplySetup, driveOnly;
    };
    const Case cases[] = {{CMenuDeviceKind::Drive, true, false, true},
                          {CMenuDeviceKind::SupplyUnit, false, true, false},
                          {CMenuDeviceKind::ProgramBox, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        CMenuFacts f = RichOnlineDrive();
        f.kind = c.kind;
        const std::set<uint32_t> listed = Listed(f);
        EXPECT_EQ(listed.count(id::kDriveSetup), c.driveSetup ? 1u : 0u);
        EXPECT_EQ(listed.count(id::kSupplySetup), c.supplySetup ? 1u : 0u);
        for (const uint32_t command : {id::kTuning, id::kDriveEnable, id::kDriveDisable, id::kHardReset})
            EXPECT_EQ(listed.count(command), c.driveOnly ? 1u : 0u) << command;
        EXPECT_EQ(listed.count(id::kXulSetup), 0u);
        // A program box has no setup command of its own, so the oscilloscope serves as the enabled
        // command to look for on every kind but the supply unit.
        EXPECT_TRUE(IsEnabled(f, c.supplySetup ? id::kSupplySetup : id::kOscilloscope));
    }
}

namespace {

// The main dialog's side: its map and the tuning sheet.
class MapHost : public CQdHost {
  public:
    bool ScopeSheetOpen() const override { return scope; }
    // The map belongs to the host and the drive object writes into it through this pointer. A null
    // pointer stands for a main dialog that has no map to fill.
    std::map<uint32_t, uint32_t>* CommandStates() override { return hasMap ? &map : nullptr; }
    bool scope = false;
    bool hasMap = true;
    // Bit 0 of a value means disabled and the remaining bits belong to the dialog. An enabled
    // command with a check mark is 2, and the same command disabled is 3.
    std::map<uint32_t, uint32_t> map;
};

}  // namespace

TEST(MenuStateOfTheDriveObject, FillsTheMainDialogsMapKeepingOtherBitsAndOtherKinds) {
    CQd qd(0);
    MapHost host;
    qd.SetHost(&host);
    // Left by a family-10 device, and a check mark the dialog set.
    host.map[id::kXulSetup] = 0;
    // The value 2 is a check mark on an enabled command. With no drive open the update has to
    // disable Options, which must give 3 and not a plain 1.
    host.map[id::kOptions] = 2;
    // A nonzero archive value is needed for kCreateArchive to come out enabled without an open
    // drive, as expected below.
    qd.MenuInputs().archive = 1;
    qd.UpdateMenuState();

    EXPECT_EQ(host.map[id::kNewConnection], 0u);
    EXPECT_EQ(host.map[id::kExportFirmware], 0u);
    EXPECT_EQ(host.map[id::kCreateArchive], 0u);
    EXPECT_EQ(host.map[id::kOptions], 3u) << "disabled, with the check mark kept";
    EXPECT_EQ(host.map[id::kTuning], 1u);
    EXPECT_EQ(host.map[id::kXulSetup], 0u) << "another kind's command keeps its state";
    // Asked with count because operator[] would insert the missing id, and the size comparison at
    // the end of the test depends on exactly which ids the map holds.
    EXPECT_EQ(host.map.count(id::kXulEnable), 0u);
    for (const CMenuEntry& e : MenuCommandStates(qd.GatherMenuFacts()))
        EXPECT_EQ(host.map.count(e.id), 1u) << e.id;

    // Enabling clears bit 0 alone, so 3 goes back to 2 and the check mark survives both
    // directions.
    qd.SetCommandEnabled(id::kOptions, true);
    EXPECT_EQ(host.map[id::kOptions], 2u);
    qd.SetCommandEnabled(40000, false);
    EXPECT_EQ(host.map[40000], 1u) << "a new id is inserted";

    // Without the dialog's map the drive object keeps its own.
    host.hasMap = false;
    qd.UpdateMenuState();
    // at() throws for a missing id, so these two checks also prove that the update entered the
    // commands into the drive object's own map.
    EXPECT_EQ(qd.CommandStateMap().at(id::kNewConnection), 0u);
    EXPECT_EQ(qd.CommandStateMap().at(id::kTuning), 1u);
    // The two extra entries are kXulSetup, put in by the test, and 40000, inserted by
    // SetCommandEnabled. The rules list neither for this device, so the drive object's own map
    // lacks them.
    EXPECT_EQ(host.map.size(), qd.CommandStateMap().size() + 2) << "the dialog's map was left alone";
}

TEST(MenuStateOfTheDriveObject, FactsComeFromTheDriveObject) {
    CQd qd(0);
    MapHost host;
    host.scope = true;
    qd.SetHost(&host);
    qd.State().bootOnly = true;
    // Group 10 makes the device family 10. It is set together with the supplyUnit flag below so
    // that the check on the kind shows which of the two takes precedence.
    qd.State().group = 10;
    qd.Identity().fwUpdateApplies = true;
    qd.Identity().systemManager = true;
    // Under CiA 402, masking 0x0237 with 0x6F leaves 0x27, the pattern for operation enabled. The
    // facts carry it as drive state 4, the number the menu rules compare.
    qd.MenuInputs().statusword = 0x0237;  // operation enabled
    qd.MenuInputs().notOperational = true;
    qd.MenuInputs().supplyUnit = true;

    const CMenuFacts f = qd.GatherMenuFacts();
    EXPECT_FALSE(f.open);
    EXPECT_TRUE(f.bootOnly);
    EXPECT_TRUE(f.scopeSheet);
    EXPECT_TRUE(f.fwUpdate);
    EXPECT_TRUE(f.systemManager);
    EXPECT_EQ(f.driveState, 4);
    EXPECT_TRUE(f.notOperational);
    EXPECT_EQ(f.kind, CMenuDeviceKind::Family10) << "the family wins over the supply-unit flag";
    qd.State().group = 1;
    EXPECT_EQ(qd.GatherMenuFacts().kind, CMenuDeviceKind::SupplyUnit);
    // Cleared before programBox is set, so the resulting kind comes from that one flag.
    qd.MenuInputs().supplyUnit = false;
    qd.MenuInputs().programBox = true;
    EXPECT_EQ(qd.GatherMenuFacts().kind, CMenuDeviceKind::ProgramBox);
}

TEST(MenuStateOfTheDriveObject, OfflineDriveFromAParametersFile) {
    drivetest::DriveTree tree;
    enginetest::PromptScope prompts;
    // Declared before the drive object, which keeps a pointer to it, so the host outlives the
    // drive object.
    MapHost host;
    auto qd = std::make_unique<CQd>(0);
    qd->SetHost(&host);
    const std::filesystem::path file = tree.Root() / "saved.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the offline connect reads it.
    std::ofstream(file)
        << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" HwRev=\"1\" "
           "Descr=\"Simulated servo drive\"><PARAMETERS>"
           "<DATA Name=\"PositionResolution\" Value=\"4096\"/>"
           "</PARAMETERS></DEVICE></DEVICE_PARAMETER>";
    foundation::CXmlDocument configuration;
    // A result of 0 means success. The assertion ends the test on anything else, because every
    // state checked below assumes an open offline drive.
    ASSERT_EQ(qd->OpenOfflineConnection(0, nullptr, file.string(), configuration), 0)
        << qd->ConnectionWindow().LastMessage();
    qd->UpdateMenuState();
    // 0 is enabled and 1 disabled. Offline, the file commands swap over: import is offered and
    // download is not, while saving, setup and options stay available and anything that needs the
    // live drive is off.
    EXPECT_EQ(host.map[id::kImportParameters], 0u);
    EXPECT_EQ(host.map[id::kDownloadParameters], 1u);
    EXPECT_EQ(host.map[id::kSaveParameters], 0u);
    EXPECT_EQ(host.map[id::kDriveSetup], 0u);
    EXPECT_EQ(host.map[id::kOptions], 0u);
    EXPECT_EQ(host.map[id::kDriveEnable], 1u);
    EXPECT_EQ(host.map[id::kShowErrors], 1u);

    // The tuning sheet opens: the drive's commands go.
    host.scope = true;
    // The sheet state is asked from the host when the facts are gathered, so the map has to be
    // updated again after scope changes.
    qd->UpdateMenuState();
    EXPECT_EQ(host.map[id::kImportParameters], 1u);
    EXPECT_EQ(host.map[id::kOptions], 1u);
    EXPECT_EQ(host.map[id::kNewConnection], 0u);

    // The sheet is closed first, so the commands still disabled after the disconnect are off
    // because no drive is open, not because of the sheet.
    host.scope = false;
    qd->CloseConnection(true);
    qd->UpdateMenuState();
    EXPECT_EQ(host.map[id::kImportParameters], 1u);
    EXPECT_EQ(host.map[id::kOptions], 1u);
    // Destroys the drive object while the host, the prompts and the folder tree it was used with
    // still exist.
    qd.reset();
}
