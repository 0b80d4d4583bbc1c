#include "tests/journeys/Journey.h"
#include "tests/journeys/Stacking.h"
#include "tests/support/TestEnvironment.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>
#include <modbus.h>
#include <wx/anybutton.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/weakref.h>

#include "app/DlgConnectRequest.h"
#include "app/MainDlgStatus.h"
#include "app/MainFrame.h"
#include "controls/ColourPicker.h"
#include "controls/ColourPopup.h"
#include "controls/GridCellCheck.h"
#include "controls/GridCtrl.h"
#include "controls/GridWindow.h"
#include "controls/InPlaceEdit.h"
#include "controls/InPlaceList.h"
#include "controls/TabCtrlWithDisable.h"
#include "platform/LockCheck.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/TabCtrl.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPicture.h"
#include "tests/journeys/JourneyProgram.h"
#include "tests/support/MotorDescriptions.h"

extern char** environ;

namespace journey {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Utf8(const wxString& text) {
    return text.utf8_string();
}

// A label as the user reads it: without mnemonic marks.
std::string Plain(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '&' || text[i] == '_') && i + 1 < text.size() && text[i + 1] != text[i]) continue;
        out += text[i];
    }
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The value of the attribute `name` in an element's text; nullopt without it. Read by hand: the
// drive's description is read at each journey's start, and a regular expression over its thousand
// lines took a second of it under the sanitizers.
std::optional<std::string> Attribute(const std::string& element, const std::string& name) {
    const std::string key = name + "=\"";
    for (size_t at = element.find(key); at != std::string::npos; at = element.find(key, at + 1)) {
        if (at > 0 && IsWordChar(element[at - 1])) continue;  // the end of a longer name
        const size_t from = at + key.size();
        const size_t to = element.find('"', from);
        if (to == std::string::npos) return std::nullopt;
        return element.substr(from, to - from);
    }
    return std::nullopt;
}

bool IsNumber(const std::optional<std::string>& text) {
    return text && !text->empty() &&
           std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Slug(const std::string& text, size_t limit = 40) {
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
        else if (!out.empty() && out.back() != '-')
            out += '-';
        if (out.size() >= limit) break;
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "window" : out;
}

// ---------------------------------------------------------------- the toolkit's log

struct ToolkitLog {
    std::mutex mutex;
    std::vector<std::string> complaints;
    std::string step = "the start";
};

// A run of the program prints no toolkit warning or critical: a journey that meets one fails.
constexpr bool kToolkitComplaintsFail = true;

ToolkitLog& Toolkit() {
    static ToolkitLog* log = new ToolkitLog;  // lives as long as the toolkit may log
    return *log;
}

// The toolkit's file chooser looks up the icons of its folder buttons in the background and sets
// them when the answer comes; a chooser answered and closed first has freed those buttons (seen
// under load, once in a whole run). The toolkit's own fault, with nothing for the user to see: not
// counted while a file is being chosen.
bool ToolkitsOwnRace(const std::string& domain, const std::string& message, const std::string& step) {
    // The step as kept: "step N 'file NAME'".
    if (step.find(" 'file ") == std::string::npos) return false;
    return (domain == "GLib-GObject" && message == "invalid unclassed pointer in cast to 'GtkImage'") ||
           (domain == "Gtk" &&
            message == "gtk_image_set_from_gicon: assertion 'GTK_IS_IMAGE (image)' failed");
}

GLogWriterOutput KeepToolkitComplaint(GLogLevelFlags level, const GLogField* fields, gsize count,
                                      gpointer data) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::string domain = "?";
        std::string message;
        for (gsize i = 0; i < count; ++i) {
            const std::string key = fields[i].key;
            const auto text = [&] {
                const auto* value = static_cast<const char*>(fields[i].value);
                return fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
            };
            if (key == "GLIB_DOMAIN") domain = text();
            if (key == "MESSAGE") message = text();
        }
        std::lock_guard lock(Toolkit().mutex);
        if (!ToolkitsOwnRace(domain, message, Toolkit().step))
            Toolkit().complaints.push_back(domain + ": " + message + " (during " + Toolkit().step + ")");
    }
    return g_log_writer_default(level, fields, count, data);
}

// What the libraries under the toolkit print on the standard error without a log level: the
// drawing library's "*** BUG ***" reports (a region made from a rectangle of negative size, drawn
// in a window that has no size yet). The standard error goes through a pipe read here and is
// passed on; a marker line written by the journey tells when all before it was read.
struct ErrorOutput {
    std::mutex mutex;
    std::condition_variable read;
    int passOn = -1;  // the standard error as the process got it
    int writeEnd = -1;
    uint64_t markersRead = 0;  // the journey's marker lines read so far
    uint64_t markersWritten = 0;
};

ErrorOutput& Errors() {
    static ErrorOutput* errors = new ErrorOutput;  // read until the process ends
    return *errors;
}

constexpr std::string_view kErrorMarker = "\x01journey-standard-error-marker\n";
constexpr std::string_view kDrawingBug = "*** BUG ***";

void ReadStandardError(int readEnd) {
    ErrorOutput& errors = Errors();
    std::string line;
    bool afterBug = false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            line.push_back(buffer[i]);
            if (buffer[i] != '\n') continue;
            if (line.ends_with(kErrorMarker)) {
                // Written between the pieces of another writer's line, it leaves that line whole.
                line.resize(line.size() - kErrorMarker.size());
                std::lock_guard lock(errors.mutex);
                ++errors.markersRead;
                errors.read.notify_all();
                continue;
            }
            for (size_t done = 0; done < line.size();) {
                const ssize_t put = ::write(errors.passOn, line.data() + done, line.size() - done);
                if (put <= 0 && errno != EINTR) break;
                if (put > 0) done += static_cast<size_t>(put);
            }
            // The report names what was wrong on the line after its "*** BUG ***".
            if (afterBug) {
                std::lock_guard lock(Toolkit().mutex);
                Toolkit().complaints.push_back(std::string(kDrawingBug) + " " +
                                               line.substr(0, line.size() - 1) + " (during " +
                                               Toolkit().step + ")");
            }
            afterBug = line.find(kDrawingBug) != std::string::npos;
            line.clear();
        }
    }
}

// Everything printed on the standard error so far has been read (and its complaints kept).
void StandardErrorRead() {
    ErrorOutput& errors = Errors();
    uint64_t marker = 0;
    {
        std::lock_guard lock(errors.mutex);
        if (errors.writeEnd < 0) return;
        marker = ++errors.markersWritten;
    }
    if (::write(errors.writeEnd, kErrorMarker.data(), kErrorMarker.size()) !=
        static_cast<ssize_t>(kErrorMarker.size()))
        return;
    std::unique_lock lock(errors.mutex);
    errors.read.wait_for(lock, std::chrono::seconds(10), [&] { return errors.markersRead >= marker; });
}

// ---------------------------------------------------------------- window thread bookkeeping

struct GuiLife {
    std::mutex mutex;
    std::condition_variable changed;
    bool alive = false;
    int starts = 0;                      // the program's starts in this process
    bool restart = false;                // the journey asked for the program to start again once it ends
    std::vector<std::string> arguments;  // the program's command line at its next start
};

GuiLife& Life() {
    static GuiLife life;
    return life;
}

// Modal dialogs as the toolkit announces them, innermost last (window thread only).
std::vector<wxDialog*>& ModalStack() {
    static std::vector<wxDialog*> stack;
    return stack;
}

// Each modal stack entry's number, in the stack's order (window thread only): a dialog shown later
// at a gone one's address is a new entry. The journey's thread keeps numbers, never the toolkit's
// weak references, which only the window thread may make or drop.
std::vector<uint64_t>& ModalEntries() {
    static std::vector<uint64_t> entries;
    return entries;
}

// Every dialog and message box shown in this process, in order (window thread writes).
struct ShownDialogs {
    std::mutex mutex;
    std::vector<std::string> titles;
    // Every modal dialog's coming and going, busy windows too, with the journey's clock: a failed
    // wait shows the last of them (a window that came and went before a look saw it).
    std::vector<std::string> history;
};

ShownDialogs& DialogsShownSoFar() {
    static ShownDialogs shown;
    return shown;
}

std::string TitleOf(wxTopLevelWindow* window);

class DialogWatch : public wxModalDialogHook {
  private:
    static void NoteModal(const char* how, wxDialog* dialog) {
        auto& history = DialogsShownSoFar().history;
        // The clock of the journey's step lines.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
        history.push_back(std::to_string(ms.count() % 100000000) + " " + how + "'" + TitleOf(dialog) + "'");
        if (history.size() > 40) history.erase(history.begin());
    }

  protected:
    int Enter(wxDialog* dialog) override {
        {
            std::lock_guard lock(DialogsShownSoFar().mutex);
            // A busy window asks nothing: it goes with its work.
            if (dialog->GetName() != "tunova-busy") DialogsShownSoFar().titles.push_back(TitleOf(dialog));
            NoteModal("+", dialog);
        }
        static uint64_t entered = 0;
        ModalStack().push_back(dialog);
        ModalEntries().push_back(++entered);
        return wxID_NONE;  // the dialog shows as it would for anyone
    }
    void Exit(wxDialog* dialog) override {
        {
            std::lock_guard lock(DialogsShownSoFar().mutex);
            NoteModal("-", dialog);
        }
        auto& stack = ModalStack();
        const auto it = std::find(stack.rbegin(), stack.rend(), dialog);
        if (it == stack.rend()) return;
        const auto at = std::next(it).base() - stack.begin();
        stack.erase(stack.begin() + at);
        ModalEntries().erase(ModalEntries().begin() + at);
    }
};

wxFrame* MainFrame() {
    return wxTheApp != nullptr ? dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow()) : nullptr;
}

bool InModalStack(const wxWindow* window) {
    const auto& stack = ModalStack();
    return std::find(stack.begin(), stack.end(), window) != stack.end();
}

std::string TitleOf(wxTopLevelWindow* window) {
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(window)) return Utf8(box->GetCaption());
    // A file dialog's title is its message.
    if (auto* files = dynamic_cast<wxFileDialogBase*>(window)) return Utf8(files->GetMessage());
    return Utf8(window->GetTitle());
}

std::string KindOf(wxTopLevelWindow* window) {
    if (dynamic_cast<wxMessageDialogBase*>(window) != nullptr) return "message";
    if (dynamic_cast<wxFileDialogBase*>(window) != nullptr) return "file";
    if (InModalStack(window)) return "dialog";
    return "window";
}

// Shown top-level windows, the innermost modal dialog first, the main frame last.
std::vector<wxTopLevelWindow*> ShownTops() {
    std::vector<wxTopLevelWindow*> tops;
    const auto& stack = ModalStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) tops.push_back(*it);
    std::vector<wxTopLevelWindow*> others;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(w);
        // Shown as far as the user is concerned: on the screen, not only asked to be.
        if (top == nullptr || !top->IsShown() || InModalStack(top)) continue;
        if (auto* widget = static_cast<GtkWidget*>(top->GetHandle());
            widget == nullptr || !gtk_widget_get_mapped(widget))
            continue;
        if (top == MainFrame()) continue;
        others.push_back(top);
    }
    // The windows made last are on top.
    tops.insert(tops.end(), others.rbegin(), others.rend());
    if (wxFrame* frame = MainFrame(); frame != nullptr && frame->IsShown()) tops.push_back(frame);
    return tops;
}

wxTopLevelWindow* FindTop(const std::string& title) {
    if (title.empty()) return MainFrame();
    for (wxTopLevelWindow* top : ShownTops())
        if (Contains(TitleOf(top), title)) return top;
    return nullptr;
}

void Descendants(wxWindow* window, std::vector<wxWindow*>& out) {
    out.push_back(window);
    for (wxWindow* child : window->GetChildren()) Descendants(child, out);
}

// Control `id` of the window: the program's own numbering, through the control hosts inside.
wxWindow* FindControl(wxTopLevelWindow* top, int id) {
    if (top == nullptr) return nullptr;
    std::vector<wxWindow*> all;
    Descendants(top, all);
    // The pages of a sheet share ids: the one the user sees first.
    for (wxWindow* w : all)
        if (auto* host = dynamic_cast<platform::ui::ControlHost*>(platform::ui::FromWx(w)))
            if (wxWindow* item = host->Item(id); item != nullptr && item->IsShownOnScreen()) return item;
    for (wxWindow* w : all) {
        auto* host = dynamic_cast<platform::ui::ControlHost*>(platform::ui::FromWx(w));
        if (host == nullptr) continue;
        wxWindow* item = host->Item(id);
        if (item == nullptr) continue;
        // A control a window hides under one of its own drawing (a coloured field with the same
        // id): the user sees the one on top.
        if (!item->IsShown() && item->GetParent() != nullptr)
            for (wxWindow* sibling : item->GetParent()->GetChildren())
                if (sibling != item && sibling->GetId() == item->GetId() && sibling->IsShown())
                    return sibling;
        return item;
    }
    // A window's own row of buttons (a sheet's): its children by id, the shown one first.
    wxWindow* hidden = nullptr;
    for (wxWindow* w : top->GetChildren()) {
        if (w->GetId() != id) continue;
        if (w->IsShown()) return w;
        if (hidden == nullptr) hidden = w;
    }
    return hidden;
}

platform::ui::ControlHost* HostOf(wxWindow* control) {
    for (wxWindow* w = control; w != nullptr; w = w->GetParent())
        if (auto* host = dynamic_cast<platform::ui::ControlHost*>(platform::ui::FromWx(w))) return host;
    return nullptr;
}

void GtkButtons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    if (GTK_IS_BUTTON(widget)) out.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next)
            GtkButtons(static_cast<GtkWidget*>(c->data), out);
        g_list_free(children);
    }
}

std::string GtkButtonLabel(GtkWidget* button) {
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    if (label == nullptr) return std::string();
    // A box of three buttons carries the toolkit's stock ones: the user reads their stock texts.
    static const std::pair<const char*, const char*> kStock[] = {
        {"gtk-yes", "Yes"}, {"gtk-no", "No"}, {"gtk-cancel", "Cancel"}, {"gtk-ok", "OK"}};
    for (const auto& [stock, text] : kStock)
        if (std::string(label) == stock) return text;
    return Plain(label);
}

// Whether the user's input reaches the window now. While the program holds the input (a drive
// call's wait grabs it, a modal dialog takes it) a click elsewhere goes nowhere.
bool InputReaches(wxWindow* window) {
    GtkWidget* grab = gtk_grab_get_current();
    if (grab == nullptr) return true;
    auto* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    return widget != nullptr && gtk_widget_get_toplevel(grab) == gtk_widget_get_toplevel(widget);
}

// What holds the user's input now, for the step's failure.
std::string InputHolder() {
    GtkWidget* grab = gtk_grab_get_current();
    if (grab == nullptr) return "nothing";
    std::string holder = G_OBJECT_TYPE_NAME(grab);
    if (GtkWidget* top = gtk_widget_get_toplevel(grab); top != nullptr && GTK_IS_WINDOW(top))
        if (const char* title = gtk_window_get_title(GTK_WINDOW(top)))
            holder += std::string(" in '") + title + "'";
    return holder;
}

// What became of the last action handed to the window thread: a user whose click went nowhere
// clicks again once the program is free.
enum class Arrival { Pending, Taken, Held };
using ArrivalState = std::shared_ptr<std::atomic<Arrival>>;

ArrivalState& LastArrival() {
    static ArrivalState last;
    return last;
}

std::string& LastHolder() {
    static std::string holder;
    return holder;
}

// What the user's action sets off runs as an event of its own after the step that looked at the
// window, as a click arrives: a modal dialog it opens then runs in the program's loop, not inside
// the step.
void Later(wxWindow* target, std::function<void()> act) {
    auto arrival = std::make_shared<std::atomic<Arrival>>(Arrival::Pending);
    LastArrival() = arrival;
    wxTheApp->CallAfter([arrival, target = wxWeakRef<wxWindow>(target), act = std::move(act)] {
        if (!target || !InputReaches(target)) {
            LastHolder() = InputHolder();
            *arrival = Arrival::Held;
            return;
        }
        *arrival = Arrival::Taken;
        act();
    });
}

// Presses a button as the toolkit does when it is clicked; with the mouse, the button takes the
// focus first (from an edit being typed in, say), as a pointer press does.
bool Press(wxWindow* control, bool withMouse = false) {
    if (control == nullptr || !control->IsEnabled() || !control->IsShownOnScreen()) return false;
    Later(control, [button = wxWeakRef<wxWindow>(control), withMouse] {
        if (!button) return;
        auto* widget = static_cast<GtkWidget*>(button->GetHandle());
        if (widget != nullptr && GTK_IS_BUTTON(widget)) {
            // Through the toolkit layer, so that its own idea of the focus follows even while another
            // program's window on the shared display is the active one.
            if (withMouse && gtk_widget_get_focus_on_click(widget) && gtk_widget_get_can_focus(widget)) {
                button->SetFocus();
                if (!button) return;
            }
            gtk_button_clicked(GTK_BUTTON(widget));
            return;
        }
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    });
    return true;
}

// The same for a toolkit button of a message box.
void PressGtk(wxWindow* box, GtkWidget* button) {
    g_object_ref(button);
    Later(box, [button] {
        if (gtk_widget_get_mapped(button)) gtk_button_clicked(GTK_BUTTON(button));
        g_object_unref(button);
    });
}

// Ends a toolkit dialog with a response, as its buttons do.
void Respond(wxWindow* dialog, int response) {
    Later(dialog, [window = wxWeakRef<wxWindow>(dialog), response] {
        if (window) gtk_dialog_response(GTK_DIALOG(window->GetHandle()), response);
    });
}

