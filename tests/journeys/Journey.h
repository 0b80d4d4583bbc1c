#pragma once
// Journeys: the whole program, started the way app/main.cpp starts it, walked as a user walks it.
//
// Each journey runs in a process of its own: the program starts in a temporary home (HOME, XDG and
// registry folders of its own) beside `tunova-drivesim` running as a separate process (its serial
// port registered as SIM0, Modbus TCP on a free port that the program's box channel is pointed at).
// The window thread runs the program's own main loop; the journey's body runs on a second thread,
// the user's hands, which hands every action and every look to the window thread and waits for it,
// so the program keeps handling events meanwhile, inside modal dialogs too. Nothing in the program
// is replaced: the journey only does what a user can do and reads what a user can see.
//
// A journey row:
//
//     JOURNEY(Motion, DriveDisableReachesTheDrive) {
//         ASSERT_TRUE(ConnectOverSerial());
//         ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
//         EXPECT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
//         ASSERT_TRUE(Tool("Drive disable"));
//         EXPECT_TRUE(WaitForDrive("statusword", IsSwitchOnDisabled));
//     }
//
// JOURNEY_WITH(Suite, Name, ({"--inject", "fault=2"})) starts the simulated drive with these extra
// switches (JOURNEY_OPTIONS(Fixture, Name, (...)) for a TEST_F of a fixture derived from Journey). Actions
// (Menu, Tool, Click, Type, Choose, Answer, ChooseFile) act only where a user could: a missing or disabled
// item or button fails the step. Every window saves a picture of itself (drawn by the window itself) under
// artifacts/journeys/<journey>/ when it first shows, before a step that may close it, at the journey's own
// Picture points, when something is not seen, and at the journey's end; not at every step (drawing the
// main frame each time was much of a journey's time) unless TUNOVA_JOURNEY_PICTURES=every. Looks (FrameTitle,
// Text, WaitFor...) read what the user sees; Drive and WaitForDrive read the simulated drive's variables
// through an independent Modbus client (libmodbus). Windows are named by (a part of) their title, "" being
// the main frame; controls by their id or, for buttons, their label.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/WindowPicture.h"

class wxDialog;
class wxTopLevelWindow;

namespace journey {

// ---------------------------------------------------------------- the window thread

// Runs `work` on the window thread (inside whatever loop runs there, a modal dialog's too) and
// waits for it. False when the program ended before or while it ran; a window thread stuck for a
// minute fails the journey and ends the process.
bool RunOnGui(const std::function<void()>& work);

template <class Work>
auto OnGui(Work work) -> decltype(work()) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        RunOnGui(work);
    } else {
        Result result{};
        RunOnGui([&] { result = work(); });
        return result;
    }
}

// ---------------------------------------------------------------- the simulated drive

struct DriveVariable {
    uint16_t address = 0;
    int size = 0;
    bool isSigned = false;
};

// `tunova-drivesim` as a process of its own.
class SimulatedDrive {
  public:
    // The serial port is registered as `portLink`, a link to the drive's pseudo-terminal that goes
    // with the drive: a terminal number freed by a killed drive may be taken by another test's.
    SimulatedDrive(std::filesystem::path program, std::filesystem::path description,
                   std::vector<std::string> extraArgs, std::filesystem::path portLink);
    ~SimulatedDrive();

    // Starts the drive (serial port registered as SIM0, Modbus TCP on `tcpPort`, 0 for any free
    // one) and waits until it serves; false with the reason.
    bool Start(int tcpPort, std::string* error);
    // Ends the process at once, as a drive that loses its power.
    void Kill();
    // Stops the process where it stands: its wires stay open and answer nothing, as a drive whose
    // network or box lost it. Until the journey ends or Resume.
    void Silence();
    // A silenced drive goes on where it stood, answering again.
    void Resume();
    // A silence of the drive's own (--inject no-answer, no-answer-mid-move) ends now.
    void EndSilence();
    // A held flash erase (--inject fw-unpack=MS:hold) ends now: the install goes on.
    void EndErase() { EndSilence(); }
    bool Running() const { return pid_ > 0; }
    int TcpPort() const { return tcpPort_; }
    const std::string& PtyPath() const { return ptyPath_; }
    void SetExtraArgs(std::vector<std::string> args) { extraArgs_ = std::move(args); }
    // The next start registers SIM0 as the pseudo-terminal itself, not through the link: the port
    // comes back on another device, as a serial adapter plugged in again does.
    void RegisterWithoutLink() { linked_ = false; }

