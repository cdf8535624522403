/*
 * Drives the memory view through its setters, DoOnShow and its actions found by object name, then
 * reads the grid it built and the files it wrote. The fixture hosts the view in a dialog, answers
 * message boxes from a script and swaps the save dialog for a callback that records each request
 * and returns a chosen path. Setting a second block switches the view into compare mode, which
 * widens it, lists only differing rows and saves both blocks as an l_/r_ pair; ShowMem redraws
 * after a block changes.
 */
#include "pages/memview/memo_view.h"

#include "common/file_size_limit.h"
#include "common/scripted_msg_dialogs.h"
#include "common/test_files.h"
#include "operations/hex/hex_file.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

class MemoViewTest : public testing::Test {
  protected:
    MemoViewTest() {
        // A host form, as the modal dialog gives the frame.
        auto* Layout = new QVBoxLayout(&Host);
        Layout->addWidget(View);
    }

    QTableWidget& Grid() { return *View->findChild<QTableWidget*>("sgdMemo"); }
    // The grid is found by object name on each call; a cell without an item reads as an empty
    // string, so absent and blank cells compare alike.
    QString Cell(int Row, int Col) {
        const QTableWidgetItem* Item = Grid().item(Row, Col);
        return Item ? Item->text() : QString();
    }
    QAction& Action(const char* Name) { return *View->findChild<QAction*>(Name); }
    // The save dialog answers with this name (empty: cancelled).
    void AnswerSave(const QString& Name) {
        // Each call replaces the callback, so a test can change the answer between saves; every
        // request the view makes is appended to Requests, which lets a test count the dialogs
        // opened and read their filter.
        View->SetSaveDialog([this, Name](const TSaveFileRequest& Request, QString& Chosen) {
            Requests.push_back(Request);
            Chosen = Name;
            return !Name.isEmpty();
        });
    }

    TScriptedMsgDialogs Dialogs;
    QDialog Host;
    // Must stay declared after Host: members are initialised in declaration order, and the view is
    // built with Host as its parent.
    TfraMemoView* View = new TfraMemoView(&Host);
    QTemporaryDir Dir;
    std::vector<TSaveFileRequest> Requests;
};

QByteArray Bytes(int Count, uint8_t Value) {
    return QByteArray(Count, static_cast<char>(Value));
}

// 32 bytes are two full rows of 16; only 'A' at offset 0 and 0x05 at offset 17 differ from the
// erased value 0xFF.
TEST_F(MemoViewTest, SingleViewListsEveryRowAndHidesErasedBytes) {
    QByteArray Mem = Bytes(32, 0xFF);
    Mem[0] = 'A';
    Mem[17] = 0x05;
    View->SetMemA(Mem);
    View->SetStartAddress(0x7C00);
    View->DoOnShow();
    EXPECT_FALSE(View->CompareMode());
    EXPECT_EQ(View->width(), 800);
    // A length of whole rows still gets one more, empty row.
    ASSERT_EQ(Grid().rowCount(), 3);
    // One address column, 16 byte columns headed 00 to 0F, and the ASCII column: 18.
    ASSERT_EQ(Grid().columnCount(), 18);
    EXPECT_EQ(Grid().horizontalHeaderItem(1)->text(), "00");
    EXPECT_EQ(Grid().horizontalHeaderItem(16)->text(), "0F");
    EXPECT_EQ(Grid().horizontalHeaderItem(17)->text(), "ASCII");
    EXPECT_EQ(Cell(0, 0), "0x7C00");
    EXPECT_EQ(Cell(1, 0), "0x7C10");
    EXPECT_EQ(Cell(0, 1), "41");
    // Hidden 0xFF bytes leave their hex cell empty and add nothing to the row's ASCII text, so row
    // 0 reads just "A" and row 1, whose only shown byte is the unprintable 0x05, reads a single
    // blank.
    EXPECT_EQ(Cell(0, 2), "");
    EXPECT_EQ(Cell(0, 17), "A");
    EXPECT_EQ(Cell(1, 2), "05");
    EXPECT_EQ(Cell(1, 17), " ");
    EXPECT_EQ(Cell(2, 1), "");
    EXPECT_EQ(Grid().item(0, 1)->toolTip(), "$41 = #65 = \"A\"");

    Action("actHideShowFF").trigger();
    EXPECT_EQ(Cell(0, 2), "FF");
    EXPECT_EQ(Cell(0, 17).size(), 16);
}

