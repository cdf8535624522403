/*
 * Tests the defaults-table file kept in a folder: a 16-byte MD5 digest of the body, followed by a
 * little-endian row count and the rows. ParamDefaults is a global, so the fixture rebuilds the
 * built-in table before each test, keeps a copy in BuiltIn and rebuilds it again afterwards. Each
 * TParamDefaultsFile gets a fake download that serves ServerFile and counts the requests. The
 * tests cover loading or rebuilding at start-up, saving, refusing damaged files, and taking a
 * server copy only once.
 */
#include "operations/firmware/param_defaults_file.h"

#include "common/test_files.h"
#include "foundation/tables/target_defaults.h"
#include "operations/firmware/md5_digest.h"
#include "operations/firmware/param_defaults_codec.h"
#include "operations/hex/file_stream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

namespace {

// Compares the row counts first, then each row's layout name and five numeric fields by position,
// so the same rows in a different order count as different.
bool SameRows(const TParamDefaults& A, const TParamDefaults& B) {
    if (A.size() != B.size())
        return false;
    for (size_t Row = 0; Row < A.size(); ++Row) {
        const TESCDefault& X = A[Row];
        const TESCDefault& Y = B[Row];
        if (X.ESC_Layout != Y.ESC_Layout || X.Pwm_Freq_Def != Y.Pwm_Freq_Def ||
            X.Pwm_Freq_Lo_Def != Y.Pwm_Freq_Lo_Def || X.Pwm_Freq_Hi_Def != Y.Pwm_Freq_Hi_Def ||
            X.Comm_Tim_Def != Y.Comm_Tim_Def || X.Temp_Prot_Def != Y.Temp_Prot_Def)
            return false;
    }
    return true;
}

// These two rows differ from the built-in table in every field, so a table taken from them can be
// told apart from BuiltIn.
const TParamDefaults ServerRows = {{"SERVER-A", 24, 16, 48, 0xFFFF, 256},
                                   {"SERVER-B", 1, 2, 3, 4, 5}};

// Gives the full file bytes, digest then body; value() unwraps the encoder's result, so the rows
// passed in must be ones the format can hold.
QByteArray Encoded(const TParamDefaults& Rows) {
    return EncodeParamDefaults(Rows).value();
}

// A file whose digest is right but whose body is Body.
QByteArray WithDigest(const QByteArray& Body) {
    // The digest is correct, so a body built this way gets past the digest check and reaches row
    // decoding.
    return Md5Digest(Body) + Body;
}

class ParamDefaultsFile : public ::testing::Test {
  protected:
    // Rebuild the global table to its built-in rows and keep a copy, because several tests
    // overwrite ParamDefaults before comparing.
    void SetUp() override {
        BuildTargetDefaults();
        BuiltIn = ParamDefaults;
    }
    // Rebuilding again hands the built-in table to whatever test runs next.
    void TearDown() override { BuildTargetDefaults(); }

    // The server serves ServerFile (none: the download fails) and counts the requests.
    TParamDefaultsFile MakeFile() {
        // The folder is given with a trailing slash, and LocalPath expects the file directly
        // inside Dir.
        return TParamDefaultsFile(Dir.path() + "/", [this](const QString& Name, QByteArray& Data,
                                                           QString& ErrorText, bool& Cancelled) {
            ++Requests;
            Cancelled = false;
            // The requested server name has a leading underscore that the local file name lacks.
            EXPECT_EQ(Name, "_Vorlek32DefaultsX.cfg");
            if (!ServerFile) {
                // This text reaches the caller's message as "Remote: Defaults File not found".
                ErrorText = "File not found";
                return false;
            }
            Data = *ServerFile;
            return true;
        });
    }
    QString LocalPath() const { return Dir.filePath("Vorlek32DefaultsX.cfg"); }

