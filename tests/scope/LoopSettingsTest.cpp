// The loop settings page in the oscilloscope sheet against the simulated drive: what the first
// show reads, what shows, the edit state and the sheet's lock, the write (its order, a refusal
// naming its field, the note of a skipped list), the dead band in a scaled unit, the drive's own
// recalculation, and the bandwidths the page computes for a drive that does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/LoopBandwidth.h"
#include "scope/LoopSettingsPage.h"
#include "scope/OscSheet.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/PromptScope.h"

using namespace scope;

namespace {

// The simulated drive without its own bandwidth estimates.
std::filesystem::path NoEstimates() {
    // Works by text replacement: the position estimate's item keeps its id but loses the name it
    // is looked up by. The speed and current estimates keep theirs, yet the computed test expects
    // all three bandwidths from the gains.
    return windowtest::DescriptionVariant(drivetest::SimDescription(), "1236_2_3_1.xml",
                                          {{"sw=\"1234\"", "sw=\"1236\""},
                                           {"<ITEM id=\"81\" name=\"PositionLoopBWEstimated\"",
                                            "<ITEM id=\"81\" name=\"PositionLoopBWGone\""}});
}

class LoopSettings : public windowtest::DriveWindowFixture {
  protected:
    // The description is a parameter so that a derived fixture can run the same helpers against a
    // drive with other variables.
    explicit LoopSettings(const std::filesystem::path& description = drivetest::SimDescription())
        : DriveWindowFixture("scope", description) {}
    void TearDown() override {
        // The sheet was built on Qd(), so it goes first, and the events its closing leaves behind
        // are handled before the base fixture takes the drive down.
        sheet.reset();
        platform::ui::ProcessPending();
        DriveWindowFixture::TearDown();
    }
    // Needs a connected drive, and model values meant for the first show must be set before it.
    // Each step that fails gives nullptr, so callers assert on the result before using the page.
    // The sheet owns the page.
    CPP_LoopSettingsTuning* Open() {
        sheet = std::make_unique<CPS_Osc>(Qd(), false);
        if (!sheet->Open(0, false)) return nullptr;
        // The companion pages may not be there when Open returns, so events are run until they
        // show or the wait ends.
        if (!platform::ui::RunUntil([&] { return sheet->CompanionsShown(); }, 10000)) return nullptr;
        CPP_LoopSettingsTuning* page = sheet->LoopSettingsPage();
        if (page == nullptr) return nullptr;
        // The tab is found by comparing pointers, which keeps the tests independent of the page
        // order.
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (sheet->GetPage(i) == page) sheet->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    // As the user types: the field's change notice comes.
    static void Type(CPP_LoopSettingsTuning& page, int id, const std::string& text) {
        // A failed assertion here leaves only this helper; the calling test carries on and is
        // still marked as failed.
        auto* edit = page.ItemAs<wxTextCtrl>(id);
        ASSERT_NE(edit, nullptr) << id;
        // SetValue sends the text event, which ChangeValue would not; without it the page would
        // not learn of the edit.
        edit->SetValue(wxString::FromUTF8(text));
        platform::ui::ProcessPending();
    }
    // The start index counts the model's raw log, so take it from Model().Writes().size() and not
    // from the size of an earlier filtered result. Watchdog resets are dropped because they come
    // between the page's own writes and would upset an exact comparison.
    std::vector<std::string> WrittenNames(size_t from = 0) {
        std::vector<std::string> names;
        const auto all = Model().Writes();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].name != "ResetWatchDogTimeOut") names.push_back(all[i].name);
        return names;
    }
    std::string Asked() { return platformtest::AskedText(Prompts()); }
    void SavePicture(const std::string& name) {
        // Picture("") names the folder itself; creating one that exists is no error.
        std::filesystem::create_directories(Picture(""));
        platform::ui::ProcessPending();
        platform::ui::SaveWindowPicture(sheet->Wx(), Picture(name));
    }
    // Page pointers returned by Open() are valid only as long as this sheet, that is until
    // TearDown.
    std::unique_ptr<CPS_Osc> sheet;
};

