#include "foundation/settings/vorlek.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/tables/saved_param_defaults.h"
#include "foundation/tables/target_defaults.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using namespace setup_builder;

const QByteArray PlainSection = Bytes(MakeSection());
const QString Found = "Found ESC Type \"TEST_TARGET\"";

TSetupStatus Read(TVorlek& V, const QByteArray& Mem, int Blocksize = 0) {
    return V.ReadSetupByteBlocks(TByteBlocks{Blocksize, Mem}, false);
}

// ---- Sizes and windows: what a link or a flash image hands over.

TEST(SetupCodec, SizesAndWindowsPlainAndEnciphered) {
    TCipherKeyFolder Keys;
    TScriptedMsgDialogs Dialogs;
    const QByteArray Stored32 = Enciphered(PlainSection, false, false);
    const QByteArray Stored64 =
        Enciphered(Bytes(MakeSection(48, "TEST_TARGET", "STM32G071x6")), false, true);
    ASSERT_EQ(Stored32.size(), 256);
    struct TCase {
        const char* What;
        QByteArray Mem;
        TSetupStatus Status;
        int TooSmall;  // the size the message names
        bool Enciph;
    };
    const TCase Cases[] = {
        {"143 plain", PlainSection.left(143), _SetupSectionTooSmall, 143, false},
        {"143 stored", Stored32.left(143), _SetupSectionTooSmall, 143, false},
        {"144 erased", QByteArray(144, '\xFF'), _SetupErased, 0, false},
        {"144 plain", PlainSection.left(144), _SetupSectionTooSmall, 144, false},
        {"150 plain", PlainSection.left(150), _SetupSectionTooSmall, 150, false},
        // A short stored form is not deciphered at all.
        {"150 stored", Stored32.left(150), _SetupReadFailed, 0, false},
        {"190 plain", PlainSection.left(190), _SetupSectionTooSmall, 190, false},
        {"190 stored", Stored32.left(190), _SetupReadFailed, 0, false},
        {"192 plain", PlainSection, _SetupReadSuccess, 0, false},
        // 192 stored bytes hold only 144 plain ones: refused after deciphering.
        {"192 stored", Stored32.left(192), _SetupSectionTooSmall, 144, true},
        {"256 plain", PlainSection + QByteArray(64, '\xFF'), _SetupReadSuccess, 0, false},
        {"256 stored", Stored32, _SetupReadSuccess, 0, true},
        {"31745 plain", FlashImage(31745, 0x7C00, PlainSection), _SetupSectionTooSmall, 1, false},
        {"31745 stored", FlashImage(31745, 0x7C00, Stored32), _SetupSectionTooSmall, 1, false},
        {"32768 plain", FlashImage(32768, 0x7C00, PlainSection), _SetupReadSuccess, 0, false},
        {"32768 stored", FlashImage(32768, 0x7C00, Stored32), _SetupReadSuccess, 0, true},
        {"63489 plain", FlashImage(63489, 0xF800, PlainSection), _SetupSectionTooSmall, 1, false},
        {"63489 stored", FlashImage(63489, 0xF800, Stored64), _SetupSectionTooSmall, 1, false},
        {"65536 plain", FlashImage(65536, 0xF800, PlainSection), _SetupReadSuccess, 0, false},
        {"65536 stored", FlashImage(65536, 0xF800, Stored64), _SetupReadSuccess, 0, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TVorlek V;
        EXPECT_EQ(Read(V, C.Mem), C.Status);
        EXPECT_EQ(V.ReadSettingResult(), C.Status);
        if (C.Status == _SetupReadSuccess) {
            EXPECT_EQ(V.GetlastErrorMsg(), "");
            EXPECT_EQ(V.IsEnciph(), C.Enciph);
            EXPECT_EQ(V._Eep_Name(), "Front Left");
            EXPECT_EQ(V._Eep_Pgm_Rampup_Pwr(), 60);
        } else if (C.Status == _SetupSectionTooSmall) {
            EXPECT_EQ(V.GetlastErrorMsg(),
                      QString("Setup section size too small: %1").arg(C.TooSmall));
            EXPECT_EQ(V._Eep_Pgm_Rampup_Pwr(), 50);  // reset
        } else if (C.Status == _SetupReadFailed) {
            EXPECT_EQ(V.GetlastErrorMsg(),
                      "Found ESC Type \"Unknown ESC\"\nSetup read failed for unknown reason");
            EXPECT_FALSE(V.IsEnciph());
        } else {
            EXPECT_EQ(V.GetlastErrorMsg(), "Setup section seems to be erased");
        }
    }
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// ---- The cipher probe: the eight ways a section may be stored.

QByteArray KeyFileWith(const std::map<std::string, TEscCipherKey>& Keys) {
    QByteArray Text;
    for (const auto& [Name, Key] : Keys)
        Text += QByteArray(Name.c_str()) + "=" + KeyHex(Key) + "\n";
    return Text;
}

// Enciphering never uses the alternate key: an ESC's alternate-key section is made by
// enciphering with a key file whose setup keys are the alternate ones.
QByteArray StoredWith(bool UseTEA, bool Is64K, bool AltKey, const QByteArray& Plain) {
    std::map<std::string, TEscCipherKey> Keys = TestKeys();
    if (AltKey) {
        Keys["KeyXteaSetup"] = Keys["KeyXteaSetupAlt"];
        Keys["KeyTeaSetup"] = Keys["KeyTeaSetupAlt"];
    }
    TCipherKeyFolder Folder(KeyFileWith(Keys));
    return Enciphered(Plain, UseTEA, Is64K);
}

TEST(SetupCodec, CipherProbeFindsEveryStoredForm) {
    struct TCase {
        bool UseTEA, Is64K, AltKey;
    };
    const TCase Cases[] = {{false, false, false}, {false, true, false}, {false, false, true},
                           {false, true, true},   {true, false, false}, {true, true, false},
                           {true, false, true},   {true, true, true}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << "TEA " << C.UseTEA << " 64K " << C.Is64K << " alt " << C.AltKey);
        const QByteArray Plain =
            Bytes(MakeSection(46, "TEST_TARGET", C.Is64K ? "AT32F415" : "MM32SPIN05"));
        const QByteArray Stored = StoredWith(C.UseTEA, C.Is64K, C.AltKey, Plain);
        TCipherKeyFolder Keys;
        TVorlek V;
        const TSetupStatus Status = Read(V, Stored);
        EXPECT_TRUE(V.IsEnciph());
        EXPECT_EQ(V.ESC_Layout_Org_Str(), "TEST_TARGET");
        EXPECT_EQ(V.FirmwareRevStr(), "32.8");
        if (C.AltKey) {
            // Only revisions and layout are taken from a prototype's section.
            EXPECT_EQ(Status, _SetupAlternateKey);
            EXPECT_TRUE(V.IsWrongReleaseKind());
            EXPECT_FALSE(V.IsVorlek32Beta());
            EXPECT_EQ(V._Eep_Layout_Revision(), 48);
            EXPECT_EQ(V._Eep_Pgm_Rampup_Pwr(), 50);
            EXPECT_EQ(V._Eep_Name(), "");
        } else {
            EXPECT_EQ(Status, _SetupReadSuccess);
            EXPECT_FALSE(V.IsWrongReleaseKind());
            EXPECT_EQ(V._Eep_Layout_Revision(), 46);
            EXPECT_EQ(V._Eep_Pgm_Rampup_Pwr(), 60);
            EXPECT_EQ(V._Eep_Name(), "Front Left");
        }
    }
}

TEST(SetupCodec, SectionReadInPiecesIsDecipheredPieceByPiece) {
    TCipherKeyFolder Keys;
    QByteArray Stored;
    for (int Pos = 0; Pos < PlainSection.size(); Pos += 96) {
        QByteArray Piece = PlainSection.mid(Pos, 96);
        EncipherBlock(false, Piece, static_cast<uint16_t>(0x7C00 + Pos), false);
        Stored += Piece;
    }
    TVorlek V;
    EXPECT_EQ(Read(V, Stored, 128), _SetupReadSuccess);
    EXPECT_TRUE(V.IsEnciph());
    EXPECT_EQ(V._Eep_Name(), "Front Left");
}

TEST(SetupCodec, ErasedUnknownAndUnreadableSections) {
    TCipherKeyFolder Keys;
    TScriptedMsgDialogs Dialogs;
    TVorlek V;
    EXPECT_EQ(Read(V, Enciphered(QByteArray(192, '\xFF'), false, false)), _SetupErased);
    EXPECT_EQ(V.GetlastErrorMsg(), "Setup section seems to be erased");

    TeeSetupVorlek32 Garbled = MakeSection();
    PutText(Garbled.Eep_ESC_MCU, "STM32F051x6", 0xFF);
    EXPECT_EQ(Read(V, Bytes(Garbled)), _SetupReadFailed);
    EXPECT_EQ(V.GetlastErrorMsg(),
              "Found ESC Type \"Unknown ESC\"\nSetup read failed for unknown reason");
    EXPECT_EQ(V.DetectedESCLayout(), "Unknown ESC");
    EXPECT_TRUE(Dialogs.Boxes.empty());

    // An MCU the catalogue does not list: the layout and MCU texts stay for the caller.
    TVorlek W;
    EXPECT_EQ(W.ReadSetupBytes(Bytes(MakeSection(48, "TEST_TARGET", "STM99F999")), true),
              _SetupMCUid_Error);
    const QString Expected = Found +
                             "\nMCU ID error!\n\"#Vorlek_32*STM99F999#\"\n\nUnflashed, erased or "
                             "invald ESC type?";
    EXPECT_EQ(W.GetlastErrorMsg(), Expected);
    EXPECT_EQ(W.ESC_Layout_Org_Str(), "TEST_TARGET");
    EXPECT_EQ(W._Eep_ESC_MCU(), "#Vorlek_32*STM99F999#");
    EXPECT_EQ(W.MCU_DeviceID(), 0);
    EXPECT_EQ(W._Eep_Name(), "");
    EXPECT_TRUE(Dialogs.Boxes.empty());  // not a failure: the caller reports it
}

TEST(SetupCodec, MissingKeyFileRefusesAnEncipheredSectionWithItsReason) {
    const QByteArray Stored = StoredWith(false, false, false, PlainSection);
    TCipherKeyFolder NoKeys{QByteArray()};
    TScriptedMsgDialogs Dialogs;
    TVorlek V;
    // Not unknown and not damaged: a state of its own, with the place the key file belongs.
    EXPECT_EQ(V.ReadSetupBytes(Stored, true), _SetupKeyMissing);
    EXPECT_EQ(V.GetlastErrorMsg(),
              "The ESC's settings are enciphered - the key file is missing.\nThe key file belongs "
              "here:\n" +
                  EscCipherKeyFilePath(NoKeys.Path()) +
                  "\n\nNothing is written to this ESC until its settings can be read.");
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);  // one box, the read's own
    EXPECT_EQ(Dialogs.Boxes[0].Msg, V.GetlastErrorMsg());
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    // A key file that is there but cannot be used is named as such, with its reason.
    NoKeys.WriteKeyFile("not a key file");
    EXPECT_EQ(V.ReadSetupBytes(Stored, false), _SetupKeyMissing);
    EXPECT_TRUE(V.GetlastErrorMsg().startsWith(
        "The ESC's settings are enciphered - the key file cannot be used:\nThe key file for "
        "enciphered ESC data is invalid:\n" +
        EscCipherKeyFilePath(NoKeys.Path())))
        << V.GetlastErrorMsg().toStdString();
    QFile::remove(EscCipherKeyFilePath(NoKeys.Path()));
    // A plain section needs no keys.
    EXPECT_EQ(V.ReadSetupBytes(PlainSection, true), _SetupReadSuccess);
    EXPECT_EQ(Dialogs.Boxes.size(), 1u);
    // Fewer than 192 bytes that are not plain: refused before any decipher try needs keys.
    EXPECT_EQ(V.ReadSetupBytes(Stored.left(190), false), _SetupReadFailed);
    EXPECT_EQ(V.GetlastErrorMsg(),
              "Found ESC Type \"Unknown ESC\"\nSetup read failed for unknown reason");
}