// Chooses entry `index` of a list as the user's click in it does.
void ChooseLater(wxWindow* control, int index) {
    Later(control, [field = wxWeakRef<wxWindow>(control), index] {
        if (!field) return;
        auto* widget = static_cast<GtkWidget*>(field->GetHandle());
        if (widget != nullptr && GTK_IS_COMBO_BOX(widget)) {
            // The toolkit's own selection change, which the control reports as the user's.
            gtk_combo_box_set_active(GTK_COMBO_BOX(widget), index);
            return;
        }
        auto* items = dynamic_cast<wxItemContainer*>(field.get());
        items->SetSelection(index);
        const wxEventType type = dynamic_cast<wxListBox*>(field.get()) != nullptr  ? wxEVT_LISTBOX
                                 : dynamic_cast<wxChoice*>(field.get()) != nullptr ? wxEVT_CHOICE
                                                                                   : wxEVT_COMBOBOX;
        wxCommandEvent event(type, field->GetId());
        event.SetEventObject(field);
        event.SetInt(index);
        event.SetString(items->GetString(static_cast<unsigned>(index)));
        field->GetEventHandler()->ProcessEvent(event);
    });
}

// A button (or check box, radio button) of the window by the label the user reads.
wxWindow* FindButton(wxTopLevelWindow* top, const std::string& label) {
    std::vector<wxWindow*> all;
    Descendants(top, all);
    for (wxWindow* w : all) {
        const bool button = dynamic_cast<wxAnyButton*>(w) != nullptr ||
                            dynamic_cast<wxCheckBox*>(w) != nullptr ||
                            dynamic_cast<wxRadioButton*>(w) != nullptr;
        if (!button || !w->IsShownOnScreen()) continue;
        std::string text = Plain(Utf8(w->GetLabel()));
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (text == label) return w;
    }
    return nullptr;
}

// The window the mouse meets at a screen point. Unlike the toolkit's own search, a child counts
// only where it lies inside its parent: a page laid out taller than the scrolled area that holds
// it is clipped there, and the buttons beneath that area are what the user sees.
wxWindow* VisibleAt(wxWindow* window, const wxPoint& point) {
    if (!window->IsShown() || !window->GetScreenRect().Contains(point)) return nullptr;
    const wxWindowList& children = window->GetChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->IsTopLevel()) continue;
        if (wxWindow* found = VisibleAt(*it, point)) return found;
    }
    return window;
}

// The program's shown windows from the one on top down, as the display stacks them (each window,
// or the frame a window manager put around it, is a child of the root); a window the display
// does not list keeps its place in the program's own list, after those it does.
std::vector<wxWindow*> TopDown() {
    std::vector<wxWindow*> windows;
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if ((*it)->IsShown()) windows.push_back(*it);
    const std::vector<unsigned long> stack = journey::StackingOrder();  // bottom first
    if (stack.empty()) return windows;
    const auto depth = [&](wxWindow* w) -> long {
        const auto found = std::find(stack.begin(), stack.end(), journey::WindowId(w->GetHandle()));
        return found == stack.end() ? -1 : static_cast<long>(found - stack.begin());
    };
    std::stable_sort(windows.begin(), windows.end(),
                     [&](wxWindow* a, wxWindow* b) { return depth(a) > depth(b); });
    return windows;
}

wxWindow* WindowAtPoint(const wxPoint& point) {
    for (wxWindow* top : TopDown())
        if (wxWindow* found = VisibleAt(top, point)) return found;
    return nullptr;
}

// Why the user can't reach the window now: a modal dialog above it takes every click.
constexpr const char* kBusyInTheWay = "the busy window is in the way: ";
// What the user waits for before acting: the program has not yet enabled what is to be clicked.
const std::string kNotYet = "still, after 30 s: ";

std::string Covered(wxTopLevelWindow* top) {
    const auto& stack = ModalStack();
    if (stack.empty() || stack.back() == top) return {};
    std::string why = "the dialog '" + TitleOf(stack.back()) + "' is in the way";
    if (stack.back()->GetName() == "tunova-busy") why.insert(0, kBusyInTheWay);
    return why;
}

// A user waits while the program shows its busy window, then acts: an action that met it is
// taken again once it has gone.
template <class Action>
std::string WhenFree(const Action& action) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        LastArrival().reset();
        std::string why = OnGui(action);
        if (why.empty() && LastArrival()) {
            const ArrivalState arrival = LastArrival();
            // The window thread gets its time for the action, even when it comes late in the wait.
            const auto taken = std::max(deadline, Clock::now() + std::chrono::seconds(10));
            while (*arrival == Arrival::Pending && ProgramAlive() && Clock::now() < taken)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (*arrival == Arrival::Taken) return why;
            if (*arrival == Arrival::Pending) {
                if (!ProgramAlive()) return why;
                return "the window thread did not take the action within 30 s";
            }
            why = std::string(kBusyInTheWay) + "the program's input was held by " +
                  OnGui([] { return LastHolder(); });
        }
        const bool wait = why.rfind(kBusyInTheWay, 0) == 0 || why.rfind(kNotYet, 0) == 0;
        if (!wait || Clock::now() > deadline) return why;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

wxMenuItem* FindMenuItem(const std::vector<std::string>& path) {
    wxFrame* frame = MainFrame();
    wxMenuBar* bar = frame != nullptr ? frame->GetMenuBar() : nullptr;
    if (bar == nullptr || path.size() < 2) return nullptr;
    wxMenu* menu = nullptr;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        if (Plain(Utf8(bar->GetMenuLabelText(i))) == Plain(path[0])) menu = bar->GetMenu(i);
    for (size_t level = 1; menu != nullptr && level < path.size(); ++level) {
        wxMenuItem* found = nullptr;
        for (wxMenuItem* item : menu->GetMenuItems())
            if (!item->IsSeparator() && Plain(Utf8(item->GetItemLabelText())) == Plain(path[level]))
                found = item;
        if (found == nullptr) return nullptr;
        if (level + 1 == path.size()) return found;
        menu = found->GetSubMenu();
    }
    return nullptr;
}

// Everything a prompt says: a message box's message, or the texts of a dialog's statics and
// read-only fields.
std::string PromptText(wxTopLevelWindow* prompt) {
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(prompt))
        return Utf8(box->GetMessage() + "\n" + box->GetExtendedMessage());
    std::vector<wxWindow*> all;
    Descendants(prompt, all);
    std::string text;
    for (wxWindow* w : all) {
        const auto* field = dynamic_cast<wxTextCtrl*>(w);
        if (dynamic_cast<wxStaticText*>(w) != nullptr)
            text += Utf8(w->GetLabel()) + "\n";
        else if (field != nullptr && !field->IsEditable())
            text += Utf8(field->GetValue()) + "\n";
    }
    return text;
}

// The top-level window a shown window belongs to (its owner), or null.
wxTopLevelWindow* OwnerOf(wxTopLevelWindow* window) {
    wxWindow* parent = window->GetParent();
    return parent != nullptr ? dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(parent)) : nullptr;
}

// The prompt that the window titled `owner` asked, found through that window: a shown window it
// owns whose title holds `title` and whose text holds `text`. Otherwise null, and why.
wxTopLevelWindow* FindPrompt(const std::string& owner, const std::string& title, const std::string& text,
                             std::string& why) {
    wxTopLevelWindow* asker = FindTop(owner);
    if (asker == nullptr) {
        why = "no window '" + owner + "' is shown";
        return nullptr;
    }
    why.clear();
    for (wxTopLevelWindow* top : ShownTops()) {
        if (top == asker) continue;
        wxTopLevelWindow* its = OwnerOf(top);
        const std::string shown = "'" + TitleOf(top) + "' owned by '" + (its ? TitleOf(its) : "nobody") + "'";
        if (its != asker || !Contains(TitleOf(top), title) || !Contains(PromptText(top), text)) {
            why += "\n  " + shown;
            continue;
        }
        return top;
    }
    why = "no prompt '" + title + "' saying '" + text + "' owned by '" + TitleOf(asker) + "'; shown:" + why;
    return nullptr;
}

// Why the prompt is not the window the user is in, in front of its owner: empty when it is. The
// desktop keeps a window in front of the one it is transient for; a modal one takes the input.
std::string NotInFront(wxTopLevelWindow* prompt) {
    auto* window = GTK_WINDOW(prompt->GetHandle());
    wxTopLevelWindow* owner = OwnerOf(prompt);
    if (owner == nullptr || gtk_window_get_transient_for(window) != GTK_WINDOW(owner->GetHandle()))
        return "'" + TitleOf(prompt) + "' is not kept in front of its owner";
    if (!gtk_window_get_modal(window)) return {};
    GtkWidget* grab = gtk_grab_get_current();
    if (grab == nullptr || gtk_widget_get_toplevel(grab) != GTK_WIDGET(window))
        return "'" + TitleOf(prompt) + "' does not take the user's input (held by " + InputHolder() + ")";
    if (const auto& stack = ModalStack(); stack.empty() || stack.back() != prompt)
        return "'" + TitleOf(prompt) + "' is under another dialog";
    return {};
}

// Every widget below `widget`, the toolkit's own parts too (a button's label, a list's cell).
void AllWidgets(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    out.push_back(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer list) {
            AllWidgets(child, *static_cast<std::vector<GtkWidget*>*>(list));
        },
        &out);
}

// Whether the widget, or the control it is part of, shows `text` whole in its tooltip.
bool TipHolds(GtkWidget* widget, const std::string& text) {
    for (GtkWidget* w = widget; w != nullptr && !GTK_IS_WINDOW(w); w = gtk_widget_get_parent(w)) {
        gchar* tip = gtk_widget_get_tooltip_text(w);
        const bool holds = tip != nullptr && Contains(tip, text);
        g_free(tip);
        if (holds) return true;
    }
    return false;
}

// The texts the window shows that do not fit where they are shown, as the toolkit measures them:
// a label (a static, a button's, a box's) narrower than its text or ellipsized, a list's chosen
// entry cut, a field's value wider than the field without the whole of it in the tooltip.
std::vector<std::string> CutTexts(wxTopLevelWindow* top) {
    auto* window = static_cast<GtkWidget*>(top->GetHandle());
    // Measured as the next frame shows it: a layout still pending is done first.
    gtk_container_check_resize(GTK_CONTAINER(window));
    GtkAllocation place{};
    gtk_widget_get_allocation(window, &place);
    if (place.width > 1 && place.height > 1) gtk_widget_size_allocate(window, &place);
    std::vector<GtkWidget*> all;
    AllWidgets(window, all);
    std::vector<std::string> cut;
    const auto note = [&](const std::string& what, const std::string& text, int shown, int needed) {
        cut.push_back(what + " '" + text + "': " + std::to_string(shown) + " of " + std::to_string(needed) +
                      " px");
    };
    for (GtkWidget* w : all) {
        if (!gtk_widget_get_mapped(w)) continue;
        const int width = gtk_widget_get_allocated_width(w);
        if (GTK_IS_LABEL(w)) {
            const std::string text = gtk_label_get_text(GTK_LABEL(w));
            if (text.empty()) continue;
            int least = 0;
            int natural = 0;
            gtk_widget_get_preferred_width(w, &least, &natural);
            // A label ends in "..." where its text was cut, whether or not it may wrap: the
            // toolkit wraps the labels of the program's statics, and an ellipsized one keeps to one
            // line, as tall as its place.
            if (pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(w)))) {
                note("text ending in ...", text, width, natural);
            } else if (gtk_label_get_line_wrap(GTK_LABEL(w))) {
                int tall = 0;
                int tallNatural = 0;
                gtk_widget_get_preferred_height_for_width(w, width, &tall, &tallNatural);
                if (gtk_widget_get_allocated_height(w) + 1 < tall) note("wrapped text", text, width, natural);
            } else if (width + 1 < natural) {
                note("text", text, width, natural);
            }
        } else if (GTK_IS_CELL_VIEW(w)) {
            int least = 0;
            int natural = 0;
            gtk_widget_get_preferred_width(w, &least, &natural);
            if (width + 1 < natural) note("list entry", "", width, natural);
        } else if (GTK_IS_ENTRY(w)) {
            const std::string text = gtk_entry_get_text(GTK_ENTRY(w));
            if (text.empty() || gtk_entry_get_visibility(GTK_ENTRY(w)) == FALSE) continue;
            GdkRectangle area{};
            gtk_entry_get_text_area(GTK_ENTRY(w), &area);
            int textWidth = 0;
            pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(w)), &textWidth, nullptr);
            if (textWidth > area.width && !TipHolds(w, text)) note("field", text, area.width, textWidth);
        }
    }
    return cut;
}

void CollectMenu(wxMenu* menu, std::vector<std::string> prefix, std::vector<std::vector<std::string>>& out) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        std::vector<std::string> path = prefix;
        path.push_back(Plain(Utf8(item->GetItemLabelText())));
        if (wxMenu* sub = item->GetSubMenu())
            CollectMenu(sub, path, out);
        else
            out.push_back(path);
    }
}

const wxToolBarToolBase* FindTool(const std::string& tip) {
    wxFrame* frame = MainFrame();
    wxToolBar* bar = frame != nullptr ? frame->GetToolBar() : nullptr;
    if (bar == nullptr) return nullptr;
    for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
        if (tool != nullptr && tool->IsButton() && Utf8(tool->GetShortHelp()) == tip) return tool;
    }
    return nullptr;
}

std::string ControlText(wxWindow* control) {
    if (control == nullptr) return {};
    if (platform::ui::ControlHost* host = HostOf(control))
        for (const auto& spec : host->Controls())
            if (host->Item(spec.id) == control) return host->GetItemText(spec.id);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) return Utf8(edit->GetValue());
    if (auto* combo = dynamic_cast<wxComboBox*>(control)) return Utf8(combo->GetValue());
    return Utf8(control->GetLabel());
}

// The grid a control of the program holds (the grid window inside its placeholder).
controls::GridWindow* GridOf(wxWindow* control) {
    if (control == nullptr) return nullptr;
    std::vector<wxWindow*> all;
    Descendants(control, all);
    for (wxWindow* w : all)
        if (auto* grid = dynamic_cast<controls::GridWindow*>(w); grid != nullptr && grid->Grid() != nullptr)
            return grid;
    return nullptr;
}

// The drop-down list a grid cell opened over itself, while it is open.
controls::CInPlaceList* OpenCellList(controls::GridWindow* grid) {
    if (grid == nullptr) return nullptr;
    for (wxWindow* child : grid->GetChildren())
        if (auto* list = dynamic_cast<controls::CInPlaceList*>(child);
            list != nullptr && !list->HasEnded() && list->IsShown())
            return list;
    return nullptr;
}

controls::CInPlaceEdit* OpenCellEditor(controls::GridWindow* grid) {
    if (grid == nullptr) return nullptr;
    for (wxWindow* child : grid->GetChildren())
        if (auto* edit = dynamic_cast<controls::CInPlaceEdit*>(child);
            edit != nullptr && !edit->HasEnded() && edit->IsShown())
            return edit;
    return nullptr;
}

// Where the user's mouse goes for a cell: its check box, else its middle; why not, when the cell
// is not where the user can reach it.
std::string CellPoint(controls::GridWindow* window, int row, int column, platform::ui::Point& point) {
    controls::CGridCtrl* grid = window->Grid();
    if (row < 0 || row >= grid->GetRowCount() || column < 0 || column >= grid->GetColumnCount())
        return "no cell " + std::to_string(row) + "," + std::to_string(column) + " in the grid";
    platform::ui::Rect rect;
    if (!grid->GetCellRect(row, column, rect)) return "the cell is scrolled out of sight";
    point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    if (auto* box = dynamic_cast<const controls::CGridCellCheck*>(grid->GetCell(row, column))) {
        const platform::ui::Rect place =
            box->GetCheckPlacement({rect.left, rect.top, rect.right + 1, rect.bottom + 1});
        point = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    }
    const platform::ui::Rect client = window->ClientRect();
    if (!client.Contains(point) || rect.right <= rect.left || rect.bottom <= rect.top)
        return "the cell " + std::to_string(row) + "," + std::to_string(column) +
               " lies outside the grid's view";
    return {};
}

// Where the user's mouse reaches cell (row, column) of grid `id`: the grid and the point; why
// not, when something keeps the user from it.
std::string ReachCell(const std::string& window, int id, int row, int column, controls::GridWindow*& grid,
                      platform::ui::Point& point) {
    wxTopLevelWindow* top = FindTop(window);
    grid = GridOf(FindControl(top, id));
    if (grid == nullptr) return "no grid " + std::to_string(id) + " in '" + window + "'";
    // A page still coming up after its tab was clicked shows its grid a moment later.
    if (!grid->IsShownOnScreen()) return kNotYet + ("the grid " + std::to_string(id) + " is hidden");
    if (!grid->IsEnabled()) return kNotYet + ("the grid " + std::to_string(id) + " is disabled");
    // Shown, but not yet put on the screen by the toolkit (a page still being laid out on a
    // loaded machine): no click reaches it yet.
    if (auto* widget = static_cast<GtkWidget*>(grid->GetHandle());
        widget == nullptr || !gtk_widget_get_mapped(widget) || grid->GTKGetDrawingWindow() == nullptr)
        return kNotYet + ("the grid " + std::to_string(id) + " is not on the screen yet");
    if (std::string covered = Covered(top); !covered.empty()) return covered;
    if (std::string out = CellPoint(grid, row, column, point); !out.empty()) return out;
    // The mouse's view: the grid itself lies under the point (the press goes to it directly,
    // the display's one pointer being shared).
    wxWindow* under = WindowAtPoint(grid->ClientToScreen(wxPoint(point.x, point.y)));
    // (A window the program is placing right now settles within moments.)
    if (under != grid) {
        const wxWindow* utop = under != nullptr ? wxGetTopLevelParent(under) : nullptr;
        return kNotYet + std::string("the cell lies under ") +
               (utop != nullptr ? "the window '" + Utf8(utop->GetLabel()) + "'"
                                : std::string("something else"));
    }
    return {};
}

std::string Now() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() %
        100000000);
}

// ---------------------------------------------------------------- the running journey

World* g_world = nullptr;
std::string g_journeyName;

}  // namespace

// ---------------------------------------------------------------- window thread

