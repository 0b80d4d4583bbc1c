#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace platform {

// Message box buttons, icons and answers, with the numbers the system uses.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
constexpr unsigned MB_ICONHAND = MB_ICONERROR;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFMASK = 0xF00;
constexpr unsigned MB_APPLMODAL = 0x0000;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr unsigned MB_SETFOREGROUND = 0x10000;
constexpr unsigned MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// User prompts from code that has no window of its own. The window layer's
// implementation runs them on the GUI thread; it may be called from any thread.
class PromptService {
  public:
    virtual ~PromptService() = default;
    // Returns IDOK, IDCANCEL, IDYES, ...
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // An application dialog named by kind (for example "XmlNotUpdated") with its
    // arguments; returns the dialog's result and, when selection is given, the
    // chosen entry.
    virtual int Custom(const std::string& kind, const std::vector<std::string>& args, int* selection) = 0;
};

// The window the prompts asked on this thread belong to while the scope lives: they open in front
// of it. Without one, a prompt belongs to the window the user is in (never simply the main frame).
class PromptOwner {
  public:
    explicit PromptOwner(WindowHandle window);
    ~PromptOwner();
    PromptOwner(const PromptOwner&) = delete;
    PromptOwner& operator=(const PromptOwner&) = delete;
    // This thread's owner; 0 when none was given.
    static WindowHandle Current();

  private:
    WindowHandle previous_;
};

// Held by a prompt service for as long as a prompt of its is on the screen (window thread): a
// notice that must not come over another prompt waits for the last one to close.
class PromptOnScreen {
  public:
    PromptOnScreen();
    ~PromptOnScreen();
    PromptOnScreen(const PromptOnScreen&) = delete;
    PromptOnScreen& operator=(const PromptOnScreen&) = delete;
};
// The prompts on the screen now. Window thread.
int PromptsOnScreen();
// Calls `then` once no prompt is on the screen: at once when none is, else as the last one closes.
// Window thread.
void WhenNoPromptOnScreen(std::function<void()> then);

// Installs the service (nullptr: back to the built-in one, which answers IDCANCEL
// without asking). The service must outlive its installation.
void SetPromptService(PromptService* service);
PromptService& Prompts();

// Answers from a queue and records every question. Thread-safe. For tests.
class ScriptedPrompts : public PromptService {
  public:
    struct Question {
        std::string kind;  // "MessageBox" or the custom kind
        std::string text;
        std::string caption;
        unsigned flags = 0;
        std::vector<std::string> args;
        WindowHandle owner = 0;  // PromptOwner::Current() of the asking thread
    };

    // Queue the next answer (and the selection for Custom; -1 leaves it untouched).
    void PushAnswer(int answer, int selection = -1);
    // Answer given when the queue is empty (IDCANCEL unless changed).
    void SetDefaultAnswer(int answer);
    std::vector<Question> Asked() const;
    size_t AskedCount() const;
    size_t PendingAnswers() const;
    void Clear();

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    int Custom(const std::string& kind, const std::vector<std::string>& args, int* selection) override;

  private:
    struct Answer {
        int answer;
        int selection;
    };
    Answer Next();

    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Question> asked_;
    int default_ = IDCANCEL;
};

}  // namespace platform
