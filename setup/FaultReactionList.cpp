/*
 * Offers the description's fault reactions in a drop list and translates between an entry's
 * position and the drive's code. The codes are kept in the same order as the entries: Show
 * searches them to find a position, and Chosen uses the position as an index. Create has to run
 * first, because the other two reach the control through the page it stores.
 */
#include "setup/FaultReactionList.h"

#include <algorithm>

#include <wx/combobox.h>

#include "foundation/XmlNode.h"

namespace setup {

void CFaultReactionList::AddControls(std::vector<platform::ui::ControlSpec>& specs) {
    using platform::ui::ControlKind;
    using platform::ui::DluRect;
    specs.push_back({kLabelId, ControlKind::Static, "CiA-402 fault reaction:", 0, DluRect{14, 273, 75, 8}});
    specs.push_back(
        {kListId, ControlKind::Combo, "", platform::ui::style::DropList, DluRect{92, 271, 231, 14}});
}

void CFaultReactionList::Create(platform::ui::ControlHost& page, const foundation::CXmlNode* driveData,
                                std::function<void()> onChosen) {
    page_ = &page;
    codes_.clear();
    auto* combo = page.ItemAs<wxComboBox>(kListId);
    if (combo != nullptr) combo->Clear();
    if (const foundation::CXmlNode* setup =
            driveData != nullptr ? driveData->FindNode("DRIVE_SETUP") : nullptr)
        for (const foundation::CXmlNode* list : setup->Children()) {
            if (list->Name() != "LIST" || list->GetAttribute("Name") != "FaultReactionConfiguration")
                continue;
            for (const foundation::CXmlNode* element : list->Children()) {
                if (element->Name() != "ELEMENT") continue;
                if (combo != nullptr) combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
                // Added in step with the entry above, so position n in the list is code n here. A
                // missing value counts as 0.
                codes_.push_back(static_cast<uint32_t>(element->GetAttributeInt("Value", 0)));
            }
            break;
        }
    if (codes_.empty()) {
        page.ShowItem(kListId, false);
        page.ShowItem(kLabelId, false);
    }
    // The handler keeps a pointer to this object, which must therefore live as long as the page
    // can call it.
    page.OnCommand(kListId, platform::ui::Notify::SelChanged, [this, onChosen = std::move(onChosen)] {
        if (!filling_ && onChosen) onChosen();
    });
}

void CFaultReactionList::Show(const drive::CParamDw& code, bool evenFocused) {
    auto* combo = page_ != nullptr ? page_->ItemAs<wxComboBox>(kListId) : nullptr;
    if (combo == nullptr || (combo->HasFocus() && !evenFocused)) return;
    const auto reading = code.Read();
    const auto it = std::find(codes_.begin(), codes_.end(), reading.value);
    int want = wxNOT_FOUND;
    // With codes 0, 2 and 5, a reading of 2 selects position 1.
    if (reading.status == drive::kCellValid && it != codes_.end()) {
        want = static_cast<int>(it - codes_.begin());
    } else if (!evenFocused) {
        return;
    }
    if (combo->GetSelection() == want) return;
    filling_ = true;
    // Selecting wxNOT_FOUND clears the choice, and Chosen then returns nothing.
    combo->SetSelection(want);
    filling_ = false;
}

std::optional<uint32_t> CFaultReactionList::Chosen() const {
    const auto* combo = page_ != nullptr ? page_->ItemAs<wxComboBox>(kListId) : nullptr;
    const int selected = combo != nullptr ? combo->GetSelection() : -1;
    if (selected < 0 || static_cast<size_t>(selected) >= codes_.size()) return std::nullopt;
    return codes_[static_cast<size_t>(selected)];
}

}  // namespace setup
