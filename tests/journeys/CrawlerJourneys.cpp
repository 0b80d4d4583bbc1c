// The crawler: from the main window, every menu command's window, every tab and page of every
// sheet, and every button, check box and list that starts no motion, pressed as a user does, once
// with the drive answering and once with it falling silent as each window opens. It reads the
// menus, tabs and controls from the windows themselves, so a new window is walked without a new
// row. On every window and every press: the window thread began no wire exchange, at most one
// message box shows and the window in use owns it, every window lies inside a 1280 x 1024 screen
// with its texts whole, and the toolkit complains of nothing (the journey's own end checks that).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>

#include "app/MainDlgStatus.h"
#include "platform/WireTell.h"
#include "scope/OscCursors.h"
#include "tests/journeys/Journey.h"
#include "tests/journeys/Pulse.h"
#include "tests/support/WindowWatch.h"

using namespace journey;

namespace {

// The drive families, each by the description its simulated drive is built by; the seed turns
// which answer each prompt gets, so that the families between them give every answer.
struct CrawlFamily {
    const char* description;
    int seed;
};

// A part of a family's walk, an entry of its own: the main window (with `main`), the menu
// commands `menu` picks, and of the window each of them opens the pages of run `slice` of
// `slices` (the pages cut in even runs, in their order). The oscilloscope's windows are walked
// only with `scope` (elsewhere they are only looked at: the tools' parts walk them).
struct CrawlPart {
    bool (*menu)(const std::vector<std::string>&) = nullptr;
    bool main = false;
    int slice = 0;
    int slices = 1;
    bool scope = false;
};

// What the crawler leaves alone, by the label the user reads (a menu command's, a toolbar
// button's tip or a control's), and why. Motion has journeys of its own (a Stop is final by
// construction), and so do the commands that end the session or the program.
struct CrawlSkip {
    const char* label;
    const char* why;
};
const CrawlSkip kCrawlSkips[] = {
    {"New connection...", "ends the session (ConnectJourneys)"},
    {"New connection", "ends the session (ConnectJourneys)"},
    {"Exit", "ends the program"},
    {"Drive enable", "starts a motion (MotionJourneys)"},
    {"Xul enable", "starts the regulator (RegulatorJourneys)"},
    {"Enable", "starts a motion (MotionJourneys)"},
    {"Enable motor", "starts a motion (MotionTestJourneys)"},
    {"Start", "starts a motion (MotionTestJourneys, TuningMotionJourneys)"},
    {"Run", "starts a motion on a tuning page (TuningMotionJourneys)"},
    {"Test", "starts a motion (MotionTestJourneys)"},
    {"Test motor polarity", "starts a motion (MotionTestJourneys)"},
    {"Jog +", "starts a motion"},
    {"Jog -", "starts a motion"},
    // The window's own end: each window is closed by its close box once walked.
    {"OK", "closes the window (walked last, by its close box)"},
    {"Cancel", "closes the window (walked last, by its close box)"},
    {"Close", "closes the window (walked last, by its close box)"},
};

// Controls of the main window the crawler leaves alone, by their id (their label says "on/off").
struct CrawlSkipId {
    int id;
    const char* why;
};
const CrawlSkipId kCrawlMainSkips[] = {
    {app::IDC_MAIN_ENABLE_BUTTON, "enables the drive: starts a motion (MotionJourneys)"},
};

// The trigger window's Run starts a capture, not a motion.
bool CrawlSkipped(const std::string& window, const std::string& label, int id = 0) {
    if (window.empty())
        for (const CrawlSkipId& s : kCrawlMainSkips)
            if (id == s.id) return true;
    if (label == "Run" && window.rfind("Trigger", 0) == 0) return false;
    for (const CrawlSkip& s : kCrawlSkips)
        if (label == s.label) return true;
    return false;
}

// Faults the crawler found in windows being mended elsewhere, or left for later: told, not failed,
// each by (a part of) the place it shows at, (a part of) what is wrong, and why it is let through.
// Each is listed in the report of the change that added it; remove a row once its fault is gone.
struct CrawlKnown {
    const char* where;
    const char* fault;
    const char* why;
};
const std::vector<CrawlKnown> kCrawlKnown = {};

// Choice lists whose entries may repeat as the user expects them to, by (a part of) the place they
// show at and the control's id, and why.
struct CrawlRepeat {
    const char* where;
    int id;
    const char* why;
};
const std::vector<CrawlRepeat> kCrawlRepeats = {
    {"Oscilloscope", scope::CdlgOscCursors::IDC_Y_REFERENCE,
     "an entry a capture channel: two channels may capture the same variable"},
};

// Menu commands whose answer a worker brings after the command has returned: the walk waits for
// it (any of the titles) before it goes on, or it would come in the way of the next command.
struct CrawlLateAnswer {
    const char* command;
    std::vector<std::string> titles;
};
const CrawlLateAnswer kCrawlLateAnswers[] = {
    {"Check firmware updates", {"No update available", "An update is available"}},
};

// The program's own prompts of a silent walk, answered wherever they show (over a press, a tab, a
// close, in front of whichever window was in use as the drive came back): the loss of the drive,
// and the note that a stop the drive did not get was written once it answered again.
constexpr const char* kLost = "Target disconnected";
constexpr const char* kStoppedLate = "Drive stopped late";

// A walk never goes deeper than a window a press in a window a menu opened opened.
constexpr int kCrawlDeepest = 2;
// A page's presses at most (a list that fills itself anew at each choice would go on).
constexpr int kCrawlPressesPerPage = 120;
// The runs the setup sheet's and the tuning sheet's pages are walked in, each an entry.
constexpr int kCrawlSetupRuns = 5;
constexpr int kCrawlTuningRuns = 4;
// The setup sheet's pages one by one: the most a family's sheet has (the servo drive's).
constexpr int kCrawlSetupPages = 11;

}  // namespace

