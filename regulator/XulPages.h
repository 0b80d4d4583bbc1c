#pragma once
// The grid pages of the regulator setup window ("Xul", "Alternator", "Control", "Regulator",
// "Diagnostic") and its small "Tuning" page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "regulator/XulPage.h"

namespace regulator {

// Control ids of the pages.
enum : int {
    IDC_XUL_FACTORY_GRID = 2101,
    IDC_XUL_SAVE_FACTORY = 2102,
    IDC_XUL_SAVE_HW_INFO = 2103,
    IDC_XUL_ALTERNATOR_GRID = 2111,
    IDC_XUL_RECALC_USER = 2112,
    IDC_XUL_DELETE_ALTERNATOR = 2113,
    IDC_XUL_CONTROL_MODE_GROUP = 2121,
    IDC_XUL_CONTROL_MODE = 2122,
    IDC_XUL_FILTER_GROUP = 2123,
    IDC_XUL_CONTROL_GRID = 2124,
    IDC_XUL_REGULATOR_GRID = 2141,
    IDC_XUL_TUNING_RATED_LABEL = 2151,
    IDC_XUL_TUNING_RATED = 2152,
    IDC_XUL_TUNING_MIN_LABEL = 2153,
    IDC_XUL_TUNING_MIN = 2154,
    IDC_XUL_TUNING_DEFAULT = 2155,
    IDC_XUL_TUNING_LOOP = 2156,
    IDC_XUL_TUNING_REGULATOR = 2157,
    IDC_XUL_DIAGNOSTIC_GRID = 2171,
};

// A grid page whose buttons and value cells only a user of a given access level uses.
class CXulAccessPage : public CXulGridPage {
  public:
    struct Command {
        int button = 0;
        std::string command;  // the drive's system command
        bool ruled = true;    // enabled by the access rule (else left as created)
    };
    CXulAccessPage(std::string caption, std::vector<platform::ui::ControlSpec> controls,
                   CXulSetupOwner& owner, Options options, std::string condition,
                   std::vector<Command> commands);

    // Buttons enabled and value cells editable (white) exactly when the current user meets the
    // condition; otherwise read-only and grey, also for variables the drive would write.
    void ApplyAccess() override;
    bool AccessGranted() const;

  protected:
    bool OnInitDialog() override;

  private:
    std::string condition_;
    std::vector<Command> commands_;
};

// "Xul": the factory's own values ("F" users), saved by the drive's factory commands.
class CPP_XulFactory : public CXulAccessPage {
  public:
    explicit CPP_XulFactory(CXulSetupOwner& owner);
};

// "Alternator": the alternator's data ("I" users), recalculated or deleted by the drive.
class CPP_XulAlternator : public CXulAccessPage {
  public:
    explicit CPP_XulAlternator(CXulSetupOwner& owner);
};

// "Control": the control mode, chosen in a list, and the "Extra\Control" values.
class CPP_XulControl : public CXulGridPage {
  public:
    explicit CPP_XulControl(CXulSetupOwner& owner);
    ~CPP_XulControl() override;

    // The value of the selected control mode (none when nothing is selected).
    std::optional<int32_t> SelectedMode() const;

  protected:
    bool OnInitDialog() override;
    void RefreshValues() override;
    std::vector<CellRead> LeadingCells() override;
    std::vector<BatchWrite> ExtraWrites(std::vector<std::string>& skipped) override;

  private:
    std::string modeName_;
    bool modeKnown_ = false;
    uint32_t modeSize_ = 4;
    bool modeSigned_ = false;
    std::map<int32_t, std::string> modes_;
    drive::CParamDw modeCell_;
};

// "Regulator": the "Extra\Regulator" values.
class CPP_XulRegulator : public CXulGridPage {
  public:
    explicit CPP_XulRegulator(CXulSetupOwner& owner);
};

// "Diagnostic": the "Extra\Diagnostic" values, shown only and refreshed at every tick.
class CPP_XulDiagnostic : public CXulGridPage {
  public:
    explicit CPP_XulDiagnostic(CXulSetupOwner& owner);
};

// "Tuning": the two response times of the regulator's tuning and its three tuning commands.
class CPP_XulTuning : public CXulPage {
  public:
    static constexpr const char* kRatedVariable = "TuningResponseTimeRated";
    static constexpr const char* kMinimumVariable = "TuningResponseTimeMin";

    explicit CPP_XulTuning(CXulSetupOwner& owner);
    ~CPP_XulTuning() override;

    // Both times in one exchange: the last failure's code, 0 when both were written; -1 when
    // the write rule refused (nothing written).
    int WriteTimes();
    // The keyboard focus leaves the fields: the next tick shows the drive's values, and a field
    // entered again starts a new edit.
    void CancelEdit() override;

  protected:
    bool OnInitDialog() override;
    void RefreshValues() override;
    std::vector<CellRead> Cells() override;

  private:
    struct Time {
        Time(const char* v, int l, int e) : variable(v), label(l), edit(e) {}
        const char* variable;
        int label;
        int edit;
        uint32_t size = 4;
        bool isSigned = false;
        drive::CParamDw cell;
    };
    void RunCommand(const char* command, bool writeFirst);

    Time times_[2];
};

// Runs a system command of the drive off the window thread; the drive's system manager tells the
// user what failed. 0 when done.
int RunSystemCommand(drive::CQd& qd, wxWindow* parent, const std::string& command);

}  // namespace regulator
