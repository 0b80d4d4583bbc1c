/*
 * Lets the user pick a configuration file from a device tree, or accept an older file in place of
 * the expected one. The first dialog posts itself a message from OnInitDialog; FillTree then
 * builds tree_ and tags the tree items with indexes into tree_.entries. Selections end in
 * OnSelection, which copies the entry into the public result fields. The second dialog keeps an
 * index into its alternatives, and AnswerXmlNotUpdated turns its outcome into the answer to the
 * prompt.
 */
#include "packages/ui/ConfigFileDialogs.h"

#include <map>

#include <wx/artprov.h>
#include <wx/base64.h>
#include <wx/choicdlg.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/treectrl.h>

#include "foundation/BrandList.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "platform/ui/WxPrompts.h"

namespace packages::ui {

namespace {

using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace style = platform::ui::style;

// OnInitDialog posts this message and the handler set in the constructor answers it with FillTree.
constexpr unsigned kFillTreeMessage = platform::WM_USER + 2;

// Ties a tree item to its index in tree_.entries. The tree control owns the object and deletes it
// with the item.
class EntryData : public wxTreeItemData {
  public:
    explicit EntryData(int entry) : entry_(entry) {}
    int Entry() const { return entry_; }

  private:
    int entry_;
};

// The icon as a 16 by 16 bitmap, decoded in memory; invalid when it cannot be decoded.
wxBitmap DecodeIcon(const std::string& base64) {
    wxMemoryBuffer data = wxBase64Decode(wxString::FromUTF8(base64));
    // Text that is not valid base64 decodes to an empty buffer and so ends here.
    if (data.GetDataLen() == 0) return wxBitmap();
    // wxImage takes ownership of the handler; the check keeps a second one from being registered.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(data.GetData(), data.GetDataLen());
    wxImage image;
    {
        wxLogNull quiet;  // a damaged icon is left out, not reported
        if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk()) return wxBitmap();
    }
    // The image list takes pictures of 16 by 16, so an icon of 32 by 32, for example, is scaled
    // down first.
    if (image.GetWidth() != 16 || image.GetHeight() != 16) image.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
}

// Appends the items depth first and notes in byEntry which tree item stands for each entry. A
// parent is noted before its children: if a description and the version below it both carry entry
// 3, the description is stored first and the version then replaces it. Among several childless
// items of one entry the last one stays.
void AddItems(wxTreeCtrl& tree, const wxTreeItemId& parent, const std::vector<ConfigTreeItem>& items,
              const std::map<std::string, int>& images, std::map<int, wxTreeItemId>& byEntry) {
    for (const ConfigTreeItem& item : items) {
        auto image = images.find(item.icon);
        // Picture 0 is the standard file picture that FillTree adds first; it serves for icons
        // that are absent or could not be decoded.
        const int index = image == images.end() ? 0 : image->second;
        wxTreeItemId id = tree.AppendItem(parent, wxString::FromUTF8(item.text), index, index,
                                          item.entry >= 0 ? new EntryData(item.entry) : nullptr);
        // Version items (no children) stand for their entry; a description item only when nothing else does.
        if (item.entry >= 0 && (item.children.empty() || byEntry.count(item.entry) == 0))
            byEntry[item.entry] = id;
        AddItems(tree, id, item.children, images, byEntry);
    }
}

// Writes the descendants of parent but not parent itself, so the hidden root leaves no line. The
// cookie belongs to one enumeration, which is why each level of the recursion has its own.
void Dump(const wxTreeCtrl& tree, const wxTreeItemId& parent, int depth, std::string& out) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(parent, cookie); child.IsOk();
         child = tree.GetNextChild(parent, cookie)) {
        out += std::string(size_t(depth) * 2, ' ') + tree.GetItemText(child).utf8_string() + "\n";
        Dump(tree, child, depth + 1, out);
    }
}

}  // namespace

CdlgSelectConfigurationFile::CdlgSelectConfigurationFile(const foundation::CXmlNode* files,
                                                         const foundation::CBrandList& sources,
                                                         ConfigEntryVersionCheck versionCheck,
                                                         const foundation::CIdentity* connected)
    : Dialog({"Select configuration file",
              DluRect{0, 0, 260, 230},
              {{IDC_CONFIG_TREE, ControlKind::Tree, "", style::Border, DluRect{7, 7, 246, 180}},
               {IDC_CONFIG_TEXT, ControlKind::Static, "", 0, DluRect{7, 192, 246, 10}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{149, 209, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{203, 209, 50, 14}}}}),
      files_(files),
      sources_(sources),
      versionCheck_(std::move(versionCheck)),
      connected_(connected) {
    OnMessageId(kFillTreeMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        FillTree();
        return 0;
    });
}