    QTemporaryDir Dir;
    TParamDefaults BuiltIn;
    std::optional<QByteArray> ServerFile;
    int Requests = 0;
};

TEST_F(ParamDefaultsFile, BuiltInTableRoundTripsThroughTheFile) {
    ASSERT_FALSE(BuiltIn.empty());
    TParamDefaultsFile File = MakeFile();
    ASSERT_TRUE(File.SaveParamDefaultsToFile({}));
    const QByteArray Bytes = FileBytes(LocalPath());
    EXPECT_EQ(Bytes.left(16), Md5Digest(Bytes.mid(16)));
    EXPECT_EQ(static_cast<uint8_t>(Bytes[16]) | static_cast<uint8_t>(Bytes[17]) << 8,
              static_cast<int>(BuiltIn.size()));
    // Clearing the table first proves that the rows come back from the file and not from memory.
    ParamDefaults.clear();
    ASSERT_TRUE(File.ReadParamDefaultsFile({}));
    EXPECT_TRUE(SameRows(ParamDefaults, BuiltIn));
}

TEST_F(ParamDefaultsFile, RowLayoutIsLengthNameAndFiveLittleEndianWords) {
    const QByteArray Bytes = Encoded({{"AB", 0x0102, 0x0304, 0x0506, 0x0708, 0x090A}});
    // Reading the body: 0100 is the count 1, 02 the name length, 4142 the name "AB", then each
    // word low byte first, so 0x0102 is 0201 and 0x090A is 0a09.
    EXPECT_EQ(Bytes.mid(16).toHex(), "010002414202010403060508070a09");
}

TEST_F(ParamDefaultsFile, DamagedFilesLeaveTheTableAsItWas) {
    const QByteArray Good = Encoded(ServerRows);
    QByteArray OversizedCount = Good.mid(16);
    // The count is set to 3, but the body holds only the 2 rows of ServerRows.
    OversizedCount[0] = '\x03';
    QByteArray LongName = Good.mid(16);
    // Byte 2 is the first row's name length, right after the two count bytes; 0x7F runs past the
    // end of the body.
    LongName[2] = '\x7F';
    // Some cases fail the digest check; the rest pass it and then fail row decoding. "no rows" is
    // a whole body whose count is zero, and the read refuses it too.
    const struct {
        const char* Name;
        QByteArray Bytes;
    } Cases[] = {
        {"empty", {}},
        {"shorter than the digest", Good.left(10)},
        {"wrong digest", QByteArray(16, 'x') + Good.mid(16)},
        {"truncated", Good.chopped(3)},
        {"digest of a truncated body", WithDigest(Good.mid(16).chopped(3))},
        {"count beyond the rows", WithDigest(OversizedCount)},
        {"name length beyond the bytes", WithDigest(LongName)},
        {"count field cut", WithDigest(QByteArray(1, '\x01'))},
        {"no rows", WithDigest(QByteArray(2, '\0'))},
    };
    TParamDefaultsFile File = MakeFile();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        PutFile(LocalPath(), Case.Bytes);
        // A failed read must leave the table as it was before, here the built-in one.
        EXPECT_FALSE(File.ReadParamDefaultsFile({}));
        EXPECT_TRUE(SameRows(ParamDefaults, BuiltIn));
    }
    // Decoding alone rejects a body cut inside a row but accepts extra bytes after the last row.
    EXPECT_FALSE(DecodeParamDefaultsRows(Good.chopped(1)).has_value());
    EXPECT_TRUE(DecodeParamDefaultsRows(Good + "tail").has_value());
}

TEST_F(ParamDefaultsFile, StartUpRebuildsAMissingOrDamagedFile) {
    TParamDefaultsFile File = MakeFile();
    // The table in memory is not the built-in one, so the first call shows that a missing file
    // resets the table.
    ParamDefaults = ServerRows;
    File.LoadOrRebuild();  // no file
    EXPECT_TRUE(SameRows(ParamDefaults, BuiltIn));
    // The rebuilt file matches the encoding of the built-in table byte for byte.
    EXPECT_EQ(FileBytes(LocalPath()), Encoded(BuiltIn));

    PutFile(LocalPath(), Encoded(ServerRows));
    File.LoadOrRebuild();
    EXPECT_TRUE(SameRows(ParamDefaults, ServerRows));

    // Being one byte short fails the digest check, so the built-in table comes back and the file
    // is rewritten.
    PutFile(LocalPath(), Encoded(ServerRows).chopped(1));
    File.LoadOrRebuild();
    EXPECT_TRUE(SameRows(ParamDefaults, BuiltIn));
    EXPECT_EQ(FileBytes(LocalPath()), Encoded(BuiltIn));
}