namespace {

// `report`: a program that ended is a failure of the step (not while the journey closes it).
bool RunOnGuiThread(const std::function<void()>& work, bool report) {
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool started = false;
        bool finished = false;
        bool cancelled = false;
    };
    // A look used inside another look is already where it must run.
    if (wxThread::IsMain()) {
        work();
        return true;
    }
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(Life().mutex);
        if (!Life().alive) {
            if (report) ADD_FAILURE() << "the program has ended";
            return false;
        }
        // Copied: a call the program never gets to must not reach back into a finished step.
        wxTheApp->CallAfter([call, work] {
            {
                std::lock_guard lock(call->mutex);
                if (call->cancelled) return;
                call->started = true;
            }
            work();
            std::lock_guard lock(call->mutex);
            call->finished = true;
            call->done.notify_all();
        });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::unique_lock lock(call->mutex);
    for (;;) {
        if (call->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return call->finished; }))
            return true;
        bool alive = false;
        {
            std::lock_guard life(Life().mutex);
            alive = Life().alive;
        }
        if (!alive && !call->started) {
            call->cancelled = true;
            if (report) ADD_FAILURE() << "the program ended before the step was taken";
            return false;
        }
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the window thread did not take the step within 60 s";
            std::fflush(nullptr);
            std::_Exit(3);
        }
    }
}

}  // namespace

bool RunOnGui(const std::function<void()>& work) {
    return RunOnGuiThread(work, true);
}

namespace {

void MarkEnded() {
    std::lock_guard lock(Life().mutex);
    Life().alive = false;
    Life().changed.notify_all();
}

// The main frame's end, seen before any handler of the frame (the program silences a window it
// lets go of): from then on no step reaches the program, whose application object is soon gone.
class FrameEndWatch : public wxEventFilter {
  public:
    explicit FrameEndWatch(wxWindow* frame) : frame_(frame) {}
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_DESTROY && event.GetEventObject() == frame_) MarkEnded();
        return Event_Skip;
    }

  private:
    wxWindow* frame_;
};

std::unique_ptr<FrameEndWatch>& EndWatch() {
    static std::unique_ptr<FrameEndWatch> watch;
    return watch;
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// A crash in the journey's process: its stack goes to the standard error as the process got it
// (what went into the watched pipe meanwhile goes down with the process), in the window watch's
// frame format that tests/support/symbolize-stacks names, then the signal's own end.
void OnCrash(int signo, siginfo_t* info, void*) {
    const int fd = Errors().passOn >= 0 ? Errors().passOn : 2;
    char line[640];
    const auto put = [&](int length) {
        if (length > 0)
            (void)!::write(fd, line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
    };
    put(std::snprintf(line, sizeof line, "journey: the program crashed: signal %d at %p in thread %d\n",
                      signo, info != nullptr ? info->si_addr : nullptr, static_cast<int>(::gettid())));
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    for (int i = 0; i < depth; ++i) {
        Dl_info where{};
        if (::dladdr(frames[i], &where) != 0 && where.dli_fname != nullptr) {
            const uintptr_t offset =
                reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(where.dli_fbase);
            put(std::snprintf(line, sizeof line, "  #%d 0x%" PRIxPTR " %s\n", i, offset, where.dli_fname));
            if (where.dli_sname != nullptr)
                put(std::snprintf(line, sizeof line, "      (%.500s)\n", where.dli_sname));
        } else {
            put(std::snprintf(line, sizeof line, "  #%d %p ?\n", i, frames[i]));
        }
    }
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

}  // namespace
#endif

void ReportCrashes() {
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer build reports crashes itself. The unwinder is loaded now, not in the handler.
    void* warm[1];
    (void)::backtrace(warm, 1);
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(signo, &action, nullptr);
#endif
}

void WatchToolkitLog() {
    g_log_set_writer_func(KeepToolkitComplaint, nullptr, nullptr);
}

void WatchStandardError() {
    ErrorOutput& errors = Errors();
    int ends[2];
    if (errors.writeEnd >= 0 || ::pipe2(ends, O_CLOEXEC) != 0) return;
    errors.passOn = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (errors.passOn < 0 || ::dup2(ends[1], 2) < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    errors.writeEnd = ends[1];
    std::thread(ReadStandardError, ends[0]).detach();
    // A hang's stacks go out at once, not through the pipe the ending process no longer reads.
    testsupport::SetWatchOutput(errors.passOn);
}

void StopWatchingStandardError() {
    ErrorOutput& errors = Errors();
    if (errors.writeEnd < 0) return;
    StandardErrorRead();
    std::fflush(stderr);
    // What the process prints at its very end (a sanitizer's report) goes straight out.
    ::dup2(errors.passOn, 2);
}

std::vector<std::string> ProgramArguments() {
    std::lock_guard lock(Life().mutex);
    return Life().arguments;
}

bool ToolkitQuietToTheEnd() {
    StandardErrorRead();
    std::lock_guard lock(Toolkit().mutex);
    for (const std::string& complaint : Toolkit().complaints)
        std::fprintf(stderr, "the toolkit complained while the program closed: %s\n", complaint.c_str());
    return Toolkit().complaints.empty() || !kToolkitComplaintsFail;
}

void ProgramStarted() {
    // The toolkit keeps its hooks over a restart of the program.
    static DialogWatch watch;
    static bool registered = false;
    if (!registered) watch.Register();
    registered = true;
    ModalStack().clear();
    wxFrame* frame = MainFrame();
    {
        std::lock_guard lock(Life().mutex);
        Life().alive = frame != nullptr;
        ++Life().starts;
        Life().changed.notify_all();
    }
    if (frame == nullptr) return;
    EndWatch() = std::make_unique<FrameEndWatch>(frame);
    wxEvtHandler::AddFilter(EndWatch().get());
}

void ProgramEnded() {
    MarkEnded();
    if (EndWatch()) {
        wxEvtHandler::RemoveFilter(EndWatch().get());
        EndWatch().reset();
    }
}

bool RestartWanted() {
    std::lock_guard lock(Life().mutex);
    const bool wanted = Life().restart;
    Life().restart = false;
    return wanted;
}

bool ProgramAlive() {
    std::lock_guard lock(Life().mutex);
    return Life().alive;
}

bool CloseProgram() {
    // As a user would at the end: whatever is open is cancelled, then the frame is closed; a
    // question the close asks is cancelled too.
    auto inTheWay = std::make_shared<std::string>();
    auto seen = std::make_shared<std::mutex>();
    for (int round = 0; round < 600 && ProgramAlive(); ++round) {
        RunOnGuiThread(
            [inTheWay, seen] {
                auto& stack = ModalStack();
                if (!stack.empty()) {
                    wxDialog* top = stack.back();
                    {
                        std::lock_guard lock(*seen);
                        *inTheWay = "the dialog '" + TitleOf(top) + "'";
                        if (auto* box = dynamic_cast<wxMessageDialogBase*>(top))
                            *inTheWay += " saying '" + Utf8(box->GetMessage()) + "'";
                    }
                    // The busy window has no close box: the user waits for the work to end.
                    if (top->GetName() == "tunova-busy") return;
                    auto* widget = static_cast<GtkWidget*>(top->GetHandle());
                    if ((dynamic_cast<wxMessageDialogBase*>(top) != nullptr ||
                         dynamic_cast<wxFileDialogBase*>(top) != nullptr) &&
                        widget != nullptr && GTK_IS_DIALOG(widget)) {
                        Respond(top, GTK_RESPONSE_CANCEL);
                    } else if (top->IsModal()) {
                        top->EndModal(wxID_CANCEL);
                    }
                    return;
                }
                {
                    std::lock_guard lock(*seen);
                    *inTheWay = "the main frame's close";
                }
                Later(MainFrame(), [] {
                    if (wxFrame* frame = MainFrame()) frame->Close();
                });
            },
            false);
        std::unique_lock lock(Life().mutex);
        Life().changed.wait_for(lock, std::chrono::milliseconds(100), [] { return !Life().alive; });
    }
    if (!ProgramAlive()) return true;
    std::lock_guard lock(*seen);
    std::fprintf(
        stderr, "the program did not close within 60 s; last in the way: %s\n",
        inTheWay->empty() ? "nothing the journey saw (the window thread took no call)" : inTheWay->c_str());
    return false;
}

// ---------------------------------------------------------------- the simulated drive

SimulatedDrive::SimulatedDrive(fs::path program, fs::path description, std::vector<std::string> extraArgs,
                               fs::path portLink)
    : program_(std::move(program)), portLink_(std::move(portLink)), extraArgs_(std::move(extraArgs)) {
    extraArgs_.insert(extraArgs_.begin(), {"--description", description.string()});
    // The registers the drive answers on: each variable's Modbus address and size.
    std::ifstream in(description);
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find("<ITEM");
        if (start == std::string::npos || (start + 5 < line.size() && IsWordChar(line[start + 5]))) continue;
        const size_t end = line.find('>', start);
        const std::string element = line.substr(start, end == std::string::npos ? end : end - start);
        const std::optional<std::string> name = Attribute(element, "name");
        const std::optional<std::string> address = Attribute(element, "modbusaddress");
        const std::optional<std::string> size = Attribute(element, "size");
        if (!name || name->empty() || !IsNumber(address) || !IsNumber(size)) continue;
        DriveVariable v;
        v.address = static_cast<uint16_t>(std::stoi(*address));
        v.size = std::stoi(*size);
        v.isSigned = Contains(line, "signed=\"1\"");
        variables_[*name] = v;
    }
}

SimulatedDrive::~SimulatedDrive() {
    Disconnect();
    if (silenced_) Kill();  // a stopped process takes no ending request
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) Kill();
    }
    if (output_ >= 0) ::close(output_);
}

bool SimulatedDrive::Start(int tcpPort, std::string* error) {
    Kill();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        *error = "no pipe";
        return false;
    }
    std::vector<std::string> args{program_.string(), "--register", "SIM0"};
    if (linked_) args.insert(args.end(), {"--link", portLink_.string()});
    args.insert(args.end(), {"--tcp", std::to_string(tcpPort)});
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The drive ends with the journey however the journey ends (a time-out's kill included; or the
    // end of the thread that started it): a drive left behind would keep the test runner waiting on
    // the output they share.
    const pid_t journeyPid = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != journeyPid) ::_exit(127);
        ::dup2(pipe[1], 1);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    const int rc = pid > 0 ? 0 : -1;
    ::close(pipe[1]);
    if (rc != 0) {
        ::close(pipe[0]);
        *error = "cannot start " + program_.string();
        return false;
    }
    pid_ = pid;
    if (output_ >= 0) ::close(output_);
    output_ = pipe[0];
    // It prints one line per endpoint once it serves it.
    std::string text;
    ptyPath_.clear();
    tcpPort_ = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && (ptyPath_.empty() || tcpPort_ == 0)) {
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("pty ", 0) == 0) ptyPath_ = line.substr(4);
            if (line.rfind("tcp 127.0.0.1:", 0) == 0) tcpPort_ = std::atoi(line.c_str() + 14);
        }
    }
    if (ptyPath_.empty() || tcpPort_ == 0) {
        *error = "the simulated drive did not come up: " + text;
        Kill();
        return false;
    }
    return true;
}

void SimulatedDrive::Kill() {
    Disconnect();
    if (pid_ <= 0) return;
    silenced_ = false;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::error_code ec;
    fs::remove(portLink_, ec);
}

namespace {

// Every thread of the process stands stopped (a stop signal is delivered to each thread on its own
// way back to the processor: a thread still running answers meanwhile).
bool AllThreadsStopped(pid_t pid) {
    std::error_code error;
    bool any = false;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t name = line.rfind(')');
        if (name == std::string::npos || name + 2 >= line.size()) return false;
        if (line[name + 2] != 'T' && line[name + 2] != 't') return false;
        any = true;
    }
    return any && !error;
}

}  // namespace

void SimulatedDrive::Silence() {
    if (pid_ <= 0) return;
    Disconnect();
    ::kill(pid_, SIGSTOP);
    // The user acts on a drive that is silent already.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!AllThreadsStopped(pid_) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    silenced_ = true;
}

void SimulatedDrive::Resume() {
    if (pid_ <= 0 || !silenced_) return;
    ::kill(pid_, SIGCONT);
    silenced_ = false;
}

void SimulatedDrive::EndSilence() {
    if (pid_ > 0) ::kill(pid_, SIGUSR1);
}

void SimulatedDrive::Disconnect() {
    if (modbus_ == nullptr) return;
    modbus_close(static_cast<modbus_t*>(modbus_));
    modbus_free(static_cast<modbus_t*>(modbus_));
    modbus_ = nullptr;
}

bool SimulatedDrive::Connected() {
    if (modbus_ != nullptr) return true;
    if (tcpPort_ == 0) return false;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", tcpPort_);
    if (ctx == nullptr) return false;
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 2, 0);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return false;
    }
    modbus_ = ctx;
    return true;
}

std::optional<DriveVariable> SimulatedDrive::Variable(const std::string& name) const {
    const auto it = variables_.find(name);
    if (it == variables_.end()) return std::nullopt;
    return it->second;
}

std::optional<int64_t> SimulatedDrive::Read(const std::string& variable) {
    const std::optional<DriveVariable> v = Variable(variable);
    if (!v || v->size < 1 || v->size > 4) {
        ADD_FAILURE() << "no 1- to 4-byte variable '" << variable << "' in the simulated drive";
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Connected()) return std::nullopt;
        uint16_t words[2] = {};
        const int count = v->size > 2 ? 2 : 1;
        if (modbus_read_registers(static_cast<modbus_t*>(modbus_), v->address, count, words) == count) {
            // The drive keeps the low word first.
            uint32_t raw = words[0] | (count == 2 ? uint32_t{words[1]} << 16 : 0u);
            if (!v->isSigned) return raw;
            if (v->size == 1) return static_cast<int8_t>(raw & 0xFF);
            if (v->size == 2) return static_cast<int16_t>(raw & 0xFFFF);
            return static_cast<int32_t>(raw);
        }
        Disconnect();
    }
    return std::nullopt;
}

bool SimulatedDrive::Write(const std::string& variable, int64_t value) {
    const std::optional<DriveVariable> v = Variable(variable);
    if (!v || v->size < 1 || v->size > 4 || !Connected()) return false;
    const uint32_t raw = static_cast<uint32_t>(value);
    const uint16_t words[2] = {static_cast<uint16_t>(raw & 0xFFFF), static_cast<uint16_t>(raw >> 16)};
    const int count = v->size > 2 ? 2 : 1;
    return modbus_write_registers(static_cast<modbus_t*>(modbus_), v->address, count, words) == count;
}

// ---------------------------------------------------------------- the world

std::map<std::string, JourneyOptions>& RegisteredOptions() {
    static std::map<std::string, JourneyOptions> options;
    return options;
}

RegisterOptions::RegisterOptions(const std::string& name, JourneyOptions options) {
    RegisteredOptions()[name] = std::move(options);
}

namespace {

// The display and its window manager end with the journey however it ends, and never hold the test
// runner's output: left behind by a journey that ended early, they kept the runner waiting on that
// output until its time-out, and the journey's own words were never shown.
pid_t StartTiedToJourney(const std::string& name, std::vector<std::string> args) {
    std::string program;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':') && program.empty();)
        if (const fs::path candidate = fs::path(folder) / name; ::access(candidate.c_str(), X_OK) == 0)
            program = candidate.string();
    if (program.empty()) return -1;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t journeyPid = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != journeyPid) ::_exit(127);
        if (quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    if (quiet >= 0) ::close(quiet);
    return pid;
}

}  // namespace

