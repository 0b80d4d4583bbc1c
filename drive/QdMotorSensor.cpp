/*
 * Reads one drive cell and sorts the outcome into a state, keeping a missing cell apart from a
 * failed read.
 */
#include "drive/Qd.h"
#include "engine/EngineCodes.h"

namespace drive {

CQd::CMotorSensorRecord CQd::ReadMotorSensor() {
    // "Motorsensor": 0 none, 1 an encoder.
    CMotorSensorRecord record;
    uint32_t value = 0;
    const int rc = ReadCell("Motorsensor", &value);
    if (rc == engine::engine_code::kCellNotFound) {
        record.state = 1;
    } else if (rc != 0) {
        record.state = 2;
    } else if (value > 1) {
        record.state = 3;
    } else {
        record.state = 0;
        // Assigned only in state 0; a value of 2, for example, gives state 3 and leaves encoder as
        // constructed.
        record.encoder = value == 1;
    }
    return record;
}

}  // namespace drive
