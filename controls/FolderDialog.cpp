/*
 * Runs the folder browser modally and routes its events to virtual handlers that a derived class
 * can override. DoModal passes the browser a callback, and Callback publishes the browser through
 * browser_ while a handler runs, so SetSelection and SetStatusText do nothing outside one. The
 * result is stored only when the dialog ends with IDOK.
 */
#include "controls/FolderDialog.h"

#include <wx/utils.h>

#include "platform/Prompt.h"
#include "platform/ui/TopWindows.h"

namespace controls {

CFolderDialog::CFolderDialog(std::string title, std::filesystem::path initial, unsigned flags,
                             wxWindow* owner)
    : initial_(std::move(initial)) {
    info_.owner = owner;
    info_.title = std::move(title);
    info_.flags = flags;
}

int CFolderDialog::DoModal() {
    // Set anew on each run, replacing a callback put in through Info(). It captures this, so the
    // dialog object must stay alive until the browser returns.
    info_.callback = [this](platform::ui::FolderBrowser& browser, platform::ui::BrowseEvent event,
                            const std::string& argument) { return Callback(browser, event, argument); };
    info_.owner = platform::ui::PromptParent(info_.owner);
    const auto item = platform::ui::BrowseForFolder(info_);
    if (!item) return platform::IDCANCEL;
    std::error_code ec;
    // The error_code form does not throw; a failed check counts as no directory. The earlier
    // choice is then kept.
    if (!std::filesystem::is_directory(*item, ec)) return -1;
    chosen_ = *item;
    // A path such as a root has no last component, so the whole path serves as its name.
    displayName_ = item->filename().empty() ? item->string() : item->filename().string();
    return platform::IDOK;
}

int CFolderDialog::Callback(platform::ui::FolderBrowser& browser, platform::ui::BrowseEvent event,
                            const std::string& argument) {
    // Steering the browser from a callback may call back at once (a new selection).
    platform::ui::FolderBrowser* const outer = browser_;
    browser_ = &browser;
    int answer = 0;
    switch (event) {
        case platform::ui::BrowseEvent::Initialized:
            OnInitialized();
            break;
        case platform::ui::BrowseEvent::SelChanged:
            OnSelChanged(argument);
            break;
        case platform::ui::BrowseEvent::ValidateFailed:
            answer = OnValidateFailed(argument);
            break;
    }
    // Puts back the outer call's browser, so a nested event does not leave the outer handler
    // without one.
    browser_ = outer;
    return answer;
}

void CFolderDialog::OnInitialized() {
    if (!initial_.empty()) SetSelection(initial_);
}

void CFolderDialog::OnSelChanged(const std::filesystem::path& folder) {
    // The status text is touched only if the flags asked for a status line.
    if (info_.flags & platform::ui::browse::StatusText) SetStatusText(folder.string());
}

int CFolderDialog::OnValidateFailed(const std::string&) {
    wxBell();
    return 1;
}

void CFolderDialog::SetSelection(const std::filesystem::path& folder) {
    if (browser_ != nullptr) browser_->SetSelection(folder);
}

void CFolderDialog::SetStatusText(const std::string& text) {
    if (browser_ != nullptr) browser_->SetStatusText(text);
}

}  // namespace controls