TEST(SetupCodec, PlainSectionOfAnUnknownKindIsNotBlamedOnTheMissingKeyFile) {
    TCipherKeyFolder NoKeys{QByteArray()};
    TScriptedMsgDialogs Dialogs;
    TeeSetupVorlek32 Garbled = MakeSection();
    PutText(Garbled.Eep_ESC_MCU, "STM32F051x6", 0xFF);
    TeeSetupVorlek32 Foreign = MakeSection();
    PutText(Foreign.Eep_ESC_MCU, "#OTHERFW$EFM8B21#", 0x00);
    for (const TeeSetupVorlek32& S : {Garbled, Foreign}) {
        TVorlek V;
        EXPECT_EQ(Read(V, Bytes(S)), _SetupReadFailed);
        EXPECT_EQ(V.GetlastErrorMsg(),
                  "Found ESC Type \"Unknown ESC\"\nSetup read failed for unknown reason");
    }
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// Keys loaded, none fitting a section that looks enciphered: the key file is named, the section
// is neither damaged nor read. A plain section with a foreign MCU text is still damaged, keys or
// not.
TEST(SetupCodec, KeysThatDoNotFitAreNamedAndTheSectionIsNotTakenForDamaged) {
    const QByteArray Stored = StoredWith(false, false, false, PlainSection);
    const TCipherKeyFolder OtherKeys(OtherKeyFileText());
    TScriptedMsgDialogs Dialogs;
    TVorlek V;
    EXPECT_EQ(V.ReadSetupBytes(Stored, true), _SetupKeyWrong);
    const QString KeyFile = EscCipherKeyFilePath(OtherKeys.Path());
    EXPECT_EQ(V.GetlastErrorMsg(),
              "The keys in " + KeyFile +
                  " do not decipher this ESC's settings.\nEither the file holds other keys than "
                  "this ESC's, or the ESC's settings area is damaged, as a settings write cut off "
                  "leaves it.\n\nIf the file holds other keys, the ESC needs the key file with "
                  "its own keys in " +
                  KeyFile +
                  ", and a new read.\nIf its settings area is damaged, it needs a firmware for "
                  "its exact layout flashed again. This program cannot supply it: the layout is "
                  "named only in the settings that cannot be read.\n\nNothing is written to "
                  "this ESC until its settings can be read.");
    EXPECT_FALSE(V.IsDamagedOrFlashFailed());
    EXPECT_TRUE(IsSetupKeyUnusable(V.ReadSettingResult()));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg, V.GetlastErrorMsg());
    // The copy the pages show says the same.
    TVorlek Copy;
    V.CopyTo(&Copy, {CopyStatus});
    EXPECT_EQ(Copy.ReadSettingResult(), _SetupKeyWrong);
    EXPECT_EQ(Copy.GetlastErrorMsg(), V.GetlastErrorMsg());

    TeeSetupVorlek32 Foreign = MakeSection();
    PutText(Foreign.Eep_ESC_MCU, "#OTHERFW$EFM8B21#", 0x00);
    EXPECT_EQ(V.ReadSetupBytes(Bytes(Foreign), false), _SetupReadFailed);
    EXPECT_TRUE(V.IsDamagedOrFlashFailed());
}

