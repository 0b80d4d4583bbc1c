#include "scope/TuningPages.h"

#include <memory>

#include "scope/FastTuningPage.h"
#include "scope/GainsCalcPage.h"
#include "scope/InertiaEstPage.h"
#include "scope/OscSheet.h"
#include "scope/ResonanceEstimator.h"
#include "scope/ResonancePage.h"
#include "scope/TuningConfigurationPage.h"
#include "scope/TuningCurrentPage.h"
#include "scope/TuningMotionPage.h"

namespace scope {

namespace {

template <typename Page>
TuningPageEntry Entry(bool systemManager, std::string requiredCommand = {}, int startCode = 0) {
    TuningPageEntry entry;
    entry.systemManager = systemManager;
    entry.requiredCommand = std::move(requiredCommand);
    entry.startCode = startCode;
    entry.make = [](drive::CQd& qd, CPS_Osc& sheet) -> std::unique_ptr<platform::ui::PropertyPage> {
        return std::make_unique<Page>(qd, sheet);
    };
    return entry;
}

}  // namespace

std::vector<TuningPageEntry> TuningPageEntries() {
    // The variables the fast tuning and inertia estimator runs write before their commands.
    const std::vector<std::string> estimatorOptions = {"TuningDirection", "Estimator_Speed",
                                                       "Estimator_Torque"};
    std::vector<TuningPageEntry> pages;
    // ---- estimators and tuning presets; each family's first one is where Tools > Tuning... opens ----
    // Fast tuning sets the loops to their factory tuning first; its defaults button does only that.
    pages.push_back(Entry<CPP_FastTuning>(true, "SYS_CV_TN_FACTORY_LOOP_TUNING", CPS_Osc::kPageTuning));
    pages.back().requiredVariables = estimatorOptions;
    pages.push_back(Entry<CPP_GainsCalc>(true));
    pages.push_back(Entry<CPP_TuningCurrent>(true));
    pages.push_back(Entry<CPP_Resonance>(true, CResonanceEstimator::kCommand));
    pages.push_back(Entry<CPP_InertiaEst>(true, "SYS_CV_TN_STIMATORE_J"));
    pages.back().requiredVariables = estimatorOptions;
    pages.push_back(Entry<CPP_TuningConfiguration>(false, {}, CPS_Osc::kPageTuning));
    pages.push_back(Entry<CPP_TuningMotion>(false));
    return pages;
}

void RegisterTuningPages() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::vector<TuningPageEntry>& pages = TuningPageRegistry();
    for (TuningPageEntry& entry : TuningPageEntries()) pages.push_back(std::move(entry));
}

}  // namespace scope
