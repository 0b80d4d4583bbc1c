// The user's decimal symbol, read without touching the process locale.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/Locale.h"
#include "tests/platform/EnvScope.h"

namespace {

using platformtest::EnvScope;

TEST(LocaleDecimalSymbol, IsReadFromTheEnvironmentAndLeavesTheProcessLocaleAlone) {
    const std::string before = setlocale(LC_NUMERIC, nullptr);
    {
        EnvScope all("LC_ALL", "C.UTF-8");
        EXPECT_EQ(platform::LocaleDecimalSymbol(), ".");
    }
    {
        // A locale this machine does not have cannot be read.
        EnvScope all("LC_ALL", "xx_NOWHERE.UTF-8");
        EXPECT_EQ(platform::LocaleDecimalSymbol(), "");
    }
    {
        EnvScope all("LC_ALL", nullptr);
        EnvScope numeric("LC_NUMERIC", "POSIX");
        EXPECT_EQ(platform::LocaleDecimalSymbol(), ".");
    }
    EXPECT_EQ(setlocale(LC_NUMERIC, nullptr), before);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");
}

}  // namespace
