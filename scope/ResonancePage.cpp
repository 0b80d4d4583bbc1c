/*
 * Shows the resonance estimator as a tuning page: the user sets a torque, starts the run and gets
 * the response as a chart with a draggable cursor. OnStart confirms, checks the torque and
 * launches the estimator; Tick, on the window's side, notices that the worker has ended, takes the
 * result and either tells the failure or calls Draw. started_ spans the time from the start until
 * the result is taken, and the sheet is held meanwhile. Calls that wait on the worker or the drive
 * go through DriveCall. The chart owns its cursor, so OnDestroy detaches the listener and drops
 * both pointers before the base class tears the page down.
 */
#include "scope/ResonancePage.h"

#include <cstdio>
#include <vector>

#include "controls/ChartCtrl.h"
#include "controls/ChartDragLineCursor.h"
#include "controls/ChartLineSerie.h"
#include "controls/ChartLogarithmicAxis.h"
#include "controls/ChartStandardAxis.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"
#include "scope/OscSheet.h"

namespace scope {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;

namespace {

using C = CPP_Resonance;
// The bottom axis's end until the first result; Draw then fits the axis to the samples.
constexpr double kAxisMaximum = 1000;

std::vector<platform::ui::ControlSpec> PageControls() {
    std::vector<platform::ui::ControlSpec> specs = {
        {-1, ControlKind::Static,
         "1. If it is necessary, activate position, speed and torque limits in Drive setup. Also set "
         "Estimator "
         "torque:",
         0, DluRect{7, 6, 380, 8}},
        {C::IDC_RES_TORQUE, ControlKind::Edit, "", 0, DluRect{14, 18, 60, 12}},
        {C::IDC_RES_TORQUE_UNIT, ControlKind::Static, "", 0, DluRect{78, 20, 40, 8}},
        {-1, ControlKind::Static, "2. Press the Start button and wait for the end of movement.", 0,
         DluRect{7, 36, 260, 8}},
        {C::IDC_RES_START, ControlKind::Button, "Start", 0, DluRect{270, 32, 50, 14}},
        {C::IDC_RES_END, ControlKind::Button, "End", 0, DluRect{326, 32, 50, 14}},
        {C::IDC_RES_DISABLE, ControlKind::Button, "Disable", 0, DluRect{326, 14, 50, 14}},
        {-1, ControlKind::Static, "Estimated resonance frequency:", 0, DluRect{7, 54, 110, 8}},
        {C::IDC_RES_FREQUENCY, ControlKind::Edit, "", st::ReadOnly, DluRect{118, 52, 50, 12}},
        {-1, ControlKind::Static, "Hz", 0, DluRect{172, 54, 20, 8}},
        {C::IDC_RES_GRAPH, ControlKind::GroupBox, "Graph", 0, DluRect{7, 70, 380, 150}},
    };
    // The graph ends at 70 + 150 = 220, so the strip's controls start just below it.
    CTuningStatusStrip::AddControls(specs, 226);
    return specs;
}

// The torque has to stay first: OnStart passes index 0 to CheckRun and takes the torque from
// typed[0].
std::vector<Binding> PageBindings() {
    Binding torque;
    torque.control = C::IDC_RES_TORQUE;
    torque.variable = "Estimator_Torque";
    torque.kind = BindingKind::Number;
    torque.quantity = drive::ui::Quantity::Torque;
    torque.name = "Estimator torque";
    Binding frequency;
    frequency.control = C::IDC_RES_FREQUENCY;
    frequency.variable = "Estimated_Resonance_Frequency";
    frequency.kind = BindingKind::Display;
    return {torque, frequency};
}

}  // namespace

CPP_Resonance::CPP_Resonance(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock)
    : CTuningPage(kTitle, PageControls(), PageBindings(), qd, "Tunova.chm::/ID_PAG_ResonanceEstimator.html",
                  TuningCycles(), sheet, true),
      estimator_(qd, clock) {}

CPP_Resonance::~CPP_Resonance() {
    // The worker never outlives the page.
    estimator_.Stop(0);
    estimator_.TakeResult();
    refSelector_.Give();
}

bool CPP_Resonance::OnInitDialog() {
    // The strip, the chart and the button handlers all build on the page's items, so nothing goes
    // on if the base could not create them.
    if (!DrivePage::OnInitDialog()) return false;
    strip_.Create(*this);
    CreateChart();
    OnCommand(IDC_RES_START, platform::ui::Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_RES_END, platform::ui::Notify::Clicked, [this] { OnEnd(); });
    OnCommand(IDC_RES_DISABLE, platform::ui::Notify::Clicked, [this] { OnDisable(); });
    return true;
}

void CPP_Resonance::CreateChart() {
    // The group box only marks the place: the chart takes over its rectangle, parent and id, and
    // the box is hidden.
    wxWindow* frame = Item(IDC_RES_GRAPH);
    if (frame == nullptr) return;
    const wxRect r = frame->GetRect();
    frame->Hide();
    chart_ = new controls::CChartCtrl();
    if (!chart_->Create(frame->GetParent(), IDC_RES_GRAPH,
                        platform::ui::Rect::FromXYWH(r.x, r.y, r.width, r.height))) {
        // Only a chart whose window could not be created is deleted here. chart_ then stays null,
        // which Draw, OnDestroy and the cursor listener check for.
        delete chart_;
        chart_ = nullptr;
        return;
    }
    AdoptItem(IDC_RES_GRAPH, chart_);
    chart_->SetBackColor(0xFFFFFF);
    chart_->GetTitle().AddString("FREQUENCY RESPONSE OF THE MECHANICS");
    auto* bottom = chart_->AttachCustomAxis(std::make_unique<controls::CChartLogarithmicAxis>(),
                                            controls::CChartCtrl::kBottomAxis);
    // A logarithmic axis cannot begin at 0; 1 is also where the curve's first sample lies.
    bottom->SetMinMax(1, kAxisMaximum);
    bottom->Label().SetText("[Hz]");
    bottom->Grid().SetColor(0xC8C8C8);
    auto* left = chart_->AttachCustomAxis(std::make_unique<controls::CChartStandardAxis>(),
                                          controls::CChartCtrl::kLeftAxis);
    left->SetMinMax(1, 10);
    left->SetAutoTicks(true);
    left->Grid().SetColor(0xC8C8C8);
}

void CPP_Resonance::OnReset() {
    // The run is ended before the base class resets the page, so neither the worker nor the motor
    // goes on through it.
    StopRun(true);
    CTuningPage::OnReset();
}

void CPP_Resonance::OnDestroy() {
    StopRun(true);
    // Has to happen while the chart still exists: it owns the cursor, and the listener is a member
    // of this page.
    if (chart_ != nullptr && cursor_ != nullptr) cursor_->RemoveListener(&listener_);
    cursor_ = nullptr;
    chart_ = nullptr;
    CTuningPage::OnDestroy();
}

void CPP_Resonance::OnTimer(unsigned id) {
    // A tick served while End or Disable waits on the wire would take the run's end from under it.
    if (id == kRefreshTimer && drive::ui::DriveCallRunning()) return;
    CTuningPage::OnTimer(id);
}

std::string CPP_Resonance::FormatValue(const Binding& binding, uint32_t raw) const {
    // The estimate is shown as the plain whole number of Hz, past the base class's formatting.
    if (binding.control == IDC_RES_FREQUENCY) return std::to_string(raw);
    return DrivePage::FormatValue(binding, raw);
}

void CPP_Resonance::OnEditChanged(bool editing) {
    sheet_.ShowButton(CPS_Osc::IDC_CANCEL, editing);
    // The end of an edit must not release the sheet while a run is still to be finished, hence
    // started_.
    HoldOscSheet(sheet_, editing || started_);
    if (!editing) platform::ui::DropFocus(Wx());
}

void CPP_Resonance::Tick() {
    if (!IsCreated()) return;
    drive::CQd& qd = Drive();
    drive::ui::RefreshText(*this, IDC_RES_TORQUE_UNIT,
                           qd.Units().SelectedLabel(drive::CUnitConversion::kTorque));
    strip_.Refresh(qd);
    const std::string information = SystemManagerText(qd, qd.SystemManager().ErrorValue());
    // An empty text leaves the strip as it is, so a failure told there is not wiped by the next
    // tick.
    if (!information.empty()) strip_.SetInformation(information);
    // A run that ends during an edit waits here: started_ stays set, and its result is taken at
    // the first tick after the edit.
    if (Editing()) return;
    RefreshControls();
    if (estimator_.Running()) return;
    // With no run of this page, Start follows the drive: it is enabled only while no system
    // manager command is active.
    if (!started_) {
        EnableItem(IDC_RES_START, qd.SystemManager().CommandValue() == 0);
        return;
    }
    // Cleared before anything is shown, so a later tick does not take the same result again.
    started_ = false;
    HoldOscSheet(sheet_, false);
    // A stopped run has neither message nor samples, so nothing is told and the earlier curve
    // stays.
    const CResonanceEstimator::Result result = estimator_.TakeResult();
    if (!result.message.empty())
        TellRunFailure(strip_, result.message, kTitle);
    else if (result.samples > 0)
        Draw(result);
    EnableItem(IDC_RES_START, true);
}

void CPP_Resonance::Draw(const CResonanceEstimator::Result& result) {
    curve_ = result.curve;
    if (chart_ == nullptr) return;
    // Held off until the series, axes and cursor agree, so no half-changed chart is drawn.
    chart_->EnableRefresh(false);
    chart_->RemoveAllSeries();
    // Leaves some room right of the last point: 1000 samples at 0.5 Hz end at 500.5, and the axis
    // at 511.
    const double top = 1.0 + 1.02 * static_cast<double>(result.samples) * result.resolution;
    chart_->GetBottomAxis()->SetMinMax(1, top);
    const auto [low, high] = AmplitudeRange(curve_);
    chart_->GetLeftAxis()->SetMinMax(low, high);
    chart_->GetLeftAxis()->Label().SetText("Amplitude");
    auto serie = std::make_unique<controls::CChartLineSerie>(chart_);
    std::vector<controls::SChartXYPoint> points(curve_.frequency.size());
    for (size_t i = 0; i < points.size(); ++i) points[i] = {curve_.frequency[i], curve_.amplitude[i], 0};
    serie->SetPoints(points.data(), static_cast<uint32_t>(points.size()));
    controls::CChartSerie* drawn = chart_->AttachCustomSerie(std::move(serie));
    drawn->SetColor(0xFF0000);
    // Made with the first result and kept for later ones. The chart takes ownership, and cursor_
    // merely points to it.
    if (cursor_ == nullptr) {
        auto cursor = std::make_unique<controls::CChartDragLineCursor>(chart_, chart_->GetBottomAxis(),
                                                                       platform::COLORREF{0x0000FF});
        cursor_ = cursor.get();
        cursor_->AddListener(&listener_);
        chart_->AddCursor(std::move(cursor));
    }
    // With the axis ending at 511, an estimate of 320 puts the cursor on 320; one of 600 puts it
    // at 1.1, which reads as 1.
    const double at = ResonanceCursor(result.resonance, top);
    cursor_->SetPosition(at);
    chart_->SetCursorValue(CursorHz(at));
    chart_->EnableRefresh(true);
    chart_->RefreshCtrl();
}

void CPP_Resonance::CursorListener::OnCursorMoved(controls::CChartCursor* cursor, double x, double y) {
    (void)cursor;
    (void)y;
    if (page_.chart_ == nullptr) return;
    // Uses the same rounding as Draw, so the reading does not jump when a drag begins.
    page_.chart_->SetCursorValue(CursorHz(x));
    page_.chart_->RefreshCtrl();
}

void CPP_Resonance::OnStart() {
    const int answer = platform::Prompts().MessageBox(
        "Resonance estimator moves the motor by applying white noise to RequestedTorque.\n\nContinue?",
        kTitle, platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer != platform::IDYES) return;
    // The torque is checked against its item and the drive's maximum before anything is written.
    std::vector<uint32_t> typed;
    if (!CheckRun({0}, typed)) return;
    const uint32_t torque = typed[0];
    EndEditing();
    refSelector_.Take();
    if (!estimator_.Start(torque)) return;
    // Set only after the worker has started; from here Tick waits for the end and takes the
    // result.
    started_ = true;
    EnableItem(IDC_RES_START, false);
    // The user stays on the page while the motor moves; End and Disable end it.
    HoldOscSheet(sheet_, true);
}

void CPP_Resonance::StopRun(bool endMove) {
    if (!estimator_.Running() && !started_) return;
    drive::CQd& qd = Drive();
    // The estimator's Stop may wait up to a second and must not do so on the window thread.
    // Without a created page the call gets no window.
    drive::ui::DriveCall(qd, IsCreated() ? Wx() : nullptr).Run([&] {
        estimator_.Stop(1000);
        if (endMove) drive::EndMove(qd);
        return 0;
    });
    // With this cleared Tick does not take the result, so a run ended by a reset or by closing is
    // neither drawn nor told.
    started_ = false;
    if (Sheet() != nullptr) HoldOscSheet(sheet_, false);
}

void CPP_Resonance::OnEnd() {
    drive::CQd& qd = Drive();
    std::string said;
    uint32_t result = 0;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        // started_ is left set, unlike in StopRun: the next Tick takes the stopped result,
        // releases the sheet and enables Start.
        estimator_.Stop(1000);
        result = drive::EndMove(qd, &said);
        return 0;
    });
    // kCancelled is what ending a command is expected to give, so only other errors are shown.
    if (result != drive::CSystemManager::kCancelled && result != 0)
        platform::Prompts().MessageBox(said, kTitle, platform::MB_OK | platform::MB_ICONERROR);
}

void CPP_Resonance::OnDisable() {
    drive::CQd& qd = Drive();
    drive::ui::DriveCall call(qd, Wx());
    const int rc = call.Run([&] {
        // Waits only briefly, as the disable should not be late. Stop fences a worker that is
        // still busy, so none of its writes follows the controlword.
        estimator_.Stop(100);
        return qd.WriteCell("controlword", 0);
    });
    if (rc != 0)
        drive::ui::ReportDriveError(call, "Error writing Controlword", drive::kSeverityWarning, kTitle);
}

}  // namespace scope