World::World(const std::string& journeyName, const JourneyOptions& options) {
    g_world = this;
    g_journeyName = journeyName;
    {
        std::lock_guard lock(Life().mutex);
        Life().arguments = options.programArgs;
    }
    std::error_code ec;
    root_ = fs::temp_directory_path() /
            ("tunova-journey-" + Slug(journeyName) + "-" + std::to_string(::getpid()));
    fs::remove_all(root_, ec);
    for (const char* sub : {"home/Documents", "config", "data", "cache", "tmp", "run", "bin"})
        fs::create_directories(root_ / sub, ec);
    fs::permissions(root_ / "run", fs::perms::owner_all, ec);
    artifacts_ = fs::path(TUNOVA_BINARY_DIR) / "artifacts" / "journeys" / Slug(journeyName, 200);
    fs::remove_all(artifacts_, ec);
    fs::create_directories(artifacts_, ec);

    // The program's machine settings: the communication box is offered, and the debug log is on
    // (kept with the pictures).
    std::ofstream(root_ / "machine") << "[SOFTWARE\\Varno\\Tunova]\nMirel=dword:0x00000001\n"
                                        "LogDebug=dword:0x00000001\n"
                                     << options.machineRegistry;
    for (const auto& [name, content] : options.settingsFiles) {
        fs::create_directories(SettingsFolder(), ec);
        std::ofstream(SettingsFolder() / name) << content;
    }
    const std::pair<const char*, fs::path> folders[] = {
        {"HOME", root_ / "home"},
        {"XDG_CONFIG_HOME", root_ / "config"},
        {"XDG_DATA_HOME", root_ / "data"},
        {"XDG_CACHE_HOME", root_ / "cache"},
        {"XDG_RUNTIME_DIR", root_ / "run"},
        {"TMPDIR", root_ / "tmp"},
        {"TUNOVA_TEMP_DIR", root_ / "tmp"},
        {"TUNOVA_REGISTRY_MACHINE", root_ / "machine"},
        {"TUNOVA_PROGRAM_DIR", options.withoutLibrary ? root_ / "program" : fs::path(TUNOVA_PROGRAM_FOLDER)},
    };
    if (options.withoutLibrary) {
        // The program's folder as installed, less the library.
        fs::create_directories(root_ / "program" / "Extra", ec);
        for (const fs::directory_entry& entry : fs::directory_iterator(TUNOVA_PROGRAM_FOLDER, ec))
            if (entry.path().filename().string().find("Linkora") == std::string::npos)
                fs::create_symlink(entry.path(), root_ / "program" / entry.path().filename(), ec);
        std::ofstream(root_ / "program" / "Extra" / "GvtCliSetup.deb") << "package";
    }
    for (const auto& [name, path] : folders) ::setenv(name, path.c_str(), 1);
    ::unsetenv("TUNOVA_REGISTRY_USER");
    ::unsetenv("TUNOVA_DATA_DIR");
    // The user's web browser: it notes each page it is asked to show.
    {
        const fs::path browser = root_ / "bin" / "xdg-open";
        std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> \"" << (root_ / "browsed.txt").string()
                               << "\"\n";
        fs::permissions(browser, fs::perms::owner_all, ec);
        const char* path = std::getenv("PATH");
        ::setenv("PATH",
                 ((root_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    // No desktop session here: settings stay in memory, no accessibility bus is looked for.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);

    // Every write the drive takes or refuses, in order (what the drive received).
    std::vector<std::string> driveArgs = {"--inject", "write-log=" + WriteLog().string()};
    driveArgs.insert(driveArgs.end(), options.driveArgs.begin(), options.driveArgs.end());
    fs::path description = fs::path(TUNOVA_BINARY_DIR) / "share" / "Xml" / options.description;
    if (!options.descriptionName.empty()) {
        std::ifstream in(description);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& [from, to] : options.descriptionEdits) {
            const size_t at = text.find(from);
            if (at == std::string::npos) {
                error_ = "the description has no '" + from + "' to replace";
                return;
            }
            text.replace(at, from.size(), to);
        }
        // The program's data folder of this journey: the build's, with the edited description.
        const fs::path share = fs::path(TUNOVA_BINARY_DIR) / "share";
        const fs::path data = root_ / "share";
        fs::create_directories(data / "Xml", ec);
        for (const fs::directory_entry& entry : fs::directory_iterator(share, ec))
            if (entry.path().filename() != "Xml")
                fs::create_directory_symlink(entry.path(), data / entry.path().filename(), ec);
        for (const fs::directory_entry& entry : fs::directory_iterator(share / "Xml", ec))
            fs::copy(entry.path(), data / "Xml" / entry.path().filename(), fs::copy_options::recursive, ec);
        description = data / "Xml" / options.descriptionName;
        std::ofstream(description, std::ios::trunc) << text;
        ::setenv("TUNOVA_DATA_DIR", data.c_str(), 1);
    } else if (!options.driveKind.empty()) {
        // The program's data, with a description of another device type beside the servo drive's.
        const fs::path share = root_ / "share";
        fs::copy(fs::path(TUNOVA_BINARY_DIR) / "share", share, fs::copy_options::recursive, ec);
        std::ifstream in(description, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool stepper = options.driveKind == "stepper";
        const std::string sw = stepper ? "1235" : "1236";
        auto replace = [&text](const std::string& from, const std::string& to) {
            const size_t at = text.find(from);
            if (at != std::string::npos) text.replace(at, from.size(), to);
        };
        // A product code of its own, in the identity the drive reports too: the program knows a
        // description by it, not by the file's name.
        for (const auto& [from, to] : motortest::ProductCode(sw)) replace(from, to);
        replace("Simulated servo drive",
                stepper ? "Simulated stepper drive" : "Simulated integrated motor drive");
        replace("<Type group=\"1\" Class=\"servo\"",
                stepper ? "<Type group=\"2\" Class=\"stepper\"" : "<Type group=\"11\" Class=\"servo\"");
        if (stepper)
            replace(
                "<LIST Name=\"SpeedUnits\">",
                "<LIST Name=\"MotorSensor\"><ELEMENT Title=\"None\" Value=\"0\"/><ELEMENT Title=\"Encoder\" "
                "Value=\"1\"/></LIST><LIST Name=\"Sensorresolution\"><ELEMENT Title=\"400\" Value=\"400\"/>"
                "<ELEMENT Title=\"1000\" Value=\"1000\"/></LIST><LIST Name=\"SpeedUnits\">");
        description = share / "Xml" / (sw + "_2_3_1.xml");
        std::ofstream(description, std::ios::binary) << text;
        fs::copy_file(fs::path(TUNOVA_FIXTURES) / "drive" / "motors" / "SampleMotors.xml",
                      share / "Xml" / "Motors.xml", fs::copy_options::overwrite_existing, ec);
        ::setenv("TUNOVA_DATA_DIR", share.c_str(), 1);
    }
    if (options.screen.first > 0 &&
        !StartDisplay(options.screen.first, options.screen.second, options.windowManager))
        return;
    drive_ = std::make_unique<SimulatedDrive>(TUNOVA_DRIVESIM_PROGRAM, description, driveArgs,
                                              root_ / "run" / "SIM0");
    if (!drive_->Start(0, &error_)) return;
    // The box's Modbus TCP port is the drive's.
    ::setenv("TUNOVA_BOX_PORT", std::to_string(drive_->TcpPort()).c_str(), 1);
    ready_ = true;
}

bool World::StartDisplay(int width, int height, bool windowManager) {
    int ready[2];
    if (::pipe(ready) != 0) {
        error_ = "no pipe for the display";
        return false;
    }
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // No reset when the last client leaves: a program started again (the next start) while the
    // server resets would be refused its display.
    const pid_t pid = StartTiedToJourney(
        "Xvfb", {"-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    ::close(ready[1]);
    if (pid <= 0) {
        ::close(ready[0]);
        error_ = "Xvfb did not start";
        return false;
    }
    displayPid_ = pid;
    // The server writes its display number once it takes clients.
    std::string number;
    char c = 0;
    pollfd wait{ready[0], POLLIN, 0};
    while (::poll(&wait, 1, 20000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) {
        error_ = "Xvfb gave no display";
        return false;
    }
    const std::string display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    if (!windowManager) return true;
    // Its settings are the machine's (the temporary home has none); no session manager here.
    const pid_t wm = StartTiedToJourney("openbox", {"--sm-disable"});
    if (wm <= 0) {
        error_ = "openbox did not start";
        return false;
    }
    windowManagerPid_ = wm;
    if (!WaitForWindowManager(display, 20000)) {
        error_ = "openbox did not take the display";
        return false;
    }
    return true;
}

World::~World() {
    drive_.reset();
    if (windowManagerPid_ > 0) {
        ::kill(windowManagerPid_, SIGTERM);
        ::waitpid(windowManagerPid_, nullptr, 0);
    }
    if (displayPid_ > 0) {
        ::kill(displayPid_, SIGTERM);
        ::waitpid(displayPid_, nullptr, 0);
    }
    std::error_code ec;
    fs::copy_file(root_ / "tmp" / "LogDebug.txt", artifacts_ / "LogDebug.txt",
                  fs::copy_options::overwrite_existing, ec);
    fs::remove_all(root_, ec);
    g_world = nullptr;
}

World* World::Current() {
    return g_world;
}

std::vector<DriveWrite> Journey::DriveWrites() {
    std::vector<DriveWrite> writes;
    std::ifstream in(world().WriteLog());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        DriveWrite w;
        if (fields >> w.name >> w.value >> w.result) writes.push_back(std::move(w));
    }
    return writes;
}

bool Journey::WaitForDriveWrites(size_t count, int ms) {
    return WaitFor([&] { return DriveWrites().size() >= count; }, ms,
                   std::to_string(count) + " writes in the drive's write log");
}

std::string CurrentJourney() {
    return g_journeyName;
}

void Journey::TearDown() {
    if (ProgramAlive()) Picture(HasFailure() ? "failed" : "end");
    StandardErrorRead();
    std::lock_guard lock(Toolkit().mutex);
    for (const std::string& complaint : Toolkit().complaints) {
        if (kToolkitComplaintsFail)
            ADD_FAILURE() << "the toolkit complained: " << complaint;
        else
            std::fprintf(stderr, "the toolkit complained: %s\n", complaint.c_str());
    }
    Toolkit().complaints.clear();
    for (const std::string& fault : platform::LockFaults()) ADD_FAILURE() << fault;
}

// ---------------------------------------------------------------- looks

std::string Journey::FrameTitle() {
    return OnGui([] {
        wxFrame* frame = MainFrame();
        return frame != nullptr ? Utf8(frame->GetTitle()) : std::string();
    });
}

std::vector<ShownWindow> Journey::Windows() {
    return OnGui([] {
        std::vector<ShownWindow> shown;
        for (wxTopLevelWindow* top : ShownTops()) {
            ShownWindow w;
            w.title = TitleOf(top);
            w.kind = KindOf(top);
            if (wxTopLevelWindow* owner = OwnerOf(top)) w.owner = TitleOf(owner);
            w.busy = top->GetName() == "tunova-busy";
            if (auto* box = dynamic_cast<wxMessageDialogBase*>(top)) {
                w.text = Utf8(box->GetMessage());
                const std::string more = Utf8(box->GetExtendedMessage());
                if (!more.empty()) w.text += "\n" + more;
            }
            shown.push_back(w);
        }
        return shown;
    });
}

bool Journey::WindowShown(const std::string& title) {
    return OnGui([&] { return FindTop(title) != nullptr; });
}

bool Journey::WaitFor(const std::function<bool()>& look, int ms, const std::string& what) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!ProgramAlive()) {
            ADD_FAILURE() << "the program ended while waiting for " << what;
            return false;
        }
        if (OnGui(look)) return true;
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Picture("not-seen-" + what);
    std::string shown;
    for (const ShownWindow& w : Windows()) shown += "\n  [" + w.kind + "] '" + w.title + "' " + w.text;
    std::string modal;
    {
        std::lock_guard lock(DialogsShownSoFar().mutex);
        for (const std::string& entry : DialogsShownSoFar().history) modal += "\n  " + entry;
    }
    ADD_FAILURE() << "not seen within " << ms << " ms: " << what << "\nshown:" << shown
                  << "\nmodal dialogs lately (+ shown, - ended):" << modal;
    return false;
}

bool Journey::WaitForWindow(const std::string& title, int ms) {
    const bool seen = WaitFor([&] { return FindTop(title) != nullptr; }, ms, "the window '" + title + "'");
    if (seen) PictureNew("seen " + title);
    return seen;
}

bool Journey::WaitForWindowGone(const std::string& title, int ms) {
    return WaitFor([&] { return FindTop(title) == nullptr; }, ms, "the window '" + title + "' closed");
}

bool Journey::WaitForMessage(const std::string& text, int ms, std::string* caption) {
    std::string found;
    const bool seen = WaitFor(
        [&] {
            for (wxTopLevelWindow* top : ShownTops()) {
                auto* box = dynamic_cast<wxMessageDialogBase*>(top);
                if (box != nullptr &&
                    Contains(Utf8(box->GetMessage() + "\n" + box->GetExtendedMessage()), text)) {
                    found = Utf8(box->GetCaption());
                    return true;
                }
                // The program's own message dialogs show their text in a static.
                if (KindOf(top) == "dialog") {
                    std::vector<wxWindow*> all;
                    Descendants(top, all);
                    for (wxWindow* w : all) {
                        const auto* field = dynamic_cast<wxTextCtrl*>(w);
                        // Their text lies in a static, or in a read-only field.
                        const bool shows = (dynamic_cast<wxStaticText*>(w) != nullptr &&
                                            Contains(Utf8(w->GetLabel()), text)) ||
                                           (field != nullptr && !field->IsEditable() &&
                                            Contains(Utf8(field->GetValue()), text));
                        if (shows) {
                            found = TitleOf(top);
                            return true;
                        }
                    }
                }
            }
            return false;
        },
        ms, "the message '" + text + "'");
    if (seen) PictureNew("message " + text);
    if (caption != nullptr) *caption = found;
    return seen;
}

std::vector<std::string> Journey::Messages() {
    std::vector<std::string> texts;
    for (const ShownWindow& w : Windows())
        if (w.kind == "message") texts.push_back(w.text);
    return texts;
}

std::string Journey::Text(const std::string& window, int id) {
    return OnGui([&] { return ControlText(FindControl(FindTop(window), id)); });
}

bool Journey::IsShown(const std::string& window, int id) {
    return OnGui([&] {
        wxWindow* control = FindControl(FindTop(window), id);
        return control != nullptr && control->IsShownOnScreen();
    });
}

bool Journey::WhollyVisible(const std::string& window, int id) {
    return OnGui([&] {
        wxWindow* control = FindControl(FindTop(window), id);
        if (control == nullptr || !control->IsShownOnScreen()) return false;
        const wxRect place(control->GetScreenPosition(), control->GetSize());
        for (wxWindow* w = control->GetParent(); w != nullptr; w = w->GetParent()) {
            const wxRect area(w->ClientToScreen(wxPoint(0, 0)), w->GetClientSize());
            if (!area.Contains(place)) return false;
            if (w->IsTopLevel()) break;
        }
        // The output bar lies over the pages where it is docked.
        std::vector<wxWindow*> all;
        if (wxFrame* frame = MainFrame()) Descendants(frame, all);
        for (wxWindow* w : all)
            if (w->GetId() == app::IDC_MESSAGE_BAR && w->IsShownOnScreen() &&
                wxRect(w->GetScreenPosition(), w->GetSize()).Intersects(place))
                return false;
        return true;
    });
}

bool Journey::TextFits(const std::string& window, int id) {
    return OnGui([&] {
        wxWindow* control = FindControl(FindTop(window), id);
        if (control == nullptr || !control->IsShownOnScreen()) return false;
        return control->GetTextExtent(wxString::FromUTF8(ControlText(control))).x <=
               control->GetClientSize().x;
    });
}

bool Journey::Apart(const std::string& window, int first, int second) {
    return OnGui([&] {
        wxWindow* a = FindControl(FindTop(window), first);
        wxWindow* b = FindControl(FindTop(window), second);
        if (a == nullptr || b == nullptr) return false;
        return !wxRect(a->GetScreenPosition(), a->GetSize())
                    .Intersects(wxRect(b->GetScreenPosition(), b->GetSize()));
    });
}

bool Journey::IsEnabled(const std::string& window, int id) {
    return OnGui([&] {
        wxWindow* control = FindControl(FindTop(window), id);
        return control != nullptr && control->IsEnabled();
    });
}

namespace {

// The first tab strip the window shows (a sheet's own, before those its pages hold).
platform::ui::TabCtrl* OuterTabs(wxTopLevelWindow* top) {
    if (top == nullptr) return nullptr;
    std::vector<wxWindow*> all;
    Descendants(top, all);
    for (wxWindow* w : all)
        if (auto* tabs = dynamic_cast<platform::ui::TabCtrl*>(w); tabs != nullptr && tabs->IsShownOnScreen())
            return tabs;
    return nullptr;
}

}  // namespace

std::vector<std::string> Journey::Tabs(const std::string& window) {
    return OnGui([&] {
        std::vector<std::string> titles;
        if (platform::ui::TabCtrl* tabs = OuterTabs(FindTop(window)))
            for (int i = 0; i < tabs->GetItemCount(); ++i) titles.push_back(tabs->GetItemText(i));
        return titles;
    });
}

std::string Journey::SelectedTab(const std::string& window) {
    return OnGui([&] {
        platform::ui::TabCtrl* tabs = OuterTabs(FindTop(window));
        return tabs != nullptr && tabs->GetCurSel() >= 0 ? tabs->GetItemText(tabs->GetCurSel())
                                                         : std::string();
    });
}

bool Journey::PageShown(const std::string& window, const std::string& title) {
    return OnGui([&] {
        wxTopLevelWindow* top = FindTop(window);
        if (top == nullptr) return false;
        std::vector<wxWindow*> all;
        Descendants(top, all);
        for (wxWindow* w : all)
            if (auto* page = dynamic_cast<platform::ui::PropertyPage*>(platform::ui::FromWx(w)))
                if (page->Title() == title && w->IsShownOnScreen()) return true;
        return false;
    });
}

std::vector<std::string> Journey::Items(const std::string& window, int id) {
    return OnGui([&] {
        std::vector<std::string> items;
        wxWindow* control = FindControl(FindTop(window), id);
        if (auto* list = dynamic_cast<wxItemContainerImmutable*>(control))
            for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(Utf8(list->GetString(i)));
        // A grid: every row, its cells joined by " | ".
        controls::GridWindow* grid = dynamic_cast<controls::GridWindow*>(control);
        if (grid == nullptr && control != nullptr)
            for (wxWindow* child : control->GetChildren())
                if ((grid = dynamic_cast<controls::GridWindow*>(child)) != nullptr) break;
        if (grid != nullptr && grid->Grid() != nullptr) {
            const controls::CGridCtrl& cells = *grid->Grid();
            for (int r = 0; r < cells.GetRowCount(); ++r) {
                std::string row;
                for (int c = 0; c < cells.GetColumnCount(); ++c)
                    row += (c == 0 ? "" : " | ") + cells.GetItemText(r, c);
                items.push_back(row);
            }
        }
        // A tree: every item, depth first, indented by two blanks a level.
        if (auto* tree = dynamic_cast<wxTreeCtrl*>(control)) {
            const std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& item,
                                                                           int depth) {
                if (!item.IsOk()) return;
                if (item != tree->GetRootItem() || !tree->HasFlag(wxTR_HIDE_ROOT))
                    items.push_back(std::string(static_cast<size_t>(2 * depth), ' ') +
                                    Utf8(tree->GetItemText(item)));
                wxTreeItemIdValue cookie;
                for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
                     child = tree->GetNextChild(item, cookie))
                    walk(child, depth + 1);
            };
            walk(tree->GetRootItem(), 0);
        }
        return items;
    });
}

bool Journey::IsChecked(const std::string& window, int id) {
    return OnGui([&] {
        wxWindow* control = FindControl(FindTop(window), id);
        if (auto* check = dynamic_cast<wxCheckBox*>(control)) return check->GetValue();
        if (auto* radio = dynamic_cast<wxRadioButton*>(control)) return radio->GetValue();
        return false;
    });
}

std::optional<uint32_t> Journey::FillColour(const std::string& window, int id) {
    return OnGui([&]() -> std::optional<uint32_t> {
        wxWindow* control = FindControl(FindTop(window), id);
        if (control == nullptr || !control->IsShownOnScreen() || !control->UseBackgroundColour())
            return std::nullopt;
        const wxColour c = control->GetBackgroundColour();
        return uint32_t{c.Red()} << 16 | uint32_t{c.Green()} << 8 | c.Blue();
    });
}

std::vector<std::string> Journey::UnreachableButtons(const std::vector<std::string>& windows) {
    return OnGui([&] {
        std::vector<std::string> out;
        std::vector<wxTopLevelWindow*> tops;
        for (const std::string& title : windows) {
            wxTopLevelWindow* top = FindTop(title);
            if (top == nullptr)
                out.push_back("no window '" + title + "'");
            else
                tops.push_back(top);
        }
        const wxRect screen = wxDisplay(0u).GetGeometry();
        for (wxTopLevelWindow* top : tops) {
            std::vector<wxWindow*> all;
            Descendants(top, all);
            for (wxWindow* w : all) {
                if (dynamic_cast<wxAnyButton*>(w) == nullptr || !w->IsShownOnScreen() ||
                    wxGetTopLevelParent(w) != top)
                    continue;
                const std::string name =
                    "'" + TitleOf(top) + "': button '" + Plain(Utf8(w->GetLabel())) + "' ";
                // The part of the button in view: inside every window it lies in. A part out of view
                // is reached by scrolling a window that scrolls.
                wxRect shown(w->GetScreenPosition(), w->GetSize());
                bool scrolls = false;
                for (wxWindow* p = w->GetParent(); p != nullptr; p = p->GetParent()) {
                    for (const int way : {wxVERTICAL, wxHORIZONTAL})
                        scrolls =
                            scrolls || (p->CanScroll(way) && p->GetScrollRange(way) > p->GetScrollThumb(way));
                    shown.Intersect(wxRect(p->ClientToScreen(wxPoint(0, 0)), p->GetClientSize()));
                    if (p->IsTopLevel()) break;
                }
                if (shown.GetSize() != w->GetSize()) {
                    if (!scrolls) out.push_back(name + "cut away, and nothing scrolls to it");
                    if (shown.IsEmpty()) continue;
                }
                if (!screen.Contains(shown)) {
                    out.push_back(name + "off the screen");
                    continue;
                }
                for (wxTopLevelWindow* other : tops)
                    if (other != top && other->GetScreenRect().Intersects(shown))
                        out.push_back(name + "under '" + TitleOf(other) + "'");
            }
        }
        return out;
    });
}

std::pair<int, int> Journey::ScreenSize() {
    return OnGui([] {
        const wxRect screen = wxDisplay(0u).GetGeometry();
        return std::pair<int, int>{screen.width, screen.height};
    });
}

std::optional<std::array<int, 4>> Journey::WindowPlace(const std::string& title) {
    return OnGui([&]() -> std::optional<std::array<int, 4>> {
        wxTopLevelWindow* top = FindTop(title);
        if (top == nullptr) return std::nullopt;
        // Where the display has it: the toolkit's own idea may lag behind a window manager's move.
        if (GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(top->GetHandle()))) {
            GdkRectangle r{};
            gdk_window_get_frame_extents(window, &r);
            return std::array<int, 4>{r.x, r.y, r.width, r.height};
        }
        const wxRect r = top->GetScreenRect();
        return std::array<int, 4>{r.x, r.y, r.width, r.height};
    });
}

std::vector<std::string> Journey::StackedWindows() {
    return OnGui([] {
        std::vector<std::string> titles;
        for (wxWindow* window : TopDown())
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) titles.push_back(TitleOf(top));
        return titles;
    });
}