TEST_F(LoopSettings, FirstShowReadsAndShowsTheDrivesLoops) {
    // Set before Connect so that the first read already finds them. The raw 1250 must show as
    // "1.250", in thousandths.
    ASSERT_TRUE(Model().Set("KFF_Velocity", 1250));
    ASSERT_TRUE(Model().Set("SpeedTypeFilter", 2));
    ASSERT_TRUE(Model().Set("PositionLoopBWEstimated", 40));
    ASSERT_TRUE(Model().Set("SpeedLoopBWEstimated", 120));
    ASSERT_TRUE(Model().Set("CurrentLoopBWEstimated", 900));
    // 0x48 has bits 3 and 6 set. Of the three boxes checked below, only the predictive one is
    // expected to be ticked.
    ASSERT_TRUE(Model().Set("EnableCrossDecoupling", 0x48));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    // Fields whose variable is not set above, such as "1200" or "800", rest on the simulated
    // drive's starting values; changing those means changing this table.
    const std::pair<int, const char*> shown[] = {
        {IDC_LS_KCP_Q, "1200"}, {IDC_LS_KCI_Q, "300"},  {IDC_LS_KVP, "800"},      {IDC_LS_KVI, "40"},
        {IDC_LS_KPP, "25"},     {IDC_LS_KVFF, "1.250"}, {IDC_LS_INERTIA, "1500"}, {IDC_LS_BW_POS, "40"},
        {IDC_LS_BW_VEL, "120"}, {IDC_LS_BW_CUR, "900"},
    };
    for (const auto& [id, text] : shown) EXPECT_EQ(page->GetItemText(id), text) << id;
    EXPECT_EQ(page->GetItemText(IDC_LS_F1_TYPE), "Low pass 2nd order");
    EXPECT_EQ(page->IsItemChecked(IDC_LS_PREDICTIVE), 1);
    EXPECT_EQ(page->IsItemChecked(IDC_LS_EMF), 0);
    EXPECT_EQ(page->IsItemChecked(IDC_LS_KCQ_ENABLE), 0);
    EXPECT_EQ(page->GetItemText(IDC_LS_INERTIA_UNIT), "g cm\xC2\xB2");
    // The drive has them: shown, enabled.
    for (int id : {IDC_LS_DEADBAND, IDC_LS_KAFF, IDC_LS_ACC_LIMIT, IDC_LS_VEL_SS_ENABLE, IDC_LS_LOAD_EEPROM,
                   IDC_LS_CLOSE_POS})
        EXPECT_TRUE(page->IsItemShown(id)) << id;
    EXPECT_TRUE(page->IsItemEnabled(IDC_LS_F2_TYPE));
    EXPECT_TRUE(page->IsItemEnabled(IDC_LS_F3_FREQ));
    // In the oscilloscope sheet the page is already where Tuning would lead.
    EXPECT_FALSE(page->IsItemShown(IDC_LS_TUNING));
    EXPECT_EQ(page->ItemAs<wxSlider>(IDC_LS_POS_SS_SLIDER)->GetMax(), 800);
    // Kept fresh by its two groups while it shows.
    EXPECT_EQ(page->Groups().size(), 2u);
    SavePicture("loop-settings.png");
}

TEST_F(LoopSettings, EveryRowShowsAndIsWrittenThroughTheSheetsWrite) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    // The callback is how the table check sends its edits: through the sheet's button and not the
    // page's own write. It also demands that the edit has brought the button out.
    windowtest::ExpectBindingTableHolds(*page, Qd(), Model(), [&] {
        EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
        EXPECT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    });
    SavePicture("loop-settings-binding-table.png");
}