bool CdlgSelectConfigurationFile::OnInitDialog() {
    SetItemText(IDC_CONFIG_TEXT, "Processing - please wait...");
    if (auto* tree = ItemAs<wxTreeCtrl>(IDC_CONFIG_TREE)) {
        tree->Bind(wxEVT_TREE_SEL_CHANGED, [this, tree](wxTreeEvent& event) {
            // The event may carry no valid item, and some items carry no EntryData; both count as
            // no choice, passed on as -1.
            auto* data = event.GetItem().IsOk() ? dynamic_cast<EntryData*>(tree->GetItemData(event.GetItem()))
                                                : nullptr;
            OnSelection(data ? data->Entry() : -1);
        });
    }
    // The dialog is on the screen before the (possibly long) filling starts.
    Post(kFillTreeMessage);
    return true;
}

void CdlgSelectConfigurationFile::FillTree() {
    auto* tree = ItemAs<wxTreeCtrl>(IDC_CONFIG_TREE);
    // The flag is set before the work starts, so a further fill message changes nothing.
    if (!tree || filled_) return;
    filled_ = true;

    foundation::CXmlDocument deviceTree;
    const std::string folder = DeviceTreeFolder(sources_.GetBrandFolder(nullptr, 0));
    // A device tree that does not load is passed on as null, and the builder still gets the known
    // files.
    const bool haveTree = deviceTree.Load(folder + "/FmwTree.xml") == foundation::S_OK;
    // Set before the items are added, so that the text of a preselected entry can replace it at
    // the end.
    SetItemText(IDC_CONFIG_TEXT, "Select a device from the tree");
    tree_ = BuildConfigFileTree(haveTree ? &deviceTree.Root() : nullptr, files_, versionCheck_, connected_);

    auto* images = new wxImageList(16, 16, true, static_cast<int>(tree_.icons.size()) + 1);
    images->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(16, 16)));
    std::map<std::string, int> imageOf;
    for (const auto& [name, data] : tree_.icons) {
        wxBitmap bitmap = DecodeIcon(data);
        // Pictures are numbered from 1 here, after the standard one. A bitmap that failed to
        // decode is not entered in imageOf, which leads AddItems to picture 0.
        if (bitmap.IsOk()) imageOf[name] = images->Add(bitmap);
    }
    // AssignImageList hands the list over to the tree, which deletes it; it must not be deleted
    // here.
    tree->AssignImageList(images);

    tree->DeleteAllItems();
    // The style is set before AddRoot, since the root only serves to hold the top-level items.
    tree->SetWindowStyleFlag(tree->GetWindowStyleFlag() | wxTR_HIDE_ROOT);
    wxTreeItemId root = tree->AddRoot("");
    std::map<int, wxTreeItemId> byEntry;
    AddItems(*tree, root, tree_.roots, imageOf, byEntry);
    if (tree_.preselected >= 0 && byEntry.count(tree_.preselected)) {
        tree->SelectItem(byEntry[tree_.preselected]);
        tree->EnsureVisible(byEntry[tree_.preselected]);
        // Fills the result fields without relying on the event of SelectItem. A second call for
        // the same entry sets the same values again.
        OnSelection(tree_.preselected);
    }
}

std::string CdlgSelectConfigurationFile::TreeText() const {
    std::string out;
    if (auto* tree = ItemAs<wxTreeCtrl>(IDC_CONFIG_TREE); tree && tree->GetRootItem().IsOk())
        Dump(*tree, tree->GetRootItem(), 0, out);
    return out;
}

// Searches with a stack of its own instead of recursion. Only an item without children matches, so
// an entry found on a description alone gives false. The last child pushed is looked at first, so
// of several matching items the last in tree order is taken, the same one AddItems keeps in
// byEntry.
bool CdlgSelectConfigurationFile::SelectEntry(int entry) {
    auto* tree = ItemAs<wxTreeCtrl>(IDC_CONFIG_TREE);
    if (!tree) return false;
    if (entry < 0) {
        tree->UnselectAll();
        OnSelection(-1);
        return true;
    }
    std::vector<wxTreeItemId> stack{tree->GetRootItem()};
    while (!stack.empty()) {
        wxTreeItemId at = stack.back();
        stack.pop_back();
        auto* data = dynamic_cast<EntryData*>(tree->GetItemData(at));
        if (data && data->Entry() == entry && !tree->HasChildren(at)) {
            tree->SelectItem(at);
            OnSelection(entry);
            return true;
        }
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(at, cookie); c.IsOk(); c = tree->GetNextChild(at, cookie))
            stack.push_back(c);
    }
    return false;
}

void CdlgSelectConfigurationFile::OnSelection(int entry) {
    // With three entries, 0 to 2 are accepted, while -1 and 3 both become -1. OnOK relies on this
    // when it uses chosen_ as an index.
    chosen_ = entry >= 0 && static_cast<size_t>(entry) < tree_.entries.size() ? entry : -1;
    if (chosen_ < 0) {
        // An empty file marks that nothing is chosen. The other result fields keep the values of
        // the last entry, so they count only when file is set.
        file.clear();
        SetItemText(IDC_CONFIG_TEXT, "");
        return;
    }
    const ConfigFileEntry& e = tree_.entries[size_t(chosen_)];
    // The folder comes first because SelectionText takes it as an argument below.
    folder = EntryFolder(e, sources_);
    file = e.file;
    descr = e.descr;
    hw = e.hw;
    sw = e.sw;
    swVer = e.swVer;
    build = e.build;
    SetItemText(IDC_CONFIG_TEXT, SelectionText(e, folder));
}

