// The object dictionary: items from their ITEM texts, the filtered and sorted rows with their maps,
// the tree of dotted titles (its builder thread under typing and closing: tests/config_threads),
// what may be read or written, typed values; and the window against the simulated drive.
#include <gtest/gtest.h>

#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include <fstream>

#include "config/DlgLeggiScriviVocabolario.h"
#include "config/ObjectDictionary.h"
#include "drive/DriveSettings.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/support/DriveWindowFixture.h"

using config::VocabItem;

namespace {

// Fills an item by hand, past the ITEM parser. The title doubles as the name, and sizeText is the
// bare size: no minus sign marks a signed item here, as the parser would put in.
VocabItem Item(const std::string& title, uint16_t modbus, const std::string& bus = "",
               const std::string& access = "rw", uint32_t size = 2) {
    VocabItem item;
    item.name = title;
    item.title = title;
    item.modbus = modbus;
    item.busAddress = bus;
    item.access = access;
    item.size = size;
    item.sizeText = std::to_string(size);
    return item;
}

// Reads the rows in their current order, so one comparison of the result checks the filter and the
// sort together.
std::vector<std::string> Titles(const config::ObjectDictionaryRows& rows) {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.Count(); ++r) out.push_back(rows.Item(r).title);
    return out;
}

// Goes depth first and puts a node before its children, indented by two spaces per level. The flat
// list thus shows nesting and order of siblings at once: a leaf Y under b comes out as "b", "  Y".
std::vector<std::string> Walk(const config::VocabTreeNode& node, int depth = 0) {
    std::vector<std::string> out;
    for (const auto& child : node.children) {
        out.push_back(std::string(static_cast<size_t>(2 * depth), ' ') + child->name);
        for (const std::string& line : Walk(*child, depth + 1)) out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(VocabItemParsing, AccessSizeAddressAndSkippedItems) {
    struct Case {
        const char* xml;
        bool taken;
        const char* access;
        const char* size;
        bool domain;
        const char* bus;
        const char* title;
    };
    // The rules in these rows: a signed item has a minus in its size text ("-2"); bus addresses
    // lose each 0x and get capital hex digits, so 0x2000.0x1a gives 2000.1A; without read and
    // write attributes access is "rw"; sizes 0 and 5 make a domain, while 1, 2 and 4 do not; a
    // missing title is taken from the name. An item with vocab False, an empty name or an unclosed
    // tag is not taken.
    const Case cases[] = {
        {R"(<ITEM name="a" read="True" write="True" size="2" signed="1" busaddress="0x6040.00"/>)", true,
         "rw", "-2", false, "6040.00", "a"},
        {R"(<ITEM name="b" title="B.x" read="True" write="False" size="4" busaddress="0x2000.0x1a"/>)", true,
         "ro", "4", false, "2000.1A", "B.x"},
        {R"(<ITEM name="c" read="False" write="True" size="1"/>)", true, "wo", "1", false, "", "c"},
        {R"(<ITEM name="d" read="False" write="False" size="0"/>)", true, "", "0", true, "", "d"},
        {R"(<ITEM name="e" size="5"/>)", true, "rw", "5", true, "", "e"},
        {R"(<ITEM name="f" size="4" vocab="False"/>)", false, "", "", false, "", ""},
        {R"(<ITEM name="" size="4"/>)", false, "", "", false, "", ""},
        {R"(<ITEM name="g" size="4")", false, "", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        VocabItem item;
        ASSERT_EQ(config::ParseVocabItem(c.xml, item), c.taken);
        // A text that is not taken has no fields to compare; the last columns of its row are only
        // filling.
        if (!c.taken) continue;
        EXPECT_EQ(item.access, c.access);
        EXPECT_EQ(item.sizeText, c.size);
        EXPECT_EQ(item.Domain(), c.domain);
        EXPECT_EQ(item.busAddress, c.bus);
        EXPECT_EQ(item.title, c.title);
    }
    VocabItem item;
    ASSERT_TRUE(config::ParseVocabItem(R"(<ITEM name="m" modbusaddress="70000" descr="d"/>)", item));
    // An address too large for 16 bits is cut, not refused: 70000 - 65536 = 4464 is what remains.
    EXPECT_EQ(item.modbus, 70000 & 0xFFFF);
    EXPECT_EQ(item.descr, "d");
}

TEST(ObjectDictionaryRows, FilterSortAndMaps) {
    // The titles mix capitals and small letters, and "motor" stands at the start of two and at the
    // end of a third, which tells the two kinds of filter apart. The Modbus numbers have one to
    // four digits, for the numeric sort.
    const std::vector<VocabItem> items = {Item("Motor.Current", 300, "2000.01"),
                                          Item("motor.speed", 20, "2000.02"), Item("Brake", 1000, "", "ro"),
                                          Item("Gain.Motor", 5, "2000.03")};
    config::ObjectDictionaryRows rows(items);
    // An empty filter keeps every item. No sort has been asked for yet, so this also shows the
    // order at the start: by title, ascending.
    rows.Fill("");
    EXPECT_EQ(Titles(rows),
              (std::vector<std::string>{"Brake", "Gain.Motor", "Motor.Current", "motor.speed"}));
    // "/" and a word: the titles beginning with it, in any case; the word alone: containing it.
    rows.Fill("/motor");
    EXPECT_EQ(Titles(rows), (std::vector<std::string>{"Motor.Current", "motor.speed"}));
    rows.Fill("motor");
    // Gain.Motor now counts too, as the word may stand anywhere; only Brake is left out.
    EXPECT_EQ(rows.Count(), 3u);
    rows.Fill("/");
    // A slash with no word after it is an empty beginning, which every title has.
    EXPECT_EQ(rows.Count(), 4u);
    rows.Fill("nothing");
    EXPECT_EQ(rows.Count(), 0u);

    // Brings all four rows back, as the last filter left none to sort.
    rows.Fill("");
    // Modbus as a number, both ways.
    rows.Sort(1, true);
    // By number the order is 5, 20, 300, 1000. Compared as text, 1000 would come first and 5 last.
    EXPECT_EQ(Titles(rows),
              (std::vector<std::string>{"Gain.Motor", "motor.speed", "Motor.Current", "Brake"}));
    rows.Sort(1, false);
    EXPECT_EQ(Titles(rows),
              (std::vector<std::string>{"Brake", "Motor.Current", "motor.speed", "Gain.Motor"}));
    // The maps follow the order.
    EXPECT_EQ(rows.FindModbus(1000), 0);
    EXPECT_EQ(rows.FindTitle("Gain.Motor"), 3);
    // Row 1 is the place in the descending Modbus order. In the source list this item has index 0,
    // so a map left over from before the sort would fail here.
    EXPECT_EQ(rows.FindBusAddress("2000.01"), 1);
    // The lookup by title minds case, unlike the filter, and a miss gives -1.
    EXPECT_EQ(rows.FindTitle("gain.motor"), -1);
    EXPECT_EQ(rows.FindModbus(7), -1);
    // Text columns by plain text; access and size.
    rows.Sort(2, true);
    EXPECT_EQ(rows.Item(0).title, "Brake");  // empty address first
    rows.Sort(3, false);
    EXPECT_EQ(rows.Item(0).access, "rw");
    // Descending text puts "rw" before "ro", so Brake, the one read-only item, goes last.
    EXPECT_EQ(rows.Item(3).access, "ro");
    // The sort stays for the next fill.
    rows.Fill("motor");
    // Fill renews the rows but leaves column and direction as the last Sort set them.
    EXPECT_EQ(rows.Column(), 3);
    EXPECT_FALSE(rows.Ascending());
}

// At each level the nodes with children come before those without, and each group is ordered
// without case. At the root that gives b, B, c and then a, Zeta; by plain character codes Zeta
// would come before a. Below c the branch p precedes the leaf q for the same reason.
TEST(VocabTree, BranchesFirstThenLeavesWithoutCase) {
    const std::vector<std::string> titles = {"b.z", "B.a.x", "a", "c.q", "b.Y", "Zeta", "c.p.r"};
    std::unique_ptr<config::VocabTreeNode> root = config::BuildVocabTree(titles, "");
    ASSERT_TRUE(root);
    // (b and B are two names; case only orders.)
    EXPECT_EQ(Walk(*root), (std::vector<std::string>{"b", "  Y", "  z", "B", "  a", "    x", "c", "  p",
                                                     "    r", "  q", "a", "Zeta"}));
    // The slash filter works on the whole dotted title, as it does for the rows: only c.q and
    // c.p.r begin with "c.". Their common branch c is still built above them.
    root = config::BuildVocabTree(titles, "/c.");
    EXPECT_EQ(Walk(*root), (std::vector<std::string>{"c", "  p", "    r", "  q"}));
    // A stop asked for gives nothing.
    std::vector<std::string> many(5000, "x.y");
    // The callback says stop from its first call, and the result is a null pointer, not a part of
    // the tree. The long list gives a builder that asks only now and then the chance to ask.
    EXPECT_FALSE(config::BuildVocabTree(many, "", [] { return true; }));
}

TEST(ItemAccessTable, ChannelModbusAndFieldbusAddresses) {
    struct Case {
        bool online, serialOrBox, connected;
        uint16_t modbus;
        const char* bus;
        const char* access;
        bool read, write;
        const char* refusal;
    };
    // Online, the channel picks the address that must be there: Modbus (not 0) when serialOrBox is
    // set, else the bus address, but the latter only while connected. Offline neither is needed.
    // The address is judged before the access: the last row is write-only with Modbus 0 and is
    // refused for its address. A read-only item has write false yet an empty refusal.
    const Case cases[] = {
        {true, true, true, 10, "", "rw", true, true, ""},
        {true, true, true, 0, "2000.01", "rw", false, false, "Invalid Modbus address"},
        {true, false, true, 0, "2000.01", "rw", true, true, ""},
        {true, false, true, 10, "", "rw", false, false, "Invalid fieldbus address"},
        {true, false, false, 10, "", "rw", true, true, ""},
        {false, true, false, 0, "", "rw", true, true, ""},
        {true, true, true, 10, "", "wo", false, true, "Parameter not readable"},
        {true, true, true, 10, "", "ro", true, false, ""},
        {true, true, true, 0, "", "wo", false, false, "Invalid Modbus address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.access) + " modbus " + std::to_string(c.modbus) + " bus '" + c.bus + "'");
        const config::ItemAccess a = config::CheckItemAccess(Item("x", c.modbus, c.bus, c.access), c.online,
                                                             c.serialOrBox, c.connected);
        EXPECT_EQ(a.read, c.read);
        EXPECT_EQ(a.write, c.write);
        EXPECT_EQ(a.refusal, c.refusal);
    }
}

TEST(ItemValues, ParsedForSizeAndSignInTheCLocale) {
    struct Case {
        const char* text;
        uint32_t size;
        bool isSigned;
        bool ok;
        uint32_t value;
    };
    // Size and sign give the range: two signed bytes take -32768 to 32767, so 32768 is refused. A
    // negative value is stored sign-extended to 32 bits whatever the item's size, hence 0xFFFFFFFB
    // for -5 in two bytes. Blanks around the number and a leading plus are accepted; a point or a
    // comma is not. The 20-digit text exceeds even 64 bits and must be refused, not wrapped into
    // range.
    const Case cases[] = {
        {"12", 2, false, true, 12},         {" 65535 ", 2, false, true, 65535},
        {"65536", 2, false, false, 0},      {"-5", 2, false, false, 0},
        {"-5", 2, true, true, 0xFFFFFFFB},  {"-32768", 2, true, true, 0xFFFF8000},
        {"32768", 2, true, false, 0},       {"abc", 4, false, false, 0},
        {"", 4, false, false, 0},           {"1.5", 4, false, false, 0},
        {"1,5", 4, false, false, 0},        {"4294967295", 4, false, true, 0xFFFFFFFF},
        {"4294967296", 4, false, false, 0}, {"-2147483648", 4, true, true, 0x80000000},
        {"255", 1, false, true, 255},       {"-129", 1, true, false, 0},
        {"+7", 1, true, true, 7},           {"99999999999999999999", 4, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0;
        int64_t low = 0, high = 0;
        EXPECT_EQ(config::ParseItemValue(c.text, c.size, c.isSigned, value, &low, &high), c.ok);
        // The value is compared only after a success; what a refused text leaves in it is not laid
        // down here.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ItemValues, ValueAndHexMirror) {
    // The value is cut to the item's size before its top bit is taken as the sign: 0xFFFF in two
    // signed bytes is 65535 - 65536 = -1, and 0x80 in one is 128 - 256 = -128.
    EXPECT_EQ(config::ItemValueText(0xFFFF, 2, true), "-1");
    EXPECT_EQ(config::ItemValueText(0xFFFF, 2, false), "65535");
    EXPECT_EQ(config::ItemValueText(0x80, 1, true), "-128");
    EXPECT_EQ(config::ItemValueText(0xFFFFFFFF, 4, true), "-1");
    EXPECT_EQ(config::ItemValueText(0xFFFFFFFF, 4, false), "4294967295");
    // Hex is cut to the size as well, but not padded with zeros: 0x1234 in four bytes stays
    // "1234".
    EXPECT_EQ(config::ItemHexText(0xFFFFFFFF, 2), "FFFF");
    EXPECT_EQ(config::ItemHexText(0x1234, 1), "34");
    EXPECT_EQ(config::ItemHexText(0x1234, 4), "1234");
    EXPECT_EQ(config::HexToDecimalText("FFFF", 2, true), "-1");
    EXPECT_EQ(config::HexToDecimalText("ffff", 2, false), "65535");
    EXPECT_EQ(config::HexToDecimalText("7f", 1, true), "127");
    // A text that is not hex gives an empty result, and so does one of nine digits, which no
    // longer fits 32 bits.
    EXPECT_EQ(config::HexToDecimalText("xyz", 2, false), "");
    EXPECT_EQ(config::HexToDecimalText("123456789", 4, false), "");
}

TEST(DomainItems, CapsAndStatus) {
    // A read takes the larger of the two sizes, a write the smaller, and kMaxDomainBytes caps
    // both. For a write a second size of 0 means no limit, so 500 stays 500 instead of becoming 0.
    EXPECT_EQ(config::DomainReadSize(10, 100), 100u);
    EXPECT_EQ(config::DomainReadSize(500, 100), 500u);
    EXPECT_EQ(config::DomainReadSize(0xFFFFFFFF, 0), config::kMaxDomainBytes);
    EXPECT_EQ(config::DomainWriteSize(500, 32), 32u);
    EXPECT_EQ(config::DomainWriteSize(10, 32), 10u);
    EXPECT_EQ(config::DomainWriteSize(500, 0), 500u);
    EXPECT_EQ(config::DomainWriteSize(0xFFFFFFFF, 0), config::kMaxDomainBytes);
    // The count is of all bytes read, while the text ends at the first zero byte: four bytes, but
    // only "ab" shown. When the first byte is zero there is no text and the count stands alone.
    // Text is cut at 100 characters, though the count still says 150.
    EXPECT_EQ(config::DomainReadStatus({'a', 'b', 0, 'c'}), "4: ab");
    EXPECT_EQ(config::DomainReadStatus({0, 'a'}), "2 bytes read");
    EXPECT_EQ(config::DomainReadStatus(std::vector<uint8_t>(150, 'x')), "150: " + std::string(100, 'x'));
}

// ---- the window on the simulated drive ----

class ObjectDictionaryWindow : public windowtest::DriveWindowFixture {
  protected:
    ObjectDictionaryWindow() : DriveWindowFixture("config") {}

    // The base fixture must be up first, since the connection, Qd() and Frame() come from it. A
    // failed ASSERT here makes gtest skip the test body but still run TearDown, where resetting an
    // empty dialog_ does nothing.
    void SetUp() override {
        DriveWindowFixture::SetUp();
        ASSERT_TRUE(Connect(windowtest::Route::Pty));
        dialog_ = std::make_unique<config::CdlgLeggiScriviVocabolario>(Qd());
        ASSERT_TRUE(dialog_->Create(Frame()));
        platform::ui::ProcessPending();
    }
    void TearDown() override {
        // The dialog was built on Qd() and Frame(), so it goes before the fixture takes those
        // down.
        dialog_.reset();
        DriveWindowFixture::TearDown();
    }

    void Type(int id, const std::string& text) {
        // SetValue raises the text event just as typing does, so the dialog's handlers run;
        // ChangeValue would stay silent and the other edits would not follow.
        dialog_->ItemAs<wxTextCtrl>(id)->SetValue(wxString::FromUTF8(text));
        platform::ui::ProcessPending();
    }
    std::string Text(int id) { return dialog_->GetItemText(id); }
    // Gives the texts of the boxes asked since the last Prompts().Clear(), in order. Arguments of
    // a prompt are not included.
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& q : Prompts().Asked()) out.push_back(q.text);
        return out;
    }
    // The name is the drive model's own, such as EngGainKp, not the dotted title shown in the
    // dialog (Tuning.Gains.Kp).
    std::vector<drivesim::SimWrite> WritesOf(const std::string& name) {
        std::vector<drivesim::SimWrite> out;
        for (const auto& w : Model().Writes())
            if (w.name == name) out.push_back(w);
        return out;
    }

    std::unique_ptr<config::CdlgLeggiScriviVocabolario> dialog_;
};

TEST_F(ObjectDictionaryWindow, FindReadAndWriteANumericItem) {
    EXPECT_TRUE(dialog_->DottedNames());
    EXPECT_TRUE(dialog_->TreeMode());
    // Found by its Modbus address: the other edits follow.
    Type(config::IDC_VOCAB_MODBUS, "4400");
    EXPECT_EQ(Text(config::IDC_VOCAB_NAME), "Tuning.Gains.Kp");
    EXPECT_EQ(Text(config::IDC_VOCAB_COE), "2A00.01");
    EXPECT_EQ(Text(config::IDC_VOCAB_DESCR), "Proportional gain of the engineering loop");
    // Set puts the value straight into the simulated drive, so the dialog can show it only by
    // really reading. 1234 is 4D2 in hex.
    ASSERT_TRUE(Model().Set("EngGainKp", 1234));
    dialog_->ClickItem(config::IDC_VOCAB_READ);
    platform::ui::ProcessPending();
    EXPECT_EQ(Text(config::IDC_VOCAB_VALUE), "1234");
    EXPECT_EQ(Text(config::IDC_VOCAB_HEX), "4D2");

    // Typed hex follows into the value; Write sends it. Enter writes while a typed value waits
    // and reads again after the write or once another item is chosen.
    auto* window = static_cast<wxTopLevelWindow*>(dialog_->Wx());
    Model().ClearWrites();
    Type(config::IDC_VOCAB_HEX, "FF");
    EXPECT_EQ(Text(config::IDC_VOCAB_VALUE), "255");
    EXPECT_EQ(window->GetDefaultItem(), dialog_->Item(config::IDC_VOCAB_WRITE));
    dialog_->ClickItem(config::IDC_VOCAB_WRITE);
    platform::ui::ProcessPending();
    ASSERT_EQ(WritesOf("EngGainKp").size(), 1u);
    EXPECT_EQ(WritesOf("EngGainKp")[0].value, 255);
    EXPECT_EQ(window->GetDefaultItem(), dialog_->Item(config::IDC_VOCAB_READ));
    Type(config::IDC_VOCAB_VALUE, "3");
    EXPECT_EQ(window->GetDefaultItem(), dialog_->Item(config::IDC_VOCAB_WRITE));
    // Emptying the address and typing it again chooses the item anew. That drops the waiting 3,
    // and Enter goes back to reading.
    Type(config::IDC_VOCAB_MODBUS, "");
    Type(config::IDC_VOCAB_MODBUS, "4400");
    EXPECT_EQ(window->GetDefaultItem(), dialog_->Item(config::IDC_VOCAB_READ));

    // No number, or out of the item's range: refused in the write rule's words, nothing written.
    for (const auto& [bad, told] : {std::pair{"abc", "Value: \"abc\" is not a number."},
                                    std::pair{"-5", "Value: -5 is outside the limits 0 ... 65535."},
                                    std::pair{"70000", "Value: 70000 is outside the limits 0 ... 65535."},
                                    std::pair{"1.5", "Value: 1.5 is not a whole number."}}) {
        SCOPED_TRACE(bad);
        // Prompts and writes are both emptied on every pass, so the counts below belong to this
        // one text.
        Prompts().Clear();
        Model().ClearWrites();
        Type(config::IDC_VOCAB_VALUE, bad);
        dialog_->Write();
        EXPECT_TRUE(WritesOf("EngGainKp").empty());
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find(told), std::string::npos) << Messages()[0];
    }

    // A refused write is told with the item's title.
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=EngGainKp", &error)) << error;
    Prompts().Clear();
    // 7 lies within the limits, so the dialog's own check lets it through and the refusal comes
    // from the drive.
    Type(config::IDC_VOCAB_VALUE, "7");
    dialog_->Write();
    // Lets queued events run before the prompts are looked at, so that a report posted by the
    // write is among them.
    platform::ui::ProcessPending();
    // The drive object's report: its texts travel as arguments.
    std::string asked;
    for (const auto& q : Prompts().Asked()) {
        asked += q.text + "\n";
        for (const std::string& arg : q.args) asked += arg + "\n";
    }
    EXPECT_NE(asked.find("Tuning.Gains.Kp write error"), std::string::npos) << asked;
    EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog_->Wx(), Picture("object_dictionary_tree.png")));
}

TEST_F(ObjectDictionaryWindow, ContinuousReadStopsAtTheFirstError) {
    Type(config::IDC_VOCAB_NAME, "Tuning.Filter.Cutoff");
    ASSERT_EQ(Text(config::IDC_VOCAB_MODBUS), "4402");
    // A negative number in a four-byte item: the hex edit shows its two's complement, 0x100000000
    // - 20 = FFFFFFEC.
    ASSERT_TRUE(Model().Set("EngFilterCutoff", -20));
    dialog_->ClickItem(config::IDC_VOCAB_CONTINUOUS);
    ASSERT_TRUE(dialog_->HasTimer(config::kVocabularyTimer));
    // Calls the continuous read directly instead of waiting for the timer, so the test does not
    // depend on its period.
    dialog_->Read(true);
    EXPECT_EQ(Text(config::IDC_VOCAB_VALUE), "-20");
    EXPECT_EQ(Text(config::IDC_VOCAB_HEX), "FFFFFFEC");
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=EngFilterCutoff", &error)) << error;
    Prompts().Clear();
    dialog_->Read(true);
    // The error takes the place of the value. The same call also ends the timer and unticks the
    // box, so no further read follows.
    EXPECT_EQ(Text(config::IDC_VOCAB_VALUE), "read error");
    EXPECT_FALSE(dialog_->HasTimer(config::kVocabularyTimer));
    EXPECT_EQ(dialog_->IsItemChecked(config::IDC_VOCAB_CONTINUOUS), 0);
    // Continuous reading tells nothing in a box.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ObjectDictionaryWindow, WriteOnlyItemsAreWrittenNotRead) {
    Type(config::IDC_VOCAB_NAME, "Data.UnlockKey");
    EXPECT_FALSE(dialog_->IsItemEnabled(config::IDC_VOCAB_READ));
    EXPECT_TRUE(dialog_->IsItemEnabled(config::IDC_VOCAB_WRITE));
    // Read is called past its disabled button: it checks the access itself and tells the refusal
    // in a box.
    dialog_->Read();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Parameter not readable");
    Model().ClearWrites();
    Type(config::IDC_VOCAB_VALUE, "4660");
    dialog_->Write();
    ASSERT_EQ(WritesOf("EngUnlockKey").size(), 1u);
    EXPECT_EQ(WritesOf("EngUnlockKey")[0].value, 4660);
}

TEST_F(ObjectDictionaryWindow, ADomainItemToAFileAndBack) {
    // The process id in the folder's name keeps test runs going on at the same time out of each
    // other's files.
    const std::filesystem::path folder = std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "config" /
                                         ("domain" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path in = folder / "in.bin", out = folder / "out.bin";
    std::string bytes;
    // Forty bytes: A to Z, then A to N. The 32 that the item takes end with the second F, so a
    // shifted or wrongly cut transfer shows in the comparison.
    for (int i = 0; i < 40; ++i) bytes += static_cast<char>('A' + i % 26);
    { std::ofstream(in, std::ios::binary) << bytes; }

    Type(config::IDC_VOCAB_NAME, "Data.ScratchPad");
    // For a domain item the data goes through a file, so the file edit is open and the value edit
    // closed.
    EXPECT_TRUE(dialog_->IsItemEnabled(config::IDC_VOCAB_FILE));
    EXPECT_FALSE(dialog_->IsItemEnabled(config::IDC_VOCAB_VALUE));
    // Down: the typed size asks for 40 bytes, the item takes 32.
    Type(config::IDC_VOCAB_FILE, in.string());
    Type(config::IDC_VOCAB_SIZE, "40");
    Model().ClearWrites();
    dialog_->Write();
    EXPECT_EQ(Text(config::IDC_VOCAB_STATUS), "32 bytes written");
    ASSERT_EQ(WritesOf("EngScratchPad").size(), 1u);
    EXPECT_EQ(WritesOf("EngScratchPad")[0].size, 32u);
    // Up into another file, byte for byte.
    Type(config::IDC_VOCAB_FILE, out.string());
    Type(config::IDC_VOCAB_SIZE, "32");
    dialog_->Read();
    EXPECT_EQ(Text(config::IDC_VOCAB_STATUS), "32: " + bytes.substr(0, 32));
    std::ifstream back(out, std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, bytes.substr(0, 32));
    // Both went without a word.
    EXPECT_EQ(Prompts().AskedCount(), 0u);
    // Sizes that are no number, and no file, are refused.
    Prompts().Clear();
    // Three refusals in a row, gathered in one list: size 0 on a read, then a good size with no
    // file name on a write, then the name of a file that was never created. Their order here is
    // the order of the messages expected below.
    Type(config::IDC_VOCAB_SIZE, "0");
    dialog_->Read();
    Type(config::IDC_VOCAB_SIZE, "8");
    Type(config::IDC_VOCAB_FILE, "");
    dialog_->Write();
    Type(config::IDC_VOCAB_FILE, (folder / "missing.bin").string());
    dialog_->Write();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"invalid data size to read", "no file data to write",
                                                    "error opening file"}));
    // An upload the drive refuses says so where the bytes would show.
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=EngScratchPad", &error)) << error;
    // A read needs no file name: with the edit empty the request still reaches the drive, which
    // now refuses it.
    Type(config::IDC_VOCAB_FILE, "");
    Type(config::IDC_VOCAB_SIZE, "32");
    Prompts().Clear();
    dialog_->Read();
    EXPECT_EQ(Text(config::IDC_VOCAB_STATUS), "read error");
    std::filesystem::remove_all(folder);
}

