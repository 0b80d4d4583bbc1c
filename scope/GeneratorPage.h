#pragma once
// What the two "Function generator" pages share (the CiA 402 drive's and the system-manager
// drive's): the start question and its do-not-ask choice, the texts their workers hand to the
// window, and the status line's position and drive state.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "drive/ui/DrivePage.h"
#include "scope/TuningHost.h"

namespace drive {
class CParamDw;
}  // namespace drive

namespace scope {

class CPS_Osc;

class CGeneratorPage : public drive::ui::DrivePage, public CTuningSheetPage {
  public:
    // A start that has not come to rest this long after Stop is ended by a disable.
    static constexpr uint32_t kStopLimitMs = drive::kStopRestMs;

    CGeneratorPage(std::vector<platform::ui::ControlSpec> controls, std::vector<drive::ui::Binding> bindings,
                   drive::CQd& qd, CPS_Osc& sheet, drive::ui::Cycles cycles = {});

  protected:
    // The question before the motor moves, unless the user chose not to be asked (one choice for
    // both pages). True to go on.
    bool ConfirmStart(const char* question);
    // A worker's text (and caption) for the window: kept under its number, which is posted.
    void HandOver(const std::string& text, const std::string& caption = "");
    std::optional<std::pair<std::string, std::string>> TakeText(uintptr_t number);
    // The status line: the position in the user's unit (or the cell's read status) and its unit, and
    // the drive's state ("read error" once the drive stopped answering).
    void ShowPositionAndState(const drive::CParamDw* position, int positionId, int unitId, int stateId);
    // The status line's texts: the position (or its cell's read status) and the drive's state.
    std::string PositionText(const drive::CParamDw* position) const;
    std::string StateText() const;
    bool DriveSilent() const;

    drive::CQd& qd_;
    CPS_Osc& sheet_;
    // What the drive information line says of the last run's end, until the next start.
    std::string note_;

  private:
    std::mutex textMutex_;
    std::map<uintptr_t, std::pair<std::string, std::string>> texts_;
    uintptr_t nextText_ = 1;
};

}  // namespace scope
