/*
 * Picks the description file for a connected node and binds the node to it. The search widens step
 * by step: the current binding, the list as it stands, a rebuilt index, an extra folder, the
 * cloud, and at last an older version or the generic file. Candidates are positions in the list,
 * so they hold only until the index is rebuilt, and a rebuild has to be followed by a new search.
 * The binding is written near the end, once the chosen vocabulary is known to have items, so a
 * refused prompt or an empty file leaves it as it was.
 */
#include "engine/VocabularySelector.h"

#include <algorithm>
#include <filesystem>

#include "foundation/BrandList.h"
#include "foundation/ProgramFolders.h"
#include "foundation/ProgramSwitches.h"
#include "foundation/SharedUtilities.h"
#include "platform/Prompt.h"

using namespace foundation;

namespace engine {

namespace {

constexpr const char* kNotFoundCaption = "Configuration file not found";

// A hardware code of 0 accepts a vocabulary of any hardware; the identity has to agree in either
// case.
bool MatchesExactly(const CVocabolario& v, uint32_t hardwareCode, const CIdentity& target) {
    if (hardwareCode != 0 && v.hw != hardwareCode) return false;
    return v.identity.code == target.code && v.identity.IsEqual(target);
}

bool SameFiveNumbers(const CVersion& a, const CVersion& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.preState == b.preState &&
           a.preNumber == b.preNumber;
}

// Step through the list for the node's software and hardware code: an equal version is chosen at
// once (returned), older ones are collected as candidates.
int SearchList(const CConfigFileIndex& index, uint32_t hardwareCode, uint32_t softwareCode,
               const CIdentity& target, std::vector<int>* candidates) {
    // A match returned early leaves this list with just the older versions met so far, so it is
    // complete only when the result is -1.
    candidates->clear();
    for (int i = 0; i < index.Count(); ++i) {
        const CVocabolario* v = index.At(i);
        if (!v || v->sw != softwareCode || (hardwareCode != 0 && v->hw != hardwareCode)) continue;
        if (SameFiveNumbers(v->identity.version, target.version) && v->identity.version == target.version)
            return i;
        // Newer versions are passed over: for a wanted 1.10.0, an entry 1.9.0 becomes a candidate
        // and 1.11.0 does not.
        if (IsVocabularyVersionNewer(target.version, v->identity.version)) candidates->push_back(i);
    }
    return -1;
}

// Dots become underscores in the version part only: code 1200 with the version text 1.10.0 gives
// 1200_1_10_0.xml.
std::string ExpectedFileName(const CIdentity& target) {
    std::string version = target.version.GetText();
    std::replace(version.begin(), version.end(), '.', '_');
    return std::to_string(target.code) + "_" + version + ".xml";
}

// Copies the wanted file from the first extra folder that has it into the writable "Xml" folder of
// the first source; true when a file was copied.
bool CopyFromExtraFolders(const CIdentity& target) {
    const std::string name = ExpectedFileName(target);
    CBrandList& brands = GetBrandList();
    for (const std::string& folder : brands.GetExtraFolders()) {
        const std::filesystem::path source = std::filesystem::path(folder) / name;
        std::error_code ec;
        // With an error code passed in, a missing folder counts as not having the file instead of
        // throwing. The first folder that has it settles the result: a failure further down
        // returns false without trying the next one.
        if (!std::filesystem::is_regular_file(source, ec)) continue;
        if (brands.Sources().empty()) return false;
        const std::string xml = brands.GetBrandFolder(brands.Sources().front()->m_strName.c_str(), 1);
        if (xml.empty() || !CreateDirectoryTree(xml.c_str())) return false;
        // Copy beside the target and rename, so that a failed copy leaves no half file behind.
        const std::filesystem::path destination = std::filesystem::path(xml) / name;
        // The temporary file is in the destination's own folder, so the rename never has to cross
        // volumes. A leftover of the same name is overwritten by the copy.
        const std::filesystem::path temporary = std::filesystem::path(xml) / ("~" + name + ".tmp");
        if (!std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing,
                                        ec)) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
        std::filesystem::rename(temporary, destination, ec);
        if (ec) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace

bool IsVocabularyVersionNewer(const CVersion& a, const CVersion& b) {
    if (a.major != b.major) return a.major > b.major;
    if (a.minor != b.minor) return a.minor > b.minor;
    if (a.patch != b.patch) return a.patch > b.patch;
    // State 0 ranks highest, then 3, 2, 1, then 4 and up with the lower number newer: 2 beats 1, 1
    // beats 4, 4 beats 5. preNumber decides only between equal states.
    if (a.preState != b.preState) {
        if (a.preState == 0) return true;
        if (b.preState == 0) return false;
        if (a.preState < 4 && b.preState < 4) return a.preState > b.preState;
        return a.preState < b.preState;
    }
    return a.preNumber > b.preNumber;
}

std::vector<int> OrderVocabularyCandidates(const CConfigFileIndex& index,
                                           const std::vector<int>& candidates) {
    // The indices must come from the list as it is now and name existing entries, because the
    // comparison dereferences At without a check; SearchList collects no others.
    std::vector<int> ordered = candidates;
    std::stable_sort(ordered.begin(), ordered.end(), [&index](int x, int y) {
        return IsVocabularyVersionNewer(index.At(x)->identity.version, index.At(y)->identity.version);
    });
    return ordered;
}

int SelectVocabulary(CConfigFileIndex& index, CCompatChecker& checker, uint32_t nodeHardwareCode,
                     uint32_t nodeSoftwareCode, int32_t& nodeVocabularyIndex, bool confirmSubstitution) {
    // The firmware identity takes precedence over the boot identity; with neither valid, the
    // search runs with a default identity.
    CIdentity target;
    if (checker.GetFirmwareIdentity().IsValid())
        target = checker.GetFirmwareIdentity();
    else if (checker.GetBootIdentity().IsValid())
        target = checker.GetBootIdentity();

    // A binding that still matches returns here, so its user count is not raised a second time.
    if (const CVocabolario* bound = index.At(nodeVocabularyIndex))
        if (MatchesExactly(*bound, nodeHardwareCode, target)) return nodeVocabularyIndex;

    int chosen = -1;
    // Before the first build the list may already hold the right entry, which spares the build.
    // After a build chosen is still -1, and the searches below go through the new list.
    if (!IsVocabularyIndexBuilt()) {
        for (int i = 0; i < index.Count() && chosen < 0; ++i)
            if (const CVocabolario* v = index.At(i); v && MatchesExactly(*v, nodeHardwareCode, target))
                chosen = i;
        if (chosen < 0) index.BuildVocabularyIndex();
    }

    // The list is asked first, so that a file is copied only when no vocabulary fits. After a copy
    // and rebuild, SearchList below has to find the new entry.
    if (chosen < 0 && !GetBrandList().GetExtraFolders().empty()) {
        chosen = index.FindVocabulary(nodeHardwareCode, nodeSoftwareCode, target);
        if (chosen < 0 && CopyFromExtraFolders(target)) index.BuildVocabularyIndex();
    }

    std::vector<int> candidates;
    if (chosen < 0) chosen = SearchList(index, nodeHardwareCode, nodeSoftwareCode, target, &candidates);

    if (chosen < 0 && GetBrandList().SearchCloud(target)) {
        index.BuildVocabularyIndex();
        chosen = index.FindVocabulary(nodeHardwareCode, nodeSoftwareCode, target);
        // The rebuild replaced every vocabulary: the candidates must come from the new list.
        if (chosen < 0) chosen = SearchList(index, nodeHardwareCode, nodeSoftwareCode, target, &candidates);
    }

    if (chosen < 0 && !candidates.empty()) {
        // Without confirmation the newest older version is taken: from 1.8.2 and 1.9.0 it is
        // 1.9.0.
        const std::vector<int> ordered = OrderVocabularyCandidates(index, candidates);
        if (!confirmSubstitution) {
            chosen = ordered.front();
        } else {
            // The wanted version goes first in the arguments, but the selection counts from the
            // candidates: 0 means ordered[0], which is args[1].
            std::vector<std::string> args{target.GetCodeVersionText()};
            for (int i : ordered) args.push_back(index.At(i)->identity.GetCodeVersionText());
            int selection = -1;
            const int answer = platform::Prompts().Custom("XmlNotUpdated", args, &selection);
            // Declining ends the whole choice; the generic file is not offered after it.
            if (answer != platform::IDOK || selection < 0 || selection >= int(ordered.size()))
                return kVocabularyNotChosen;
            chosen = ordered[size_t(selection)];
        }
    }

    if (chosen < 0) {
        std::string text = std::string(
                               "The configuration file required to communicate with this device was not "
                               "found.\r\n\r\nPlease install the last version of '") +
                           kProgramName + "'\r\nor contact " + kBrandName +
                           " in order to receive the correct file '" + target.GetCodeVersionText() + "'.";
        if (g_DebugMode.load())
            text += "\r\n\r\nDrive hardware:\t" + checker.GetHardwareIdentity().GetCodeVersionText() +
                    "\r\nDrive software:\t" + target.GetCodeVersionText();
        // The generic file is the first entry with both hardware and software code 0.
        int generic = -1;
        for (int i = 0; i < index.Count() && generic < 0; ++i)
            if (const CVocabolario* v = index.At(i); v && v->hw == 0 && v->sw == 0) generic = i;
        if (generic >= 0) {
            const std::string question = text + "\r\n\r\nOnly for expert user: would you like to use '" +
                                         index.At(generic)->descr + "' file?";
            if (platform::Prompts().MessageBox(question, kNotFoundCaption,
                                               platform::MB_YESNO | platform::MB_ICONERROR) ==
                platform::IDYES)
                chosen = generic;
        }
        // Reached when there is no generic file and also when the user declined it.
        if (chosen < 0) {
            platform::Prompts().MessageBox(text, kNotFoundCaption, platform::MB_OK | platform::MB_ICONERROR);
            return kVocabularyNotChosen;
        }
    }

    // An older version or generic file may be the one already bound; then the counts stay as they
    // are.
    if (nodeVocabularyIndex != chosen) {
        CVocabolario* v = index.At(chosen);
        // Items are read at first use, so a count of 0 normally means not loaded yet. Loading
        // comes before the binding changes, so that a file without items can still be refused.
        if (v->ItemCount() == 0 && v->Load() == 0) {
            index.Drop(chosen);
            return kVocabularyHasNoItems;
        }
        // The old index is needed here, so it is replaced only afterwards. The count is an
        // unsigned 16-bit number, and lowering it at 0 would wrap to 65535.
        if (CVocabolario* previous = index.At(nodeVocabularyIndex); previous && previous->users > 0)
            --previous->users;
        nodeVocabularyIndex = chosen;
        ++v->users;
    }

    // The pointers refer to the checker's own identities, so the name is stored there; it has to
    // be set before SetComponentName receives the identity.
    for (CIdentity* identity : {&checker.GetBootIdentity(), &checker.GetFirmwareIdentity()}) {
        if (!identity->IsValid()) continue;
        identity->name = index.GetVocabularyName(*identity);
        checker.SetComponentName(*identity);
    }
    return chosen;
}

}  // namespace engine
