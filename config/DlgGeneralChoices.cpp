/*
 * Builds the options page for the program's standing answers and moves them between the controls
 * and a settings object. Layout makes the controls for the full or the reduced page, and two
 * tables tie check boxes and radio pairs to the settings, so that Load and Store walk the same
 * rows in opposite directions. The first click on an editable control starts an editing state that
 * shows Write and Cancel and tells the owner through lock_; a successful Write or a Cancel ends
 * it. Until then the page refuses to be left.
 */
#include "config/DlgGeneralChoices.h"

#include "drive/DriveSettings.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "platform/Prompt.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

// One check box and its setting: shown checked when the setting is set, or when it is clear for
// the "don't ask" boxes of settings that say "ask".
struct CheckRow {
    int id;
    const char* caption;
    bool reduced;  // on the reduced page too
};
// The boxes appear in this order. The reduced flag has to agree with the one for the same id in
// kCheckSettings, which decides whether Load and Store use the box.
constexpr CheckRow kMessageChecks[] = {
    {IDC_CHOICE_DONT_CONFIRM_SAVE_ALL, "Don't ask to confirm saving all parameters", true},
    {IDC_CHOICE_DONT_SHOW_CONNECT, "Don't display firmware warning messages", true},
    {IDC_CHOICE_DONT_SHOW_PERMANENT, "Don't display firmware restart message", true},
    {IDC_CHOICE_DONT_SHOW_STIMULUS, "Don't display motor movement message (function generator)", false},
    {IDC_CHOICE_DONT_SHOW_AUTOTUNE, "Don't display motor movement message (autotune)", false},
    {IDC_CHOICE_DONT_SHOW_FW_PARAMS, "Don't display firmware version error message", true},
    {IDC_CHOICE_DONT_ASK_LARGE_FONTS, "Don't display large font detected error message", true},
    {IDC_CHOICE_DONT_ASK_SCREEN, "Don't display use of less 800 screen pixels error message", true},
};

