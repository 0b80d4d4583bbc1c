#pragma once
// The scope graph's property dialog: the frame "Oscilloscope properties" with
// its tab control of five pages (graph, elements, cursors, annotations, tick
// formats). Every edit goes to the graph at once; OK and Cancel only close.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ControlHost.h"
#include "platform/ui/TabCtrl.h"
#include "scope/ScopeTypes.h"

class wxSpinEvent;

namespace controls {
class CColourPicker;
}

namespace scope {

class CScopeCtrl;

// A page of the tab control: a child window made of numbered controls.
class CScopePage : public platform::ui::ControlHost {
  public:
    CScopePage(CScopeCtrl& scope, std::vector<platform::ui::ControlSpec> controls);
    bool CreatePage(wxWindow* parent, const platform::ui::Rect& rect);
    // Shows the graph's present state.
    virtual void Fill() = 0;
    controls::CColourPicker* Picker(int id) const;
    // A value typed as the user types it: the control's text and its change notice.
    void Type(int id, const std::string& text);
    // A choice made in a list or combo, with its notice.
    void Choose(int id, int index);

  protected:
    bool OnInitDialog() override;
    void MakePicker(int id);
    long IntOf(int id) const;
    double DoubleOf(int id) const;
    void SetDouble(int id, double value);
    CScopeCtrl& scope_;
    bool filling_ = false;

  private:
    std::map<int, controls::CColourPicker*> pickers_;
};

class CScopeCtrlPpg : public CScopePage {
  public:
    enum : int {
        kTrackMode = 1101,
        kFrameStyle,
        kShowScrollBar,
        kCaption,
        kXLog,
        kYLog,
        kGridShow,
        kNx,
        kNy,
        kAxisShow,
        kXPos,
        kYPos,
        kXDiv,
        kYDiv,
        kPosition,
        kShowPopup,
        kFontSize,
        kPlotArea,
        kControlFrame,
        kGridColor,
        kAxisColor,
        kLabelColor,
        kXColor,
        kYColor,
    };
    explicit CScopeCtrlPpg(CScopeCtrl& scope);
    void Fill() override;
    void OnHelp();

  private:
    void OnGridShow();
    void OnAxisShow();
    void CopyColours();
};

class CScopeCtrlElementPpg : public CScopePage {
  public:
    enum : int {
        kList = 1201,
        kAdd,
        kDelete,
        kLineType,
        kPointType,
        kSolid,
        kLineColor,
        kPointColor,
        kWidth,
        kWidthSpin,
        kHide,
        kNormal,
        kZero,
        kInverted,
        kName,
        kOffset,
        kScale,
        kIdentify,
        kShowZero,
        kShowScale,
        kMedium,
        kAnchorZero,
    };
    explicit CScopeCtrlElementPpg(CScopeCtrl& scope);
    void Fill() override;

  private:
    void OnSpinEvent(wxSpinEvent& event);
    void SelectChosen();
    void FillList();
    void Apply(const std::function<void(CGraphElement&, ElementProps&)>& change);
};

class CScopeCtrlCursorPpg : public CScopePage {
  public:
    enum : int {
        kList = 1301,
        kAdd,
        kDelete,
        kStyle,
        kSnap,
        kLinked,
        kLineType,
        kVisible,
        kColor,
        kX,
        kY,
    };
    explicit CScopeCtrlCursorPpg(CScopeCtrl& scope);
    void Fill() override;

  private:
    void SelectChosen();
    void FillList();
};

class CScopeCtrlAnnoPpg : public CScopePage {
  public:
    enum : int {
        kList = 1401,
        kAdd,
        kDelete,
        kOrientation,
        kVisible,
        kTextColor,
        kBkColor,
        kCaption,
        kX,
        kY,
    };
    explicit CScopeCtrlAnnoPpg(CScopeCtrl& scope);
    void Fill() override;

  private:
    void SelectChosen();
    void FillList();
};

class CScopeCtrlFormatPpg : public CScopePage {
  public:
    enum : int { kAxis = 1501, kType, kTemplates, kFormat, kDefault };
    struct Template {
        const char* shown;
        const char* format;
    };
    // The templates of each type: Number, Exponential, Symbolic, Date, Time.
    static const std::vector<Template>& Templates(int type);
    explicit CScopeCtrlFormatPpg(CScopeCtrl& scope);
    void Fill() override;

  private:
    void FillTemplates(int type);
    bool XAxis() const;
};

// The tab control's pages: created with it, shown one at a time.
class CScopeCtrlPg {
  public:
    explicit CScopeCtrlPg(CScopeCtrl& scope);
    ~CScopeCtrlPg();
    void SetUp(platform::ui::TabCtrl* tab);
    void ShowPage(int index);
    int Shown() const { return shown_; }
    CScopeCtrlPpg& General() { return general_; }
    CScopeCtrlElementPpg& ElementsPage() { return elements_; }
    CScopeCtrlCursorPpg& CursorsPage() { return cursors_; }
    CScopeCtrlAnnoPpg& AnnotationsPage() { return annotations_; }
    CScopeCtrlFormatPpg& FormatPage() { return format_; }
    CScopePage& Page(int index);

  private:
    CScopeCtrlPpg general_;
    CScopeCtrlElementPpg elements_;
    CScopeCtrlCursorPpg cursors_;
    CScopeCtrlAnnoPpg annotations_;
    CScopeCtrlFormatPpg format_;
    platform::ui::TabCtrl* tab_ = nullptr;
    int shown_ = 0;
};

// "Oscilloscope properties": the frame of the tab control.
class CdlgOscPpg : public platform::ui::Dialog {
  public:
    enum : int { kTab = 1093 };
    explicit CdlgOscPpg(CScopeCtrl& scope);
    ~CdlgOscPpg() override;
    CScopeCtrlPg& Pages() { return pages_; }
    platform::ui::TabCtrl* Tab() const;
    // The dialog open now (for the program's scripted users and tests), or none.
    static CdlgOscPpg* Current();

  protected:
    bool OnInitDialog() override;

  private:
    CScopeCtrlPg pages_;
};

// What a double click on the graph opens.
void RunScopePropertyDialog(CScopeCtrl& scope);

}  // namespace scope
