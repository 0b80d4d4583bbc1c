#pragma once
// Runs a dialog modally in a test and always ends it: once the dialog shows (modal, on screen, no
// busy wait under way), its picture is saved (drawn by the dialog itself), the step runs inside
// its loop, and a dialog still open afterwards is cancelled, also when the step failed or the
// dialog never showed. It looks for the dialog from a timer: a look that queued the next one
// behind itself would keep the toolkit's queue from ever running dry, and a loop that drains
// it (a busy wait under the dialog's creation, say) would never come back.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"

namespace windowtest {

struct ModalOptions {
    // Empty: no picture.
    std::filesystem::path picture;
    // The picture after the step (the state the step left) instead of before it.
    bool pictureAfterStep = false;
    wxWindow* parent = nullptr;
    // Only a dialog that never shows waits this long: a busy machine may take seconds to show one.
    int showWaitMs = 120000;
};

namespace detail {

template <class D>
void SavePicture(D& dialog, const std::filesystem::path& picture) {
    if (picture.empty() || dialog.Wx() == nullptr || !dialog.Wx()->IsShownOnScreen()) return;
    // The page just shown paints first.
    dialog.Wx()->Refresh();
    dialog.Wx()->Update();
    platform::ui::ProcessPending();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), picture)) << picture;
}

// One run: looks every few milliseconds until the dialog is up, steps once, then ends the dialog.
// It outlives the run (the first look may still be queued), and does nothing once it is over.
template <class D, class F>
class ModalRun {
  public:
    static constexpr int kLookMs = 10;

    ModalRun(D& dialog, ModalOptions options, F step)
        : dialog_(&dialog),
          options_(std::move(options)),
          step_(std::move(step)),
          start_(std::chrono::steady_clock::now()) {
        poll_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
    }
    ~ModalRun() { poll_.Stop(); }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    void Look() {
        if (over_) return;
        auto* modal = dynamic_cast<wxDialog*>(dialog_->Wx());
        const bool up = modal != nullptr && modal->IsModal() && modal->IsShownOnScreen() &&
                        !platform::ui::BusyWaitRunning();
        if (!stepped_) {
            if (!up) {
                if (std::chrono::steady_clock::now() - start_ <
                    std::chrono::milliseconds(options_.showWaitMs)) {
                    Again();
                    return;
                }
                ADD_FAILURE() << "the dialog never showed";
                neverShown_ = true;
            } else {
                platform::ui::ProcessPending();
                if (!options_.pictureAfterStep) SavePicture(*dialog_, options_.picture);
                step_();
                platform::ui::ProcessPending();
                if (options_.pictureAfterStep) SavePicture(*dialog_, options_.picture);
            }
            stepped_ = true;
        }
        modal = dynamic_cast<wxDialog*>(dialog_->Wx());
        if (modal != nullptr && modal->IsModal()) {
            // Ended under a busy wait, the end would go to the wait's loop and be lost.
            if (platform::ui::BusyWaitRunning()) {
                Again();
                return;
            }
            modal->EndModal(platform::IDCANCEL);
            return;
        }
        // A dialog that never showed is ended once it is modal; one the step ended is left be.
        if (neverShown_) Again();
    }
    void Over() {
        over_ = true;
        poll_.Stop();
    }

  private:
    void Again() { poll_.StartOnce(kLookMs); }
    D* dialog_;
    ModalOptions options_;
    F step_;
    std::chrono::steady_clock::time_point start_;
    bool stepped_ = false;
    bool neverShown_ = false;
    bool over_ = false;
    wxTimer poll_;
};

}  // namespace detail

// D: a platform::ui::Dialog or PropertySheet (anything with Wx() and DoModal(parent)).
template <class D, class F>
int RunModal(D& dialog, const ModalOptions& options, F step) {
    auto run = std::make_shared<detail::ModalRun<D, F>>(dialog, options, std::move(step));
    wxTheApp->CallAfter([run] { run->Look(); });
    const int result = dialog.DoModal(options.parent);
    run->Over();
    return result;
}

template <class D, class F>
int RunModal(D& dialog, const std::filesystem::path& picture, F step) {
    ModalOptions options;
    options.picture = picture;
    return RunModal(dialog, options, step);
}

}  // namespace windowtest