// On the full page the left column holds three blocks of height 58 at y 2, 62 and 122; the right
// column is placed by a running y, since its number of rows depends on the page.
std::vector<ControlSpec> Layout(bool reduced) {
    std::vector<ControlSpec> c;
    if (!reduced) {
        c.push_back(
            {IDC_CHOICE_COMPILER_GROUP, ControlKind::GroupBox, "Compiler:", 0, DluRect{7, 2, 236, 58}});
        c.push_back({IDC_CHOICE_ASK_SAVE_PROGRAM, ControlKind::Check,
                     "Don't ask the program to be saved in permanent memory", 0, DluRect{14, 13, 224, 10}});
        c.push_back(
            {IDC_CHOICE_COMPILER_LABEL, ControlKind::Static, "Without asking:", 0, DluRect{14, 26, 120, 8}});
        c.push_back({IDC_CHOICE_SAVE_PROGRAM, ControlKind::Radio, "Save program in permanent memory",
                     style::Group, DluRect{24, 36, 214, 10}});
        c.push_back({IDC_CHOICE_DONT_SAVE_PROGRAM, ControlKind::Radio,
                     "Don't save program in permanent memory", 0, DluRect{24, 47, 214, 10}});
    }
    // Without the compiler block above it, the parameter block moves up from 62 to 2, and
    // everything in it is placed relative to py.
    const int py = reduced ? 2 : 62;
    c.push_back({IDC_CHOICE_PARAMS_GROUP, ControlKind::GroupBox, "Parameters:", 0, DluRect{7, py, 236, 58}});
    c.push_back({IDC_CHOICE_ASK_SAVE_PARAMS, ControlKind::Check,
                 "Don't ask the parameters to be saved in permanent memory", 0,
                 DluRect{14, py + 11, 224, 10}});
    c.push_back(
        {IDC_CHOICE_PARAMS_LABEL, ControlKind::Static, "Without asking:", 0, DluRect{14, py + 24, 120, 8}});
    c.push_back({IDC_CHOICE_SAVE_PARAMS, ControlKind::Radio, "Save parameters in permanent memory",
                 style::Group, DluRect{24, py + 34, 214, 10}});
    c.push_back({IDC_CHOICE_DONT_SAVE_PARAMS, ControlKind::Radio, "Don't save parameters in permanent memory",
                 0, DluRect{24, py + 45, 214, 10}});
    if (!reduced) {
        c.push_back({IDC_CHOICE_SAFETY_GROUP, ControlKind::GroupBox, "Safety condition", 0,
                     DluRect{7, 122, 236, 58}});
        c.push_back({IDC_CHOICE_DONT_ASK_SAFETY, ControlKind::Check,
                     "Don't ask to reach a plc safe condition", 0, DluRect{14, 133, 224, 10}});
        c.push_back(
            {IDC_CHOICE_SAFETY_LABEL, ControlKind::Static, "Without asking:", 0, DluRect{14, 146, 120, 8}});
        c.push_back({IDC_CHOICE_SAFETY, ControlKind::Radio, "Reach a safety condition", style::Group,
                     DluRect{24, 156, 214, 10}});
        c.push_back({IDC_CHOICE_NO_SAFETY, ControlKind::Radio, "Don't reach a safety condition", 0,
                     DluRect{24, 167, 214, 10}});
    }
    int rows = 0;
    // The condition groups as (!reduced || r.reduced) ? 1 : 0. It counts 8 rows on the full page
    // and 6 on the reduced one, for a frame height of 14 + 8 * 11 = 102 or 14 + 6 * 11 = 80.
    for (const CheckRow& r : kMessageChecks) rows += !reduced || r.reduced ? 1 : 0;
    c.push_back({IDC_CHOICE_MESSAGES_GROUP, ControlKind::GroupBox, "Messages:", 0,
                 DluRect{250, 2, 236, 14 + rows * 11}});
    int y = 13;
    for (const CheckRow& r : kMessageChecks) {
        if (reduced && !r.reduced) continue;
        c.push_back({r.id, ControlKind::Check, r.caption, 0, DluRect{257, y, 224, 10}});
        y += 11;
    }
    // The last row left y at 13 + 8 * 11 = 101, or 79 on the reduced page. Adding 6 gives 107 or
    // 85, three units below the message frame, which ends at 2 + 102 = 104 or 2 + 80 = 82.
    y += 6;
    if (!reduced) {
        c.push_back({IDC_CHOICE_WATCH_GROUP, ControlKind::GroupBox, "Program watch variables:", 0,
                     DluRect{250, y, 236, 25}});
        c.push_back({IDC_CHOICE_DONT_SHOW_FILE_VERSION, ControlKind::Check,
                     "Don't display file version error message", 0, DluRect{257, y + 11, 224, 10}});
        y += 28;
    }
    c.push_back({IDC_CHOICE_DECIMAL_GROUP, ControlKind::GroupBox, "Decimal symbol of CSV exports:", 0,
                 DluRect{250, y, 236, 25}});
    // Only the first of the four decimal choices starts a group, so the hidden one belongs to it
    // too: checking that one leaves the three visible ones clear.
    c.push_back({IDC_CHOICE_COMMA, ControlKind::Radio, "Comma", style::Group, DluRect{257, y + 11, 60, 10}});
    c.push_back({IDC_CHOICE_FULL_STOP, ControlKind::Radio, "Full stop", 0, DluRect{320, y + 11, 60, 10}});
    c.push_back({IDC_CHOICE_PC_DEFAULT, ControlKind::Radio, "PC default", 0, DluRect{383, y + 11, 80, 10}});
    c.push_back(
        {IDC_CHOICE_DECIMAL_NONE, ControlKind::Radio, "", style::Hidden, DluRect{466, y + 11, 10, 10}});
    c.push_back({IDC_CHOICE_WRITE, ControlKind::Button, "Write", style::Hidden, DluRect{376, 166, 50, 14}});
    c.push_back({IDC_CHOICE_CANCEL, ControlKind::Button, "Cancel", style::Hidden, DluRect{432, 166, 50, 14}});
    return c;
}

