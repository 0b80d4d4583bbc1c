#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

#include "platform/CodePage.h"

namespace platform {

std::string LocaleDecimalSymbol() {
    // A locale object of its own: setlocale would change what every thread formats.
    const locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) return {};
    const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
    std::string symbol = radix ? radix : "";
    ::freelocale(user);
    // One character, in UTF-8 (a locale of another code set gives none).
    const std::u16string units = Utf8ToUtf16(symbol);
    if (symbol.empty() || !IsValidUtf8(symbol) || units.empty() || units.size() > 2 ||
        (units.size() == 2 && (units[0] < 0xD800 || units[0] > 0xDBFF)))
        return {};
    return symbol;
}

}  // namespace platform
