#pragma once
// The "CiA-402 fault reaction:" drop list both error pages end with: its entries and codes from
// the description's "FaultReactionConfiguration" list, the drive's code shown as its entry.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "drive/ParamCell.h"
#include "platform/ui/ControlHost.h"

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

class CFaultReactionList {
  public:
    static constexpr int kLabelId = 1084, kListId = 595;
    // The label and the list, below a grid of the page's full width.
    static void AddControls(std::vector<platform::ui::ControlSpec>& specs);

    // Fills the list; a description without the list hides it and its label. A choice of the
    // user's calls onChosen (a choice made by the page does not).
    void Create(platform::ui::ControlHost& page, const foundation::CXmlNode* driveData,
                std::function<void()> onChosen);
    bool Empty() const { return codes_.empty(); }
    // Shows the drive's code as its entry. A list with the focus is left alone unless
    // evenFocused; a code the list lacks keeps the choice unless evenFocused, which clears it
    // (a dropped choice never stays to be written).
    void Show(const drive::CParamDw& code, bool evenFocused);
    // The chosen entry's code; none when nothing is chosen.
    std::optional<uint32_t> Chosen() const;

  private:
    platform::ui::ControlHost* page_ = nullptr;
    std::vector<uint32_t> codes_;
    bool filling_ = false;
};

}  // namespace setup
