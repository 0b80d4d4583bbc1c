// The write half of the I/O settings tab: the checks before anything goes out, the order in which
// the words and functions reach the drive, and the peer tool's update settings.
#include <optional>

#include <wx/combobox.h>

#include "config/AnalogInputSettings.h"
#include "config/HostConfiguration.h"
#include "config/IoSettingsDlg.h"
#include "config/IoWriteSupport.h"
#include "drive/Parametri.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace config {

namespace {

constexpr const char* kCaption = "I/O settings";
constexpr const char* kGpioStart = "SYS_CV_GPIO_SETUP_START";
constexpr const char* kGpioEnd = "SYS_CV_GPIO_SETUP_END";

void Refuse(const std::string& text) {
    platform::Prompts().MessageBox(text, "Write", platform::MB_OK | platform::MB_ICONWARNING);
}

// A whole number typed into a field of the tool's update settings.
std::optional<int32_t> WholeNumber(const std::string& text) {
    const std::optional<double> number = drive::ParseFieldNumber(text);
    if (!number || *number != static_cast<double>(static_cast<int64_t>(*number)) || *number < -2147483648.0 ||
        *number > 2147483647.0)
        return std::nullopt;
    return static_cast<int32_t>(*number);
}

// The write on a worker, in the order the drive takes it: the words, then the functions (framed
// by the GPIO set-up commands, or on a disabled drive in the mode that takes I/O changes), then
// the level, then the time. The first failure is reported and ends it; what went before stays
// written.
class IoWriteSequence {
  public:
    IoWriteSequence(drive::CQd& qd, bool offline) : qd_(qd), offline_(offline) {
        manager_ = qd.Identity().systemManager;
    }

    int Run(const IoWritePlan& plan, const IoWriteCells& cells) {
        if (plan.mask && !Word("DebounceInputMask", *plan.mask, cells.mask, "Debounce mask write error"))
            return 1;
        if (plan.termination && !Word("TerminationValue", *plan.termination, cells.termination,
                                      "Termination resistance value write error"))
            return 1;
        if (!plan.functions.empty())
            if (const int rc = Functions(plan.functions); rc != 0) return rc;
        if (plan.polarity)
            if (const int rc = Level(*plan.polarity, cells.polarity); rc != 0) return rc;
        if (CloseFrame() != 0) return 1;
        if (plan.debounceTime &&
            !Word("DebounceInputValue", *plan.debounceTime, cells.debounce, "Debounce write error"))
            return 1;
        return 0;
    }

    // What the drive took, to be shown once the worker is done.
    int written = 0;
    std::vector<std::pair<drive::CParamDw*, uint32_t>> taken;

  private:
    int Write(const std::string& name, uint32_t value, drive::CParamDw* cell) {
        const int result = qd_.WriteCell(name, value);
        if (result == 0) {
            ++written;
            if (cell != nullptr) taken.emplace_back(cell, value);
        }
        return result;
    }
    bool Word(const std::string& name, uint32_t value, drive::CParamDw* cell, const char* failure) {
        const int result = Write(name, value, cell);
        if (result != 0)
            drive::ui::ReportDriveError(qd_, drive::ui::TakeDriveFailure(qd_, result), failure,
                                        drive::kSeverityError, kCaption);
        return result == 0;
    }
    int Functions(const std::vector<IoWritePlan::Function>& functions) {
        if (const int answer = manager_ ? OpenFrame(true) : DisableForChange(); answer != 0) return answer;
        for (const IoWritePlan::Function& f : functions) {
            const int result = Write(f.variable, f.code, f.cell);
            if (result == 0) continue;
            qd_.ReportWriteError(1,
                                 f.variable + " write error; the following value has not been written: " +
                                     std::to_string(f.code),
                                 result);
            return Abort(1);
        }
        return 0;
    }
    int Level(uint32_t word, drive::CParamDw* cell) {
        if (const int answer = manager_ ? OpenFrame(false) : DisableForChange(); answer != 0) return answer;
        const int result = Write("PolarityInputValue", word, cell);
        if (result == 0) return 0;
        if (manager_)
            drive::ui::ReportDriveError(qd_, drive::ui::TakeDriveFailure(qd_, result),
                                        "Active value write error!", drive::kSeverityError, kCaption);
        else
            qd_.ReportWriteError(1, "Active value write error!", result);
        return Abort(1);
    }
    // Online without the drive's system commands: a disabled drive in the mode that takes I/O
    // changes, asked once.
    int DisableForChange() {
        if (offline_ || manager_ || disabled_) return 0;
        disabled_ = true;
        if (const int answer = ConfirmDisableDriveNow(qd_); answer != 0) return answer;
        return qd_.RestoreModeOfOperation(-127, false) != 0 ? 1 : 0;
    }
    int OpenFrame(bool ask) {
        if (offline_ || !manager_ || frameOpen_) return 0;
        if (qd_.SystemManager().ExecuteCommand(kGpioStart, 1) != 0) return 1;
        frameOpen_ = true;
        if (ask)
            if (const int answer = ConfirmDisableDriveNow(qd_); answer != 0) return Abort(answer);
        return 0;
    }
    int CloseFrame() {
        if (!frameOpen_) return 0;
        frameOpen_ = false;
        return qd_.SystemManager().ExecuteCommand(kGpioEnd, 0) == 0 ? 0 : 1;
    }
    int Abort(int code) {
        CloseFrame();
        return code;
    }

