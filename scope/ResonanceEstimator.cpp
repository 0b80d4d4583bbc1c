/*
 * Runs a frequency-response measurement on a worker thread and turns the uploaded samples into a
 * curve with its axis range and cursor position. Start clears the old result and launches Body,
 * which writes the torque, executes the drive's command, polls for its end and uploads the
 * response. Body fills a local Result and publishes it once under mutex_; TakeResult joins the
 * worker and moves it out. joinMutex_ keeps Start, Stop, TakeResult and the destructor from
 * handling the worker's end at the same time.
 */
#include "scope/ResonanceEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drive/Qd.h"
#include "drive/SystemManager.h"

namespace scope {
namespace {

// The drive's background reads paused for the scope's life.
class BackgroundReadsPaused {
  public:
    explicit BackgroundReadsPaused(drive::CQd& qd) : qd_(qd) { qd_.PauseBackgroundReads(); }
    ~BackgroundReadsPaused() { qd_.ResumeBackgroundReads(); }
    BackgroundReadsPaused(const BackgroundReadsPaused&) = delete;
    BackgroundReadsPaused& operator=(const BackgroundReadsPaused&) = delete;

  private:
    drive::CQd& qd_;
};

}  // namespace

// Starts at 1 rather than 0, which a logarithmic axis could not show: with a resolution of 0.5,
// three samples land at 1.0, 1.5 and 2.0. Without samples both extremes stay 0.
ResonanceCurve MakeResonanceCurve(const std::vector<float>& samples, double resolution) {
    ResonanceCurve curve;
    curve.frequency.resize(samples.size());
    curve.amplitude.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        curve.frequency[i] = 1.0 + static_cast<double>(i) * resolution;
        curve.amplitude[i] = samples[i];
    }
    if (!samples.empty()) {
        const auto [low, high] = std::minmax_element(curve.amplitude.begin(), curve.amplitude.end());
        curve.minimum = *low;
        curve.maximum = *high;
    }
    return curve;
}

std::pair<double, double> AmplitudeRange(const ResonanceCurve& curve) {
    // Extremes 0 and 10 give a margin of 0.2 and an axis from -0.2 to 10.2; a flat 5 gives 4.9 to
    // 5.1, a flat 0 gives -1 to 1.
    double margin = 0.02 * (curve.maximum - curve.minimum);
    // A flat response still needs an axis of some height.
    if (!(margin > 0)) margin = curve.maximum != 0 ? 0.02 * std::fabs(curve.maximum) : 1.0;
    return {curve.minimum - margin, curve.maximum + margin};
}

double ResonanceCursor(uint32_t resonanceHz, double axisMaximum) {
    const double at = static_cast<double>(resonanceHz);
    return at < axisMaximum ? std::trunc(at) : 1.1;
}

uint32_t CursorHz(double x) {
    // The negated test also catches NaN, whose conversion to an unsigned integer is undefined, as
    // is that of large negatives. Otherwise 99.5 reads 100 and 1.1 reads 1.
    if (!(x > 0)) return 0;
    return static_cast<uint32_t>(x + 0.5);
}

CResonanceEstimator::CResonanceEstimator(drive::CQd& qd, platform::Clock& clock) : qd_(qd), worker_(clock) {}

CResonanceEstimator::~CResonanceEstimator() {
    // Fenced first, then joined: Body uses result_ and mutex_, so its thread has to be over before
    // the members go.
    worker_.Fence();
    std::lock_guard join(joinMutex_);
    worker_.Join();
}

bool CResonanceEstimator::Start(uint32_t torque) {
    std::lock_guard join(joinMutex_);
    if (worker_.Running()) return false;
    // The thread of an ended run may still be unjoined. Its result is cleared next, so a new run
    // cannot hand out an old one.
    worker_.Join();
    {
        std::lock_guard lock(mutex_);
        result_ = Result{};
    }
    return worker_.Start(qd_, "Resonance estimator",
                         [this, torque](drive::CMoveWorker& w) { Body(w, torque); });
}

bool CResonanceEstimator::Stop(uint32_t maxMs) {
    std::lock_guard join(joinMutex_);
    if (worker_.StopWorker(maxMs)) return true;
    // Still finishing its step: nothing of it reaches the drive after this.
    worker_.Fence();
    return false;
}

CResonanceEstimator::Result CResonanceEstimator::TakeResult() {
    {
        std::lock_guard join(joinMutex_);
        // Joined before mutex_ is taken: Body needs mutex_ to publish its result, so joining while
        // holding it could deadlock.
        worker_.Join();
    }
    std::lock_guard lock(mutex_);
    Result out = std::move(result_);
    result_ = Result{};
    return out;
}