TEST_F(LoopSettings, AnEditLocksTheSheetAndWriteSendsTheTableInOrder) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    Type(*page, IDC_LS_KVP, "900");
    EXPECT_TRUE(page->Logic().Modified());
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_CANCEL));
    // While an edit is pending, the ways to leave the page or save past it are closed: Close, Save
    // All and the tabs. Recalculation is disabled as well, and the checks after the write expect
    // each of these to open again.
    EXPECT_FALSE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_FALSE(sheet->IsButtonEnabled(CPS_Osc::IDC_SAVE_ALL));
    EXPECT_TRUE(sheet->TabsLocked());
    EXPECT_FALSE(page->IsItemEnabled(IDC_LS_RECALC_ALL));
    // Taken just before the click, so writes made while connecting and opening stay out of the
    // comparison.
    const size_t before = Model().Writes().size();
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_EQ(Model().ReadValue("KP_High_Speed"), 900);
    EXPECT_EQ(page->GetItemText(IDC_LS_KVP), "900");
    // Written, the page follows the drive again.
    ASSERT_TRUE(Model().Set("KP_High_Speed", 777));
    // The model changes behind the page's back, so the new value arrives only with a later
    // refresh, which needs events to run. The Set itself must not be logged as a write, because
    // the exact list below is collected after it.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(IDC_LS_KVP) == "777"; }, 10000));
    // One edited field sends the whole table, not just KP_High_Speed. The comparison is exact, so
    // a missing, extra or swapped name fails, and a row added to the page's table must be added
    // here at the same place.
    const std::vector<std::string> expected = {"KP_IQ",
                                               "KP_ID",
                                               "KI_IQ",
                                               "KI_ID",
                                               "KP_High_Speed",
                                               "KP_High_Position",
                                               "KFF_Velocity",
                                               "KP_Low_Position",
                                               "KI_High_Speed",
                                               "LowSpeedGain",
                                               "Estimated_Inertia",
                                               "Enable_Switch_KPP",
                                               "Enable_KPP",
                                               "Enable_Switch_KV",
                                               "SpeedTypeFilter",
                                               "SpeedFreqFilter",
                                               "SpeedTypeFilter2",
                                               "SpeedFreqFilter2",
                                               "SpeedTypeFilter3",
                                               "SpeedFreqFilter3",
                                               "PositionErrorDeadBand",
                                               "KFF_Acceleration",
                                               "EnableAccelerationLimit",
                                               "Estimated_Inertia_Reduction",
                                               "KC_FreqFilter",
                                               "KC_TypeFilter",
                                               "KCq_Reduction",
                                               "EnableCrossDecoupling",
                                               "ATONaturalFrequency",
                                               "SensorFreqFilter",
                                               "SensorTypeFilter",
                                               "FilterFactorSpeedD",
                                               "SpeedGainKD",
                                               "DegaussTypeFilter"};
    EXPECT_EQ(WrittenNames(before), expected);
    EXPECT_FALSE(page->Logic().Modified());
    EXPECT_FALSE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_FALSE(sheet->TabsLocked());
    // This outlives the edit state: the page is no longer modified, but the sheet still reports
    // that parameters were written.
    EXPECT_TRUE(sheet->ParametersWritten());
    EXPECT_TRUE(page->IsItemEnabled(IDC_LS_RECALC_ALL));
}

TEST_F(LoopSettings, AWriteIsRefusedByNameOrSkipsAListWithoutChoice) {
    ASSERT_TRUE(Model().Set("SpeedTypeFilter3", 9));  // not in the list: no choice shows
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ItemAs<wxComboBox>(IDC_LS_F3_TYPE)->GetSelection(), wxNOT_FOUND);
    struct Case {
        int field;
        const char* text;
        const char* named;
    };
    // One case for each reason to refuse: a number below the limit, text that does not parse, and
    // a number that parses but is too large for the drive's value. The message must name the field
    // and repeat the text as typed.
    const Case refused[] = {
        {IDC_LS_KVFF, "-0.5", "KVff: -0.5 is outside the limits"},
        {IDC_LS_KPP, "abc", "KPp: \"abc\" is not a number"},
        {IDC_LS_INERTIA, "1e12", "Total estimated inertia: 1e12 does not fit"},
    };
    for (const Case& c : refused) {
        // Kept to put the field right again after the case.
        const std::string old = page->GetItemText(c.field);
        Type(*page, c.field, c.text);
        // Cleared for each case, so the text found below can only come from this refusal.
        Prompts().Clear();
        const size_t before = Model().Writes().size();
        EXPECT_FALSE(page->WriteFromSheet());
        // All values must be checked before the first one is sent. KVff is seventh in the write
        // order and the inertia eleventh, so checking while writing would already have sent the
        // gains before them.
        EXPECT_EQ(WrittenNames(before), std::vector<std::string>{}) << c.text;
        EXPECT_NE(Asked().find(c.named), std::string::npos) << Asked();
        // A refusal keeps the edit state, so the user can correct the text.
        EXPECT_TRUE(page->Logic().Modified());
        // Without this the next write would still meet the earlier bad field, and its message
        // could name the wrong one.
        Type(*page, c.field, old);
    }
    Prompts().Clear();
    const size_t before = Model().Writes().size();
    // A list without a choice does not fail the write, unlike a bad number: the result is true and
    // the user gets a note instead.
    EXPECT_TRUE(page->WriteFromSheet());
    const std::vector<std::string> written = WrittenNames(before);
    // Only the type is left out; the frequency of the same filter is still sent.
    EXPECT_EQ(std::count(written.begin(), written.end(), "SpeedTypeFilter3"), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), "SpeedFreqFilter3"), 1);
    EXPECT_NE(Asked().find("Not written (no value to write):\nV filter 3 type"), std::string::npos)
        << Asked();
    // The drive keeps its unlisted 9, which an overwrite with some default choice would have lost.
    EXPECT_EQ(Model().ReadValue("SpeedTypeFilter3"), 9);
}

