// The oscilloscope sheet with its screen window and trigger dialog against the simulated drive:
// four channels captured in Auto and drawn, the screen's first look, Clear, view mode, Close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include "drive/Qd.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPicture.h"
#include "scope/OscCapture.h"
#include "scope/OscControls.h"
#include "scope/OscCursors.h"
#include "scope/OscSheet.h"
#include "scope/OscSmallDialogs.h"
#include "tests/support/DriveWindowFixture.h"

using namespace scope;
using windowtest::Route;

namespace {

// A modal question that no answer of the test ends (asked earlier or later than the test
// expects) would hold the run until ctest kills it: after a long while it is ended and named.
class UnansweredQuestions {
  public:
    UnansweredQuestions() {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
        timer_.Start(100);
    }
    ~UnansweredQuestions() { timer_.Stop(); }
    const std::vector<std::string>& Ended() const { return ended_; }
    void Look() {
        const auto now = std::chrono::steady_clock::now();
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(top);
            if (dialog == nullptr || !dialog->IsModal()) continue;
            if (seen_.get() != dialog) {
                seen_ = dialog;
                since_ = now;
                continue;
            }
            if (now - since_ < kPatience) continue;
            ended_.push_back(dialog->GetTitle().utf8_string());
            seen_ = nullptr;
            dialog->EndModal(wxID_CANCEL);
            return;
        }
    }

  private:
    // Far beyond any wait of these tests: only a question left alone gets here.
    static constexpr std::chrono::seconds kPatience{60};
    wxTimer timer_;
    wxWeakRef<wxDialog> seen_;
    std::chrono::steady_clock::time_point since_;
    std::vector<std::string> ended_;
};

class OscSheetTest : public windowtest::DriveWindowFixture, public ::testing::WithParamInterface<Route> {
  protected:
    OscSheetTest() : DriveWindowFixture("scope") {}
    void SetUp() override {
        DriveWindowFixture::SetUp();
        unanswered_.emplace();
    }
    void TearDown() override {
        if (sheet) {
            StopCapture(Qd());
            sheet.reset();
            platform::ui::ProcessPending();
        }
        for (const std::string& title : unanswered_->Ended())
            ADD_FAILURE() << "nobody answered \"" << title << '"';
        unanswered_.reset();
        DriveWindowFixture::TearDown();
    }
    bool OpenSheet() {
        sheet = std::make_unique<CPS_Osc>(Qd(), false);
        if (!sheet->Open(0, false)) return false;
        return platform::ui::RunUntil([&] { return sheet->CompanionsShown(); }, 10000);
    }
    void Pictures(const std::string& name) {
        std::filesystem::create_directories(Picture(""));
        platform::ui::ProcessPending();
        platform::ui::SaveWindowPicture(sheet->Wx(), Picture(name + "-sheet.png"));
        platform::ui::SaveWindowPicture(sheet->Screen().Wx(), Picture(name + "-screen.png"));
        platform::ui::SaveWindowPicture(sheet->Trigger().Wx(), Picture(name + "-trigger.png"));
    }
    size_t Points(int id) {
        const CGraphElement* e = sheet->Screen().Scope().FindElement(id);
        return e == nullptr ? 0 : e->points.Size();
    }
    void StopWhileSilent(int timeoutMs, const std::string& status);
    std::unique_ptr<CPS_Osc> sheet;
    std::optional<UnansweredQuestions> unanswered_;
};

// Answers the modal dialog of that title whenever it shows, from a timer (its loop runs inside
// the sheet's notice, not the test's): its question is kept, a picture saved, then `answer` acts.
class DialogAnswerer {
  public:
    DialogAnswerer(std::string title, std::filesystem::path picture, std::function<void(wxDialog&)> answer)
        : title_(std::move(title)), picture_(std::move(picture)), answer_(std::move(answer)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
        timer_.Start(10);
    }
    ~DialogAnswerer() { timer_.Stop(); }
    int Count() const { return count_; }
    const std::string& Question() const { return question_; }
    void SetAnswer(std::function<void(wxDialog&)> answer) { answer_ = std::move(answer); }

  private:
    void Look() {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(top);
            if (dialog == nullptr || !dialog->IsModal() || !dialog->IsShownOnScreen() ||
                dialog->GetTitle().utf8_string() != title_ || dialog == answered_.get())
                continue;
            answered_ = dialog;
            ++count_;
            if (wxWindow* text = dialog->FindWindow(CDlgOscErrorMulti::IDC_TEXT))
                question_ = text->GetLabel().utf8_string();
            std::filesystem::create_directories(picture_.parent_path());
            platform::ui::SaveWindowPicture(dialog, picture_);
            answer_(*dialog);
            return;
        }
    }
    std::string title_;
    std::filesystem::path picture_;
    std::function<void(wxDialog&)> answer_;
    wxTimer timer_;
    // Weak: the next question's dialog may take the freed one's address.
    wxWeakRef<wxDialog> answered_;
    int count_ = 0;
    std::string question_;
};

// The button pressed as the toolkit reports a click.
std::function<void(wxDialog&)> Press(int id) {
    return [id](wxDialog& dialog) {
        wxWindow* button = dialog.FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    };
}

}  // namespace

TEST_P(OscSheetTest, FourChannelsRunInAutoAndAreDrawn) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    EXPECT_EQ(sheet->Wx()->GetLabel().rfind("Oscilloscope - ", 0), 0u);
    CPP_OscPanes& page = sheet->Page();
    CdlgOscTrigger& trigger = sheet->Trigger();
    // The description's sampling times and variables are offered.
    EXPECT_EQ(ListCount(trigger, CdlgOscTrigger::IDC_SAMPLING), 6);
    EXPECT_EQ(ListCount(page, CPP_OscPanes::IDC_VARIABLE + 1), 10);
    const char* titles[] = {"Analog input 0", "Analog input 1", "DC bus voltage", "Actual current"};
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(page.SelectChannelVariable(c, titles[c], true));
    EXPECT_EQ(Qd().Scope().usedSlots, 4);
    // Auto: the channel, value and pre-trigger wait.
    SelectListEntry(trigger, CdlgOscTrigger::IDC_MODE, 0);
    trigger.EnableControls(true);
    EXPECT_FALSE(trigger.IsItemEnabled(CdlgOscTrigger::IDC_VALUE));
    EXPECT_FALSE(trigger.IsItemEnabled(CdlgOscTrigger::IDC_CHANNEL));
    Qd().Scope().triggerMode = "Auto";
    SelectListEntry(trigger, CdlgOscTrigger::IDC_SAMPLING, 1);
    trigger.CheckItem(CdlgOscTrigger::IDC_SINGLE, 1);
    Model().ClearWrites();
    ASSERT_TRUE(trigger.ClickItem(CdlgOscTrigger::IDC_RUN));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Points(0) > 0 && Points(3) > 0; }, 15000))
        << trigger.Status();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Points(c), static_cast<size_t>(Qd().Scope().samplesPerChannel)) << c;
    EXPECT_EQ(Qd().Scope().samplesPerChannel, 1024);
    // A single capture ends: the set-up is free again.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return trigger.Status() == "Trigger stopped"; }, 10000))
        << trigger.Status();
    EXPECT_FALSE(page.ChannelControlsLocked());
    EXPECT_TRUE(trigger.IsItemEnabled(CdlgOscTrigger::IDC_RUN));
    bool sawChannels = false;
    for (const drivesim::SimWrite& w : Model().Writes())
        if (w.name == "Numero_Canali") sawChannels = w.value == 4;
    EXPECT_TRUE(sawChannels);
    CScopeCtrl& scope = sheet->Screen().Scope();
    scope.AutoScale(0);
    // What the user reads off the graph: each channel's own scale and its name with its unit, in
    // its colour; the time along X; no Y numbers that belong to no channel.
    const PaintList ops = scope.BuildPaintList();
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const CGraphElement& e = *scope.FindElement(c);
        const COLORREF colour = e.lineColor;
        const std::string name = std::string(titles[c]) + " (";
        int scaleLabels = 0;
        bool named = false;
        for (const PaintOp& op : ops) {
            if (op.element != c || op.kind != PaintOp::Text || op.pen != colour) continue;
            if (op.tag == "scale") ++scaleLabels;
            if (op.tag == "name") named = op.text == e.name && op.text.rfind(name, 0) == 0;
        }
        EXPECT_EQ(scaleLabels, scope.ny + 1);
        EXPECT_TRUE(named);
    }
    bool timeLabel = false;
    for (const PaintOp& op : ops) {
        EXPECT_NE(op.tag, "tick-y") << op.text;
        timeLabel = timeLabel || (op.kind == PaintOp::Text && op.text == "Time [s]");
    }
    EXPECT_TRUE(timeLabel);
    Pictures("auto-four-channels");
}

