/*
 * Drives the hex-file parser and loader through scripted message boxes, checking what the user is
 * shown and what is kept when a file is faulty. Each test builds a TScriptedMsgDialogs. Its Press
 * queues the answer to the next question, and its Boxes and Texts hold the boxes shown. A missing
 * end record asks the user: Ignore keeps the whole records and appends an end record. Abort, or a
 * checksum fault, empties the records and throws EAbort after one error box.
 */
#include "operations/hex/hex_file_prompt.h"

#include "common/scripted_msg_dialogs.h"
#include "common/test_files.h"
#include "foundation/util/silent_abort.h"
#include "operations/hex/file_stream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Sets the flash base 0x08000000 (extended linear address 0x0800), then byte 0x11 at offset 0 and
// 0x22 at offset 0x10, with no end record. Each checksum is the two's complement of the byte sum,
// e.g. 01+00+00+00+11 = 0x12 gives 0xEE.
const QByteArray Complete(":020000040800F2\n:0100000011EE\n:0100100022CD\n");

TEST(HexPrompt, MissingEndRecordIgnoredKeepsTheWholeRecordsAndClosesTheList) {
    TScriptedMsgDialogs Dialogs;
    Dialogs.Press(TMsgDlgBtn::mbIgnore);
    THexFileRecords Records;
    // The appended record claims 16 bytes but stops after its type, so it is dropped and the three
    // records before it are kept.
    ParseHexFile(Records, Complete + ":1000200000\n");
    // Three whole records plus the end record appended on Ignore.
    ASSERT_EQ(Records.size(), 4u);
    EXPECT_EQ(Records.back().RECTYP, TRecordType::rtEOF);
    EXPECT_EQ(Records.back().CHKSUM, 0xFF);
    // 0x11 at 0 and 0x22 at 0x10 make an image of 0x11 = 17 bytes, with the gap filled.
    EXPECT_EQ(HexRecordsToBin(Records).size(), 17);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg, "Hex File Read Error.\n\nMissing End Record.");
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(Dialogs.Boxes[0].Default, TMsgDlgBtn::mbAbort);
}

TEST(HexPrompt, AbortAndOtherFaultsEmptyTheRecordsAndEndSilently) {
    {
        TScriptedMsgDialogs Dialogs;
        Dialogs.Press(TMsgDlgBtn::mbAbort);
        // Three default records, to show that a fault also clears what was there before.
        THexFileRecords Records(3);
        EXPECT_THROW(ParseHexFile(Records, Complete), EAbort);
        EXPECT_TRUE(Records.empty());
    }
    {
        TScriptedMsgDialogs Dialogs;
        THexFileRecords Records(3);
        // Checksum 0xEF where the sum 0x12 needs 0xEE. No answer is scripted, since this fault
        // asks nothing and only reports.
        EXPECT_THROW(ParseHexFile(Records, ":0100000011EF\n:00000001FF\n"), EAbort);
        EXPECT_TRUE(Records.empty());
        EXPECT_EQ(Dialogs.Texts(),
                  QStringList{"Hex File Read Error.\n\nChecksum error.\n\nOperation aborted"});
        EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    }
}

TEST(HexPrompt, FilesLoadAsImageOrShowWhyNot) {
    QTemporaryDir Dir;
    TScriptedMsgDialogs Dialogs;
    const QString Good = Dir.filePath("good.hex");
    PutFile(Good, Complete + ":00000001FF\n");
    EXPECT_EQ(LoadHexFileAsBin(Good), "\x11" + QByteArray(15, '\xFF') + "\x22");

    const QString Descending = Dir.filePath("descending.hex");
    // Linear base 0x0900 followed by the lower 0x0800 is refused when the image is built, not
    // while reading.
    PutFile(Descending, ":020000040900F1\n:020000040800F2\n:00000001FF\n");
    EXPECT_THROW(LoadHexFileAsBin(Descending), EAbort);
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Unsupported descending Extended Linear Address Record (RECTYP = $04)"
                          "\n\nOperation aborted"});

    // A file that cannot be opened raises the stream error rather than EAbort.
    EXPECT_THROW(LoadHexFileAsBin(Dir.filePath("missing.hex")), EFileStreamError);
}

// A file that holds no data gives no image: it is refused with its name, whether it is empty,
// holds only an end record, only empty data records, or is cut short without any data and
// ignored.
TEST(HexPrompt, AFileWithoutDataIsRefusedWithItsName) {
    struct TCase {
        const char* Name;
        QByteArray Text;
        // Questions counts the boxes answered with Ignore before the final refusal.
        int Questions;
    };
    const TCase Cases[] = {
        {"empty", "", 0},
        {"three bytes", ":00", 0},
        {"end record only", ":00000001FF\n", 0},
        {"empty data records",
         ":020000040800F2\n" + QByteArray(":0000000000\n").repeated(500) + ":00000001FF\n", 0},
        {"no end record, ignored", ":0000000000\n", 1},
    };
    QTemporaryDir Dir;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScriptedMsgDialogs Dialogs;
        if (Case.Questions > 0)
            Dialogs.Press(TMsgDlgBtn::mbIgnore);
        const QString File = Dir.filePath(QString(Case.Name) + ".hex");
        PutFile(File, Case.Text);
        EXPECT_THROW(LoadHexFileAsBin(File), EAbort);
        // One box per question, plus the error box naming the file.
        ASSERT_EQ(Dialogs.Texts().size(), Case.Questions + 1);
        EXPECT_EQ(Dialogs.Texts().last(),
                  "Hex File Read Error.\n\n\"" + File + "\" holds no data.\n\nOperation aborted");
        EXPECT_EQ(Dialogs.Boxes.back().Kind, TMsgDlgType::mtError);
    }
}

}  // namespace
