/*
 * Puts a firmware container's content, or the reason it could not be read, into a tree control or
 * a clipboard text. Both functions let the error text win over the container, and a null container
 * is left untouched.
 */
#include "packages/FirmwareDetails.h"

namespace packages {

namespace {

// Remembers the first item the container puts under its top item.
class FirstItemTree : public CFirmwareTreeCtrl {
  public:
    explicit FirstItemTree(CFirmwareTreeCtrl& tree) : tree_(tree) {}
    void DeleteAllItems() override { tree_.DeleteAllItems(); }
    // Passes the insert on and keeps the first non-zero item; later ones leave it unchanged.
    Item InsertItem(const std::string& text, Item parent, const foundation::CXmlNode* data) override {
        const Item item = tree_.InsertItem(text, parent, data);
        if (first == 0) first = item;
        return item;
    }
    Item first = 0;

  private:
    CFirmwareTreeCtrl& tree_;
};

}  // namespace

CFirmwareTreeCtrl::Item FillFirmwareDetailsTree(const FirmwareDetails& details, CFirmwareTreeCtrl& tree) {
    // A null container with an empty error still gives one item, with empty text.
    if (!details.error.empty() || details.container == nullptr) {
        tree.DeleteAllItems();
        return tree.InsertItem(details.error, 0, nullptr);
    }
    FirstItemTree recorder(tree);
    details.container->FillTree(&recorder);
    // Inserted past the recorder, so the caption can't become the selected item: when FillTree
    // adds nothing, the result stays 0.
    if (!details.incompatibility.empty()) {
        tree.InsertItem(kIncompatibilityCaption, 0, nullptr);
        tree.InsertItem(details.incompatibility, 0, nullptr);
    }
    return recorder.first;
}

std::string FirmwareDetailsCopyText(const FirmwareDetails& details, bool xmlDetail) {
    if (!details.error.empty() || details.container == nullptr) return details.error;
    std::string text;
    if (xmlDetail) {
        details.container->GetXml(text);
        if (!details.incompatibility.empty()) text += "\r\n<!-- " + details.incompatibility + " -->\r\n";
    } else {
        details.container->GetReportText(text);
        if (!details.incompatibility.empty()) text += "\r\n" + details.incompatibility + "\r\n";
    }
    return text;
}

}  // namespace packages