    // A variable read or written through Modbus TCP, by its name in the drive's description.
    std::optional<int64_t> Read(const std::string& variable);
    bool Write(const std::string& variable, int64_t value);
    std::optional<DriveVariable> Variable(const std::string& name) const;

  private:
    void Disconnect();
    bool Connected();
    std::filesystem::path program_;
    std::filesystem::path portLink_;
    std::vector<std::string> extraArgs_;
    std::map<std::string, DriveVariable> variables_;
    int pid_ = -1;
    bool silenced_ = false;
    bool linked_ = true;
    int output_ = -1;
    int tcpPort_ = 0;
    std::string ptyPath_;
    void* modbus_ = nullptr;
};

// ---------------------------------------------------------------- the world of one journey

struct JourneyOptions {
    std::vector<std::string> driveArgs;  // extra switches of the simulated drive
    // What the machine had before the program started: lines added to the machine's registry
    // file, and files an earlier session left in the user's settings folder (name, content).
    std::string machineRegistry;
    std::vector<std::pair<std::string, std::string>> settingsFiles;
    // The program is installed without the fieldbus channel library, its "Extra" folder holding
    // the communication-server client's installer instead.
    bool withoutLibrary = false;
    // The description the simulated drive is built by (a file of the program's "Xml" folder, so
    // that the program finds it for the drive): the classic servo drive unless named.
    std::string description = "1234_2_3_1.xml";
    // The kind of drive the simulated drive is: "" the servo drive of the program's data, or
    // "stepper" / "integrated" (a description of that device type, and a maker motor database,
    // in a data folder of the journey's own).
    std::string driveKind = {};
    // The drive runs by a description of its own, made from the simulated drive's by these
    // replacements (text -> replacement, each made once, in order); the program's data folder of
    // the journey holds it under this name in place of the simulated drive's.
    std::string descriptionName{};
    std::vector<std::pair<std::string, std::string>> descriptionEdits{};
    // The screen the program shows on, width and height: a display of its own this size when given
    // (the test's own display otherwise).
    std::pair<int, int> screen{};
    // That display has a window manager (openbox) that frames, places and activates the windows,
    // as a user's desktop does.
    bool windowManager = false;
    // The program's command line after its name ("goonline=SIM0:node=1", say).
    std::vector<std::string> programArgs{};
};

// The options of the journeys that have some, by full test name.
std::map<std::string, JourneyOptions>& RegisteredOptions();
struct RegisterOptions {
    RegisterOptions(const std::string& name, JourneyOptions options);
};

// The temporary home, the environment the program starts in, and the simulated drive.
class World {
  public:
    World(const std::string& journeyName, const JourneyOptions& options);
    ~World();
    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Root() const { return root_; }
    // The user's settings folder of the program.
    std::filesystem::path SettingsFolder() const { return root_ / "config" / "tunova"; }
    // The pages the user's web browser was asked to show, one a line.
    std::filesystem::path BrowsedPages() const { return root_ / "browsed.txt"; }
    // The simulated drive's write log: a line "NAME VALUE RESULT" per write it took or refused.
    std::filesystem::path WriteLog() const { return root_ / "run" / "writes.log"; }
    // A folder of the user's where the journey keeps its files.
    std::filesystem::path Documents() const { return root_ / "home" / "Documents"; }
    const std::filesystem::path& Artifacts() const { return artifacts_; }
    SimulatedDrive& Drive() { return *drive_; }

    static World* Current();

  private:
    bool StartDisplay(int width, int height, bool windowManager);
    std::filesystem::path root_;
    std::filesystem::path artifacts_;
    std::unique_ptr<SimulatedDrive> drive_;
    int displayPid_ = -1;
    int windowManagerPid_ = -1;
    bool ready_ = false;
    std::string error_;
};

// ---------------------------------------------------------------- a journey

// One write the simulated drive received: the variable, the value and how it was taken ("ok", or
// why it was refused).
struct DriveWrite {
    std::string name;
    std::string value;
    std::string result;
};

