#pragma once
// The help the scope's windows open: the program's help topics through the window kit.

namespace scope {

// The help contents (the program's help file without a topic).
void ShowScopeHelpContents();

}  // namespace scope
