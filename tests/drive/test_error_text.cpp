/*
 * Checks how a failed drive access becomes the text shown to the user. ComposeLastErrorText
 * answers certain access codes with fixed texts; otherwise it takes the last text from the source,
 * or the caller's message if there is none, and adds what the cell error or, on Modbus channels,
 * the drive's error variable tells. The table supplies the descriptions. A scripted source plays
 * the drive and logs the names read, so the tests can also prove that no needless read went out.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "drive/ErrorReport.h"
#include "platform/Prompt.h"

using namespace drive;

namespace {
// The drive object's side of an error text: its last texts, last cell error and named reads.
class DriveErrorState : public CErrorTextSource {
  public:
    // The engine text goes first and stays in place; the own message is swapped out, so it is
    // returned once.
    std::string TakeLastErrorText() override {
        ++takes;
        if (!engineText.empty()) return engineText;
        std::string own;
        own.swap(ownMessage);
        return own;
    }
    int32_t LastCellErrorCode() const override { return cellError; }
    int ChannelType() const override { return channelType; }
    // The name is logged before the lookup, so failed reads count too. An unknown name leaves
    // value untouched.
    int ReadCell(const std::string& name, uint32_t& value) override {
        reads.push_back(name);
        const auto it = cells.find(name);
        if (it == cells.end()) return -303;
        value = it->second;
        return 0;
    }
    std::string ModbusErrorVariableName() const override { return "ModbusError"; }

    std::string engineText;
    std::string ownMessage;
    int32_t cellError = 0;
    int channelType = 5;
    std::map<std::string, uint32_t> cells;
    std::vector<std::string> reads;
    int takes = 0;
};

// The maps lead from an error code to an index into descriptions. Index 7 lies past the three
// entries on purpose. Index 0 is shared by an item error and Modbus error 3; index 2 belongs to a
// Modbus error alone.
CDriveErrorTable Table() {
    CDriveErrorTable t;
    t.descriptions = {"Value out of range", "Drive busy", "Bad address"};
    t.itemErrors = {{0x06090030, 0}, {0x08000022, 1}, {0x99, 7}};
    t.modbusErrors = {{3, 0}, {0x10, 2}};
    return t;
}
}  // namespace

TEST(ErrorText, AccessCodesGiveFixedTexts) {
    DriveErrorState s;
    s.engineText = "engine says";
    s.cellError = 0x06090030;
    // Engine text and cell error are both set, yet the access code alone decides.
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", -303), "cell item not found");
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", -308), "Item not readable");
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", -309), "Item not writable");
    // With code 0 the same text from the engine also stays bare, although the cell error is still
    // set.
    s.engineText = "cell item not found";
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", 0), "cell item not found");
    EXPECT_TRUE(s.reads.empty());
}

// A Modbus error value stands for the item error of the same description, if the table has one.
TEST(ErrorText, ModbusErrorsTakeTheItemErrorOfTheirDescription) {
    // Modbus error 3 shares description 0 with 0x06090030. 0x10 has description 2, which no item
    // error uses, and 4 is not in the table, so both give 0.
    const CDriveErrorTable t = Table();
    const struct {
        uint32_t modbus;
        uint32_t item;
    } cases[] = {{3, 0x06090030}, {0x10, 0}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modbus);
        EXPECT_EQ(t.ItemErrorOfModbusError(c.modbus), c.item);
    }
}

TEST(ErrorText, FieldbusChannels) {
    DriveErrorState s;
    s.engineText = "SDO abort";
    // No cell error: the text alone.
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", 0), "SDO abort");
    s.cellError = 0x06090030;
    // A known code puts its description on a line before the text; an unknown one is appended to
    // the text.
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", 0), "Value out of range [0x6090030]\r\nSDO abort");
    s.cellError = 0x12345;
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", 0), "SDO abort [error 0x12345]");
    // A negative code is shown as its 32-bit pattern.
    s.cellError = -123;
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", 0), "SDO abort [error 0xffffff85]");
    // A map entry past the description list is treated as unknown.
    s.cellError = 0x99;
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "msg", 0), "SDO abort [error 0x99]");
    EXPECT_TRUE(s.reads.empty());

    // An empty engine text and an empty message: the suffix alone, with its blank.
    DriveErrorState empty;
    empty.cellError = 0x77;
    EXPECT_EQ(ComposeLastErrorText(empty, Table(), "", 0), " [error 0x77]");
}

TEST(ErrorText, OwnMessageIsTakenOnce) {
    DriveErrorState s;
    s.ownMessage = "Timeout on node 3";
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "fallback", 0), "Timeout on node 3");
    EXPECT_EQ(s.ownMessage, "");
    // The first call emptied the own message, so the caller's message steps in.
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "fallback", 0), "fallback");
    // A very long engine text is cut to what the drive object's buffer takes.
    s.engineText = std::string(1500, 'e');
    EXPECT_EQ(ComposeLastErrorText(s, Table(), "", 0).size(), 999u);
}

TEST(ErrorText, ModbusChannels) {
    for (int type : {1, 7}) {
        DriveErrorState s;
        s.channelType = type;
        s.engineText = "Modbus func. 6 register 40: error 0x04 (Slave device failure)";
        s.cellError = 0x20;
        // The error variable cannot be read: the text stays.
        EXPECT_EQ(ComposeLastErrorText(s, Table(), "", 0), s.engineText);
        // One read only: when the error variable fails, the start address is not asked for.
        ASSERT_EQ(s.reads.size(), 1u);
        EXPECT_EQ(s.reads[0], "ModbusError");

        // A value of 0 means no Modbus error, so the cell error 0x20 is shown instead.
        s.cells["ModbusError"] = 0;
        EXPECT_EQ(ComposeLastErrorText(s, Table(), "", 0), s.engineText + " [error 0x20]");
        // A nonzero value displaces the cell error even when the table does not know it.
        s.cells["ModbusError"] = 0x55;
        EXPECT_EQ(ComposeLastErrorText(s, Table(), "", 0), s.engineText + " [Modbus error 0x55]");
        // 0x10 leads to index 2. The start address is still unreadable, so the brackets name no
        // cell.
        s.cells["ModbusError"] = 0x10;
        EXPECT_EQ(ComposeLastErrorText(s, Table(), "", 0),
                  "Bad address  [modbus error 0x10]\r\n" + s.engineText);
        // The cell is printed in decimal, unlike the error code.
        s.cells["ModbusStartAddressError"] = 40;
        EXPECT_EQ(ComposeLastErrorText(s, Table(), "", 0),
                  "Bad address  [modbus error 0x10, cell 40]\r\n" + s.engineText);
    }
}

TEST(ErrorText, ReportShowsMessageAndDetails) {
    platform::ScriptedPrompts prompts;
    // The service keeps a pointer to a local object, so it is reset before prompts goes out of
    // scope.
    platform::SetPromptService(&prompts);
    DriveErrorState s;
    s.engineText = "write failed";
    s.cellError = 0x08000022;
    prompts.PushAnswer(platform::IDOK);
    EXPECT_EQ(ReportDriveError(s, Table(), "Could not save", kSeverityError, 0, "", "ShowMessage"),
              platform::IDOK);
    // With an empty message the details take its place and appear in both arguments.
    ReportDriveError(s, Table(), "", kSeverityWarning, 0, "", "ShowMessage");
    platform::SetPromptService(nullptr);

    const auto asked = prompts.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, kMessageDetailsPrompt);
    const std::string details = "Drive busy [0x8000022]\r\nwrite failed";
    // The last argument is the severity: 2 for an error, 1 for a warning.
    EXPECT_EQ(asked[0].args, (std::vector<std::string>{"ShowMessage", "Could not save", details, "2"}));
    EXPECT_EQ(asked[1].args, (std::vector<std::string>{"ShowMessage", details, details, "1"}));
}
