#pragma once
// How the peer engineering tool refreshes an analog input, as both analog input pages show and
// write it: an update mode from the tool's own list, a refresh time and a sync counter, kept in the
// configuration the tool shares with the program. Online they only show; offline the fields the
// chosen mode uses open.

#include <map>
#include <string>
#include <vector>

class wxWindow;

namespace drive {
class CQd;
}  // namespace drive
namespace foundation {
class CXmlNode;
}  // namespace foundation
namespace platform::ui {
class ControlHost;
}  // namespace platform::ui

namespace setup {

// The controls of one input's refresh settings.
struct AnalogRefreshIds {
    int update, refreshTime, syncCounter, updateLabel, syncLabel, msLabel;
};

class CAnalogInputRefresh {
  public:
    // What the mode fields do without a chosen mode: close, or keep as they are.
    enum class NoMode { Close, Keep };
    explicit CAnalogInputRefresh(NoMode noMode) : noMode_(noMode) {}

    // The tool's "AnalogInputUpdatedOn" list into the input's mode list; its controls shown, and
    // closed online.
    void Load(drive::CQd& qd, platform::ui::ControlHost& host, const AnalogRefreshIds& input);
    // The tool's settings of the input at `address` into its controls ("read error" and "error"
    // when the configuration has none); a control the user is in keeps its text.
    void Show(drive::CQd& qd, platform::ui::ControlHost& host, int address, const AnalogRefreshIds& input);
    // The fields the chosen mode uses open ("Time" and "Inhibit" the refresh time, "Sync" the
    // counter), offline only.
    void UpdateControls(drive::CQd& qd, platform::ui::ControlHost& host, const AnalogRefreshIds& input) const;
    // The refusal of an open field that holds no whole number, named "<prefix>Refresh time" or
    // "<prefix>Sync counter"; empty when both are taken.
    std::string Refusal(platform::ui::ControlHost& host, const AnalogRefreshIds& input,
                        const std::string& prefix) const;
    // The typed settings into the configuration's working copy: 0, or the configuration's
    // refusal (no such element, no such input). A field without a value of its own keeps the
    // configuration's and is added to `skipped`, named with `prefix`.
    int Store(platform::ui::ControlHost& host, foundation::CXmlNode& root, int address,
              const AnalogRefreshIds& input, const std::string& prefix,
              std::vector<std::string>& skipped) const;

    // One input of a page: its place in the configuration, its controls, and how a refusal names it.
    struct Input {
        int address;
        AnalogRefreshIds ids;
        std::string prefix;
    };
    // Before the drive is written in peer-tool mode: every input's typed settings checked (a
    // refusal told), stored, offered to the tool and, taken, kept. False: the drive is not written.
    bool WriteSettings(drive::CQd& qd, platform::ui::ControlHost& host, wxWindow* parent,
                       const std::vector<Input>& inputs) const;

  private:
    NoMode noMode_;
    std::map<int, std::string> names_;
    std::vector<int> values_;
    bool loaded_ = false;
};

}  // namespace setup
