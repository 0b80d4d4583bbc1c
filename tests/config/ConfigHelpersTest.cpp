// The status entries of drop lists, and the peer tool's analog input settings in its document.
#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/frame.h>

#include "config/AnalogInputSettings.h"
#include "config/ComboStatus.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

namespace {

// Keeps the list's order, so comparing the result catches a misplaced entry as well as a missing
// or leftover one; the text is taken as UTF-8 to match the expected strings.
std::vector<std::string> Entries(const wxComboBox& combo) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < combo.GetCount(); ++i) out.push_back(combo.GetString(i).utf8_string());
    return out;
}

}  // namespace

TEST(ComboStatus, StatusEntriesComeAndGo) {
    // The frame owns the combo as its child, so the Destroy at the end releases both and neither
    // is deleted by hand.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "combo");
    auto* combo =
        new wxComboBox(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY);
    combo->Append("Low");
    combo->Append("High");
    struct Case {
        int status;
        std::vector<std::string> entries;
        int selection;
    };
    // The rows build on each other, since all run on the same combo: status 2 after status 1 must
    // replace "read error", leaving three entries and not four. Reordering them changes what is
    // tested.
    const std::vector<Case> cases = {
        {1, {"Low", "High", "read error"}, 2},
        {2, {"Low", "High", "nonexistent"}, 2},
        {3, {"Low", "High", ""}, 2},
        {3, {"Low", "High", ""}, 2},  // again: still one empty entry
        {0, {"Low", "High"}, -1},
    };
    for (const Case& c : cases) {
        config::SetComboStatusText(combo, c.status);
        EXPECT_EQ(Entries(*combo), c.entries) << c.status;
        // A selection of -1 means it is not checked for that row.
        if (c.selection >= 0) {
            EXPECT_EQ(combo->GetSelection(), c.selection) << c.status;
        }
    }
    EXPECT_FALSE(config::IsComboStatusEntry(combo, 0));
    // Status 0 left just "Low" and "High", so the new status entry lands at index 2.
    config::SetComboStatusText(combo, 1);
    EXPECT_TRUE(config::IsComboStatusEntry(combo, 2));
    frame->Destroy();
}

TEST(AnalogInputSettings, ReadAndWriteByAddress) {
    foundation::CXmlDocument doc;
    ASSERT_EQ(
        doc.LoadXml(
            "<CONFIG><ANALOG_INPUT Address=\"0\" UpdatedOn=\"2\" RefreshTime=\"100\"/>"
            "<ANALOG_INPUT Address=\"1\" UpdatedOn=\"1\" RefreshTime=\"5\" SyncCounter=\"7\"/></CONFIG>"),
        0);
    config::AnalogInputUpdate read;
    EXPECT_EQ(config::ReadAnalogInputSettings(doc.Root(), 0, read), config::kAnalogInputFound);
    EXPECT_EQ(read.updatedOn, 2);
    EXPECT_EQ(read.refreshTime, 100);
    EXPECT_EQ(read.syncCounter, -1);  // missing
    // Other addresses exist here, which gives a different result from a document with no
    // ANALOG_INPUT at all, as below.
    EXPECT_EQ(config::ReadAnalogInputSettings(doc.Root(), 3, read), config::kNoAnalogInputAddress);
    // The braces fill updatedOn, refreshTime and syncCounter in that order, as the read back
    // confirms.
    EXPECT_EQ(config::WriteAnalogInputSettings(doc.Root(), 1, {4, 250, 9}), config::kAnalogInputFound);
    EXPECT_EQ(config::ReadAnalogInputSettings(doc.Root(), 1, read), config::kAnalogInputFound);
    EXPECT_EQ(read.updatedOn, 4);
    EXPECT_EQ(read.refreshTime, 250);
    EXPECT_EQ(read.syncCounter, 9);
    EXPECT_EQ(config::WriteAnalogInputSettings(doc.Root(), 2, {}), config::kNoAnalogInputAddress);

    foundation::CXmlDocument empty;
    ASSERT_EQ(empty.LoadXml("<CONFIG><TORQUE_MONITOR/></CONFIG>"), 0);
    EXPECT_EQ(config::ReadAnalogInputSettings(empty.Root(), 0, read), config::kNoAnalogInputElement);
    EXPECT_EQ(config::WriteAnalogInputSettings(empty.Root(), 0, {}), config::kNoAnalogInputElement);
}
