#pragma once

#include <string>

namespace platform {

// The decimal symbol of the user's locale (LC_ALL, then LC_NUMERIC, then LANG) as UTF-8, read
// without touching the process locale: numbers in files and on the wire keep the C locale.
// Empty when the locale cannot be had or its symbol is not one character.
std::string LocaleDecimalSymbol();

}  // namespace platform
