// The main page's inputs as the user reads them: a digital input the drive takes as active low shows
// on while its level is low, and a value typed into an analog input that is no number, or that the
// drive refuses, is told by the field's name and stays in the field.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/MainDlg.h"
#include "app/MainDlgStatus.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

// The points the journeys look at: inputs 0 to 3, and input 4 (its level low, active high) as the
// lamp of an input that is off.
constexpr int kOffInput = 4;

class InputPolarity : public Journey {
  protected:
    std::optional<uint32_t> Lamp(int point) { return PictureColour("", app::kInputLedIds[point]); }
    // Inputs 0 to 3 show on exactly for the points of `on`.
    bool ShowOn(const std::set<int>& on) {
        return WaitFor(
            [&] {
                const std::optional<uint32_t> off = Lamp(kOffInput);
                if (!off) return false;
                for (int point = 0; point < 4; ++point)
                    if ((Lamp(point) != off) != (on.count(point) != 0)) return false;
                return true;
            },
            kLong, "the input lamps");
    }
};

// Levels: inputs 0 and 2 high, 1 and 3 low.
#define POLARITY_JOURNEY(name, polarity, ...)                                                        \
    static const ::journey::RegisterOptions input_polarity_##name(                                   \
        "InputPolarity." #name, ::journey::JourneyOptions{{"--inject", "inputs=0x50000", "--inject", \
                                                           "value=PolarityInputValue:" #polarity},   \
                                                          {},                                        \
                                                          {},                                        \
                                                          false});                                   \
    TEST_F(InputPolarity, name) {                                                                    \
        ASSERT_TRUE(ConnectOverSerial());                                                            \
        EXPECT_TRUE(ShowOn(__VA_ARGS__));                                                            \
        Picture("inputs");                                                                           \
    }

POLARITY_JOURNEY(ActiveHighInputsShowTheirLevel, 0, {0, 2})
POLARITY_JOURNEY(ActiveLowInputsShowOnWhenLow, 3, {1, 2})
POLARITY_JOURNEY(EveryInputActiveLow, 15, {1, 3})

// A polarity the drive takes while the page shows reaches the lamps at once, not at the inputs'
// next change.
static const ::journey::RegisterOptions input_polarity_changed(
    "InputPolarity.AChangedPolarityShowsAtOnce",
    ::journey::JourneyOptions{
        {"--inject", "inputs=0x50000", "--inject", "value=PolarityInputValue:0"}, {}, {}, false});
TEST_F(InputPolarity, AChangedPolarityShowsAtOnce) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(ShowOn({0, 2}));
    // Set at the drive (as the I/O settings would): points 0 and 1 active low.
    ASSERT_TRUE(drive().Write("PolarityInputValue", 3));
    EXPECT_TRUE(ShowOn({1, 2}));
}

// ---- the analog input's edit ----

constexpr const char* kAnalogItem =
    "name=\"AnalogInput0\" title=\"Analog input 0\" modbusaddress=\"3016\" fieldbusaddress=\"0x2401.01\" "
    "size=\"2\" signed=\"1\" read=\"1\" write=\"0\"";

::journey::JourneyOptions WritableAnalogInput(std::vector<std::string> switches) {
    ::journey::JourneyOptions options;
    for (const std::string& s : switches) options.driveArgs.insert(options.driveArgs.end(), {"--inject", s});
    options.descriptionName = "1234_2_3_1.xml";
    std::string writable = kAnalogItem;
    writable.replace(writable.size() - 3, 3, "\"1\"");
    options.descriptionEdits = {{kAnalogItem, writable}};
    return options;
}

class AnalogEdit : public Journey {
  protected:
    // Types the text into the first analog input's field and presses Enter.
    bool Enter(const std::string& text) {
        return WaitFor([&] { return IsShown("", app::kAnalogEditIds[0]); }, kLong, "the analog input") &&
               Type("", app::kAnalogEditIds[0], text) && Key("", "Return");
    }
    // The field keeps the typed text after the message (the refresh goes on meanwhile).
    void ExpectKept(const std::string& text) {
        EXPECT_TRUE(
            WaitFor([&] { return Text("", app::kAnalogEditIds[0]) == text; }, kLong, "the typed text kept"));
    }
};

// The message names the field by the title the page shows beside it.
#define ANALOG_JOURNEY(name, switches, typed, told)                                                        \
    static const ::journey::RegisterOptions analog_##name("AnalogEdit." #name,                             \
                                                          WritableAnalogInput(switches));                  \
    TEST_F(AnalogEdit, name) {                                                                             \
        ASSERT_TRUE(ConnectOverSerial());                                                                  \
        const size_t before = DriveWrites().size();                                                        \
        ASSERT_TRUE(Enter(typed));                                                                         \
        std::string label = Text("", app::kAnalogTitleIds[0]);                                             \
        while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();           \
        ASSERT_FALSE(label.empty());                                                                       \
        ASSERT_TRUE(WaitForMessage(std::string(told).replace(std::string(told).find("LABEL"), 5, label))); \
        Picture("told");                                                                                   \
        ASSERT_TRUE(Answer("OK"));                                                                         \
        ExpectKept(typed);                                                                                 \
        for (const std::string& line : WriteLines(DriveWrites(), before))                                  \
            EXPECT_TRUE(line.rfind("AnalogInput0", 0) != 0 || line.find(" ok") == std::string::npos)       \
                << line;                                                                                   \
    }

ANALOG_JOURNEY(ATextThatIsNoNumberIsNamedAndKept, std::vector<std::string>{}, "1.2x",
               "LABEL: \"1.2x\" is not a number. Nothing was written.")
ANALOG_JOURNEY(AWriteTheDriveRefusesIsNamedAndKept, std::vector<std::string>{"refuse-write=AnalogInput0"},
               "1.5", "The drive did not take this value:\nLABEL: ")

}  // namespace
