/*
 * Puts the start question of the function generator pages, passes texts from worker threads to the
 * window and builds the position and state texts of the status line. A text handed over is stored
 * in a map under a running number, and only that number goes into the posted message; TakeText
 * removes the entry by it. One mutex guards both the map and the counter. The status texts are
 * made from the drive's cells on every call, with a cell's read status standing in for a value it
 * does not have.
 */
#include "scope/GeneratorPage.h"

#include "drive/DriveValueHelpers.h"
#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DriveBindings.h"
#include "drive/ui/MessageDialogs.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"

namespace scope {

CGeneratorPage::CGeneratorPage(std::vector<platform::ui::ControlSpec> controls,
                               std::vector<drive::ui::Binding> bindings, drive::CQd& qd, CPS_Osc& sheet,
                               drive::ui::Cycles cycles)
    : DrivePage("Function generator", std::move(controls), std::move(bindings), qd,
                "Tunova.chm::/ID_OSC_PAG_Stimulus.html", std::move(cycles)),
      qd_(qd),
      sheet_(sheet) {}

bool CGeneratorPage::ConfirmStart(const char* question) {
    drive::CDriveSettings& settings = qd_.Settings();
    // A nonzero DontDisplayStimulus counts as a yes, so no prompt appears.
    if (settings.DontDisplayStimulus != 0) return true;
    const int code =
        platform::Prompts().Custom(drive::kMessageDialogPrompt, {question, "Start button", "2"}, nullptr);
    const drive::ui::MessageBoxAnswer answer = drive::ui::InterpretMessageBoxCode(code);
    if (answer.suppress) settings.DontDisplayStimulus = 1;
    return answer.proceed;
}

void CGeneratorPage::HandOver(const std::string& text, const std::string& caption) {
    uintptr_t number = 0;
    {
        // The number is drawn and the text stored under one lock, so two workers cannot get the
        // same number. The lock ends before the post, and the entry is already in the map when the
        // message arrives.
        std::lock_guard<std::mutex> lock(textMutex_);
        number = nextText_++;
        texts_[number] = {text, caption};
    }
    platform::PostMessage(Handle(), foundation::kGeneratorErrorMessage, number, 0);
}

std::optional<std::pair<std::string, std::string>> CGeneratorPage::TakeText(uintptr_t number) {
    std::lock_guard<std::mutex> lock(textMutex_);
    const auto found = texts_.find(number);
    // A number that was never handed out, or whose text was already taken, gives nullopt.
    if (found == texts_.end()) return std::nullopt;
    std::pair<std::string, std::string> text = std::move(found->second);
    texts_.erase(found);
    return text;
}

bool CGeneratorPage::DriveSilent() const {
    return qd_.StatuswordCell().Status() == drive::kCellReadError;
}

std::string CGeneratorPage::PositionText(const drive::CParamDw* position) const {
    std::string text;
    // A null pointer is treated like a nonexistent cell, so callers may pass a position the drive
    // lacks. A status without a case of its own leaves the text empty.
    switch (position != nullptr ? position->Status() : uint8_t{drive::kCellNonexistent}) {
        case drive::kCellValid:
            qd_.Units().ToUserUnits(drive::CUnitConversion::kPosition, position->Value(), &text, true);
            break;
        case drive::kCellNonexistent:
            text = "nonexistent";
            break;
        case drive::kCellReadError:
            text = "read error";
            break;
        default:
            break;
    }
    return text;
}

std::string CGeneratorPage::StateText() const {
    // Checked first because the statusword's value is decoded below, and after a read error it
    // would not show the present state.
    if (DriveSilent()) return "read error";
    std::string state;
    drive::GetDriveStateName(
        drive::DriveStateFromStatusword(static_cast<int32_t>(qd_.StatuswordCell().Value())), state);
    return state;
}

void CGeneratorPage::ShowPositionAndState(const drive::CParamDw* position, int positionId, int unitId,
                                          int stateId) {
    drive::ui::RefreshText(*this, positionId, PositionText(position));
    drive::ui::RefreshText(*this, unitId, qd_.Units().SelectedLabel(drive::CUnitConversion::kPosition));
    drive::ui::RefreshText(*this, stateId, StateText());
}

}  // namespace scope
