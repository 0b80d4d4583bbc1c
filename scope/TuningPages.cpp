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

void RegisterTuningPages() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::vector<TuningPageEntry>& pages = TuningPageRegistry();
    // ---- estimators and tuning presets; each family's first one is where Tools > Tuning... opens ----
    pages.push_back(Entry<CPP_FastTuning>(true, {}, CPS_Osc::kPageTuning));
    pages.push_back(Entry<CPP_GainsCalc>(true));
    pages.push_back(Entry<CPP_TuningCurrent>(true));
    pages.push_back(Entry<CPP_Resonance>(true, CResonanceEstimator::kCommand));
    pages.push_back(Entry<CPP_InertiaEst>(true));
    pages.push_back(Entry<CPP_TuningConfiguration>(false, {}, CPS_Osc::kPageTuning));
    pages.push_back(Entry<CPP_TuningMotion>(false));
}

}  // namespace scope