// One shown top-level window as the user sees it.
struct ShownWindow {
    std::string title;
    std::string kind;   // "message" (a message box), "file" (a file dialog), "dialog" (modal), "window"
    std::string text;   // a message box's message
    std::string owner;  // the title of the window it belongs to ("" for none)
    bool busy = false;  // the program's busy window
};

// A control the user can press or choose in, as its window shows it now.
struct Pressable {
    std::string kind;  // "button", "check", "radio" or "list"
    int id = 0;
    std::string label;  // a button's label; a list's entries joined by " | "
    int count = 0;      // a list's entries
    int chosen = -1;    // a list's chosen entry
};

// A list the user picks an entry of, as its window shows it now: a combo box, a list box, or a
// list control of one column.
struct ChoiceList {
    int id = 0;
    std::string kind;  // "combo", "list box" or "list control"
    std::vector<std::string> entries;
};

// The state of a menu item or a toolbar button.
enum class ItemState { Missing, Disabled, Enabled };

class Journey : public ::testing::Test {
  protected:
    // ms: the longest a step may take. Every wait ends as soon as what it waits for is there, so a
    // generous bound costs nothing when the program is right; a tight one only fails on a busy
    // machine (two cores shared by a sanitizer build and six tests at once).
    static constexpr int kLong = 30000;

    // A journey fails on a warning or critical message of the toolkit (a run of the program prints none).
    void TearDown() override;

    World& world() { return *World::Current(); }
    SimulatedDrive& drive() { return world().Drive(); }