// Working on a configuration of the peer tool, the title names it, and the parameters are the
// tool's to save.
// A graphic file's own steps of a trace are the ones its pane offers once loaded.
TEST_P(OscSheetTest, ALoadedGraphicBringsItsStepsToThePanes) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    const std::filesystem::path file = std::filesystem::path(Picture("")) / "steps.grd";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file)
        << "<Graph><Data descr=\"\" type=\"Y\">"
           "<Trace id=\"0\" title=\"Time\" unit=\"s\" scale=\"0.001\" offset=\"0\">"
           "<Scale count=\"0\"/><Values count=\"3\" type=\"linear\" from=\"0\" step=\"0.001\"/>"
           "</Trace><Trace id=\"1\" title=\"Analog input 0\" unit=\"V\" scale=\"3\" offset=\"0\">"
           "<Scale count=\"3\">1,1 V,3,3 V,7,7 V</Scale><Values count=\"3\">1,2,3</Values>"
           "</Trace></Data></Graph>";
    CPP_OscPanes& page = sheet->Page();
    ASSERT_EQ(page.LoadFile(file), 0);
    CPane1& pane = page.Pane(1).Dialog();
    ASSERT_EQ(ListCount(pane, CPane1::kScale), 3);
    EXPECT_EQ(ListText(pane, CPane1::kScale), "3 V");
    EXPECT_EQ(pane.Table().Labels(), (std::vector<std::string>{"1 V", "3 V", "7 V"}));
}

TEST_P(OscSheetTest, TheTitleNamesThePeerToolsConfiguration) {
    ASSERT_TRUE(Connect(GetParam()));
    Qd().PeerLink().m_file.m_fromFiles = true;
    Qd().HostSession().connectedToHostNode = true;
    ASSERT_TRUE(OpenSheet());
    EXPECT_EQ(sheet->Wx()->GetLabel().utf8_string().rfind("Oscilloscope - CONNECTED TO", 0), 0u)
        << sheet->Wx()->GetLabel();
    EXPECT_FALSE(sheet->Wx()->FindWindow(CPS_Osc::IDC_SAVE_ALL)->IsShown());
    sheet->CloseSheet();
    Qd().HostSession().connectedToHostNode = false;
    ASSERT_TRUE(sheet->Open(0, false));
    EXPECT_EQ(sheet->Wx()->GetLabel().utf8_string().rfind("Oscilloscope -  O F F L I N E ", 0), 0u)
        << sheet->Wx()->GetLabel();
    sheet->CloseSheet();
    Qd().PeerLink().m_file.m_fromFiles = false;
}

TEST_P(OscSheetTest, FirstShowClearAndClose) {
    ASSERT_TRUE(Connect(GetParam()));
    Qd().Settings().OscLayout.clear();
    ASSERT_TRUE(OpenSheet());
    CScopeCtrl& scope = sheet->Screen().Scope();
    // Four traces in red, green, light blue and yellow on a 10 by 10 grid; five hidden cursors.
    const COLORREF colours[] = {0x0000FF, 0x00FF00, 0xEBBE23, 0x00FFFF};
    for (int id = 0; id < 4; ++id) {
        ASSERT_NE(scope.FindElement(id), nullptr);
        EXPECT_EQ(scope.FindElement(id)->lineColor, colours[id]);
    }
    EXPECT_EQ(scope.nx, 10);
    EXPECT_EQ(scope.ny, 10);
    ASSERT_EQ(scope.Cursors().size(), 5u);
    EXPECT_EQ(scope.Cursors()[0].name, "Trigger");
    for (const ScopeCursor& c : scope.Cursors()) EXPECT_FALSE(c.visible);
    // Clear keeps the channel traces, empty, and removes every clone, however high its id.
    for (int id = 0; id < 4; ++id) scope.AddPoint(id, 0.0, 1.0);
    scope.CopyElement(0);
    scope.CopyElement(1);
    scope.CopyElement(2);
    Prompts().SetDefaultAnswer(platform::IDYES);
    ASSERT_TRUE(sheet->Trigger().ClickItem(CdlgOscTrigger::IDC_CLEAR));
    EXPECT_EQ(scope.Elements().size(), 4u);
    for (int id = 0; id < 4; ++id) EXPECT_EQ(Points(id), 0u);
    // Close hides, keeps the windows and stores the places.
    Qd().Settings().PanesPosX = -1000;
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_CLOSE));
    EXPECT_FALSE(sheet->IsOpen());
    EXPECT_FALSE(sheet->Screen().Wx()->IsShown());
    EXPECT_FALSE(sheet->Trigger().Wx()->IsShown());
    EXPECT_NE(Qd().Settings().PanesPosX, -1000);
    EXPECT_FALSE(Qd().Settings().OscLayout.empty());
    // And opens again as it was.
    ASSERT_TRUE(sheet->Open(0, false));
    EXPECT_TRUE(platform::ui::RunUntil([&] { return sheet->Screen().Wx()->IsShown(); }, 5000));
}

TEST_P(OscSheetTest, CloseWhileDisabledOnlyLeavesViewMode) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    sheet->Page().SetViewMode(true);
    EXPECT_TRUE(Qd().Scope().viewMode);
    EXPECT_EQ(sheet->Page().GetItemText(CPP_OscPanes::IDC_VIEW_MODE), "Switch to acquire mode");
    EXPECT_TRUE(sheet->Page().IsItemEnabled(CPP_OscPanes::IDC_LOAD));
    EXPECT_FALSE(sheet->Trigger().IsItemEnabled(CdlgOscTrigger::IDC_RUN));
    sheet->EnableButton(CPS_Osc::IDC_CLOSE, false);
    sheet->CloseSheet();
    EXPECT_FALSE(Qd().Scope().viewMode);
    EXPECT_EQ(sheet->Page().GetItemText(CPP_OscPanes::IDC_VIEW_MODE), "Switch to view mode");
    EXPECT_TRUE(sheet->IsOpen());
    sheet->EnableButton(CPS_Osc::IDC_CLOSE, true);
}

