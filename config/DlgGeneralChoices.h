#pragma once
// The "General options" pages of the options dialog: the user's standing answers to the program's
// questions and warnings. The full page for servo drives, a reduced one for the families with
// choices of their own; both edit the program-wide settings and save them on Write.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ProgramChoices.h"
#include "platform/ui/PropertySheet.h"

namespace drive {
class CQd;
struct CDriveSettings;
}  // namespace drive

namespace config {

enum : int {
    IDC_CHOICE_ASK_SAVE_PROGRAM = 1339,
    IDC_CHOICE_DONT_SHOW_STIMULUS = 1340,
    IDC_CHOICE_ASK_SAVE_PARAMS = 1341,
    IDC_CHOICE_DONT_CONFIRM_SAVE_ALL = 1342,
    IDC_CHOICE_DONT_SHOW_CONNECT = 1343,
    IDC_CHOICE_DONT_SHOW_PERMANENT = 1344,
    IDC_CHOICE_DONT_SHOW_AUTOTUNE = 1345,
    IDC_CHOICE_DONT_SHOW_FW_PARAMS = 1347,
    IDC_CHOICE_DONT_SHOW_FILE_VERSION = 1348,
    IDC_CHOICE_DONT_ASK_SAFETY = 1349,
    IDC_CHOICE_DONT_ASK_LARGE_FONTS = 516,
    IDC_CHOICE_DONT_ASK_SCREEN = 517,
    IDC_CHOICE_SAVE_PROGRAM = 1042,
    IDC_CHOICE_DONT_SAVE_PROGRAM = 1043,
    IDC_CHOICE_SAVE_PARAMS = 1044,
    IDC_CHOICE_DONT_SAVE_PARAMS = 1045,
    IDC_CHOICE_SAFETY = 1046,
    IDC_CHOICE_NO_SAFETY = 1047,
    IDC_CHOICE_COMMA = 1179,
    IDC_CHOICE_FULL_STOP = 1180,
    IDC_CHOICE_PC_DEFAULT = 1181,
    // Hidden: checked when the settings name none of the three (a radio group always holds one).
    IDC_CHOICE_DECIMAL_NONE = 1182,
    IDC_CHOICE_WATCH_GROUP = 1188,
    IDC_CHOICE_COMPILER_GROUP = 1467,
    IDC_CHOICE_COMPILER_LABEL = 1468,
    IDC_CHOICE_SAFETY_LABEL = 1469,
    IDC_CHOICE_SAFETY_GROUP = 1470,
    IDC_CHOICE_PARAMS_GROUP = 1471,
    IDC_CHOICE_PARAMS_LABEL = 1472,
    IDC_CHOICE_MESSAGES_GROUP = 1473,
    IDC_CHOICE_DECIMAL_GROUP = 1474,
    IDC_CHOICE_WRITE = 1463,
    IDC_CHOICE_CANCEL = 1165,
};

// Which parts of the full page a drive offers: the compiler's choices and the file-version message
// need both program-runtime flags; the safety block needs the drive's system-manager command cell,
// the first runtime flag and the command that brings the PLC to its safe state, available.
struct ChoicesAvailability {
    bool compiler = false;
    bool safety = false;
};
ChoicesAvailability GeneralChoicesAvailability(bool programmable, bool plcProgram, bool systemManagerCell,
                                               bool safeStateCommand);

class CdlgGeneralChoices : public platform::ui::PropertyPage {
  public:
    // reduced: the page of the families with choices of their own (template 1073).
    CdlgGeneralChoices(drive::CQd& qd, ProgramChoices choices, bool reduced,
                       std::function<void(bool editing)> lock);
    ~CdlgGeneralChoices() override;

    bool Reduced() const { return reduced_; }
    bool Editing() const { return editing_; }
    // The controls from the settings; the settings from the controls.
    void Load();
    void Store();
    // Write and Cancel as the user presses them; Write false when the file could not be saved.
    bool Write();
    void Cancel();
    const drive::CDriveSettings& Settings() const { return *settings_; }

  protected:
    bool OnInitDialog() override;
    bool OnKillActive() override;

  private:
    void StartEditing();
    void EndEditing();

    drive::CQd& qd_;
    ProgramChoices choices_;
    bool reduced_;
    std::function<void(bool)> lock_;
    std::unique_ptr<drive::CDriveSettings> own_;
    drive::CDriveSettings* settings_;
    bool editing_ = false;
    bool filling_ = false;
};

// The reduced page of the families with choices of their own.
class CdlgChoicesZimba : public CdlgGeneralChoices {
  public:
    CdlgChoicesZimba(drive::CQd& qd, ProgramChoices choices, std::function<void(bool editing)> lock)
        : CdlgGeneralChoices(qd, std::move(choices), true, std::move(lock)) {}
};

// The options dialog's "General options" page for a drive: the full one, or the reduced one.
std::unique_ptr<platform::ui::PropertyPage> MakeGeneralChoicesPage(drive::CQd& qd, ProgramChoices choices,
                                                                   bool reduced,
                                                                   std::function<void(bool editing)> lock);

}  // namespace config
