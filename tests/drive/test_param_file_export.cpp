/*
 * Runs the parameter file export against a scripted drive and checks both the file it leaves and
 * the calls it makes. The export asks the drive for its dictionary, key and identities, sends a
 * start command, queues cells into blocks, executes them and writes the collected values as XML or
 * plain text. The script can make a single add, cell, block or command fail, or let the drive fall
 * silent at a chosen point. Files go to a temporary folder per test, and the drive object records
 * blocks, commands and messages for comparison afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "drive/ParamFileExport.h"
#include "engine/VocabularyItem.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

using namespace foundation;
using namespace engine;
using namespace drive;

namespace fs = std::filesystem;

namespace {

// A drive whose dictionary, cell values and failures are scripted per name.
class ScriptedDrive : public CParamFileDrive {
  public:
    // Add fills dict and values together; values is looked up by name, so two items of one name
    // would share the bytes added last.
    std::vector<VocabularyItem> dict;
    std::map<std::string, std::vector<uint8_t>> values;
    // A code here makes BlockAddRead refuse the item before it joins a block, while one in
    // cellFailures lets the block run and fails just that cell.
    std::map<std::string, int> addFailures;
    std::map<std::string, int> cellFailures;
    // Applies to the first block alone; later blocks succeed unless the drive falls silent.
    int blockFailure = 0;
    // The drive stops answering from this block on (1 the first; 0 never), or at the key's read.
    size_t silentFromBlock = 0;
    // The drive stops answering after the first cell of this block: the block itself succeeds, its
    // remaining cells fail one by one.
    size_t silentWithinBlock = 0;
    bool silentAtKey = false;
    bool silentAtInfo = false;
    // Overwritten by block, key and identity accesses, so it tells about the latest of these and
    // not about the whole run.
    bool unanswered = false;
    // The device's identities are read from the drive too.
    int deviceInfoAsked = 0;
    int blockSize = 2;
    bool systemManager = true;
    int startCode = 0;
    uint32_t enablingKey = 0;
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::string> pending;
    std::vector<ParamReadEntry*> pendingEntries;
    // Counts pauses minus resumes, so 0 at the end means the two calls were balanced, on early
    // returns too.
    int paused = 0;
    bool modifiedCleared = false;
    std::string reportHeading;
    std::vector<std::string> reportLines;
    std::string errorCaption;
    std::string errorText;

    // The Modbus address grows with the position in the dictionary: the first item gets 4000, the
    // second 4001. One level serves for both writing and reading.
    void Add(const std::string& name, uint32_t size, int32_t restore, std::vector<uint8_t> bytes,
             uint16_t level = 0, uint8_t sign = 0) {
        VocabularyItem v;
        v.name = name;
        v.size = size;
        v.restore = restore;
        v.writeLevel = level;
        v.readLevel = level;
        v.signAndHidden = sign;
        v.modbusAddress = static_cast<uint16_t>(4000 + dict.size());
        v.busAddress = "0x2000." + std::to_string(dict.size());
        dict.push_back(v);
        values[name] = std::move(bytes);
    }

    // Keeps a pointer to the caller's entry, which must therefore stay in place until BlockExecute
    // or BlockClear. A refused entry leaves the pending block unchanged, so what was queued before
    // it is still there for the caller to run or drop.
    int BlockAddRead(ParamReadEntry& entry) override {
        auto f = addFailures.find(entry.item->name);
        if (f != addFailures.end()) return f->second;
        pending.push_back(entry.item->name);
        pendingEntries.push_back(&entry);
        return 0;
    }
    // Records the block before deciding its outcome, so failed blocks show up in blocks as well. A
    // block-level code leaves the entries untouched; otherwise results and bytes are delivered per
    // entry. The pending lists are emptied on either path, so the next block starts fresh.
    int BlockExecute() override {
        blocks.push_back(pending);
        int code = 0;
        if (blockFailure != 0 && blocks.size() == 1) code = blockFailure;
        unanswered = silentFromBlock != 0 && blocks.size() >= silentFromBlock;
        // Silence overrides a scripted block failure: the code is -7 whatever blockFailure says.
        if (unanswered) code = -7;
        const bool fallsSilent = silentWithinBlock != 0 && blocks.size() >= silentWithinBlock;
        for (ParamReadEntry* e : pendingEntries) {
            if (code != 0) break;
            // With silentWithinBlock 2 and a second block of C and D, C is answered while D gets
            // result 126, and the call still returns 0. The silence shows in LastAccessUnanswered,
            // not in the return code.
            if (fallsSilent && e != pendingEntries.front()) {
                e->result = 126;
                unanswered = true;
                continue;
            }
            auto c = cellFailures.find(e->item->name);
            e->result = c == cellFailures.end() ? 0 : c->second;
            const auto& v = values[e->item->name];
            // Copies no more than the entry can hold or the script supplies; bytes past a short
            // value keep what the entry already had.
            std::copy_n(v.begin(), std::min(v.size(), e->Length()), e->Data());
        }
        BlockClear();
        return code;
    }
    void BlockClear() override {
        pending.clear();
        pendingEntries.clear();
    }
    int BlockSize() const override { return blockSize; }
    std::string CellErrorText(int code) override { return CellErrorTextFromTable(code, true, ""); }
    bool IsMotorGuidName(const std::string& name) const override { return name == "Motor.Guid"; }
    const std::vector<VocabularyItem>& Dictionary() override { return dict; }
    ParamFileDeviceInfo DeviceInfo() override {
        ++deviceInfoAsked;
        unanswered = silentAtInfo;
        ParamFileDeviceInfo d;
        d.type = 1201;
        d.hw = 111;
        d.busType = 1;
        return d;
    }
    void PauseBackground() override { ++paused; }
    void ResumeBackground() override { --paused; }
    int ReadTestEnablingKey(uint32_t& value) override {
        value = enablingKey;
        unanswered = silentAtKey;
        return silentAtKey ? -7 : 0;
    }
    bool LastAccessUnanswered() const override { return unanswered; }
    bool IsOnline() const override { return true; }
    bool HasSystemManager() const override { return systemManager; }
    // Only the start command can be refused; other commands succeed whatever startCode is.
    int ExecuteSystemCommand(const std::string& command, int argument) override {
        commands.push_back(command + ":" + std::to_string(argument));
        return command == "SYS_CV_EX_PARAM_FILE_START" ? startCode : 0;
    }
    void ClearModifiedParameters() override { modifiedCleared = true; }
    void ShowError(const std::string& caption, const std::string& text) override {
        errorCaption = caption;
        errorText = text;
    }
    void ShowErrorsReport(const std::string& heading, const std::vector<std::string>& lines) override {
        reportHeading = heading;
        reportLines = lines;
    }
};

class ParamFileExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tunova_paramexport_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Gives an empty map both for a missing section and for one without children. Sorting by name
// loses the file order, so the order is checked through the recorded blocks instead.
std::map<std::string, std::string> ParamValues(const CXmlDocument& doc, const char* section) {
    std::map<std::string, std::string> out;
    const CXmlNode* n = doc.Root().FindNode(std::string("DEVICE\\") + section);
    if (!n) return out;
    for (const CXmlNode* d : n->Children()) out[d->GetAttribute("Name")] = d->GetAttribute("Value");
    return out;
}

// Two cells fit in a block. Restore 0 sends Serial to the INFO section, -2 keeps Never out
// altogether, and positive values order the parameters within a level.
TEST_F(ParamFileExportTest, ReadsInBlocksAndWritesFile) {
    ScriptedDrive drive;
    // Values are little-endian: 0x2C, 0x01 is 0x012C, or 300. The same four 0xFF bytes give -1 in
    // Limit, which is marked signed, and 4294967295 in Factory, which is not.
    drive.Add("Speed", 2, 1, {0x2C, 0x01, 0, 0}, 0, 1);
    drive.Add("Limit", 4, 2, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 1);
    drive.Add("Factory", 4, 9, {0xFF, 0xFF, 0xFF, 0xFF}, 200);
    drive.Add("Gone", 2, 1, {1, 0, 0, 0});
    drive.Add("Label", 20, 3, {'A', 'B'});
    drive.Add("Serial", 20, 0, {'S', '1'});
    drive.Add("Never", 2, -2, {1, 0});
    drive.addFailures["Gone"] = -303;

    fs::path file = dir_ / "p.xml";
    EXPECT_EQ(ExportParametersFile(drive, file, kParamExportXml, true, false), 0);
    EXPECT_EQ(drive.paused, 0);
    EXPECT_TRUE(drive.modifiedCleared);
    EXPECT_EQ(drive.commands,
              (std::vector<std::string>{"SYS_CV_EX_PARAM_FILE_START:1", "SYS_CV_EX_PARAM_FILE_END:0"}));
    // Factory level first; the -303 item is neither read nor reported; lists never share a block.
    EXPECT_EQ(drive.blocks,
              (std::vector<std::vector<std::string>>{{"Factory", "Speed"}, {"Limit", "Label"}, {"Serial"}}));
    EXPECT_TRUE(drive.reportLines.empty());

    CXmlDocument doc;
    ASSERT_EQ(doc.Load(file), S_OK);
    EXPECT_EQ(ParamValues(doc, "PARAMETERS"),
              (std::map<std::string, std::string>{
                  {"Factory", "4294967295"}, {"Speed", "300"}, {"Limit", "-1"}, {"Label", "'AB'"}}));
    EXPECT_EQ(ParamValues(doc, "INFO"), (std::map<std::string, std::string>{{"Serial", "'S1'"}}));
    EXPECT_EQ(doc.Root().FindNode("DEVICE\\PARAMETERS")->GetAttribute("BusAddress"), "CAN");
}

TEST_F(ParamFileExportTest, ReadErrorsGoToFileAndReport) {
    ScriptedDrive drive;
    // Large enough that A and B are still waiting when C is refused; with a block size of 2 they
    // would have been read already.
    drive.blockSize = 10;
    drive.Add("A", 2, 1, {1, 0});
    drive.Add("B", 2, 1, {2, 0});
    drive.Add("C", 2, 2, {3, 0});
    drive.Add("Info", 2, 0, {4, 0});
    drive.cellFailures["B"] = 2;
    drive.cellFailures["Info"] = 3;
    drive.addFailures["C"] = -5;

    fs::path file = dir_ / "e.xml";
    EXPECT_EQ(ExportParametersFile(drive, file, kParamSaveXml, false, true), 1);
    // The add failure stopped the parameter list (its pending block dropped unread) but not the
    // information list, and the report is shown even in quiet mode.
    EXPECT_EQ(drive.blocks, (std::vector<std::vector<std::string>>{{"Info"}}));
    EXPECT_EQ(drive.reportHeading, "Read errors:");
    EXPECT_EQ(drive.reportLines, (std::vector<std::string>{"C read error: -5(0xfffffffb)"}));
    CXmlDocument doc;
    ASSERT_EQ(doc.Load(file), S_OK);
    EXPECT_TRUE(ParamValues(doc, "PARAMETERS").empty());
    // A cell error in the information list goes under Warnings and does not enter the report; one
    // in the parameter list goes under Errors, as the quiet case below shows.
    EXPECT_EQ(doc.Root().FindNode("DEVICE\\Warnings\\Err")->Value(), "'Info' read error: modbus error 0x3");

    // Cell errors alone: listed, and quiet mode keeps the report closed.
    ScriptedDrive quiet;
    quiet.Add("A", 2, 1, {1, 0});
    quiet.Add("B", 2, 1, {2, 0});
    quiet.cellFailures["B"] = 2;
    // The result is 1 although a file was written: A is in it, while B is left out of the
    // parameters and named under Errors.
    EXPECT_EQ(ExportParametersFile(quiet, file, kParamSaveXml, false, true), 1);
    EXPECT_TRUE(quiet.reportLines.empty());
    ASSERT_EQ(doc.Load(file), S_OK);
    EXPECT_EQ(ParamValues(doc, "PARAMETERS"), (std::map<std::string, std::string>{{"A", "1"}}));
    EXPECT_EQ(doc.Root().FindNode("DEVICE\\Errors\\Err")->Value(), "'B' read error: modbus error 0x2");
}

// Only the first block fails, so the report names A and B but not C, which falls into the next
// one. The code is printed in decimal and as 32-bit two's complement: -123 is 0xffffff85.
TEST_F(ParamFileExportTest, BlockFailureListsEveryCell) {
    ScriptedDrive drive;
    drive.Add("A", 2, 1, {1, 0});
    drive.Add("B", 2, 1, {2, 0});
    drive.Add("C", 2, 1, {3, 0});
    drive.blockFailure = -123;
    EXPECT_EQ(ExportParametersFile(drive, dir_ / "b.xml", kParamExportXml, false, false), 1);
    EXPECT_EQ(drive.reportLines, (std::vector<std::string>{
                                     "Block read error: -123(0xffffff85), cells in the block:", "A", "B"}));
}

// The cases follow the order of the export: key, identities, start command, blocks. Silence at the
// key leaves DeviceInfo uncalled; at the identities no start command has gone out yet.
TEST_F(ParamFileExportTest, SilentDriveIsAskedNothingMoreAndNothingIsWritten) {
    struct Case {
        const char* name;
        size_t silentFromBlock;
        size_t silentWithinBlock;
        bool silentAtKey;
        bool silentAtInfo;
        std::vector<std::vector<std::string>> blocks;
        std::vector<std::string> commands;
        int deviceInfoAsked;
        int code;
    };
    const std::vector<std::string> started = {"SYS_CV_EX_PARAM_FILE_START:1"};
    const Case cases[] = {
        {"at the key", 0, 0, true, false, {}, {}, 0, -7},
        {"at the identities", 0, 0, false, true, {}, {}, 1, kParamFileNoAnswer},
        {"mid-read", 2, 0, false, false, {{"A", "B"}, {"C", "D"}}, started, 1, -7},
        {"in a block", 0, 2, false, false, {{"A", "B"}, {"C", "D"}}, started, 1, kParamFileNoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDrive drive;
        // Six items make three blocks of two, so stopping at the second leaves E and F to show
        // that nothing more was asked.
        for (const char* name : {"A", "B", "C", "D", "E", "F"}) drive.Add(name, 2, 1, {1, 0});
        drive.silentFromBlock = c.silentFromBlock;
        drive.silentWithinBlock = c.silentWithinBlock;
        drive.silentAtKey = c.silentAtKey;
        drive.silentAtInfo = c.silentAtInfo;
        const fs::path file = dir_ / "s.xml";
        // The result depends on how the silence is noticed: a call that itself fails passes its -7
        // on, while silence seen through LastAccessUnanswered gives kParamFileNoAnswer.
        EXPECT_EQ(ExportParametersFile(drive, file, kParamSaveXml, true, false), c.code);
        // One time-out: no further block, no closing command, no file, no list of read errors.
        EXPECT_EQ(drive.blocks, c.blocks);
        EXPECT_EQ(drive.commands, c.commands);
        EXPECT_EQ(drive.deviceInfoAsked, c.deviceInfoAsked);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(drive.errorCaption, "Save parameters file");
        EXPECT_TRUE(drive.reportLines.empty());
        EXPECT_EQ(drive.paused, 0);
        EXPECT_FALSE(drive.modifiedCleared);
    }
}

// With a list passed in, the errors go to the caller and the report stays closed though quiet mode
// is off; the result is still 1.
TEST_F(ParamFileExportTest, ReadErrorsHandedBackAreNotShown) {
    ScriptedDrive drive;
    drive.Add("A", 2, 1, {1, 0});
    drive.Add("B", 2, 1, {2, 0});
    drive.cellFailures["B"] = 2;
    std::vector<std::string> errors;
    EXPECT_EQ(ExportParametersFile(drive, dir_ / "h.xml", kParamSaveXml, true, false, &errors), 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"'B' read error: modbus error 0x2"}));
    EXPECT_TRUE(drive.reportLines.empty());
}

// ClearModifiedParameters must wait for a written file: the empty, refused and unwritable exports
// all leave it uncalled.
TEST_F(ParamFileExportTest, RefusalsAndBracket) {
    ScriptedDrive empty;
    empty.Add("Never", 2, -2, {1, 0});
    EXPECT_EQ(ExportParametersFile(empty, dir_ / "n.xml", kParamExportXml, true, false),
              kParamFileNothingToWrite);
    EXPECT_FALSE(fs::exists(dir_ / "n.xml"));
    EXPECT_FALSE(empty.modifiedCleared);

    ScriptedDrive refused;
    refused.Add("A", 2, 1, {1, 0});
    // The drive's own code comes back unchanged, and the pause is undone although the export stops
    // early.
    refused.startCode = 77;
    EXPECT_EQ(ExportParametersFile(refused, dir_ / "r.xml", kParamExportXml, true, false), 77);
    EXPECT_FALSE(fs::exists(dir_ / "r.xml"));
    EXPECT_EQ(refused.paused, 0);
    EXPECT_FALSE(refused.modifiedCleared);
    // The command runs quietly: the refusal is told by the export itself.
    EXPECT_EQ(refused.errorCaption, "Export parameters");

    ScriptedDrive keyed;
    keyed.Add("A", 2, 1, {1, 0});
    // Here, with a nonzero key, the export goes through without sending the start and end
    // commands.
    keyed.enablingKey = 5;
    EXPECT_EQ(ExportParametersFile(keyed, dir_ / "k.xml", kParamExportXml, false, false), 0);
    EXPECT_TRUE(keyed.commands.empty());

    ScriptedDrive unwritable;
    unwritable.Add("A", 2, 1, {1, 0});
    // The folder "no" was never created, so the file cannot be made; the plain mode below must end
    // with the same code.
    EXPECT_EQ(ExportParametersFile(unwritable, dir_ / "no" / "x.xml", kParamExportXml, false, false),
              kParamFileWriteFailed);
    EXPECT_EQ(unwritable.errorCaption, "Error creating file");
    // The system's reason, with the file it could not make.
    EXPECT_NE(unwritable.errorText.find((dir_ / "no" / "x.xml").string()), std::string::npos)
        << unwritable.errorText;
    EXPECT_NE(unwritable.errorText.find("No such file or directory"), std::string::npos)
        << unwritable.errorText;
    EXPECT_FALSE(unwritable.modifiedCleared);
    EXPECT_EQ(ExportParametersFile(unwritable, dir_ / "no" / "x.txt", kParamExportPlain, false, false),
              kParamFileWriteFailed);
}

TEST_F(ParamFileExportTest, PlainModeWritesModbusAddresses) {
    ScriptedDrive drive;
    drive.Add("Speed", 2, 1, {0x2C, 0x01});
    fs::path file = dir_ / "p.txt";
    EXPECT_EQ(ExportParametersFile(drive, file, kParamSavePlain, false, false), 0);
    // Binary mode keeps the CR LF pairs that the expected strings spell out.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("[BUS]\r\nAddressFormat = Modbus"), std::string::npos);
    // 4000 is the address Add gave the first item, 2 matches its size, and 300 is 0x012C from the
    // bytes 0x2C, 0x01.
    EXPECT_NE(s.str().find("\r\n[PARAMETERS USER]\r\n; Speed\r\n4000 (2) = 300"), std::string::npos);
}

// The flag chooses the Modbus wording. An empty table text falls back to the bare code in hex, so
// a code without a text still gives a readable line.
TEST(ParamFileCellErrorText, Tables) {
    EXPECT_EQ(CellErrorTextFromTable(2, true, "Illegal address"), "Illegal address (modbus 0x2)");
    EXPECT_EQ(CellErrorTextFromTable(2, true, ""), "modbus error 0x2");
    EXPECT_EQ(CellErrorTextFromTable(0x0602, false, "No object"), "No object (0x602)");
    EXPECT_EQ(CellErrorTextFromTable(0x0602, false, ""), "error 0x602");
}

}  // namespace