class Crawler : public Journey {
  protected:
    void TearDown() override {
        // The program closes with the drive answering, and with no loss prompt left over: one the
        // close meets is the program's to ask and the journey's end answers it.
        ending_ = true;
        if (silent_) Reconnect();
        if (const int pauses = windowtest::StopWindowWatch(); pauses > 0)
            std::printf("crawler: the window thread stood still %d times; its stacks: %s\n", pauses,
                        watchLog_.c_str());
        if (pulse_ != nullptr) {
            std::printf(
                "crawler: %d windows, %d pages, %d presses, %d prompts answered%s; the window thread's "
                "longest wait %d ms (%s)\n",
                windows_, pages_, presses_, answers_, silent_ ? " (the drive silent)" : "", longest_,
                longestAt_.c_str());
            OnGui([this] {
                pulse_->Stop();
                delete pulse_;
                pulse_ = nullptr;
            });
        }
        Journey::TearDown();
    }

    // Walks the part: the main window (with its `main`), the menu commands it picks, their windows
    // (of the window a command opens, only the part's slice of pages) and what their presses open;
    // with `silent` the drive falls silent as each window opens.
    void Crawl(const CrawlFamily& family, const CrawlPart& part, bool silent) {
        part_ = part;
        seed_ = family.seed;

        silent_ = silent;
        ASSERT_TRUE(ConnectOverSerial());
        OnGui([this] {
            pulse_ = new Pulse();
            pulse_->Start(5);
            // Where the window thread stood when it stood still, for finding what a long wait
            // waited on (TUNOVA_WINDOW_WATCH; a pause shorter than the starved machine's is left).
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            watchLog_ = windowtest::WindowWatchLog(world().Artifacts(),
                                                   std::string(test->test_suite_name()) + "." + test->name())
                            .string();
            if (!watchLog_.empty()) windowtest::StartWindowWatch(watchLog_, 500);
        });
        // The menus are the main window's: what they open is asked in front of it.
        walking_.push_back(FrameTitle());
        const std::vector<ShownWindow> start = Windows();
        if (part.main) {
            if (silent_) Silence();
            Walk("", 0);
            Reconnect();
            if (HasFatalFailure()) return;
        }
        const std::vector<std::vector<std::string>> paths = MenuPaths();
        for (const std::vector<std::string>& path : paths) {
            if (part.menu == nullptr || !part.menu(path)) continue;
            if (CrawlSkipped("", path.back()) || MenuItem(path) != ItemState::Enabled) continue;
            std::string name;
            for (const std::string& p : path) name += (name.empty() ? "" : " > ") + p;
            SCOPED_TRACE(name);
            Reconnect();
            // A prompt an earlier command gave late (an answer the program waited for) is answered
            // before the menu is used.
            Follow(start, "", 0, name);
            if (HasFatalFailure()) return;
            const std::vector<ShownWindow> before = Windows();
            // A loss told late (of the command before) may come up between the look and the menu.
            if (!Retaken([&] { return Menu(path); })) return;
            Settle(name);
            // The worker brings its answer with the drive still answering (the walk goes silent
            // as the answer's box opens): a box it brought after the walk had gone on to the next
            // command would stand in that command's way.
            for (const CrawlLateAnswer& late : kCrawlLateAnswers)
                if (path.back() == late.command)
                    WaitFor(
                        [&] {
                            return std::any_of(late.titles.begin(), late.titles.end(),
                                               [&](const std::string& t) { return WindowShown(t); });
                        },
                        kLong, "the answer to " + name);
            if (silent_) Silence();
            Follow(before, "", 0, name);
            if (HasFatalFailure()) return;
            Reconnect();
            EXPECT_TRUE(CloseLeftOpen());
        }
        if (silent_) EndSilentWalk(start);
    }

  private:
    // Closes what the command left open, the window on top first. A loss told late (of a request
    // the silent drive left unanswered before it came back) may come up at any time in between:
    // it is answered where it is met, not closed by its close box (which leaves it standing).
    bool CloseLeftOpen() {
        for (int round = 0; round < 12; ++round) {
            if (silent_ && WindowShown(kLost)) {
                Reconnect();
                if (HasFatalFailure()) return false;
                continue;
            }
            const size_t count = Windows().size();
            if (count <= 1) return true;
            if (!DismissTop(false)) return false;
            if (!WaitFor([&] { return Windows().size() < count || (silent_ && WindowShown(kLost)); }, kLong,
                         "the window on top closed"))
                return false;
        }
        return Windows().size() <= 1;
    }

