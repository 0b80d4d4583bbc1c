#pragma once
// Where the options dialog's general page finds the program-wide settings and how it saves them.

#include <functional>
#include <string>

namespace drive {
struct CDriveSettings;
}  // namespace drive

namespace config {

struct ProgramChoices {
    drive::CDriveSettings* settings = nullptr;  // null: the page keeps a copy of its own
    // Saves the settings file; false with the reason.
    std::function<bool(std::string* error)> save;
    // The drive object's "don't display file version error message" flag (null: none).
    bool* dontShowFileVersion = nullptr;
};

}  // namespace config