// Alone, a section no key deciphers may be damaged as well: its short text claims no cause until
// the manager has found the key file at fault, and every copy the pages show says the same.
TEST(SetupCodec, TheShortTextOfAnUndecipheredSectionClaimsOnlyWhatIsKnown) {
    const QByteArray Stored = StoredWith(false, false, false, PlainSection);
    const TCipherKeyFolder OtherKeys(OtherKeyFileText());
    TVorlek V;
    ASSERT_EQ(V.ReadSetupBytes(Stored, false), _SetupKeyWrong);
    EXPECT_EQ(SetupKeyStateText(V), "enciphered - other keys or a damaged settings area");
    EXPECT_FALSE(V.IsKeyFileOfOtherKeys());

    V.NameUndecipheredCause("Every ESC fails alike.");
    TVorlek Copy;
    V.CopyTo(&Copy, {CopyStatus});
    for (const TVorlek* Shown : {&V, &Copy}) {
        EXPECT_TRUE(Shown->IsKeyFileOfOtherKeys());
        EXPECT_EQ(SetupKeyStateText(*Shown), "enciphered - the key file holds other keys");
        EXPECT_EQ(Shown->GetlastErrorMsg(), "Every ESC fails alike.");
    }

    // A new read knows nothing of what was found before.
    ASSERT_EQ(V.ReadSetupBytes(Stored, false), _SetupKeyWrong);
    EXPECT_FALSE(V.IsKeyFileOfOtherKeys());
    const TCipherKeyFolder NoKeys(QByteArray{});
    ASSERT_EQ(V.ReadSetupBytes(Stored, false), _SetupKeyMissing);
    EXPECT_EQ(SetupKeyStateText(V), "enciphered - the key file is missing");
}

