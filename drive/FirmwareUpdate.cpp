/*
 * Looks through the index of known configuration files for the highest released firmware that
 * suits the node, and starts or aborts firmware downloads through the engine. The check runs on
 * its own thread: the start refreshes the checker from the drive when online, copies what the
 * search needs under the firmware mutex and hands the copy over. The search shares no state with
 * the drive object, and its text returns to the window as a posted message.
 */
#include "drive/FirmwareUpdate.h"

#include <memory>
#include <utility>

#include "drive/Qd.h"
#include "engine/Main.h"
#include "foundation/BrandList.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"

namespace drive {

using foundation::CCompatChecker;
using foundation::CIdentity;
using foundation::CXmlDocument;
using foundation::CXmlNode;

std::filesystem::path VocabularyEntryFile(const CXmlNode& entry) {
    const std::string brand = entry.GetAttribute("brand");
    // An entry without a brand asks for the folder with a null brand, and one without nFw asks
    // with 0.
    const std::string folder = foundation::GetBrandList().GetBrandFolder(
        brand.empty() ? nullptr : brand.c_str(), entry.GetAttributeInt("nFw", 0));
    return std::filesystem::path(folder) / entry.GetAttribute("file");
}

void CQdCompatDrive::PauseBackground() {
    qd_.PauseBackgroundReads();
}

void CQdCompatDrive::ResumeBackground() {
    qd_.ResumeBackgroundReads();
}

int CQdCompatDrive::ReadCellU32(const std::string& name, uint32_t& value) {
    return qd_.ReadCell(name, value);
}

bool CQdCompatDrive::LastAccessUnanswered() const {
    return qd_.LastAccessUnanswered();
}

// Holds are stacked: each call adds a node lock and each release drops the latest one. Any still
// held go when this object is destroyed, and a release without a hold does nothing.
void CQdCompatDrive::HoldLink() {
    held_.push_back(qd_.ConnectionWindow().HoldNode());
}

void CQdCompatDrive::ReleaseLink() {
    if (!held_.empty()) held_.pop_back();
}

namespace {

// A checker of the copied components, with no link to the device: the check never reaches it.
void LoadCopy(const CFirmwareUpdateInputs& in, CCompatChecker& checker) {
    CXmlDocument components;
    if (!in.componentsXml.empty() && components.LoadXml(in.componentsXml) == foundation::S_OK)
        checker.LoadComponents(&components.Root());
    // Set after the components are loaded, so that the copied identities are the ones that stand
    // in the checker.
    checker.GetFirmwareIdentity() = in.firmware;
    checker.GetBootIdentity() = in.boot;
    checker.GetHardwareIdentity() = in.hardware;
}

}  // namespace

CFirmwareUpdateResult FindFirmwareUpdate(const CFirmwareUpdateInputs& in, const std::function<bool()>& stop) {
    const bool firstValid = in.firmware.IsValid();
    // A node without a valid firmware identity is judged by its boot identity, which then is the
    // version to beat.
    const CIdentity& current = firstValid ? in.firmware : in.boot;
    CIdentity best = current;
    bool found = false;

    CCompatChecker checker;
    LoadCopy(in, checker);
    CXmlDocument index;
    // Without a readable index, a reader or a way to locate files nothing is offered, but the
    // result still tells what the node runs.
    if (!in.indexXml.empty() && index.LoadXml(in.indexXml) == foundation::S_OK && in.reader && in.entryFile) {
        for (const CXmlNode* entry : index.Root().Children()) {
            // A stopped check returns no text either, not even the running version.
            if (stop && stop()) return {};
            // An entry without a hardware code reads as -1 and is passed over unless the node's
            // code is -1 too.
            if (entry->GetAttributeInt("hw", -1) != in.hardwareCode) continue;
            CIdentity candidate;
            candidate.ReadDeviceNode(entry);
            // Prereleases are never offered, however high their number.
            if (!candidate.IsValid() || candidate.version.preState != 0) continue;
            // best starts at the running version and rises with each accepted entry. Running 1.0
            // with entries 1.2, 1.1 and 1.3 that all suit, 1.1 is skipped and 1.3 is offered.
            // Testing this before the reader saves opening files that cannot win.
            if (!candidate.IsVersionGreater(best)) continue;
            const bool boot =
                entry->GetAttribute("type") == "boot" || candidate.GetRole() == foundation::kRoleBoot;
            CXmlDocument package;
            // A file that cannot be read or does not suit is passed over without a message. best
            // is raised only after both checks, so an unsuitable high version does not shut out a
            // lower one that suits.
            if (!in.reader(in.entryFile(*entry), boot, package).empty()) continue;
            if (!checker.CheckFirmware(package).empty()) continue;
            best = candidate;
            found = true;
        }
    }

    CFirmwareUpdateResult result;
    result.text = "Currently running in the node:\r\n" + current.GetDescription();
    // Without valid firmware, current already is the boot identity, which would otherwise be
    // listed twice.
    if (firstValid) result.text += "\r\n" + in.boot.GetDescription();
    if (found) result.text += "\r\n\r\nAvailable:" + best.GetDescription();
    result.available = found;
    return result;
}

// ---- the drive object's side ---------------------------------------------------------------------

void CQd::SetFirmwareInfoReader(FirmwareInfoReader reader) {
    // The start of a check copies the reader under the same mutex; a check already running keeps
    // the copy it has.
    std::lock_guard lock(firmwareMutex_);
    firmwareInfoReader_ = std::move(reader);
}

bool CQd::FirmwareUpdateCheckRunning() const {
    return firmwareCheck_.IsRunning();
}

void CQd::StopFirmwareUpdateCheck() {
    // The request is seen only between entries, so the join may wait for a file that is being
    // read.
    firmwareCheck_.RequestStop();
    firmwareCheck_.Join();
}

void CQd::StartCheckFirmwareUpdateThread(int code, platform::WindowHandle target) {
    // A running check goes on undisturbed, and the new code and target are dropped. A finished one
    // is joined before its thread object is started again.
    if (firmwareCheck_.IsRunning()) return;
    firmwareCheck_.Join();
    if (!IsOffline()) {
        CQdCompatDrive drive(*this);
        // Refreshing reads the drive, so it is done before the mutex is taken below.
        checker_.Refresh(&drive);
    }
    firmwareCheckTarget_ = target;
    firmwareCheckCode_ = code;

    // Everything the worker reads is copied here: a reconnect may reset the checker and the index
    // while it runs.
    auto inputs = std::make_shared<CFirmwareUpdateInputs>();
    {
        std::lock_guard lock(firmwareMutex_);
        inputs->firmware = checker_.GetFirmwareIdentity();
        inputs->boot = checker_.GetBootIdentity();
        inputs->hardware = checker_.GetHardwareIdentity();
        inputs->hardwareCode =
            state_.hw != 0 ? static_cast<int32_t>(state_.hw) : checker_.GetHardwareIdentity().code;
        // The tree travels as XML text, which the worker parses into a document of its own. An
        // empty tree leaves the text empty, and the worker then goes by the identities alone.
        if (!checker_.GetComponentsDocument().Root().Children().empty()) {
            CXmlDocument components;
            components.Root().Copy(&checker_.GetComponentsDocument().Root());
            components.GetXml(inputs->componentsXml);
        }
        if (engine::CMain* engine = EngineOrNull())
            engine->VocabularyIndex().GetVocabularies(inputs->indexXml);
        inputs->reader = firmwareInfoReader_;
    }
    inputs->entryFile = [](const CXmlNode& entry) { return VocabularyEntryFile(entry); };

    // The worker captures the shared inputs and the target but not this object, so it touches no
    // member while it runs.
    firmwareCheck_.Start("CQd::CheckFirmwareUpdateThread", [inputs, target](platform::StopToken& token) {
        const CFirmwareUpdateResult result =
            FindFirmwareUpdate(*inputs, [&token] { return token.StopRequested(); });
        if (token.StopRequested()) return;
        // The message owns the text once posted; a refused post leaves it here to free.
        auto text = std::make_unique<std::string>(result.text);
        // The receiver gets the address of the string and must delete it; the last argument is 1
        // when an update is offered.
        if (platform::PostMessage(target, foundation::kFirmwareUpdateResultMessage,
                                  reinterpret_cast<uintptr_t>(text.get()), result.available ? 1 : 0))
            text.release();
    });
}

int CQd::StartFirmwareDownload(bool release, uint32_t delayMs) {
    engine::CMain* engine = EngineOrNull();
    // Nothing to start; no text is touched.
    if (!engine) return release ? 0 : -1;
    engine->ClearError();
    if (release) {
        engine->FreeDownloadData();
        return 0;
    }
    // Joined first, so that no earlier firmware thread is at work while the descriptor is read and
    // changed.
    engine->JoinFirmwareThreads();
    if (!engine->DownloadDescriptor().container.HasImage()) return engine->SetError(3, "firmware missing");
    engine->DownloadDescriptor().waitAfterMs = delayMs;
    return engine->StartFirmwareDownload();
}

int CQd::AbortFirmwareDownload() {
    engine::CMain* engine = EngineOrNull();
    // The result is 0 with or without an engine, so it does not tell whether a download was under
    // way.
    if (!engine) return 0;
    engine->AbortDownload();
    return 0;
}

}  // namespace drive
