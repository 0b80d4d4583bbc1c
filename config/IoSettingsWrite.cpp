// The write half of the I/O settings tab: the checks before anything goes out, the order in which
// the words and functions reach the drive, and the peer tool's update settings.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/combobox.h>

#include "config/AnalogInputSettings.h"
#include "config/HostConfiguration.h"
#include "config/IoSettingsDlg.h"
#include "config/IoWriteSupport.h"
#include "drive/Parametri.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/StepResults.h"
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

// The steps of a write that need a disabled drive or the drive's GPIO set-up frame, run on the
// kit's worker in the order the drive takes them: the words, then the functions (framed by the GPIO
// set-up commands, or on a disabled drive in the mode that takes I/O changes), then the level, then
// the time. A failed step ends the write, closing an open frame; what went before stays written.
class IoWriteSteps {
  public:
    // written counts what the drive took.
    IoWriteSteps(drive::CQd& qd, bool offline, int& written) : written_(written), qd_(qd), offline_(offline) {
        manager_ = qd.Identity().systemManager;
    }

    int Write(const std::string& name, uint32_t value) {
        const int result = qd_.WriteCell(name, value);
        if (result == 0) ++written_;
        return result;
    }
    // A write inside the frame: a refusal closes it.
    int FramedWrite(const std::string& name, uint32_t value) {
        const int result = Write(name, value);
        if (result != 0) CloseFrame();
        return result;
    }
    // Before the functions (ask: the disable question inside the frame) and before the level.
    int Prepare(bool ask) {
        const int answer = manager_ ? OpenFrame(ask) : DisableForChange();
        // The drive object says 7 for the user's No.
        return answer == kNo ? drive::ui::kStepTold : answer;
    }
    bool Manager() const { return manager_; }
    int CloseFrame() {
        if (!frameOpen_) return 0;
        frameOpen_ = false;
        return qd_.SystemManager().ExecuteCommand(kGpioEnd, 0);
    }

  private:
    static constexpr int kNo = 7;

    // Online without the drive's system commands: a disabled drive in the mode that takes I/O
    // changes, asked once.
    int DisableForChange() {
        if (offline_ || manager_ || disabled_) return 0;
        disabled_ = true;
        if (const int answer = ConfirmDisableDriveNow(qd_); answer != 0) return answer;
        return qd_.RestoreModeOfOperation(-127, false);
    }
    int OpenFrame(bool ask) {
        if (offline_ || !manager_ || frameOpen_) return 0;
        if (const int rc = qd_.SystemManager().ExecuteCommand(kGpioStart, 1); rc != 0) return rc;
        frameOpen_ = true;
        if (ask)
            if (const int answer = ConfirmDisableDriveNow(qd_); answer != 0) {
                CloseFrame();
                return answer;
            }
        return 0;
    }

    int& written_;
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
        const auto* combo = ItemAs<wxComboBox>(kIoFunctionIds[r]);
        const std::string title = combo != nullptr
                                      ? combo->GetString(static_cast<unsigned>(index)).utf8_string()
                                      : std::to_string(code);
        if (held.status != drive::kCellValid || held.value != code)
            plan.functions.push_back(
                {row.io->vocabularyName, row.io->hardwareName, code, &row.io->state, title});
    }
    // A word is built only from the value the drive gave: rows that show no value keep their bit.
    auto word = [&](const std::array<int, kIoRowsPerPage>& ids, WordRow cell, const char* field,
                    std::optional<uint32_t>& out) {
        IoRowBits bits;
        bool shown = false;
        for (size_t r = 0; r < kIoRowsPerPage; ++r)
            if (rows_[r].io != nullptr && IsItemShown(ids[r])) {
                bits[r] = IsItemChecked(ids[r]) == 1;
                shown = true;
            }
        if (!shown) return;
        const auto held = Reading(cell);
        if (held.status != drive::kCellValid) {
            if (held.status != drive::kCellNonexistent) skipped.push_back(field);
            return;
        }
        const uint32_t next = ApplyIoBits(held.value, first_, bits);
        if (next != held.value) out = next;
    };
    word(kIoDebounceIds, kMaskRow, "Debounce", plan.mask);
    word(kIoTerminationIds, kTerminationRow, "Termination", plan.termination);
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
        const auto held = Reading(kPolarityRow);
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
    return Write() ? 0 : 1;
}