TEST_F(MemoViewTest, CompareViewShowsOnlyRowsThatDiffer) {
    // A is 20 bytes; B copies A into its first 20 and adds 0x00 at offset 25 (0x19) in 0xFF fill.
    // Row 0x0000 matches and row 0x0010 differs only at its ninth byte, so exactly one row is
    // listed.
    QByteArray A = Bytes(20, 0x11);
    QByteArray B = Bytes(32, 0xFF);
    B.replace(0, 20, A);
    B[25] = 0x00;  // past the end of A, which counts as erased
    View->SetMemA(A);
    View->SetMemB(B);
    View->DoOnShow();
    EXPECT_TRUE(View->CompareMode());
    EXPECT_EQ(View->width(), 1400);
    // Address, the left block's 16 bytes, an ASCII column, then the right block's 16 bytes: 1 + 16
    // + 1 + 16 = 34, so the right block's byte 0 sits in column 18.
    ASSERT_EQ(Grid().columnCount(), 34);
    EXPECT_EQ(Grid().horizontalHeaderItem(17)->text(), "            ASCII");
    EXPECT_EQ(Grid().horizontalHeaderItem(18)->text(), "00");
    ASSERT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Cell(0, 0), "0x0010");
    // Column 1 + 9 is left offset 0x19, past A's end, shown as FF; column 18 + 9 is the same
    // offset in B.
    EXPECT_EQ(Cell(0, 1 + 9), "FF");
    EXPECT_EQ(Cell(0, 18 + 9), "00");
    EXPECT_EQ(Cell(0, 1), "11");
    EXPECT_EQ(Host.windowTitle(), "Differences as shown in red...");
    EXPECT_EQ(Grid().item(0, 0)->toolTip(), "Left = ESC (green) - Right = Original (blue)");
    // The blocks keep their own length.
    EXPECT_EQ(View->MemA().size(), 20);

    // With equal blocks no row differs; the grid still keeps one row, with an empty address, and
    // the title changes.
    View->SetMemB(A);
    View->ShowMem();
    EXPECT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Cell(0, 0), "");
    EXPECT_EQ(Host.windowTitle(), "No differences found");
}

// One save dialog covers both files: the left block goes to l_ and the right to r_ beside the
// chosen name. A binary save turns .dat into .bin, a hex save keeps .eep and turns .txt into .hex.
TEST_F(MemoViewTest, SavesBothBlocksAsReadUnderPrefixedNames) {
    QByteArray A = Bytes(20, 0x22);
    QByteArray B = Bytes(32, 0x33);
    View->SetMemA(A);
    View->SetMemB(B);
    View->DoOnShow();
    AnswerSave(Dir.filePath("dump.dat"));
    Action("actSaveToBinFile").trigger();
    EXPECT_EQ(FileBytes(Dir.filePath("l_dump.bin")), A);
    EXPECT_EQ(FileBytes(Dir.filePath("r_dump.bin")), B);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Filter, "Binary file (*.bin)");

    AnswerSave(Dir.filePath("eeprom.eep"));
    Dialogs.Press(TMsgDlgBtn::mbNo);
    Dialogs.Press(TMsgDlgBtn::mbNo);
    Action("actSaveToHexFile").trigger();
    EXPECT_EQ(Dialogs.Texts(), QStringList({"Skip 0xFF bytes?", "Skip 0xFF bytes?"}));
    THexReadResult Read = ReadHexRecords(FileBytes(Dir.filePath("l_eeprom.eep")));
    ASSERT_TRUE(Read.Ok());
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath("r_eeprom.eep")));

    AnswerSave(Dir.filePath("image.txt"));
    Action("actSaveToHexFile").trigger();
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath("l_image.hex")));
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath("r_image.hex")));
}

TEST_F(MemoViewTest, AFailedSaveIsReported) {
    View->SetMemA(Bytes(16, 0x44));
    View->DoOnShow();
    AnswerSave(Dir.filePath("missing/folder/dump.bin"));
    Action("actSaveToBinFile").trigger();
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Could not write the file"))
        << Dialogs.Texts()[0].toStdString();

    AnswerSave(QString());  // cancelled: nothing happens
    Action("actSaveToBinFile").trigger();
    EXPECT_EQ(Dialogs.Texts().size(), 1);
}

struct TSaveCase {
    const char* Name;
    bool Compare;
    const char* Action;
    const char* Chosen;              // the name the save dialog confirms
    std::vector<const char*> Asked;  // the existing files the view writes that it did not confirm
    std::vector<const char*> Kept;   // existing files the save must not touch
};

// Every save whose files already exist beside the confirmed name.
const TSaveCase SaveCases[] = {
    {"extension changed to bin", false, "actSaveToBinFile", "dump.dat", {"dump.bin"}, {}},
    {"extension changed to hex", false, "actSaveToHexFile", "dump.txt", {"dump.hex"}, {}},
    {"compare pair, both exist",
     true,
     "actSaveToBinFile",
     "dump.bin",
     {"l_dump.bin", "r_dump.bin"},
     {"dump.bin"}},
    {"compare pair, one exists", true, "actSaveToHexFile", "dump.hex", {"r_dump.hex"}, {}},
};

