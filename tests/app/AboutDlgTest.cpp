// The About box, the integrated configuration hint and the program-wide helpers beside them.
#include <fstream>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/window.h>

#include "AppTestSupport.h"
#include "app/AboutDlg.h"
#include "app/Startup.h"
#include "drive/DriveDescription.h"
#include "drive/ErrorList.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Images.h"
#include "platform/ui/WindowPicture.h"

using namespace app;

namespace {

TEST(AboutBox, ShowsTheVersionTextsAndHidesWhatIsEmpty) {
    // The images are found two levels above the fixtures folder, under app/res. This counts on
    // TUNOVA_FIXTURES having no trailing slash, since parent_path() would then take off only the
    // slash.
    platform::ui::SetResourceFolder(std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() /
                                    "app" / "res");
    ReadProgramVersionInfo();
    struct Case {
        std::string components, privateBuild;
        bool componentsShown, privateShown;
    };
    // The first case leaves both texts empty and expects both items hidden. The second fills both,
    // with five component lines parted by CR LF, and expects both shown.
    for (const Case& c : {Case{"", "", false, false},
                          Case{"Drive descriptions 1.2\r\nmodule.cdi 1.0\r\nA 1\r\nB 2\r\nLinkora 1.0.0.0",
                               "lab build", true, true}}) {
        CAboutDlg dialog;
        dialog.components = c.components;
        dialog.privateBuild = c.privateBuild;
        std::string title, product;
        bool componentsShown = false, privateShown = false;
        EXPECT_EQ(RunModal(dialog, c.components.empty() ? "about_plain.png" : "about_components.png",
                           [&] {
                               // This step runs while the dialog is open, so the controls are read
                               // into locals here and compared after it has closed. The click on
                               // OK ends the modal run and gives the IDOK expected above.
                               title = dialog.Wx()->GetLabel().utf8_string();
                               product = dialog.GetItemText(IDC_ABOUT_PRODUCT);
                               componentsShown = dialog.IsItemShown(IDC_ABOUT_COMPONENTS);
                               privateShown = dialog.IsItemShown(IDC_ABOUT_PRIVATE_BUILD);
                               dialog.ClickItem(platform::IDOK);
                           }),
                  platform::IDOK);
        EXPECT_EQ(title, "About Tunova");
        EXPECT_EQ(product, Program().productText);
        EXPECT_EQ(componentsShown, c.componentsShown);
        EXPECT_EQ(privateShown, c.privateShown);
    }
    // Lines are counted, not separators: four CR LF pairs make five lines, and a text without any
    // is one line.
    EXPECT_EQ(ComponentLineCount("a"), 1);
    EXPECT_EQ(ComponentLineCount("a\r\nb\r\nc\r\nd\r\ne"), 5);
}

TEST(QzJovHelp, ListsTheStepsUnderThePeersCaption) {
    CQzJovHelpDlg dialog("Jov 7: no valid configuration");
    std::string caption, first;
    EXPECT_EQ(RunModal(dialog, "qz_jov_help.png",
                       [&] {
                           // The texts are again taken before the click, because Cancel ends the
                           // modal run.
                           caption = dialog.Wx()->GetLabel().utf8_string();
                           first = dialog.GetItemText(IDC_QZ_HELP_FIRST);
                           dialog.ClickItem(platform::IDCANCEL);
                       }),
              platform::IDCANCEL);
    EXPECT_EQ(caption, "Jov 7: no valid configuration");
    EXPECT_EQ(first, "To create a valid configuration you should:");
}

TEST(ProgramHelpers, BuiltInErrorListAndItsAbsence) {
    TempRegistry data("data");  // its folder stands in for the data folder
    // The variable must be set before the first load. The temporary folder has no res folder yet,
    // so that load has to give an empty text.
    setenv("TUNOVA_DATA_DIR", data.dir.c_str(), 1);
    EXPECT_EQ(drive::LoadDefaultErrorList(), "");
    // The same call has to succeed once the file is in place, so the earlier failure must not be
    // remembered.
    std::filesystem::create_directories(data.dir / "res");
    std::filesystem::copy_file(
        std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app/res/310-errorlist.xml",
        data.dir / "res/310-errorlist.xml");
    const std::string list = drive::LoadDefaultErrorList();
    // Cleared before the assertions: a failing ASSERT_EQ leaves the test at once, and the variable
    // would stay set for later tests in the same process.
    unsetenv("TUNOVA_DATA_DIR");
    foundation::CXmlDocument document;
    ASSERT_EQ(document.LoadXml(list), foundation::S_OK);
    EXPECT_EQ(document.Root().Name(), "ERRORLIST");
    EXPECT_GT(document.Root().GetChildCount("GROUP"), 0);
}

TEST(ProgramHelpers, XmlFilePathOfAnIndexItemWithoutBrandStaysRelative) {
    foundation::CXmlDocument document;
    // The item has a file and an nFw attribute but no brand, and the expected path is the file
    // attribute unchanged, with no folder in front.
    ASSERT_EQ(document.LoadXml("<Item file=\"1234_2_3_1.xml\" nFw=\"1\"/>"), foundation::S_OK);
    EXPECT_EQ(drive::GetXmlFilePath(document.Root()), "1234_2_3_1.xml");
}

}  // namespace