    drive::CQd& qd_;
    bool offline_;
    bool manager_ = false;
    bool frameOpen_ = false;
    bool disabled_ = false;
};

}  // namespace

bool CdlgIoSettings::CheckTyped() {
    if (functions_ && IsItemShown(IDC_IO_DEBOUNCE_TIME)) {
        const std::string text = GetItemText(IDC_IO_DEBOUNCE_TIME);
        if (!drive::IsStatusEntry(text) && !DebounceTimeRaw(text, resolution_)) {
            Refuse("Debounce time: '" + text + "' is no time in milliseconds. Nothing was written.");
            FocusItem(IDC_IO_DEBOUNCE_TIME);
            return false;
        }
    }
    if (!peer_) return true;
    const struct {
        int combo, id;
        const char* name;
    } fields[] = {{IDC_IO_DO_UPDATE, IDC_IO_DO_REFRESH, "Digital outputs refresh time"},
                  {IDC_IO_DO_UPDATE, IDC_IO_DO_SYNC, "Digital outputs sync counter"},
                  {IDC_IO_AI_UPDATE, IDC_IO_AI_REFRESH, "Analog input refresh time"},
                  {IDC_IO_AI_UPDATE, IDC_IO_AI_SYNC, "Analog input sync counter"}};
    for (const auto& field : fields) {
        int mode = 0;
        const std::vector<int>& values = field.combo == IDC_IO_DO_UPDATE ? outputValues_ : analogValues_;
        if (!IsItemShown(field.id) || !UpdateModeSelected(field.combo, values, &mode)) continue;
        const std::string text = GetItemText(field.id);
        if (!WholeNumber(text)) {
            Refuse(drive::RefusedWholeNumber(field.name, text, -2147483648.0, 2147483647.0).value_or(""));
            FocusItem(field.id);
            return false;
        }
    }
    return true;
}

int CdlgIoSettings::WriteUpdateSettings() {
    drive::CQd& qd = Drive();
    if (!CheckTyped()) return 1;
    bool missing = false;
    {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        foundation::CXmlNode& root = link.m_pendingConfiguration.Root();
        root.Copy(&link.m_configuration.Root());
        int mode = 0;
        if (UpdateModeSelected(IDC_IO_DO_UPDATE, outputValues_, &mode)) {
            foundation::CXmlNode* output = nullptr;
            for (foundation::CXmlNode* child : root.Children())
                if (child->Name() == "DIGITAL_OUTPUT") {
                    output = child;
                    break;
                }
            if (output == nullptr) {
                missing = true;
            } else {
                output->SetAttribute("UpdatedOn", std::to_string(mode));
                output->SetAttribute(
                    "RefreshTime", std::to_string(WholeNumber(GetItemText(IDC_IO_DO_REFRESH)).value_or(-1)));
                output->SetAttribute("SyncCounter",
                                     std::to_string(WholeNumber(GetItemText(IDC_IO_DO_SYNC)).value_or(-1)));
            }
        }
        if (!missing && analogUpdate_ && UpdateModeSelected(IDC_IO_AI_UPDATE, analogValues_, &mode)) {
            AnalogInputUpdate update;
            update.updatedOn = mode;
            update.refreshTime = WholeNumber(GetItemText(IDC_IO_AI_REFRESH)).value_or(-1);
            update.syncCounter = WholeNumber(GetItemText(IDC_IO_AI_SYNC)).value_or(-1);
            missing = WriteAnalogInputSettings(root, 0, update) != kAnalogInputFound;
        }
    }
    if (missing) {
        Refuse(
            "The peer tool's configuration has no element for these update settings. Nothing was written.");
        return 2;
    }
    return OfferHostConfiguration(qd, Wx()) == 0 ? 0 : 1;
}

