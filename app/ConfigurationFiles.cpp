/*
 * Loads and saves the program settings through the drive object and keeps the four variables of
 * the main page in step with them: copied out of the settings after a load, and into them before a
 * save.
 */
#include "app/ConfigurationFiles.h"

#include "drive/Qd.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"

namespace app {

bool LoadConfigurationFile(drive::CQd& qd, const std::filesystem::path& file) {
    // A separate document checks the root name first, so a foreign file is turned away before the
    // drive object's settings are touched.
    foundation::CXmlDocument probe;
    if (probe.Load(file) != foundation::S_OK || probe.Root().Name() != drive::CSettingsFile::kRootName) {
        std::string text = "'";  // appended: g++ 12 warns falsely on literal + temporary
        text += file.string();
        text += "' is not a configuration file";
        platform::Prompts().MessageBox(text, "Open configuration file",
                                       platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    if (!qd.SettingsFile().LoadProgramSettings(file)) return false;
    for (size_t i = 0; i < 4; ++i) qd.Description().shownVariables[i] = qd.Settings().Var[i];
    return true;
}

bool SaveConfigurationFile(drive::CQd& qd, const std::filesystem::path& file, std::string* error) {
    // Copied before writing, or the file would hold the variables of the last load.
    for (size_t i = 0; i < 4; ++i) qd.Settings().Var[i] = qd.Description().shownVariables[i];
    return qd.SettingsFile().SaveProgramSettings(file, error);
}

}  // namespace app
