/*
 * Checks how menu and toolbar command ids turn into either a message posted to the main dialog or
 * an action run on the frame. ExecuteCommand is driven through a FakeContext, which answers state
 * queries from plain fields, plays back scripted answers and records questions, posts and actions
 * for the test to compare with a table row. Each table row that executes a command gets a fresh
 * context, so records do not carry over from one command to the next. The other tests call free
 * functions that choose menus, toolbars, device families, disabled states and lock key texts, with
 * no window involved.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainFrameCommands.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"

using namespace app;
using namespace foundation;

namespace {

// The defaults let the guarded commands through: no window is open, the drive is programmable and
// an archive is available. A test therefore changes only the field whose guard it is about.
class FakeContext : public CommandContext {
  public:
    bool oscilloscope = false, driveSetup = false, toolWindows = false, programmable = true, archive = true;
    // Used up from the front, one answer for each Ask. With {IDYES, IDNO} the first question gets
    // yes and the second gets no.
    std::vector<int> answers;
    std::vector<std::string> asked;
    std::vector<std::pair<unsigned, uintptr_t>> posted;
    // The id is kept beside the action because one action can serve several ids, as EditorCommand
    // does for 32775 and 32856.
    std::vector<std::pair<FrameAction, int>> actions;

    bool IsOscilloscopeVisible() const override { return oscilloscope; }
    bool IsDriveSetupVisible() const override { return driveSetup; }
    bool IsDriveSetupOrToolWindowOpen() const override { return toolWindows; }
    bool IsProgrammable() const override { return programmable; }
    bool HasArchive() const override { return archive; }
    int Ask(const std::string& text, const std::string&, unsigned) override {
        // Recorded before the answer is chosen, so a question without a scripted answer still
        // counts in asked.
        asked.push_back(text);
        // A question the test did not script is answered with No, so an unexpected confirmation
        // drops the command instead of letting it pass.
        if (answers.empty()) return platform::IDNO;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void PostToMainDialog(unsigned message, uintptr_t wParam) override {
        posted.emplace_back(message, wParam);
    }
    void RunFrameAction(FrameAction action, int id) override { actions.emplace_back(action, id); }
};

TEST(MainFrameCommands, PostedCommandsWithTheirParameters) {
    struct Case {
        int id;
        unsigned message;
        uintptr_t wParam;
    };
    // Commands that share a message are told apart by wParam alone. The three resets all post
    // 0x445, with 32846, 32847 or 32848, and the two address commands both post 0x472, with 32873
    // or 32874.
    const Case cases[] = {
        {ID_DOWNLOAD_FIRMWARE, kMainDlgFirmwareDownloadMessage, 0},
        {ID_PERMANENT_MEMORY, 0x43F, 0},
        {ID_OPTIONS, 0x440, 0},
        {ID_RUN_STOP_PLC, 0x465, 0},
        {ID_DRIVE_ENABLE, 0x437, kDriveEnableAsked},
        {ID_DRIVE_DISABLE, 0x437, kDriveDisableAsked},
        {ID_OBJECT_DICTIONARY, 0x43D, 0},
        {ID_USER_MOTORS_MANAGE, 0x461, 0},
        {ID_USER_MOTORS_IMPORT, 0x462, 0},
        {ID_USER_MOTORS_EXPORT, 0x463, 0},
        {ID_USER_MOTORS_DELETE, 0x464, 0},
        {ID_EXPORT_PARAMETERS, 0x467, 0},
        {ID_IMPORT_PARAMETERS, 0x466, 0},
        {ID_DOWNLOAD_PARAMETERS, 0x468, 0},
        {ID_ERASE_PROGRAM, 0x469, 0},
        {ID_EXPORT_FIRMWARE, 0x434, 0},
        {ID_HARD_RESET, 0x445, 32846},
        {ID_SOFT_RESET, 0x445, 32847},
        {ID_RESET_DEFAULTS, 0x445, 32848},
        {ID_COMPARE_PARAMETERS, 0x46A, 0},
        {ID_SAVE_CONFIGURATION, 0x46C, 0},
        {ID_LOAD_CONFIGURATION, 0x46B, 0},
        {ID_CREATE_ARCHIVE, 0x46D, 0},
        {ID_INSTALL_ARCHIVE, 0x46E, 0},
        {ID_XUL_ENABLE, 0x436, 1},
        {ID_XUL_DISABLE, 0x436, 0},
        {ID_MODBUS_ADDRESSES, 0x472, 32873},
        {ID_BUS_ADDRESSES, 0x472, 32874},
    };
    for (const Case& c : cases) {
        FakeContext context;
        EXPECT_TRUE(ExecuteCommand(c.id, context)) << c.id;
        // An ASSERT, because the next two lines read posted[0] and must not run on an empty
        // vector.
        ASSERT_EQ(context.posted.size(), 1u) << c.id;
        EXPECT_EQ(context.posted[0].first, c.message) << c.id;
        EXPECT_EQ(context.posted[0].second, c.wParam) << c.id;
        // A command goes one way or the other: one that posts must not run a frame action as well.
        // The next test checks the opposite direction.
        EXPECT_TRUE(context.actions.empty()) << c.id;
    }
}

TEST(MainFrameCommands, FrameActions) {
    struct Case {
        int id;
        FrameAction action;
    };
    const Case cases[] = {
        {ID_RESET_OUTPUT_BAR, FrameAction::ResetOutputBar},
        {32775, FrameAction::EditorCommand},
        {32856, FrameAction::EditorCommand},
        {ID_HELP_DEVICE, FrameAction::HelpOnDevice},
        {ID_APP_ABOUT, FrameAction::About},
        {ID_SHOW_ERRORS, FrameAction::ShowErrors},
        {ID_NEW_CONNECTION, FrameAction::NewConnection},
        {ID_DRIVE_SETUP, FrameAction::DriveSetup},
        {ID_VIEW_OUTPUT, FrameAction::ViewOutput},
        {ID_OSCILLOSCOPE, FrameAction::Oscilloscope},
        {ID_TUNING, FrameAction::Tuning},
        {ID_TOOLBAR_RELOAD, FrameAction::ToolbarReload},
        {ID_WEB_SITE, FrameAction::WebSite},
        {ID_HELP_PROGRAM, FrameAction::HelpOnProgram},
        {ID_CONTEXT_HELP, FrameAction::ContextHelp},
        {ID_SUPPLY_SETUP, FrameAction::SupplySetup},
        {ID_CHECK_FIRMWARE, FrameAction::CheckFirmwareUpdates},
        {ID_RESET_OSC_POSITION, FrameAction::ResetOscPosition},
        {ID_COMM_STATUS, FrameAction::CommStatus},
        {ID_SYSTEM_INFORMATION, FrameAction::SystemInformation},
        {ID_XUL_SETUP, FrameAction::XulSetup},
    };
    for (const Case& c : cases) {
        FakeContext context;
        EXPECT_TRUE(ExecuteCommand(c.id, context)) << c.id;
        ASSERT_EQ(context.actions.size(), 1u) << c.id;
        EXPECT_EQ(context.actions[0].first, c.action) << c.id;
        // The action receives the command id itself, which is how an EditorCommand can tell 32775
        // from 32856.
        EXPECT_EQ(context.actions[0].second, c.id);
        EXPECT_TRUE(context.posted.empty()) << c.id;
    }
    FakeContext context;
    // 32776 lies between the routed ids 32775 and 32856, so a route that accepted a whole range of
    // ids would show up here.
    EXPECT_FALSE(ExecuteCommand(32776, context)) << "an id no menu holds";
    EXPECT_FALSE(ExecuteCommand(40000, context));
}

TEST(MainFrameCommands, ConfirmationsAnsweredOtherThanYesDropTheCommand) {
    // The field questions is the number of questions really asked, which can be lower than the
    // number of open windows, because the first refusal ends the asking.
    struct Case {
        bool scope, setup;
        std::vector<int> answers;
        bool runs;
        size_t questions;
    };
    // With both windows open, two yes answers run the command after two questions. If the first
    // answer is No, the command is dropped after one question and the drive setup is never
    // mentioned. Cancel counts as a refusal just like No.
    const Case cases[] = {
        {false, false, {}, true, 0},
        {true, false, {platform::IDYES}, true, 1},
        {true, false, {platform::IDNO}, false, 1},
        {false, true, {platform::IDCANCEL}, false, 1},
        {true, true, {platform::IDYES, platform::IDYES}, true, 2},
        {true, true, {platform::IDYES, platform::IDNO}, false, 2},
        {true, true, {platform::IDNO}, false, 1},
    };
    for (int id : {ID_DOWNLOAD_FIRMWARE, ID_IMPORT_PARAMETERS, ID_DOWNLOAD_PARAMETERS}) {
        for (const Case& c : cases) {
            FakeContext context;
            context.oscilloscope = c.scope;
            context.driveSetup = c.setup;
            context.answers = c.answers;
            EXPECT_EQ(ExecuteCommand(id, context), c.runs);
            // A refused command must leave nothing posted, so the main dialog never hears of it.
            EXPECT_EQ(context.posted.size(), c.runs ? 1u : 0u);
            EXPECT_EQ(context.asked.size(), c.questions);
            // The oscilloscope is asked about first, so its text is at index 0 whenever it is
            // open. The drive setup text is compared only where it comes second, in the rows with
            // two questions.
            if (c.scope) {
                EXPECT_EQ(context.asked[0], "Close Oscilloscope; confirm?");
            }
            if (c.setup && c.questions == 2) {
                EXPECT_EQ(context.asked[1], "Close Drive Setup; confirm?");
            }
        }
    }
    FakeContext plain;
    // No answer is scripted. If export did ask, the default No would drop it and the check on the
    // return value would fail.
    plain.oscilloscope = true;
    EXPECT_TRUE(ExecuteCommand(ID_EXPORT_PARAMETERS, plain)) << "only the listed commands confirm";
    EXPECT_TRUE(plain.asked.empty());
}

TEST(MainFrameCommands, GuardsOfPlcUserMotorsAndArchives) {
    FakeContext notProgrammable;
    notProgrammable.programmable = false;
    EXPECT_FALSE(ExecuteCommand(ID_RUN_STOP_PLC, notProgrammable));
    // The refusal text goes through Ask like a question, but the command returns false whatever
    // comes back.
    EXPECT_EQ(notProgrammable.asked, std::vector<std::string>{"This is not a programmable drive!"});

    // These three commands are refused while a tool window is open. The text is compared as a
    // whole vector, so a second message would fail too.
    for (int id : {ID_USER_MOTORS_MANAGE, ID_USER_MOTORS_IMPORT, ID_USER_MOTORS_DELETE}) {
        FakeContext busy;
        busy.toolWindows = true;
        EXPECT_FALSE(ExecuteCommand(id, busy));
        EXPECT_EQ(busy.asked,
                  std::vector<std::string>{"Please close other windows before editing user motors"});
    }
    FakeContext exportBusy;
    exportBusy.toolWindows = true;
    // Export is not held back by open windows, in contrast to the three user motor commands above.
    EXPECT_TRUE(ExecuteCommand(ID_USER_MOTORS_EXPORT, exportBusy));

    for (int id : {ID_CREATE_ARCHIVE, ID_INSTALL_ARCHIVE}) {
        FakeContext noArchive;
        // Without an archive the commands are refused silently, while the guards above tell the
        // user the reason.
        noArchive.archive = false;
        EXPECT_FALSE(ExecuteCommand(id, noArchive));
        EXPECT_TRUE(noArchive.asked.empty()) << "nothing is said";
        EXPECT_TRUE(noArchive.posted.empty());
    }
}

TEST(MainFrameCommands, MenuAndToolbarIdsPerFamily) {
    // The menu resource depends on the family alone. The toolbar also depends on the second
    // argument for Drive and Kwz: Kwz gives 1311 when programmable and 1069 when not.
    EXPECT_EQ(MenuResourceOf(DeviceFamily::Drive), 604);
    EXPECT_EQ(MenuResourceOf(DeviceFamily::Supply), 1071);
    EXPECT_EQ(MenuResourceOf(DeviceFamily::Kwz), 1072);
    EXPECT_EQ(MenuResourceOf(DeviceFamily::Xul), 1073);
    EXPECT_EQ(ToolbarResourceOf(DeviceFamily::Xul, true), 1317);
    EXPECT_EQ(ToolbarResourceOf(DeviceFamily::Supply, false), 1068);
    EXPECT_EQ(ToolbarResourceOf(DeviceFamily::Kwz, true), 1311);
    EXPECT_EQ(ToolbarResourceOf(DeviceFamily::Kwz, false), 1069);
    EXPECT_EQ(ToolbarResourceOf(DeviceFamily::Drive, true), 1310);
    EXPECT_EQ(ToolbarResourceOf(DeviceFamily::Drive, false), 602);

    auto has = [](const std::vector<int>& ids, int id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    struct Case {
        DeviceFamily family;
        bool programmable;
        std::vector<int> present, absent;
    };
    // The present and absent lists are samples, not the full menu. Between the two Drive rows,
    // being programmable moves 32775 and ID_RUN_STOP_PLC from absent to present.
    const Case cases[] = {
        {DeviceFamily::Drive,
         false,
         {ID_DRIVE_SETUP, ID_OSCILLOSCOPE, ID_HARD_RESET},
         {32775, ID_RUN_STOP_PLC, ID_XUL_SETUP}},
        {DeviceFamily::Drive,
         true,
         {ID_DRIVE_SETUP, 32775, 32791, ID_RUN_STOP_PLC},
         {ID_XUL_SETUP, ID_SUPPLY_SETUP}},
        {DeviceFamily::Xul,
         false,
         {ID_XUL_SETUP, ID_XUL_ENABLE, ID_XUL_DISABLE},
         {ID_DRIVE_SETUP, ID_OSCILLOSCOPE}},
        {DeviceFamily::Supply, false, {ID_SUPPLY_SETUP}, {ID_DRIVE_SETUP, ID_XUL_SETUP}},
        {DeviceFamily::Kwz, true, {ID_DRIVE_SETUP, 32775}, {ID_XUL_SETUP}},
    };
    for (const Case& c : cases) {
        const auto menus = DeviceMenu(c.family, c.programmable);
        const std::vector<int> ids = CommandIdsOf(menus);
        for (int id : c.present) EXPECT_TRUE(has(ids, id)) << id;
        for (int id : c.absent) EXPECT_FALSE(has(ids, id)) << id;
        // Every device menu ends with "&Help" holding About, and every item routes somewhere.
        EXPECT_EQ(menus.back().caption, "&Help");
        // Only the last menu is passed in, so an About item in another menu would not satisfy this
        // check.
        EXPECT_TRUE(has(CommandIdsOf({menus.back()}), ID_APP_ABOUT));
        // ID_APP_EXIT is the one menu id allowed to have no route. A new menu item with an
        // unrouted id fails here.
        for (int id : ids) EXPECT_TRUE(id == ID_APP_EXIT || RouteOfCommand(id).has_value()) << id;
        std::set<std::string> titles;
        for (const auto& m : menus) titles.insert(m.caption);
        // A set counts a title as 0 or 1, so a sum of 2 means both menus are there and 0 means
        // neither is. Having just one of them fails in both cases.
        EXPECT_EQ(titles.count("&Program") + titles.count("&Edit"), c.programmable ? 2u : 0u);
        for (const auto& tool : DeviceToolbar(c.family, c.programmable)) {
            // Toolbar entries with id 0 are exempt from needing a route.
            if (tool.id != 0) {
                EXPECT_TRUE(RouteOfCommand(tool.id).has_value()) << tool.id;
            }
        }
    }
}

TEST(MainFrameCommands, DeviceFamilyFromTheDriveObject) {
    struct Case {
        int code;
        bool supply, kwz;
        DeviceFamily family;
    };
    // Code 10 wins over both flags, and supply wins over kwz: code 3 with both flags set gives
    // Supply. With neither flag, codes 0 and 11 both fall through to Drive.
    for (const Case& c :
         {Case{0, false, false, DeviceFamily::Drive}, Case{11, false, false, DeviceFamily::Drive},
          Case{10, false, false, DeviceFamily::Xul}, Case{10, true, true, DeviceFamily::Xul},
          Case{3, true, false, DeviceFamily::Supply}, Case{3, true, true, DeviceFamily::Supply},
          Case{3, false, true, DeviceFamily::Kwz}}) {
        EXPECT_EQ(DeviceFamilyOf(c.code, c.supply, c.kwz), c.family) << c.code << c.supply << c.kwz;
    }
    // Follows the whole chain once: code 10 gives Xul, and Xul gives menu 1073.
    EXPECT_EQ(MenuResourceOf(DeviceFamilyOf(10, false, false)), 1073);
}

TEST(MainFrameCommands, CommandStateMapDisablesOnlyItsDisabledIds) {
    // Only the disabled bit matters. ID_TUNING carries it together with the checked bit and counts
    // as disabled, while a checked or indeterminate entry without it stays enabled.
    std::map<uint32_t, uint32_t> states{{ID_OPTIONS, kCommandDisabled},
                                        {ID_VIEW_OUTPUT, kCommandChecked},
                                        {ID_TUNING, kCommandDisabled | kCommandChecked},
                                        {ID_SOFT_RESET, kCommandIndeterminate}};
    EXPECT_TRUE(IsCommandDisabled(&states, ID_OPTIONS));
    EXPECT_TRUE(IsCommandDisabled(&states, ID_TUNING));
    EXPECT_FALSE(IsCommandDisabled(&states, ID_VIEW_OUTPUT));
    EXPECT_FALSE(IsCommandDisabled(&states, ID_SOFT_RESET));
    EXPECT_FALSE(IsCommandDisabled(&states, ID_NEW_CONNECTION)) << "absent: enabled";
    EXPECT_FALSE(IsCommandDisabled(nullptr, ID_OPTIONS)) << "no map: enabled";
}

TEST(MainFrameCommands, LockKeyIndicators) {
    EXPECT_EQ(LockIndicatorText(LockKey::Caps, true), "CAP");
    EXPECT_EQ(LockIndicatorText(LockKey::Num, true), "NUM");
    EXPECT_EQ(LockIndicatorText(LockKey::Scroll, true), "SCRL");
    // A key that is off gives an empty text, so its indicator is blank and not a dimmed label.
    for (LockKey key : {LockKey::Caps, LockKey::Num, LockKey::Scroll})
        EXPECT_EQ(LockIndicatorText(key, false), "");
}

}  // namespace