TEST_F(ObjectDictionaryWindow, ListViewSortFilterAndPausedReads) {
    dialog_->ClickItem(config::IDC_VOCAB_LIST_VIEW);
    platform::ui::ProcessPending();
    EXPECT_FALSE(dialog_->TreeMode());
    EXPECT_TRUE(dialog_->IsItemShown(config::IDC_VOCAB_SHOW_MODBUS));
    // The filter "/" and a word keeps titles beginning with it.
    Type(config::IDC_VOCAB_FILTER, "/tuning.gains");
    // Kp and Ki are the two titles under this beginning; the filter's small letters match them all
    // the same.
    EXPECT_EQ(dialog_->Rows().Count(), 2u);
    Type(config::IDC_VOCAB_NAME, "Tuning.Gains.Ki");
    // The selected row is a position among the filtered rows, so it is compared with the title's
    // current place and not with a fixed number.
    EXPECT_EQ(dialog_->SelectedRow(), dialog_->Rows().FindTitle("Tuning.Gains.Ki"));
    // "X" clears the filter; the selection stays on the item.
    dialog_->ClickItem(config::IDC_VOCAB_FILTER_CLEAR);
    platform::ui::ProcessPending();
    // More than a hundred rows can only be the whole dictionary again, as the filter had left two.
    EXPECT_GT(dialog_->Rows().Count(), 100u);
    EXPECT_EQ(Text(config::IDC_VOCAB_NAME), "Tuning.Gains.Ki");
    EXPECT_TRUE(dialog_->IsItemEnabled(config::IDC_VOCAB_READ));
    // The shown columns' titles are read whole (the list's font is the desktop's).
    wxListCtrl* list = nullptr;
    // The dialog's id belongs to a host window and the wxListCtrl is one of its children, hence
    // the search by type. The ASSERT below stops the test before a null list is used.
    if (wxWindow* host = dialog_->Wx()->FindWindow(config::IDC_VOCAB_LIST))
        for (wxWindow* child : host->GetChildren())
            if (auto* l = wxDynamicCast(child, wxListCtrl)) list = l;
    ASSERT_NE(list, nullptr);
    for (const auto& [column, title] :
         {std::pair<int, const char*>{0, "Name"}, {1, "Modbus"}, {3, "Access"}, {4, "Size"}})
        EXPECT_GT(list->GetColumnWidth(column), list->GetTextExtent(title).GetWidth()) << title;
    // Hiding the Modbus column is kept in the settings.
    ASSERT_EQ(dialog_->IsItemChecked(config::IDC_VOCAB_SHOW_MODBUS), 1);
    dialog_->ClickItem(config::IDC_VOCAB_SHOW_MODBUS);
    // Bit 0 of the setting stands for the Modbus column; the other bits are masked off and not
    // judged here.
    EXPECT_EQ(Qd().Settings().ShowAddressColumn & 1, 0);
    // Paused background reads resume when the window goes.
    dialog_->ClickItem(config::IDC_VOCAB_PAUSE);
    platform::ui::ProcessPending();
    // The pause concerns the cyclic reads only: a read by hand stays possible.
    EXPECT_TRUE(dialog_->IsItemEnabled(config::IDC_VOCAB_READ));
    EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog_->Wx(), Picture("object_dictionary_list.png")));
    EXPECT_TRUE(Qd().CyclicReadsPaused());
    // The window is destroyed here, ahead of TearDown, because the pause must end with the window
    // itself and Qd() has to be asked while it still exists.
    dialog_->DestroyWindow();
    EXPECT_FALSE(Qd().CyclicReadsPaused());
}
