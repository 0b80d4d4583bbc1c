/*
 * Commits a pending host configuration after offering it to the peer. The request, run inside a
 * drive call, yields an answer and error text; a nonzero answer is shown in a message and ends the
 * commit with nothing copied. On 0 the pending tree replaces the current one and skipped labels
 * are listed.
 */
#include "config/HostConfiguration.h"

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"

namespace config {

EndConfigureRequest& EndConfigureCall() {
    static EndConfigureRequest call = [](drive::CQd& qd, std::string* error) {
        const int32_t answer = qd.PeerLink().ReqCanEndConfigure();
        *error = qd.PeerLink().m_lastError;
        return answer;
    };
    return call;
}

int OfferHostConfiguration(drive::CQd& qd, wxWindow* parent) {
    int32_t answer = 0;
    std::string error;
    // Taken as a copy, so replacing the shared request later leaves this call unaffected.
    const EndConfigureRequest request = EndConfigureCall();
    drive::ui::DriveCall(qd, parent).Run([&] {
        answer = request(qd, &error);
        return 0;
    });
    if (answer == 0) return 0;
    platform::Prompts().MessageBox(answer == 1 || answer == 2 ? error : "ConfQzc write error (unknown)",
                                   "Write", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return 1;
}

int CommitHostConfiguration(drive::CQd& qd, wxWindow* parent, const std::vector<std::string>& skipped) {
    if (OfferHostConfiguration(qd, parent) != 0) return 1;
    {
        // One lock spans the copy and the flag, so holders of it see both or neither.
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        link.m_configuration.Root().Copy(&link.m_pendingConfiguration.Root());
        link.m_configurationChanged = true;
    }
    if (!skipped.empty()) {
        std::string text = "Not written (no value to write):";
        for (const std::string& label : skipped) text += "\n" + label;
        platform::Prompts().MessageBox(text, "Write", platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    return 0;
}

}  // namespace config
