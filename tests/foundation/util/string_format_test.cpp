/*
 * Tests the text and byte helpers: FormatStr, escape conversion, hex and decimal readers,
 * ASCII-only case and trimming, 1-based index helpers and QByteArray utilities. FormatStr first
 * turns \n and \t in the format into real characters, then fills each directive from a TFormatArg
 * list. It throws EConvertError with fixed messages when arguments run out or do not fit, and it
 * ignores extra arguments. Byte-to-text helpers decode with code page 1252, except
 * Utf8BytesToString.
 */
#include "foundation/util/string_format.h"

#include <gtest/gtest.h>

// The format is given as written in source, so escapes in it are still backslash pairs.
struct FormatCase {
    const char* Format;
    std::vector<TFormatArg> Args;
    QString Expected;
};

TEST(FormatStr, FormatsTheDirectivesTheTextsUse) {
    // Hex is always upper case. A precision on %d pads after the sign (-7 with %.3d gives "-007"),
    // and %u reads -1 as the 32-bit value 4294967295. "%*d" takes its width from the next
    // argument, so {4, 7} gives "   7". An index such as "%1:s" moves the argument position, so
    // the plain %s after "%0:s" takes argument 1.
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

TEST(FormatStr, MoreDirectivesWidthsAndIndexes) {
    // %f defaults to two decimals, and ties round away from zero: 2.5 gives 3, 0.25 gives 0.3, and
    // -1.25 gives -1.3. A width never truncates a string, and escapes inside arguments stay as
    // written. After "%1:d" the next plain directive takes argument 2, which is 30.
    const FormatCase Cases[] = {
        {"%f s", {2.5}, "2.50 s"},
        {"%f", {1.5}, "1.50"},
        {"%.0f", {2.5}, "3"},
        {"%.1f", {0.25}, "0.3"},
        {"%.1f", {-1.25}, "-1.3"},
        {"%s", {QString("a\\nb")}, "a\\nb"},
        {"%-4s|", {QString("ab")}, "ab  |"},
        {"%2s", {QString("abcd")}, "abcd"},
        {"%8.4x", {0x7C00}, "    7C00"},
        {"%-*.*d|", {6, 3, 5}, "005   |"},
        {"%0:s%0:s", {QString("x")}, "xx"},
        {"%1:d %d", {10, 20, 30}, "20 30"},
        {"%u", {uint32_t(4000000000u)}, "4000000000"},
        {"%x", {-1}, "FFFFFFFF"},
        {"100%%", {}, "100%"},
        {"no directives \\t", {}, "no directives \t"},
        {"%d", {int64_t(-9007199254740993)}, "-9007199254740993"},
        {"%s", {"utf-8 \xc2\xb5"}, QString::fromUtf8("utf-8 \xc2\xb5")},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(FormatStr(C.Format, C.Args), C.Expected) << C.Format;
    }
}

TEST(FormatStr, DirectivesThatDoNotFitTheirArgumentsRaiseThePartsErrors) {
    // Running out of arguments gives the "No argument" message. A wrong type, a negative
    // precision, a width above 32 bits or of 999999, an unknown letter, a trailing lone '%' or a
    // '.' without digits gives the "invalid" message.
    const FormatCase Cases[] = {
        {"%d", {}, "No argument for format '%d'"},
        {"%s and %s", {QString("one")}, "No argument for format '%s and %s'"},
        {"%2:d", {1, 2}, "No argument for format '%2:d'"},
        {"%*d", {4}, "No argument for format '%*d'"},
        {"%d", {QString("7")}, "Format '%d' invalid or incompatible with argument"},
        {"%x", {1.0}, "Format '%x' invalid or incompatible with argument"},
        {"%s", {7}, "Format '%s' invalid or incompatible with argument"},
        {"%f", {7}, "Format '%f' invalid or incompatible with argument"},
        {"%*d", {QString("4"), 1}, "Format '%*d' invalid or incompatible with argument"},
        {"%*d", {int64_t(1) << 32, 1}, "Format '%*d' invalid or incompatible with argument"},
        {"%.*s", {-1, QString("x")}, "Format '%.*s' invalid or incompatible with argument"},
        {"%999999d", {1}, "Format '%999999d' invalid or incompatible with argument"},
        {"%k", {1}, "Format '%k' invalid or incompatible with argument"},
        {"50%", {1}, "Format '50%' invalid or incompatible with argument"},
        {"%.d", {1}, "Format '%.d' invalid or incompatible with argument"},
        // The message holds the converted format.
        {"\\t%s", {1}, "Format '\t%s' invalid or incompatible with argument"},
    };
    for (const auto& C : Cases) {
        // ADD_FAILURE is reached only when no exception is thrown; any error other than
        // EConvertError leaves the test uncaught.
        try {
            FormatStr(C.Format, C.Args);
            ADD_FAILURE() << "no error for " << C.Format;
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), C.Expected) << C.Format;
        }
    }
}

