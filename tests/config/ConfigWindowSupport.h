#pragma once
// What the window tests of the digital I/O tabs and the recalculation dialog share: a wait that
// keeps the toolkit going, the sheet as the tabs see it, and what the user was told.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "config/IoTabBase.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "tools/drivesim/SimDriveModel.h"

namespace configtest {

// Handles the toolkit's events until done holds; false after ms.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::ui::ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The sheet as the tabs see it: its locks and the writes it was told of.
struct StandInHost : config::CIoSheetHost {
    void LockSheet(bool lock) override { locks.push_back(lock); }
    void SetDataChanged() override { ++dataChanged; }
    std::vector<bool> locks;
    int dataChanged = 0;
};

// Makes the tab in the frame and waits until it shows: its first refresh is done without the focus
// the toolkit gave a control, as the sheet's coming to the front does.
inline void ShowTab(config::CIoTabBase& tab, wxFrame* frame) {
    EXPECT_TRUE(tab.CreateIn(frame));
    frame->Show();
    EXPECT_TRUE(PumpUntil([&] { return tab.Visible(); })) << "the tab never showed";
    PumpUntil([&] { return frame->IsActive(); }, 2000);
    platform::ui::ProcessPending();
    static_cast<wxPanel*>(tab.Wx())->SetFocusIgnoringChildren();
    tab.Refresh();
}

// The drive's write log as "NAME VALUE" lines (" refused" after a refused one), the system command
// word's watchdog left out.
inline std::vector<std::string> WriteLines(const std::vector<drivesim::SimWrite>& writes) {
    std::vector<std::string> out;
    for (const auto& w : writes) {
        if (w.name == "ResetWatchDogTimeOut") continue;
        out.push_back(w.name + " " + (w.value ? std::to_string(*w.value) : std::string("bytes")) +
                      (w.refusal == drivesim::Refusal::None ? "" : " refused"));
    }
    return out;
}

// Every message and report the user was shown, one a line: "caption: text | argument...".
inline std::string Told(const platform::ScriptedPrompts& prompts) {
    std::string told;
    for (const auto& asked : prompts.Asked()) {
        told += asked.caption + ": " + asked.text;
        for (const std::string& arg : asked.args) told += " | " + arg;
        told += "\n";
    }
    return told;
}

}  // namespace configtest