std::string Journey::ActiveWindow() {
    return OnGui([]() -> std::string {
        for (wxTopLevelWindow* top : ShownTops())
            if (auto* widget = static_cast<GtkWidget*>(top->GetHandle());
                widget != nullptr && GTK_IS_WINDOW(widget) && gtk_window_is_active(GTK_WINDOW(widget)))
                return TitleOf(top);
        return {};
    });
}

bool Journey::MoveWindow(const std::string& title, int x, int y) {
    Step("move " + title);
    const std::string why = OnGui([&]() -> std::string {
        wxTopLevelWindow* top = FindTop(title);
        if (top == nullptr) return "no window '" + title + "'";
        if (std::string covered = Covered(top); !covered.empty()) return covered;
        // Where the window manager puts a window dragged by its title bar.
        top->Move(x, y);
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

std::optional<uint32_t> Journey::PictureColour(const std::string& window, int id) {
    return OnGui([&]() -> std::optional<uint32_t> {
        wxWindow* control = FindControl(FindTop(window), id);
        if (control == nullptr || !control->IsShownOnScreen()) return std::nullopt;
        // A picture, or a button that shows one.
        wxBitmap bitmap;
        if (auto* picture = dynamic_cast<wxStaticBitmap*>(control))
            bitmap = picture->GetBitmap();
        else if (auto* button = dynamic_cast<wxAnyButton*>(control))
            bitmap = button->GetBitmap();
        if (!bitmap.IsOk()) return std::nullopt;
        const wxImage image = bitmap.ConvertToImage();
        const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
        return uint32_t{image.GetRed(x, y)} << 16 | uint32_t{image.GetGreen(x, y)} << 8 | image.GetBlue(x, y);
    });
}

size_t Journey::PixelsOf(const std::string& window, int id, uint32_t rgb) {
    return OnGui([&]() -> size_t {
        wxWindow* control = FindControl(FindTop(window), id);
        const auto picture = control != nullptr ? platform::ui::WindowPicture::Take(control) : std::nullopt;
        return picture ? picture->CountOf(rgb) : 0;
    });
}

std::pair<int, int> Journey::PictureSize(const std::string& window, int id) {
    return OnGui([&]() -> std::pair<int, int> {
        auto* picture = dynamic_cast<wxStaticBitmap*>(FindControl(FindTop(window), id));
        if (picture == nullptr || !picture->GetBitmap().IsOk()) return {0, 0};
        return {picture->GetBitmap().GetWidth(), picture->GetBitmap().GetHeight()};
    });
}

bool Journey::WaitForText(const std::string& window, int id,
                          const std::function<bool(const std::string&)>& ok, int ms,
                          const std::string& what) {
    std::string last;
    const bool seen = WaitFor(
        [&] {
            last = ControlText(FindControl(FindTop(window), id));
            return ok(last);
        },
        ms, what);
    if (!seen) ADD_FAILURE() << "the text shown last: '" << last << "'";
    return seen;
}

std::string Journey::CellText(const std::string& window, int id, int row, int column) {
    return OnGui([&]() -> std::string {
        controls::GridWindow* grid = GridOf(FindControl(FindTop(window), id));
        if (grid == nullptr || row < 0 || row >= grid->Grid()->GetRowCount() || column < 0 ||
            column >= grid->Grid()->GetColumnCount())
            return {};
        return grid->Grid()->GetItemText(row, column);
    });
}

std::optional<bool> Journey::CellChecked(const std::string& window, int id, int row, int column) {
    return OnGui([&]() -> std::optional<bool> {
        controls::GridWindow* grid = GridOf(FindControl(FindTop(window), id));
        if (grid == nullptr || row < 0 || row >= grid->Grid()->GetRowCount() || column < 0 ||
            column >= grid->Grid()->GetColumnCount())
            return std::nullopt;
        const auto* box = dynamic_cast<const controls::CGridCellCheck*>(grid->Grid()->GetCell(row, column));
        if (box == nullptr) return std::nullopt;
        return box->GetCheck();
    });
}

int Journey::GridRow(const std::string& window, int id, int column, const std::string& text) {
    return OnGui([&] {
        controls::GridWindow* grid = GridOf(FindControl(FindTop(window), id));
        if (grid == nullptr || column < 0 || column >= grid->Grid()->GetColumnCount()) return -1;
        for (int row = 0; row < grid->Grid()->GetRowCount(); ++row)
            if (grid->Grid()->GetItemText(row, column) == text) return row;
        return -1;
    });
}

ItemState Journey::MenuItem(const std::vector<std::string>& path) {
    return OnGui([&] {
        wxMenuItem* item = FindMenuItem(path);
        if (item == nullptr) return ItemState::Missing;
        return item->IsEnabled() ? ItemState::Enabled : ItemState::Disabled;
    });
}

ItemState Journey::ToolItem(const std::string& tip) {
    return OnGui([&] {
        const wxToolBarToolBase* tool = FindTool(tip);
        if (tool == nullptr) return ItemState::Missing;
        return tool->IsEnabled() ? ItemState::Enabled : ItemState::Disabled;
    });
}

std::vector<std::vector<std::string>> Journey::MenuPaths() {
    return OnGui([] {
        std::vector<std::vector<std::string>> paths;
        wxFrame* frame = MainFrame();
        wxMenuBar* bar = frame != nullptr ? frame->GetMenuBar() : nullptr;
        if (bar == nullptr) return paths;
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            CollectMenu(bar->GetMenu(i), {Plain(Utf8(bar->GetMenuLabelText(i)))}, paths);
        return paths;
    });
}

std::vector<std::string> Journey::ToolTips() {
    return OnGui([] {
        std::vector<std::string> tips;
        wxFrame* frame = MainFrame();
        wxToolBar* bar = frame != nullptr ? frame->GetToolBar() : nullptr;
        if (bar == nullptr) return tips;
        for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
            const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
            if (tool != nullptr && tool->IsButton()) tips.push_back(Utf8(tool->GetShortHelp()));
        }
        return tips;
    });
}

std::string Journey::StatusText(int pane) {
    return OnGui([pane] {
        wxFrame* frame = MainFrame();
        wxStatusBar* bar = frame != nullptr ? frame->GetStatusBar() : nullptr;
        if (bar == nullptr || pane >= bar->GetFieldsCount()) return std::string();
        return Utf8(bar->GetStatusText(pane));
    });
}

bool Journey::OutputBarShown() {
    return OnGui([] {
        wxFrame* frame = MainFrame();
        std::vector<wxWindow*> all;
        if (frame != nullptr) Descendants(frame, all);
        for (wxWindow* w : all)
            if (w->GetId() == app::IDC_MESSAGE_BAR && w->IsShownOnScreen()) return true;
        return false;
    });
}

std::pair<int, int> Journey::FrameSize() {
    return OnGui([] {
        wxFrame* frame = MainFrame();
        if (frame == nullptr) return std::pair<int, int>{0, 0};
        return std::pair<int, int>{frame->GetSize().x, frame->GetSize().y};
    });
}

// ---------------------------------------------------------------- actions

namespace {

// The windows pictured, watched: a new window at a destroyed one's address is a new window.
std::map<const void*, wxWeakRef<wxTopLevelWindow>>& PicturedWindows() {
    static std::map<const void*, wxWeakRef<wxTopLevelWindow>> windows;
    return windows;
}

// TUNOVA_JOURNEY_PICTURES=every: every shown window at every step, for a close look at a journey.
bool EveryStepPictured() {
    static const bool every = [] {
        const char* pictures = std::getenv("TUNOVA_JOURNEY_PICTURES");
        return pictures != nullptr && std::string_view(pictures) == "every";
    }();
    return every;
}

// The window of that title when this button or key may close it: a modal dialog (any of its
// buttons may end it), or another window but the main frame by a button or key that closes.
wxTopLevelWindow* ClosedBy(const std::string& title, const std::string& pressed) {
    static const std::set<std::string> closing = {"OK",     "Cancel", "Close",   "Exit",
                                                  "Escape", "Return", "KP_Enter"};
    wxTopLevelWindow* top = FindTop(title);
    if (top == nullptr || top == MainFrame()) return nullptr;
    const auto& modal = ModalStack();
    const bool isModal = std::find(modal.begin(), modal.end(), top) != modal.end();
    return isModal || closing.count(pressed) != 0 ? top : nullptr;
}

}  // namespace

void Journey::Step(const std::string& what, const std::function<wxTopLevelWindow*()>& ends) {
    std::printf("[journey %s] step %d: %s\n", Now().c_str(), step_ + 1, what.c_str());
    std::fflush(stdout);
    {
        std::lock_guard lock(Toolkit().mutex);
        Toolkit().step = "step " + std::to_string(step_ + 1) + " '" + what + "'";
    }
    PictureNew(what, ends);
}

void Journey::Picture(const std::string& name) {
    TakePictures(name, true, nullptr);
}

void Journey::PictureNew(const std::string& name, const std::function<wxTopLevelWindow*()>& ends) {
    TakePictures(name, EveryStepPictured(), ends);
}

void Journey::TakePictures(const std::string& name, bool all,
                           const std::function<wxTopLevelWindow*()>& ends) {
    ++step_;
    char number[16];
    std::snprintf(number, sizeof number, "%02d", step_);
    const fs::path folder = world().Artifacts();
    const std::string stem = std::string(number) + "-" + Slug(name);
    OnGui([&] {
        wxTopLevelWindow* ending = ends ? ends() : nullptr;
        auto& watched = PicturedWindows();
        for (auto it = pictures_.begin(); it != pictures_.end();) {
            const auto seen = watched.find(it->first);
            it = seen == watched.end() || !seen->second ? pictures_.erase(it) : std::next(it);
        }
        decltype(pictures_) shown;
        int n = 0;
        for (wxTopLevelWindow* top : ShownTops()) {
            const int index = n++;
            auto last = pictures_.find(top);
            if (!all && top != ending && last != pictures_.end()) {
                shown.insert(pictures_.extract(last));
                continue;
            }
            const fs::path file =
                folder / (stem + "-" + std::to_string(index) + "-" + Slug(TitleOf(top)) + ".png");
            std::optional<platform::ui::WindowPicture> picture = platform::ui::WindowPicture::Take(top);
            if (!picture) continue;
            // A window that looks as it did at its last picture gets that picture's file under this
            // step's name, without compressing it again.
            if (last != pictures_.end() && last->second.first == *picture) {
                std::error_code ec;
                fs::remove(file, ec);
                fs::create_hard_link(last->second.second, file, ec);
                if (!ec) {
                    shown.insert(pictures_.extract(last));
                    continue;
                }
            }
            if (picture->Save(file)) shown.insert_or_assign(top, std::pair{std::move(*picture), file});
        }
        // Only the windows still shown are kept: a closed window's pixels are not held for nothing,
        // and one shown again is pictured again.
        pictures_ = std::move(shown);
        watched.clear();
        for (const auto& [top, picture] : pictures_)
            watched.emplace(top, static_cast<wxTopLevelWindow*>(const_cast<void*>(top)));
    });
}

bool Journey::Menu(const std::vector<std::string>& path) {
    std::string joined;
    for (const std::string& p : path) joined += (joined.empty() ? "" : " > ") + p;
    Step("menu " + joined);
    const std::string why = WhenFree([&]() -> std::string {
        wxMenuItem* item = FindMenuItem(path);
        if (item == nullptr) return "no menu item " + joined;
        if (!item->IsEnabled()) return kNotYet + ("the menu item " + joined + " is disabled");
        if (std::string covered = Covered(MainFrame()); !covered.empty()) return covered;
        // As the toolkit does when the item is clicked.
        Later(MainFrame(), [path] {
            if (wxMenuItem* again = FindMenuItem(path); again != nullptr && again->IsEnabled())
                gtk_menu_item_activate(GTK_MENU_ITEM(again->GetMenuItem()));
        });
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::Tool(const std::string& tip) {
    Step("tool " + tip);
    const std::string why = WhenFree([&]() -> std::string {
        const wxToolBarToolBase* tool = FindTool(tip);
        if (tool == nullptr) return "no toolbar button '" + tip + "'";
        if (!tool->IsEnabled()) return kNotYet + ("the toolbar button '" + tip + "' is disabled");
        if (std::string covered = Covered(MainFrame()); !covered.empty()) return covered;
        // What the toolbar does when its button is clicked.
        Later(MainFrame(), [tip] {
            const wxToolBarToolBase* again = FindTool(tip);
            if (again != nullptr && again->IsEnabled())
                MainFrame()->GetToolBar()->OnLeftClick(again->GetId(), false);
        });
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::Click(const std::string& window, const std::string& label) {
    return PressButton("click ", window, label, false);
}

bool Journey::MouseClick(const std::string& window, const std::string& label) {
    return PressButton("mouse click ", window, label, true);
}

bool Journey::PressButton(const std::string& how, const std::string& window, const std::string& label,
                          bool hitTest) {
    Step(how + label + " in " + (window.empty() ? "main" : window), [&] { return ClosedBy(window, label); });
    const std::string why = WhenFree([&]() -> std::string {
        wxTopLevelWindow* top = FindTop(window);
        if (top == nullptr) return "no window '" + window + "'";
        wxWindow* button = FindButton(top, label);
        // A page the window shows right now (a tab just chosen) shows its buttons within moments.
        if (button == nullptr) return kNotYet + "no button '" + label + "' in '" + window + "'";
        if (!button->IsEnabled()) return kNotYet + ("the button '" + label + "' is disabled");
        if (std::string covered = Covered(top); !covered.empty()) return covered;
        if (hitTest) {
            // The mouse's view of the window; the press itself goes to the button found there,
            // since the display's one pointer is shared by every journey that runs beside this one.
            const wxRect rect = button->GetScreenRect();
            wxWindow* under = WindowAtPoint(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
            if (under != button) {
                std::string where;
                if (under != nullptr) {
                    const wxRect u = under->GetScreenRect();
                    const wxWindow* utop = wxGetTopLevelParent(under);
                    where = Utf8(wxString(under->GetClassInfo()->GetClassName())) + " '" +
                            Utf8(under->GetLabel()) + "' at " + std::to_string(u.x) + "," +
                            std::to_string(u.y) + " " + std::to_string(u.width) + "x" +
                            std::to_string(u.height) + " of the window '" +
                            (utop != nullptr ? Utf8(utop->GetLabel()) : std::string()) + "'";
                } else {
                    const wxRect t = top->GetScreenRect();
                    where = "nothing the program shows (its window at " + std::to_string(t.x) + "," +
                            std::to_string(t.y) + " " + std::to_string(t.width) + "x" +
                            std::to_string(t.height) + ")";
                }
                // A window the program is placing right now settles within moments.
                return kNotYet + "the button '" + label + "' at " + std::to_string(rect.x) + "," +
                       std::to_string(rect.y) + " lies under " + where;
            }
        }
        Press(button, hitTest);
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::Tab(const std::string& window, const std::string& title) {
    Step("tab '" + title + "' in " + (window.empty() ? "main" : window));
    const std::string why = WhenFree([&]() -> std::string {
        wxTopLevelWindow* top = FindTop(window);
        if (top == nullptr) return "no window '" + window + "'";
        std::vector<wxWindow*> all;
        Descendants(top, all);
        for (wxWindow* w : all) {
            auto* tabs = dynamic_cast<platform::ui::TabCtrl*>(w);
            if (tabs == nullptr || !tabs->IsShownOnScreen()) continue;
            for (int i = 0; i < tabs->GetItemCount(); ++i) {
                if (tabs->GetItemText(i) != title) continue;
                if (!tabs->IsEnabled()) return "the tabs of '" + window + "' are locked";
                if (std::string covered = Covered(top); !covered.empty()) return covered;
                const platform::ui::Rect r = tabs->GetItemRect(i);
                // A press in the middle of the tab, as the mouse delivers the user's: the window
                // it lands in becomes the one the user is in (a prompt opens in front of it).
                Later(tabs, [strip = wxWeakRef<wxWindow>(tabs), r] {
                    if (!strip) return;
                    wxMouseEvent press(wxEVT_LEFT_DOWN);
                    press.SetEventObject(strip.get());
                    press.SetId(strip->GetId());
                    press.SetPosition(wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
                    press.SetLeftDown(true);
                    strip->GetEventHandler()->ProcessEvent(press);
                });
                return {};
            }
        }
        return "no tab '" + title + "' in '" + window + "'";
    });
    if (!why.empty()) {
        ADD_FAILURE() << why;
        return false;
    }
    // A sheet's tab: its page is on the screen before the user goes on (the pages share control
    // numbers, and a control of the page left behind would answer meanwhile).
    const bool sheetPage = OnGui([&] {
        wxTopLevelWindow* top = FindTop(window);
        std::vector<wxWindow*> all;
        if (top != nullptr) Descendants(top, all);
        for (wxWindow* w : all)
            if (auto* page = dynamic_cast<platform::ui::PropertyPage*>(platform::ui::FromWx(w)))
                if (page->Title() == title) return true;
        return false;
    });
    return !sheetPage || WaitFor([&] { return PageShown(window, title); }, kLong, "the page " + title);
}

bool Journey::ClickId(const std::string& window, int id) {
    const std::string why = PressId(window, id);
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::ClickIdUnlessADialogIsInTheWay(const std::string& window, int id) {
    const std::string why = PressId(window, id);
    if (!why.empty() && why.find("is in the way") == std::string::npos) ADD_FAILURE() << why;
    return why.empty();
}

std::string Journey::PressId(const std::string& window, int id) {
    Step("click " + std::to_string(id) + " in " + (window.empty() ? "main" : window));
    return WhenFree([&]() -> std::string {
        wxWindow* control = FindControl(FindTop(window), id);
        if (control == nullptr) return "no control " + std::to_string(id) + " in '" + window + "'";
        // A page still coming up after its tab was clicked shows its buttons a moment later.
        if (!control->IsShownOnScreen())
            return kNotYet + ("the control " + std::to_string(id) + " is hidden");
        if (!control->IsEnabled()) return kNotYet + ("the control " + std::to_string(id) + " is disabled");
        if (std::string covered = Covered(FindTop(window)); !covered.empty()) return covered;
        Press(control);
        return {};
    });
}

namespace {

// A control's kind as the user presses it; "" for one the user does not press.
std::string PressKind(wxWindow* w) {
    if (dynamic_cast<wxCheckBox*>(w) != nullptr) return "check";
    if (dynamic_cast<wxRadioButton*>(w) != nullptr) return "radio";
    if (dynamic_cast<wxAnyButton*>(w) != nullptr) return "button";
    if (dynamic_cast<wxChoice*>(w) != nullptr || dynamic_cast<wxComboBox*>(w) != nullptr ||
        dynamic_cast<wxListBox*>(w) != nullptr)
        return "list";
    return {};
}

std::string PressLabel(wxWindow* w, const std::string& kind) {
    if (kind != "list") {
        std::string text = Plain(Utf8(w->GetLabel()));
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    auto* items = dynamic_cast<wxItemContainer*>(w);
    std::string all;
    for (unsigned i = 0; i < items->GetCount(); ++i) all += (i == 0 ? "" : " | ") + Utf8(items->GetString(i));
    return all;
}

// The shown, enabled control of the window that is `control`.
wxWindow* FindPressable(wxTopLevelWindow* top, const Pressable& control) {
    if (top == nullptr) return nullptr;
    std::vector<wxWindow*> all;
    Descendants(top, all);
    for (wxWindow* w : all) {
        if (w->IsTopLevel() && w != top) continue;
        const std::string kind = PressKind(w);
        if (kind != control.kind || w->GetId() != control.id || !w->IsShownOnScreen() || !w->IsEnabled())
            continue;
        if (PressLabel(w, kind) == control.label) return w;
    }
    return nullptr;
}

}  // namespace

std::vector<Pressable> Journey::Pressables(const std::string& window) {
    return OnGui([&] {
        std::vector<Pressable> found;
        wxTopLevelWindow* top = FindTop(window);
        if (top == nullptr) return found;
        std::vector<wxWindow*> all;
        Descendants(top, all);
        for (wxWindow* w : all) {
            // Owned windows are windows of their own.
            if (w != top && wxGetTopLevelParent(w) != top) continue;
            const std::string kind = PressKind(w);
            if (kind.empty() || !w->IsShownOnScreen() || !w->IsEnabled()) continue;
            Pressable p;
            p.kind = kind;
            p.id = w->GetId();
            p.label = PressLabel(w, kind);
            if (auto* items = dynamic_cast<wxItemContainer*>(w); items != nullptr && kind == "list") {
                p.count = static_cast<int>(items->GetCount());
                p.chosen = items->GetSelection();
            }
            found.push_back(p);
        }
        return found;
    });
}

std::vector<ChoiceList> Journey::ChoiceLists(const std::string& window) {
    return OnGui([&] {
        std::vector<ChoiceList> found;
        wxTopLevelWindow* top = FindTop(window);
        if (top == nullptr) return found;
        std::vector<wxWindow*> all;
        Descendants(top, all);
        for (wxWindow* w : all) {
            if (w != top && wxGetTopLevelParent(w) != top) continue;
            if (!w->IsShownOnScreen()) continue;
            ChoiceList list;
            list.id = w->GetId();
            if (auto* rows = dynamic_cast<wxListCtrl*>(w)) {
                // A table of several columns may repeat a value in its first one; a list of one
                // column is a choice.
                if (rows->InReportView() && rows->GetColumnCount() != 1) continue;
                list.kind = "list control";
                for (long i = 0; i < rows->GetItemCount(); ++i)
                    list.entries.push_back(Utf8(rows->GetItemText(i)));
            } else if (auto* items = dynamic_cast<wxItemContainerImmutable*>(w);
                       items != nullptr &&
                       (dynamic_cast<wxChoice*>(w) != nullptr || dynamic_cast<wxComboBox*>(w) != nullptr ||
                        dynamic_cast<wxListBox*>(w) != nullptr)) {
                list.kind = dynamic_cast<wxListBox*>(w) != nullptr ? "list box" : "combo";
                for (unsigned i = 0; i < items->GetCount(); ++i)
                    list.entries.push_back(Utf8(items->GetString(i)));
            } else {
                continue;
            }
            found.push_back(list);
        }
        return found;
    });
}

std::optional<std::pair<int, std::string>> Journey::Focused(const std::string& window) {
    return OnGui([&]() -> std::optional<std::pair<int, std::string>> {
        wxTopLevelWindow* top = FindTop(window);
        auto* widget = top != nullptr ? static_cast<GtkWidget*>(top->GetHandle()) : nullptr;
        if (widget == nullptr || !GTK_IS_WINDOW(widget)) return std::nullopt;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
        if (focus == nullptr) return std::nullopt;
        std::vector<wxWindow*> all;
        Descendants(top, all);
        // The innermost window that holds it: children come after their parents.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            wxWindow* w = *it;
            auto* own = static_cast<GtkWidget*>(w->GetHandle());
            if (w == top || own == nullptr || (own != focus && !gtk_widget_is_ancestor(focus, own))) continue;
            if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
                return std::make_pair(w->GetId(),
                                      std::string(edit->IsEditable() ? "edit" : "read-only edit"));
            return std::make_pair(w->GetId(), Utf8(wxString(w->GetClassInfo()->GetClassName())));
        }
        return std::make_pair(0, std::string(G_OBJECT_TYPE_NAME(focus)));
    });
}

bool Journey::ProgramBusy() {
    return OnGui([] {
        const auto& stack = ModalStack();
        if (!stack.empty() && stack.back()->GetName() == "tunova-busy") return true;
        GtkWidget* grab = gtk_grab_get_current();
        return grab != nullptr && GTK_IS_INVISIBLE(grab);
    });
}

bool Journey::TabsEnabled(const std::string& window) {
    return OnGui([&] {
        wxTopLevelWindow* top = FindTop(window);
        if (top == nullptr) return false;
        std::vector<wxWindow*> all;
        Descendants(top, all);
        for (wxWindow* w : all)
            if (auto* tabs = dynamic_cast<platform::ui::TabCtrl*>(w);
                tabs != nullptr && tabs->IsShownOnScreen()) {
                // A sheet editing a page may hold its tabs one by one, the control itself enabled.
                if (const auto* held = dynamic_cast<controls::CTabCtrlWithDisable*>(tabs))
                    for (int i = 0; i < held->GetItemCount(); ++i)
                        if (!held->IsTabEnabled(i)) return false;
                return tabs->IsEnabled();
            }
        return false;
    });
}

std::vector<std::string> Journey::AnswerButtons() {
    return OnGui([] {
        std::vector<std::string> labels;
        const auto& stack = ModalStack();
        if (stack.empty()) return labels;
        wxDialog* top = stack.back();
        std::vector<wxWindow*> all;
        Descendants(top, all);
        for (wxWindow* w : all)
            if (dynamic_cast<wxAnyButton*>(w) != nullptr && w->IsShownOnScreen() && w->IsEnabled())
                labels.push_back(PressLabel(w, "button"));
        if (!labels.empty()) return labels;
        std::vector<GtkWidget*> buttons;
        if (auto* widget = static_cast<GtkWidget*>(top->GetHandle())) GtkButtons(widget, buttons);
        for (GtkWidget* b : buttons)
            if (gtk_widget_get_mapped(b) && gtk_widget_is_sensitive(b)) labels.push_back(GtkButtonLabel(b));
        return labels;
    });
}

bool Journey::PressControl(const std::string& window, const Pressable& control, int entry) {
    const std::string name =
        control.kind + " '" + control.label.substr(0, 60) + "' (" + std::to_string(control.id) + ")";
    Step((entry >= 0 ? "choose entry " + std::to_string(entry) + " of " : "press ") + name + " in " +
             (window.empty() ? "main" : window),
         [&] { return ClosedBy(window, control.label); });
    bool gone = false;
    const std::string why = WhenFree([&]() -> std::string {
        wxTopLevelWindow* top = FindTop(window);
        wxWindow* w = FindPressable(top, control);
        if (w == nullptr) {
            gone = true;
            return {};
        }
        // A prompt that came up meanwhile is answered first: the press did not land.
        if (std::string covered = Covered(top); !covered.empty()) {
            if (covered.rfind(kBusyInTheWay, 0) == 0) return covered;
            gone = true;
            return {};
        }
        if (control.kind != "list") {
            Press(w);
            return {};
        }
        auto* items = dynamic_cast<wxItemContainer*>(w);
        if (entry < 0 || entry >= static_cast<int>(items->GetCount()))
            return "no entry " + std::to_string(entry);
        ChooseLater(w, entry);
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty() && !gone;
}

bool Journey::Spin(const std::string& window, int id, bool up) {
    Step(std::string(up ? "spin up " : "spin down ") + std::to_string(id) + " in " +
         (window.empty() ? "main" : window));
    const std::string why = WhenFree([&]() -> std::string {
        auto* spin = dynamic_cast<wxSpinButton*>(FindControl(FindTop(window), id));
        if (spin == nullptr) return "no spin button " + std::to_string(id) + " in '" + window + "'";
        if (!spin->IsShownOnScreen()) return "the spin button " + std::to_string(id) + " is hidden";
        if (!spin->IsEnabled()) return kNotYet + ("the spin button " + std::to_string(id) + " is disabled");
        if (std::string covered = Covered(FindTop(window)); !covered.empty()) return covered;
        // The arrow's click as the toolkit takes it: the button's value steps once.
        Later(spin, [button = wxWeakRef<wxWindow>(spin), up] {
            if (!button) return;
            auto* widget = static_cast<GtkWidget*>(button->GetHandle());
            if (widget != nullptr && GTK_IS_SPIN_BUTTON(widget))
                gtk_spin_button_spin(GTK_SPIN_BUTTON(widget),
                                     up ? GTK_SPIN_STEP_FORWARD : GTK_SPIN_STEP_BACKWARD, 1);
        });
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::Type(const std::string& window, int id, const std::string& text) {
    Step("type '" + text + "' into " + std::to_string(id));
    const std::string why = WhenFree([&]() -> std::string {
        wxWindow* control = FindControl(FindTop(window), id);
        if (control == nullptr) return "no control " + std::to_string(id) + " in '" + window + "'";
        // A field that the page shows or enables a moment later is waited for, as a user would.
        if (!control->IsShownOnScreen() || !control->IsEnabled())
            return kNotYet + ("the control " + std::to_string(id) + " takes no typing");
        if (dynamic_cast<wxTextCtrl*>(control) == nullptr && dynamic_cast<wxComboBox*>(control) == nullptr)
            return "the control " + std::to_string(id) + " is no text field";
        if (std::string covered = Covered(FindTop(window)); !covered.empty()) return covered;
        Later(control, [field = wxWeakRef<wxWindow>(control), text] {
            if (!field) return;
            field->SetFocus();
            // The text control sends its change as typing does.
            if (auto* edit = dynamic_cast<wxTextCtrl*>(field.get()))
                edit->SetValue(wxString::FromUTF8(text));
            else if (auto* combo = dynamic_cast<wxComboBox*>(field.get()))
                combo->SetValue(wxString::FromUTF8(text));
        });
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

namespace {

// A key's press and release as the display delivers them to a top-level window: the toolkit
// passes them to the window's focused control and on from there.
void SendKey(wxWindow* top, guint keyval) {
    auto* widget = static_cast<GtkWidget*>(top->GetHandle());
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    if (window == nullptr) return;
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        // Stamped with the time it is pressed, as a keyboard's key is: a key stamped with no
        // time was now and then lost after an earlier press of the same key.
        event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
        event->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
            count > 0) {
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            event->key.group = static_cast<guint8>(keys[0].group);
        }
        g_free(keys);
        gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

}  // namespace

namespace {

// The window takes the keyboard: it is the active one and the toolkit's focus is inside it.
bool HasKeyboard(wxTopLevelWindow* top) {
    if (top == nullptr || !top->IsActive()) return false;
    wxWindow* focus = wxWindow::FindFocus();
    return focus != nullptr && wxGetTopLevelParent(focus) == top;
}

}  // namespace

bool Journey::Key(const std::string& window, const std::string& key) {
    Step("key " + key + " in " + (window.empty() ? "main" : window), [&] { return ClosedBy(window, key); });
    const guint keyval = gdk_keyval_from_name(key.c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) {
        ADD_FAILURE() << "no key '" << key << "' on the keyboard";
        return false;
    }
    // A user types into the window that has the keyboard, clicking into it first when another
    // one had it (the one closed just now, say): a key sent to a window without the keyboard
    // reaches none of its handlers.
    bool raised = false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (ProgramAlive() && Clock::now() < deadline) {
        bool ready = false;
        RunOnGui([&] {
            wxTopLevelWindow* top = FindTop(window);
            ready = top == nullptr || HasKeyboard(top);
            if (!ready && !raised) {
                if (!journey::GiveKeyboard(top->GetHandle())) top->Raise();
                raised = true;
            }
        });
        if (ready) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string why = WhenFree([&]() -> std::string {
        wxTopLevelWindow* top = FindTop(window);
        if (top == nullptr) return "no window '" + window + "'";
        if (std::string covered = Covered(top); !covered.empty()) return covered;
        // Keys go to the window's focused field; one the program has not put on the screen yet
        // takes none (a page still being laid out on a loaded machine).
        if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top->GetHandle()));
            focus != nullptr && !gtk_widget_get_realized(focus))
            return kNotYet + "the focused field is not on the screen yet";
        Later(top, [target = wxWeakRef<wxWindow>(top), keyval] {
            if (target) SendKey(target, keyval);
        });
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::Choose(const std::string& window, int id, const std::string& item) {
    Step("choose '" + item + "' in " + std::to_string(id));
    const std::string why = WhenFree([&]() -> std::string {
        wxWindow* control = FindControl(FindTop(window), id);
        if (control != nullptr)
            if (std::string covered = Covered(FindTop(window)); !covered.empty()) return covered;
        if (auto* tree = dynamic_cast<wxTreeCtrl*>(control)) {
            // A tree: the item whose text is (or begins with) the item, depth first.
            wxTreeItemId found;
            const std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& at) {
                if (!at.IsOk() || found.IsOk()) return;
                const std::string text = Utf8(tree->GetItemText(at));
                if (at != tree->GetRootItem() && (text == item || text.rfind(item, 0) == 0)) found = at;
                wxTreeItemIdValue cookie;
                for (wxTreeItemId child = tree->GetFirstChild(at, cookie); child.IsOk();
                     child = tree->GetNextChild(at, cookie))
                    walk(child);
            };
            walk(tree->GetRootItem());
            if (!found.IsOk()) return "no item '" + item + "' in the tree " + std::to_string(id);
            Later(control, [field = wxWeakRef<wxWindow>(control), found] {
                auto* again = dynamic_cast<wxTreeCtrl*>(field.get());
                if (again == nullptr) return;
                // As a click on the item: it is shown and selected, and the tree tells its window.
                again->EnsureVisible(found);
                again->SelectItem(found);
            });
            return {};
        }
        if (auto* rows = dynamic_cast<wxListCtrl*>(control)) {
            // A list of rows: the row whose first column is (or begins with) the item.
            if (!control->IsShownOnScreen() || !control->IsEnabled())
                return kNotYet + ("the list " + std::to_string(id) + " can't be used");
            long found = -1;
            for (long i = 0; i < rows->GetItemCount() && found < 0; ++i)
                if (Utf8(rows->GetItemText(i)).rfind(item, 0) == 0) found = i;
            if (found < 0) return kNotYet + ("no row '" + item + "' in the list " + std::to_string(id));
            Later(control, [field = wxWeakRef<wxWindow>(control), found] {
                auto* again = dynamic_cast<wxListCtrl*>(field.get());
                if (again == nullptr) return;
                // As a click on the row: it is shown, selected and focused, and the list tells its window.
                again->EnsureVisible(found);
                again->SetItemState(found, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                    wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            });
            return {};
        }
        auto* list = dynamic_cast<wxItemContainer*>(control);
        if (list == nullptr) return "no list control " + std::to_string(id) + " in '" + window + "'";
        if (!control->IsShownOnScreen() || !control->IsEnabled())
            return kNotYet + ("the list " + std::to_string(id) + " can't be used");
        int index = -1;
        for (unsigned i = 0; i < list->GetCount() && index < 0; ++i)
            if (Utf8(list->GetString(i)) == item) index = static_cast<int>(i);
        for (unsigned i = 0; i < list->GetCount() && index < 0; ++i)
            if (Utf8(list->GetString(i)).rfind(item, 0) == 0) index = static_cast<int>(i);
        if (index < 0) {
            std::string all;
            for (unsigned i = 0; i < list->GetCount(); ++i) all += " '" + Utf8(list->GetString(i)) + "'";
            return "no item '" + item + "' in " + std::to_string(id) + ":" + all;
        }
        ChooseLater(control, index);
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::ClickCell(const std::string& window, int id, int row, int column) {
    Step("click cell " + std::to_string(row) + "," + std::to_string(column) + " of " + std::to_string(id));
    const std::string why = WhenFree([&]() -> std::string {
        controls::GridWindow* grid = nullptr;
        platform::ui::Point point;
        if (std::string out = ReachCell(window, id, row, column, grid, point); !out.empty()) return out;
        Later(grid, [target = wxWeakRef<wxWindow>(grid), point] {
            auto* again = dynamic_cast<controls::GridWindow*>(target.get());
            if (again == nullptr) return;
            again->Mouse(wxEVT_LEFT_DOWN, point);
            again->Mouse(wxEVT_LEFT_UP, point);
        });
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

std::vector<std::string> Journey::WriteLines(const std::vector<DriveWrite>& all, size_t from) {
    std::vector<std::string> lines;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name != "ResetWatchDogTimeOut")
            lines.push_back(all[i].name + " " + all[i].value + " " + all[i].result);
    return lines;
}

bool Journey::HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void Journey::RetryAndToldStoppedLate(const std::string& owner, const std::string& picture) {
    drive().Resume();
    ASSERT_TRUE(WaitFor([&] { return Drive("statusword").has_value(); }, kLong, "the drive back"));
    ASSERT_TRUE(AnswerPrompt(owner, "Target disconnected", "", "Retry"));
    ASSERT_TRUE(WaitForMessage("reconnected", kLong));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForPrompt(owner, "Drive stopped late", "stopped late", kLong));
    if (!picture.empty()) Picture(picture);
    ASSERT_TRUE(AnswerPrompt(owner, "Drive stopped late", "stopped late", "OK"));
}

void Journey::ExpectStoppedAndQuiet(const std::string& what, const std::string& after) {
    ExpectQuiet(what, after, false);
}

void Journey::ExpectQuiet(const std::string& what, const std::string& after, bool disabled, int quietMs) {
    // The writes that end what was stopped may still arrive this long after the drive came to rest.
    constexpr auto kSettle = std::chrono::milliseconds(1500);
    const auto quiet = std::chrono::milliseconds(quietMs);
    // How the drive reads: "disabled", "enabled" or "at <position>"; nothing when it did not answer.
    const auto look = [&]() -> std::optional<std::string> {
        const std::optional<int64_t> status = Drive("statusword");
        if (!status) return std::nullopt;
        if (!IsOperationEnabled(*status)) return std::string("disabled");
        if (disabled) return std::string("enabled");
        const std::optional<int64_t> at = Drive("ActualPosition");
        if (!at) return std::nullopt;
        return "at " + std::to_string(*at);
    };
    const auto atRest = [&](const std::optional<std::string>& state) {
        return state && (disabled ? *state == "disabled" : *state != "enabled");
    };
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };

    // At rest: the same reading twice in a row.
    const int restWithin = kLong;
    std::optional<std::string> state;
    for (const auto deadline = Clock::now() + std::chrono::milliseconds(restWithin);; pause()) {
        const std::optional<std::string> seen = look();
        if (atRest(seen) && seen == state) break;
        state = seen;
        if (Clock::now() > deadline) {
            ADD_FAILURE() << what << ": the drive "
                          << (disabled ? "still enabled" : "neither at rest nor disabled") << " "
                          << restWithin << " ms after " << after;
            return;
        }
    }

    // From here on nothing may be written once the settling time is over, and the drive stays as it
    // is; the check ends when both have held for the quiet time since the last write or motion.
    const auto restAt = Clock::now();
    auto lastChange = restAt;
    std::optional<size_t> settled;
    size_t written = WriteLines(DriveWrites(), 0).size();
    for (const auto deadline = restAt + kSettle + std::chrono::milliseconds(kLong);; pause()) {
        const auto now = Clock::now();
        const std::vector<DriveWrite> all = DriveWrites();
        if (!settled && now - restAt >= kSettle) settled = all.size();
        if (settled) {
            const std::vector<std::string> late = WriteLines(all, *settled);
            if (!late.empty()) {
                ADD_FAILURE() << what << ": written after " << after << ": "
                              << ::testing::PrintToString(late);
                return;
            }
        }
        if (const size_t lines = WriteLines(all, 0).size(); lines != written) {
            written = lines;
            lastChange = now;
        }
        if (const std::optional<std::string> seen = look(); seen && seen != state) {
            if (disabled) {
                ADD_FAILURE() << what << ": the drive enabled again after " << after;
                return;
            }
            state = seen;
            lastChange = now;
        }
        if (settled && atRest(state) && now - lastChange >= quiet) return;
        if (now > deadline) {
            ADD_FAILURE() << what << ": the motor did not stay at rest after " << after << " (last read "
                          << *state << ")";
            return;
        }
    }
}

bool Journey::SelectCell(const std::string& window, int id, int row, int column) {
    const auto marked = [&] {
        return OnGui([&] {
            controls::GridWindow* grid = GridOf(FindControl(FindTop(window), id));
            return grid != nullptr && row < grid->Grid()->GetRowCount() &&
                   column < grid->Grid()->GetColumnCount() && grid->Grid()->IsCellSelected(row, column);
        });
    };
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (!ClickCell(window, id, row, column)) return false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kLong / 2);
        while (Clock::now() < deadline) {
            if (marked()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ADD_FAILURE() << "row " << row << " of grid " << id << " in '" << window << "' never showed marked";
    return false;
}

bool Journey::ChooseInCell(const std::string& window, int id, int row, int column, const std::string& item) {
    Step("choose '" + item + "' in cell " + std::to_string(row) + "," + std::to_string(column) + " of " +
         std::to_string(id));
    std::string why = WhenFree([&]() -> std::string {
        controls::GridWindow* grid = nullptr;
        platform::ui::Point point;
        if (std::string out = ReachCell(window, id, row, column, grid, point); !out.empty()) return out;
        // A double click as the desktop sends it; on the cell that has the focus already one click
        // opens the list (the second would land in the list).
        const controls::CCellID focus = grid->Grid()->GetFocusCell();
        const bool once = focus.row == row && focus.col == column;
        Later(grid, [target = wxWeakRef<wxWindow>(grid), point, once] {
            auto* again = dynamic_cast<controls::GridWindow*>(target.get());
            if (again == nullptr) return;
            again->Mouse(wxEVT_LEFT_DOWN, point);
            again->Mouse(wxEVT_LEFT_UP, point);
            if (once || !target || OpenCellList(again) != nullptr) return;
            again->Mouse(wxEVT_LEFT_DCLICK, point);
            if (target) again->Mouse(wxEVT_LEFT_UP, point);
        });
        return {};
    });
    if (!why.empty()) {
        ADD_FAILURE() << why;
        return false;
    }
    if (!WaitFor([&] { return OpenCellList(GridOf(FindControl(FindTop(window), id))) != nullptr; }, kLong,
                 "the cell's drop-down list"))
        return false;
    why = WhenFree([&]() -> std::string {
        controls::CInPlaceList* list = OpenCellList(GridOf(FindControl(FindTop(window), id)));
        if (list == nullptr) return "the cell's list closed by itself";
        int index = -1;
        std::string all;
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            all += " '" + Utf8(list->GetString(i)) + "'";
            if (index < 0 && Utf8(list->GetString(i)) == item) index = static_cast<int>(i);
        }
        if (index < 0) return "no item '" + item + "' in the cell's list:" + all;
        // The click lands in the dropped list while it shows (it holds the input then).
        wxWindow* dropped = list->IsPopupShown() ? list->GetPopupWindow() : nullptr;
        Later(dropped != nullptr ? dropped : list, [field = wxWeakRef<wxWindow>(list), index] {
            auto* again = dynamic_cast<controls::CInPlaceList*>(field.get());
            if (again == nullptr || again->HasEnded()) return;
            // The click on the item in the dropped list: the list takes it and closes.
            again->SetSelection(index);
            wxCommandEvent picked(wxEVT_COMBOBOX, again->GetId());
            picked.SetEventObject(again);
            picked.SetInt(index);
            again->GetEventHandler()->ProcessEvent(picked);
            if (again->IsPopupShown()) again->Dismiss();
            // Enter leaves the cell (released, as the editor takes it).
            wxWindow* keys = again->GetTextCtrl() != nullptr && !again->IsDropList()
                                 ? static_cast<wxWindow*>(again->GetTextCtrl())
                                 : static_cast<wxWindow*>(again);
            wxKeyEvent enter(wxEVT_KEY_UP);
            enter.m_keyCode = WXK_RETURN;
            enter.SetEventObject(keys);
            keys->GetEventHandler()->ProcessEvent(enter);
        });
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty() &&
           WaitFor([&] { return OpenCellList(GridOf(FindControl(FindTop(window), id))) == nullptr; }, kLong,
                   "the cell's list closed");
}

bool Journey::OpenCellEditing(const std::string& window, int id, int row, int column, bool last) {
    const auto editor = [&] { return OpenCellEditor(GridOf(FindControl(FindTop(window), id))); };
    std::string why = WhenFree([&]() -> std::string {
        controls::GridWindow* grid = nullptr;
        platform::ui::Point point;
        if (std::string out = ReachCell(window, id, row, column, grid, point); !out.empty()) return out;
        if (!grid->Grid()->IsCellEditable(row, column)) return "the cell takes no typing";
        // A click, then a double click as the desktop sends it: the cell's editor opens. The
        // click also brings its window to the front when another one (the trigger window
        // beside a sheet) has the keyboard: that one's focus would close the editor.
        Later(grid, [target = wxWeakRef<wxWindow>(grid), point] {
            auto* again = dynamic_cast<controls::GridWindow*>(target.get());
            if (again == nullptr) return;
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(again));
                top != nullptr && !top->IsActive())
                top->Raise();
            again->Mouse(wxEVT_LEFT_DOWN, point);
            again->Mouse(wxEVT_LEFT_UP, point);
            if (!target || OpenCellEditor(again) != nullptr) return;
            again->Mouse(wxEVT_LEFT_DCLICK, point);
            if (target) again->Mouse(wxEVT_LEFT_UP, point);
        });
        return {};
    });
    if (!why.empty()) {
        ADD_FAILURE() << why;
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(last ? kLong : kLong / 2);
    for (;;) {
        if (OnGui([&] { return editor() != nullptr; })) return true;
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last && WaitFor([&] { return editor() != nullptr; }, 0, "the cell's editor");
}

bool Journey::EditCell(const std::string& window, int id, int row, int column) {
    Step("open cell " + std::to_string(row) + "," + std::to_string(column) + " of " + std::to_string(id));
    return OpenCellEditing(window, id, row, column, true);
}

bool Journey::TypeInCell(const std::string& window, int id, int row, int column, const std::string& text) {
    Step("type '" + text + "' in cell " + std::to_string(row) + "," + std::to_string(column) + " of " +
         std::to_string(id));
    const auto editor = [&] { return OpenCellEditor(GridOf(FindControl(FindTop(window), id))); };
    const auto quietly = [](const std::function<bool()>& look, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (OnGui(look)) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // A focus change the desktop delivers late (a box closed a moment ago) can close the editor
    // before the text reaches it: the user then sees the cell unchanged and clicks it again.
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt == kTries;
        if (!OpenCellEditing(window, id, row, column, last)) {
            if (!last) continue;
            return false;
        }
        // 0 while the text is on its way, 1 once typed, -1 when the editor had gone.
        auto typed = std::make_shared<std::atomic<int>>(0);
        std::string why = WhenFree([&]() -> std::string {
            controls::CInPlaceEdit* edit = editor();
            if (edit == nullptr) return "the cell's editor closed by itself";
            Later(edit, [field = wxWeakRef<wxWindow>(edit), text, typed] {
                auto* again = dynamic_cast<controls::CInPlaceEdit*>(field.get());
                if (again == nullptr || again->HasEnded()) {
                    *typed = -1;
                    return;
                }
                // Typed over the selected text, then Enter leaves the cell.
                again->SetValue(wxString::FromUTF8(text));
                *typed = 1;
                wxKeyEvent enter(wxEVT_KEY_DOWN);
                enter.m_keyCode = WXK_RETURN;
                enter.SetEventObject(again);
                again->GetEventHandler()->ProcessEvent(enter);
            });
            return {};
        });
        if (why.empty() && !quietly([&] { return *typed != 0; }, kLong))
            why = "the text never reached the editor";
        if (why.empty() && *typed < 0) why = "the cell's editor closed by itself";
        if (!why.empty()) {
            if (!last) continue;
            ADD_FAILURE() << why;
            return false;
        }
        return WaitFor([&] { return editor() == nullptr; }, kLong, "the cell's editor closed");
    }
}

bool Journey::Answer(const std::string& button) {
    uint64_t answered = 0;
    if (!PressAnswer(button, &answered)) return false;
    // Answered, the box goes (or another comes over it) before the user does anything else.
    return WaitFor(
        [&] {
            const auto& entries = ModalEntries();
            return entries.empty() || entries.back() != answered;
        },
        kLong, "the dialog answered with '" + button + "' gone");
}

bool Journey::PressAnswer(const std::string& button, uint64_t* pressed) {
    Step("answer " + button, [] { return ModalStack().empty() ? nullptr : ModalStack().back(); });
    uint64_t answered = 0;
    const std::string why = WhenFree([&]() -> std::string {
        auto& stack = ModalStack();
        if (stack.empty()) return "no dialog to answer with '" + button + "'";
        wxDialog* top = stack.back();
        answered = ModalEntries().back();
        if (wxWindow* wxButton = FindButton(top, button)) {
            if (!wxButton->IsEnabled()) return kNotYet + ("the button '" + button + "' is disabled");
            Press(wxButton);
            return {};
        }
        // A message box of the toolkit: its own buttons.
        std::vector<GtkWidget*> buttons;
        if (auto* widget = static_cast<GtkWidget*>(top->GetHandle())) GtkButtons(widget, buttons);
        std::string labels;
        for (GtkWidget* b : buttons) {
            if (GtkButtonLabel(b) == button) {
                PressGtk(top, b);
                return {};
            }
            labels += " '" + GtkButtonLabel(b) + "'";
        }
        return "no button '" + button + "' in '" + TitleOf(top) + "':" + labels;
    });
    if (!why.empty()) {
        ADD_FAILURE() << why;
        return false;
    }
    if (pressed != nullptr) *pressed = answered;
    return true;
}

std::vector<std::string> Journey::CutTexts(const std::string& window) {
    return OnGui([&] {
        wxTopLevelWindow* top = FindTop(window);
        return top != nullptr ? journey::CutTexts(top)
                              : std::vector<std::string>{"no window '" + window + "'"};
    });
}

bool Journey::TextsWhole(const std::string& window, const std::string& what) {
    std::vector<std::string> cut;
    if (WaitFor(
            [&] {
                cut = CutTexts(window);
                return cut.empty();
            },
            kLong, what))
        return true;
    ADD_FAILURE() << what << ": " << ::testing::PrintToString(cut);
    return false;
}

bool Journey::WaitForPrompt(const std::string& owner, const std::string& title, const std::string& text,
                            int ms) {
    auto why = std::make_shared<std::string>();
    const bool seen = WaitFor(
        [&] {
            wxTopLevelWindow* prompt = FindPrompt(owner, title, text, *why);
            if (prompt != nullptr) *why = NotInFront(prompt);
            return prompt != nullptr && why->empty();
        },
        ms, "the prompt '" + title + "' of '" + owner + "' in front");
    if (!seen) ADD_FAILURE() << *why;
    if (seen) PictureNew("prompt " + title);
    return seen;
}

bool Journey::AnswerPrompt(const std::string& owner, const std::string& title, const std::string& text,
                           const std::string& button) {
    if (!PressInPrompt(owner, title, text, button)) return false;
    return WaitFor(
        [&] {
            std::string why;
            return FindPrompt(owner, title, text, why) == nullptr;
        },
        kLong, "the prompt '" + title + "' answered with '" + button + "' gone");
}

bool Journey::PressInPrompt(const std::string& owner, const std::string& title, const std::string& text,
                            const std::string& button) {
    if (!WaitForPrompt(owner, title, text, kLong)) return false;
    Step("press '" + button + "' in '" + title + "'", [&] {
        std::string missing;
        return FindPrompt(owner, title, text, missing);
    });
    const std::string why = WhenFree([&]() -> std::string {
        std::string missing;
        wxTopLevelWindow* prompt = FindPrompt(owner, title, text, missing);
        if (prompt == nullptr) return missing;
        if (wxWindow* wxButton = FindButton(prompt, button)) {
            if (!wxButton->IsEnabled()) return kNotYet + ("the button '" + button + "' is disabled");
            Press(wxButton);
            return {};
        }
        std::vector<GtkWidget*> buttons;
        if (auto* widget = static_cast<GtkWidget*>(prompt->GetHandle())) GtkButtons(widget, buttons);
        std::string labels;
        for (GtkWidget* b : buttons) {
            if (GtkButtonLabel(b) == button) {
                PressGtk(prompt, b);
                return {};
            }
            labels += " '" + GtkButtonLabel(b) + "'";
        }
        return "no button '" + button + "' in '" + TitleOf(prompt) + "':" + labels;
    });
    if (!why.empty()) {
        ADD_FAILURE() << why;
        return false;
    }
    return true;
}

namespace {

// The window's place on the screen, or null when it has left the screen by now: a close box can
// only be pressed on a window the user still sees, not on one already on its way out.
GdkWindow* OnScreen(const wxWeakRef<wxWindow>& window) {
    // Not IsShown(): a message box the toolkit runs itself never says it is.
    if (!window || window->IsBeingDeleted()) return nullptr;
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (widget == nullptr || !gtk_widget_get_mapped(widget)) return nullptr;
    return gtk_widget_get_window(widget);
}

// What the window manager sends when the close box is pressed, handled at once: the toolkit drops
// it if the program holds the input by the time it comes.
void PressCloseBox(wxTopLevelWindow* top) {
    Later(top, [window = wxWeakRef<wxWindow>(top)] {
        GdkWindow* shown = OnScreen(window);
        if (shown == nullptr) return;
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(shown));
        event->any.send_event = TRUE;
        gtk_main_do_event(event);
        gdk_event_free(event);
    });
}

}  // namespace

bool Journey::Dismiss() {
    return DismissTop(true);
}

bool Journey::DismissTop(bool mustBeThere) {
    Step("close the window on top", [] {
        const std::vector<wxTopLevelWindow*> tops = ShownTops();
        return tops.empty() ? nullptr : tops.front();
    });
    const std::string why = WhenFree([&]() -> std::string {
        const std::vector<wxTopLevelWindow*> tops = ShownTops();
        if (tops.empty() || tops.front() == MainFrame()) return mustBeThere ? "no window to close" : "";
        PressCloseBox(tops.front());
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::Dismiss(const std::string& title) {
    Step("close " + title + " by its close box", [&] { return FindTop(title); });
    const std::string why = WhenFree([&]() -> std::string {
        wxTopLevelWindow* top = FindTop(title);
        if (top == nullptr || top == MainFrame()) return "no window '" + title + "' to close";
        PressCloseBox(top);
        return {};
    });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::CloseWindows() {
    for (int round = 0; round < 8; ++round) {
        const size_t count = Windows().size();
        if (count <= 1) return true;
        // A window may have closed by itself since it was counted (a wait window at the end of
        // its work): then there is nothing on top to close.
        if (!DismissTop(false)) return false;
        // A window may first stop what it runs in the drive (the oscilloscope its capture).
        if (!WaitFor([&] { return ShownTops().size() < count; }, kLong, "the window on top closed"))
            return false;
    }
    return Windows().size() <= 1;
}

namespace {

// A mouse event as the toolkit delivers it to the window under the pointer.
void SendMouse(wxWindow* window, wxEventType type, wxPoint at, bool leftDown) {
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetPosition(at);
    event.m_leftDown = leftDown;
    window->GetEventHandler()->ProcessEvent(event);
}

struct MouseStep {
    wxEventType type;
    double x, y;
    bool leftDown;
};

// Why the mouse can't act on the control at the first step's point; empty when it can (then the
// events go to it, one after the other, as one gesture).
std::string MouseGesture(const std::string& window, int id, const std::vector<MouseStep>& steps,
                         wxWindow* (*find)(wxTopLevelWindow*, int) = FindControl) {
    wxTopLevelWindow* top = FindTop(window);
    wxWindow* control = find(top, id);
    if (control == nullptr) return "no control " + std::to_string(id) + " in '" + window + "'";
    if (!control->IsShownOnScreen() || !control->IsEnabled())
        return kNotYet + ("the control " + std::to_string(id) + " can't be used");
    if (std::string covered = Covered(top); !covered.empty()) return covered;
    const wxSize size = control->GetClientSize();
    const auto at = [size](double fx, double fy) {
        return wxPoint(static_cast<int>(fx * size.x), static_cast<int>(fy * size.y));
    };
    wxWindow* under = WindowAtPoint(control->ClientToScreen(at(steps.front().x, steps.front().y)));
    if (under != control)
        return "the control " + std::to_string(id) + " lies under " +
               (under != nullptr ? Utf8(wxString(under->GetClassInfo()->GetClassName()))
                                 : std::string("nothing"));
    std::vector<std::pair<wxEventType, std::pair<wxPoint, bool>>> events;
    for (const MouseStep& step : steps) events.push_back({step.type, {at(step.x, step.y), step.leftDown}});
    Later(control, [target = wxWeakRef<wxWindow>(control), events] {
        for (const auto& [type, where] : events)
            if (target) SendMouse(target, type, where.first, where.second);
    });
    return {};
}

}  // namespace

bool Journey::MouseDrag(const std::string& window, int id, double fromX, double fromY, double toX,
                        double toY) {
    Step("drag in " + std::to_string(id));
    std::vector<MouseStep> steps{{wxEVT_LEFT_DOWN, fromX, fromY, true}};
    for (int i = 1; i <= 8; ++i)
        steps.push_back({wxEVT_MOTION, fromX + (toX - fromX) * i / 8, fromY + (toY - fromY) * i / 8, true});
    steps.push_back({wxEVT_LEFT_UP, toX, toY, false});
    const std::string why = WhenFree([&] { return MouseGesture(window, id, steps); });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

bool Journey::DoubleClick(const std::string& window, int id, double x, double y) {
    Step("double click in " + std::to_string(id));
    const std::vector<MouseStep> steps{{wxEVT_LEFT_DOWN, x, y, true},
                                       {wxEVT_LEFT_UP, x, y, false},
                                       {wxEVT_LEFT_DCLICK, x, y, true},
                                       {wxEVT_LEFT_UP, x, y, false}};
    const std::string why = WhenFree([&] { return MouseGesture(window, id, steps); });
    if (!why.empty()) ADD_FAILURE() << why;
    return why.empty();
}

// The colour picker of that id (it sits in a place holder of the same id).
wxWindow* FindPicker(wxTopLevelWindow* top, int id) {
    if (top == nullptr) return nullptr;
    std::vector<wxWindow*> all;
    Descendants(top, all);
    for (wxWindow* w : all)
        if (w->GetId() == id && dynamic_cast<controls::CColourPicker*>(w) != nullptr) return w;
    return nullptr;
}

bool Journey::PickColour(const std::string& window, int id, const std::string& colour) {
    Step("colour '" + colour + "' in " + std::to_string(id));
    const auto& table = controls::CColourPopup::Table();
    int index = -1;
    for (int i = 0; i < controls::CColourPopup::kColours; ++i)
        if (colour == table[static_cast<size_t>(i)].name) index = i;
    if (index < 0) {
        ADD_FAILURE() << "no colour '" << colour << "' in the palette";
        return false;
    }
    const auto picker = [&] {
        return dynamic_cast<controls::CColourPicker*>(FindPicker(FindTop(window), id));
    };
    const auto popup = [&]() -> controls::CColourPopup* {
        controls::CColourPicker* p = picker();
        if (p == nullptr || !p->IsPopupOpen() || p->Popup() == nullptr) return nullptr;
        return p->Popup()->IsShownOnScreen() ? p->Popup() : nullptr;
    };
    // The palette holds the mouse while it is open; another program's hold on the shared display
    // may close it unchosen: the user opens it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string why = WhenFree([&] {
            return MouseGesture(window, id, {{wxEVT_LEFT_UP, 0.5, 0.5, false}}, FindPicker);
        });
        if (!why.empty()) {
            ADD_FAILURE() << why;
            return false;
        }
        if (!WaitFor([&] { return popup() != nullptr; }, kLong, "the colour palette")) return false;
        OnGui([&] {
            controls::CColourPopup* palette = popup();
            if (palette == nullptr) return;
            const platform::ui::Rect r = palette->BoxRect(index);
            const wxPoint middle((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            // The palette holds the pointer while it is open: the mouse's events go to it, above
            // the modal dialog that opened it.
            wxTheApp->CallAfter([target = wxWeakRef<wxWindow>(palette), middle] {
                if (target) SendMouse(target, wxEVT_MOTION, middle, false);
                if (target) SendMouse(target, wxEVT_LEFT_UP, middle, false);
            });
        });
        if (!WaitFor([&] { return popup() == nullptr; }, kLong, "the colour palette closed")) return false;
        if (OnGui([&] {
                return picker() != nullptr &&
                       picker()->GetColour() == table[static_cast<size_t>(index)].colour;
            }))
            return true;
    }
    ADD_FAILURE() << "the colour '" << colour << "' was not taken";
    return false;
}

bool Journey::ChooseFile(const fs::path& file) {
    Step("file " + file.filename().string());
    const auto type = [&]() -> std::string {
        auto& stack = ModalStack();
        auto* dialog = stack.empty() ? nullptr : dynamic_cast<wxFileDialogBase*>(stack.back());
        if (dialog == nullptr) return "no file dialog to type '" + file.string() + "' into";
        auto* chooser = GTK_FILE_CHOOSER(dialog->GetHandle());
        if (dialog->HasFlag(wxFD_SAVE)) {
            gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
        } else {
            gtk_file_chooser_set_filename(chooser, file.c_str());
        }
        return {};
    };
    const auto holds = [&] {
        auto& stack = ModalStack();
        auto* dialog = stack.empty() ? nullptr : dynamic_cast<wxFileDialogBase*>(stack.back());
        if (dialog == nullptr) return false;
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog->GetHandle()));
        const bool same = name != nullptr && fs::path(name) == file;
        g_free(name);
        return same;
    };
    // The chooser takes the name in once it has read the folder; a folder it was still reading
    // may replace the name, and the user types it again.
    const auto take = [&]() -> bool {
        bool taken = false;
        for (const auto until = Clock::now() + std::chrono::milliseconds(kLong);
             !taken && Clock::now() < until;) {
            if (const std::string why = OnGui(type); !why.empty()) {
                ADD_FAILURE() << why;
                return false;
            }
            for (const auto again = Clock::now() + std::chrono::seconds(2); !taken && Clock::now() < again;) {
                taken = OnGui(holds);
                if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return taken || WaitFor(holds, 0, "the file dialog holding " + file.string());
    };
    // The dialog on top, by its entry in the modal stack (0: none).
    const auto innermost = [] {
        const auto& entries = ModalEntries();
        auto& stack = ModalStack();
        const bool files = !stack.empty() && dynamic_cast<wxFileDialogBase*>(stack.back()) != nullptr;
        return files ? entries.back() : uint64_t{0};
    };
    const auto open = [](uint64_t entry) {
        const auto& entries = ModalEntries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    for (const auto until = Clock::now() + std::chrono::milliseconds(kLong);;) {
        if (!take()) return false;
        const uint64_t entry = OnGui(innermost);
        bool save = false;
        const std::string accepted = WhenFree([&]() -> std::string {
            auto& stack = ModalStack();
            auto* dialog = stack.empty() ? nullptr : dynamic_cast<wxFileDialogBase*>(stack.back());
            if (dialog == nullptr) return "the file dialog went before it was accepted";
            save = dialog->HasFlag(wxFD_SAVE);
            Respond(dialog, GTK_RESPONSE_ACCEPT);
            return {};
        });
        if (!accepted.empty()) {
            ADD_FAILURE() << accepted;
            return false;
        }
        // A save dialog may stay to ask about overwriting. An open dialog whose folder, read late,
        // took the selection away keeps its place and ignores the accept, as it does for a user,
        // who chooses the file again.
        if (save || entry == 0) return true;
        const auto gone = Clock::now() + std::chrono::seconds(5);
        while (OnGui([&] { return open(entry) && innermost() == entry; }) && Clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!OnGui([&] { return open(entry) && innermost() == entry; }) || Clock::now() > until) return true;
        Step("file " + file.filename().string() + " again: the dialog kept its place");
    }
}

bool Journey::AnswerCsvDecimalSymbol(const std::string& owner, const fs::path& csv) {
    if (!WaitForPrompt(owner, "CSV file export", "decimal symbol", kLong)) return false;
    const std::vector<std::string> asked = Messages();
    if (!asked.empty() && asked.front().find("Confirm?") != std::string::npos &&
        !AnswerPrompt(owner, "CSV file export", "Confirm?", "No"))
        return false;
    return AnswerPrompt(owner, "CSV file export", "full-stop decimal symbol", "No") &&
           WaitFor([&] { return fs::exists(csv); }, kLong, "the CSV file written");
}

// ---------------------------------------------------------------- the drive

std::vector<std::string> Journey::Browsed() {
    std::vector<std::string> pages;
    std::ifstream in(world().BrowsedPages());
    for (std::string line; std::getline(in, line);) pages.push_back(line);
    return pages;
}

bool Journey::WaitForBrowsed(const std::string& page, size_t before, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const std::vector<std::string> pages = Browsed();
        for (size_t i = before; i < pages.size(); ++i)
            if (Contains(pages[i], page)) return true;
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string all;
    for (const std::string& shown : Browsed()) all += "\n  " + shown;
    ADD_FAILURE() << "the browser was not asked for " << page << "; it showed:" << all;
    return false;
}

bool Journey::WaitForDrive(const std::string& variable, const std::function<bool(int64_t)>& ok, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::optional<int64_t> last;
    for (;;) {
        last = Drive(variable);
        if (last && ok(*last)) return true;
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the drive's " << variable << " did not get there within " << ms << " ms; last "
                  << (last ? std::to_string(*last) : std::string("unread"));
    return false;
}

bool IsOperationEnabled(int64_t statusword) {
    return (statusword & 0x6F) == 0x27;
}

bool IsSwitchOnDisabled(int64_t statusword) {
    return (statusword & 0x4F) == 0x40;
}

bool IsFault(int64_t statusword) {
    return (statusword & 0x4F) == 0x08;
}

// ---------------------------------------------------------------- common roads

bool Journey::ConnectOverSerial() {
    if (!WaitForWindow("Device connection")) return false;
    if (!Choose("Device connection", app::IDC_CONNECT_PORT, "SIM0")) return false;
    if (!Type("Device connection", app::IDC_CONNECT_NODE, "1")) return false;
    if (!Click("Device connection", "Connect")) return false;
    return WaitForMainPage();
}

bool Journey::ConnectOverTcp() {
    if (!WaitForWindow("Device connection")) return false;
    // The communication box: Modbus TCP.
    if (!Choose("Device connection", app::IDC_CONNECT_PORT, "Mirel")) return false;
    if (!Type("Device connection", app::IDC_CONNECT_ADDRESS, "127.0.0.1")) return false;
    if (!Type("Device connection", app::IDC_CONNECT_NODE, "1")) return false;
    if (!Click("Device connection", "Connect")) return false;
    return WaitForMainPage();
}

bool Journey::RestartProgram() {
    Step("restart the program", [] { return MainFrame(); });
    int starts = 0;
    {
        std::lock_guard lock(Life().mutex);
        starts = Life().starts;
        Life().restart = true;
    }
    CloseProgram();
    std::unique_lock lock(Life().mutex);
    if (Life().alive && Life().starts == starts) {
        Life().restart = false;
        ADD_FAILURE() << "the program did not end";
        return false;
    }
    if (!Life().changed.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return Life().starts > starts && Life().alive; })) {
        ADD_FAILURE() << "the program did not start again within 60 s";
        return false;
    }
    return true;
}

bool Journey::RestartProgram(const std::vector<std::string>& arguments, const std::function<bool()>& end) {
    {
        std::lock_guard lock(Life().mutex);
        Life().arguments = arguments;
    }
    return RestartProgram(end);
}

bool Journey::RestartProgram(const std::function<bool()>& end) {
    Step("end the program and start it again", [] { return MainFrame(); });
    int starts = 0;
    {
        std::lock_guard lock(Life().mutex);
        starts = Life().starts;
        Life().restart = true;
    }
    if (!end()) {
        std::lock_guard lock(Life().mutex);
        Life().restart = false;
        return false;
    }
    std::unique_lock lock(Life().mutex);
    if (!Life().changed.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return Life().starts > starts && Life().alive; })) {
        Life().restart = false;
        ADD_FAILURE() << "the program did not end and start again within 60 s";
        return false;
    }
    return true;
}

std::vector<std::string> Journey::DialogsShown() {
    std::lock_guard lock(DialogsShownSoFar().mutex);
    return DialogsShownSoFar().titles;
}

bool Journey::WaitForMainPage(int ms) {
    return WaitForText(
        "", app::IDC_MAIN_IDENTITY, [](const std::string& t) { return !t.empty(); }, ms,
        "the drive's identity on the main page");
}

}  // namespace journey
