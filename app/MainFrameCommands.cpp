/*
 * Turns a menu command id into a message posted to the main dialog or an action run on the frame,
 * and builds the menus and toolbars that offer those ids for a device family. ExecuteCommand looks
 * up the id's route, checks its guard against the CommandContext it is given and then dispatches
 * through that same context. Menus and routing are tied together by the id alone, so a new menu
 * entry needs a route or a place in the editor list, or else a caller that handles it. No state
 * changes between calls: the route table is built on first use and read-only afterwards, and the
 * rest works from its arguments.
 */
#include "app/MainFrameCommands.h"

#include <algorithm>
#include <map>

#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"

namespace app {
namespace {

using namespace foundation;

// The lambda fills the map once, on the first call, and later calls return the same const map.
// Entries are assigned by id, so listing an id twice would silently keep the later route.
const std::map<int, CommandRoute>& Routes() {
    static const std::map<int, CommandRoute> routes = [] {
        std::map<int, CommandRoute> r;
        // Frame routes carry no message and no guard; the frame gets the command id itself when
        // the action runs.
        auto frame = [&](int id, FrameAction action) { r[id] = {action, 0, 0, Guard::None}; };
        // Post routes default to wParam 0 and no guard, so an entry spells these out where it
        // differs, and a guard can't be given without a wParam before it.
        auto post = [&](int id, unsigned message, uintptr_t wParam = 0, Guard guard = Guard::None) {
            r[id] = {FrameAction::Post, message, wParam, guard};
        };
        frame(ID_RESET_OUTPUT_BAR, FrameAction::ResetOutputBar);
        frame(ID_HELP_DEVICE, FrameAction::HelpOnDevice);
        frame(ID_APP_ABOUT, FrameAction::About);
        // Confirm makes ExecuteCommand ask about an open oscilloscope and an open drive setup
        // before the message goes out. The parameter import and download below carry the same
        // guard.
        post(ID_DOWNLOAD_FIRMWARE, kMainDlgFirmwareDownloadMessage, 0, Guard::Confirm);
        post(ID_PERMANENT_MEMORY, kMainDlgPermanentMemoryMessage);
        frame(ID_SHOW_ERRORS, FrameAction::ShowErrors);
        frame(ID_NEW_CONNECTION, FrameAction::NewConnection);
        frame(ID_DRIVE_SETUP, FrameAction::DriveSetup);
        frame(ID_VIEW_OUTPUT, FrameAction::ViewOutput);
        post(ID_OPTIONS, kMainDlgOptionsMessage);
        post(ID_RUN_STOP_PLC, kMainDlgRunStopPlcMessage, 0, Guard::Programmable);
        // Enable and disable share one message and differ in wParam alone, so the receiver must
        // look at wParam to tell them apart.
        post(ID_DRIVE_ENABLE, kMainDlgDriveEnableMessage, kDriveEnableAsked);
        post(ID_DRIVE_DISABLE, kMainDlgDriveEnableMessage, kDriveDisableAsked);
        post(ID_OBJECT_DICTIONARY, kMainDlgObjectDictionaryMessage);
        frame(ID_OSCILLOSCOPE, FrameAction::Oscilloscope);
        frame(ID_TUNING, FrameAction::Tuning);
        frame(ID_TOOLBAR_RELOAD, FrameAction::ToolbarReload);
        frame(ID_WEB_SITE, FrameAction::WebSite);
        frame(ID_HELP_PROGRAM, FrameAction::HelpOnProgram);
        frame(ID_CONTEXT_HELP, FrameAction::ContextHelp);
        // Manage, import and delete are refused while the drive setup or a tool window is open;
        // export carries no guard and goes through regardless.
        post(ID_USER_MOTORS_MANAGE, kMainDlgUserMotorsManageMessage, 0, Guard::NoOtherWindows);
        post(ID_USER_MOTORS_IMPORT, kMainDlgUserMotorsImportMessage, 0, Guard::NoOtherWindows);
        post(ID_USER_MOTORS_EXPORT, kMainDlgUserMotorsExportMessage);
        post(ID_USER_MOTORS_DELETE, kMainDlgUserMotorsDeleteMessage, 0, Guard::NoOtherWindows);
        post(ID_EXPORT_PARAMETERS, kMainDlgExportParametersMessage);
        post(ID_IMPORT_PARAMETERS, kMainDlgImportParametersMessage, 0, Guard::Confirm);
        post(ID_DOWNLOAD_PARAMETERS, kMainDlgDownloadParametersMessage, 0, Guard::Confirm);
        post(ID_ERASE_PROGRAM, kMainDlgEraseProgramMessage);
        post(ID_EXPORT_FIRMWARE, kMainDlgExportFirmwareMessage);
        // The three resets share one message, and the command id travels as wParam to say which
        // reset was chosen.
        for (int id : {ID_HARD_RESET, ID_SOFT_RESET, ID_RESET_DEFAULTS})
            post(id, kMainDlgResetMessage, static_cast<uintptr_t>(id));
        frame(ID_SUPPLY_SETUP, FrameAction::SupplySetup);
        post(ID_COMPARE_PARAMETERS, kMainDlgCompareParametersMessage);
        post(ID_SAVE_CONFIGURATION, kMainDlgSaveConfigurationMessage);
        post(ID_LOAD_CONFIGURATION, kMainDlgLoadConfigurationMessage, 0);
        post(ID_CREATE_ARCHIVE, kMainDlgCreateArchiveMessage, 0, Guard::HasArchive);
        post(ID_INSTALL_ARCHIVE, kMainDlgInstallArchiveMessage, 0, Guard::HasArchive);
        frame(ID_CHECK_FIRMWARE, FrameAction::CheckFirmwareUpdates);
        frame(ID_RESET_OSC_POSITION, FrameAction::ResetOscPosition);
        frame(ID_COMM_STATUS, FrameAction::CommStatus);
        frame(ID_SYSTEM_INFORMATION, FrameAction::SystemInformation);
        frame(ID_XUL_SETUP, FrameAction::XulSetup);
        // One message serves both directions: wParam 1 enables and 0 disables.
        post(ID_XUL_ENABLE, kMainDlgXulEnableMessage, 1);
        post(ID_XUL_DISABLE, kMainDlgXulEnableMessage, 0);
        // As with the resets, the command id in wParam tells the receiver which of the two address
        // files is wanted.
        for (int id : {ID_MODBUS_ADDRESSES, ID_BUS_ADDRESSES})
            post(id, kMainDlgPlainParameterFileMessage, static_cast<uintptr_t>(id));
        return r;
    }();
    return routes;
}

// Ids handed on as editor commands without a table entry. The Program and Edit menus below use
// these numbers as literals, so a number changed there must be changed here too, or the command
// loses its route.
constexpr int kEditorIds[] = {32775, 32777, 32778, 32779, 32788, 32789, 32791, 32792, 32793, 32794,
                              32795, 32796, 32797, 32798, 32802, 32803, 32809, 32810, 32811, 32812,
                              32813, 32814, 32815, 32816, 32817, 32818, 32824, 32826, 32856};

using platform::ui::MenuSpec;
using platform::ui::ToolSpec;

// An entry with id 0 and no children. CommandIdsOf relies on this form to leave separators out.
MenuSpec Separator() {
    return MenuSpec(0);
}

// The same for all device families. ID_APP_EXIT has no entry in Routes(), so its caller has to
// handle it apart from ExecuteCommand.
MenuSpec FileMenu() {
    return {0,
            "&File",
            {{ID_NEW_CONNECTION, "&New connection..."},
             Separator(),
             {ID_LOAD_CONFIGURATION, "&Load configuration..."},
             {ID_SAVE_CONFIGURATION, "&Save configuration..."},
             Separator(),
             {ID_EXPORT_PARAMETERS, "Save/&Export parameters..."},
             {ID_IMPORT_PARAMETERS, "&Import parameters file..."},
             {ID_DOWNLOAD_PARAMETERS, "&Download parameters file..."},
             {ID_COMPARE_PARAMETERS, "Compare parameters..."},
             {ID_MODBUS_ADDRESSES, "Modbus addresses..."},
             {ID_BUS_ADDRESSES, "Bus addresses..."},
             Separator(),
             {ID_CREATE_ARCHIVE, "&Create archive..."},
             {ID_INSTALL_ARCHIVE, "&Install archive..."},
             Separator(),
             {ID_APP_EXIT, "E&xit"}}};
}

// Appends the firmware, reset and memory entries to the caller's items and makes the "Drive" menu
// of the lot. The list is taken by value so it can be extended and moved into the menu; the five
// items DeviceMenu passes become sixteen, separators included.
MenuSpec FirmwareItems(std::vector<MenuSpec> items) {
    items.push_back(Separator());
    items.push_back({ID_DOWNLOAD_FIRMWARE, "Download &firmware..."});
    items.push_back({ID_EXPORT_FIRMWARE, "Export firmware..."});
    items.push_back({ID_CHECK_FIRMWARE, "Check firmware updates"});
    items.push_back(Separator());
    items.push_back({ID_HARD_RESET, "Hard reset"});
    items.push_back({ID_SOFT_RESET, "Soft reset"});
    items.push_back({ID_RESET_DEFAULTS, "Reset to defaults"});
    items.push_back(Separator());
    items.push_back({ID_PERMANENT_MEMORY, "Permanent &memory..."});
    items.push_back({ID_SYSTEM_INFORMATION, "System Information..."});
    return MenuSpec(0, "&Drive", std::move(items));
}

// A submenu: it has id 0 like a separator, but its children make CommandIdsOf descend into it.
MenuSpec UserMotorsMenu() {
    return {0,
            "User motors",
            {{ID_USER_MOTORS_MANAGE, "Manage..."},
             {ID_USER_MOTORS_IMPORT, "Import..."},
             {ID_USER_MOTORS_EXPORT, "Export..."},
             {ID_USER_MOTORS_DELETE, "Delete..."}}};
}

// With scope false the oscilloscope and tuning entries go together with their separator, so the
// menu doesn't open with a stray line.
MenuSpec ToolsMenu(bool scope) {
    std::vector<MenuSpec> items;
    if (scope) {
        items.push_back({ID_OSCILLOSCOPE, "Oscilloscope..."});
        items.push_back({ID_TUNING, "Tuning..."});
        items.push_back({ID_RESET_OSC_POSITION, "Reset osc. position"});
        items.push_back(Separator());
    }
    items.push_back({ID_OBJECT_DICTIONARY, "Object dictionary..."});
    items.push_back({ID_COMM_STATUS, "Comm. status..."});
    items.push_back(Separator());
    items.push_back({ID_OPTIONS, "Options..."});
    return MenuSpec(0, "&Tools", std::move(items));
}

// The empty braces on "Output" stand for no children and are needed to reach the flag after them,
// which no other entry in these menus sets.
MenuSpec ViewMenu() {
    return {0,
            "&View",
            {{ID_VIEW_OUTPUT, "Output", {}, true},
             {ID_RESET_OUTPUT_BAR, "Reset output bar"},
             {ID_SHOW_ERRORS, "Errors"}}};
}

// Mixes editor ids with ID_RUN_STOP_PLC and ID_ERASE_PROGRAM, which have routes of their own and
// are posted to the main dialog.
MenuSpec ProgramMenu() {
    return {0,
            "&Program",
            {{32775, "&New"},
             {32777, "&Open..."},
             {32778, "&Save"},
             {32779, "Save &as..."},
             Separator(),
             {32788, "&Compile"},
             {32789, "&Download"},
             {ID_RUN_STOP_PLC, "&Run/Stop PLC"},
             {ID_ERASE_PROGRAM, "Erase drive program"},
             Separator(),
             {32809, "Add watch"},
             {32810, "Remove watch"}}};
}

// Made up of editor ids and separators, so each command here becomes FrameAction::EditorCommand.
MenuSpec EditMenu() {
    return {0,
            "&Edit",
            {{32791, "&Undo"},
             {32792, "&Redo"},
             Separator(),
             {32793, "Cu&t"},
             {32794, "&Copy"},
             {32795, "&Paste"},
             Separator(),
             {32796, "&Find..."},
             {32797, "Toggle bookmark"},
             {32798, "Next bookmark"}}};
}

// The help menu appended to every device menu.
MenuSpec HelpMenu() {
    // The std::string around "&About " makes the + join strings; two plain character pointers
    // could not be added.
    return {0,
            "&Help",
            {{ID_HELP_PROGRAM, "Help on the program"},
             {ID_HELP_DEVICE, "Help on device"},
             {ID_CONTEXT_HELP, "Context help"},
             {ID_WEB_SITE, "Web site"},
             Separator(),
             {ID_APP_ABOUT, std::string("&About ") + kProgramName + "..."}}};
}

}  // namespace

// The editor list is checked before the table, so an id found in both would go to the editor. An
// unknown id gives an empty result, which ExecuteCommand turns into false.
std::optional<CommandRoute> RouteOfCommand(int id) {
    if (IsEditorCommand(id)) return CommandRoute{FrameAction::EditorCommand, 0, 0, Guard::None};
    const auto& routes = Routes();
    auto it = routes.find(id);
    if (it == routes.end()) return std::nullopt;
    return it->second;
}

bool IsEditorCommand(int id) {
    return std::find(std::begin(kEditorIds), std::end(kEditorIds), id) != std::end(kEditorIds);
}

// Returns true once the command has been handed on, which says nothing about how it ended. False
// means that the id has no route or that its guard stopped it; in both cases nothing is posted or
// run.
bool ExecuteCommand(int id, CommandContext& context) {
    const std::optional<CommandRoute> route = RouteOfCommand(id);
    if (!route) return false;
    switch (route->guard) {
        case Guard::None:
            break;
        // This guard asks but closes nothing itself. With both windows visible the user gets two
        // questions, and a no to either one drops the command, even after a yes to the first.
        case Guard::Confirm: {
            const unsigned flags = platform::MB_YESNO | platform::MB_ICONWARNING;
            if (context.IsOscilloscopeVisible() &&
                context.Ask("Close Oscilloscope; confirm?", kProgramName, flags) != platform::IDYES)
                return false;
            if (context.IsDriveSetupVisible() &&
                context.Ask("Close Drive Setup; confirm?", kProgramName, flags) != platform::IDYES)
                return false;
            break;
        }
        // The user is told why the command is refused; the answer to this OK box is not needed and
        // is ignored.
        case Guard::Programmable:
            if (!context.IsProgrammable()) {
                context.Ask("This is not a programmable drive!", "Run/stop PLC program",
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
                return false;
            }
            break;
        case Guard::NoOtherWindows:
            if (context.IsDriveSetupOrToolWindowOpen()) {
                context.Ask("Please close other windows before editing user motors", "User motors",
                            platform::MB_OK);
                return false;
            }
            break;
        // Unlike the two guards above, this one refuses without a message.
        case Guard::HasArchive:
            if (!context.HasArchive()) return false;
            break;
    }
    // The action Post selects the message road; any other action goes to the frame together with
    // the id. The id matters there because all editor commands share one action and can be told
    // apart by nothing else.
    if (route->action == FrameAction::Post)
        context.PostToMainDialog(route->message, route->wParam);
    else
        context.RunFrameAction(route->action, id);
    return true;
}

// Depends on the family alone, unlike the toolbar number. Drive leaves the switch and takes the
// final return, as would a value outside the enum.
int MenuResourceOf(DeviceFamily family) {
    switch (family) {
        case DeviceFamily::Xul:
            return 1073;
        case DeviceFamily::Supply:
            return 1071;
        case DeviceFamily::Kwz:
            return 1072;
        case DeviceFamily::Drive:
            break;
    }
    return 604;
}

// The programmable flag counts for Kwz and Drive and is ignored for Xul and Supply. A programmable
// Kwz gives 1311 and a plain one 1069; for Drive the pair is 1310 and 602.
int ToolbarResourceOf(DeviceFamily family, bool programmable) {
    switch (family) {
        case DeviceFamily::Xul:
            return 1317;
        case DeviceFamily::Supply:
            return 1068;
        case DeviceFamily::Kwz:
            return programmable ? 1311 : 1069;
        case DeviceFamily::Drive:
            break;
    }
    return programmable ? 1310 : 602;
}

// File comes first and View and Help last, with the family's own menus between them. A
// programmable Drive gets seven menus: File, Drive, Program, Edit, Tools, View, Help; without the
// flag Program and Edit drop out and five remain. For Xul and Supply the flag changes nothing.
std::vector<MenuSpec> DeviceMenu(DeviceFamily family, bool programmable) {
    std::vector<MenuSpec> menus{FileMenu()};
    switch (family) {
        case DeviceFamily::Xul:
            menus.push_back({0,
                             "&Xul",
                             {{ID_XUL_SETUP, "Xul setup..."},
                              {ID_XUL_ENABLE, "Xul enable"},
                              {ID_XUL_DISABLE, "Xul disable"},
                              Separator(),
                              {ID_SHOW_ERRORS, "Show errors..."}}});
            menus.push_back(ToolsMenu(false));
            break;
        case DeviceFamily::Supply:
            menus.push_back({0,
                             "&Supply",
                             {{ID_SUPPLY_SETUP, "Supply setup..."},
                              {ID_SHOW_ERRORS, "Show errors..."},
                              Separator(),
                              {ID_DOWNLOAD_FIRMWARE, "Download &firmware..."},
                              {ID_PERMANENT_MEMORY, "Permanent &memory..."}}});
            menus.push_back(ToolsMenu(false));
            break;
        // Drive and Kwz share the same menus, so a change here reaches both families.
        case DeviceFamily::Drive:
        case DeviceFamily::Kwz:
            menus.push_back(FirmwareItems({{ID_DRIVE_SETUP, "Drive setup..."},
                                           {ID_DRIVE_ENABLE, "Drive enable"},
                                           {ID_DRIVE_DISABLE, "Drive disable"},
                                           {ID_SHOW_ERRORS, "Show errors..."},
                                           UserMotorsMenu()}));
            if (programmable) {
                menus.push_back(ProgramMenu());
                menus.push_back(EditMenu());
            }
            menus.push_back(ToolsMenu(true));
            break;
    }
    menus.push_back(ViewMenu());
    menus.push_back(HelpMenu());
    return menus;
}

// Starts with the new connection tool and ends with errors and help, with the family's tools
// between them. Default-made ToolSpec entries divide the groups: a plain Drive gives eleven
// entries counting these, and a programmable one fourteen.
std::vector<ToolSpec> DeviceToolbar(DeviceFamily family, bool programmable) {
    // Each tool's picture is the PNG resource of its command id.
    auto tool = [](int id, const char* tip) { return ToolSpec(id, id, tip); };
    std::vector<ToolSpec> tools{tool(ID_NEW_CONNECTION, "New connection"), ToolSpec()};
    switch (family) {
        case DeviceFamily::Xul:
            tools.push_back(tool(ID_XUL_SETUP, "Xul setup"));
            tools.push_back(tool(ID_XUL_ENABLE, "Xul enable"));
            tools.push_back(tool(ID_XUL_DISABLE, "Xul disable"));
            break;
        case DeviceFamily::Supply:
            tools.push_back(tool(ID_SUPPLY_SETUP, "Supply setup"));
            break;
        case DeviceFamily::Drive:
        case DeviceFamily::Kwz:
            tools.push_back(tool(ID_DRIVE_SETUP, "Drive setup"));
            tools.push_back(tool(ID_OSCILLOSCOPE, "Oscilloscope"));
            tools.push_back(tool(ID_TUNING, "Tuning"));
            tools.push_back(ToolSpec());
            tools.push_back(tool(ID_DRIVE_ENABLE, "Drive enable"));
            tools.push_back(tool(ID_DRIVE_DISABLE, "Drive disable"));
            // The divider is added inside the condition, so a drive without a program doesn't get
            // an empty group.
            if (programmable) {
                tools.push_back(ToolSpec());
                tools.push_back(tool(32788, "Compile"));
                tools.push_back(tool(ID_RUN_STOP_PLC, "Run/Stop PLC"));
            }
            break;
    }
    tools.push_back(tool(ID_SHOW_ERRORS, "Show errors"));
    tools.push_back(ToolSpec());
    tools.push_back(tool(ID_HELP_PROGRAM, "Help"));
    return tools;
}

// Walks the menus depth first and returns the ids in menu order. Repeats are kept: ID_SHOW_ERRORS
// stands in the family's menu and again in View, so a full device menu yields it twice, and a
// caller that must handle an id once has to filter.
std::vector<int> CommandIdsOf(const std::vector<MenuSpec>& menus) {
    std::vector<int> ids;
    for (const MenuSpec& m : menus) {
        // An entry with children counts as a submenu and its own id is not collected, even when it
        // isn't 0.
        if (!m.children.empty()) {
            std::vector<int> sub = CommandIdsOf(m.children);
            ids.insert(ids.end(), sub.begin(), sub.end());
        } else if (m.id != 0) {
            ids.push_back(m.id);
        }
    }
    return ids;
}

// The order of the tests decides when several apply: code 10 gives Xul even for a supply unit, and
// a supply unit wins over kwz. Drive is what remains when none applies.
DeviceFamily DeviceFamilyOf(int familyCode, bool supplyUnit, bool kwz) {
    if (familyCode == 10) return DeviceFamily::Xul;
    if (supplyUnit) return DeviceFamily::Supply;
    if (kwz) return DeviceFamily::Kwz;
    return DeviceFamily::Drive;
}

// Without a map, or for an id the map doesn't hold, the command counts as enabled, so a state has
// to be entered explicitly to disable anything.
bool IsCommandDisabled(const std::map<uint32_t, uint32_t>* states, int id) {
    // A negative id must stop here, because the cast below would turn -1 into 4294967295 and look
    // up an unrelated key.
    if (states == nullptr || id < 0) return false;
    const auto it = states->find(static_cast<uint32_t>(id));
    // Tests the one bit, so other flags stored in the same value, such as the checked one, don't
    // affect the answer.
    return it != states->end() && (it->second & kCommandDisabled) != 0;
}

// A key that is off gives an empty text, which leaves its place in the status bar blank; a value
// outside the three keys ends the same way.
std::string LockIndicatorText(LockKey key, bool on) {
    if (!on) return {};
    switch (key) {
        case LockKey::Caps:
            return "CAP";
        case LockKey::Num:
            return "NUM";
        case LockKey::Scroll:
            return "SCRL";
    }
    return {};
}

}  // namespace app
