/*
 * Owns the eight setup pages as members and keeps their windows over the tab's display area. Init
 * creates the windows and inserts the tabs; after that, a change of tab runs LayoutPages through
 * selChange, and a change of size runs OnSize. Page maps a tab index to its page, so tab order and
 * member order can differ.
 */
#include "regulator/QdTabCtrl.h"

namespace regulator {

QdTabCtrl::QdTabCtrl(CXulSetupOwner& owner)
    : alternator_(owner),
      control_(owner),
      vf_(owner),
      diagnostic_(owner),
      errors_(owner),
      factory_(owner),
      regulator_(owner),
      tuning_(owner) {
    selChange = [this] { LayoutPages(); };
}

QdTabCtrl::~QdTabCtrl() {
    DestroyPages();
}

bool QdTabCtrl::Init() {
    wxWindow* parent = GetParent();
    if (parent == nullptr) return false;
    bool created = true;
    // Create stands before "&& created", so one failed page does not keep the later ones from
    // being created.
    for (CXulPage* page : std::array<CXulPage*, kTabs>{&alternator_, &control_, &vf_, &diagnostic_, &errors_,
                                                       &factory_, &regulator_, &tuning_})
        created = page->Create(parent) && created;
    for (int i = 0; i < kTabs; ++i) InsertItem(i, Page(i)->Caption());
    SetCurSel(0);
    Bind(wxEVT_SIZE, &QdTabCtrl::OnSize, this);
    return created;
}

CXulPage* QdTabCtrl::Page(int index) {
    switch (index) {
        case kFactory:
            return &factory_;
        case kAlternator:
            return &alternator_;
        case kControl:
            return &control_;
        case kVF:
            return &vf_;
        case kRegulator:
            return &regulator_;
        case kTuning:
            return &tuning_;
        case kErrors:
            return &errors_;
        case kDiagnostic:
            return &diagnostic_;
        default:
            return nullptr;
    }
}

// wxRect built from two points includes both corners: display left 4 and right 300 give x from 1
// to 300, a width of 300.
wxRect QdTabCtrl::PageArea(int bottomGrowth) const {
    const platform::ui::Rect display = DisplayRect();
    const wxPoint at = GetPosition();
    // Over the frame's inner edges, as the pages of the window's own layout lie.
    return wxRect(wxPoint(at.x + display.left - 3, at.y + display.top - 1),
                  wxPoint(at.x + display.right + 1 - 1, at.y + display.bottom + bottomGrowth - 1));
}

void QdTabCtrl::LayoutPages() {
    for (int i = 0; i < kTabs; ++i) Page(i)->Show(false);
    const wxRect area = PageArea(2);
    for (int i = 0; i < kTabs; ++i)
        if (CXulPage* page = Page(i); page->IsAlive()) {
            page->Wx()->SetSize(area);
            page->Wx()->Raise();
        }
    // With no tab selected, Page gets an index outside its cases and returns null, so all pages
    // stay hidden.
    if (CXulPage* current = CurrentPage()) current->Show(true);
}

void QdTabCtrl::OnSize(wxSizeEvent& event) {
    // Skip lets the tab control's own size handling run as well. Only the current page is resized
    // here; the others get their area from LayoutPages.
    event.Skip();
    CXulPage* current = CurrentPage();
    if (current == nullptr || !current->IsAlive()) return;
    current->Wx()->SetSize(PageArea(1));
    current->Wx()->Refresh();
}

void QdTabCtrl::DestroyPages() {
    for (int i = 0; i < kTabs; ++i) Page(i)->DestroyWindow();
}

}  // namespace regulator