TEST_F(ParamDefaultsFile, TablesTheFormatCannotHoldAreNotWritten) {
    TParamDefaultsFile File = MakeFile();
    PutFile(LocalPath(), "keep");
    // A name length is stored in one byte, so a 256-character name cannot be encoded, and the
    // existing file must stay untouched.
    ParamDefaults = {{QString(256, 'N'), 1, 2, 3, 4, 5}};
    EXPECT_FALSE(File.SaveParamDefaultsToFile({}));
    EXPECT_EQ(FileBytes(LocalPath()), "keep");
    ParamDefaults.clear();
    // An empty table is refused as well; the assertion below expects the file to be left empty.
    EXPECT_FALSE(File.SaveParamDefaultsToFile({}));
    EXPECT_TRUE(FileBytes(LocalPath()).isEmpty());
    // No download callback is needed because only saving is tried; a folder that does not exist
    // makes saving throw EFileStreamError rather than return false.
    TParamDefaultsFile Unwritable(Dir.filePath("missing/"), {});
    ParamDefaults = ServerRows;
    EXPECT_THROW(Unwritable.SaveParamDefaultsToFile({}), EFileStreamError);
}

TEST_F(ParamDefaultsFile, ServerCopyIsTakenOnceAndSavedWhenItDiffers) {
    TParamDefaultsFile File = MakeFile();
    File.LoadOrRebuild();
    ServerFile = Encoded(ServerRows);
    QString Message;
    // The first call downloads the copy, takes its rows, stores the server bytes as the local file
    // and sets the read flag.
    EXPECT_TRUE(File.ReadParamDefaultsServerFile(Message));
    EXPECT_EQ(Message, "Defaults updated.");
    EXPECT_TRUE(SameRows(ParamDefaults, ServerRows));
    EXPECT_EQ(FileBytes(LocalPath()), *ServerFile);
    EXPECT_TRUE(File.IsParamDefaultsServerFileRead());

    // Once the copy has been read it is not downloaded again, so Requests stays at 1.
    EXPECT_TRUE(File.ReadParamDefaultsServerFile(Message));
    EXPECT_EQ(Message, "Defaults still valid. Nothing to do.");
    EXPECT_EQ(Requests, 1);
}

TEST_F(ParamDefaultsFile, ServerCopyLikeTheLocalFileWritesNothing) {
    PutFile(LocalPath(), Encoded(BuiltIn));
    TParamDefaultsFile File = MakeFile();
    File.LoadOrRebuild();
    ServerFile = Encoded(BuiltIn);
    // The marker replaces the file after loading, so any rewrite would show. The server copy
    // equals what was loaded, not these bytes, and nothing is written.
    PutFile(LocalPath(), "marker: not rewritten");
    QString Message;
    EXPECT_TRUE(File.ReadParamDefaultsServerFile(Message));
    EXPECT_EQ(Message, "Defaults still uptodate. Nothing to do.");
    EXPECT_EQ(FileBytes(LocalPath()), "marker: not rewritten");
}

TEST_F(ParamDefaultsFile, FailedDamagedOrEmptyServerCopiesChangeNothingAndAreAskedAgain) {
    TParamDefaultsFile File = MakeFile();
    File.LoadOrRebuild();
    const QByteArray Local = FileBytes(LocalPath());
    QString Message;
    // ServerFile is unset, so the download fails and its error text follows the prefix "Remote:
    // Defaults ".
    EXPECT_FALSE(File.ReadParamDefaultsServerFile(Message));
    EXPECT_EQ(Message, "Remote: Defaults File not found");
    const struct {
        QByteArray File;
        const char* Message;
    } Cases[] = {
        {Encoded(ServerRows).chopped(2), "Remote: Defaults file damaged."},
        {WithDigest("\x01"), "Remote: Defaults file damaged."},
        // Whole and checked, but without a row: nothing to take, and not damaged either.
        {WithDigest(QByteArray(2, '\0')), "Remote: Defaults file holds no entries."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        ServerFile = Case.File;
        EXPECT_FALSE(File.ReadParamDefaultsServerFile(Message));
        EXPECT_EQ(Message, Case.Message);
    }
    // None of the four failures changed the table, the file or the read flag, so every call
    // downloaded again: four requests.
    EXPECT_TRUE(SameRows(ParamDefaults, BuiltIn));
    EXPECT_EQ(FileBytes(LocalPath()), Local);
    EXPECT_FALSE(File.IsParamDefaultsServerFileRead());
    EXPECT_EQ(Requests, 4);
}

}  // namespace
