#pragma once
// The "Loops settings" page on the kit, for either sheet that holds it: CLoopSettingsOnKit<Base>
// is the page over the sheet's own page kind (a plain kit page in the oscilloscope and tuning
// sheet; the drive setup sheet's tab is setup::CPP_LoopSettingsSetup over its setup page). The kit
// reads, refreshes and writes the table; the page adds the order of the write and the logic of
// CLoopSettingsTuning.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "scope/LoopSettingsTuning.h"
#include "scope/TuningHost.h"

namespace scope {

inline constexpr const char* kLoopSettingsHelp = "Tunova.chm::/ID_PAR_PAG_Loops.html";

template <class Base>
class CLoopSettingsOnKit : public Base {
  public:
    explicit CLoopSettingsOnKit(drive::CQd& qd)
        : Base(CLoopSettingsTuning::kTitle, CLoopSettingsTuning::Controls(),
               CLoopSettingsTuning::Bindings(qd), qd, kLoopSettingsHelp, CLoopSettingsTuning::PageCycles()),
          logic_(qd, *this) {}

    CLoopSettingsTuning& Logic() { return logic_; }

  protected:
    using WriteSlot = typename Base::WriteSlot;
    using WriteSequence = typename Base::WriteSequence;

    bool OnInitDialog() override {
        const bool result = Base::OnInitDialog();
        logic_.OnInitDialog();
        return result;
    }
    void OnShown() override { logic_.OnShown(); }
    void OnValuesShown() override { logic_.OnValuesShown(); }
    void OnRefresh() override { logic_.OnValuesShown(); }
    // The page's sheet locks as the page's own logic says, in either sheet.
    void EditStateChanged(bool editing) override { logic_.SetModified(editing); }

    void OnWriteSequence(WriteSequence& sequence) override {
        std::vector<WriteSlot>& slots = sequence.Slots();
        // The three boxes of one word go as one write: the word as the drive holds it with each
        // box's bit (a box skipped by the write keeps the drive's bit).
        size_t word = slots.size();
        for (size_t i = 0; i < slots.size();) {
            const WriteSlot& slot = slots[i];
            if (slot.command || slot.name != CLoopSettingsTuning::kCrossDecoupling || slot.row < 0) {
                ++i;
                continue;
            }
            if (word == slots.size()) {
                word = i++;
                continue;
            }
            const uint32_t mask = this->Bindings()[static_cast<size_t>(slot.row)].mask;
            slots[word].value = (slots[word].value & ~mask) | (slot.value & mask);
            slots.erase(slots.begin() + static_cast<long>(i));
        }
        // The open-loop current gains follow the D axis gains, each right after its own.
        for (const auto& [gain, open] : {std::pair<const char*, const char*>{"KP_ID", "KP_I_open"},
                                         std::pair<const char*, const char*>{"KI_ID", "KI_I_open"}}) {
            if (!logic_.WritesOpenLoopGains() || !logic_.Present(open)) continue;
            for (size_t i = 0; i < slots.size(); ++i)
                if (!slots[i].command && slots[i].name == gain) {
                    const std::string before = i + 1 < slots.size() ? slots[i + 1].name : std::string();
                    sequence.AddWrite(open, slots[i].value, "", before);
                    break;
                }
        }
        // The second batch goes in an exchange of its own, and not at all when the drive did not
        // answer the first.
        const std::vector<std::string>& second = CLoopSettingsTuning::SecondBatchCells();
        for (const WriteSlot& slot : slots) {
            if (slot.command || std::find(second.begin(), second.end(), slot.name) == second.end()) continue;
            if (&slot == &slots.front()) break;
            const std::string before = slot.name;
            sequence.AddCommand(
                "Filters and reductions",
                [&slots] {
                    for (const WriteSlot& done : slots)
                        if (!done.command && done.exchange != 0) return static_cast<int>(done.exchange);
                    return 0;
                },
                before);
            break;
        }
    }

    void WriteValues(std::vector<WriteSlot>& slots) override {
        // The drive object's background reads rest while the batches go.
        WriteSlot pause;
        pause.name = pause.errorText = "Background reads";
        pause.caption = this->MessageCaption();
        pause.command = [this] {
            this->Drive().PauseBackgroundReads();
            return 0;
        };
        slots.insert(slots.begin(), std::move(pause));
        Base::WriteValues(slots);
        slots.erase(slots.begin());
        drive::ui::DriveCall(this->Drive(), this->Wx()).Run([this] {
            this->Drive().ResumeBackgroundReads();
            return 0;
        });
        for (const WriteSlot& slot : slots)
            if (!slot.command && slot.result == 0) {
                logic_.DataWritten();
                break;
            }
    }

  private:
    CLoopSettingsTuning logic_;
};

// The page in the oscilloscope and tuning sheet.
class CPP_LoopSettingsTuning : public CLoopSettingsOnKit<drive::ui::DrivePage>, public CTuningSheetPage {
  public:
    CPP_LoopSettingsTuning(drive::CQd& qd, CTuningHost& host) : CLoopSettingsOnKit(qd) {
        Logic().SetHost(&host);
    }

    bool WriteFromSheet() override { return Write(); }
    void CancelFromSheet() override { CancelEdit(); }
};

}  // namespace scope