    // The drive answers from now on, and a loss of a request it left unanswered, told after the
    // walk, is answered: the drive is not silenced again after it (it would be lost anew, and the
    // walk's end would go round answering until the entry's time ran out).
    void EndSilentWalk(const std::vector<ShownWindow>& start) {
        ending_ = true;
        Reconnect();
        if (HasFatalFailure()) return;
        Settle("the end of the walk");
        Follow(start, "", 0, "the end of the walk");
        if (HasFatalFailure()) return;
        // A loss already being told as the drive came back shows within the time the program takes
        // to tell one; one that comes later still is answered as the program closes.
        for (int i = 0; i < 100 && !WindowShown(kLost); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Follow(start, "", 0, "the end of the walk");
    }

    // A fault at `where`: fails the journey unless it is a known one.
    void Fault(const std::string& where, const std::string& fault) {
        for (const CrawlKnown& k : kCrawlKnown)
            if (where.find(k.where) != std::string::npos && fault.find(k.fault) != std::string::npos) {
                std::printf("crawler: known fault (%s) at %s: %s\n", k.why, where.c_str(), fault.c_str());
                return;
            }
        ADD_FAILURE() << where << ": " << fault;
    }

    // The drive stops answering (once its session is back).
    void Silence() {
        if (ending_) return;
        drive().Silence();
        silenced_ = true;
    }
    // A silenced drive answers again, and the session that lost it takes it back.
    void Reconnect() {
        if (silenced_) drive().Resume();
        silenced_ = false;
        if (silent_ && WindowShown(kLost)) {
            ASSERT_TRUE(Click(kLost, "Retry"));
            ASSERT_TRUE(WaitForMessage("reconnected"));
            ASSERT_TRUE(Journey::Answer("OK"));
        }
    }

    // Takes a step of the walk (a press, a tab, an answer, a close). The silent drive's loss prompt
    // may come up over the window between the look and the step: the step then misses (it finds
    // the prompt in its way, or presses the prompt instead of the box it meant). The prompt is
    // answered and the step taken again; a step that failed for any other reason fails the walk.
    // A step that `moot` says needs no taking any more (the window it closes went by itself) is
    // done.
    template <class Step>
    bool Retaken(const Step& step, const std::function<bool()>& moot = nullptr) {
        // The drive falls silent again after the answer only if it was when the step began, and
        // never for a close (a step with `moot`): a press that met a busy wait on the silent drive
        // is not taken (the wait takes no input), and silenced anew the drive would start the next
        // wait before each try, the walk going round Retry after Retry.
        const bool silenced = silenced_ && !moot;
        for (int tries = 0;; ++tries) {
            ::testing::TestPartResultArray failures;
            bool done = false;
            {
                const ::testing::ScopedFakeTestPartResultReporter intercept(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
                done = step();
            }
            if (failures.size() == 0) return done;
            if (moot && moot()) return true;
            if (silent_ && tries < 6 && WindowShown(kLost)) {
                Reconnect();
                if (HasFatalFailure()) return false;
                if (silenced) Silence();
                continue;
            }
            if (tries < 6 && TakeStoppedLate("a step it was in the way of")) continue;
            if (tries < 6 && TakeLateNote("a step it was in the way of")) continue;
            for (int i = 0; i < failures.size(); ++i) {
                const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
                ADD_FAILURE_AT(f.file_name() != nullptr ? f.file_name() : __FILE__,
                               f.line_number() >= 0 ? f.line_number() : __LINE__)
                    << f.message();
            }
            return false;
        }
    }

    // Answers the note that the drive was stopped late, when a silent walk shows it on top: true
    // when it was answered.
    bool TakeStoppedLate(const std::string& what) {
        if (!silent_) return false;
        const std::vector<ShownWindow> shown = Windows();
        if (shown.empty() || shown.front().title != kStoppedLate) return false;
        ++answers_;
        std::printf("crawler: '%s' answered 'OK' at %s\n", kStoppedLate, what.c_str());
        return Journey::Answer("OK");
    }

    // A page's worker tells its end when it comes, after the walk may have gone on: a note (a box
    // answered by OK alone) that came up in the way of the next step is answered there.
    bool TakeLateNote(const std::string& what) {
        const std::vector<ShownWindow> shown = Windows();
        if (shown.empty() || shown.front().kind != "message") return false;
        std::vector<std::string> answers = AnswerButtons();
        std::erase_if(answers, [](const std::string& a) { return a == "Details" || a == "Close details"; });
        if (answers != std::vector<std::string>{"OK"}) return false;
        ++answers_;
        std::printf("crawler: '%s' (%s) came late, answered 'OK' at %s\n", shown.front().title.c_str(),
                    shown.front().text.c_str(), what.c_str());
        return Journey::Answer("OK");
    }

    // Waits for what the press set off to come to rest, and checks what the window thread began:
    // the engine tells each wire exchange begun there, and none may be (but for the paths it names
    // as still to be moved). Its longest wait is printed for whoever looks; it fails only when the
    // window thread did not come back: on two cores running six sanitizer journeys it starves for
    // seconds.
    void Settle(const std::string& what) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // What a step sets off goes from event to event (the press, the command it posts, the busy
        // work's end and the answer shown after it): the window thread's queue is gone through
        // behind it before each look, however slowly the window thread runs.
        Drain();
        WaitFor([this] { return !ProgramBusy(); }, kLong, "the program done with " + what);
        Drain();
        const int waited = OnGui([this] { return pulse_->TakeLatelyWaitedMs(); });
        if (waited > longest_) {
            longest_ = waited;
            longestAt_ = what;
        }
        if (waited > kLong) Fault(what, "the window thread waited " + std::to_string(waited) + " ms");
        const std::vector<std::string> tells = OnGui([] { return platform::WireTells(); });
        for (size_t i = std::min(tellsSeen_, tells.size()); i < tells.size(); ++i)
            if (tells[i].find("(allowed as ") == std::string::npos)
                Fault(what, "wire exchange begun on the window thread: " + tells[i]);
        tellsSeen_ = tells.size();
    }

    // No window of exactly this title is shown (a window's title may begin another's: "Tunova"
    // and the main window's "Tunova - ...").
    bool Gone(const std::string& title) {
        const std::vector<ShownWindow> shown = Windows();
        return std::none_of(shown.begin(), shown.end(),
                            [&](const ShownWindow& w) { return w.title == title; });
    }

    void Drain() {
        for (int i = 0; i < 3; ++i) OnGui([] {});
    }

    std::string Owner(const std::string& window) { return window.empty() ? FrameTitle() : window; }

    // A prompt of the silent drive's own, answered wherever it shows.
    bool Anywhere(const std::string& title) const {
        return silent_ && (title == kLost || title == kStoppedLate);
    }

    // The windows shown now that were not before (the busy window left out), the one on top first;
    // each prompt checked: at most one message box, owned by the window in use.
    std::vector<ShownWindow> Opened(const std::vector<ShownWindow>& before, const std::string& inUse,
                                    const std::string& what) {
        const std::vector<ShownWindow> now = Windows();
        // The main window's title changes with what it reads of the drive (a silent drive's
        // "read error"): it is never a window the walk opened.
        const std::string frame = FrameTitle();
        int boxes = 0;
        std::vector<ShownWindow> opened;
        for (const ShownWindow& w : now) {
            if (w.busy || (w.title == frame && w.owner.empty())) continue;
            if (w.kind == "message") {
                ++boxes;
                // The loss of the drive is told in front of the window the user is in: it may be
                // a window the walk opened from it.
                const bool walked = w.owner == frame ||
                                    std::find(walking_.begin(), walking_.end(), w.owner) != walking_.end();
                // A page's worker may tell its end after the walk of its window is over: the box
                // stands in front of that window, which the walk opened and has not closed yet.
                const bool openedHere = std::any_of(now.begin(), now.end(), [&](const ShownWindow& o) {
                    return o.kind != "message" && o.title == w.owner &&
                           std::none_of(before.begin(), before.end(),
                                        [&](const ShownWindow& b) { return b.title == o.title; });
                });
                if (!walked && !openedHere && w.owner != Owner(inUse) && !Anywhere(w.title))
                    Fault(what, "'" + w.title + "' (" + w.text + ") owned by '" + w.owner + "', not by '" +
                                    Owner(inUse) + "'");
            }
            const bool old = std::any_of(before.begin(), before.end(), [&](const ShownWindow& b) {
                return b.title == w.title && b.kind == w.kind && b.owner == w.owner;
            });
            // The silent drive's prompts are answered wherever they show, even when they showed
            // before.
            if (!old || Anywhere(w.title)) opened.push_back(w);
        }
        if (boxes > 1) Fault(what, std::to_string(boxes) + " message boxes on the screen");
        return opened;
    }

    // Walks and closes whatever opened since `before`: answers prompts in turn, cancels file
    // choosers, walks new windows and closes them.
    void Follow(const std::vector<ShownWindow>& before, const std::string& inUse, int depth,
                const std::string& what) {
        std::map<std::string, int> closing;
        bool closePressed = false;
        for (int round = 0; round < 40; ++round) {
            const std::vector<ShownWindow> opened = Opened(before, inUse, what);
            if (opened.empty()) return;
            const ShownWindow& w = opened.front();
            if (w.title == kLost) {
                // The silent drive told: it answers again, and the walk goes on. A window whose close
                // met the loss is closed again with the drive answering (the walk would else go
                // round: the close is refused at each loss).
                ASSERT_TRUE(silent_) << "the drive was lost at " << what;
                Reconnect();
                if (HasFatalFailure()) return;
                if (silent_ && !closePressed) Silence();
                continue;
            }
            if (++closing[w.title] > 3) {
                ADD_FAILURE() << "'" << w.title << "' does not close (" << what << ")";
                return;
            }
            if (w.kind == "dialog" && depth >= kCrawlDeepest) {
                // A window deeper than the walk goes is closed as it came, by its close box: its
                // buttons are a window's (they may open more, or keep it open), not a prompt's.
                Retaken([&] { return Dismiss(w.title); }, [&] { return Gone(w.title); });
                closePressed = true;
            } else if (w.kind == "message") {
                // "Details" opens the box's details and keeps it: no answer.
                std::vector<std::string> answers = AnswerButtons();
                answers.erase(std::remove_if(answers.begin(), answers.end(),
                                             [](const std::string& a) {
                                                 return a == "Details" || a == "Close details";
                                             }),
                              answers.end());
                if (answers.empty()) {
                    Retaken([&] { return Dismiss(); }, [&] { return Gone(w.title); });
                } else {
                    const std::string answer =
                        answers[static_cast<size_t>(seed_ + answers_) % answers.size()];
                    ++answers_;
                    std::printf("crawler: '%s' (%s) answered '%s' at %s\n", w.title.c_str(), w.text.c_str(),
                                answer.c_str(), what.c_str());
                    Retaken([&] { return Journey::Answer(answer); });
                }
            } else if (w.kind == "file") {
                Retaken([&] { return Dismiss(); }, [&] { return Gone(w.title); });
            } else {
                if (depth < kCrawlDeepest) Walk(w.title, depth + 1);
                if (HasFatalFailure()) return;
                // Closed by its close box, unless the walk closed it or a prompt shows over it.
                const std::vector<ShownWindow> still = Opened(before, inUse, what);
                if (!still.empty() && still.front().title == w.title) {
                    // An edit a late loss left behind keeps the sheet open.
                    CancelEdits(w.title, depth + 1, "closing '" + w.title + "' at " + what);
                    if (HasFatalFailure()) return;
                    Retaken([&] { return Dismiss(w.title); }, [&] { return Gone(w.title); });
                    closePressed = true;
                    // The close box is pressed by the time Dismiss returns; the window goes (or
                    // asks first) a little after, or stays for an edit a late answer began (the
                    // next round cancels it and closes again).
                    WaitFor(
                        [&] {
                            for (const ShownWindow& n : Windows())
                                if (!n.busy) return n.title != w.title || !TabsEnabled(w.title);
                            return true;
                        },
                        kLong, "'" + w.title + "' closed or asking");
                }
            }
            Settle("closing '" + w.title + "' at " + what);
        }
        ADD_FAILURE() << "windows kept opening at " << what;
    }

    // No choice list of the window shows an entry twice (each repeat told once a walk).
    void Repeats(const std::string& title, const std::string& what) {
        for (const ChoiceList& list : ChoiceLists(title)) {
            std::map<std::string, int> counts;
            for (const std::string& entry : list.entries) ++counts[entry];
            for (const auto& [entry, count] : counts) {
                if (count < 2) continue;
                const bool allowed = std::any_of(
                    std::begin(kCrawlRepeats), std::end(kCrawlRepeats), [&](const CrawlRepeat& r) {
                        return r.id == list.id && what.find(r.where) != std::string::npos;
                    });
                const std::string shown =
                    list.kind + " " + std::to_string(list.id) + " shows '" + entry + "'";
                if (!allowed && repeats_.insert(Owner(title) + "|" + shown).second)
                    Fault(what, shown + " " + std::to_string(count) + " times");
            }
        }
    }

    // The window as the user sees it now: its texts whole, no entry of a list twice, and all of it on
    // the screen.
    void Look(const std::string& title, const std::string& what) {
        std::set<std::string> cut;
        for (const std::string& text : CutTexts(title)) cut.insert(text);
        for (const std::string& text : cut) Fault(what, "cut: " + text);
        Repeats(title, what);
        const auto inside = [&] {
            const std::optional<std::array<int, 4>> place = WindowPlace(title);
            if (!place) return false;
            const auto [x, y, w, h] = *place;
            return x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 1024;
        };
        bool placed = inside();
        for (int tries = 0; !placed && tries < 50; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            placed = inside();
        }
        if (!placed) Fault(what, "not wholly on the screen");
        Picture(what);
    }

    // The window, each of its pages, and every control on each.
    void Walk(const std::string& title, int depth) {
        const std::string name = title.empty() ? "the main window" : "'" + title + "'";
        // A window walked already (opened again from another one), or the oscilloscope's outside
        // the tools' part (the setup sheet's Tuning opens it), is only looked at.
        const bool oscilloscope = title.rfind("Oscilloscope", 0) == 0 || title.rfind("Trigger", 0) == 0;
        if ((oscilloscope && !part_.scope) || !walked_.insert(title).second) {
            Look(title, name);
            return;
        }
        ++windows_;
        walking_.push_back(Owner(title));
        WalkPages(title, name, depth);
        walking_.pop_back();
    }

    void WalkPages(const std::string& title, const std::string& name, int depth) {
        const std::vector<std::string> tabs = Tabs(title);
        const std::vector<ShownWindow> before = Windows();
        if (tabs.empty()) {
            // A window of one page is the first run's.
            if (depth == 1 && part_.slice != 0) {
                Look(title, name);
                return;
            }
            ++pages_;
            Look(title, name);
            PressAll(title, depth, name, before);
            return;
        }
        for (size_t i = 0; i < tabs.size(); ++i) {
            const std::string& tab = tabs[i];
            // The window a menu command opened: only the part's own run of its pages.
            if (depth == 1 &&
                static_cast<int>(i * static_cast<size_t>(part_.slices) / tabs.size()) != part_.slice)
                continue;
            if (!WindowShown(title)) return;
            const std::string page = name + " page '" + tab + "'";
            SCOPED_TRACE(page);
            // A prompt that came late (the silent drive's) is answered before the tab is clicked.
            Follow(before, title, depth, page);
            if (HasFatalFailure()) return;
            if (!TabsEnabled(title)) {
                ADD_FAILURE() << "the tabs of " << name << " are locked before " << page;
                return;
            }
            if (!Retaken([&] { return Tab(title, tab); })) continue;
            ++pages_;
            Settle(page);
            Look(title, page);
            PressAll(title, depth, page, before);
            if (HasFatalFailure()) return;
            CancelEdits(title, depth, page);
        }
    }

    // The page's edits left behind, as the user does: the sheet's Cancel (a sheet keeps its tabs
    // and its close for a page being edited). A prompt in the way of the press (the loss told late,
    // a write's failure told after it, the drive stopped late) is answered first and Cancel pressed
    // again, as a user would.
    void CancelEdits(const std::string& title, int depth, const std::string& page) {
        // The windows under the sheet, not its prompts: a box over it is in the way.
        std::vector<ShownWindow> under = Windows();
        under.erase(std::remove_if(under.begin(), under.end(),
                                   [](const ShownWindow& w) { return w.kind == "message"; }),
                    under.end());
        for (int tries = 0; WindowShown(title) && !TabsEnabled(title); ++tries) {
            if (tries == 4) {
                std::string shown;
                for (const ShownWindow& w : Windows()) shown += " '" + w.title + "' (" + w.kind + ")";
                Fault(page, "the sheet's Cancel does not land; the windows:" + shown);
                return;
            }
            const std::vector<Pressable> controls = Pressables(title);
            const auto cancel = std::find_if(controls.begin(), controls.end(), [](const Pressable& p) {
                return p.kind == "button" && p.label == "Cancel";
            });
            if (cancel == controls.end()) return;
            if (Retaken([&] { return PressControl(title, *cancel); })) {
                Settle(page + " cancelled");
                Follow(Windows(), title, depth, page + " cancelled");
            } else {
                Follow(under, title, depth, page + ", before its Cancel");
            }
            if (HasFatalFailure()) return;
        }
    }

    // Every control of the window's page that the walk may press, each once (lists: one entry
    // each, turned by the seed), and whatever each opens.
    // What came up since `since` as the page showed (a prompt the silent drive gave late, what it
    // left behind) is answered first.
    void PressAll(const std::string& title, int depth, const std::string& page,
                  const std::vector<ShownWindow>& since) {
        Follow(since, title, depth, page);
        if (HasFatalFailure()) return;
        std::set<std::string> done;
        std::map<std::string, int> missed;
        // What the page's presses open is what was not there as the page showed (a prompt of an
        // earlier press's late result too).
        const std::vector<ShownWindow> before = Windows();
        for (int count = 0; count < kCrawlPressesPerPage; ++count) {
            if (!WindowShown(title)) return;
            const std::vector<Pressable> controls = Pressables(title);
            const Pressable* next = nullptr;
            for (const Pressable& p : controls) {
                const std::string key = p.kind + "|" + std::to_string(p.id) + "|" + p.label;
                if (done.count(key) != 0) continue;
                done.insert(key);
                if (p.kind != "list" && CrawlSkipped(title, p.label, p.id)) continue;
                if (p.kind == "list" && p.count < 2) continue;
                next = &p;
                break;
            }
            if (next == nullptr) return;
            const std::string what = page + ", " + next->kind + " '" + next->label.substr(0, 40) + "'";
            int entry = -1;
            if (next->kind == "list") entry = (std::max(next->chosen, 0) + 1 + seed_) % next->count;
            if (next->kind == "list" && entry == next->chosen) entry = (entry + 1) % next->count;
            ++presses_;
            std::printf("crawler: %s\n", what.c_str());
            if (!Retaken([&] { return PressControl(title, *next, entry); })) {
                // A prompt came first: it is answered, and the control pressed after (a few times:
                // a window in the way that the walk does not see opened is a fault of its own).
                const std::string key = next->kind + "|" + std::to_string(next->id) + "|" + next->label;
                if (++missed[key] > 3) {
                    std::string shown;
                    for (const ShownWindow& w : Windows())
                        shown +=
                            " '" + w.title + "' (" + w.kind + ", owned by '" + w.owner + "': " + w.text + ")";
                    for (const ShownWindow& w : before) shown += " [before: '" + w.title + "']";
                    Fault(what, "the press does not land; the windows:" + shown);
                    continue;
                }
                done.erase(key);
                Follow(before, title, depth, what);
                if (HasFatalFailure()) return;
                continue;
            }
            Settle(what);
            // A press may fill a list anew (a mode chosen, a page read again).
            if (WindowShown(title)) Repeats(title, what);
            Follow(before, title, depth, what);
            if (HasFatalFailure()) return;
        }
        ADD_FAILURE() << "more than " << kCrawlPressesPerPage << " presses on " << page;
    }

    Pulse* pulse_ = nullptr;
    std::string watchLog_;
    CrawlPart part_;
    // The windows walked in this journey, and those the walk is in now (the outermost first).
    std::set<std::string> walked_;
    // The repeated entries told already, by window.
    std::set<std::string> repeats_;
    std::vector<std::string> walking_;
    int seed_ = 0;
    bool silent_ = false;
    bool silenced_ = false;
    // The silent walk is over: the drive answers to the end.
    bool ending_ = false;
    int windows_ = 0;
    int pages_ = 0;
    int presses_ = 0;
    int answers_ = 0;
    int longest_ = 0;
    std::string longestAt_;
    size_t tellsSeen_ = 0;
};

namespace {

JourneyOptions CrawlOptions(const char* description) {
    JourneyOptions options;
    options.description = description;
    options.screen = {1280, 1024};
    return options;
}

// The menus of a family's walk, each picked by its path.
bool InDeviceMenu(const std::vector<std::string>& path) {
    return path.front() == "Drive" || path.front() == "Xul" || path.front() == "Supply";
}
bool InSetup(const std::vector<std::string>& path) {
    return InDeviceMenu(path) && path.back().find("setup...") != std::string::npos;
}
bool InUserMotors(const std::vector<std::string>& path) {
    return InDeviceMenu(path) && path.size() > 2 && path[1] == "User motors";
}
bool InDevice(const std::vector<std::string>& path) {
    return InDeviceMenu(path) && !InSetup(path) && !InUserMotors(path);
}
bool InScope(const std::vector<std::string>& path) {
    return path.front() == "Tools" && path.back() == "Oscilloscope...";
}
bool InTuning(const std::vector<std::string>& path) {
    return path.front() == "Tools" && path.back() == "Tuning...";
}
bool InTools(const std::vector<std::string>& path) {
    return path.front() == "Tools" && !InScope(path) && !InTuning(path);
}
bool InFile(const std::vector<std::string>& path) {
    return path.front() == "File";
}
bool InOthers(const std::vector<std::string>& path) {
    return !InDeviceMenu(path) && path.front() != "Tools" && !InFile(path);
}

}  // namespace

// A family's walk in parts, entries of their own, each small enough for the suite's time on a
// loaded machine (two cores running six sanitizer journeys): the main window; the file menu; the
// other menus; the device's own menu (the user motors apart); the setup sheet, its pages in runs;
// the oscilloscope; the tuning sheet, its pages in runs; the other tools.
#define CRAWL_PART(name, description, seed, silent, ...)                                               \
    static const ::journey::RegisterOptions crawl_##name("Crawler." #name, CrawlOptions(description)); \
    TEST_F(Crawler, name) {                                                                            \
        Crawl({description, seed}, CrawlPart{__VA_ARGS__}, silent);                                    \
    }
#define CRAWL_SETUP(family, description, seed, silent)                                   \
    CRAWL_PART(family##1, description, seed, silent, InSetup, false, 0, kCrawlSetupRuns) \
    CRAWL_PART(family##2, description, seed, silent, InSetup, false, 1, kCrawlSetupRuns) \
    CRAWL_PART(family##3, description, seed, silent, InSetup, false, 2, kCrawlSetupRuns) \
    CRAWL_PART(family##4, description, seed, silent, InSetup, false, 3, kCrawlSetupRuns) \
    CRAWL_PART(family##5, description, seed, silent, InSetup, false, 4, kCrawlSetupRuns)
// The setup sheet a page a part (its parts beyond the sheet's pages walk nothing), each short
// enough to run beside the rest of the suite.
#define CRAWL_SETUP_PAGES(family, description, seed, silent)                               \
    CRAWL_PART(family##01, description, seed, silent, InSetup, false, 0, kCrawlSetupPages) \
    CRAWL_PART(family##02, description, seed, silent, InSetup, false, 1, kCrawlSetupPages) \
    CRAWL_PART(family##03, description, seed, silent, InSetup, false, 2, kCrawlSetupPages) \
    CRAWL_PART(family##04, description, seed, silent, InSetup, false, 3, kCrawlSetupPages) \
    CRAWL_PART(family##05, description, seed, silent, InSetup, false, 4, kCrawlSetupPages) \
    CRAWL_PART(family##06, description, seed, silent, InSetup, false, 5, kCrawlSetupPages) \
    CRAWL_PART(family##07, description, seed, silent, InSetup, false, 6, kCrawlSetupPages) \
    CRAWL_PART(family##08, description, seed, silent, InSetup, false, 7, kCrawlSetupPages) \
    CRAWL_PART(family##09, description, seed, silent, InSetup, false, 8, kCrawlSetupPages) \
    CRAWL_PART(family##10, description, seed, silent, InSetup, false, 9, kCrawlSetupPages) \
    CRAWL_PART(family##11, description, seed, silent, InSetup, false, 10, kCrawlSetupPages)
#define CRAWL_MENUS(family, description, seed)                         \
    CRAWL_PART(family##_Main, description, seed, false, nullptr, true) \
    CRAWL_PART(family##_File, description, seed, false, InFile)        \
    CRAWL_PART(family##_Menus, description, seed, false, InOthers)     \
    CRAWL_PART(family##_Device, description, seed, false, InDevice)    \
    CRAWL_PART(family##_Tools, description, seed, false, InTools)
#define CRAWL_FAMILY(family, description, seed) \
    CRAWL_MENUS(family, description, seed)      \
    CRAWL_SETUP(family##_Setup, description, seed, false)
// A walk the Release build runs with the suite's journeys, and the sanitizer build on demand
// (--gtest_also_run_disabled_tests): there it is too slow for the suite's time.
#ifdef NDEBUG
#define CRAWL_IN_RELEASE(walk, family, ...) walk(family, __VA_ARGS__)
#else
#define CRAWL_IN_RELEASE(walk, family, ...) walk(DISABLED_##family, __VA_ARGS__)
#endif
// A drive's own windows besides: its setup sheet and its user motors (the oscilloscope and the
// tuning sheet below). The setup sheet's five parts took 70 to 140 s each with fourteen sanitizer
// tests at once on eight cores, which two cores running six would take near the entry's limit, and
// with the other families' some 15 minutes more of the suite's time; in the Release build the five
// families' twenty-five parts take about a minute on two cores.
#define CRAWL_DRIVE(family, description, seed)                              \
    CRAWL_MENUS(family, description, seed)                                  \
    CRAWL_IN_RELEASE(CRAWL_SETUP, family##_Setup, description, seed, false) \
    CRAWL_PART(family##_UserMotors, description, seed, false, InUserMotors)
#define CRAWL_SIGNALS_OF(family, description, seed, silent)                                             \
    CRAWL_PART(family##_Scope, description, seed, silent, InScope, false, 0, 1, true)                   \
    CRAWL_PART(family##_Tuning1, description, seed, silent, InTuning, false, 0, kCrawlTuningRuns, true) \
    CRAWL_PART(family##_Tuning2, description, seed, silent, InTuning, false, 1, kCrawlTuningRuns, true) \
    CRAWL_PART(family##_Tuning3, description, seed, silent, InTuning, false, 2, kCrawlTuningRuns, true) \
    CRAWL_PART(family##_Tuning4, description, seed, silent, InTuning, false, 3, kCrawlTuningRuns, true)
// The walk with the drive falling silent as each window opens, for the families whose windows
// differ: the main window with its menus, the device's own menu, the setup sheet.
#define CRAWL_SILENT_MENUS(family, description, seed)                       \
    CRAWL_PART(family##_SilentMain, description, seed, true, nullptr, true) \
    CRAWL_PART(family##_SilentDevice, description, seed, true, InDevice)

CRAWL_DRIVE(Servo, "1234_2_3_1.xml", 0)
CRAWL_DRIVE(ServoChoice, "1237_2_3_1.xml", 1)
CRAWL_DRIVE(Stepper, "1238_2_3_1.xml", 2)
CRAWL_DRIVE(PlainAnalog, "1234_2_3_0.xml", 3)
CRAWL_DRIVE(Integrated, "2345_1_0_0.xml", 4)
CRAWL_FAMILY(Regulator, "3456_1_0_0.xml", 5)
CRAWL_FAMILY(Supply, "4567_1_0_0.xml", 6)
// The silent walk of the main window and of the device's own menu, every family: each took 12 to
// 38 s alone in the sanitizer build and at most 72 s with four sanitizer journeys at once on two
// cores, well inside an entry's time, so none is split.
CRAWL_SILENT_MENUS(Servo, "1234_2_3_1.xml", 0)
CRAWL_SILENT_MENUS(ServoChoice, "1237_2_3_1.xml", 1)
CRAWL_SILENT_MENUS(Stepper, "1238_2_3_1.xml", 2)
CRAWL_SILENT_MENUS(PlainAnalog, "1234_2_3_0.xml", 3)
CRAWL_SILENT_MENUS(Integrated, "2345_1_0_0.xml", 4)
CRAWL_SILENT_MENUS(Regulator, "3456_1_0_0.xml", 5)
CRAWL_SILENT_MENUS(Supply, "4567_1_0_0.xml", 6)
// The setup sheets of the regulator and of the supply with the drive falling silent as each window
// opens: 7 to 30 s a part in the Release build.
CRAWL_IN_RELEASE(CRAWL_SETUP, Regulator_SilentSetup, "3456_1_0_0.xml", 5, true)
CRAWL_IN_RELEASE(CRAWL_SETUP, Supply_SilentSetup, "4567_1_0_0.xml", 6, true)
// The servo drive's setup sheet with the drive silent in five parts runs on demand: the entries a
// page a part below walk the same pages, each shorter.
CRAWL_SETUP(DISABLED_Servo_SilentSetup, "1234_2_3_1.xml", 0, true)
// The servo drive's setup sheet a page a part, answering and silent: alone in the sanitizer build
// (the machine loaded besides) its pages took 9 to 43 s each answering and 26 to 84 s silent.
#define CRAWL_SERVO_SETUP_PAGE(name, slice) \
    CRAWL_PART(name, "1234_2_3_1.xml", 0, false, InSetup, false, slice, kCrawlSetupPages)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage01, 0)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage02, 1)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage03, 2)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage04, 3)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage05, 4)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage06, 5)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage07, 6)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage08, 7)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage09, 8)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage10, 9)
CRAWL_SERVO_SETUP_PAGE(Servo_SetupPage11, 10)
CRAWL_SETUP_PAGES(Servo_SilentSetupPage, "1234_2_3_1.xml", 0, true)
// The oscilloscope and the tuning sheet: in the Release build their parts take 5 to 20 s each
// answering and up to a minute silent, and run with the suite's Release journeys; in the sanitizer
// build they took 70 to 240 s each on a loaded machine, more than the suite has for the walk, and
// run there on demand (--gtest_also_run_disabled_tests).
CRAWL_IN_RELEASE(CRAWL_SIGNALS_OF, Servo, "1234_2_3_1.xml", 0, false)
CRAWL_IN_RELEASE(CRAWL_SIGNALS_OF, ServoChoice, "1237_2_3_1.xml", 1, false)
CRAWL_IN_RELEASE(CRAWL_SIGNALS_OF, Stepper, "1238_2_3_1.xml", 2, false)
CRAWL_IN_RELEASE(CRAWL_SIGNALS_OF, PlainAnalog, "1234_2_3_0.xml", 3, false)
CRAWL_IN_RELEASE(CRAWL_SIGNALS_OF, Integrated, "2345_1_0_0.xml", 4, false)
// The same windows with the drive falling silent as each window opens: their pages are the same
// for every family that has them.
CRAWL_IN_RELEASE(CRAWL_SIGNALS_OF, ServoSilent, "1234_2_3_1.xml", 0, true)