// The one rule every erase or recovery offer asks: read whole and damaged, erased, or marked by a
// failed flash. Never for a section that was not read or could not be deciphered.
TEST(SetupCodec, OnlyAWholeDamagedOrFlashFailedSectionMayBeRecovered) {
    const TCipherKeyFolder Keys;
    TeeSetupVorlek32 Marked = MakeSection();
    PutText(Marked.Eep_Name, "**FLASH*FAILED**", ' ');
    TeeSetupVorlek32 CorruptRevision = MakeSection();
    CorruptRevision.Eep_FW_Main_Revision = 50;
    struct TCase {
        const char* Name;
        QByteArray Section;
        TSetupStatus Status;
        bool Recoverable;
    };
    const TCase Cases[] = {
        {"sound", PlainSection, _SetupReadSuccess, false},
        {"flash failed", Bytes(Marked), _SetupReadSuccess, true},
        {"corrupt", Bytes(CorruptRevision), _SetupReadFailed, true},
        {"erased", QByteArray(SetupSectionSize, '\xFF'), _SetupErased, true},
        {"too small", PlainSection.left(100), _SetupSectionTooSmall, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVorlek V;
        EXPECT_EQ(V.ReadSetupBytes(C.Section, false), C.Status);
        EXPECT_EQ(V.IsDamagedOrFlashFailed(), C.Recoverable);
    }
    TVorlek Unread;
    EXPECT_EQ(Unread.ReadSettingResult(), _SetupNotRead);
    EXPECT_FALSE(Unread.IsDamagedOrFlashFailed());
    TVorlek Invalidated;
    ASSERT_EQ(Invalidated.ReadSetupBytes(Bytes(Marked), false), _SetupReadSuccess);
    Invalidated.Invalidate();
    EXPECT_EQ(Invalidated.ReadSettingResult(), _SetupNotRead);
    EXPECT_FALSE(Invalidated.IsDamagedOrFlashFailed()) << "what is not read is not damaged";
}

TEST(SetupCodec, RevisionAndLayoutChecks) {
    struct TCase {
        uint8_t Main, Sub, Layout;
        TSetupStatus Status;
        const char* Error;
    };
    const char* Revision = "ESC Revision info corrupted";
    const char* Layout = "ESC Layout info corrupted";
    const TCase Cases[] = {
        {32, 85, 46, _SetupReadSuccess, ""},
        {32, 85, 47, _SetupReadSuccess, ""},  // a test version may run ahead
        {32, 80, 47, _SetupReadFailed, Layout},
        {32, 85, 45, _SetupReadFailed, Layout},
        {32, 30, 40, _SetupReadSuccess, ""},
        {32, 40, 41, _SetupReadSuccess, ""},
        {32, 40, 42, _SetupReadFailed, Layout},
        {32, 100, 48, _SetupReadSuccess, ""},
        {32, 109, 48, _SetupReadSuccess, ""},
        {32, 110, 48, _SetupUnsupportedRevision, ""},
        // A known firmware revision has its layout judged against the sub-revision.
        {32, 100, 49, _SetupReadFailed, Layout},
        {32, 80, 49, _SetupReadFailed, Layout},
        // Newer firmware is unsupported whatever layout it brings.
        {32, 110, 49, _SetupUnsupportedRevision, ""},
        {32, 110, 50, _SetupUnsupportedRevision, ""},
        {33, 0, 49, _SetupUnsupportedRevision, ""},
        {32, 101, 49, _SetupUnsupportedRevision, ""},  // a test version running ahead
        {33, 0, 40, _SetupUnsupportedRevision, ""},
        {40, 0, 40, _SetupUnsupportedRevision, ""},
        {41, 0, 40, _SetupReadFailed, Revision},
        {30, 0, 40, _SetupReadFailed, Revision},
        {0xFF, 0xFF, 0xFF, _SetupReadFailed, Revision},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << int(C.Main) << "/" << int(C.Sub) << "/" << int(C.Layout));
        TeeSetupVorlek32 S = MakeSection(std::min<uint8_t>(C.Layout, 48));
        S.Eep_FW_Main_Revision = C.Main;
        S.Eep_FW_Sub_Revision = C.Sub;
        S.Eep_Layout_Revision = C.Layout;
        TVorlek V;
        EXPECT_EQ(Read(V, Bytes(S)), C.Status);
        if (C.Status == _SetupReadFailed) {
            EXPECT_EQ(V.GetlastErrorMsg(), Found + "\n" + C.Error);
            EXPECT_EQ(V.DetectedESCLayout(), "TEST_TARGET");
            EXPECT_EQ(V.FirmwareRev(), 32100);  // reset
        }
        if (C.Status == _SetupUnsupportedRevision) {
            // The revisions found stay, so that the caller can name them.
            EXPECT_EQ(V._Eep_FW_Main_Revision(), C.Main);
            EXPECT_EQ(V._Eep_FW_Sub_Revision(), C.Sub);
            EXPECT_EQ(V._Eep_Layout_Revision(), C.Layout);
            EXPECT_EQ(V.GetlastErrorMsg(),
                      Found +
                          ".\nThis application supports firmware up to revision 32.100."
                          "\nFound firmware revision: " +
                          V.FirmwareRevStr());
        }
    }
}

