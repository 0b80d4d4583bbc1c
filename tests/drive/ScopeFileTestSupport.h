/*
 * Gives scope file tests a temporary folder, a picture with awkward values, and two kinds of
 * check. ExpectGolden compares a written file byte for byte with a stored one, while
 * ExpectSamePicture compares two pictures in memory, field by field. The folder lasts for one
 * test: SetUp creates it and TearDown removes it with its contents.
 */
#pragma once
// Shared by the tests of the oscilloscope's files: a scratch folder, a four-channel picture and
// byte-exact comparison with golden files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drive/GraphTrace.h"
#include "drive/GraphicFile.h"

namespace scopetest {

namespace fs = std::filesystem;

inline const fs::path kScopeFixtures = fs::path(TUNOVA_FIXTURES) / "drive" / "scope";

class ScopeFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char pattern[] = "/tmp/tunova_scope_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner full rights back first, since a folder left read-only by a test could
        // not be emptied. The error code overloads keep a failed cleanup from throwing.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    fs::path Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes are flushed
        // before the path is returned.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }

    fs::path dir;
};

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file holds exactly the golden file's bytes; on a difference the file is kept beside the
// build tree for a look.
inline void ExpectGolden(const fs::path& written, const std::string& golden) {
    const std::string actual = ReadBytes(written);
    const std::string expected = ReadBytes(kScopeFixtures / golden);
    // ReadBytes gives an empty string for a file it cannot open, so without this check a missing
    // golden file would match an empty output.
    EXPECT_FALSE(expected.empty()) << golden;
    if (actual == expected) return;
    const fs::path kept = fs::path(TUNOVA_BINARY_DIR) / ("actual_" + golden);
    std::ofstream(kept, std::ios::binary) << actual;
    ADD_FAILURE() << written << " differs from " << golden << "; written to " << kept;
}

inline std::unique_ptr<drive::CGraphTrace> Trace(int id, std::string name, std::string unit,
                                                 std::vector<double> values) {
    auto list = std::make_unique<drive::CGraphValuesList>();
    list->values = std::move(values);
    auto trace = std::make_unique<drive::CGraphTrace>(id, std::move(list));
    trace->name = std::move(name);
    trace->unit = std::move(unit);
    // Values and labels pair up by index: 0.1 goes with "100 m".
    trace->scale.values = {0.1, 0.2, 0.5, 1.0};
    trace->scale.labels = {"100 m", "200 m", "500 m", "1 "};
    trace->unitsPerDivision = 0.5;
    return trace;
}

// Six samples 62.5 µs apart on four channels, with digits that "%f" would lose.
inline drive::CGraphic FourChannelPicture() {
    drive::CGraphic picture;
    picture.description = "Run 7: \xC2\xB5-test & <check>";
    auto axis = std::make_unique<drive::CGraphValuesLinear>();
    axis->count = 6;
    axis->first = 0.0;
    // Six samples from 0 end at 5 * 0.0000625 = 0.0003125, the amount the offset below takes off.
    axis->step = 0.0000625;
    auto time = std::make_unique<drive::CGraphTrace>(0, std::move(axis));
    time->name = "Time";
    time->unit = "s";
    time->scale.values = {0.0001, 0.0002, 0.0005};
    time->scale.labels = {"100 \xC2\xB5", "200 \xC2\xB5", "500 \xC2\xB5"};
    time->unitsPerDivision = 0.0002;
    time->offset = -0.0003125;
    picture.traces[0] = std::move(time);
    // 1.0 / 3 has no exact decimal form, and "%f" would print 1e-7 as 0.000000.
    picture.traces[1] = Trace(1, "Actual velocity", "rpm", {0.0, 1.0 / 3, -2.0 / 3, 1e-7, 123456.789, -0.1});
    picture.traces[1]->offset = 1.0 / 3;
    picture.traces[2] = Trace(2, "Analog input 0", "V", {0.001, 0.002, 0.5, -9.999, 10.0, 2.5});
    picture.traces[2]->unitsPerDivision = 1.0;
    // The unit is split in two literals because C is a hex digit and would otherwise be read as
    // part of the \xB0 escape.
    picture.traces[3] = Trace(3, "Motor temperature",
                              "\xC2\xB0"
                              "C",
                              {25.5, 25.6, 25.7, 25.8, 25.9, 26.0});
    picture.traces[3]->offset = -25.0;
    // 0.1 + 0.2 is not the same double as 0.3, so rounding to a few digits shows up here.
    picture.traces[4] = Trace(4, "Actual current", "A", {0.1, 0.2, 0.1 + 0.2, 0.4, 0.5, 0.6});
    picture.traces[4]->unitsPerDivision = 0.2;
    return picture;
}

// Every double of two pictures is the same, bit for bit.
inline void ExpectSamePicture(const drive::CGraphic& a, const drive::CGraphic& b) {
    EXPECT_EQ(a.description, b.description);
    // Equal sizes, with each id of a found in b below, mean that neither picture has an extra
    // trace.
    ASSERT_EQ(a.traces.size(), b.traces.size());
    for (const auto& [id, trace] : a.traces) {
        SCOPED_TRACE(id);
        const drive::CGraphTrace* other = b.Find(id);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->id, trace->id);
        EXPECT_EQ(other->name, trace->name);
        EXPECT_EQ(other->unit, trace->unit);
        EXPECT_EQ(other->unitsPerDivision, trace->unitsPerDivision);
        EXPECT_EQ(other->offset, trace->offset);
        EXPECT_EQ(other->scale.values, trace->scale.values);
        EXPECT_EQ(other->scale.labels, trace->scale.labels);
        // Stops here on unequal counts, so the loop below never indexes past the shorter list.
        ASSERT_EQ(other->Values().Count(), trace->Values().Count());
        // A linear axis must stay linear: a plain list with the same samples would pass the value
        // loop but fails here.
        EXPECT_EQ(dynamic_cast<const drive::CGraphValuesLinear*>(&other->Values()) != nullptr,
                  dynamic_cast<const drive::CGraphValuesLinear*>(&trace->Values()) != nullptr);
        for (size_t i = 0; i < trace->Values().Count(); ++i)
            EXPECT_EQ(other->Values().At(i), trace->Values().At(i)) << i;
    }
}

}  // namespace scopetest
