/*
 * Wraps the toolkit's modal choosers and its clipboard, turning the program's UTF-8 strings and
 * paths into wxString on the way in and back on the way out. The file choosers share one path: the
 * initial path is split into folder and name, the filter is normalised, and a dialog left without
 * OK gives an empty result. Saving goes further and loops, since a name completed with an
 * extension may need a question of its own. The clipboard functions hold the clipboard open
 * through a locker for the length of one call.
 */
#include "platform/ui/CommonDialogs.h"

#include <cerrno>

#include <wx/clipbrd.h>
#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "platform/ui/DrawContext.h"
#include "platform/ui/TopWindows.h"
#include "platform/ui/WxPrompts.h"

namespace platform::ui {
namespace {

std::filesystem::path FromWxPath(const wxString& path) {
    return std::filesystem::path(path.utf8_string());
}

wxString ToWx(const std::string& text) {
    return wxString::FromUTF8(text);
}

// An existing folder fills only the folder, so the name field stays empty. Anything else is cut at
// its last part, also when it doesn't exist yet: "/data/new.txt" gives "/data" and "new.txt". An
// empty path leaves both strings as they came.
void SplitInitial(const std::filesystem::path& initial, wxString& folder, wxString& file) {
    std::error_code ec;
    if (initial.empty()) return;
    if (std::filesystem::is_directory(initial, ec)) {
        folder = ToWx(initial.string());
    } else {
        folder = ToWx(initial.parent_path().string());
        file = ToWx(initial.filename().string());
    }
}

}  // namespace

// Bars are cut from the end only: "Text|*.txt||" becomes "Text|*.txt". A filter that is empty or
// nothing but bars turns into the entry for all files, so the dialog has at least one type.
std::string NormaliseFilter(const std::string& filter) {
    std::string out = filter;
    while (!out.empty() && out.back() == '|') out.pop_back();
    return out.empty() ? std::string("All files (*)|*") : out;
}

std::optional<std::filesystem::path> ChooseFileToOpen(wxWindow* parent, const FileDialogSpec& spec) {
    wxString folder, file;
    SplitInitial(spec.initial, folder, file);
    wxFileDialog dialog(PromptParent(parent), ToWx(spec.title), folder, file,
                        ToWx(NormaliseFilter(spec.filter)),
                        wxFD_OPEN | (spec.mustExist ? wxFD_FILE_MUST_EXIST : 0));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWxPath(dialog.GetPath());
}

std::vector<std::filesystem::path> ChooseFilesToOpen(wxWindow* parent, const FileDialogSpec& spec) {
    wxString folder, file;
    SplitInitial(spec.initial, folder, file);
    wxFileDialog dialog(PromptParent(parent), ToWx(spec.title), folder, file,
                        ToWx(NormaliseFilter(spec.filter)),
                        wxFD_OPEN | wxFD_MULTIPLE | (spec.mustExist ? wxFD_FILE_MUST_EXIST : 0));
    std::vector<std::filesystem::path> chosen;
    // Cancel gives an empty list, not an error.
    if (dialog.ShowModal() != wxID_OK) return chosen;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& p : paths) chosen.push_back(FromWxPath(p));
    return chosen;
}