TEST(SetupCodec, PrototypeFirmwareKeepsDefaults) {
    TeeSetupVorlek32 S = MakeSection(40);
    S.Eep_FW_Main_Revision = 31;
    S.Eep_FW_Sub_Revision = 25;
    TVorlek V;
    EXPECT_EQ(Read(V, Bytes(S)), _SetupReadSuccess);
    EXPECT_TRUE(V.IsWrongReleaseKind());
    EXPECT_EQ(V.FirmwareRevStr(), "31.2.5");
    EXPECT_EQ(V.ESC_Layout_Org_Str(), "TEST_TARGET");
    EXPECT_EQ(V._Eep_Layout_Revision(), 48);
    EXPECT_EQ(V._Eep_Pgm_Rampup_Pwr(), 50);
    EXPECT_EQ(V._Eep_Name(), "");
}

TEST(SetupCodec, CorruptNameIsRefused) {
    TeeSetupVorlek32 S = MakeSection();
    S.Eep_Name[15] = 0xFF;
    TVorlek V;
    EXPECT_EQ(Read(V, Bytes(S)), _SetupReadFailed);
    EXPECT_EQ(V.GetlastErrorMsg(), Found + "\nESC Name corrupted");
    EXPECT_EQ(V._Eep_Name(), "");
}

