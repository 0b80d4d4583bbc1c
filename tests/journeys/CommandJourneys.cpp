// Every command of the menus and every toolbar button, on a drive connected over SIM0: the window it
// opens (by its title), the message it shows, the page the browser is asked for, or, for a command
// whose window the program does not have yet (or that the drive's state rules out), a disabled item.
// Commands that move the drive have rows of their own (MotionJourneys.cpp).
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

enum class Outcome {
    Window,    // a window or dialog with this title
    Message,   // a message box whose text holds this
    Browser,   // the browser is asked for a page whose address holds this
    Disabled,  // the item can't be chosen
    Drive,     // it acts on the drive (its rows are the motion journeys): enabled
    Output,    // the frame's output bar
    Quiet,     // it acts without a window of its own
};

struct Row {
    std::vector<std::string> path;  // a menu path, or {"tool", tip}
    Outcome outcome;
    std::string what;
};

const Row kRows[] = {
    {{"File", "New connection..."}, Outcome::Message, "Would you like to make a new connection?"},
    {{"File", "Load configuration..."}, Outcome::Window, "Open configuration file"},
    {{"File", "Save configuration..."}, Outcome::Window, "Save configuration file"},
    {{"File", "Save/Export parameters..."}, Outcome::Window, "Export parameters"},
    {{"File", "Import parameters file..."}, Outcome::Disabled, "offline only"},
    {{"File", "Download parameters file..."}, Outcome::Window, "Download parameters file"},
    {{"File", "Compare parameters..."}, Outcome::Window, "Compare parameters files"},
    {{"File", "Modbus addresses..."}, Outcome::Window, "Select the source parameter file"},
    {{"File", "Bus addresses..."}, Outcome::Window, "Select the source parameter file"},
    {{"File", "Create archive..."}, Outcome::Window, "Create archive"},
    {{"File", "Install archive..."}, Outcome::Message, "Under construction"},
    {{"Drive", "Drive setup..."}, Outcome::Window, "Drive Setup"},
    {{"Drive", "Drive enable"}, Outcome::Drive, ""},
    // Offered whenever the drive may be enabled, whatever the last statusword said.
    {{"Drive", "Drive disable"}, Outcome::Drive, ""},
    {{"Drive", "Show errors..."}, Outcome::Window, "Show errors"},
    {{"Drive", "User motors", "Manage..."}, Outcome::Window, "User motors"},
    {{"Drive", "User motors", "Import..."}, Outcome::Window, "Open the file to be imported"},
    {{"Drive", "User motors", "Export..."}, Outcome::Message, "No user motors of type"},
    {{"Drive", "User motors", "Delete..."}, Outcome::Message, "Delete the current user motors database"},
    {{"Drive", "Download firmware..."}, Outcome::Disabled, "no firmware update applies"},
    {{"Drive", "Export firmware..."}, Outcome::Window, "Select configuration file"},
    {{"Drive", "Check firmware updates"}, Outcome::Message, "Currently running in the node"},
    {{"Drive", "Hard reset"}, Outcome::Message, "Reset successfully completed"},
    {{"Drive", "Soft reset"}, Outcome::Message, "Reset successfully completed"},
    {{"Drive", "Reset to defaults"}, Outcome::Message, "Reset successfully completed"},
    {{"Drive", "Permanent memory..."}, Outcome::Window, "Permanent memory"},
    {{"Drive", "System Information..."}, Outcome::Window, "System information"},
    {{"Program", "New"}, Outcome::Disabled, "the program editor comes later"},
    {{"Program", "Open..."}, Outcome::Disabled, "the program editor comes later"},
    {{"Program", "Save"}, Outcome::Disabled, "the program editor comes later"},
    {{"Program", "Save as..."}, Outcome::Disabled, "the program editor comes later"},
    {{"Program", "Compile"}, Outcome::Disabled, "the program editor comes later"},
    {{"Program", "Download"}, Outcome::Disabled, "the program editor comes later"},
    {{"Program", "Run/Stop PLC"}, Outcome::Disabled, "the drive runs no program machine"},
    {{"Program", "Erase drive program"}, Outcome::Disabled, "the drive runs no program machine"},
    {{"Program", "Add watch"}, Outcome::Disabled, "the program editor comes later"},
    {{"Program", "Remove watch"}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Undo"}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Redo"}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Cut"}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Copy"}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Paste"}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Find..."}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Toggle bookmark"}, Outcome::Disabled, "the program editor comes later"},
    {{"Edit", "Next bookmark"}, Outcome::Disabled, "the program editor comes later"},
    {{"Tools", "Oscilloscope..."}, Outcome::Window, "Oscilloscope - "},
    {{"Tools", "Tuning..."}, Outcome::Window, "Oscilloscope - "},
    {{"Tools", "Reset osc. position"}, Outcome::Quiet, "the oscilloscope's next show places it anew"},
    {{"Tools", "Object dictionary..."}, Outcome::Window, "Object dictionary"},
    {{"Tools", "Comm. status..."}, Outcome::Disabled, "not a drive behind the bridge"},
    {{"Tools", "Options..."}, Outcome::Window, "Options"},
    {{"View", "Output"}, Outcome::Output, "hidden"},
    {{"View", "Output"}, Outcome::Output, "shown"},
    {{"View", "Reset output bar"}, Outcome::Output, "shown"},
    {{"View", "Errors"}, Outcome::Window, "Show errors"},
    {{"Help", "Help on the program"}, Outcome::Browser, "/Tunova/index.html"},
    {{"Help", "Help on device"}, Outcome::Browser, "/Tarvik/index.html"},
    {{"Help", "Context help"}, Outcome::Browser, "/Tunova/ID_SECT_Mappa.html"},
    {{"Help", "Web site"}, Outcome::Browser, "http://www.tunova.example"},
    {{"Help", "About Tunova..."}, Outcome::Window, "About Tunova"},
    {{"tool", "New connection"}, Outcome::Message, "Would you like to make a new connection?"},
    {{"tool", "Drive setup"}, Outcome::Window, "Drive Setup"},
    {{"tool", "Oscilloscope"}, Outcome::Window, "Oscilloscope - "},
    {{"tool", "Tuning"}, Outcome::Window, "Oscilloscope - "},
    {{"tool", "Drive enable"}, Outcome::Drive, ""},
    {{"tool", "Drive disable"}, Outcome::Drive, ""},
    {{"tool", "Compile"}, Outcome::Disabled, "the program editor comes later"},
    {{"tool", "Run/Stop PLC"}, Outcome::Disabled, "the drive runs no program machine"},
    {{"tool", "Show errors"}, Outcome::Window, "Show errors"},
    {{"tool", "Help"}, Outcome::Browser, "/Tunova/index.html"},
};