TEST_P(OscSheetTest, CursorsMoveByModeAndReadInMillisecondsAndTheReferenceUnit) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CPP_OscPanes& page = sheet->Page();
    ASSERT_NE(page.Cursors(), nullptr);
    CdlgOscCursors& cursors = *page.Cursors();
    CScopeCtrl& scope = sheet->Screen().Scope();
    using D = CdlgOscCursors;
    // "Cursor X1" then "Track": no X cursor left movable; "Cursor Y1" then "Track" keeps Y1 movable.
    SelectListEntry(cursors, D::IDC_MODE, D::kCursorX1);
    cursors.ApplyMode();
    EXPECT_EQ(scope.MouseMode(), CScopeModel::kNone);
    EXPECT_EQ(scope.Cursors()[CdlgOsc::kX1].mode, 1);
    SelectListEntry(cursors, D::IDC_MODE, D::kTrack);
    cursors.ApplyMode();
    EXPECT_EQ(scope.MouseMode(), CScopeModel::kTrack);
    EXPECT_EQ(scope.Cursors()[CdlgOsc::kX1].mode, 0);
    SelectListEntry(cursors, D::IDC_MODE, D::kCursorY1);
    cursors.ApplyMode();
    SelectListEntry(cursors, D::IDC_MODE, D::kTrack);
    cursors.ApplyMode();
    EXPECT_EQ(scope.Cursors()[CdlgOsc::kY1].mode, 1);
    // Clearing X1 still switches the list to "Cursor X1"; with only X1 on the difference is empty.
    ASSERT_TRUE(cursors.ClickItem(D::IDC_X1));
    EXPECT_TRUE(scope.Cursors()[CdlgOsc::kX1].visible);
    cursors.SetItemText(D::IDC_X1_TEXT, "2.5");
    cursors.WriteCursors();
    EXPECT_DOUBLE_EQ(scope.Cursors()[CdlgOsc::kX1].x, 0.0025);
    cursors.UpdateReadouts();
    EXPECT_EQ(cursors.GetItemText(D::IDC_X1_TEXT), "2.500000");
    EXPECT_EQ(cursors.GetItemText(D::IDC_DX), "");
    // The longest readouts a capture gives are read whole in their fields.
    ASSERT_TRUE(cursors.ClickItem(D::IDC_X2));
    const struct { double x1, x2; } far[] = {{0.0025, 1.2345678}, {9.8765432, 0.0001}};
    for (const auto& row : far) {
        scope.Cursors()[CdlgOsc::kX1].x = row.x1;
        scope.Cursors()[CdlgOsc::kX2].x = row.x2;
        cursors.UpdateReadouts();
        for (int id : {D::IDC_X1_TEXT, D::IDC_X2_TEXT, D::IDC_DX}) {
            wxWindow* field = cursors.Item(id);
            ASSERT_NE(field, nullptr);
            const std::string text = cursors.GetItemText(id);
            // The entry keeps a margin on each side of its text.
            EXPECT_LE(field->GetTextExtent(wxString::FromUTF8(text)).x + 12, field->GetClientSize().x)
                << text;
        }
    }
    ASSERT_TRUE(cursors.ClickItem(D::IDC_X2));
    SelectListEntry(cursors, D::IDC_MODE, D::kTrack);
    ASSERT_TRUE(cursors.ClickItem(D::IDC_X1));
    EXPECT_EQ(ListSelection(cursors, D::IDC_MODE), D::kCursorX1);
    EXPECT_FALSE(scope.Cursors()[CdlgOsc::kX1].visible);
    // Channel 1 empty, 2 and 3 set: two references, the first is channel 2's trace, in volts.
    EXPECT_TRUE(page.SelectChannelVariable(1, "Analog input 0", true));
    EXPECT_TRUE(page.SelectChannelVariable(2, "DC bus voltage", true));
    ASSERT_EQ(ListCount(cursors, D::IDC_Y_REFERENCE), 2);
    ASSERT_TRUE(cursors.ClickItem(D::IDC_Y1));
    EXPECT_TRUE(cursors.IsItemEnabled(D::IDC_Y_REFERENCE));
    EXPECT_EQ(scope.Cursors()[CdlgOsc::kY1].linkedElement, 1);
    EXPECT_EQ(cursors.GetItemText(D::IDC_Y1_UNIT), "V");
    EXPECT_EQ(cursors.YDecimals(), 3);
    scope.Cursors()[CdlgOsc::kY1].y = 1.23456;
    cursors.UpdateReadouts();
    EXPECT_EQ(cursors.GetItemText(D::IDC_Y1_TEXT), "1.235");
    SelectListEntry(cursors, D::IDC_Y_REFERENCE, 1);
    cursors.ApplyYReferenceUnit();
    EXPECT_EQ(scope.Cursors()[CdlgOsc::kY1].linkedElement, 2);
    EXPECT_EQ(cursors.YDecimals(), 1);
    Pictures("cursors");
    // Closing the dialog clears its four switches and takes their cursors off the graph.
    ASSERT_TRUE(cursors.ClickItem(D::IDC_X2));
    ASSERT_TRUE(scope.Cursors()[CdlgOsc::kX2].visible);
    platform::ui::SendMessage(cursors.Handle(), platform::ui::WM_CLOSE);
    for (int id : {D::IDC_X1, D::IDC_X2, D::IDC_Y1, D::IDC_Y2}) EXPECT_EQ(cursors.IsItemChecked(id), 0) << id;
    for (int c : {CdlgOsc::kX1, CdlgOsc::kX2, CdlgOsc::kY1, CdlgOsc::kY2})
        EXPECT_FALSE(scope.Cursors()[static_cast<size_t>(c)].visible) << c;
    EXPECT_FALSE(cursors.Wx()->IsShown());
}

TEST_P(OscSheetTest, MemoryClonesNeverTakeChannelOnesTrace) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CScopeCtrl& scope = sheet->Screen().Scope();
    CMemoryTraces& memory = sheet->Page().Memory();
    for (int id = 0; id < 4; ++id) scope.AddPoint(id, 0.0, 1.0);
    // "Memory" without a clone leaves the channel showing.
    memory.Choose(1, CMemoryTraces::kMemory);
    EXPECT_EQ(memory.ChoiceOf(1), CMemoryTraces::kChannel);
    ASSERT_TRUE(memory.Clone(1));
    const int clone = memory.CloneId(1);
    EXPECT_GE(clone, 4);
    memory.Choose(1, CMemoryTraces::kMemory);
    EXPECT_EQ(scope.FindElement(1)->mode, 1);
    EXPECT_EQ(scope.FindElement(clone)->mode, 2);
    memory.Destroy(1);
    EXPECT_EQ(memory.CloneId(1), -1);
    EXPECT_EQ(scope.FindElement(clone), nullptr);
    EXPECT_EQ(memory.ChoiceOf(1), CMemoryTraces::kChannel);
    // A clone made after a destroyed one deletes its own old clone only: channel 1's trace stays.
    ASSERT_TRUE(memory.Clone(1));
    ASSERT_TRUE(memory.Clone(1));
    ASSERT_NE(scope.FindElement(0), nullptr);
    EXPECT_EQ(scope.FindElement(0)->points.Size(), 1u);
    EXPECT_EQ(scope.Elements().size(), 5u);
    // The memory dialog's buttons do the same.
    ASSERT_TRUE(sheet->Page().ClickItem(CPP_OscPanes::IDC_VIEW_MEMORY));
    CdlgOscMemory* dialog = sheet->Page().MemoryDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(sheet->Page().IsItemEnabled(CPP_OscPanes::IDC_VIEW_MEMORY));
    ASSERT_TRUE(dialog->ClickItem(dialog->DestroyButton(1)));
    EXPECT_EQ(memory.CloneId(1), -1);
    EXPECT_EQ(scope.Elements().size(), 4u);
    platform::ui::SaveWindowPicture(dialog->Wx(), Picture("memory.png"));
    dialog->Wx()->Close();
    platform::ui::ProcessPending();
    EXPECT_TRUE(sheet->Page().IsItemEnabled(CPP_OscPanes::IDC_VIEW_MEMORY));
}