// The family's prefix in front of an MCU name that is no text: the firmware never writes such a
// name, so the section is damaged - most often an enciphered one whose write was cut off after
// the prefix - and no newer program would know the MCU. A text name the catalogue lacks stays an
// MCU this program does not know yet.
TEST(SetupCodec, AnMCUNameThatIsNoTextIsDamageNotAnUnknownMCU) {
    const TCipherKeyFolder Keys;
    const QByteArray Stored = Enciphered(PlainSection, false, false);
    // A write cut off after this many stored bytes deciphers to the prefix and the first letters
    // of the name, followed by what the erased rest deciphers to.
    const auto CutAfter = [&Stored](int Bytes) {
        return Stored.left(Bytes) + QByteArray(Stored.size() - Bytes, '\xFF');
    };
    const auto WithMCU = [](const QByteArray& Mcu) {
        TeeSetupVorlek32 S = MakeSection();
        PutText(S.Eep_ESC_MCU, Mcu, 0xFF);
        return Bytes(S);
    };
    struct TCase {
        const char* Name;
        QByteArray Section;
        TSetupStatus Status;
    };
    const TCase Cases[] = {
        {"stored, cut after 144 bytes", CutAfter(144), _SetupReadFailed},
        {"stored, cut after 152 bytes", CutAfter(152), _SetupReadFailed},
        {"plain, control bytes",
         WithMCU("#Vorlek_32*STM\x01\x02"
                 "F051#"),
         _SetupReadFailed},
        {"plain, bytes above ASCII", WithMCU("#Vorlek_32*S\xC3\xB8\xE4\xEE#"), _SetupReadFailed},
        {"plain, name not closed", WithMCU("#Vorlek_32*STM32\x80\x91"), _SetupReadFailed},
        {"plain, a text name", WithMCU("#Vorlek_32*STM99F999#"), _SetupMCUid_Error},
        {"plain, a text name not closed", WithMCU("#Vorlek_32*STM99F999"), _SetupMCUid_Error},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVorlek V;
        EXPECT_EQ(Read(V, C.Section), C.Status);
        if (C.Status == _SetupMCUid_Error)
            continue;
        EXPECT_EQ(V.GetlastErrorMsg(), Found + "\nESC MCU info corrupted");
        EXPECT_TRUE(V.IsDamagedOrFlashFailed()) << "read whole and damaged";
        EXPECT_EQ(V.MCU_DeviceID(), 0);
    }
}

TEST(SetupCodec, FailuresAreLoggedAndShownOnlyWhenAsked) {
    TScriptedMsgDialogs Dialogs;
    TVorlek V;
    V.ReadSetupBytes(QByteArray(10, 'x'), false);
    EXPECT_TRUE(Dialogs.Boxes.empty());
    V.ReadSetupBytes(QByteArray(10, 'x'), true);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg, "Setup section size too small: 10");
}

TEST(SetupCodec, LayoutTextsAreArgumentsNeverFormats) {
    TVorlek V;
    TeeSetupVorlek32 S = MakeSection(48, "%s%d%", "STM99F999");
    EXPECT_EQ(Read(V, Bytes(S)), _SetupMCUid_Error);
    EXPECT_TRUE(V.GetlastErrorMsg().startsWith("Found ESC Type \"%s%d%\"\n"));
}

TEST(SetupCodec, VoltageProtectionCarriesItsOffsetInTheSection) {
    struct TCase {
        uint8_t Stored, Sense, Value, Written;
    };
    // A stored byte out of range (41 + 24) gives the default: the sense byte less 24, held
    // inside 0 .. 16, and that default is what reaches the ESC.
    const TCase Cases[] = {{28, 30, 4, 28},  {0, 30, 0, 0},    {40, 30, 16, 40},  {65, 30, 6, 30},
                           {65, 40, 16, 40}, {65, 50, 16, 40}, {65, 254, 16, 40}, {65, 20, 0, 0}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.Stored) << " sense " << int(C.Sense));
        TeeSetupVorlek32 S = MakeSection();
        S.Eep_Pgm_Volt_Prot = C.Stored;
        S.Eep_Hw_Voltage_Sense_Capable = C.Sense;
        TVorlek V;
        ASSERT_EQ(Read(V, Bytes(S)), _SetupReadSuccess);
        EXPECT_EQ(V._Eep_Pgm_Volt_Prot(), C.Value);
        QByteArray Out;
        V.WriteSetupToString(Out);
        EXPECT_EQ(static_cast<uint8_t>(Out[16]), C.Written);
    }
}

// ---- Writing.

