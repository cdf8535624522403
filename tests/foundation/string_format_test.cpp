/*
 * Checks FormatStr against a table of format strings, argument lists and the text each must give,
 * covering width, precision, hex, indexed arguments and escapes.
 */
#include "foundation/string_format.h"

#include <gtest/gtest.h>

struct FormatCase {
    const char* Format;
    std::vector<TFormatArg> Args;
    QString Expected;
};

TEST(FormatStr, FormatsTheDirectivesTheTextsUse) {
    // Both %x and %X give upper-case digits; "%1:s" takes argument 1, and the bare "%s" after
    // "%0:s" takes the one after 0, giving b a b; -1 read by %u wraps to 2^32 - 1; an argument
    // beyond the directives is ignored.
    const FormatCase Cases[] = {
        {"ESC# %d :\\n\\t", {3}, "ESC# 3 :\n\t"},
        {"$%.4x", {0x7C00}, "$7C00"},
        {"%.3d ms", {5}, "005 ms"},
        {"%.2d", {5}, "05"},
        {"%.2x", {10}, "0A"},
        {"%0.4x", {0x7C00}, "7C00"},
        {"%.4X", {0x7C00}, "7C00"},
        {"%x", {255}, "FF"},
        {"%d%%", {50}, "50%"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%*d", {4, 7}, "   7"},
        {"%.3s", {QString("abcdef")}, "abc"},
        {"%1:s %0:s %s", {QString("a"), QString("b")}, "b a b"},
        {"%.3d", {-7}, "-007"},
        {"%u", {-1}, "4294967295"},
        {"%d", {1, 2}, "1"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(FormatStr(C.Format, C.Args), C.Expected) << C.Format;
    }
}
