/*
 * Checks a store of keys and typed values that lives in two text files, one per scope, and the
 * list of serial ports drawn from it and from a tty class folder. The fixture gives each test file
 * paths in a fresh temporary folder, and the tests build their own Registry objects on them.
 * Persistence is tested by opening a second Registry on the same paths, or by reading the file
 * directly, so a change has to be on disk when the call that made it returns. The port tests
 * register pseudo-terminals or build a fake tty folder, and one compares the result with the
 * machine's real /sys.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.h"
#include "platform/Registry.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class RegistryStore : public ::testing::Test {
  protected:
    // Only the temporary root is created. The "machine" and "user" folders do not exist yet, so
    // the first write to a scope also has to make its parent folder.
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tunova_registry_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        machine_ = dir_ / "machine" / "registry";
        user_ = dir_ / "user" / "registry";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // machine_ and user_ are paths of the store files themselves, not of folders.
    fs::path dir_, machine_, user_;
};

constexpr const char* kAccess = "SOFTWARE\\Brand\\Tunova\\Access";

}  // namespace

TEST_F(RegistryStore, ValuesSurviveRestartOfTheStore) {
    {
        // The inner block destroys this store before the checks, so the values read later can only
        // come from the files.
        Registry reg(machine_, user_);
        ASSERT_TRUE(reg.SetDword(Scope::User, kAccess, "Level", 200)) << reg.LastError();
        // The text holds a two-byte UTF-8 letter, an equals sign, a backslash and a newline. In a
        // file with one value per line, the last two survive only if they are escaped.
        ASSERT_TRUE(reg.SetString(Scope::User, kAccess, "Name", "caf\xC3\xA9 = a\\b\nnext"));
        ASSERT_TRUE(reg.SetDword(Scope::Machine, "SOFTWARE\\Brand\\Tunova", "Beta", 0xFFFFFFFF));
        ASSERT_TRUE(reg.SetString(Scope::User, kAccess, "", "default value"));
        // The characters in this name, and the percent sign and bracket in the key below, also
        // occur in the file's own syntax for comments, headers and assignments. They must come
        // back as plain text.
        ASSERT_TRUE(reg.SetString(Scope::User, kAccess, "odd=name;[x]", "v"));
        ASSERT_TRUE(reg.SetDword(Scope::User, "SOFTWARE\\50%]\\xbox", "n", 3));
    }
    std::string text;
    ASSERT_TRUE(ReadWholeFile(user_, &text, nullptr));
    // The file stays readable by a person.
    EXPECT_NE(text.find("\n[SOFTWARE\\Brand\\Tunova\\Access]\n"), std::string::npos) << text;
    // DWORDs are written as eight hex digits: 200 is 0xC8, padded to 0x000000C8.
    EXPECT_NE(text.find("\nLevel=dword:0x000000C8\n"), std::string::npos) << text;
    Registry reg(machine_, user_);
    EXPECT_EQ(reg.GetDword(Scope::User, kAccess, "Level"), 200u);
    EXPECT_EQ(reg.GetString(Scope::User, kAccess, "Name"), "caf\xC3\xA9 = a\\b\nnext");
    EXPECT_EQ(reg.GetString(Scope::User, kAccess, ""), "default value");
    EXPECT_EQ(reg.GetString(Scope::User, kAccess, "odd=name;[x]"), "v");
    EXPECT_EQ(reg.GetDword(Scope::Machine, "SOFTWARE\\Brand\\Tunova", "Beta"), 0xFFFFFFFFu);
    EXPECT_EQ(reg.GetDword(Scope::User, "SOFTWARE\\50%]\\xbox", "n"), 3u);
    // Scopes are separate stores.
    EXPECT_FALSE(reg.GetDword(Scope::Machine, kAccess, "Level"));
    // Key paths and names compare without letter case, extra separators do not matter.
    EXPECT_EQ(reg.GetDword(Scope::User, "software\\BRAND\\tunova\\access\\", "LEVEL"), 200u);
}

TEST_F(RegistryStore, MissingKeysValuesAndWrongTypesReportMissing) {
    Registry reg(machine_, user_);
    EXPECT_FALSE(reg.GetDword(Scope::User, kAccess, "Level"));  // no file at all
    ASSERT_TRUE(reg.SetDword(Scope::User, kAccess, "Level", 1));
    EXPECT_FALSE(reg.GetDword(Scope::User, kAccess, "Missing"));
    EXPECT_FALSE(reg.GetString(Scope::User, kAccess, "Level"));  // a DWORD is not a string
    EXPECT_FALSE(reg.GetDword(Scope::User, "SOFTWARE\\Other", "Level"));
    EXPECT_FALSE(reg.KeyExists(Scope::User, "SOFTWARE\\Other"));
    EXPECT_FALSE(reg.DeleteValue(Scope::User, kAccess, "Missing"));
    EXPECT_FALSE(reg.DeleteKey(Scope::User, "SOFTWARE\\Other"));
    EXPECT_TRUE(reg.EnumKeys(Scope::User, "SOFTWARE\\Other").empty());
    EXPECT_TRUE(reg.EnumValueNames(Scope::User, "SOFTWARE\\Other").empty());
}

TEST_F(RegistryStore, KeysEnumerateAndDeleteWithTheirSubkeys) {
    Registry reg(machine_, user_);
    ASSERT_TRUE(reg.SetString(Scope::User, "SOFTWARE\\Brand\\Tunova\\Xml", "Patch", "p"));
    ASSERT_TRUE(reg.SetString(Scope::User, "SOFTWARE\\Brand\\Tunova\\Custom\\Deep", "A", "a"));
    ASSERT_TRUE(reg.CreateKey(Scope::User, "SOFTWARE\\Brand\\Tunova\\Empty"));
    ASSERT_TRUE(reg.SetDword(Scope::User, "SOFTWARE\\Brand\\Tunova", "b", 2));
    ASSERT_TRUE(reg.SetDword(Scope::User, "SOFTWARE\\Brand\\Tunova", "A", 1));

    // Names come back sorted and not in creation order, which was Xml, Custom, Empty. Only direct
    // children are listed: Custom appears although just its subkey Deep was written, and Deep does
    // not.
    EXPECT_EQ(reg.EnumKeys(Scope::User, "SOFTWARE\\Brand\\Tunova"),
              (std::vector<std::string>{"Custom", "Empty", "Xml"}));
    EXPECT_EQ(reg.EnumValueNames(Scope::User, "SOFTWARE\\Brand\\Tunova"),
              (std::vector<std::string>{"A", "b"}));
    // Nothing was ever set on this key itself. It exists because keys below it do.
    EXPECT_TRUE(reg.KeyExists(Scope::User, "software\\brand"));

    EXPECT_TRUE(reg.DeleteKey(Scope::User, "SOFTWARE\\Brand\\Tunova\\Custom"));
    // The value was stored as "A", so deletion ignores letter case too.
    EXPECT_TRUE(reg.DeleteValue(Scope::User, "SOFTWARE\\Brand\\Tunova", "a"));
    // Opened while the first store is still alive, so both deletions must already have reached the
    // file.
    Registry again(machine_, user_);
    EXPECT_EQ(again.EnumKeys(Scope::User, "SOFTWARE\\Brand\\Tunova"),
              (std::vector<std::string>{"Empty", "Xml"}));
    EXPECT_FALSE(again.GetString(Scope::User, "SOFTWARE\\Brand\\Tunova\\Custom\\Deep", "A"));
    EXPECT_EQ(again.EnumValueNames(Scope::User, "SOFTWARE\\Brand\\Tunova"), (std::vector<std::string>{"b"}));
}

TEST_F(RegistryStore, DamagedLinesAreSkippedAndGoodOnesKept) {
    fs::create_directories(user_.parent_path());
    // The temporary stream closes at the end of the statement, so the text is complete before the
    // store opens it. Good lines include a CRLF ending and both hex and decimal numbers. Among the
    // bad ones, 0x1FFFFFFFF needs 33 bits and \q is no known escape, which drops the whole value.
    std::ofstream(user_) << "; comment\n"
                            "[SOFTWARE\\A]\n"
                            "good=dword:0x10\r\n"
                            "bad1=dword:banana\n"
                            "bad2=dword:0x1FFFFFFFF\n"
                            "bad3=qword:1\n"
                            "no equals sign\n"
                            "bad4=sz:broken\\q escape\n"
                            "text=sz:hello\\tworld\n"
                            "[SOFTWARE\\B\n"
                            "lost=dword:1\n"
                            "[SOFTWARE\\C]\n"
                            "dec=dword:42\n"
                            "\x01\xFF garbage";
    Registry reg(machine_, user_);
    EXPECT_EQ(reg.GetDword(Scope::User, "SOFTWARE\\A", "good"), 16u);
    EXPECT_EQ(reg.GetString(Scope::User, "SOFTWARE\\A", "text"), "hello\tworld");
    // "lost" must be absent here: after the unclosed header of B, its values may not fall into the
    // preceding key A.
    EXPECT_EQ(reg.EnumValueNames(Scope::User, "SOFTWARE\\A"), (std::vector<std::string>{"good", "text"}));
    EXPECT_FALSE(reg.KeyExists(Scope::User, "SOFTWARE\\B"));
    EXPECT_EQ(reg.GetDword(Scope::User, "SOFTWARE\\C", "dec"), 42u);
    // Writing after damage keeps what was readable.
    ASSERT_TRUE(reg.SetDword(Scope::User, "SOFTWARE\\C", "new", 7));
    Registry again(machine_, user_);
    EXPECT_EQ(again.GetDword(Scope::User, "SOFTWARE\\A", "good"), 16u);
    EXPECT_EQ(again.GetDword(Scope::User, "SOFTWARE\\C", "new"), 7u);
}

TEST_F(RegistryStore, FailedWriteReportsAndChangesNothing) {
    // The user file's folder cannot be made: a regular file is in the way.
    std::ofstream(dir_ / "blocker") << "x";
    Registry reg(machine_, dir_ / "blocker" / "registry");
    EXPECT_FALSE(reg.SetDword(Scope::User, kAccess, "Level", 5));
    EXPECT_FALSE(reg.LastError().empty());
    // The rejected value must not linger in memory either, or reads would disagree with the disk.
    EXPECT_FALSE(reg.GetDword(Scope::User, kAccess, "Level"));
}

TEST_F(RegistryStore, ChangesOfAnotherWriterAreKeptAndSeenAfterReload) {
    Registry a(machine_, user_), b(machine_, user_);
    ASSERT_TRUE(a.SetDword(Scope::User, kAccess, "One", 1));
    // Writing has to merge with what the file holds now; saving only b's own view would erase One.
    ASSERT_TRUE(b.SetDword(Scope::User, kAccess, "Two", 2));  // b had read nothing before
    EXPECT_FALSE(a.GetDword(Scope::User, kAccess, "Two"));    // cached until reload
    a.Reload();
    EXPECT_EQ(a.GetDword(Scope::User, kAccess, "One"), 1u);
    EXPECT_EQ(a.GetDword(Scope::User, kAccess, "Two"), 2u);
}

TEST_F(RegistryStore, SerialPortListHoldsSysPortsAndRegisteredPty) {
    // What /sys lists, scanned independently.
    std::vector<std::string> sys;
    std::error_code ec;
    // With the error_code overload a missing /sys/class/tty ends the loop instead of throwing, and
    // the expected list is then just the pty.
    for (fs::directory_iterator it("/sys/class/tty", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool serial =
            name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 || name.rfind("ttyS", 0) == 0;
        if (!serial || !fs::exists(it->path() / "device")) continue;
        std::ifstream type(it->path() / "type");
        int t = -1;
        // Only ttyS ports are judged by type, and one whose type cannot be read stays in the list.
        if (name.rfind("ttyS", 0) == 0 && type >> t && t == 0) continue;
        sys.push_back(name);
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a static buffer, so the name is copied at once.
    const std::string pty = ptsname(master);

    Registry reg(machine_, user_);
    ASSERT_TRUE(reg.SetString(Scope::User, "HARDWARE\\DEVICEMAP\\SERIALCOMM", "pty0", pty));
    const std::vector<std::string> ports = reg.SerialPortList();
    for (const std::string& name : sys)
        EXPECT_NE(std::find(ports.begin(), ports.end(), name), ports.end()) << name;
    EXPECT_EQ(std::count(ports.begin(), ports.end(), pty), 1);
    // Together with the checks above, the exact size rules out extra ports.
    EXPECT_EQ(ports.size(), sys.size() + 1);
    // The master stays open until here because the pty's device node goes away with it.
    close(master);
}

// As in the system's port map, a value named by its device lists the port under its text, and the
// serial port finds the device again by that name; an entry whose device is gone names none.
TEST_F(RegistryStore, PortsListedByNameFindTheirDevice) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string pty = ptsname(master);
    Registry reg(machine_, user_);
    // A folder that does not exist keeps the machine's real ports out of the list.
    reg.SetTtyClassFolder(dir_ / "no-tty");
    // Two entries share the text SIMX, but only the second names an existing device. The port is
    // listed once, and the lookup must pass over the dead entry.
    ASSERT_TRUE(reg.SetString(Scope::User, "HARDWARE\\DEVICEMAP\\SERIALCOMM", "/dev/pts/nothing", "SIMX"));
    ASSERT_TRUE(reg.SetString(Scope::User, "HARDWARE\\DEVICEMAP\\SERIALCOMM", pty, "SIMX"));
    EXPECT_EQ(reg.SerialPortList(), (std::vector<std::string>{"SIMX"}));
    EXPECT_EQ(reg.SerialDeviceOf("SIMX"), pty);
    // Unlike key paths and value names, port names are matched with their letter case.
    EXPECT_EQ(reg.SerialDeviceOf("simx"), "");
    EXPECT_EQ(reg.SerialDeviceOf("ttyUSB0"), "");
    // Only the entry with the missing device is left, so SIMX no longer resolves.
    ASSERT_TRUE(reg.DeleteValue(Scope::User, "HARDWARE\\DEVICEMAP\\SERIALCOMM", pty));
    EXPECT_EQ(reg.SerialDeviceOf("SIMX"), "");
    close(master);
}

TEST_F(RegistryStore, SerialPortScanKeepsOnlyPortsWithADevice) {
    const fs::path tty = dir_ / "tty";
    // Builds one fake port folder; a null type leaves out the type file, as for the USB ports
    // here.
    const auto port = [&](const char* name, bool device, const char* type) {
        fs::create_directories(tty / name);
        if (device) fs::create_directories(tty / name / "device");
        if (type) std::ofstream(tty / name / "type") << type << "\n";
    };
    // Ports sort by number, so ttyS2 comes before ttyS10, though plain text order would reverse
    // them.
    port("ttyS10", true, "4");
    port("ttyS2", true, "4");
    port("ttyS3", true, "0");  // placeholder without a UART
    port("ttyUSB0", true, nullptr);
    // The next three are left out for different reasons: no device entry, a name outside the
    // serial prefixes, and a suffix that is not a number.
    port("ttyACM1", false, nullptr);
    port("tty5", true, nullptr);
    port("ttySX", true, nullptr);
    Registry reg(machine_, user_);
    reg.SetTtyClassFolder(tty);
    // This registered port is also found by the scan and must still be listed once.
    ASSERT_TRUE(reg.SetString(Scope::Machine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", "dup", "ttyUSB0"));
    EXPECT_EQ(reg.SerialPortList(), (std::vector<std::string>{"ttyS2", "ttyS10", "ttyUSB0"}));
}
