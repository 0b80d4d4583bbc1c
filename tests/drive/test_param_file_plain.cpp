/*
 * Compares the plain text files that WritePlainParamFile makes from an XML parameter document with
 * exact expected texts, and checks how LoadParameterAliases fills the process-wide rename table.
 * The writer tests load a CXmlDocument, hand its root to the writer together with an address mode,
 * and read the result back. An empty string from the writer means success; otherwise it returns
 * the error text. The fixture gives each test its own temporary folder and empties the rename
 * table on both sides of the test, because aliases would otherwise carry over to the next one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drive/PlainParamFile.h"
#include "engine/ParameterRenameTable.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

using namespace foundation;
using namespace drive;

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TUNOVA_FIXTURES) / "drive" / "paramfiles";

class PlainParamFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and can
        // be copied to dir_ after the call, not before.
        char pattern[] = "/tmp/tunova_plainparam_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        engine::ParameterRenames().Clear();
    }
    void TearDown() override {
        fs::remove_all(dir_);
        engine::ParameterRenames().Clear();
    }
    static std::string Read(const fs::path& p) {
        // Binary mode returns the bytes untouched, so the CRLF pairs in the expected texts are
        // really compared.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(PlainParamFileTest, ModbusAndBusAddressFiles) {
    CXmlDocument doc;
    ASSERT_EQ(doc.Load(kFixtures / "plain_source.xml"), S_OK);
    // Sections are joined by CRLF and nothing follows the last value, which is why identity starts
    // with the line break that the bus section before it lacks.
    const std::string head =
        "[DEVICE_PARAMETER]\r\nVersion = 2\r\n[DEVICE]\r\nType = 1201\r\nHw = 111\r\nHwRev = 2\r\n";
    const std::string identity =
        "\r\n[IDENTITY ELEMENT]\r\nRole = 1\r\nCode = 111\r\nMajor = 1\r\nMinor = 2\r\nPatch = 3\r\n"
        "PreStatus = 0\r\nPreNumber = 0\r\n[COMPATIBILITY KEY]\r\nCmpKey = 5\r\nMajor = 0\r\nMinor = 0\r\n"
        "Patch = 0\r\nPreStatus = 0\r\nPreNumber = 0";

    fs::path mdb = dir_ / "mdb.txt";
    EXPECT_EQ(WritePlainParamFile(doc.Root(), mdb, kPlainParamModbusAddresses), "");
    // "FACTORY" differs from "factory" exactly, so the header repeats.
    EXPECT_EQ(Read(mdb), head + "[BUS]\r\nAddressFormat = Modbus" + identity +
                             "\r\n[PARAMETERS FACTORY]\r\n; Speed\r\n5000 (2) = 300"
                             "\r\n[PARAMETERS USER]\r\n; Gain\r\n5002 (4) = 7"
                             "\r\n[PARAMETERS FACTORY]\r\n; Label\r\n5004 (20) = \"'AB'\""
                             "\r\n[PARAMETERS USER]\r\n; Blob\r\n5014 (8) = \"0x0102\"");

    // With Label gone, Gain and Blob follow each other at the same level, so one USER header
    // covers both; the Modbus file above needs two.
    fs::path bus = dir_ / "bus.txt";
    EXPECT_EQ(WritePlainParamFile(doc.Root(), bus, kPlainParamBusAddresses), "");
    // Label has no bus address and is left out.
    EXPECT_EQ(Read(bus), head + "[BUS]\r\nAddressFormat = CANopen" + identity +
                             "\r\n[PARAMETERS FACTORY]\r\n; Speed\r\n0x2000.1 (2) = 300"
                             "\r\n[PARAMETERS USER]\r\n; Gain\r\n0x2001.0 (4) = 7"
                             "\r\n; Blob\r\n0x2003.0 (8) = \"0x0102\"");
}

// MDB has no bus format text, so its BUS section is dropped altogether. The missing Hw and HwRev
// are written as 0, and an empty PARAMETERS element yields no header. The three passes share one
// file name, so leftovers of a longer earlier file would show up in the shorter MDB text.
TEST_F(PlainParamFileTest, BusFormatTextsAndMissingDevice) {
    const std::pair<const char*, const char*> kinds[] = {
        {"CAN", "\r\n[BUS]\r\nAddressFormat = CANopen"},
        {"PNT", "\r\n[BUS]\r\nAddressFormat = Profinet"},
        {"MDB", ""},
    };
    for (auto [kind, section] : kinds) {
        CXmlDocument doc;
        std::string xml =
            std::string("<DEVICE_PARAMETER Version=\"2\"><DEVICE Type=\"1\"><PARAMETERS BusAddress=\"") +
            kind + "\"/></DEVICE></DEVICE_PARAMETER>";
        ASSERT_EQ(doc.LoadXml(xml), S_OK);
        fs::path out = dir_ / "k.txt";
        ASSERT_EQ(WritePlainParamFile(doc.Root(), out, kPlainParamBusAddresses), "");
        EXPECT_EQ(Read(out),
                  "[DEVICE_PARAMETER]\r\nVersion = 2\r\n[DEVICE]\r\nType = 1\r\nHw = 0\r\nHwRev = 0" +
                      std::string(section))
            << kind;
    }
    // Without a DEVICE element the file stops after the version, and a missing Version counts as
    // 0.
    CXmlDocument bare;
    ASSERT_EQ(bare.LoadXml("<DEVICE_PARAMETER/>"), S_OK);
    fs::path out = dir_ / "bare.txt";
    ASSERT_EQ(WritePlainParamFile(bare.Root(), out, kPlainParamModbusAddresses), "");
    EXPECT_EQ(Read(out), "[DEVICE_PARAMETER]\r\nVersion = 0");
}

TEST_F(PlainParamFileTest, UncreatableFileReportsAndKeepsNothing) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<DEVICE_PARAMETER Version=\"2\"/>"), S_OK);
    EXPECT_EQ(WritePlainParamFile(doc.Root(), dir_ / "no" / "such" / "x.txt", kPlainParamModbusAddresses),
              "Error creating file");
}

// Alpha collects its distinct new names in file order, joined by "=", so Beta, Gamma, Beta becomes
// "Beta=Gamma". Lines without an equals sign, with either side blank, or mapping a name to itself
// add nothing. That leaves Alpha, Speed and Torque, the last one read although its line has no
// line break.
TEST_F(PlainParamFileTest, AliasList) {
    fs::path file = dir_ / "ParamRenamed.txt";
    std::ofstream(file, std::ios::binary) << "Alpha = Beta\r\n  Alpha=Gamma \r\nAlpha = Beta\r\nNoEquals\r\n"
                                             "=Lonely\r\nEmpty =   \r\nSpeed=Speed2\r\nSpeed = Speed\r\n"
                                             "Torque = Force";
    LoadParameterAliases(file);
    const engine::ParameterRenameTable& map = engine::ParameterRenames();
    EXPECT_EQ(map.Size(), 3u);
    EXPECT_EQ(map.Find("Alpha"), "Beta=Gamma");
    EXPECT_EQ(map.Find("Speed"), "Speed2");
    EXPECT_EQ(map.Find("Torque"), "Force");
    // Loading merges into the table, so a second pass over the same file must neither add entries
    // nor repeat names inside one.
    LoadParameterAliases(file);
    EXPECT_EQ(map.Size(), 3u);
    EXPECT_EQ(map.Find("Alpha"), "Beta=Gamma");

    LoadParameterAliases(dir_ / "missing.txt");
    EXPECT_EQ(map.Size(), 3u);
}

}  // namespace
