/*
 * Checks how the identity of a drive's program is read and handed to a display.
 * ReadProgramIdentity runs against scripted exchanges, named cells and the simulated drive. Where
 * a record is wanted, CVMComm::Init has to run first, because the opening answer decides between
 * the long record, the short record and the cells. FakeVmLink keeps the answer bytes from a
 * download until the upload that fetches them, so it serves one exchange at a time. The last tests
 * hold a background refresh at a known point to check single running, one-time delivery, stopping
 * and the order of closing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drive/ProgramIdentity.h"
#include "drive/Qd.h"
#include "engine/VMComm.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tools/drivesim/SimDriveModel.h"

using namespace drive;

namespace {

// Polls on the calling thread, so the condition may change the caller's locals. It is tested
// before the clock, so it runs at least once, and a change during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Put16(std::vector<uint8_t>& out, uint16_t v, bool bigEndian) {
    if (bigEndian) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    } else {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
}

void Put32(std::vector<uint8_t>& out, uint32_t v, bool bigEndian) {
    // Each step appends one byte: 0x01020304 goes out as 01 02 03 04 in big-endian order (shifts
    // 24, 16, 8, 0) and as 04 03 02 01 otherwise.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (bigEndian ? 3 - i : i))));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The drive's program machine behind "VmCommand" and "VmAnswer": its opening tells the message
// size and whether the full version is known; commands 2 and 5 get the scripted data.
class FakeVmLink : public engine::CVmCellAccess {
  public:
    bool bigEndian = false;
    bool fullVersion = true;
    uint16_t messageSize = 128;
    std::vector<uint8_t> data;  // answer data of commands 2 and 5
    uint16_t errorCode = 0;     // the drive refuses the identity command with it
    // Affects only commands after the opening, so Init still succeeds and the failure lands on the
    // identity command.
    bool failWrite = false;
    std::vector<uint8_t> lastCommand;

    int DownloadCell(const std::string& name, const void* bytes, uint32_t size) override {
        if (name != "VmCommand") return -1;
        const auto* p = static_cast<const uint8_t*>(bytes);
        // Recorded before any failure is played, so a test can check which command was sent even
        // when its write is reported as failed.
        lastCommand.assign(p, p + size);
        answer_.clear();
        if (p[1] == 1) {
            answer_ = {1, 1};
            // The count covers what follows it: three 16-bit fields and two single bytes make 8,
            // and the full version adds three pairs for 14. A field added here must change the
            // count too.
            Put16(answer_, fullVersion ? 14 : 8, bigEndian);
            Put16(answer_, 2, bigEndian);
            Put16(answer_, 1, bigEndian);
            Put16(answer_, messageSize, bigEndian);
            answer_.push_back(bigEndian ? 1 : 0);
            answer_.push_back(0);
            if (fullVersion)
                for (int i = 0; i < 3; ++i) answer_.insert(answer_.end(), {static_cast<uint8_t>(i + 1), 0});
            return 0;
        }
        if (failWrite) return -1;
        answer_ = {p[0], p[1]};
        if (errorCode) {
            // A refusal is the echoed command with its top bit set, so 5 becomes 0x85, and the
            // error code stands where the data count would be.
            answer_[1] |= 0x80;
            Put16(answer_, errorCode, bigEndian);
            return 0;
        }
        // Two echoed bytes and this 16-bit count come before the data, so 72 data bytes make an
        // answer of 76 bytes.
        Put16(answer_, static_cast<uint16_t>(data.size()), bigEndian);
        answer_.insert(answer_.end(), data.begin(), data.end());
        return 0;
    }
    int UploadCell(const std::string& name, void* buffer, uint32_t size) override {
        if (name != "VmAnswer") return -1;
        // A buffer smaller than the answer gets only its first bytes; the return value is the
        // number copied, not the full length.
        const size_t n = std::min<size_t>(answer_.size(), size);
        std::memcpy(buffer, answer_.data(), n);
        return static_cast<int>(n);
    }
    std::string LastErrorText() override { return "no answer"; }

  private:
    std::vector<uint8_t> answer_;
};

// The two named cells, by name: code and text or value.
struct FakeCells {
    std::map<std::string, std::pair<int, std::string>> texts;
    std::map<std::string, std::pair<int, uint32_t>> values;
    // The returned functions point back to this object, so it must outlive them and stay where it
    // is.
    ProgramIdentityCells Access() {
        ProgramIdentityCells cells;
        // The stored text is handed out even with a failing code, which lets a test see whether
        // the reader wrongly shows it. A name not in the map gives -303.
        cells.readText = [this](const std::string& name, std::string& text) {
            auto it = texts.find(name);
            if (it == texts.end()) return -303;
            text = it->second.second;
            return it->second.first;
        };
        cells.readValue = [this](const std::string& name, uint32_t* value) {
            auto it = values.find(name);
            if (it == values.end()) return -303;
            *value = it->second.second;
            return it->second.first;
        };
        return cells;
    }
};

const std::string k32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // fills a 32-byte text: no terminator

// Two 32-bit values and two 32-byte texts: 4 + 4 + 32 + 32 = 72 bytes, the default size.
std::vector<uint8_t> LongData(bool bigEndian, const std::string& name, const std::string& second,
                              size_t size = 72) {
    std::vector<uint8_t> d;
    Put32(d, 0xCB9E93A8, bigEndian);
    Put32(d, 0x01020304, bigEndian);
    std::string a = name, b = second;
    // Pads a short text with zeros and cuts a longer one at 32 bytes. A text of exactly 32
    // characters therefore ends without a terminator.
    a.resize(32, '\0');
    b.resize(32, '\0');
    PutText(d, a);
    PutText(d, b);
    // Resizing last lets a case cut or extend the finished record: 71 drops the final padding byte
    // and 90 adds 18 zeros.
    d.resize(size, 0);
    return d;
}

// The name follows 4 + 4 + 2 = 10 fixed bytes and carries no length or terminator of its own, so
// the end of the answer bounds it.
std::vector<uint8_t> ShortData(bool bigEndian, uint16_t number, const std::string& name) {
    std::vector<uint8_t> d;
    Put32(d, 7, bigEndian);
    Put32(d, 0x80000001, bigEndian);
    Put16(d, number, bigEndian);
    PutText(d, name);
    return d;
}

}  // namespace

// Every way of reading the identity: the record the machine's opening chose, the answer it gave
// and what the display gets. A failure shows nothing and both values unknown.
TEST(ProgramIdentity, RecordsAnswersAndFailures) {
    struct Case {
        const char* what;
        bool fullVersion;
        uint16_t messageSize;
        bool bigEndian;
        std::vector<uint8_t> data;
        uint16_t errorCode;
        bool failWrite;
        uint8_t command;
        int result;
        uint32_t first, second;
        std::string name, detail;
    };
    const uint32_t kU = kUnknownProgramValue;
    // The big-endian short row has the full version but only 64-byte messages, which alone forces
    // command 2. Its number 40000 would turn negative as a signed 16-bit value, and 0x80000001
    // likewise has its top bit set. "Belt\0junk" needs the explicit length 9, or the string would
    // be built only up to its zero. The rows one byte short (71 of 72, 9 of 10) lose no visible
    // text, so it is the length that must be checked.
    const Case cases[] = {
        {"long record", true, 128, false, LongData(false, "Axis", "Rev. 1"), 0, false, 5, 0, 0xCB9E93A8,
         0x01020304, "Axis", "Rev. 1"},
        {"long record, big-endian", true, 128, true, LongData(true, "Axis", "Rev. 1"), 0, false, 5, 0,
         0xCB9E93A8, 0x01020304, "Axis", "Rev. 1"},
        {"long record, both texts unterminated", true, 128, false, LongData(false, k32, k32), 0, false, 5, 0,
         0xCB9E93A8, 0x01020304, k32, k32},
        {"long record with more after it", true, 128, false, LongData(false, "Axis", "R", 90), 0, false, 5, 0,
         0xCB9E93A8, 0x01020304, "Axis", "R"},
        {"long record one byte short", true, 128, false, LongData(false, "Axis", "R", 71), 0, false, 5, -10,
         kU, kU, "", ""},
        {"short record", false, 128, false, ShortData(false, 42, "Conveyor"), 0, false, 2, 0, 7, 0x80000001,
         "Conveyor", "42"},
        {"short record, big-endian, number above 32767", true, 64, true, ShortData(true, 40000, "Conveyor"),
         0, false, 2, 0, 7, 0x80000001, "Conveyor", "40000"},
        {"short record, name to the end of the answer", false, 128, false, ShortData(false, 1, k32 + k32), 0,
         false, 2, 0, 7, 0x80000001, k32 + k32, "1"},
        {"short record, name ends at its terminator", false, 128, false,
         ShortData(false, 1, std::string("Belt\0junk", 9)), 0, false, 2, 0, 7, 0x80000001, "Belt", "1"},
        {"short record without a name", false, 128, false, ShortData(false, 5, ""), 0, false, 2, 0, 7,
         0x80000001, "", "5"},
        {"short record one byte short", false, 128, false, std::vector<uint8_t>(9, 1), 0, false, 2, -10, kU,
         kU, "", ""},
        {"the drive refuses the command",
         true,
         128,
         false,
         {},
         0x12,
         false,
         5,
         engine::CVMComm::kDriveError,
         kU,
         kU,
         "",
         ""},
        {"the command is not written",
         false,
         128,
         false,
         {},
         0,
         true,
         2,
         engine::CVMComm::kWriteFailed,
         kU,
         kU,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVmLink link;
        link.fullVersion = c.fullVersion;
        link.messageSize = c.messageSize;
        link.bigEndian = c.bigEndian;
        link.data = c.data;
        link.errorCode = c.errorCode;
        link.failWrite = c.failWrite;
        engine::CVMComm vm(link);
        // The opening must come before the read: it tells the machine object the version, message
        // size and byte order that the identity command depends on.
        ASSERT_EQ(vm.Init(), 0);
        FakeCells cells;  // never asked while the machine answers
        const ProgramIdentity id = ReadProgramIdentity(vm, cells.Access());
        // An assertion rather than an expectation, because the next line indexes into the command.
        ASSERT_GE(link.lastCommand.size(), 5u);
        EXPECT_EQ(link.lastCommand[1], c.command);
        EXPECT_EQ(link.lastCommand.size(), 5u) << "one data byte";
        // The empty cells would answer -303, so a mistaken fall back to them after a short record
        // would show here instead of -10.
        EXPECT_EQ(id.result, c.result);
        EXPECT_EQ(id.first, c.first);
        EXPECT_EQ(id.second, c.second);
        EXPECT_EQ(id.name, c.name);
        EXPECT_EQ(id.detail, c.detail);
    }
}

// A machine whose messages cannot hold the long answer is asked for the short record.
TEST(ProgramIdentity, SmallMessagesUseTheShortRecord) {
    FakeVmLink link;
    // The long answer takes 4 bytes of header and 72 of data, so 75 is one too small and 76 just
    // fits. The version stays full, so the size alone decides.
    link.messageSize = 75;
    engine::CVMComm vm(link);
    ASSERT_EQ(vm.Init(), 0);
    EXPECT_EQ(ProgramRecordOf(vm), ProgramRecord::Short);
    link.messageSize = 76;
    ASSERT_EQ(vm.Init(), 0);
    EXPECT_EQ(ProgramRecordOf(vm), ProgramRecord::Long);
}

// Without a machine exchange (never opened, or refused) the two named cells are read: the name,
// and the data key as a packed date-time. Either read failing shows nothing.
TEST(ProgramIdentity, NamedCellsWithoutARecord) {
    struct Case {
        const char* what;
        int nameCode, keyCode;
        int result;
        uint32_t first;
        std::string name, detail;
    };
    // The result is the code of the read that failed. In the last row the name was read correctly,
    // yet it must not be shown beside an unknown key.
    const Case cases[] = {
        {"both read", 0, 0, 0, 0xCB9E93A8, "Axis", "15/03/2026 10:30:00"},
        {"name fails", -13, 0, -13, kUnknownProgramValue, "", ""},
        {"key fails", 0, -303, -303, kUnknownProgramValue, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVmLink link;
        engine::CVMComm vm(link);  // not opened: no record size
        FakeCells cells;
        // Both cells hold good contents in every row, so only the codes can make the identity
        // empty.
        cells.texts[kProgramNameCell] = {c.nameCode, "Axis"};
        cells.values[kProgramDataKeyCell] = {c.keyCode, 0xCB9E93A8};
        const ProgramIdentity id = ReadProgramIdentity(vm, cells.Access());
        EXPECT_TRUE(link.lastCommand.empty()) << "the machine is not asked";
        EXPECT_EQ(id.result, c.result);
        EXPECT_EQ(id.first, c.first);
        EXPECT_EQ(id.name, c.name);
        EXPECT_EQ(id.detail, c.detail);
    }
    // A machine that refused its opening has no record size either.
    FakeVmLink link;
    engine::CVMComm vm(link);
    // Init still returns 0 with a message size of 0, so its result alone does not tell whether a
    // record can be asked for.
    link.messageSize = 0;
    ASSERT_EQ(vm.Init(), 0);
    EXPECT_EQ(ProgramRecordOf(vm), ProgramRecord::Cells);
}

// ---- against the simulated drive -----------------------------------------------------------

namespace {

// The simulated drive's own variables, as the drive object's multi-byte transfers reach them.
class SimVmLink : public engine::CVmCellAccess {
  public:
    // Keeps only a reference: the model has to outlive the link.
    explicit SimVmLink(drivesim::SimDriveModel& model) : model_(model) {}
    int DownloadCell(const std::string& name, const void* data, uint32_t size) override {
        const auto* p = static_cast<const uint8_t*>(data);
        // Whatever the reason for a refusal, the caller sees just -1.
        return model_.Write(name, std::vector<uint8_t>(p, p + size)) == drivesim::Refusal::None ? 0 : -1;
    }
    int UploadCell(const std::string& name, void* buffer, uint32_t size) override {
        const drivesim::SimDriveModel::Answer answer = model_.Read(name);
        if (answer.refusal != drivesim::Refusal::None) return -1;
        const size_t n = std::min<size_t>(answer.bytes.size(), size);
        std::memcpy(buffer, answer.bytes.data(), n);
        return static_cast<int>(n);
    }
    std::string LastErrorText() override { return {}; }

  private:
    drivesim::SimDriveModel& model_;
};

ProgramIdentityCells SimCells(drivesim::SimDriveModel& model) {
    ProgramIdentityCells cells;
    cells.readText = [&model](const std::string& name, std::string& text) {
        const auto answer = model.Read(name);
        if (answer.refusal != drivesim::Refusal::None) return -1;
        // Ends the text at its first zero byte, or at the end of the cell when it has none, so a
        // name that fills the cell stays whole.
        const auto end = std::find(answer.bytes.begin(), answer.bytes.end(), uint8_t{0});
        text.assign(answer.bytes.begin(), end);
        return 0;
    };
    cells.readValue = [&model](const std::string& name, uint32_t* value) {
        const auto v = model.ReadValue(name);
        // On a failed read the caller's value is left untouched.
        if (!v) return -1;
        *value = static_cast<uint32_t>(*v);
        return 0;
    };
    return cells;
}

}  // namespace

TEST(ProgramIdentity, SimulatedDriveAnswersBothRecordsAndItsCells) {
    struct Case {
        const char* what;
        const char* sw;  // switch of the simulated drive, or none
        bool open;
        std::string name;  // the drive's program name
        std::string shown, detail;
    };
    // 37 characters: the long record can show only the first 32, while the short record carries
    // the name to its end.
    const std::string longName = k32 + "-tail";
    const Case cases[] = {
        {"cells", nullptr, false, "Demo axis program", "Demo axis program", "15/03/2026 10:30:00"},
        {"long record", nullptr, true, "Demo axis program", "Demo axis program", "Rev. 3"},
        {"long record, name fills its text", nullptr, true, longName, k32, "Rev. 3"},
        {"short record", "vm-short-record", true, "Demo axis program", "Demo axis program", "3"},
        {"short record, name to the end", "vm-short-record", true, longName, longName, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drivesim::SimDriveModel model;
        std::string error;
        ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
        if (c.sw) {
            // The switch has to be set before Init, whose opening answer settles which record is
            // used.
            ASSERT_TRUE(model.ApplySwitch(c.sw, &error)) << error;
        }
        ASSERT_TRUE(model.SetText(kProgramNameCell, c.name));
        SimVmLink link(model);
        engine::CVMComm vm(link);
        // Left unopened, the machine object has no message size and the read goes to the named
        // cells.
        if (c.open) {
            ASSERT_EQ(vm.Init(), 0);
        }
        const ProgramIdentity id = ReadProgramIdentity(vm, SimCells(model));
        EXPECT_EQ(id.result, 0);
        // The same key is expected by all three routes, so a changed route must not change the
        // first value.
        EXPECT_EQ(id.first, 0xCB9E93A8u);
        EXPECT_EQ(id.name, c.shown);
        EXPECT_EQ(id.detail, c.detail);
    }
}

// ---- the refresh worker --------------------------------------------------------------------

TEST(ProgramInfoRefresh, DeliversOneResultAndRunsOnceAtATime) {
    std::promise<void> release;
    // Shared because the read runs twice in this test: the first run waits on it, and the second
    // finds it already set and returns at once.
    std::shared_future<void> go = release.get_future().share();
    CProgramInfoRefresh refresh([go](const platform::StopToken&) {
        go.wait();
        ProgramIdentity id;
        id.name = "Axis";
        return id;
    });
    ASSERT_TRUE(refresh.Start());
    // Expectations, not assertions, until the release: returning early would skip set_value while
    // the read still waits for it.
    EXPECT_FALSE(refresh.Start()) << "a second refresh while one runs";
    EXPECT_FALSE(refresh.TakeResult());
    release.set_value();
    std::optional<ProgramIdentity> result;
    // The condition stores the result as it tests it, since a result can be taken only once and
    // would otherwise be lost.
    ASSERT_TRUE(WaitUntil([&] { return (result = refresh.TakeResult()).has_value(); }));
    EXPECT_EQ(result->name, "Axis");
    EXPECT_FALSE(refresh.TakeResult()) << "taken once";
    ASSERT_TRUE(refresh.Start()) << "a finished refresh makes room for the next";
    ASSERT_TRUE(WaitUntil([&] { return refresh.TakeResult().has_value(); }));
}

// Stopping waits for the running read to end (it is never left behind) and drops its result.
TEST(ProgramInfoRefresh, StopJoinsARunningRefresh) {
    // Lets the test wait until the read is really running, so Stop meets a busy worker. A promise
    // can be set only once, so this refresh may be started only once.
    std::promise<void> entered;
    // Written by the worker and read by the test. It is declared before the refresh, as is the
    // promise, so both are destroyed after it.
    std::atomic<bool> returned{false};
    auto state = std::make_shared<int>(0);  // what the read uses: must outlive it
    CProgramInfoRefresh refresh([&, state](const platform::StopToken& stop) {
        entered.set_value();
        while (!stop.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++*state;
        returned = true;
        return ProgramIdentity::Failed(-1);
    });
    ASSERT_TRUE(refresh.Start());
    entered.get_future().wait();
    refresh.Stop();
    // Checked without waiting: it can hold reliably only if Stop returned after the read had
    // ended.
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(refresh.IsRunning());
    EXPECT_FALSE(refresh.TakeResult());
}

// The drive object stops the display's refresh when it releases the node.
// The refresh is a window's timer: it stops on the closing thread, before the wire's part goes to
// its worker.
TEST(ProgramInfoRefresh, ClosingTheConnectionStopsTheRefreshBeforeTheWiresPart) {
    CQd qd(0);
    std::vector<std::string> steps;
    qd.Hooks().stopProgramInfoRefresh = [&steps] { steps.push_back("refresh stopped"); };
    // Runs the work at once on the calling thread, so the recorded steps keep the order of the
    // calls.
    qd.Hooks().offWindow = [&steps](const std::string&, const std::function<void()>& work) {
        steps.push_back("wire");
        work();
    };
    qd.CloseConnection(false);
    // Comparing the whole list also catches a hook that is called twice or not at all.
    EXPECT_EQ(steps, (std::vector<std::string>{"refresh stopped", "wire"}));
}
