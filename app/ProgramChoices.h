#pragma once
// Where the options dialog's general page finds the program-wide settings and how it saves them
// (the page itself is one of the configuration dialogs).

#include "config/ProgramChoices.h"

namespace app {

using ProgramChoices = config::ProgramChoices;

}  // namespace app