TEST_F(LoopSettings, TheDeadBandShowsAndIsWrittenInTheUsersUnit) {
    ASSERT_TRUE(Model().Set("PositionErrorDeadBand", 2500));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    drive::CUnitConversion& units = Qd().Units();
    units.SelectPositionUnit(drive::CUnitConversion::kCustomCode);
    units.Custom(0).factor = 0.001;
    units.Custom(0).decimals = 3;
    // Selected again now that the custom factor and decimals are filled in. The assertion on the
    // factor makes sure the unit is in force before the page is opened.
    units.SelectPositionUnit(drive::CUnitConversion::kCustomCode);
    Qd().ApplyDriveUnits();
    ASSERT_EQ(units.Factor(drive::CUnitConversion::kPosition), 0.001);
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    // 2500 x 0.001 = 2.5, shown with the three decimals chosen above.
    EXPECT_EQ(page->GetItemText(IDC_LS_DEADBAND), "2.500");
    Type(*page, IDC_LS_DEADBAND, "1.25");
    EXPECT_TRUE(page->WriteFromSheet());
    // The way back divides by the factor: 1.25 / 0.001 = 1250. Fewer decimals than the field shows
    // are accepted.
    EXPECT_EQ(Model().ReadValue("PositionErrorDeadBand"), 1250);
}

TEST_F(LoopSettings, RecalculateRunsTheDrivesCommandAndEndIsQuiet) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    const size_t before = Model().Writes().size();
    ASSERT_TRUE(page->ClickItem(IDC_LS_RECALC_ALL));
    platform::ui::ProcessPending();
    const std::vector<std::string> written = WrittenNames(before);
    // This drive has system commands, so the request must go that way and not also through the
    // tuning word. LoopSettingsPlain covers the other route.
    EXPECT_NE(std::find(written.begin(), written.end(), "SystemManagerCommand"), written.end());
    EXPECT_EQ(std::find(written.begin(), written.end(), "TuningRegulatorCommand"), written.end());
}

// A drive without system commands: the recalculations go through "TuningRegulatorCommand", the
// permanent memory through "GestEEprom".
class LoopSettingsPlain : public LoopSettings {
  protected:
    // Renaming the item hides the command from a lookup by name, and that alone decides which
    // route the page takes. The sw number in the text and in the file name are changed together.
    LoopSettingsPlain()
        : LoopSettings(windowtest::DescriptionVariant(
              drivetest::SimDescription(), "1238_2_3_1.xml",
              {{"sw=\"1234\"", "sw=\"1238\""},
               {"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandGone\""}})) {}
};