// The choices are the drive object's: written into the device's settings file and shown by the
// dialog of the next session as they were left.
TEST_P(OscSheetTest, MemoryChoicesAreKeptInTheDevicesSettingsFile) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CScopeCtrl& scope = sheet->Screen().Scope();
    for (int id = 0; id < 4; ++id) scope.AddPoint(id, 0.0, 1.0);
    ASSERT_TRUE(sheet->Page().ClickItem(CPP_OscPanes::IDC_VIEW_MEMORY));
    CdlgOscMemory* dialog = sheet->Page().MemoryDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->ClickItem(dialog->CloneButton(1)));
    ASSERT_TRUE(dialog->ClickItem(dialog->RadioId(1, CMemoryTraces::kBoth)));
    ASSERT_TRUE(dialog->ClickItem(dialog->CloneButton(3)));
    ASSERT_TRUE(dialog->ClickItem(dialog->RadioId(3, CMemoryTraces::kMemory)));
    ASSERT_TRUE(dialog->ClickItem(dialog->RadioId(2, CMemoryTraces::kMemory)));  // no clone: stays
    dialog->Wx()->Close();
    platform::ui::ProcessPending();
    const std::array<int16_t, 4> chosen{CMemoryTraces::kChannel, CMemoryTraces::kBoth,
                                        CMemoryTraces::kChannel, CMemoryTraces::kMemory};
    EXPECT_EQ(Qd().Settings().MemoryChoice, chosen);

    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         (std::string("memory_choices_") + windowtest::RouteName(GetParam()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Qd().SetProgramSettingsPath(folder / "Tunova.ini");
    ASSERT_TRUE(Qd().WriteDeviceSettings());
    Qd().Settings().MemoryChoice = {};
    Qd().ReadDeviceSettings();
    EXPECT_EQ(Qd().Settings().MemoryChoice, chosen);

    // A sheet of the next session shows the saved choices.
    StopCapture(Qd());
    sheet.reset();
    platform::ui::ProcessPending();
    ASSERT_TRUE(OpenSheet());
    ASSERT_TRUE(sheet->Page().ClickItem(CPP_OscPanes::IDC_VIEW_MEMORY));
    dialog = sheet->Page().MemoryDialog();
    ASSERT_NE(dialog, nullptr);
    for (int ch = 0; ch < 4; ++ch)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(dialog->IsItemChecked(dialog->RadioId(ch, k)),
                      chosen[static_cast<size_t>(ch)] == k ? 1 : 0)
                << ch << " " << k;
    platform::ui::SaveWindowPicture(dialog->Wx(), Picture("memory_kept.png"));
    dialog->Wx()->Close();
    platform::ui::ProcessPending();
    std::filesystem::remove_all(folder);
}

TEST_P(OscSheetTest, TriggerStatesShowAndEnableAsTheCaptureGoes) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CdlgOscTrigger& t = sheet->Trigger();
    SelectListEntry(t, CdlgOscTrigger::IDC_MODE, 1);  // Normal
    Qd().Scope().triggerMode = "Normal";
    t.EnableControls(true);
    struct Row {
        unsigned code;
        intptr_t argument;
        const char* status;
        bool mayEnable;
    } rows[] = {{1, 0, "Trigger configuring...", false}, {4, 0, "Wait for trigger", false},
                {5, 300, "Acquiring...", false},         {7, 120, "Acquiring...", false},
                {6, 50, "Wait pretrigger time", false},  {2, 0, "Trigger suspended", true},
                {3, 0, "Trigger stopped", true},         {8, 0, "Trigger stopped", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        t.ShowState(r.code, r.argument);
        EXPECT_EQ(t.Status(), r.status);
        EXPECT_EQ(t.MayEnable(), r.mayEnable);
        if (r.code == 1) {
            EXPECT_FALSE(t.IsItemEnabled(CdlgOscTrigger::IDC_RUN));
        }
        if (r.code == 7) {
            EXPECT_EQ(ProgressPosition(t, CdlgOscTrigger::IDC_PROGRESS), 120);
        }
        if (r.code == 3) {
            EXPECT_TRUE(t.IsItemEnabled(CdlgOscTrigger::IDC_RUN));
            EXPECT_TRUE(t.IsItemEnabled(CdlgOscTrigger::IDC_VALUE));  // Normal
        }
    }
    // The sheet passes the capture's state on and frees Save and view mode on 2 and 3.
    platform::ui::SendMessage(sheet->Handle(), foundation::kOscStatusMessage, 1, 0);
    EXPECT_FALSE(sheet->Page().IsItemEnabled(CPP_OscPanes::IDC_SAVE));
    platform::ui::SendMessage(sheet->Handle(), foundation::kOscStatusMessage, 3, 0);
    EXPECT_TRUE(sheet->Page().IsItemEnabled(CPP_OscPanes::IDC_SAVE));
    // Upload progress: started, a part, done; a failure names its code.
    platform::ui::SendMessage(sheet->Handle(), foundation::kOscUploadProgressMessage, 24, 4096);
    EXPECT_EQ(t.Status(), "Uploading data...");
    platform::ui::SendMessage(sheet->Handle(), foundation::kOscUploadProgressMessage, 21, 2048);
    EXPECT_EQ(ProgressPosition(t, CdlgOscTrigger::IDC_PROGRESS), 2048);
    platform::ui::SendMessage(sheet->Handle(), foundation::kOscUploadProgressMessage, 22, 0);
    EXPECT_EQ(t.Status(), "");
    platform::ui::SendMessage(sheet->Handle(), foundation::kOscUploadProgressMessage, 23, -5);
    EXPECT_EQ(t.Status().rfind("upload error = -5: ", 0), 0u) << t.Status();
    // Pre-trigger entries are kept within 1..100.
    for (const auto& [typed, shown] :
         {std::pair<const char*, const char*>{"0", "1"}, {"250", "100"}, {"x", "1"}, {"42", "42"}}) {
        t.SetItemText(CdlgOscTrigger::IDC_PRE_EDIT, typed);
        wxFocusEvent lost(wxEVT_KILL_FOCUS);
        t.Item(CdlgOscTrigger::IDC_PRE_EDIT)->GetEventHandler()->ProcessEvent(lost);
        EXPECT_EQ(t.GetItemText(CdlgOscTrigger::IDC_PRE_EDIT), shown) << typed;
    }
    // View mode: the list goes and its label with it, until a loaded file tells its sampling time.
    sheet->Page().SetViewMode(true);
    EXPECT_FALSE(t.IsItemShown(CdlgOscTrigger::IDC_SAMPLING));
    EXPECT_FALSE(t.IsItemShown(CdlgOscTrigger::IDC_SAMPLING_LABEL));
    for (const auto& [us, text] :
         {std::pair<intptr_t, const char*>{999, "999 \xC2\xB5s"}, {1000, "1 ms"}, {1500000, "1.5 s"}}) {
        platform::ui::SendMessage(t.Handle(), foundation::kOscSamplingTimeMessage, 0, us);
        EXPECT_EQ(t.GetItemText(CdlgOscTrigger::IDC_SAMPLING_TEXT), text);
        EXPECT_TRUE(t.IsItemShown(CdlgOscTrigger::IDC_SAMPLING_LABEL));
    }
    sheet->Page().SetViewMode(false);
    EXPECT_TRUE(t.IsItemShown(CdlgOscTrigger::IDC_SAMPLING));
    EXPECT_TRUE(t.IsItemShown(CdlgOscTrigger::IDC_SAMPLING_LABEL));
    Pictures("trigger-states");
}

// The first show of the trigger window gives what the drive holds: its level in the trigger
// channel's unit, its edge and its pre-trigger.
TEST_P(OscSheetTest, TheTriggerWindowShowsTheDrivesLevelEdgeAndPreTrigger) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(Model().Set("Trigger_value", 1500));
    ASSERT_TRUE(Model().Set("Pendenza_trigger", 0));
    ASSERT_TRUE(Model().Set("Pretrigger_Value", 35));
    Qd().Scope().SetChannelVariable(0, "Analog input 0", false);
    ASSERT_TRUE(OpenSheet());
    CdlgOscTrigger& t = sheet->Trigger();
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return t.GetItemText(CdlgOscTrigger::IDC_PRE_EDIT) == "35"; }, 5000))
        << t.GetItemText(CdlgOscTrigger::IDC_PRE_EDIT);
    EXPECT_TRUE(t.IsItemShown(CdlgOscTrigger::IDC_PRE_SLIDER));
    EXPECT_EQ(t.GetItemText(CdlgOscTrigger::IDC_VALUE), "1.500");
    EXPECT_EQ(t.IsItemChecked(CdlgOscTrigger::IDC_FALLING), 1);
    EXPECT_EQ(t.IsItemChecked(CdlgOscTrigger::IDC_RISING), 0);
    Pictures("trigger-from-drive");
}

