#pragma once
// The regulator's DIP-switch window of the main dialog: the eight switches of a setting as a
// picture and, beside it, up to three switch functions of the drive description, each with its
// title and (blue on light grey) what the setting selects for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

class wxPanel;
class wxStaticBox;
class wxStaticText;
class wxWindow;

namespace controls {
class CDipSwitch;
class CStaticColor;
}  // namespace controls

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace app {

// The value fields of the main dialog's two DIP-switch windows: the first shown function's, then
// the next two.
enum : int { IDC_MAIN_DIP_ACTUAL_VALUE = 2310, IDC_MAIN_DIP_STARTUP_VALUE = 2315 };

// One switch function: its title, the bits it takes and the text of each value (the masked bits,
// in place).
struct DipFunction {
    std::string title;
    uint32_t mask = 0;
    std::vector<std::pair<uint32_t, std::string>> values;
    // The length of its longest text, in characters.
    size_t MaxTextLength() const;
    // The text of a setting's value; none when the description has none for it.
    std::optional<std::string> TextOf(uint32_t setting) const;
};

// The "Func" elements of an "Extra\DipSwitch" node.
std::vector<DipFunction> ReadDipFunctions(const foundation::CXmlNode* node);

class CDlgXulDipswitch {
  public:
    // At most this many functions are shown.
    static constexpr size_t kShownFunctions = 3;

    // valueIds: the control id of the first function's value field (the others follow); none by default.
    CDlgXulDipswitch(wxWindow* parent, const wxPoint& position, int valueIds = 0);
    ~CDlgXulDipswitch();

    // The title and the functions; the window is laid out for them.
    void LoadFunctions(const std::string& title, const foundation::CXmlNode* node);
    // Shows a setting: the switches are drawn again when the bits changed (true then); each shown
    // function's value takes the text of its bits, and keeps its text when there is none.
    bool SetSwitches(uint32_t value);
    // The setting can no longer be read: no switches drawn, each shown function reads "read error".
    void ShowReadError();
    bool ShowsReadError() const;

    wxPanel* Window() const { return panel_; }
    std::string Title() const;
    size_t FunctionCount() const { return functions_.size(); }
    // The shown function lines: "title: value".
    std::vector<std::string> Lines() const;
    // The value label of shown function `index` (null when it has no line).
    controls::CStaticColor* ValueLabel(size_t index) const;
    const wxStaticText* TitleLabel(size_t index) const;
    std::optional<uint32_t> Shown() const { return shown_; }
    // How often the switches were drawn again.
    int SwitchRedraws() const;

  private:
    struct Line {
        wxStaticText* title = nullptr;
        controls::CStaticColor* value = nullptr;
    };
    void Layout();
    void ClearLines();

    wxPanel* panel_;
    int valueIds_;
    wxStaticBox* box_;
    controls::CDipSwitch* switches_;
    std::vector<DipFunction> functions_;
    std::vector<Line> lines_;
    std::optional<uint32_t> shown_;
};

}  // namespace app