    // ---- looks ----
    std::string FrameTitle();
    std::vector<ShownWindow> Windows();
    bool WindowShown(const std::string& title);
    // A shown top-level window whose title holds `title` (a message box's caption counts).
    bool WaitForWindow(const std::string& title, int ms = kLong);
    bool WaitForWindowGone(const std::string& title, int ms = kLong);
    // The message box shown now whose text holds `text`; its caption is given back.
    bool WaitForMessage(const std::string& text, int ms = kLong, std::string* caption = nullptr);
    // The shown message boxes' texts.
    std::vector<std::string> Messages();
    std::string Text(const std::string& window, int id);
    bool IsShown(const std::string& window, int id);
    // Shown whole where the user looks: inside its window's visible area, under no bar.
    bool WhollyVisible(const std::string& window, int id);
    // The control's whole text fits its width, and the two controls do not cover each other.
    bool TextFits(const std::string& window, int id);
    bool Apart(const std::string& window, int first, int second);
    bool IsEnabled(const std::string& window, int id);
    // A list's or combo's entries, a tree's items (indented by level), a grid's rows ("a | b | c").
    std::vector<std::string> Items(const std::string& window, int id);
    // The colour (0xRRGGBB) at the middle of the picture a control (or a button) shows (a light of
    // the main page); nullopt without one.
    std::optional<uint32_t> PictureColour(const std::string& window, int id);
    // How many pixels of the control as it draws itself are exactly 0xRRGGBB (0 when not shown).
    size_t PixelsOf(const std::string& window, int id, uint32_t rgb);
    // The width and height of the picture a control shows ({0, 0} without one).
    std::pair<int, int> PictureSize(const std::string& window, int id);
    // The check state of a check box or radio button (false for anything else).
    bool IsChecked(const std::string& window, int id);
    // The colour (0xRRGGBB) a control is filled with (a colour swatch); nullopt without one.
    std::optional<uint32_t> FillColour(const std::string& window, int id);
    // The titles of the window's (outermost) tab strip, and the one chosen.
    std::vector<std::string> Tabs(const std::string& window);
    std::string SelectedTab(const std::string& window);
    // The window shows the page of that title (a property page of a sheet).
    bool PageShown(const std::string& window, const std::string& title);
    // The texts the window shows cut where they are shown, as the toolkit measures them (a label
    // narrower than its text, a list's entry cut, a field's value wider than the field and not whole
    // in its tooltip); one line each, naming the text.
    std::vector<std::string> CutTexts(const std::string& window);
    // No text of the window cut, once the toolkit's layout pass has given the controls their places
    // (a control shown or relabelled a moment ago is measured before it); the cut ones are told.
    bool TextsWhole(const std::string& window, const std::string& what);
    // The buttons of these windows (each named by its title) the user cannot reach where they show:
    // outside the screen, outside the part of their window in view (scrolled or cut away), or under
    // another of the windows. One line each; empty when every button can be clicked.
    std::vector<std::string> UnreachableButtons(const std::vector<std::string>& windows);
    // The screen's width and height.
    std::pair<int, int> ScreenSize();
    // Where a shown top-level window lies on the screen: x, y, width, height (with the frame a
    // window manager put around it).
    std::optional<std::array<int, 4>> WindowPlace(const std::string& title);
    // The titles of the shown windows as the display stacks them, the one on top first.
    std::vector<std::string> StackedWindows();
    // The title of the shown window that takes the keyboard (the desktop's active window); "" when
    // none does.
    std::string ActiveWindow();
    // The buttons, check boxes, radio buttons and lists the window shows now, shown and enabled, in
    // the order the window holds them.
    std::vector<Pressable> Pressables(const std::string& window);
    // The window's choice lists shown now (enabled or not), in the order the window holds them.
    std::vector<ChoiceList> ChoiceLists(const std::string& window);
    // The control of the window that takes the keyboard: its id and kind ("edit", "read-only edit",
    // "button", ...); nullopt when no control of the window has the focus.
    std::optional<std::pair<int, std::string>> Focused(const std::string& window);
    // The program holds the user's input for its own work now (a drive call's wait, its busy window).
    bool ProgramBusy();
    // The window's tab strip takes clicks (a sheet being edited locks it).
    bool TabsEnabled(const std::string& window);
    // The labels of the buttons of the message box or dialog on top.
    std::vector<std::string> AnswerButtons();
    // Waits until `look` (run on the window thread) holds; false (and a failure naming `what`)
    // when it does not within `ms`.
    bool WaitFor(const std::function<bool()>& look, int ms, const std::string& what);
    bool WaitForText(const std::string& window, int id, const std::function<bool(const std::string&)>& ok,
                     int ms, const std::string& what);
    // A cell of grid `id` as the user reads it: its text, and for a check box cell whether it is
    // ticked (nullopt for a cell without a box). Rows and columns count the header row and column.
    std::string CellText(const std::string& window, int id, int row, int column);
    std::optional<bool> CellChecked(const std::string& window, int id, int row, int column);
    // The first row whose cell in `column` reads `text`; -1 without one.
    int GridRow(const std::string& window, int id, int column, const std::string& text);
    ItemState MenuItem(const std::vector<std::string>& path);
    ItemState ToolItem(const std::string& tip);
    // Every command of the menu bar (its path of labels) and every button of the toolbar (its tip).
    std::vector<std::vector<std::string>> MenuPaths();
    std::vector<std::string> ToolTips();
    std::string StatusText(int pane);
    // The frame's output bar ("Output") is shown.
    bool OutputBarShown();
    // The main frame's size in pixels.
    std::pair<int, int> FrameSize();