TEST(SetupCodec, RoundTripPerLayoutRevision) {
    for (uint8_t Layout = 40; Layout <= 48; ++Layout) {
        SCOPED_TRACE(int(Layout));
        const QByteArray Section = Bytes(MakeSection(Layout));
        TVorlek V;
        ASSERT_EQ(Read(V, Section), _SetupReadSuccess) << V.GetlastErrorMsg().toStdString();
        QByteArray Out;
        EXPECT_TRUE(V.WriteSetupToString(Out));
        ASSERT_EQ(Out.size(), 192);
        QByteArray Expected = Section;
        Expected[offsetof(TeeSetupVorlek32, Eep_FlashCounter)] = '\xFF';  // the writer's
        for (int I = 0; I < 192; ++I) {
            EXPECT_EQ(static_cast<uint8_t>(Out[I]), static_cast<uint8_t>(Expected[I]))
                << "byte " << I;
        }
        TVorlek Again;  // and the written section reads the same
        ASSERT_EQ(Read(Again, Out), _SetupReadSuccess);
        for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Nondamped_Capable_ID; ++Id) {
            const auto ID = static_cast<TVorlekParameterID>(Id);
            EXPECT_EQ(Again.GetParameterValue(ID), V.GetParameterValue(ID)) << Id;
        }
    }
}

TEST(SetupCodec, WriterFillsWhatTheLayoutDoesNotCarry) {
    TVorlek V;  // unread: layout 48, defaults, no hardware
    QByteArray Out;
    V.WriteSetupToString(Out);
    const TeeSetupVorlek32 S = SetupSectionFromBytes(Out);
    EXPECT_EQ(S.Eep_Layout_Revision, 48);
    EXPECT_EQ(S.Eep_Hw_LED_Capable_0, 0);  // no LED channel: zeros
    EXPECT_EQ(S.Eep_Pgm_LED_Control, 0);   // existing, not supported: its default
    EXPECT_EQ(S.Eep_Pgm_Curr_Sense_Cal, 100);
    EXPECT_EQ(S.Eep_Pgm_Curr_Prot, 0xFF);
    EXPECT_EQ(S.Eep_Pgm_Volt_Prot, 0xFF);
    EXPECT_EQ(S.Eep_Hw_Pwm_Freq_Min, 0xFF);
    EXPECT_EQ(S.Eep_Pgm_Pwm_Frequency_Lo, 24);
    EXPECT_EQ(S.Eep_Pgm_Min_Throttle.Value(), 1040);
    EXPECT_EQ(S.Eep_FlashCounter, 0xFF);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(S.Eep_Name.data()), 16),
              QByteArray(16, ' '));
    for (int I = 35; I <= 47; ++I)
        EXPECT_EQ(static_cast<uint8_t>(Out[I]), 0xFF) << I;
    for (int I = 56; I <= 61; ++I)
        EXPECT_EQ(static_cast<uint8_t>(Out[I]), 0xFF) << I;

    // A target whose section reports current sensing it does not have gets protection off.
    TVorlek Ks;
    ASSERT_EQ(Read(Ks, Bytes(MakeSection(48, "KS_Vorlek_32_30A"))), _SetupReadSuccess);
    Ks.WriteSetupToString(Out);
    EXPECT_EQ(static_cast<uint8_t>(Out[17]), 0);
    EXPECT_EQ(static_cast<uint8_t>(Out[27]), 100);  // calibration: its default
}

// A target whose factory PWM frequency lies above the range the program offers without
// hardware limits keeps it through reading and writing.
TEST(SetupCodec, TargetDefaultBeyondTheOfferedRangeSurvivesTheRoundTrip) {
    const TSavedParamDefaults Saved;
    BuildTargetDefaults();
    TeeSetupVorlek32 S = MakeSection(45, "Eagle32");
    S.Eep_Hw_Pwm_Freq_Min = 0xFF;
    S.Eep_Hw_Pwm_Freq_Max = 0xFF;
    S.Eep_Pgm_Pwm_Frequency = 96;
    TVorlek V;
    ASSERT_EQ(Read(V, Bytes(S)), _SetupReadSuccess);
    EXPECT_EQ(V.GetParameterMax(Eep_Pgm_Pwm_Frequency_ID), 48);
    EXPECT_EQ(V._Eep_Pgm_Pwm_Frequency(), 96);
    QByteArray Out;
    V.WriteSetupToString(Out);
    EXPECT_EQ(static_cast<uint8_t>(Out[5]), 96);
}