std::string FilterExtension(const std::string& filter, int index, const std::string& fallback) {
    // The filter alternates labels and patterns: the pattern of entry `index` is part 2*index+1.
    const std::string normal = NormaliseFilter(filter);
    std::string pattern;
    size_t start = 0;
    // For "Text|*.txt|All|*", index 0 stops at part 1, "*.txt", and index 1 at part 3, "*". An
    // index that is negative or past the last entry matches no part and leaves the pattern empty,
    // which leads to the fallback.
    for (int part = 0; start <= normal.size(); ++part) {
        const size_t bar = normal.find('|', start);
        const size_t end = bar == std::string::npos ? normal.size() : bar;
        if (part == 2 * index + 1) {
            pattern = normal.substr(start, end - start);
            break;
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Only a single plain "*.ext" names an extension; "*" or "*.a;*.b" leave the fallback.
    if (index >= 0 && pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 &&
        pattern.find_first_of("*?;", 2) == std::string::npos)
        return pattern.substr(2);
    std::string ext = fallback;
    // The fallback may be given as ".txt" or "txt"; both come out as "txt", because the caller
    // adds the dot itself.
    if (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
    return ext;
}

std::optional<std::filesystem::path> ChooseFileToSave(wxWindow* parent, const FileDialogSpec& spec) {
    wxString folder, file;
    SplitInitial(spec.initial, folder, file);
    int filterIndex = 0;
    // Each round opens a fresh dialog, so folder, file and filterIndex carry the user's last
    // choice over to the next one. The loop ends with a path or with Cancel.
    for (;;) {
        wxFileDialog dialog(PromptParent(parent), ToWx(spec.title), folder, file,
                            ToWx(NormaliseFilter(spec.filter)),
                            wxFD_SAVE | (spec.confirmOverwrite ? wxFD_OVERWRITE_PROMPT : 0));
        dialog.SetFilterIndex(filterIndex);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        std::filesystem::path path = FromWxPath(dialog.GetPath());
        if (path.has_extension()) return path;
        // A name typed without extension takes the one of the type chosen; the dialog asked about
        // replacing the name as typed, so a file of the full name is asked about here.
        const std::string ext = FilterExtension(spec.filter, dialog.GetFilterIndex(), spec.defaultExtension);
        if (ext.empty()) return path;
        // Appends to the name itself without a separator: "report" becomes "report.txt".
        path += "." + ext;
        std::error_code ec;
        if (!spec.confirmOverwrite || !std::filesystem::exists(path, ec)) return path;
        // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about "..." + std::string here.
        std::string question = "\"";
        question += path.filename().string();
        question += "\" already exists.\nDo you want to replace it?";
        if (MessageBox(question, spec.title, platform::MB_YESNO | platform::MB_ICONWARNING) ==
            platform::IDYES)
            return path;
        // Asked again, in the same folder, with the same type.
        folder = ToWx(path.parent_path().string());
        // The name now carries its extension, so accepting it unchanged in the next round returns
        // right after the dialog, whose own overwrite prompt has then asked about the full name.
        file = ToWx(path.filename().string());
        filterIndex = dialog.GetFilterIndex();
    }
}

std::optional<platform::COLORREF> ChooseColour(wxWindow* parent, platform::COLORREF initial) {
    const wxColour chosen = wxGetColourFromUser(PromptParent(parent), platform::ui::ToWx(initial));
    // The toolkit reports a cancelled choice as an invalid colour.
    if (!chosen.IsOk()) return std::nullopt;
    return FromWx(chosen);
}

std::optional<std::filesystem::path> ChooseFolder(wxWindow* parent, const std::string& title,
                                                  const std::filesystem::path& initial) {
    wxDirDialog dialog(PromptParent(parent), ToWx(title), ToWx(initial.string()),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWxPath(dialog.GetPath());
}

bool SetClipboardText(const std::string& text) {
    wxClipboardLocker lock;
    if (!lock) return false;
    // The clipboard takes ownership of the data object, so it isn't deleted here.
    return wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));
}

ClipboardResult PutClipboardText(const std::string& text) {
    ClipboardResult result;
    wxClipboardLocker lock;
    if (!lock) {
        result.stage = kClipboardOpen;
        return result;
    }
    wxTheClipboard->Clear();
    // Cleared first, so that a code left by an earlier call isn't reported as the reason of this
    // failure.
    errno = 0;
    if (!wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)))) {
        result.stage = kClipboardSet;
        result.code = errno;
    }
    return result;
}

std::optional<std::string> GetClipboardText() {
    wxClipboardLocker lock;
    // Content that is no text, such as a picture, gives nullopt as a failed opening does; an empty
    // string in the result is text that was really there.
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return std::nullopt;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return std::nullopt;
    return data.GetText().utf8_string();
}

}  // namespace platform::ui
