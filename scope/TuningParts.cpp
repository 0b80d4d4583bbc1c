/*
 * Holds what the tuning pages share: the status strip, the RefSelector share, list parsing, and
 * helpers that run a system command and tell a failure. A page adds the strip's plain controls to
 * its specs, calls Create once those controls exist, and then Refresh with each new reading. Every
 * strip method copes with a field that was not created, so a page works on without it.
 */
#include "scope/TuningParts.h"

#include <charconv>

#include "controls/EditColor.h"
#include "controls/StaticColor.h"
#include "drive/DriveDescription.h"
#include "drive/DriveValueHelpers.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "platform/Prompt.h"
#include "scope/OscSheet.h"
#include "scope/TuningMoveGuard.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::DluRect;

std::vector<std::pair<std::string, uint32_t>> TuningList(drive::CQd& qd, const std::string& name) {
    std::vector<std::pair<std::string, uint32_t>> out;
    std::vector<std::string> titles, values;
    drive::CDriveDescription::GetSetupList(qd.DriveData(), name, titles, values, nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
    for (size_t i = 0; i < titles.size() && i < values.size(); ++i) {
        const std::string& text = values[i];
        // Only a leading number counts: "12 ms" gives 12, while an entry that starts with no
        // digits or does not fit is left out along with its title. A negative value keeps its bit
        // pattern, so "-1" becomes 0xFFFFFFFF.
        long value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end == text.data()) continue;
        out.emplace_back(titles[i], static_cast<uint32_t>(value));
    }
    return out;
}

void RefSelectorHold::Take() {
    if (held_) return;
    // The flag goes up before the sheet is called, so a second Take, even one made during that
    // call, acquires nothing more and one Give balances it.
    held_ = true;
    sheet_.AcquireRefSelectorGroup();
}

void RefSelectorHold::Give() {
    if (!held_) return;
    held_ = false;
    sheet_.ReleaseRefSelectorGroup(false);
}

void HoldOscSheet(CPS_Osc& sheet, bool hold) {
    LockSheetDuringMove(sheet, hold);
}

// y is the top of the strip in dialog units. The second row lies 16 lower, and labels sit 2 below
// their fields' top: with y = 100 the fields start at 100 and 116, the labels at 102 and 118.
void CTuningStatusStrip::AddControls(std::vector<platform::ui::ControlSpec>& specs, int y) {
    specs.emplace_back(IDC_POSITION_LABEL, ControlKind::Static, "Position:", 0, DluRect{7, y + 2, 34, 8});
    specs.emplace_back(IDC_POSITION, ControlKind::Static, "", 0, DluRect{42, y, 70, 12});
    specs.emplace_back(IDC_POSITION_UNIT, ControlKind::Static, "", 0, DluRect{115, y + 2, 40, 8});
    specs.emplace_back(IDC_STATE_LABEL, ControlKind::Static, "Drive status:", 0, DluRect{160, y + 2, 46, 8});
    specs.emplace_back(IDC_STATE, ControlKind::Static, "", 0, DluRect{208, y, 110, 12});
    specs.emplace_back(IDC_INFORMATION_LABEL, ControlKind::Static, "Drive information:", 0,
                       DluRect{7, y + 18, 64, 8});
    specs.emplace_back(IDC_INFORMATION, ControlKind::Static, "", 0, DluRect{72, y + 16, 300, 12});
}

void CTuningStatusStrip::Create(drive::ui::DrivePage& page) {
    // Set even when the coloured fields cannot be made, since Refresh needs the page to show the
    // position's unit.
    page_ = &page;
    wxWindow* parent = page.Item(IDC_POSITION) != nullptr ? page.Item(IDC_POSITION)->GetParent() : nullptr;
    if (parent == nullptr) return;
    auto field = [&](int id) -> controls::CStaticColor* {
        auto* f = new controls::CStaticColor();
        // A field that could not be created is deleted here and stays null, which the later
        // methods check.
        if (!f->CreateOverItem(parent, id, controls::CEditColor::kBlue, 0xFFFFFF)) {
            delete f;
            return nullptr;
        }
        return f;
    };
    position_ = field(IDC_POSITION);
    state_ = field(IDC_STATE);
    information_ = new controls::CEditColor();
    if (!information_->CreateOverItem(parent, IDC_INFORMATION)) {
        delete information_;
        information_ = nullptr;
    }
}

void CTuningStatusStrip::Refresh(drive::CQd& qd) {
    if (page_ == nullptr) return;
    // Stays empty when the drive has no valid position, so the field goes blank instead of keeping
    // an old reading. The state below works the same way.
    std::string position;
    if (const drive::CParamDw* cell = qd.CurrentSet().FindNamed("ActualPosition");
        cell != nullptr && cell->IsValid())
        qd.Units().ToUserUnits(drive::CUnitConversion::kPosition, cell->Value(), &position, true);
    if (position_ != nullptr && position_->Text() != position) position_->SetText(position);
    drive::ui::RefreshText(*page_, IDC_POSITION_UNIT,
                           qd.Units().SelectedLabel(drive::CUnitConversion::kPosition));
    std::string state;
    if (const drive::CParamDw& word = qd.StatuswordCell(); word.IsValid())
        drive::GetDriveStateName(drive::DriveStateFromStatusword(static_cast<int32_t>(word.Value())), state);
    if (state_ != nullptr && state_->Text() != state) state_->SetText(state);
}

void CTuningStatusStrip::SetInformation(const std::string& text) {
    if (information_ == nullptr) return;
    // Written only on a change, so repeating the same text on each tick leaves the control alone.
    if (information_->GetValue().utf8_string() != text) information_->ChangeValue(wxString::FromUTF8(text));
}

std::string CTuningStatusStrip::Information() const {
    return information_ != nullptr ? information_->GetValue().utf8_string() : std::string();
}

std::string CTuningStatusStrip::Position() const {
    return position_ != nullptr ? position_->Text() : std::string();
}

std::string CTuningStatusStrip::State() const {
    return state_ != nullptr ? state_->Text() : std::string();
}

std::string SystemManagerText(drive::CQd& qd, uint32_t error) {
    return qd.SystemManager().ResultText(error);
}

// A drive that stopped answering is told in the strip, without a box to close; any other failure
// gets an error box. Empty text means there is nothing to tell.
void TellRunFailure(CTuningStatusStrip& strip, const std::string& text, const char* title) {
    if (text.empty()) return;
    if (drive::IsNoAnswerText(text))
        strip.SetInformation(text);
    else
        platform::Prompts().MessageBox(text, title, platform::MB_OK | platform::MB_ICONERROR);
}

const char* TotalInertiaUnit(drive::CQd& qd) {
    // The escaped bytes are the UTF-8 form of the superscript two, so the text must be shown as
    // UTF-8.
    return qd.State().relativeInertia ? "Jm" : "g cm\xC2\xB2";
}

uint32_t RunSystemCommand(drive::CQd& qd, drive::ui::DrivePage& page, const std::string& name, int startOnly,
                          uint32_t option, bool quiet, std::string* text) {
    uint32_t result = 0;
    std::string said;
    // The command's result and text come back through the captured locals; the 0 returned only
    // ends the drive call. A caller that passes no text has none collected.
    drive::ui::DriveCall(qd, page.Wx()).Run([&] {
        result = qd.SystemManager().ExecuteCommand(name, startOnly, option, quiet,
                                                   text != nullptr ? &said : nullptr);
        return 0;
    });
    if (text != nullptr) *text = said;
    return result;
}

}  // namespace scope
