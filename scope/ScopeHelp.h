#pragma once
// The help the scope's windows open. The program's start-up gives the opener of its help topics;
// until then (and in tests that record) nothing opens.

#include <functional>
#include <string>

namespace scope {

// The topic text is that of the help files ("" for the contents).
void SetScopeHelpOpener(std::function<void(const std::string& topic)> opener);
void ShowScopeHelpContents();

}  // namespace scope