bool CdlgIoSettings::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    if (!CheckWriteRules()) return false;
    skipped_.clear();
    taken_.clear();
    written_ = 0;
    plan_ = PlanWrite(skipped_);
    return true;
}

void CdlgIoSettings::OnWriteSequence(WriteSequence& sequence) {
    drive::CQd& qd = Drive();
    auto steps = std::make_shared<IoWriteSteps>(qd, qd.IsOffline(), written_);
    const auto name = [this](WordRow row) { return Bindings()[row].variable; };
    // Each step is named by its field; the details keep the text of its failure.
    auto add = [&](std::string field, std::string errorText, std::function<int()> command) {
        sequence.AddCommand(std::move(field), std::move(command));
        sequence.Slots().back().errorText = std::move(errorText);
    };
    if (plan_.mask)
        add("Debounce", "Debounce mask write error",
            [steps, n = name(kMaskRow), v = *plan_.mask] { return steps->Write(n, v); });
    if (plan_.termination)
        add("Termination", "Termination resistance value write error",
            [steps, n = name(kTerminationRow), v = *plan_.termination] { return steps->Write(n, v); });
    // The functions, then the level: on a disabled drive or inside the frame, which the last of
    // them closes.
    struct Framed {
        std::string field, variable, errorText;
        uint32_t value;
        drive::CParamDw* cell;
        bool function;
    };
    std::vector<Framed> framed;
    for (const IoWritePlan::Function& f : plan_.functions)
        // Named as the user sees it: the I/O and the function chosen for it.
        framed.push_back({f.field + " function", f.variable,
                          f.field + " function: the drive did not take \"" + f.title + "\"", f.code, f.cell,
                          true});
    if (plan_.polarity)
        framed.push_back({"Active level", name(kPolarityRow), "Active value write error!", *plan_.polarity,
                          nullptr, false});
    for (size_t i = 0; i < framed.size(); ++i) {
        const bool last = i + 1 == framed.size();
        add(framed[i].field, framed[i].errorText, [this, steps, f = framed[i], last] {
            if (const int rc = steps->Prepare(f.function); rc != 0) return rc;
            const int result = steps->FramedWrite(f.variable, f.value);
            if (result != 0) {
                // The drive object's write-error report tells a drive enabled meanwhile apart; the
                // level on a drive with the system commands goes in the kit's report.
                if (f.function || !steps->Manager()) {
                    Drive().ReportWriteError(1, f.errorText, result);
                    return drive::ui::kStepTold;
                }
                return result;
            }
            // Taken on the window thread once the worker is done.
            if (f.cell != nullptr) taken_.emplace_back(f.cell, f.value);
            return last ? steps->CloseFrame() : 0;
        });
    }
    if (plan_.debounceTime)
        add("Debounce time", "Debounce write error",
            [this, steps, n = name(kDebounceRow), v = *plan_.debounceTime] {
                const int result = steps->Write(n, v);
                if (result == 0) debounceWritten_ = v;
                return result;
            });
}

void CdlgIoSettings::OnAfterWrite(int failed) {
    for (const auto& [cell, value] : taken_) cell->Set(value, drive::kCellValid);
    taken_.clear();
    if (debounceWritten_) DebounceReference().Set(*debounceWritten_, drive::kCellValid);
    debounceWritten_.reset();
    if (written_ > 0) Sheet().SetDataChanged();
    if (failed == 0) TellSkipped(skipped_, kCaption);
}

}  // namespace config