void CResonanceEstimator::Body(drive::CMoveWorker& w, uint32_t torque) {
    Result r;
    // Each return of Body goes through here, directly or by way of stopped or silent, so a result
    // is in place when the worker ends.
    auto finish = [&] {
        std::lock_guard lock(mutex_);
        result_ = std::move(r);
    };
    const auto stopped = [&] {
        r.stopped = true;
        finish();
    };
    char text[512];
    // The torque of the noise.
    const std::optional<int> wrote = w.Guarded([&] { return qd_.WriteCell("Estimator_Torque", torque); });
    if (!wrote) return stopped();
    if (*wrote != 0) {
        std::snprintf(text, sizeof text, "Error %d(0x%x) writing tuning parameters", *wrote,
                      static_cast<unsigned>(*wrote));
        r.message = text;
        const std::string why = qd_.LastErrorText();
        if (!why.empty()) r.message += ":\r\n" + why;
        return finish();
    }
    drive::CSystemManager& manager = qd_.SystemManager();
    std::string said;
    const std::optional<int> started =
        w.Guarded([&] { return static_cast<int>(manager.ExecuteCommand(kCommand, 1, 0, true, &said)); });
    if (!started) return stopped();
    if (*started != 0) {
        r.message = said.empty() ? "Error starting the resonance estimator" : said;
        return finish();
    }
    // The drive's own words, read each look: a drive that stopped answering is told at once.
    const auto silent = [&] {
        r.message = drive::NoAnswerText(drive::EndFailedRun(qd_, w, false, true).disabled);
        finish();
    };
    const int began = drive::WaitCommandStarted(w, [this] { return drive::ReadCommandValue(qd_); });
    // Tested ahead of the other negative values: a drive that does not answer gets a message,
    // while those count as a stop.
    if (began == drive::kNoAnswer) return silent();
    if (began < 0) return stopped();
    // The end: the command word back to 0, or the status that the response is ready.
    bool done = false;
    int failures = 0;
    // At most 31 looks with 30 sleeps of 333 ms between them: about 10 s, plus the time the reads
    // take.
    for (int look = 0; look <= kEndSteps && w.Run(); ++look) {
        uint32_t command = 0, status = 0;
        if (qd_.ReadCell("SystemManagerCommand", &command) != 0 ||
            qd_.ReadCell("SystemManagerStatus", &status) != 0) {
            // One failed look is tolerated, the second in a row ends the run; a good look sets the
            // count back.
            if (++failures >= 2) return silent();
        } else {
            failures = 0;
            if (command == 0 || status == kDoneStatus) {
                done = true;
                break;
            }
        }
        if (look < kEndSteps && !w.Sleep(kEndStepMs)) break;
    }
    // Tested before done, so a stop wins even when the response was just reported ready.
    if (!w.Run()) return stopped();
    if (!done) {
        // Nothing was estimated: the drive's command is ended and a drive still enabled disabled.
        r.message = drive::RunEndText("The resonance estimator did not finish in time.",
                                      drive::EndFailedRun(qd_, w, true));
        return finish();
    }
    uint32_t error = 0;
    if (qd_.ReadCell("SystemManagerError", &error) != 0) error = manager.ErrorValue();
    if (error != 0 && error != drive::CSystemManager::kCancelled) {
        uint32_t severity = 0;
        manager.GetErrorText(r.message, error, severity);
        if (r.message.empty())
            r.message = "The resonance estimator ended with error " + std::to_string(error) + ".";
        r.message = drive::RunEndText(r.message, drive::EndFailedRun(qd_, w, false));
        return finish();
    }
    // The size of the response, then the response.
    std::vector<uint32_t> values;
    // Filled in advance so that an item the call never reached does not pass for a successful 0.
    std::vector<int32_t> results(2, drive::kReadNotExecuted);
    const int code = qd_.ReadCells({"Estimator_Sample", "Estimator_Resolution"}, values, results);
    if (code != 0 || values.size() < 2) {
        std::snprintf(text, sizeof text, "Error %d(0x%x) reading Estimator FFT parameters", code,
                      static_cast<unsigned>(code));
        r.message = text;
        return finish();
    }
    for (size_t i = 0; i < 2; ++i)
        if (results[i] != 0) {
            r.message =
                std::string("Error reading ") + (i == 0 ? "Estimator_Sample" : "Estimator_Resolution");
            return finish();
        }
    const uint32_t n = values[0];
    // The upper limit also keeps the byte count n * 4 at 262144 or less, far from overflowing.
    if (n == 0 || n > kMaxSamples) {
        // A count no drive gives: nothing is sized by it.
        std::snprintf(text, sizeof text, "The drive reports %u Estimator FFT samples (1 to %u expected).", n,
                      kMaxSamples);
        r.message = text;
        return finish();
    }
    // The drive gives thousandths: a raw 250 is a step of 0.25 between samples.
    r.resolution = static_cast<double>(values[1]) / 1000.0;
    std::vector<float> samples(n, 0.0f);
    int moved = 0;
    std::string why;
    uint32_t resonance = 0;
    // Stays -1 unless the whole response arrived, as the estimate is read only then.
    int resonanceResult = -1;
    {
        // The response's upload and the estimate have the link to themselves: the background reads
        // wait meanwhile.
        const BackgroundReadsPaused paused(qd_);
        moved = qd_.UploadCell("Estimator_UploadF", samples.data(), n * 4);
        if (moved < 0)
            why = qd_.LastErrorText();
        else if (static_cast<uint32_t>(moved) >= n * 4)
            resonanceResult = qd_.ReadCell("Estimated_Resonance_Frequency", &resonance);
    }
    if (moved < 0) {
        r.message =
            "Error reading Estimator FFT data:\r\n" + (why.empty() ? "error " + std::to_string(moved) : why);
        return finish();
    }
    if (static_cast<uint32_t>(moved) < n * 4) {
        std::snprintf(
            text, sizeof text,
            "Error read less Estimator FFT data than expected:\r\nSamples expected: %u, received: %d", n,
            moved / 4);
        r.message = text;
        return finish();
    }
    // An estimate that could not be read does not fail the run: the curve is still delivered,
    // without a message.
    r.resonanceRead = resonanceResult == 0;
    r.resonance = resonance;
    r.samples = n;
    r.curve = MakeResonanceCurve(samples, r.resolution);
    finish();
}

}  // namespace scope
