#pragma once
// Configuration files as the main dialog's commands load and save them: the drive object's
// program-wide settings, with the variables the main page shows.

#include <filesystem>
#include <string>

namespace drive {
class CQd;
}  // namespace drive

namespace app {

// False (the user told) when the file is not a configuration file or was refused; on success the
// drive object's settings and the main page's shown variables are the file's.
bool LoadConfigurationFile(drive::CQd& qd, const std::filesystem::path& file);
// False with the reason when the file could not be written (an older file stays whole).
bool SaveConfigurationFile(drive::CQd& qd, const std::filesystem::path& file, std::string* error);

}  // namespace app
