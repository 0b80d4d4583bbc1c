// The binding-table test over the main dialog's panel, for each family the simulated drive can be
// (servo drive, regulator, supply unit): every value field of the panel's table shows the drive's
// value as the panel writes it and a refused read as the panel does, and the table names what the
// panel reads and keeps fresh.
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "app/MainDlg.h"
#include "app/MainDlgStatus.h"
#include "drive/DriveValueHelpers.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"

using namespace app;

namespace {

class MainPanelBindingTable : public windowtest::DriveWindowFixture,
                              public ::testing::WithParamInterface<const char*> {
  protected:
    MainPanelBindingTable()
        : DriveWindowFixture("app", drivetest::SimDescription().parent_path() / GetParam()) {}
};

// A key of the texts, so that the field shows a text of its own and not an empty one.
template <class Texts>
std::optional<int64_t> FirstKey(const Texts& texts) {
    if (texts.empty()) return std::nullopt;
    return static_cast<int64_t>(texts.begin()->first);
}

template <class Texts, class Key>
std::string TextOf(const Texts& texts, Key key) {
    const auto it = texts.find(key);
    return it != texts.end() ? it->second : std::string();
}

}  // namespace

TEST_P(MainPanelBindingTable, EveryValueFieldShowsTheDrivesValue) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto dialog = std::make_unique<CPelmoraDlg>(Frame(), Qd());
    Frame()->Show();
    dialog->Start();
    const auto& state = Qd().State();
    const DriveFamily family = dialog->Family();
    const std::vector<drive::ui::Binding> rows = dialog->Bindings();
    ASSERT_FALSE(rows.empty());
    // The table is what the panel reads: its first read reached every row's variable.
    for (const drive::ui::Binding& b : rows)
        EXPECT_TRUE(dialog->Cell(b.variable).Status() != 3) << b.variable;

    const auto valueOf = [&](const drive::ui::Binding& b, size_t) -> std::optional<int64_t> {
        switch (b.control) {
            case IDC_MAIN_STATE:
                if (family == DriveFamily::Xul) return FirstKey(state.stateTexts);
                if (family == DriveFamily::Kwz) return FirstKey(dialog->Enumeration(0));
                return std::nullopt;
            case IDC_MAIN_LOOP_VALUE:
                return FirstKey(LoopTypeTexts(state.controlModeTexts, Qd().Description().loopTypes));
            case IDC_MAIN_PLC:
                return 1;
            case IDC_SUPPLY_VAC:
                return FirstKey(dialog->Enumeration(0));
            case IDC_SUPPLY_STATUS:
                return FirstKey(dialog->Enumeration(1));
            case IDC_SUPPLY_ERROR:
                return FirstKey(dialog->Enumeration(2));
            case IDC_SUPPLY_LOCK:
                return 12000;
            default:
                return std::nullopt;
        }
    };
    const auto shownOf = [&](const drive::ui::Binding& b, int64_t value) -> std::string {
        const uint32_t raw = static_cast<uint32_t>(value);
        const CellView cell{0, raw};
        std::string text;
        switch (b.control) {
            case IDC_MAIN_POSITION:
            case IDC_MAIN_SPEED:
                Qd().Units().ToUserUnits(drive::ui::UnitIndex(b.quantity), raw, &text, true);
                return text;
            case IDC_MAIN_PLC:
                return Qd().IsProgrammable() ? PlcStateText(cell) : std::string();
            case IDC_MAIN_STATE:
                if (family == DriveFamily::Xul)
                    return TextOf(state.stateTexts, static_cast<int32_t>(raw & 0xFFFF));
                if (family == DriveFamily::Kwz) return TextOf(dialog->Enumeration(0), raw);
                drive::GetDriveStateName(drive::DriveStateFromStatusword(static_cast<int32_t>(raw)), text);
                return text;
            case IDC_MAIN_LOOP_VALUE:
                return TextOf(LoopTypeTexts(state.controlModeTexts, Qd().Description().loopTypes),
                              static_cast<int32_t>(static_cast<int16_t>(raw)));
            case IDC_SUPPLY_VAC:
                return TextOf(dialog->Enumeration(0), raw);
            case IDC_SUPPLY_STATUS:
                return TextOf(dialog->Enumeration(1), raw);
            case IDC_SUPPLY_ERROR:
                return TextOf(dialog->Enumeration(2), raw);
            case IDC_SUPPLY_BRAKE:
                return std::to_string(raw);
            case IDC_SUPPLY_LOCK:
                return FaultLockSeconds(cell);
            case IDC_SUPPLY_AVG2:
                if (family == DriveFamily::Xul) {
                    char out[32];
                    std::snprintf(out, sizeof out, "%.03f", raw * 0.001);
                    return out;
                }
                return SupplyTenths(cell);
            default:
                return SupplyTenths(cell);
        }
    };
    // A read the drive refuses: "error" in the position and speed fields, "read error" in the drive
    // state and the loop type (never a stale state), a supply choice keeps what it showed, the
    // other values go empty.
    const auto errorOf = [&](const drive::ui::Binding& b) -> std::optional<std::string> {
        switch (b.control) {
            case IDC_MAIN_POSITION:
            case IDC_MAIN_SPEED:
                return std::string("error");
            case IDC_MAIN_STATE:
            case IDC_MAIN_LOOP_VALUE:
                return std::string("read error");
            case IDC_SUPPLY_VAC:
            case IDC_SUPPLY_STATUS:
            case IDC_SUPPLY_ERROR:
                return std::nullopt;
            case IDC_MAIN_PLC:
                return Qd().IsProgrammable() ? std::optional<std::string>("") : std::nullopt;
            default:
                return std::string();
        }
    };
    windowtest::ExpectShownRowsHold(
        *dialog, rows, Qd(), Model(), [&] { dialog->ReadAll(); }, shownOf, valueOf, errorOf);
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        Frame(), Picture(std::string("main-binding-table-") + GetParam() + ".png")));
    dialog->Stop();
}

INSTANTIATE_TEST_SUITE_P(Families, MainPanelBindingTable,
                         ::testing::Values("1234_2_3_1.xml", "3456_1_0_0.xml", "4567_1_0_0.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name.substr(0, 4) == "1234"   ? std::string("Servo")
                                    : name.substr(0, 4) == "3456" ? std::string("Regulator")
                                                                  : std::string("Supply");
                         });
