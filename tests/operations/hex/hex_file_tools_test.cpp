// Our reader and writer against the HEX files of binutils' objcopy and srecord's srec_cat, from and
// to the same random binary.

#include "operations/hex/hex_file.h"

#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// 100 KiB and 7 bytes, so the last data record holds only 7 bytes.
constexpr int ImageSize = 100 * 1024 + 7;

QByteArray RandomImage() {
    QRandomGenerator Random(26);
    QByteArray Bytes(ImageSize, '\0');
    for (char& Byte : Bytes)
        Byte = static_cast<char>(Random.bounded(256));
    // Runs of 0xFF, so that the skip mode has something to leave out.
    Bytes.replace(1000, 300, QByteArray(300, '\xFF'));
    // Bytes 65530 to 65549 cross the 64 KiB block end at 65536.
    Bytes.replace(65530, 20, QByteArray(20, '\xFF'));
    return Bytes;
}

void RunTool(const QString& Program, const QStringList& Arguments) {
    const QString Path = QStandardPaths::findExecutable(Program);
    ASSERT_FALSE(Path.isEmpty()) << Program.toStdString()
                                 << " is missing; scripts/setup installs it";
    QProcess Process;
    Process.start(Path, Arguments);
    // Waits up to 30 s. A tool that does not finish, or exits non-zero, fails the test and shows
    // its error output.
    ASSERT_TRUE(Process.waitForFinished(30000));
    ASSERT_EQ(Process.exitCode(), 0) << Process.readAllStandardError().toStdString();
}

class HexTools : public ::testing::Test {
  protected:
    // Each test gets a fresh temporary directory holding the image as image.bin.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        PutFile(Path("image.bin"), Image);
    }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    QByteArray ReadImage(const QString& Name) const {
        const THexReadResult Result = ReadHexRecords(FileBytes(Path(Name)));
        EXPECT_TRUE(Result.Ok()) << Result.ErrorText().toStdString();
        return HexRecordsToBin(Result.Records);
    }

    QTemporaryDir Dir;
    const QByteArray Image = RandomImage();
};

TEST_F(HexTools, FilesOfObjcopyAndSrecCatReadAsTheBinary) {
    // --change-addresses places the binary at 0x08000000, the flash base, so the reader's image
    // starts at the binary's first byte; srec_cat's -offset does the same.
    RunTool("objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses", "0x08000000",
                        Path("image.bin"), Path("objcopy.hex")});
    RunTool("srec_cat", {Path("image.bin"), "-binary", "-offset", "0x08000000", "-o",
                         Path("srec.hex"), "-intel"});
    EXPECT_EQ(ReadImage("objcopy.hex"), Image);
    EXPECT_EQ(ReadImage("srec.hex"), Image);
}

TEST_F(HexTools, OurFilesConvertToTheBinaryWithObjcopy) {
    for (const bool SkipFF : {false, true}) {
        SCOPED_TRACE(SkipFF);
        ASSERT_TRUE(SaveBinAsHexFile(Image, HexFlashBaseAddress, Path("ours.hex"), SkipFF));
        // --gap-fill 0xFF restores the runs that the skip mode left out.
        RunTool("objcopy", {"-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", Path("ours.hex"),
                            Path("ours.bin")});
        EXPECT_EQ(FileBytes(Path("ours.bin")), Image);
    }
}

}  // namespace
