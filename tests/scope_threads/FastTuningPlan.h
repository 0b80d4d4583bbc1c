#pragma once

#include "scope/FastTuningWork.h"

namespace scopetest {

// The fast tuning page's table for the simulated drive's description, as the page plans it.
inline scope::CFastTuningWork::Plan SimulatedDriveFastTuningPlan() {
    scope::CFastTuningWork::Plan plan;
    plan.table = {{"TuningDirection", 0},
                  {"TO_SpeedResponse", 2},
                  {"TO_Stiffness", 3},
                  {"TO_Filtro1", 1},
                  {"TO_Filtro2", 0},
                  {"TuningEndOption", 0},
                  {"TuningEndDeceleration", 0},
                  {"Estimator_Speed", 1591},
                  {"Estimator_Torque", 1000}};
    return plan;
}

}  // namespace scopetest