void CdlgSelectConfigurationFile::OnOK() {
    // The identity is copied only on OK, unlike the other results, which follow each selection. OK
    // without a chosen entry still closes the dialog and leaves identity at its default.
    if (chosen_ >= 0) identity = tree_.entries[size_t(chosen_)].identity;
    EndDialog(platform::IDOK);
}

CDlgXmlNotUpdated::CDlgXmlNotUpdated(std::string expected, std::vector<std::string> alternatives,
                                     int proposed)
    : Dialog({"Configuration file not updated",
              DluRect{0, 0, 280, 150},
              {{1902, ControlKind::Static,
                "The configuration file required to communicate with this device is not updated.", 0,
                DluRect{7, 7, 266, 8}},
               {IDC_XML_EXPECTED, ControlKind::Static, "", 0, DluRect{7, 19, 266, 8}},
               {IDC_XML_INSTALL, ControlKind::Static,
                std::string("Please install the last version of ") + foundation::kProgramName +
                    " or contact Vkr in order to receive the correct file",
                0, DluRect{7, 33, 266, 16}},
               {1904, ControlKind::Static, "Only for expert user:", 0, DluRect{7, 55, 266, 8}},
               {1905, ControlKind::Static,
                "there are older configuration files in the PC but using these files may cause unpredictable "
                "problems.",
                0, DluRect{7, 65, 266, 16}},
               {IDC_XML_QUESTION, ControlKind::Static, "", 0, DluRect{7, 87, 266, 8}},
               {IDC_XML_SELECT, ControlKind::Button, "Select configuration file...", 0,
                DluRect{7, 101, 110, 14}},
               {platform::IDOK, ControlKind::DefaultButton, "Yes", 0, DluRect{115, 129, 50, 14}},
               {platform::IDNO, ControlKind::Button, "No", 0, DluRect{169, 129, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{223, 129, 50, 14}}}}),
      expected_(std::move(expected)),
      alternatives_(std::move(alternatives)),
      index_(proposed) {
    // "No" ends with a code of its own, so that the caller can tell it from "Cancel".
    OnCommand(platform::IDNO, platform::ui::Notify::Clicked, [this] { EndDialog(platform::IDNO); });
    OnCommand(IDC_XML_SELECT, platform::ui::Notify::Clicked, [this] {
        wxArrayString choices;
        for (const auto& a : alternatives_) choices.Add(wxString::FromUTF8(a));
        wxSingleChoiceDialog list(
            Wx(), "Select the configuration file to use:", "Select a configuration file", choices);
        // The proposal may be -1 or lie past the end, and then the list opens without a selection
        // being set.
        if (index_ >= 0 && static_cast<size_t>(index_) < alternatives_.size()) list.SetSelection(index_);
        if (list.ShowModal() == wxID_OK) {
            // The choices were added in the order of alternatives_, so the list's position is the
            // index. Cancelling the list keeps the earlier index and question.
            index_ = list.GetSelection();
            ShowQuestion();
        }
    });
}

bool CDlgXmlNotUpdated::OnInitDialog() {
    SetItemText(IDC_XML_EXPECTED, XmlNotUpdatedExpectedText(expected_));
    ShowQuestion();
    // With fewer than two alternatives there is nothing to choose between.
    ShowItem(IDC_XML_SELECT, alternatives_.size() >= 2);
    return true;
}

void CDlgXmlNotUpdated::ShowQuestion() {
    SetItemText(IDC_XML_QUESTION, XmlNotUpdatedQuestion(expected_, alternatives_, index_));
    // "Yes" needs an alternative to say yes to.
    EnableItem(platform::IDOK, index_ >= 0 && static_cast<size_t>(index_) < alternatives_.size());
}

int AnswerXmlNotUpdated(const std::vector<std::string>& args, int* selection,
                        const std::function<int(CDlgXmlNotUpdated&)>& run) {
    if (args.empty()) return platform::IDCANCEL;
    std::vector<std::string> alternatives(args.begin() + 1, args.end());
    // A caller's index of 0 or more is taken as it is; its upper limit is checked in ShowQuestion.
    // With -1 or a null selection and two alternatives the proposal is 0, and without alternatives
    // it is -1, which disables "Yes".
    const int proposed = selection && *selection >= 0 ? *selection : (alternatives.empty() ? -1 : 0);
    CDlgXmlNotUpdated dialog(args[0], alternatives, proposed);
    const int result = run ? run(dialog) : dialog.DoModal();
    // Written only after "Yes"; "No" and "Cancel" leave the caller's value alone.
    if (result == platform::IDOK && selection) *selection = dialog.Index();
    return result;
}

void RegisterConfigFileDialogs(platform::ui::WxPromptService& prompts) {
    prompts.RegisterCustom("XmlNotUpdated", [](const std::vector<std::string>& args, int* selection) {
        // No run function is passed, so the dialog opens modally.
        return AnswerXmlNotUpdated(args, selection);
    });
}

}  // namespace packages::ui
