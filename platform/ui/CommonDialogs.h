#pragma once
// File, colour and folder choosers, and clipboard text (GUI thread). A chooser opens in front of
// parent's window (null: the window the user is in, PromptParent).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

class wxWindow;

namespace platform::ui {

struct FileDialogSpec {
    std::string title;
    // "Text files (*.txt)|*.txt|All files (*.*)|*.*"; "||" ends are accepted.
    std::string filter;
    std::string defaultExtension;   // added to a typed name without one when its type names none
    std::filesystem::path initial;  // folder or file
    bool mustExist = true;          // open: the file must exist
    bool confirmOverwrite = true;   // save
};

std::optional<std::filesystem::path> ChooseFileToOpen(wxWindow* parent, const FileDialogSpec& spec);
std::vector<std::filesystem::path> ChooseFilesToOpen(wxWindow* parent, const FileDialogSpec& spec);
std::optional<std::filesystem::path> ChooseFileToSave(wxWindow* parent, const FileDialogSpec& spec);
std::optional<platform::COLORREF> ChooseColour(wxWindow* parent, platform::COLORREF initial);
std::optional<std::filesystem::path> ChooseFolder(wxWindow* parent, const std::string& title,
                                                  const std::filesystem::path& initial);

// The program's filter texts end in "||" and may hold empty pairs; wx wants neither.
std::string NormaliseFilter(const std::string& filter);
// The extension (without the dot) a name saved with filter entry `index` takes: that entry's single
// "*.ext" pattern, else the fallback.
std::string FilterExtension(const std::string& filter, int index, const std::string& fallback);

bool SetClipboardText(const std::string& text);
// The text put on the clipboard, or the stage that failed (the system's error code for the last).
enum : int { kClipboardDone = 0, kClipboardOpen = 1, kClipboardEmpty = 2, kClipboardSet = 3 };
struct ClipboardResult {
    int stage = kClipboardDone;
    int code = 0;
};
ClipboardResult PutClipboardText(const std::string& text);
std::optional<std::string> GetClipboardText();

}  // namespace platform::ui