// The trigger value's unit is its channel's: the variable's own unit, or "???" for a channel
// without a variable.
TEST_P(OscSheetTest, TheTriggerUnitIsTheTriggerChannelsVariables) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CdlgOscTrigger& t = sheet->Trigger();
    const struct {
        const char* variable;
        const char* unit;
    } rows[] = {{"", "???"}, {"Analog input 0", "V"}, {"", "???"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable);
        Qd().Scope().SetChannelVariable(0, row.variable, false);
        SelectListEntry(t, CdlgOscTrigger::IDC_CHANNEL, 0);
        t.RefreshChannelList();
        EXPECT_EQ(t.GetItemText(CdlgOscTrigger::IDC_VALUE_UNIT), row.unit);
    }
}

TEST_P(OscSheetTest, APresetWithInvertAndASamplingValueTheListLacks) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CdlgOscTrigger& t = sheet->Trigger();
    foundation::CXmlDocument doc;
    ASSERT_EQ(doc.LoadXmlText(
                  "<PRESET Name=\"Test\"><TRIGGER Mode=\"Normal\" SamplingValue=\"7\" PreTrigger=\"30\" "
                  "Value=\"2\" Single=\"0\" Edge=\"Rising\"/></PRESET>"),
              0);
    Model().ClearWrites();
    t.ApplyPreset(doc.Root(), true);
    // The value the list lacked joined it and is the one chosen.
    EXPECT_EQ(t.SelectedPrescaler().value_or(0), 7u);
    EXPECT_EQ(ListText(t, CdlgOscTrigger::IDC_SAMPLING), "350 \xC2\xB5s");
    EXPECT_EQ(t.LevelText(), "-2");
    EXPECT_FALSE(t.Rising());
    EXPECT_FALSE(t.Single());
    EXPECT_EQ(ListText(t, CdlgOscTrigger::IDC_MODE), "Normal");
    EXPECT_EQ(t.GetItemText(CdlgOscTrigger::IDC_PRE_EDIT), "30");
    bool preTrigger = false;
    for (const drivesim::SimWrite& w : Model().Writes())
        preTrigger = preTrigger || (w.name == "Pretrigger_Value" && w.value == 30);
    EXPECT_TRUE(preTrigger);
}

TEST_P(OscSheetTest, TuningPagesJoinOnceAndLeaveToTheBasePages) {
    ASSERT_TRUE(Connect(GetParam()));
    struct StandIn : platform::ui::PropertyPage {
        explicit StandIn(const std::string& title) : PropertyPage(title, {}) {}
    };
    const auto entry = [](bool systemManager, std::string command, std::string title, int code) {
        return TuningPageEntry{systemManager, std::move(command),
                               [title](drive::CQd&, CPS_Osc&) { return std::make_unique<StandIn>(title); },
                               code};
    };
    // Each family's pages; a page that needs a system-manager command the drive lacks stays out
    // (the simulated drive's command list holds STIMATORE_J, not SYS_CV_TN_NOT_OFFERED).
    TuningPageRegistry() = {
        entry(true, "", "SM generator", CPS_Osc::kPageGenerator),
        entry(true, "", "Fast tuning", CPS_Osc::kPageTuning),
        entry(true, "SYS_CV_TN_NOT_OFFERED", "Estimator B", 0),
        entry(true, "SYS_CV_TN_STIMATORE_J", "Inertia estimator", 0),
        entry(false, "", "Generator", CPS_Osc::kPageGenerator),
        entry(false, "", "Tuning configuration", CPS_Osc::kPageTuning),
        entry(false, "", "Tuning motion", 0),
    };
    const bool drivesOwn = Qd().Identity().systemManager;
    struct Case {
        bool systemManager;
        std::vector<std::string> pages;
    };
    for (const Case& c : {Case{true, {"SM generator", "Fast tuning", "Inertia estimator"}},
                          Case{false, {"Generator", "Tuning configuration", "Tuning motion"}}}) {
        SCOPED_TRACE(c.systemManager ? "system manager" : "other");
        Qd().Identity().systemManager = c.systemManager;
        if (!sheet) {
            ASSERT_TRUE(OpenSheet());
        }
        const int base = sheet->GetPageCount();
        EXPECT_EQ(base, 2);  // the oscilloscope page and the loop settings page
        sheet->UpdateTuningPages(CPS_Osc::kPageTuning, false);  // removing at the base set
        EXPECT_EQ(sheet->GetPageCount(), base);
        sheet->UpdateTuningPages(CPS_Osc::kPageTuning, true);
        sheet->UpdateTuningPages(CPS_Osc::kPageTuning, true);  // twice: once
        std::vector<std::string> titles;
        for (int i = base; i < sheet->GetPageCount(); ++i) titles.push_back(sheet->GetPage(i)->Title());
        EXPECT_EQ(titles, c.pages);
        EXPECT_EQ(sheet->TuningPageCount(), static_cast<int>(c.pages.size()));
        // Code 4: the first tuning page; 2: the function generator; any other: the oscilloscope.
        platform::ui::RunUntil([&] { return sheet->GetActiveIndex() == base + 1; }, 3000);
        EXPECT_EQ(sheet->GetActiveIndex(), base + 1);
        sheet->SelectStartPage(CPS_Osc::kPageGenerator);
        EXPECT_EQ(sheet->GetActiveIndex(), base);
        sheet->SelectStartPage(7);
        EXPECT_EQ(sheet->GetActiveIndex(), 0);
        sheet->UpdateTuningPages(0, false);
        EXPECT_EQ(sheet->GetPageCount(), base);
        EXPECT_EQ(sheet->GetActiveIndex(), 0);
    }
    Qd().Identity().systemManager = drivesOwn;
    TuningPageRegistry().clear();
}

