/*
 * Builds a setup window's caption from the window's name and the connection. Host mode gives its
 * own forms when connected or when going online was not asked for; every other case, host mode
 * included, borrows the main frame's title.
 */
#include "drive/ui/SetupTitle.h"

#include "drive/Qd.h"
#include "drive/QdHost.h"
#include "foundation/ProgramFolders.h"

namespace drive::ui {

std::string SetupWindowTitle(drive::CQd& qd, const std::string& window) {
    const std::string& name = qd.Identity().userDriveName;
    const std::string suffix = name.empty() ? std::string() : " - " + name;
    if (qd.IsHostMode()) {
        if (qd.HostSession().connectedToHostNode)
            return window + " - CONNECTED TO" + suffix + "- " + qd.HostNodeName();
        if (!qd.HostSession().askedOnline)
            return window + " -  O F F L I N E " + suffix + " - " + qd.HostNodeName();
    }
    std::string connection = qd.Host().FrameTitle();
    const std::string program = std::string(foundation::kProgramName) + " - ";
    // A title shorter than the prefix just compares unequal and stays whole.
    if (connection.compare(0, program.size(), program) == 0) connection.erase(0, program.size());
    if (connection.empty()) connection = qd.IsOffline() ? qd.OfflineTitle() : qd.State().description;
    return window + " - " + connection;
}

}  // namespace drive::ui