// The settings of the check boxes; `inverted` ones hold "ask" where the box says "don't ask".
struct CheckSetting {
    int id;
    // Load and Store both compare with != against this flag, which turns the value round in either
    // direction. A setting of true that means "ask" gives true != true, so the box is clear;
    // ticking it stores true != true, which is false.
    bool inverted;
    bool reduced;
    bool (*get)(const drive::CDriveSettings&);
    void (*set)(drive::CDriveSettings&, bool);
};
// The file-version box is not in this table because its value lives behind
// choices_.dontShowFileVersion and not in the settings object; Load and Store treat it by itself.
const CheckSetting kCheckSettings[] = {
    {IDC_CHOICE_ASK_SAVE_PROGRAM, true, false,
     [](const drive::CDriveSettings& s) { return s.ProgramAskSavePermanentMemory; },
     [](drive::CDriveSettings& s, bool v) { s.ProgramAskSavePermanentMemory = v; }},
    {IDC_CHOICE_ASK_SAVE_PARAMS, true, true,
     [](const drive::CDriveSettings& s) { return s.ParamAskSavePermanentMemory; },
     [](drive::CDriveSettings& s, bool v) { s.ParamAskSavePermanentMemory = v; }},
    {IDC_CHOICE_DONT_CONFIRM_SAVE_ALL, false, true,
     [](const drive::CDriveSettings& s) { return s.ParamButtonDontAskConfirmSaveAllParam; },
     [](drive::CDriveSettings& s, bool v) { s.ParamButtonDontAskConfirmSaveAllParam = v; }},
    {IDC_CHOICE_DONT_SHOW_CONNECT, false, true,
     [](const drive::CDriveSettings& s) { return s.DontDisplayConnect != 0; },
     [](drive::CDriveSettings& s, bool v) { s.DontDisplayConnect = v; }},
    {IDC_CHOICE_DONT_SHOW_PERMANENT, false, true,
     [](const drive::CDriveSettings& s) { return s.DontDisplayPermanent != 0; },
     [](drive::CDriveSettings& s, bool v) { s.DontDisplayPermanent = v; }},
    {IDC_CHOICE_DONT_SHOW_STIMULUS, false, false,
     [](const drive::CDriveSettings& s) { return s.DontDisplayStimulus != 0; },
     [](drive::CDriveSettings& s, bool v) { s.DontDisplayStimulus = v; }},
    {IDC_CHOICE_DONT_SHOW_AUTOTUNE, false, false,
     [](const drive::CDriveSettings& s) { return s.DontDisplayAutotune != 0; },
     [](drive::CDriveSettings& s, bool v) { s.DontDisplayAutotune = v; }},
    {IDC_CHOICE_DONT_SHOW_FW_PARAMS, false, true,
     [](const drive::CDriveSettings& s) { return s.DontDisplayFwParameters != 0; },
     [](drive::CDriveSettings& s, bool v) { s.DontDisplayFwParameters = v; }},
    {IDC_CHOICE_DONT_ASK_LARGE_FONTS, false, true,
     [](const drive::CDriveSettings& s) { return s.DontAskLargeFonts != 0; },
     [](drive::CDriveSettings& s, bool v) { s.DontAskLargeFonts = v; }},
    {IDC_CHOICE_DONT_ASK_SCREEN, false, true,
     [](const drive::CDriveSettings& s) { return s.DontAskScreenLess != 0; },
     [](drive::CDriveSettings& s, bool v) { s.DontAskScreenLess = v; }},
    {IDC_CHOICE_DONT_ASK_SAFETY, false, false, [](const drive::CDriveSettings& s) { return s.DontAskSafety; },
     [](drive::CDriveSettings& s, bool v) { s.DontAskSafety = v; }},
};

// Radio pairs: the first is checked when the setting is set.
struct RadioSetting {
    // Load sets both buttons, but Store reads only the first, so a pair with neither button
    // checked is stored as false.
    int first, second;
    bool reduced;
    bool (*get)(const drive::CDriveSettings&);
    void (*set)(drive::CDriveSettings&, bool);
};
const RadioSetting kRadioSettings[] = {
    {IDC_CHOICE_SAVE_PROGRAM, IDC_CHOICE_DONT_SAVE_PROGRAM, false,
     [](const drive::CDriveSettings& s) { return s.ProgramSavePermanentMemory; },
     [](drive::CDriveSettings& s, bool v) { s.ProgramSavePermanentMemory = v; }},
    {IDC_CHOICE_SAVE_PARAMS, IDC_CHOICE_DONT_SAVE_PARAMS, true,
     [](const drive::CDriveSettings& s) { return s.ParamSavePermanentMemory; },
     [](drive::CDriveSettings& s, bool v) { s.ParamSavePermanentMemory = v; }},
    {IDC_CHOICE_SAFETY, IDC_CHOICE_NO_SAFETY, false,
     [](const drive::CDriveSettings& s) { return s.SafetySafePlc; },
     [](drive::CDriveSettings& s, bool v) { s.SafetySafePlc = v; }},
};