// In view mode a click on another tab springs back to the oscilloscope page.
TEST_P(OscSheetTest, ViewModeKeepsTheTabOnTheOscilloscopePage) {
    ASSERT_TRUE(Connect(GetParam()));
    struct StandIn : platform::ui::PropertyPage {
        StandIn() : PropertyPage("Stand-in tuning", {}) {}
    };
    TuningPageRegistry().push_back(
        {false, "", [](drive::CQd&, CPS_Osc&) { return std::make_unique<StandIn>(); }});
    TuningPageRegistry().push_back(
        {true, "", [](drive::CQd&, CPS_Osc&) { return std::make_unique<StandIn>(); }});
    ASSERT_TRUE(OpenSheet());
    sheet->UpdateTuningPages(0, true);
    platform::ui::ProcessPending();
    // The oscilloscope page, the loop settings page and the stand-in.
    ASSERT_EQ(sheet->GetPageCount(), 3);
    ASSERT_EQ(sheet->GetActiveIndex(), 0);
    sheet->Page().SetViewMode(true);
    EXPECT_FALSE(sheet->SetActivePage(2));
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    sheet->Page().SetViewMode(false);
    EXPECT_TRUE(sheet->SetActivePage(2));
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
    sheet->UpdateTuningPages(0, false);
    TuningPageRegistry().clear();
}

// The shared read of "RefSelector": one group whatever the number of users, removed by the last
// release, a forced one, or Close.
TEST_P(OscSheetTest, TheRefSelectorGroupLivesFromTheFirstUserToTheLast) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    sheet->AcquireRefSelectorGroup();
    const int group = sheet->RefSelectorGroup();
    EXPECT_GE(group, 0);
    sheet->AcquireRefSelectorGroup();
    EXPECT_EQ(sheet->RefSelectorGroup(), group);
    EXPECT_EQ(sheet->RefSelectorUsers(), 2);
    sheet->ReleaseRefSelectorGroup(false);
    EXPECT_EQ(sheet->RefSelectorGroup(), group);
    EXPECT_EQ(sheet->RefSelectorUsers(), 1);
    sheet->ReleaseRefSelectorGroup(false);
    EXPECT_EQ(sheet->RefSelectorGroup(), -1);
    EXPECT_EQ(sheet->RefSelectorUsers(), 0);
    sheet->ReleaseRefSelectorGroup(false);  // none left: nothing below zero
    EXPECT_EQ(sheet->RefSelectorUsers(), 0);
    sheet->AcquireRefSelectorGroup();
    sheet->AcquireRefSelectorGroup();
    sheet->ReleaseRefSelectorGroup(true);
    EXPECT_EQ(sheet->RefSelectorGroup(), -1);
    sheet->AcquireRefSelectorGroup();
    sheet->AcquireRefSelectorGroup();
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_CLOSE));
    EXPECT_EQ(sheet->RefSelectorGroup(), -1);
    EXPECT_EQ(sheet->RefSelectorUsers(), 0);
}

TEST_P(OscSheetTest, CloseTellsTheMainWindowWhetherParametersWereWritten) {
    ASSERT_TRUE(Connect(GetParam()));
    struct Host : drive::CQdHost {
        platform::ui::Window main;
        platform::WindowHandle PageWindow(drive::CFramePage page) const override {
            return page == drive::CFramePage::MainDialog ? main.Handle() : 0;
        }
    } host;
    host.main.Attach(new wxFrame(nullptr, wxID_ANY, "main"));
    std::vector<uintptr_t> told;
    host.main.OnMessageId(foundation::kMainDlgParametersWrittenMessage, [&](uintptr_t w, intptr_t) {
        told.push_back(w);
        return 0;
    });
    Qd().SetHost(&host);
    ASSERT_TRUE(OpenSheet());
    sheet->SetParametersWritten(true);
    sheet->CloseSheet();
    ASSERT_TRUE(sheet->Open(0, false));
    sheet->CloseSheet();
    platform::ui::RunUntil([&] { return told.size() == 2; }, 3000);
    EXPECT_EQ(told, (std::vector<uintptr_t>{1, 0}));
    Qd().SetHost(nullptr);
    host.main.Wx()->Destroy();
    platform::ui::ProcessPending();
}

// A single capture whose second buffer the drive refuses: that channel is greyed, the user is asked
// once, keeps or drops its old data, and the next start gives it its colour back. (A drive that
// falls silent is told lost instead: SilentDrive.WhileTheOscilloscopeUploads.)
TEST_P(OscSheetTest, AChannelWhoseUploadFailedIsGreyedAskedAboutAndRestoredAtTheNextStart) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CPP_OscPanes& page = sheet->Page();
    CdlgOscTrigger& trigger = sheet->Trigger();
    const char* titles[] = {"Analog input 0", "Analog input 1", "DC bus voltage", "Actual current"};
    for (int c = 0; c < 4; ++c) ASSERT_TRUE(page.SelectChannelVariable(c, titles[c], true));
    SelectListEntry(trigger, CdlgOscTrigger::IDC_MODE, 0);
    Qd().Scope().triggerMode = "Auto";
    SelectListEntry(trigger, CdlgOscTrigger::IDC_SAMPLING, 1);
    trigger.CheckItem(CdlgOscTrigger::IDC_SINGLE, 1);
    CScopeCtrl& scope = sheet->Screen().Scope();
    const COLORREF green = scope.FindElement(1)->lineColor;
    auto capture = [&] {
        ASSERT_TRUE(trigger.ClickItem(CdlgOscTrigger::IDC_RUN));
        ASSERT_TRUE(platform::ui::RunUntil(
            [&] {
                return Qd().Watch().CaptureState() == drive::CWatchThread::kStopped &&
                       !page.ChannelControlsLocked();
            },
            30000))
            << trigger.Status();
        platform::ui::ProcessPending();
    };
    capture();
    const size_t drawn = Points(1);
    ASSERT_GT(drawn, 0u);

    DialogAnswerer answerer("Error uploading channel", Picture("upload-error-single.png"),
                            Press(platform::IDOK));
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("upload-refused", &error)) << error;
    capture();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return answerer.Count() == 1; }, 10000));
    platform::ui::ProcessPending();
    EXPECT_EQ(answerer.Question(), "Error uploading channel 2 from the Drive. What I have to do?");
    // "Keep old channel data": the old points stay, greyed.
    EXPECT_EQ(Points(1), drawn);
    EXPECT_EQ(scope.FindElement(1)->lineColor, drive::osc_vars::kDefaultColour);
    EXPECT_EQ(Qd().Scope().colours[1], green);
    EXPECT_EQ(Qd().Scope().repeatKeep, 0);
    Pictures("upload-error-kept");

    // "Cancel channel data": the channel is emptied.
    answerer.SetAnswer(Press(platform::IDCANCEL));
    ASSERT_TRUE(Model().ApplySwitch("upload-refused", &error)) << error;
    capture();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return answerer.Count() == 2; }, 10000));
    platform::ui::ProcessPending();
    EXPECT_EQ(Points(1), 0u);
    EXPECT_EQ(Qd().Scope().repeatKeep, 1);

    // The next start gives the channel its colour back and the drive its data.
    capture();
    EXPECT_EQ(scope.FindElement(1)->lineColor, green);
    EXPECT_EQ(Points(1), drawn);
    EXPECT_EQ(Qd().Scope().colours[1], drive::osc_vars::kDefaultColour);
    EXPECT_EQ(answerer.Count(), 2);
}

