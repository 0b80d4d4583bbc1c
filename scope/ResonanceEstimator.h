#pragma once
// The resonance estimator without its window: the drive excites the mechanics with white-noise
// torque and computes their frequency response, which the worker uploads. The worker touches no
// window: the page sees its end on its timer and takes the result.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "platform/Clock.h"

namespace drive {
class CQd;
}  // namespace drive

namespace scope {

// The frequency response as drawn: frequency[i] = 1 + i × resolution, amplitude[i] the sample,
// and the amplitudes' true extremes.
struct ResonanceCurve {
    std::vector<double> frequency, amplitude;
    double minimum = 0, maximum = 0;
};
ResonanceCurve MakeResonanceCurve(const std::vector<float>& samples, double resolution);
// The left axis around the amplitudes, 2 % above and below; a flat response gets a height too.
std::pair<double, double> AmplitudeRange(const ResonanceCurve& curve);
// Where the cursor goes for the estimated resonance: on it (whole Hz) while it lies left of the
// axis maximum, else at 1.1 Hz.
double ResonanceCursor(uint32_t resonanceHz, double axisMaximum);
// The cursor's reading: x rounded to whole Hz.
uint32_t CursorHz(double x);

class CResonanceEstimator {
  public:
    static constexpr const char* kCommand = "SYS_CV_TN_STIMATORE_F";
    static constexpr uint32_t kDoneStatus = 1307;
    static constexpr int kStartSteps = 30, kStartStepMs = 100;
    static constexpr int kEndSteps = 30, kEndStepMs = 333;
    // More samples than a drive computes: the count is taken as wrong.
    static constexpr uint32_t kMaxSamples = 65536;

    struct Result {
        // Empty when the run succeeded or was stopped.
        std::string message;
        bool stopped = false;
        uint32_t samples = 0;
        double resolution = 0;
        bool resonanceRead = false;
        uint32_t resonance = 0;
        ResonanceCurve curve;
    };

    explicit CResonanceEstimator(drive::CQd& qd, platform::Clock& clock = platform::SystemClock());
    ~CResonanceEstimator();
    CResonanceEstimator(const CResonanceEstimator&) = delete;
    CResonanceEstimator& operator=(const CResonanceEstimator&) = delete;

    // False when a run is under way.
    bool Start(uint32_t torque);
    bool Running() const { return worker_.Running(); }
    // Clears the run flag and waits at most maxMs for the worker; true when it has ended. A worker
    // not ended by then writes nothing more (a write it has begun is waited for) and is joined by
    // the next Start, TakeResult or the destructor. Not on the window thread: the worker may be
    // waiting on the drive.
    bool Stop(uint32_t maxMs);
    // The result of the run that ended (joins the worker); once.
    Result TakeResult();

  private:
    void Body(drive::CMoveWorker& worker, uint32_t torque);

    drive::CQd& qd_;
    std::mutex mutex_;
    // The worker is joined by whichever thread ends or takes the run first: one at a time.
    std::mutex joinMutex_;
    Result result_;
    drive::CMoveWorker worker_;
};

}  // namespace scope