    // ---- actions ----
    bool Menu(const std::vector<std::string>& path);
    bool Tool(const std::string& tip);
    bool Click(const std::string& window, const std::string& label);
    bool ClickId(const std::string& window, int id);
    // As ClickId, but a dialog in the way (one the program put up first) is no failure: false then.
    bool ClickIdUnlessADialogIsInTheWay(const std::string& window, int id);
    // Presses the control as the user does (a button, check box or radio button), or chooses entry
    // `entry` of a list; false when it no longer shows or a prompt shows over it.
    bool PressControl(const std::string& window, const Pressable& control, int entry = -1);
    // Clicks the up or the down arrow of spin button `id`.
    bool Spin(const std::string& window, int id, bool up);
    // Clicks the tab titled `title` of a tab strip the window shows.
    bool Tab(const std::string& window, const std::string& title);
    // Clicks the button as a user's mouse does: the step fails when something
    // else lies where the button shows (the click would land there).
    bool MouseClick(const std::string& window, const std::string& label);
    bool Type(const std::string& window, int id, const std::string& text);
    // Presses and lets go a key ("F1", "Return", "Escape": the toolkit's key names) on the keyboard
    // while the window is the user's: the toolkit hands it to the window's focused control, as it
    // does a real key.
    bool Key(const std::string& window, const std::string& key);
    bool Choose(const std::string& window, int id, const std::string& item);
    // Clicks a cell of grid `id` as the mouse does, on its check box where it has one: the step
    // fails when the cell lies outside what the grid shows.
    bool ClickCell(const std::string& window, int id, int row, int column);
    // Clicks a row of a list grid until it shows marked, as a user does whose click went astray
    // while the list still settled.
    bool SelectCell(const std::string& window, int id, int row, int column);
    // Opens a cell's drop-down list with a double click, picks `item` in it and leaves the cell
    // with Enter, as a user chooses an option in a grid.
    bool ChooseInCell(const std::string& window, int id, int row, int column, const std::string& item);
    // Opens a cell's text editor with a double click, types `text` over what it holds and leaves
    // the cell with Enter, as a user edits a value in a grid.
    bool TypeInCell(const std::string& window, int id, int row, int column, const std::string& text);
    // Opens a cell's text editor with a double click and leaves it open (the keys come with Key).
    bool EditCell(const std::string& window, int id, int row, int column);
    // Presses the button labelled `button` of the message box or dialog on top.
    bool Answer(const std::string& button);
    // The same, without waiting for the box to go: the answer may end the program.
    bool PressAnswer(const std::string& button, uint64_t* pressed = nullptr);
    // The prompt (a message, question, wait window or file chooser) that the window titled `owner`
    // asked, found through that window ("" the main frame): a window it owns, titled `title`, whose
    // text holds `text`, kept in front of its owner and taking the user's input when it is modal.
    bool WaitForPrompt(const std::string& owner, const std::string& title, const std::string& text,
                       int ms = kLong);
    // Presses the button `button` of that prompt and waits until it has gone.
    bool AnswerPrompt(const std::string& owner, const std::string& title, const std::string& text,
                      const std::string& button);
    // Presses the button `button` of that prompt (one that keeps it open: "Details").
    bool PressInPrompt(const std::string& owner, const std::string& title, const std::string& text,
                       const std::string& button);
    // Closes the window on top (not the main frame) as its close box does: a message box or a
    // dialog ends as cancelled, another window closes.
    bool Dismiss();
    // Dismiss(); with mustBeThere false, only the main frame left on top is no failure.
    bool DismissTop(bool mustBeThere);
    // Closes the window of that title as its close box does, whichever window is on top.
    bool Dismiss(const std::string& title);
    // Closes every window but the main frame that way, the one on top first.
    bool CloseWindows();
    // The mouse on a control (a graph, say), its events as the toolkit delivers them; points are
    // fractions of the control's client area. The step fails when something else lies under the
    // first point (the press would land there).
    bool MouseDrag(const std::string& window, int id, double fromX, double fromY, double toX, double toY);
    bool DoubleClick(const std::string& window, int id, double x, double y);
    // Opens the colour picker `id` with a click and clicks the palette's colour of that name.
    bool PickColour(const std::string& window, int id, const std::string& colour);
    // Drags a top-level window by its title bar to (x, y) on the screen.
    bool MoveWindow(const std::string& title, int x, int y);
    // Answers the file dialog shown now with this file, typed in, and accepts it.
    bool ChooseFile(const std::filesystem::path& file);
    // A CSV export's questions about the decimal symbol (first whether the PC's own will do, where
    // the PC has one), answered No to both, in front of `owner`; then the file written.
    bool AnswerCsvDecimalSymbol(const std::string& owner, const std::filesystem::path& csv);
    // Pictures of every shown window, named after the step.
    void Picture(const std::string& name);

    // ---- the user's web browser ----
    std::vector<std::string> Browsed();
    // A page asked for after the first `before` ones.
    bool WaitForBrowsed(const std::string& page, size_t before, int ms = kLong);