// Clicks on these ids start editing. A new choice needs its id here besides its control in Layout
// and its row in a settings table, or changing it would not bring up Write and Cancel. The list
// covers the full page; OnInitDialog skips ids the page does not have.
constexpr int kEditable[] = {IDC_CHOICE_ASK_SAVE_PROGRAM,
                             IDC_CHOICE_ASK_SAVE_PARAMS,
                             IDC_CHOICE_DONT_CONFIRM_SAVE_ALL,
                             IDC_CHOICE_DONT_SHOW_CONNECT,
                             IDC_CHOICE_DONT_SHOW_PERMANENT,
                             IDC_CHOICE_DONT_SHOW_STIMULUS,
                             IDC_CHOICE_DONT_SHOW_AUTOTUNE,
                             IDC_CHOICE_DONT_SHOW_FW_PARAMS,
                             IDC_CHOICE_DONT_ASK_LARGE_FONTS,
                             IDC_CHOICE_DONT_ASK_SCREEN,
                             IDC_CHOICE_DONT_ASK_SAFETY,
                             IDC_CHOICE_DONT_SHOW_FILE_VERSION,
                             IDC_CHOICE_SAVE_PROGRAM,
                             IDC_CHOICE_DONT_SAVE_PROGRAM,
                             IDC_CHOICE_SAVE_PARAMS,
                             IDC_CHOICE_DONT_SAVE_PARAMS,
                             IDC_CHOICE_SAFETY,
                             IDC_CHOICE_NO_SAFETY,
                             IDC_CHOICE_COMMA,
                             IDC_CHOICE_FULL_STOP,
                             IDC_CHOICE_PC_DEFAULT};

}  // namespace

// Layout gets the parameter and not reduced_, because the base class is built before the members.
CdlgGeneralChoices::CdlgGeneralChoices(drive::CQd& qd, ProgramChoices choices, bool reduced,
                                       std::function<void(bool editing)> lock)
    : PropertyPage("General options", Layout(reduced)),
      qd_(qd),
      choices_(std::move(choices)),
      reduced_(reduced),
      lock_(std::move(lock)) {
    // A caller without a settings object gets a default one owned by the page, so settings_ always
    // points to something and Load and Store need no null test. A given object stays the caller's
    // and must outlive the page.
    if (choices_.settings == nullptr) own_ = std::make_unique<drive::CDriveSettings>();
    settings_ = choices_.settings != nullptr ? choices_.settings : own_.get();
}

// Defined here, where DriveSettings.h is included: deleting own_ needs the full type, and the
// page's header only declares it.
CdlgGeneralChoices::~CdlgGeneralChoices() = default;

ChoicesAvailability GeneralChoicesAvailability(bool programmable, bool plcProgram, bool systemManagerCell,
                                               bool safeStateCommand) {
    ChoicesAvailability a;
    a.compiler = programmable && plcProgram;
    // With a runtime flag clear, the first one must be set: with both set it is.
    a.safety = systemManagerCell && programmable && safeStateCommand;
    return a;
}

bool CdlgGeneralChoices::OnInitDialog() {
    if (!reduced_) {
        // Only the full page has these blocks. GetCellInfo is called with no places for its
        // results, as just its return code matters here: 0 counts as the cell being there.
        const ChoicesAvailability a = GeneralChoicesAvailability(
            qd_.IsProgrammable(), qd_.MenuInputs().plcProgram,
            qd_.GetCellInfo("SystemManagerCommand", nullptr, nullptr, nullptr) == 0,
            qd_.SystemManager().LookupCommand("SYS_CV_ABORT_SAFE_STATE_PLC") != 0);
        // Unavailable compiler choices stay visible but greyed, whereas the safety block below
        // disappears. Load and Store still handle both, so settings the user cannot change are
        // written back with the values they had.
        for (int id : {IDC_CHOICE_COMPILER_GROUP, IDC_CHOICE_ASK_SAVE_PROGRAM, IDC_CHOICE_COMPILER_LABEL,
                       IDC_CHOICE_SAVE_PROGRAM, IDC_CHOICE_DONT_SAVE_PROGRAM, IDC_CHOICE_WATCH_GROUP,
                       IDC_CHOICE_DONT_SHOW_FILE_VERSION})
            EnableItem(id, a.compiler);
        for (int id : {IDC_CHOICE_SAFETY_GROUP, IDC_CHOICE_SAFETY_LABEL, IDC_CHOICE_SAFETY,
                       IDC_CHOICE_NO_SAFETY, IDC_CHOICE_DONT_ASK_SAFETY})
            ShowItem(id, a.safety);
    }
    Load();
    for (int id : kEditable)
        if (Item(id) != nullptr) OnCommand(id, Notify::Clicked, [this] { StartEditing(); });
    OnCommand(IDC_CHOICE_WRITE, Notify::Clicked, [this] { Write(); });
    OnCommand(IDC_CHOICE_CANCEL, Notify::Clicked, [this] { Cancel(); });
    return true;
}

