#pragma once
// The help-topic opener lives in the window kit; the shell names it as its own.
#include "drive/ui/HelpTopics.h"

namespace app {
using drive::ui::FindHelpTopicPage;
using drive::ui::kHelpStem;
using drive::ui::SetHelpOpener;
using drive::ui::ShowHelpTopic;
using drive::ui::UserLanguageId;
}  // namespace app