// Triggering repeatedly, the watch thread holds the capture at the first failure; the answer
// goes into the set-up: "Continue" arms the capture again, "Don't show this message again" asks
// no more; "Stop triggering" leaves it stopped.
TEST_P(OscSheetTest, RepeatedTriggeringHeldAtAFailedUploadGoesOnOrStopsAsAnswered) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CPP_OscPanes& page = sheet->Page();
    CdlgOscTrigger& trigger = sheet->Trigger();
    const char* titles[] = {"Analog input 0", "Analog input 1", "DC bus voltage"};
    for (int c = 0; c < 3; ++c) ASSERT_TRUE(page.SelectChannelVariable(c, titles[c], true));
    SelectListEntry(trigger, CdlgOscTrigger::IDC_MODE, 0);
    Qd().Scope().triggerMode = "Auto";
    SelectListEntry(trigger, CdlgOscTrigger::IDC_SAMPLING, 1);
    trigger.CheckItem(CdlgOscTrigger::IDC_SINGLE, 0);
    const drive::osc_vars& s = Qd().Scope();
    struct Row {
        const char* name;
        int button;
        bool keep;
        bool noAsk;
        bool goesOn;
    } rows[] = {{"continue", CDlgOscErrorMulti::IDC_CONTINUE, false, true, true},
                {"stop", CDlgOscErrorMulti::IDC_STOP, true, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogAnswerer answerer(
            "Error uploading channel", Picture(std::string("upload-error-") + row.name + ".png"),
            [&](wxDialog& dialog) {
                auto* keep = dynamic_cast<wxCheckBox*>(dialog.FindWindow(CDlgOscErrorMulti::IDC_KEEP));
                auto* noAsk = dynamic_cast<wxCheckBox*>(dialog.FindWindow(CDlgOscErrorMulti::IDC_NO_ASK));
                ASSERT_TRUE(keep != nullptr && noAsk != nullptr);
                EXPECT_TRUE(keep->GetValue());
                EXPECT_FALSE(noAsk->GetValue());
                keep->SetValue(row.keep);
                noAsk->SetValue(row.noAsk);
                Press(row.button)(dialog);
            });
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch("upload-refused", &error)) << error;
        ASSERT_TRUE(trigger.ClickItem(CdlgOscTrigger::IDC_RUN));
        ASSERT_TRUE(platform::ui::RunUntil([&] { return answerer.Count() == 1; }, 30000)) << trigger.Status();
        platform::ui::ProcessPending();
        EXPECT_EQ(answerer.Question(), "Error uploading channel 2 from the Drive. What I have to do?");
        EXPECT_EQ(s.repeatHold, row.goesOn ? 0 : 1);
        EXPECT_EQ(s.repeatKeep, row.keep ? 0 : 1);
        EXPECT_EQ(s.repeatNoAsk, row.noAsk ? 1 : 0);
        EXPECT_EQ(s.repeatCounter, 1u);
        if (row.goesOn) {
            // Armed again, the next captures come up whole.
            EXPECT_TRUE(platform::ui::RunUntil([&] { return Points(1) > 0; }, 30000)) << trigger.Status();
            const int state = Qd().Watch().CaptureState();
            EXPECT_TRUE(state == drive::CWatchThread::kStart || state == drive::CWatchThread::kRunning)
                << state;
            trigger.Stop();
        } else {
            // Held at the failure, the capture comes to its stop and stays there.
            EXPECT_TRUE(platform::ui::RunUntil(
                [&] { return Qd().Watch().CaptureState() == drive::CWatchThread::kStopped; }, 30000));
            EXPECT_FALSE(platform::ui::RunUntil(
                [&] { return Qd().Watch().CaptureState() != drive::CWatchThread::kStopped; }, 1000));
            EXPECT_TRUE(Points(1) > 0) << "the old trace kept";
        }
        ASSERT_TRUE(platform::ui::RunUntil(
            [&] {
                return Qd().Watch().CaptureState() == drive::CWatchThread::kStopped &&
                       !page.ChannelControlsLocked();
            },
            30000));
        EXPECT_EQ(answerer.Count(), 1);
    }
}

// A failed upload's question that comes while the sheet closes (its notice served by one of the
// close's waits on the drive) is not asked: the close ends the capture, and the question's modal
// loop would hold the close until answered.
TEST_P(OscSheetTest, AFailedUploadIsNotAskedAboutWhileTheSheetCloses) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CPP_OscPanes& page = sheet->Page();
    CdlgOscTrigger& trigger = sheet->Trigger();
    for (int c = 0; c < 2; ++c)
        ASSERT_TRUE(page.SelectChannelVariable(c, c == 0 ? "Analog input 0" : "Analog input 1", true));
    SelectListEntry(trigger, CdlgOscTrigger::IDC_MODE, 0);
    Qd().Scope().triggerMode = "Auto";
    SelectListEntry(trigger, CdlgOscTrigger::IDC_SAMPLING, 1);
    trigger.CheckItem(CdlgOscTrigger::IDC_SINGLE, 0);
    ASSERT_TRUE(trigger.ClickItem(CdlgOscTrigger::IDC_RUN));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Points(1) > 0; }, 30000)) << trigger.Status();
    uintptr_t slot = 0;
    while (slot < drive::osc_vars::kChannels && Qd().Scope().slotTable[slot] < 0) ++slot;
    ASSERT_LT(slot, drive::osc_vars::kChannels);
    // The capture's stop takes a while: the close waits on the drive, serving events.
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("slow-write=Trigger_Status:600", &error)) << error;
    DialogAnswerer answerer("Error uploading channel", Picture("upload-error-while-closing.png"),
                            Press(platform::IDOK));
    // The watch thread's notice, served while a drive call waits: its question waits for the
    // call's end, and is then queued for the next turn of events, which the close's wait takes.
    ASSERT_TRUE(platform::PostMessage(sheet->Handle(), foundation::kOscUploadFailedSingleMessage, slot, 0));
    platform::ui::RunBusy(sheet->Wx(), "busy",
                          [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    sheet->CloseSheet();
    EXPECT_FALSE(sheet->IsOpen());
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_EQ(answerer.Count(), 0) << answerer.Question();
}

// A notice whose capture an earlier notice took draws nothing again and frees the set-up.
TEST_P(OscSheetTest, ANoticeWithoutANewCaptureDrawsNothingButUnlocks) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    CPP_OscPanes& page = sheet->Page();
    CdlgOscTrigger& trigger = sheet->Trigger();
    ASSERT_TRUE(page.SelectChannelVariable(0, "Analog input 0", true));
    SelectListEntry(trigger, CdlgOscTrigger::IDC_MODE, 0);
    Qd().Scope().triggerMode = "Auto";
    SelectListEntry(trigger, CdlgOscTrigger::IDC_SAMPLING, 1);
    trigger.CheckItem(CdlgOscTrigger::IDC_SINGLE, 1);
    ASSERT_TRUE(trigger.ClickItem(CdlgOscTrigger::IDC_RUN));
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] { return Points(0) > 0 && Qd().Watch().CaptureState() == drive::CWatchThread::kStopped; },
        30000));
    platform::ui::ProcessPending();
    sheet->Screen().Scope().ClearElement(0);
    page.LockChannelControls();
    page.OnCaptureReady();
    EXPECT_EQ(Points(0), 0u);
    EXPECT_FALSE(page.ChannelControlsLocked());
}