TEST(ConvertEscapes, ConvertsOnlyLowerCaseNAndTAfterABackslash) {
    // Only a backslash followed by 'n' or 't' converts; any other backslash stays. In "\\\\n" the
    // first backslash stays and the second one pairs with 'n'. A backslash at the very end is also
    // kept.
    const struct {
        const char* Text;
        const char* Expected;
    } Cases[] = {
        {"a\\nb\\tc", "a\nb\tc"},
        {"\\\\n", "\\\n"},
        {"C:\\temp\\new", "C:\temp\new"},
        {"end\\", "end\\"},
        {"\\r\\N\\T\\\\", "\\r\\N\\T\\\\"},
        {"\\n\\n\\t", "\n\n\t"},
        {"", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ConvertEscapes(C.Text), C.Expected) << C.Text;
}

TEST(HexDigitValue, DigitsAndBothLetterCasesOnly) {
    const struct {
        char16_t Ch;
        int Expected;
    } Cases[] = {{u'0', 0},  {u'9', 9},  {u'a', 10},  {u'f', 15}, {u'A', 10},
                 {u'F', 15}, {u'/', -1}, {u':', -1},  {u'@', -1}, {u'G', -1},
                 {u'`', -1}, {u'g', -1}, {0xFF10, -1}};  // a full-width digit zero
    for (const auto& C : Cases)
        EXPECT_EQ(HexDigitValue(C.Ch), C.Expected) << int(C.Ch);
}

TEST(HexStrToIntDef, ReadsPlainAndDollarHexAndRejectsEverythingElse) {
    const struct {
        const char* Text;
        int32_t Expected;
    } Cases[] = {
        {"1f", 31},
        {"$1F", 31},
        {"$1f", 31},
        {"", -1},
        {" 1F", -1},
        {"1F ", -1},
        {"0x1F", -1},
        {"-1", -1},
        {"$", -1},
        {"$$1", -1},
        {"7FFFFFFF", 2147483647},
        {"80000000", INT32_MIN},
        {"FFFFFFFF", -1},
        {"100000000", -1},
        {"0000000FF", 255},
        {"G", -1},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(HexStrToIntDef(C.Text), C.Expected) << C.Text;
}

TEST(TrimText, TrimsEveryCharacterUpToTheBlankAtBothEndsOnly) {
    const struct {
        QString Text;
        QString Expected;
    } Cases[] = {
        {" a b ", "a b"},
        {QString("\x01\t\r\nab\x1f"), "ab"},
        {QString::fromLatin1("ab\0\0", 4), "ab"},
        {QString("a\x01 b"), QString("a\x01 b")},
        {"!a!", "!a!"},
        {QString::fromUtf16(u"\u00A0x"),
         QString::fromUtf16(u"\u00A0x")},  // a no-break space is above code 32
        {QString("\x01 \x1f"), ""},
        {"", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TrimText(C.Text), C.Expected) << C.Text.toStdString();
}

TEST(AsciiCase, OnlyTheLettersAToZChangeCase) {
    // Only A-Z and a-z change case. The neighbours '@', '[', '`' and '{', and letters beyond
    // ASCII, stay as they are, and SameTextAscii compares under the same rule.
    const QString Mixed = QString::fromUtf16(u"Ab-z\u00C4\u00E4\u0130i@[`{");
    EXPECT_EQ(AsciiLowerCase(Mixed), QString::fromUtf16(u"ab-z\u00C4\u00E4\u0130i@[`{"));
    EXPECT_EQ(AsciiUpperCase(Mixed), QString::fromUtf16(u"AB-Z\u00C4\u00E4\u0130I@[`{"));
    const struct {
        QString A;
        QString B;
        bool Same;
    } Cases[] = {
        {"Folders", "fOLDERS", true},
        {"", "", true},
        {"Folder", "Folders", false},
        {"@", "`", false},
        {QString::fromUtf16(u"\u00C4"), QString::fromUtf16(u"\u00E4"), false},
        {QString::fromUtf16(u"\u0130"), "i", false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(SameTextAscii(C.A, C.B), C.Same) << C.A.toStdString() << " " << C.B.toStdString();
}

TEST(DigitStrToIntDef, ReadsTrimmedDigitsOrGivesTheDefault) {
    const struct {
        QString Text;
        int32_t Expected;
    } Cases[] = {
        {" 42 ", 42},
        {QString("\t\r\n7\x01"), 7},
        {"2147483647", 2147483647},
        {"000123", 123},
        {"4 2", -5},
        {"+42", -5},
        {"-42", -5},
        {"   ", -5},
        {"", -5},
        {"42a", -5},
        {"99999999999x", -5},
        {QString::fromUtf8("\xd9\xa3"), -5},  // a digit, but not 0-9
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DigitStrToIntDef(C.Text, -5), C.Expected) << C.Text.toStdString();
}

TEST(DigitStrToIntDef, ANumberAbove32BitsRaisesTheConversionError) {
    for (const QString& Text : {QString(" 2147483648 "), QString("99999999999999999999999")}) {
        try {
            DigitStrToIntDef(Text, 0);
            ADD_FAILURE() << "no error for " << Text.toStdString();
        } catch (const EConvertError& E) {
            // All-digit text above 2147483647 throws rather than returning the default, and the
            // message quotes the trimmed text.
            EXPECT_EQ(E.Message(), "'" + Text.trimmed() + "' is not a valid integer value");
        }
    }
}

TEST(StringFormat, TextIndexesStartAtOne) {
    // Indexes start at 1 even for empty text, and length counts UTF-16 units, so a four-byte UTF-8
    // character counts 2.
    EXPECT_EQ(StrLow(""), 1);
    EXPECT_EQ(StrLength(""), 0);
    EXPECT_EQ(StrLength(QString::fromUtf8("\xf0\x9f\x98\x80")), 2);  // two 16-bit code units
}

TEST(ByteArrays, BuildAndJoin) {
    const uint8_t Run[] = {1, 2, 3};
    EXPECT_EQ(BufToBytes(Run, 3), QByteArray("\x01\x02\x03"));
    // Without a count the whole array is taken. FilledBytes takes the value first and the count
    // second, and a count of 0 gives empty.
    EXPECT_EQ(BufToBytes(Run), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(ByteToBytes(0xA5), QByteArray("\xA5"));
    EXPECT_EQ(FilledBytes(10, 64), QByteArray(64, '\x0A'));
    EXPECT_TRUE(FilledBytes(10, 0).isEmpty());
    EXPECT_EQ(ConcatBytes("ab", "cd"), QByteArray("abcd"));
    QByteArray Bytes;
    AppendByte(Bytes, 0);
    AppendBuf(Bytes, Run, 2);
    EXPECT_EQ(Bytes, QByteArray("\x00\x01\x02", 3));
}

TEST(ByteArrays, InsertClampsTheIndex) {
    const struct {
        int Index;
        QByteArray Expected;
    } Cases[] = {{-4, "xyabc"}, {0, "xyabc"}, {1, "axybc"}, {3, "abcxy"}, {100, "abcxy"}};
    for (const auto& C : Cases) {
        QByteArray Dest = "abc";
        InsertBytes("xy", Dest, C.Index);
        EXPECT_EQ(Dest, C.Expected) << C.Index;
    }
    QByteArray Dest = "abc";
    InsertBytes({}, Dest, 1);
    EXPECT_EQ(Dest, "abc");
}

TEST(ByteArrays, DeleteStaysInsideTheArray) {
    const struct {
        int Index;
        int Count;
        QByteArray Expected;
    } Cases[] = {
        {1, 2, "ad"},   {2, 100, "ab"},  {4, 1, "abcd"}, {-1, 1, "abcd"},
        {0, 0, "abcd"}, {0, -3, "abcd"}, {0, 4, ""},
    };
    for (const auto& C : Cases) {
        QByteArray Bytes = "abcd";
        DeleteBytes(Bytes, C.Index, C.Count);
        EXPECT_EQ(Bytes, C.Expected) << C.Index << "," << C.Count;
    }
    QByteArray Empty;
    DeleteBytes(Empty, 0, 1);
    EXPECT_TRUE(Empty.isEmpty());
}

TEST(ByteArrays, AllEqualAndPrintable) {
    EXPECT_TRUE(BytesAllEqual({}, 0x00));
    EXPECT_TRUE(BytesAllEqual(QByteArray(192, '\xFF'), 0xFF));
    EXPECT_FALSE(BytesAllEqual(QByteArray(191, '\xFF') + '\xFE', 0xFF));
    EXPECT_EQ(ByteAt(QByteArray("\x01\xFF", 2), 0), 1);
    EXPECT_EQ(ByteAt(QByteArray("\x01\xFF", 2), 1), 255);
    // Codes 0 to 31 become a blank (32); every code from 32 up, including 127 and 255, is kept.
    EXPECT_EQ(PrintableByte(0), 32);
    EXPECT_EQ(PrintableByte(31), 32);
    EXPECT_EQ(PrintableByte(32), 32);
    EXPECT_EQ(PrintableByte('A'), 'A');
    EXPECT_EQ(PrintableByte(127), 127);
    EXPECT_EQ(PrintableByte(255), 255);
}

TEST(ByteArrays, BytesToStringDecodesTheRequestedCount) {
    const QByteArray Five = "ABCDE";
    // A count of 0, or one above the size, decodes the whole array. Zero bytes stay as character
    // 0, and 0x80 becomes the euro sign.
    EXPECT_EQ(BytesToString(Five, 0), "ABCDE");
    EXPECT_EQ(BytesToString(Five, 5), "ABCDE");
    EXPECT_EQ(BytesToString(Five, 9), "ABCDE");
    EXPECT_EQ(BytesToString(Five, 2), "AB");
    EXPECT_EQ(BytesToString({}, 3), "");
    const QString Decoded = BytesToString(QByteArray("\x80\x00\xE9", 3), 0);
    ASSERT_EQ(Decoded.size(), 3);
    EXPECT_EQ(Decoded[0], QChar(0x20AC));  // the euro sign of code page 1252
    EXPECT_EQ(Decoded[1], QChar(0));
    EXPECT_EQ(Decoded[2], QChar(0xE9));
}

TEST(ByteArrays, ZeroTerminatedTextEndsAtTheFirstZeroByte) {
    // Decoding stops at the first zero byte, so a leading zero gives empty text.
    EXPECT_EQ(ZeroTerminatedText(QByteArray("AB\0CD\0", 6)), "AB");
    EXPECT_EQ(ZeroTerminatedText(QByteArray("\0AB", 3)), "");
    EXPECT_EQ(ZeroTerminatedText("ABC"), "ABC");
    EXPECT_EQ(ZeroTerminatedText(QByteArray("\x80", 1)), QString(QChar(0x20AC)));  // code page 1252
    EXPECT_EQ(ZeroTerminatedText({}), "");
}

TEST(ByteArrays, Utf8BytesToStringKeepsZeroBytes) {
    EXPECT_EQ(Utf8BytesToString({}), "");
    // Decoding as UTF-8 turns the two-byte µ into one character, and both zero bytes are kept,
    // giving 4 characters.
    const QString Decoded = Utf8BytesToString(QByteArray("M\xC2\xB5\x00\x00", 5));
    ASSERT_EQ(Decoded.size(), 4);
    EXPECT_EQ(Decoded.left(2), QString::fromUtf8("M\xC2\xB5"));
    EXPECT_EQ(Decoded[3], QChar(0));
}