TEST_F(LoopSettingsPlain, CommandsAreWrittenToTheDrivesTuningWords) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsItemShown(IDC_LS_LOAD_EEPROM)) << "the drive has GestEEprom";
    struct Case {
        int button;
        const char* variable;
        int64_t value;
    };
    // The position, velocity and current buttons share one variable and differ only in the value,
    // so a mixed-up value would start the wrong recalculation. Loading from permanent memory uses
    // a variable of its own.
    const Case cases[] = {{IDC_LS_RECALC_POS, "TuningRegulatorCommand", 130},
                          {IDC_LS_RECALC_VEL, "TuningRegulatorCommand", 110},
                          {IDC_LS_RECALC_CUR, "TuningRegulatorCommand", 120},
                          {IDC_LS_RECALC_ALL, "TuningRegulatorCommand", 100},
                          {IDC_LS_LOAD_EEPROM, "GestEEprom", 50}};
    for (const Case& c : cases) {
        const size_t before = Model().Writes().size();
        ASSERT_TRUE(page->ClickItem(c.button)) << c.button;
        platform::ui::ProcessPending();
        const auto all = Model().Writes();
        // Guards the index below: without a new write, all[before] would be past the end.
        ASSERT_GT(all.size(), before) << c.button;
        // This reads the raw log, watchdog resets included, so the command has to be the very
        // first write after the click.
        EXPECT_EQ(all[before].name, c.variable);
        EXPECT_EQ(all[before].value, c.value);
    }
}

class LoopSettingsComputed : public LoopSettings {
  protected:
    LoopSettingsComputed() : LoopSettings(NoEstimates()) {}
};

TEST_F(LoopSettingsComputed, BandwidthsAreComputedFromTheGains) {
    // Kvp 1000 over J 1000, E 10000 and Kpp 100: 159 and 63 Hz.
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, int64_t>>{{"KP_High_Speed", 1000},
                                                      {"Estimated_Inertia_IU", 1000},
                                                      {"EncoderIncrements", 10000},
                                                      {"KP_High_Position", 100},
                                                      {"Resistance", 15000},
                                                      {"Inductance", 1970},
                                                      {"KP_IQ", 100},
                                                      {"KI_IQ", 40000},
                                                      {"CurrentLoopPeriod", 100}})
        ASSERT_TRUE(Model().Set(name, value)) << name;
    // The gains are in the model before the connection, so the first show can already compute from
    // them. The inertia used is Estimated_Inertia_IU, not the Estimated_Inertia that the page
    // writes.
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_LoopSettingsTuning* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetItemText(IDC_LS_BW_VEL), "159");
    EXPECT_EQ(page->GetItemText(IDC_LS_BW_POS), "63");
    // The current loop as the estimate gives it, with the period where the drive has one.
    LoopBandwidthInputs in;
    // Only the current loop's inputs are filled in, since only that result is used. They must
    // match the model values set above.
    in.resistance = 15000;
    in.inductance = 1970;
    in.currentGain = 100;
    in.currentIntegral = 40000;
    in.period = 100;
    // Whether the period counts depends on the connected drive, so it is asked here instead of
    // assumed; with the wrong flag the expected number could come from the other path.
    in.hasPeriod =
        Qd().Identity().currentLoopPeriod || (Qd().State().group17812 && !Qd().Identity().motorKind3);
    // Reading the optional without a check relies on the resistance and the period being nonzero:
    // a zero in either can leave the current loop without an estimate.
    const std::string current = std::to_string(*EstimateLoopBandwidths(in).current);
    EXPECT_EQ(page->GetItemText(IDC_LS_BW_CUR), current);
    // No inertia: no estimate of the two loops it divides; the tuning group brings it.
    ASSERT_TRUE(Model().Set("Estimated_Inertia_IU", 0));
    // The change reaches the page with a later refresh, so the test waits for the velocity field.
    // The position field is then read without another wait, which expects both to be updated
    // together.
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return page->GetItemText(IDC_LS_BW_VEL) == "\xE2\x80\x94"; }, 10000));
    EXPECT_EQ(page->GetItemText(IDC_LS_BW_POS), "\xE2\x80\x94");
    // Inertia plays no part in the current loop, so its number must stay as it was.
    EXPECT_EQ(page->GetItemText(IDC_LS_BW_CUR), current);
}

}  // namespace