// Stop against a drive that stopped answering while the capture waits for its trigger: the watch
// thread takes the stop once its wire call has timed out, and writes it (one more time-out; the
// drive object's status reads take their turns on the wire meanwhile). With a short link time-out
// that ends well inside the 4 s the dialog waits, and the status line is emptied; a 5 s time-out
// outlasts the wait, and the dialog says so. Either way the set-up is free again.
void OscSheetTest::StopWhileSilent(int timeoutMs, const std::string& status) {
    ASSERT_TRUE(Connect(GetParam(), timeoutMs));
    ASSERT_TRUE(OpenSheet());
    CPP_OscPanes& page = sheet->Page();
    CdlgOscTrigger& trigger = sheet->Trigger();
    ASSERT_TRUE(page.SelectChannelVariable(0, "Analog input 0", true));
    SelectListEntry(trigger, CdlgOscTrigger::IDC_MODE, 1);  // Normal, at a level never reached
    Qd().Scope().triggerMode = "Normal";
    trigger.EnableControls(true);
    trigger.SetItemText(CdlgOscTrigger::IDC_VALUE, "1000000");
    SelectListEntry(trigger, CdlgOscTrigger::IDC_SAMPLING, 1);
    trigger.CheckItem(CdlgOscTrigger::IDC_SINGLE, 1);
    ASSERT_TRUE(trigger.ClickItem(CdlgOscTrigger::IDC_RUN));
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] { return Qd().Watch().CaptureState() == drive::CWatchThread::kRunning; }, 15000))
        << trigger.Status();
    EXPECT_TRUE(page.ChannelControlsLocked());
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    const auto stopping = std::chrono::steady_clock::now();
    trigger.Stop();
    // The stop waits 4 s at most: a machine too loaded to end it within them may say so, but only
    // then.
    if (status.empty() && trigger.Status() == "timeout stopping trigger")
        EXPECT_GE(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(4));
    else
        EXPECT_EQ(trigger.Status(), status);
    EXPECT_FALSE(page.ChannelControlsLocked());
    Pictures("stop-silent-" + std::to_string(timeoutMs));
    // The drive answers again: what still waits on it ends soon.
    ASSERT_TRUE(Model().ApplySwitch("no-answer=0:1", &error)) << error;
    // The thread ends all the same, once its calls have timed out.
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] { return Qd().Watch().CaptureState() == drive::CWatchThread::kStopped; }, 30000));
}

TEST_P(OscSheetTest, StopOfASilentDriveEndsWithinItsTimeOuts) {
    StopWhileSilent(300, "");
}

TEST_P(OscSheetTest, StopThatOutlastsItsLimitIsTold) {
    // Over the serial line every call to the silent drive costs its whole time-out; the box's
    // route may end a call earlier, so that the stop's length is not fixed there.
    if (GetParam() != Route::Pty) GTEST_SKIP() << "the serial route gives the stop a fixed length";
    StopWhileSilent(5000, "timeout stopping trigger");
}

// On a screen smaller than the sheet its tabs and page scroll under the row of buttons: a line is 60
// pixels, one wheel notch one line, a page the window's height; grown again, nothing is scrolled.
TEST_P(OscSheetTest, TheSheetScrollsWhenItIsSmallerThanItsPage) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(OpenSheet());
    wxWindow* body = sheet->ScrollBody();
    ASSERT_NE(body, nullptr);
    wxWindow* tabs = sheet->GetTabControl();
    // Placed beside the screen window on a small screen the sheet may open scrolled: grow it first.
    wxSize whole = sheet->Wx()->GetSize();
    if (sheet->Scroll().PageHeight() > 0)
        whole.y += sheet->Scroll().ContentHeight() - sheet->Scroll().PageHeight();
    if (sheet->Scroll().PageWidth() > 0)
        whole.x += sheet->Scroll().ContentWidth() - sheet->Scroll().PageWidth();
    sheet->Wx()->SetSize(whole);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return sheet->Scroll().PageHeight() == 0; }, 5000))
        << "nothing to scroll";
    EXPECT_EQ(tabs->GetPosition().y, 6);
    // The scroll bars fitted to the half size itself: the desktop may pass sizes on the way, and a
    // bar fitted to one of those left a single line to scroll on a loaded machine.
    const wxSize half(whole.x / 2, whole.y / 2);
    sheet->Wx()->SetSize(half);
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] {
            return sheet->Wx()->GetSize() == half && sheet->Scroll().PageHeight() == body->GetSize().y &&
                   body->GetScrollRange(wxVERTICAL) > 0;
        },
        5000))
        << "the sheet " << sheet->Wx()->GetSize().x << "x" << sheet->Wx()->GetSize().y << ", its page "
        << sheet->Scroll().PageHeight() << " of " << body->GetSize().y;
    EXPECT_GT(body->GetScrollRange(wxHORIZONTAL), 0);
    EXPECT_TRUE(sheet->Wx()->FindWindow(CPS_Osc::IDC_CLOSE)->IsShownOnScreen());
    auto scroll = [&](wxEventType type, int orientation, int position = 0) {
        wxScrollWinEvent event(type, position, orientation);
        event.SetEventObject(body);
        body->GetEventHandler()->ProcessEvent(event);
    };
    scroll(wxEVT_SCROLLWIN_LINEDOWN, wxVERTICAL);
    EXPECT_EQ(tabs->GetPosition().y, 6 - 60);
    EXPECT_EQ(body->GetScrollPos(wxVERTICAL), 60);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    wheel.SetEventObject(sheet->Page().Wx());
    sheet->Page().Wx()->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(tabs->GetPosition().y, 6 - 120);
    // A desktop set to six lines a notch scrolls two steps, up as down.
    wheel.m_linesPerAction = 6;
    wheel.m_wheelRotation = 120;
    sheet->Page().Wx()->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(tabs->GetPosition().y, 6);
    wheel.m_wheelRotation = -120;
    sheet->Page().Wx()->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(tabs->GetPosition().y, 6 - 120);
    scroll(wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL);
    EXPECT_EQ(tabs->GetPosition().x, 6 - 60);
    Pictures("scrolled");
    scroll(wxEVT_SCROLLWIN_PAGEUP, wxVERTICAL);
    scroll(wxEVT_SCROLLWIN_PAGEUP, wxVERTICAL);
    EXPECT_EQ(tabs->GetPosition().y, 6);
    // The thumb dragged to the end stops where the page's bottom shows.
    scroll(wxEVT_SCROLLWIN_THUMBTRACK, wxVERTICAL, 100000);
    EXPECT_EQ(body->GetScrollPos(wxVERTICAL), sheet->Scroll().ContentHeight() - sheet->Scroll().PageHeight());
    sheet->Wx()->SetSize(whole);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return sheet->Scroll().PageHeight() == 0; }, 5000));
    EXPECT_EQ(tabs->GetPosition(), wxPoint(6, 6));
}

INSTANTIATE_TEST_SUITE_P(Routes, OscSheetTest, ::testing::Values(Route::Tcp, Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
