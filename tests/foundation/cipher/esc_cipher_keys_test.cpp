/*
 * Tests LoadEscCipherKeys against key files written through TCipherKeyFolder. A file with all six
 * keys in a loose layout is read and checked against TestKeys. Each malformed file is refused with
 * a message that gives the path and one reason. A missing file or an empty folder path gets the
 * missing-file message.
 */
#include "foundation/cipher/esc_cipher_keys.h"

#include "foundation/cipher/cipher_key_folder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// True when every byte of all six keys is zero; it checks that a refused file leaves no key set.
bool AllZero(const TEscCipherKeys& Keys) {
    for (const TEscCipherKey* Key : {&Keys.KeyXteaSetup, &Keys.KeyXteaSetupAlt, &Keys.KeyXteaUpper,
                                     &Keys.KeyTeaSetup, &Keys.KeyTeaSetupAlt, &Keys.KeyTeaUpper}) {
        for (const uint8_t Byte : *Key) {
            if (Byte != 0)
                return false;
        }
    }
    return true;
}

// One "Name=hex" line holding the test key in lower-case hex digits, ended by a line end.
QByteArray KeyLine(const char* Name) {
    return QByteArray(Name) + "=" + KeyHex(TestKeys().at(Name)) + "\n";
}

TEST(EscCipherKeys, ReadsAllSixKeysWithCommentsBlanksAndLineEnds) {
    // The file mixes ';' and '#' comment lines, CRLF and LF line ends, and blank lines. It also
    // has spaces around the name, '=' and value, upper-case digits, and a last line with no line
    // end.
    TCipherKeyFolder Folder(
        "; keys of the test ESCs\r\n"
        "\r\n"
        "  KeyXteaSetup = " +
        KeyHex(TestKeys().at("KeyXteaSetup")).toUpper() +
        "  \r\n"
        "# the alternate keys\n" +
        KeyLine("KeyXteaSetupAlt") + KeyLine("KeyXteaUpper") + KeyLine("KeyTeaSetup") +
        KeyLine("KeyTeaSetupAlt") +
        "KeyTeaUpper=" + KeyHex(TestKeys().at("KeyTeaUpper")));  // no final line end
    TEscCipherKeys Keys;
    QString ErrorMsg;
    ASSERT_TRUE(LoadEscCipherKeys(Folder.Path(), Keys, ErrorMsg)) << ErrorMsg.toStdString();
    EXPECT_EQ(Keys.KeyXteaSetup, TestKeys().at("KeyXteaSetup"));
    EXPECT_EQ(Keys.KeyXteaSetupAlt, TestKeys().at("KeyXteaSetupAlt"));
    EXPECT_EQ(Keys.KeyXteaUpper, TestKeys().at("KeyXteaUpper"));
    EXPECT_EQ(Keys.KeyTeaSetup, TestKeys().at("KeyTeaSetup"));
    EXPECT_EQ(Keys.KeyTeaSetupAlt, TestKeys().at("KeyTeaSetupAlt"));
    EXPECT_EQ(Keys.KeyTeaUpper, TestKeys().at("KeyTeaUpper"));
}

// An invalid file is refused as a whole, and its message never quotes a key or a line that
// might hold one.
TEST(EscCipherKeys, InvalidFilesAreRefusedWithoutShowingKeyText) {
    const QByteArray AllButTeaUpper = KeyLine("KeyXteaSetup") + KeyLine("KeyXteaSetupAlt") +
                                      KeyLine("KeyXteaUpper") + KeyLine("KeyTeaSetup") +
                                      KeyLine("KeyTeaSetupAlt");
    const QByteArray TeaUpperHex = KeyHex(TestKeys().at("KeyTeaUpper"));
    struct TCase {
        const char* What;
        QByteArray Text;
        const char* Reason;
    };
    // Each reason names one fault: a key absent or given twice, 31 or 33 digits, a non-hex digit,
    // digits with no name, or a name not among the six. An empty file is reported as missing
    // KeyXteaSetup.
    const TCase Cases[] = {
        {"a key missing", AllButTeaUpper, "KeyTeaUpper is missing."},
        {"a key twice", AllButTeaUpper + KeyLine("KeyTeaUpper") + KeyLine("KeyTeaUpper"),
         "KeyTeaUpper is given twice."},
        {"31 digits", AllButTeaUpper + "KeyTeaUpper=" + TeaUpperHex.left(31),
         "Line 6 is not a key name, \"=\" and 32 hexadecimal digits."},
        {"33 digits", AllButTeaUpper + "KeyTeaUpper=" + TeaUpperHex + "0",
         "Line 6 is not a key name, \"=\" and 32 hexadecimal digits."},
        {"no hex digit", AllButTeaUpper + "KeyTeaUpper=" + TeaUpperHex.left(31) + "g",
         "Line 6 is not a key name, \"=\" and 32 hexadecimal digits."},
        {"no name", TeaUpperHex + "\n" + AllButTeaUpper,
         "Line 1 is not a key name, \"=\" and 32 hexadecimal digits."},
        {"unknown name", "KeyTeaLower=" + TeaUpperHex + "\n" + AllButTeaUpper,
         "Line 1 is not a key name, \"=\" and 32 hexadecimal digits."},
        {"empty file", "", "KeyXteaSetup is missing."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TCipherKeyFolder Folder(C.Text);
        TEscCipherKeys Keys;
        QString ErrorMsg;
        EXPECT_FALSE(LoadEscCipherKeys(Folder.Path(), Keys, ErrorMsg));
        EXPECT_EQ(ErrorMsg, "The key file for enciphered ESC data is invalid:\n" +
                                EscCipherKeyFilePath(Folder.Path()) + "\n" + C.Reason);
        // Nothing from the valid lines of a refused file is kept.
        EXPECT_TRUE(AllZero(Keys));
        for (const auto& [Name, Key] : TestKeys()) {
            // The first 8 hex digits of each test key, in either case, must not appear anywhere in
            // the message.
            EXPECT_FALSE(ErrorMsg.contains(KeyHex(Key).left(8), Qt::CaseInsensitive)) << Name;
        }
    }
}

TEST(EscCipherKeys, MissingFileNamesThePathItLookedFor) {
    QTemporaryDir Dir;
    const QString Folder = Dir.path() + "/";
    TEscCipherKeys Keys;
    QString ErrorMsg;
    EXPECT_FALSE(LoadEscCipherKeys(Folder, Keys, ErrorMsg));
    // The key file is EscCipherKeys.txt directly inside the folder, whose path ends with '/'.
    EXPECT_EQ(EscCipherKeyFilePath(Folder), Folder + "EscCipherKeys.txt");
    EXPECT_EQ(ErrorMsg, "The key file for enciphered ESC data is missing:\n" + Folder +
                            "EscCipherKeys.txt\n\nEnciphered ESC setup data cannot be read or "
                            "written without it.");
}

TEST(EscCipherKeys, NoFolderMeansNoKeyFile) {
    TEscCipherKeys Keys;
    QString ErrorMsg;
    // An empty folder path is reported as a missing key file as well.
    EXPECT_FALSE(LoadEscCipherKeys(QString(), Keys, ErrorMsg));
    EXPECT_TRUE(ErrorMsg.startsWith("The key file for enciphered ESC data is missing:\n"));
}

}  // namespace
