/*
 * Routes questions to the user to the installed prompt service, or to a built-in scripted one when
 * none is installed. Each thread keeps the window its prompts belong to, which PromptOwner scopes
 * set and put back. A separate count of prompts on the screen holds callbacks until it falls to
 * zero. ScriptedPrompts records each question and takes its answer from a queue under the same
 * lock, so questions and answers stay paired when several threads ask.
 */
#include "platform/Prompt.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<PromptService*> g_service{nullptr};
thread_local WindowHandle t_owner = 0;

// Without a window layer nobody can answer: every question is cancelled.
ScriptedPrompts& Fallback() {
    // Never destroyed, so that it can still be asked while static objects are torn down.
    static ScriptedPrompts* fallback = new ScriptedPrompts;
    return *fallback;
}

}  // namespace

PromptOwner::PromptOwner(WindowHandle window) : previous_(t_owner) {
    t_owner = window;
}

PromptOwner::~PromptOwner() {
    // Putting back the previous owner lets scopes nest, provided they end in the reverse order of
    // their start.
    t_owner = previous_;
}

WindowHandle PromptOwner::Current() {
    return t_owner;
}

namespace {
// Window thread only: prompts are shown there.
int g_onScreen = 0;
std::vector<std::function<void()>>& NoPromptWaiters() {
    static std::vector<std::function<void()>> waiters;
    return waiters;
}
}  // namespace

PromptOnScreen::PromptOnScreen() {
    ++g_onScreen;
}

PromptOnScreen::~PromptOnScreen() {
    if (--g_onScreen > 0) return;
    std::vector<std::function<void()>> waiters;
    // The list is emptied before the calls, so a callback that registers another one does not
    // change the vector being walked.
    waiters.swap(NoPromptWaiters());
    for (const std::function<void()>& then : waiters) then();
}

int PromptsOnScreen() {
    return g_onScreen;
}

void WhenNoPromptOnScreen(std::function<void()> then) {
    if (g_onScreen == 0) {
        then();
        return;
    }
    NoPromptWaiters().push_back(std::move(then));
}

void SetPromptService(PromptService* service) {
    g_service = service;
}

PromptService& Prompts() {
    // Loaded once, so that the null test and the returned reference concern the same service even
    // if another thread installs one in between.
    PromptService* service = g_service.load();
    return service ? *service : Fallback();
}

void ScriptedPrompts::PushAnswer(int answer, int selection) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(Answer{answer, selection});
}

void ScriptedPrompts::SetDefaultAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = answer;
}

std::vector<ScriptedPrompts::Question> ScriptedPrompts::Asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

size_t ScriptedPrompts::AskedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_.size();
}

size_t ScriptedPrompts::PendingAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_.size();
}

void ScriptedPrompts::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    asked_.clear();
}

// The caller must hold mutex_; taking it here would lock it twice. The selection of -1 that goes
// with the default answer makes Custom leave the caller's value alone.
ScriptedPrompts::Answer ScriptedPrompts::Next() {
    if (answers_.empty()) return Answer{default_, -1};
    const Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

int ScriptedPrompts::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The fallback service is shared by the whole process: keep its record bounded.
    if (this == &Fallback() && asked_.size() >= 100) asked_.erase(asked_.begin());
    asked_.push_back(Question{"MessageBox", text, caption, flags, {}, PromptOwner::Current()});
    return Next().answer;
}

int ScriptedPrompts::Custom(const std::string& kind, const std::vector<std::string>& args, int* selection) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (this == &Fallback() && asked_.size() >= 100) asked_.erase(asked_.begin());
    asked_.push_back(Question{kind, {}, {}, 0, args, PromptOwner::Current()});
    const Answer a = Next();
    // Written only for a selection of 0 or more, so the caller should set its variable beforehand.
    if (selection && a.selection >= 0) *selection = a.selection;
    return a.answer;
}

}  // namespace platform
