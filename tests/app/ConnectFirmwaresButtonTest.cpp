// The connect dialog's "Additional firmwares" button opens the user firmware dialog.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/window.h>

#include "app/DlgConnectDrive.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "tests/support/ModalRunner.h"

namespace {

TEST(ConnectFirmwaresButton, AsksForTheUserFirmwareDialog) {
    // The prompt service is a local object that records what the dialog asks for. It has to be in
    // place before the click and is taken away again before the test ends.
    platform::ScriptedPrompts prompts;
    platform::SetPromptService(&prompts);
    drive::_CHANNELINFO port;
    port.SetName("COM1");
    port.type = drive::connection_kind::kSerial;
    port.flag = 1;
    port.present = 1;
    app::ConnectionRequest record;
    app::CdlgConnectDrive dialog({port}, record);
    bool enabled = false;
    windowtest::ModalOptions options;
    windowtest::RunModal(dialog, options, [&] {
        enabled = dialog.IsItemEnabled(app::IDC_CONNECT_FIRMWARES);
        // The click shows up as one recorded request of kind "UserFirmware", which is how the test
        // sees that the right dialog was asked for.
        dialog.ClickItem(app::IDC_CONNECT_FIRMWARES);
    });
    platform::SetPromptService(nullptr);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(prompts.AskedCount(), 1u);
    EXPECT_EQ(prompts.Asked()[0].kind, "UserFirmware");
}

}  // namespace