// filling_ is up for the whole fill so that a notice raised by setting a control cannot start
// editing.
void CdlgGeneralChoices::Load() {
    filling_ = true;
    const drive::CDriveSettings& s = *settings_;
    for (const CheckSetting& c : kCheckSettings) {
        if (reduced_ && !c.reduced) continue;
        CheckItem(c.id, c.get(s) != c.inverted ? 1 : 0);
    }
    for (const RadioSetting& r : kRadioSettings) {
        if (reduced_ && !r.reduced) continue;
        CheckItem(r.first, r.get(s) ? 1 : 0);
        CheckItem(r.second, r.get(s) ? 0 : 1);
    }
    // The pointer may be null; the box then shows clear and Store writes nothing for it.
    if (!reduced_)
        CheckItem(IDC_CHOICE_DONT_SHOW_FILE_VERSION,
                  choices_.dontShowFileVersion && *choices_.dontShowFileVersion);
    const std::string& symbol = s.ExportCvsDecimalSymbol;
    CheckItem(IDC_CHOICE_COMMA, symbol == "," ? 1 : 0);
    CheckItem(IDC_CHOICE_FULL_STOP, symbol == "." ? 1 : 0);
    CheckItem(IDC_CHOICE_PC_DEFAULT, symbol == "PC_DEFAULT" ? 1 : 0);
    // A symbol other than the three known ones checks the hidden button, which takes the check
    // from whichever visible one had it.
    if (symbol != "," && symbol != "." && symbol != "PC_DEFAULT") CheckItem(IDC_CHOICE_DECIMAL_NONE, 1);
    filling_ = false;
}

void CdlgGeneralChoices::Store() {
    drive::CDriveSettings& s = *settings_;
    for (const CheckSetting& c : kCheckSettings) {
        if (reduced_ && !c.reduced) continue;
        c.set(s, (IsItemChecked(c.id) == 1) != c.inverted);
    }
    for (const RadioSetting& r : kRadioSettings) {
        if (reduced_ && !r.reduced) continue;
        r.set(s, IsItemChecked(r.first) == 1);
    }
    if (!reduced_ && choices_.dontShowFileVersion)
        *choices_.dontShowFileVersion = IsItemChecked(IDC_CHOICE_DONT_SHOW_FILE_VERSION) == 1;
    // One string built and moved in (g++ 12 warns falsely on assigning the literals in place).
    std::string symbol = "?";
    // When none of the three visible buttons is checked the symbol stays "?", which Load shows
    // again as the hidden choice.
    if (IsItemChecked(IDC_CHOICE_COMMA) == 1)
        symbol = std::string(",");
    else if (IsItemChecked(IDC_CHOICE_FULL_STOP) == 1)
        symbol = std::string(".");
    else if (IsItemChecked(IDC_CHOICE_PC_DEFAULT) == 1)
        symbol = std::string("PC_DEFAULT");
    s.ExportCvsDecimalSymbol = std::move(symbol);
}

// Runs on each click of an editable control, but the editing_ test lets only the first through, so
// lock_ is told once per editing session.
void CdlgGeneralChoices::StartEditing() {
    if (filling_ || editing_) return;
    editing_ = true;
    ShowItem(IDC_CHOICE_WRITE, true);
    ShowItem(IDC_CHOICE_CANCEL, true);
    if (lock_) lock_(true);
}

void CdlgGeneralChoices::EndEditing() {
    editing_ = false;
    ShowItem(IDC_CHOICE_WRITE, false);
    ShowItem(IDC_CHOICE_CANCEL, false);
    if (lock_) lock_(false);
}

// The controls are stored before the save function runs, as it is handed nothing but a place for
// its error text. A failed save shows that text and leaves the page in its editing state, so the
// buttons remain and Write can be pressed again. With no save function the write counts as done.
bool CdlgGeneralChoices::Write() {
    Store();
    std::string error;
    if (choices_.save && !choices_.save(&error)) {
        platform::Prompts().MessageBox(error.empty() ? "The program settings could not be saved" : error,
                                       "Options", platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    EndEditing();
    return true;
}

// Clicks change only the controls, so reloading them from the settings object drops the edits that
// were not stored.
void CdlgGeneralChoices::Cancel() {
    Load();
    EndEditing();
}

// While editing, the page refuses to be left and the base class is not asked; the user has to
// finish with Write or Cancel.
bool CdlgGeneralChoices::OnKillActive() {
    return !editing_ && PropertyPage::OnKillActive();
}

std::unique_ptr<platform::ui::PropertyPage> MakeGeneralChoicesPage(drive::CQd& qd, ProgramChoices choices,
                                                                   bool reduced,
                                                                   std::function<void(bool editing)> lock) {
    if (reduced) return std::make_unique<CdlgChoicesZimba>(qd, std::move(choices), std::move(lock));
    return std::make_unique<CdlgGeneralChoices>(qd, std::move(choices), false, std::move(lock));
}

}  // namespace config
