/*
 * Holds the program's one help opener in a function-local static, made on first use, and passes
 * help requests through it.
 */
#include "scope/ScopeHelp.h"

namespace scope {

namespace {
std::function<void(const std::string&)>& Opener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}
}  // namespace

void SetScopeHelpOpener(std::function<void(const std::string& topic)> opener) {
    Opener() = std::move(opener);
}

void ShowScopeHelpContents() {
    if (Opener()) Opener()("");
}

}  // namespace scope