QByteArray OldContent(const char* Name) {
    return QByteArray("old ") + Name;
}

TEST_F(MemoViewTest, ASaveAsksBeforeReplacingFilesTheDialogDidNotConfirm) {
    const QByteArray A = Bytes(40, 0x5A);
    const QByteArray B = Bytes(40, 0xA5);
    for (const TSaveCase& C : SaveCases) {
        SCOPED_TRACE(C.Name);
        QTemporaryDir Folder;
        std::vector<const char*> Existing = C.Asked;
        Existing.insert(Existing.end(), C.Kept.begin(), C.Kept.end());
        for (const char* Name : Existing)
            PutFile(Folder.filePath(Name), OldContent(Name));
        View->SetMemA(A);
        View->SetMemB(C.Compare ? B : QByteArray());
        View->DoOnShow();
        AnswerSave(Folder.filePath(C.Chosen));

        // Enter on the question keeps every file and writes no other.
        const size_t Shown = Dialogs.Boxes.size();
        Action(C.Action).trigger();
        ASSERT_EQ(Dialogs.Boxes.size(), Shown + 1);
        const TMsgBoxRequest& Question = Dialogs.Boxes.back();
        EXPECT_EQ(Question.Default, TMsgDlgBtn::mbNo);
        for (const char* Name : C.Asked)
            EXPECT_TRUE(Question.Msg.contains(Folder.filePath(Name))) << Name;
        for (const char* Name : C.Kept)
            EXPECT_FALSE(Question.Msg.contains(Folder.filePath(Name))) << Name;
        for (const char* Name : Existing)
            EXPECT_EQ(FileBytes(Folder.filePath(Name)), OldContent(Name)) << Name;
        // The count shows the refused save created no file of its own, such as l_dump.hex, which
        // did not exist in the last case.
        EXPECT_EQ(QDir(Folder.path()).count(), Existing.size() + 2);  // with "." and ".."

        // Yes replaces them with the memory.
        Dialogs.Press(TMsgDlgBtn::mbYes);
        Action(C.Action).trigger();
        for (const char* Name : C.Asked) {
            const QByteArray Now = FileBytes(Folder.filePath(Name));
            EXPECT_NE(Now, OldContent(Name)) << Name;
            EXPECT_FALSE(Now.isEmpty()) << Name;
        }
        for (const char* Name : C.Kept)
            EXPECT_EQ(FileBytes(Folder.filePath(Name)), OldContent(Name)) << Name;
        EXPECT_TRUE(Dialogs.AllAnswered());
    }
}

// The name the dialog returned counts as confirmed: no box appears and the file is overwritten.
TEST_F(MemoViewTest, TheFileTheDialogConfirmedIsReplacedWithoutAnotherQuestion) {
    const QByteArray A = Bytes(40, 0x5A);
    PutFile(Dir.filePath("dump.bin"), "old");
    View->SetMemA(A);
    View->DoOnShow();
    AnswerSave(Dir.filePath("dump.bin"));
    Action("actSaveToBinFile").trigger();
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(FileBytes(Dir.filePath("dump.bin")), A);
}

TEST_F(MemoViewTest, AWriteThatFailsLeavesTheOldFile) {
    struct TCase {
        const char* Action;
        const char* Name;
    };
    const TCase Cases[] = {{"actSaveToBinFile", "dump.bin"}, {"actSaveToHexFile", "dump.hex"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Action);
        QTemporaryDir Folder;
        PutFile(Folder.filePath(C.Name), OldContent(C.Name));
        View->SetMemA(Bytes(4096, 0x42));
        View->DoOnShow();
        AnswerSave(Folder.filePath(C.Name));
        const size_t Shown = Dialogs.Boxes.size();
        {
            // Writes past 1024 bytes fail while DiskFull lives, and 4096 bytes of memory exceed
            // that in both formats; the inner block ends the limit before the files are read back.
            TFileSizeLimit DiskFull(1024);
            Action(C.Action).trigger();
        }
        ASSERT_GT(Dialogs.Boxes.size(), Shown);
        const QString Msg = Dialogs.Boxes.back().Msg;
        EXPECT_TRUE(Msg.startsWith("Could not write the file")) << Msg.toStdString();
        // The system's reason for the failed write, not a short count without one.
        EXPECT_TRUE(Msg.endsWith(". " + SystemReason(EFBIG))) << Msg.toStdString();
        // The old file keeps its content and no other file is left in the folder.
        EXPECT_EQ(FileBytes(Folder.filePath(C.Name)), OldContent(C.Name));
        EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files), QStringList({C.Name}));
    }
}

}  // namespace
