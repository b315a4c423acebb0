// The conversion between code page 850 and Windows-1252 that the setting INVANSI switches on.

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "platform/core/text.h"

using namespace korvan;

TEST(Conv, ConvertsOnlyWithTheSetting) {
    const Bytes umlauts = cp(u8"Müller Größe");  // code page 850
    const Bytes ansi =
        "M\xFCller Gr\xF6\xDF"
        "e";  // Windows-1252
    domain::settings::setINVANSI(Value(false));
    EXPECT_EQ(domain::settings::CONV(umlauts, true), umlauts);
    EXPECT_EQ(domain::settings::CONV(ansi), ansi);
    domain::settings::setINVANSI(Value(true));
    EXPECT_EQ(domain::settings::CONV(umlauts, true), ansi);
    EXPECT_EQ(domain::settings::CONV(ansi), umlauts);
    EXPECT_EQ(domain::settings::CONV(ansi, false), umlauts);
    domain::settings::setINVANSI(Value(false));
}