TEST(SetupCodec, StartupMusicFixOnArteryMcusUpToLayout47) {
    struct TCase {
        uint8_t Layout;
        const char* MCU;
        bool Fixed;
    };
    const TCase Cases[] = {{46, "AT32F415", true},  {41, "AT32F413", true},
                           {47, "AT32F413", true},  {48, "AT32F415", false},
                           {46, "AT32F421", false}, {46, "STM32F051x6", false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.MCU << " " << int(C.Layout));
        TScriptedMsgDialogs Dialogs;
        TVorlek V;
        ASSERT_EQ(Read(V, Bytes(MakeSection(C.Layout, "TEST_TARGET", C.MCU))), _SetupReadSuccess);
        EXPECT_EQ(V._Eep_Note_Array()[0], 0x10);  // reading changes nothing
        QByteArray Out;
        V.WriteSetupToString(Out);
        const uint8_t Note = C.Fixed ? 0x12 : 0x10;
        EXPECT_EQ(static_cast<uint8_t>(Out[144]), Note);
        EXPECT_EQ(static_cast<uint8_t>(Out[145]), 0x3C);  // a pause stays
        EXPECT_EQ(V._Eep_Note_Array()[0], Note);          // the object is corrected too
        ASSERT_EQ(Dialogs.Boxes.size(), C.Fixed ? 1u : 0u);
        if (C.Fixed) {
            EXPECT_EQ(Dialogs.Boxes[0].Msg,
                      "Applied bugfix for start up music (firmware <= 32.8).\nReplaced notes "
                      "\"C\", \"C#\", \"Db\" with note \"D\".");
            EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtInformation);
            EXPECT_FALSE(V.FixMusicNoteCtoD());  // nothing left to fix
        }
    }
}

TEST(SetupCodec, MissingTemperatureProtectionIsSwitchedOff) {
    const TSavedParamDefaults Saved;
    BuildTargetDefaults();
    struct TCase {
        const char* Target;
        const char* MCU;
        uint8_t Sub;
        bool Missing;
    };
    const TCase Cases[] = {
        {"AIKON_A01", "AT32F421", 90, true},  // 32.9 on a target without the sensor
        {"AIKON_A01", "AT32F421", 99, true},
        {"AIKON_A01", "AT32F421", 100, false},    // 32.10 has the fix
        {"AIKON_A01", "STM32F051x6", 90, false},  // not an Artery MCU
        {"APEX_F4", "AT32F421", 90, false},       // the target has temperature protection
        {"NO_ROW", "AT32F421", 90, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Target << " " << C.MCU << " " << int(C.Sub));
        TeeSetupVorlek32 S = MakeSection(48, C.Target, C.MCU);
        S.Eep_FW_Sub_Revision = C.Sub;
        TVorlek V;
        ASSERT_EQ(Read(V, Bytes(S)), _SetupReadSuccess);
        EXPECT_EQ(V.IsMissingTempProt(), C.Missing);
        EXPECT_EQ(V.IsFixedMissingTempProt(), C.Missing);
        EXPECT_EQ(V._Eep_Pgm_Temp_Prot(), C.Missing ? 0 : 120);
        EXPECT_EQ(V.IsParameterEnabled(Eep_Pgm_Temp_Prot_ID), !C.Missing);
    }
    // The test runs again when the layout is set.
    TVorlek V;
    TeeSetupVorlek32 S = MakeSection(48, "NO_ROW", "AT32F421");
    S.Eep_FW_Sub_Revision = 90;
    ASSERT_EQ(Read(V, Bytes(S)), _SetupReadSuccess);
    EXPECT_FALSE(V.IsMissingTempProt());
    V.SetLayout("AIKON_A01");
    EXPECT_TRUE(V.IsMissingTempProt());
    EXPECT_TRUE(V.FixMissingTempProt());
    EXPECT_EQ(V._Eep_Pgm_Temp_Prot(), 0);
    EXPECT_FALSE(V.FixMissingTempProt());
}

TEST(SetupCodec, ReadMCUNamesCatalogueRowsOnly) {
    const std::tuple<QByteArray, TSetupStatus, uint16_t> Cases[] = {
        {"#Vorlek_32*STM32F051x6#", _SetupReadSuccess, 0x3306},
        {"#Vorlek_32*AT32F413#", _SetupReadSuccess, 0x0D06},
        {"#Vorlek_32*STM32F051x6", _SetupMCUid_Error, 0},  // no closing "#"
        {"#Vorlek_32*ATmega8#", _SetupMCUid_Error, 0},     // not an ARM row
        {"#Vorlek_32*#", _SetupMCUid_Error, 0},
        {"#VORLEK_32*STM32F051x6#", _SetupReadFailed, 0},
        {"", _SetupReadFailed, 0},
    };
    for (const auto& [Text, Status, Id] : Cases) {
        TESC_MCU Mcu;
        PutText(Mcu, Text, 0xFF);
        TVorlek V;
        EXPECT_EQ(V.ReadMCU(Mcu), Status) << Text.toStdString();
        EXPECT_EQ(V.MCU_DeviceID(), Id);
    }
}

}  // namespace
