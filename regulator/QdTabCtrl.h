#pragma once
// The tab control of the regulator setup window: it owns the window's eight pages, creates them as
// children of the window and shows the page of the chosen tab over its own display area. A tab
// disabled while a page edits can't be chosen.

#include <array>

#include "controls/TabCtrlWithDisable.h"
#include "regulator/XulErrors.h"
#include "regulator/XulPages.h"
#include "regulator/XulVF.h"

namespace regulator {

class QdTabCtrl : public controls::CDisableTab {
  public:
    // Tab indexes, in the order of the tabs.
    enum : int { kFactory = 0, kAlternator, kControl, kVF, kRegulator, kTuning, kErrors, kDiagnostic, kTabs };

    explicit QdTabCtrl(CXulSetupOwner& owner);
    ~QdTabCtrl() override;

    // Creates the eight pages as children of the tab's parent and inserts the tabs.
    bool Init();
    // Hides every page, places them over the display area and shows the current tab's page.
    void LayoutPages();
    // The page of a tab (null for an index of 8 or more).
    CXulPage* Page(int index);
    CXulPage* CurrentPage() { return Page(GetCurSel()); }

    CPP_XulFactory& Factory() { return factory_; }
    CPP_XulAlternator& Alternator() { return alternator_; }
    CPP_XulControl& Control() { return control_; }
    CPP_XulVF& VF() { return vf_; }
    CPP_XulRegulator& Regulator() { return regulator_; }
    CPP_XulTuning& Tuning() { return tuning_; }
    CPP_XulErrors& Errors() { return errors_; }
    CPP_XulDiagnostic& Diagnostic() { return diagnostic_; }

    // The pages' windows go (their groups first); the window calls it as it goes.
    void DestroyPages();

  private:
    // The display area in the parent's client coordinates, widened as the pages cover the frame.
    wxRect PageArea(int bottomGrowth) const;
    void OnSize(wxSizeEvent& event);

    // In the window's member order.
    CPP_XulAlternator alternator_;
    CPP_XulControl control_;
    CPP_XulVF vf_;
    CPP_XulDiagnostic diagnostic_;
    CPP_XulErrors errors_;
    CPP_XulFactory factory_;
    CPP_XulRegulator regulator_;
    CPP_XulTuning tuning_;
};

}  // namespace regulator
