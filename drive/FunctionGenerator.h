#pragma once
// What the function generator pages send the drive, without their windows: the function
// generator's start, the single profile move with its set-point handshake, the worker of repeated
// moves and the stop worker. The workers run on a CMoveWorker: every write goes through its guard
// (none after the page's stop), every wait is cut in slices on its run flag and ends at a deadline,
// and failures come back as text (the page shows them; a worker never opens a window).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "drive/MoveWorker.h"

namespace drive {

class CQd;
class CUnitConversion;

// The "Apply to" codes of the CiA 402 drives' function generator page.
enum ApplyTo : int32_t {
    kApplyVelocity = 10,
    kApplyTorque = 20,
    kApplyPosition = 30,
    kApplyProfileVelocity = 40,
    kApplyProfilePosition = 50,
};

// The mode of operation an "Apply to" code runs in (0 for a code of none).
int32_t GeneratorMode(int32_t applyTo);

// The unit quantity of an "Apply to" code's amplitude (velocity 10, torque 20, position 30); -1
// for the others.
int GeneratorQuantity(int32_t applyTo);
// The amplitude in drive units: the typed number divided by the factor of the code's quantity,
// rounded half away from zero. None when the text is no number, the factor is 0 or the value does
// not fit 32 bits.
std::optional<int32_t> GeneratorAmplitude(double factor, const std::string& text);

// A step's "RefFrequenza": 1000 / duration in ms, truncated; 0 for a duration of 0 (or less).
int32_t StepFrequency(int32_t durationMs);

// The function generator's start: the code, the amplitude and the frequency (when the reference
// takes one) in one exchange, then "RefSelector". Empty when all four were written, else the
// page's text of the first failure ("'Apply to' write error", "Amplitude write error", the
// frequency's own text, "Reference write error").
struct CGeneratorStart {
    int32_t applyTo = 0;
    int32_t amplitude = 0;
    std::optional<int32_t> frequency;
    std::string frequencyError = "Frequency write error";
    int32_t reference = 0;
};
std::string StartFunctionGenerator(CQd& qd, const CGeneratorStart& start);

// The CiA 402 page's start once its checks passed, as it goes to the drive: the mode of operation
// of the "Apply to" code (an enabled drive is disabled for the change, asked first unless noAsk),
// then either the function generator's start, or the profile (acceleration, deceleration and type
// in one exchange), a velocity move's target velocity or a single move's velocity and target, and
// the enable. Every write goes through the calling thread's motion gate: a gate closed on the way
// sends nothing more, and the start is then cut (the closing side wrote the stop and the disable).
struct CCia402Start {
    int32_t applyTo = 0;
    bool noAsk = false;
    // The function generator's codes (10, 20, 30).
    CGeneratorStart generator;
    // Profile moves (40, 50).
    uint32_t acceleration = 0;
    uint32_t deceleration = 0;
    uint32_t profileType = 0;
    // The velocity move's target velocity; a single move's profile velocity when given.
    std::optional<uint32_t> velocity;
    // A position move goes once to its target; repeated moves write their own targets and enable.
    bool single = true;
    int32_t target = 0;
};
struct CStartOutcome {
    // The failure's text and caption; " " for one already told or declined by the user.
    std::string text;
    std::string caption;
    // The run's gate closed before the start was through.
    bool cut = false;
};
CStartOutcome WriteCia402Start(CQd& qd, const CCia402Start& start);

// The set-point handshake of a profile position move whose target is written: controlword 0x7F
// (relative) or 0x3F, the acknowledge (0x1000) awaited at most 2000 ms (a look every 100 ms, on
// the worker's run flag), then the controlword again without the new set-point bit. Empty when the
// drive acknowledged; "Set-point not acknowledged in time" when it did not (the move may still
// start: the page then stops it), or "controlword write error".
std::string SetPointHandshake(CQd& qd, CMoveWorker& worker, bool relative);

// Repeated moves: the distance in drive increments (converted from the user's unit by the page),
// the direction (0 forward, 1 backward, 2 forward and backward) and the delay between moves.
struct CRepeatedMoves {
    static constexpr uint32_t kPollMs = 500;
    // A move that does not reach its target in this time ends the run (the page stops the drive).
    static constexpr uint32_t kMoveLimitMs = 600000;
    int32_t distance = 0;
    int direction = 0;
    uint32_t delayMs = 0;
};
// The worker's body. fail(text) hands a failure to the page; the return tells how it ended:
// 0 the drive left operation enabled (or the page stopped it), 1 a failure.
int RunRepeatedMoves(CQd& qd, CMoveWorker& worker, const CRepeatedMoves& moves,
                     const std::function<void(const std::string&)>& fail);

// What stops a generator's motion: the value written, and how the drive shows the axis at rest.
struct CGeneratorStop {
    std::string name;
    uint32_t value = 0;
    // Empty: the statusword's target reached (0x400). Otherwise this variable back at 0 (the
    // reference of a system-manager drive, which the drive clears when its motion ended).
    std::string restVariable;
};
// The stop of the CiA 402 drives' page: by the mode display as the drive has it now (1:
// controlword 0x10F, 3: "TargetVelocity" 0, any other but -127: "RefSelector" 1; unreadable or
// -127: by the running "Apply to" code).
CGeneratorStop Cia402GeneratorStop(CQd& qd, int32_t applyTo);
// The stop of the system-manager drives' page: "RefSelector" 0, at rest once the drive clears it.
CGeneratorStop ManagerGeneratorStop();

// The stop worker of both generator pages: the stop value, then a look every 500 ms until the axis
// is at rest or the drive left operation enabled. A drive that does not come to rest within
// limitMs, whose stop value was refused, or that cannot be asked, is disabled (controlword 0).
// 0 at rest; 1 disabled (told through fail); 2 not even disabled (told through fail). Nothing is
// written once the page fenced the worker, and one text at most is told.
int RunGeneratorStop(CQd& qd, CMoveWorker& worker, const CGeneratorStop& stop, uint32_t limitMs,
                     const std::function<void(const std::string&)>& fail);

}  // namespace drive