std::string Name(const Row& row) {
    std::string name;
    for (const std::string& p : row.path) name += (name.empty() ? "" : " > ") + p;
    return name;
}

}  // namespace

class MenuCommands : public Journeys {
  protected:
    // Every row of these menus (the toolbar's: "tool"), in the table's order, on a drive connected
    // over SIM0.
    void ChooseEach(const std::vector<std::string>& menus) {
        ASSERT_TRUE(ConnectOverSerial());
        for (const Row& row : kRows)
            if (std::find(menus.begin(), menus.end(), row.path[0]) != menus.end()) ChooseRow(row);
    }

  private:
    void ChooseRow(const Row& row) {
        SCOPED_TRACE(Name(row));
        const bool tool = row.path[0] == "tool";
        const auto stateNow = [&] { return tool ? ToolItem(row.path[1]) : MenuItem(row.path); };
        ItemState state = stateNow();
        if (row.outcome == Outcome::Disabled) {
            EXPECT_EQ(state, ItemState::Disabled) << row.what;
            return;
        }
        // The program may hold its commands a moment while it ends the last one (a window that
        // closes stops its work in the drive first).
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLong);
             state == ItemState::Disabled && std::chrono::steady_clock::now() < until; state = stateNow())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(state, ItemState::Enabled);
        if (row.outcome == Outcome::Drive) return;
        const bool bar = row.outcome == Outcome::Output;
        const size_t browsed = Browsed().size();
        ASSERT_TRUE(tool ? Tool(row.path[1]) : Menu(row.path));
        switch (row.outcome) {
            case Outcome::Window:
                EXPECT_TRUE(WaitForWindow(row.what, kLong));
                break;
            case Outcome::Message:
                EXPECT_TRUE(WaitForMessage(row.what, kLong));
                break;
            case Outcome::Browser:
                EXPECT_TRUE(WaitForBrowsed(row.what, browsed, kLong));
                break;
            default:
                break;
        }
        if (bar) {
            EXPECT_TRUE(WaitFor([&] { return OutputBarShown() == (row.what == "shown"); }, kLong,
                                "the output bar " + row.what));
            return;
        }
        // Away again as the user would: the close box (a question gets its "No" or "Cancel").
        EXPECT_TRUE(CloseWindows());
        EXPECT_EQ(Windows().size(), 1u) << "only the main frame is left";
    }
};

// Each menu's rows in a program of their own: the rows of one menu share its state (the output bar
// hidden, then shown), those of different menus do not, and the journeys run side by side.
TEST_F(MenuCommands, FileMenu) {
    ChooseEach({"File"});
}

TEST_F(MenuCommands, DriveMenu) {
    ChooseEach({"Drive"});
}

// The table covers every item there is, and only those; the program editor's items wait for it.
TEST_F(MenuCommands, EveryItemHasARowAndTheEditorsItemsAreDisabled) {
    ChooseEach({"Program", "Edit"});
    if (HasFatalFailure()) return;
    std::vector<std::vector<std::string>> listed;
    for (const Row& row : kRows)
        if (row.path[0] != "tool") listed.push_back(row.path);
    for (const auto& path : MenuPaths()) {
        if (path.back() == "Exit") continue;
        EXPECT_NE(std::find(listed.begin(), listed.end(), path), listed.end())
            << "no row for " << path.back();
    }
    for (const std::string& tip : ToolTips()) {
        const auto has = std::find_if(std::begin(kRows), std::end(kRows),
                                      [&](const Row& r) { return r.path[0] == "tool" && r.path[1] == tip; });
        EXPECT_NE(has, std::end(kRows)) << "no row for the toolbar button " << tip;
    }
}

TEST_F(MenuCommands, ToolsViewAndHelpMenus) {
    ChooseEach({"Tools", "View", "Help"});
}

TEST_F(MenuCommands, ToolbarButtons) {
    ChooseEach({"tool"});
}