bool CdlgIoSettings::CheckWriteRules() {
    if (!CheckTyped()) return false;
    // The rules between the functions of the page, before anything is written.
    const auto choices = Choices();
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        const std::string clash = CheckDependency(r, false);
        if (!clash.empty()) {
            Refuse(clash + "\nWrite operation aborted");
            return false;
        }
    }
    if (const std::optional<size_t> clash = FindExclusiveClash(choices)) {
        Refuse(choices[*clash].shownText +
               ": only one I/O with this functionality is permitted. Write operation aborted");
        return false;
    }
    return true;
}

IoWritePlan CdlgIoSettings::PlanWrite(std::vector<std::string>& skipped) {
    const bool offline = Drive().IsOffline();
    IoWritePlan plan;
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        const Row& row = rows_[r];
        if (row.io == nullptr || row.io->readOnly != 0) continue;
        const int index = SelectedIndex(r);
        if (index < 0) {
            if (IsItemEnabled(kIoFunctionIds[r])) skipped.push_back(row.io->hardwareName + " function");
            continue;
        }
        // The fixed enable input is never the drive's to change, only the parameter file's.
        if (row.special && !offline) continue;
        const uint32_t code = row.codes[static_cast<size_t>(index)];
        const auto held = row.io->state.Read();
        if (held.status != drive::kCellValid || held.value != code)
            plan.functions.push_back({row.io->vocabularyName, code, &row.io->state});
    }
    // A word is built only from the value the drive gave: rows that show no value keep their bit.
    auto word = [&](const std::array<int, kIoRowsPerPage>& ids, drive::CParamDw& cell, const char* field,
                    std::optional<uint32_t>& out) {
        IoRowBits bits;
        bool shown = false;
        for (size_t r = 0; r < kIoRowsPerPage; ++r)
            if (rows_[r].io != nullptr && IsItemShown(ids[r])) {
                bits[r] = IsItemChecked(ids[r]) == 1;
                shown = true;
            }
        if (!shown) return;
        const auto held = cell.Read();
        if (held.status != drive::kCellValid) {
            if (held.status != drive::kCellNonexistent) skipped.push_back(field);
            return;
        }
        const uint32_t next = ApplyIoBits(held.value, first_, bits);
        if (next != held.value) out = next;
    };
    word(kIoDebounceIds, Mask(), "Debounce", plan.mask);
    word(kIoTerminationIds, termination_, "Termination", plan.termination);
    {
        IoRowBits bits;
        bool shown = false;
        for (size_t r = 0; r < kIoRowsPerPage; ++r) {
            if (rows_[r].io == nullptr || !IsItemShown(kIoLowIds[r])) continue;
            shown = true;
            if (IsItemChecked(kIoLowIds[r]) == 1)
                bits[r] = true;
            else if (IsItemChecked(kIoHighIds[r]) == 1)
                bits[r] = false;
            else
                skipped.push_back(rows_[r].io->hardwareName + " active level");
        }
        const auto held = Polarity().Read();
        if (shown && held.status != drive::kCellValid)
            skipped.push_back("Active level");
        else if (shown && ApplyIoBits(held.value, first_, bits) != held.value)
            plan.polarity = ApplyIoBits(held.value, first_, bits);
    }
    if (functions_ && IsItemShown(IDC_IO_DEBOUNCE_TIME)) {
        const std::string text = GetItemText(IDC_IO_DEBOUNCE_TIME);
        if (drive::IsStatusEntry(text)) {
            if (text != drive::kNonexistentText) skipped.push_back("Debounce time");
        } else if (const std::optional<uint32_t> raw = DebounceTimeRaw(text, resolution_)) {
            const auto reference = DebounceReference().Read();
            if (reference.status != drive::kCellValid || reference.value != *raw) plan.debounceTime = *raw;
        }
    }
    return plan;
}

int CdlgIoSettings::WriteSettings() {
    if (!CheckWriteRules()) return 1;
    std::vector<std::string> skipped;
    const IoWritePlan plan = PlanWrite(skipped);
    drive::CQd& qd = Drive();
    const IoWriteCells cells{&Mask(), &termination_, &Polarity(), &Debounce()};
    IoWriteSequence sequence(qd, qd.IsOffline());
    const int rc = drive::ui::DriveCall(qd, Wx()).Run([&] { return sequence.Run(plan, cells); });
    for (const auto& [cell, value] : sequence.taken) {
        cell->Set(value, drive::kCellValid);
        if (cell == cells.debounce) DebounceReference().Set(value, drive::kCellValid);
    }
    if (sequence.written > 0) Sheet().SetDataChanged();
    if (rc == 0) TellSkipped(skipped, kCaption);
    return rc;
}

}  // namespace config
