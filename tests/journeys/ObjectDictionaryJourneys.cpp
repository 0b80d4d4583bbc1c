// Tools -> Object dictionary... as an engineer uses it: an item found in the tree and in the list,
// read, written and read every second, a domain item moved to a file and back, help and close.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/DlgLeggiScriviVocabolario.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kWindow = "Object dictionary";

// Binary mode keeps the bytes exactly as stored, so a comparison is not upset by line-end
// translation. A file that can't be opened gives an empty string, which then fails the caller's
// comparison.
std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches whole strings, leading spaces included. Tree items carry their depth as indentation, so
// "Kp" alone would not match "      Kp".
bool Has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

// One dialog stays open throughout, so each step starts from the item and mode the previous one
// left. Values are set directly in the drive before a read, and looked up there after a write, so
// the dialog's fields are checked against the drive itself.
JOURNEY(ObjectDictionary, AnItemFoundReadWrittenAndReadEverySecond) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Object dictionary..."}));
    ASSERT_TRUE(WaitForWindow(kWindow, kLong));
    // Dotted titles show as a tree, built while the window is already there.
    ASSERT_TRUE(WaitFor(
        [&] {
            // The items are fetched anew on each poll, and both a top-level title and a leaf three
            // levels down must be present, so a half-built tree does not pass.
            const std::vector<std::string> tree = Items(kWindow, config::IDC_VOCAB_TREE);
            return Has(tree, "  Tuning") && Has(tree, "      Kp");
        },
        kLong, "the tree of dotted titles"));
    EXPECT_TRUE(IsShown(kWindow, config::IDC_VOCAB_TREE_VIEW));

    // A leaf of the tree chooses the item.
    ASSERT_TRUE(Choose(kWindow, config::IDC_VOCAB_TREE, "Kp"));
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_NAME, [](const std::string& t) { return t == "Tuning.Gains.Kp"; }, kLong,
        "the leaf's title"));
    EXPECT_EQ(Text(kWindow, config::IDC_VOCAB_MODBUS), "4400");
    EXPECT_EQ(Text(kWindow, config::IDC_VOCAB_COE), "2A00.01");

    // Read shows what the drive holds.
    ASSERT_TRUE(drive().Write("EngGainKp", 321));
    ASSERT_TRUE(Click(kWindow, "Read"));
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_VALUE, [](const std::string& t) { return t == "321"; }, kLong,
        "the value read"));
    // 321 is 1 x 256 + 4 x 16 + 1, hence 141 in hex.
    EXPECT_EQ(Text(kWindow, config::IDC_VOCAB_HEX), "141");

    // Write sends the typed value.
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kWindow, config::IDC_VOCAB_VALUE, "555"));
    // The hex field follows the typing before anything is sent: 555 = 2 x 256 + 2 x 16 + 11, hence
    // 22B.
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_HEX, [](const std::string& t) { return t == "22B"; }, kLong,
        "the hex mirror"));
    ASSERT_TRUE(Click(kWindow, "Write"));
    // The entry at index `before` exists only once the count has grown by one, so this wait must
    // come ahead of the lookup.
    ASSERT_TRUE(WaitForDriveWrites(before + 1));
    const DriveWrite written = DriveWrites()[before];
    EXPECT_EQ(written.name, "EngGainKp");
    EXPECT_EQ(written.value, "555");
    EXPECT_EQ(written.result, "ok");
    EXPECT_EQ(Drive("EngGainKp"), 555);

    // Continuous: the drive's new value shows without another click.
    ASSERT_TRUE(ClickId(kWindow, config::IDC_VOCAB_CONTINUOUS));
    ASSERT_TRUE(drive().Write("EngGainKp", 777));
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_VALUE, [](const std::string& t) { return t == "777"; }, kLong,
        "the value read again"));
    Picture("reading every second");
    // Clicking again ends the repeated reading, so the value expected further down has to come
    // from the Read click.
    ASSERT_TRUE(ClickId(kWindow, config::IDC_VOCAB_CONTINUOUS));

    // The list view: an item found by its Modbus address.
    ASSERT_TRUE(ClickId(kWindow, config::IDC_VOCAB_LIST_VIEW));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kWindow, config::IDC_VOCAB_SHOW_MODBUS); }, kLong, "the list view"));
    ASSERT_TRUE(Type(kWindow, config::IDC_VOCAB_MODBUS, "4402"));
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_NAME, [](const std::string& t) { return t == "Tuning.Filter.Cutoff"; },
        kLong, "the item at 4102"));
    ASSERT_TRUE(drive().Write("EngFilterCutoff", -20));
    ASSERT_TRUE(Click(kWindow, "Read"));
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_VALUE, [](const std::string& t) { return t == "-20"; }, kLong,
        "a signed value"));
    Picture("list view");

    // Counted before the click, so that the wait can tell the help page from pages opened earlier.
    const size_t browsed = Browsed().size();
    ASSERT_TRUE(Click(kWindow, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_SECT_VocabolarioObj.htm", browsed, kLong));
    ASSERT_TRUE(Click(kWindow, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kWindow, kLong));
}

// The text is longer than the item, so the journey shows both the round trip and the cut at the
// item's 32 bytes.
JOURNEY(ObjectDictionary, ADomainItemToAFileAndBack) {
    ASSERT_TRUE(ConnectOverSerial());
    // An output stream does not create missing folders; without this the input file could not be
    // written.
    std::filesystem::create_directories(world().Documents());
    const std::filesystem::path in = world().Documents() / "pad.bin",
                                out = world().Documents() / "pad_read.bin";
    const std::string bytes = "engineering scratch pad 0123456789";  // 34 bytes, the item holds 32
    { std::ofstream(in, std::ios::binary) << bytes; }

    ASSERT_TRUE(Menu({"Tools", "Object dictionary..."}));
    ASSERT_TRUE(WaitForWindow(kWindow, kLong));
    ASSERT_TRUE(Type(kWindow, config::IDC_VOCAB_NAME, "Data.ScratchPad"));
    // Choosing a domain item swaps the usable fields. Once the file field is enabled, the value
    // field is expected to be disabled already, so that is checked without waiting.
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kWindow, config::IDC_VOCAB_FILE); }, kLong, "the file field"));
    EXPECT_FALSE(IsEnabled(kWindow, config::IDC_VOCAB_VALUE));
    ASSERT_TRUE(Type(kWindow, config::IDC_VOCAB_FILE, in.string()));
    // 100 exceeds both the file's 34 bytes and the item's 32; the status must report the 32 that
    // fit.
    ASSERT_TRUE(Type(kWindow, config::IDC_VOCAB_SIZE, "100"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Click(kWindow, "Write"));
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_STATUS, [](const std::string& t) { return t == "32 bytes written"; },
        kLong, "the bytes written"));
    ASSERT_TRUE(WaitForDriveWrites(before + 1));
    EXPECT_EQ(DriveWrites()[before].name, "EngScratchPad");
    EXPECT_EQ(DriveWrites()[before].result, "ok");

    // A separate file takes the read, so the comparison at the end can't be met by the input file
    // still lying there.
    ASSERT_TRUE(Type(kWindow, config::IDC_VOCAB_FILE, out.string()));
    ASSERT_TRUE(Type(kWindow, config::IDC_VOCAB_SIZE, "32"));
    ASSERT_TRUE(Click(kWindow, "Read"));
    // The status gives the count and then the content: "32: engineering scratch pad 01234567",
    // without the final "89".
    EXPECT_TRUE(WaitForText(
        kWindow, config::IDC_VOCAB_STATUS,
        [&](const std::string& t) { return t == "32: " + bytes.substr(0, 32); }, kLong, "the bytes read"));
    // Equality also checks the length: the file must hold exactly 32 bytes, with no padding up to
    // a larger size.
    EXPECT_EQ(FileBytes(out), bytes.substr(0, 32));
    Picture("domain item");
    ASSERT_TRUE(Click(kWindow, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kWindow, kLong));
}
