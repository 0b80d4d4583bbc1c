// Configuration files of the main dialog's commands: the drive object's settings with the shown
// variables and the unit choices go out and come back, and a file of another kind is refused with
// a message.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/ConfigurationFiles.h"
#include "drive/Qd.h"
#include "platform/Prompt.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

TEST(ConfigurationFiles, TheDriveObjectsSettingsRoundTrip) {
    platform::ScriptedPrompts prompts;
    platform::SetPromptService(&prompts);
    const fs::path dir = fs::temp_directory_path() / ("tunova-configuration-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    drive::CQd qd(0);
    const std::string shown[4] = {"Actual position", "", "DC bus voltage", "Gone"};
    for (size_t i = 0; i < 4; ++i) qd.Description().shownVariables[i] = shown[i];
    qd.Settings().DontAskSafety = true;
    qd.Settings().UpdateMs = 750;
    std::string error;
    ASSERT_TRUE(SaveConfigurationFile(qd, dir / "config.xml", &error)) << error;

    drive::CQd other(0);
    ASSERT_TRUE(LoadConfigurationFile(other, dir / "config.xml"));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(other.Description().shownVariables[i], shown[i]) << i;
    EXPECT_TRUE(other.Settings().DontAskSafety);
    EXPECT_EQ(other.Settings().UpdateMs, 750);
    EXPECT_EQ(prompts.AskedCount(), 0u);

    // Not a configuration file: told, nothing taken.
    std::ofstream(dir / "other.xml") << "<DEVICE_PARAMETER/>";
    other.Description().shownVariables[0] = "a";
    EXPECT_FALSE(LoadConfigurationFile(other, dir / "other.xml"));
    EXPECT_EQ(other.Description().shownVariables[0], "a");
    ASSERT_EQ(prompts.AskedCount(), 1u);
    EXPECT_NE(prompts.Asked()[0].text.find("is not a configuration file"), std::string::npos);
    // A name taken by a folder: the reason comes back.
    fs::create_directories(dir / "taken.xml");
    EXPECT_FALSE(SaveConfigurationFile(qd, dir / "taken.xml", &error));
    EXPECT_FALSE(error.empty());

    platform::SetPromptService(nullptr);
    fs::remove_all(dir);
}

}  // namespace
