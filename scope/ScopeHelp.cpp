#include "scope/ScopeHelp.h"

#include <string>

#include "drive/ui/HelpTopics.h"

namespace scope {

void ShowScopeHelpContents() {
    drive::ui::ShowHelpTopic(std::string(drive::ui::kHelpStem) + ".chm");
}

}  // namespace scope