    // ---- what the drive holds ----
    std::optional<int64_t> Drive(const std::string& variable) { return drive().Read(variable); }
    bool WaitForDrive(const std::string& variable, const std::function<bool(int64_t)>& ok, int ms = kLong);
    // The drive's write log, in order; waits until it holds at least `count` lines.
    std::vector<DriveWrite> DriveWrites();
    // The drive's writes from `from` on as "name value result", the watchdog's refreshes left out.
    static std::vector<std::string> WriteLines(const std::vector<DriveWrite>& all, size_t from);
    static bool HasLine(const std::vector<std::string>& lines, const std::string& line);
    // A silenced drive answers again and the user retries the loss prompt over `owner`: the drive
    // reconnected, the stop it missed reaches it, and the user reads it was stopped late (pictured
    // as `picture` when given).
    void RetryAndToldStoppedLate(const std::string& owner, const std::string& picture = "");
    // The motor at rest or the drive disabled, and nothing written to it for a while after
    // `after` (the stop's or the end's writes).
    void ExpectStoppedAndQuiet(const std::string& what, const std::string& after = "the stop");
    // The drive at rest (with `disabled`, disabled) and staying so, and, after its writes of the
    // first moments, nothing but the watchdog's refreshes written to it: waits until neither a write
    // nor a motion has come for `quietMs`.
    void ExpectQuiet(const std::string& what, const std::string& after, bool disabled, int quietMs = 3000);
    bool WaitForDriveWrites(size_t count, int ms = kLong);

    // The titles (a message box's caption) of every dialog and message box the program showed in
    // this journey, in order, over its restarts too (not its busy windows: they ask nothing).
    std::vector<std::string> DialogsShown();

    // ---- the program's life ----
    // Closes the program as its close box does (open dialogs cancelled first) and, once it has
    // ended, starts it again the way app/main.cpp does, in the same home and folders and beside the
    // same drive; false when it does not end or start again.
    bool RestartProgram();
    // The same, the program ended by the user's own action `end` (File > Exit, say).
    bool RestartProgram(const std::function<bool()>& end);
    // The same, started again with this command line (after the program's name).
    bool RestartProgram(const std::vector<std::string>& arguments, const std::function<bool()>& end);

    // ---- common roads ----
    bool ConnectOverSerial();
    bool ConnectOverTcp();
    // The main page shows the drive: its identity and "Connected to".
    bool WaitForMainPage(int ms = kLong);

  private:
    // Presses the control as ClickId does: why it could not, or empty.
    std::string PressId(const std::string& window, int id);
    // `ends`, on the window thread: the window the step may close, pictured before it acts.
    void Step(const std::string& what, const std::function<wxTopLevelWindow*()>& ends = nullptr);
    // Pictures of the shown windows that have none since they showed, and of `ends`' window.
    void PictureNew(const std::string& name, const std::function<wxTopLevelWindow*()>& ends = nullptr);
    void TakePictures(const std::string& name, bool all, const std::function<wxTopLevelWindow*()>& ends);
    // One try at opening a cell's editor; `last`: the try whose failure fails the step.
    bool OpenCellEditing(const std::string& window, int id, int row, int column, bool last);
    bool PressButton(const std::string& how, const std::string& window, const std::string& label,
                     bool hitTest);
    int step_ = 0;
    std::map<const void*, std::pair<platform::ui::WindowPicture, std::filesystem::path>> pictures_;
};

// CiA 402 states of a statusword as the drive reports them.
bool IsOperationEnabled(int64_t statusword);
bool IsSwitchOnDisabled(int64_t statusword);
bool IsFault(int64_t statusword);

}  // namespace journey

using Journeys = journey::Journey;

#define JOURNEY(suite, name) TEST_F(Journeys, suite##_##name)
#define JOURNEY_WITH(suite, name, args)             \
    JOURNEY_OPTIONS(Journeys, suite##_##name, args) \
    TEST_F(Journeys, suite##_##name)
// A journey on a machine set up beforehand: JOURNEY_SETUP(Suite, Name, (JourneyOptions{...})).
#define JOURNEY_SETUP(suite, name, options)                                 \
    static const ::journey::RegisterOptions journey_setup_##suite##_##name( \
        "Journeys." #suite "_" #name, ::journey::JourneyOptions options);   \
    TEST_F(Journeys, suite##_##name)
// The simulated drive's extra switches for the test Fixture.Name (a fixture derived from Journey).
#define JOURNEY_OPTIONS(fixture, name, args)                                    \
    static const ::journey::RegisterOptions journey_options_##fixture##_##name( \
        #fixture "." #name, ::journey::JourneyOptions{std::vector<std::string> args, {}, {}, false});
