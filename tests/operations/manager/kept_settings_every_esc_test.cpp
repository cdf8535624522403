// Four ESCs behind the 4-way adapter or the flight controller, and a Write Setup of one of them
// (a middle one or the last) cut off by a power loss, before its area changed or after its erase:
// the window's Check offers that ESC's kept settings, in the same session and after a new start,
// and so does Read Setup with that ESC as the target. Yes gives the ESC back the pilot's settings
// and leaves its neighbours as they were.

#include "operations/manager/kept_settings_fixture.h"

#include <string>
#include <tuple>

namespace {

constexpr int EscCount = 4;

enum class TAfter { SameSession, NewStart };

using TEveryEscCase = std::tuple<TEscLine, int, TCut, TAfter>;

class KeptOfEveryEscTest : public KeptSettingsTest,
                           public testing::WithParamInterface<TEveryEscCase> {
  protected:
    // The pilot's write to ESC EscNum alone is cut; its power comes back.
    void CutWriteOf(int EscNum, const TCut& Cut) {
        MakeMaster(EscNum);
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
        ASSERT_EQ(KeptFiles().size(), 1) << "the settings being written are kept";
        PowerBack();
    }

    std::vector<QByteArray> Sections() const {
        std::vector<QByteArray> Result;
        for (int Channel = 0; Channel < EscCount; ++Channel)
            Result.push_back(Engine().Flash(Channel).mid(EscSetupAt, SetupSectionSize));
        return Result;
    }

    void ExpectPilotSettingsOn(int EscNum) {
        const TVorlek& V = ReadAfresh(EscNum);
        EXPECT_EQ(V.ReadSettingResult(), _SetupReadSuccess) << V.GetlastErrorMsg().toStdString();
        EXPECT_EQ(V._Eep_Name().trimmed(), PilotName);
        EXPECT_EQ(V._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
    }
};

TEST_P(KeptOfEveryEscTest, TheChecksOfferGivesTheCutESCItsSettingsBack) {
    const auto& [EscLine, EscNum, Cut, After] = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartEscs(EscLine, EscCount));
    ASSERT_NO_FATAL_FAILURE(CutWriteOf(EscNum, Cut));
    const std::vector<QByteArray> Before = Sections();
    if (After == TAfter::NewStart)
        Restart();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    Check();

    const QStringList Asked = WriteBackQuestions();
    ASSERT_EQ(Asked.size(), 1) << Dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(Asked[0].startsWith(QStringLiteral("ESC#%1:").arg(EscNum)))
        << Asked[0].toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOn(EscNum));
    EXPECT_TRUE(KeptFiles().isEmpty());
    const std::vector<QByteArray> Now = Sections();
    for (int Channel = 0; Channel < EscCount; ++Channel)
        if (Channel != EscNum - 1)
            EXPECT_EQ(Now[Channel], Before[Channel]) << "ESC#" << Channel + 1 << " was changed";
}

// Read Setup reads the target the pilot chose: that ESC's kept settings are offered.
TEST_P(KeptOfEveryEscTest, ReadSetupOfTheCutESCOffersItsSettings) {
    const auto& [EscLine, EscNum, Cut, After] = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartEscs(EscLine, EscCount));
    ASSERT_NO_FATAL_FAILURE(CutWriteOf(EscNum, Cut));
    if (After == TAfter::NewStart) {
        Restart();
        ASSERT_TRUE(Manager->DoConnectInterface());
        ASSERT_TRUE(Manager->CheckMultiESC(1, Manager->GetMaxESCNumToCheck(), false));
    }
    MakeMaster(EscNum);
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOn(EscNum));
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// The cut ESC's area stays erased and the pilot declines the write-back; the Flash page's run
// flashes it with its neighbours' firmware and Keep settings: the kept settings go back after the
// image, and the ESC holds the pilot's settings and name in the new firmware.
class KeptOfAnErasedEscTest : public KeptOfEveryEscTest {};

TEST_P(KeptOfAnErasedEscTest, AFlashOfTheCutESCWithItsNeighboursFirmwareGivesItsSettingsBack) {
    const auto& [EscLine, EscNum, Cut, After] = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartEscs(EscLine, EscCount));
    ASSERT_NO_FATAL_FAILURE(CutWriteOf(EscNum, Cut));
    if (After == TAfter::NewStart)
        Restart();
    Dialogs.Boxes.clear();
    Check();
    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    const std::vector<QByteArray> Before = Sections();
    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));

    Manager->SetCurrentESCNum(static_cast<uint8_t>(EscNum), true);
    ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
    const bool Flashed = Manager->FlashVorlek_BinStringVorlek32_New(Image, true);
    Manager->FlashVorlek_BinStringVorlek32_New_Finish(Flashed);

    EXPECT_TRUE(Flashed)
        << Manager->ESCrec(static_cast<uint8_t>(EscNum)).LastOpResult.toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOn(EscNum));
    EXPECT_EQ(Manager->Vorlek_stored(static_cast<uint8_t>(EscNum))->_Eep_Layout_Revision(), 48);
    EXPECT_TRUE(KeptFiles().isEmpty());
    const std::vector<QByteArray> Now = Sections();
    for (int Channel = 0; Channel < EscCount; ++Channel)
        if (Channel != EscNum - 1)
            EXPECT_EQ(Now[Channel], Before[Channel]) << "ESC#" << Channel + 1 << " was changed";
}

std::string EveryEscCaseName(const testing::TestParamInfo<TEveryEscCase>& Info) {
    const auto& [EscLine, EscNum, Cut, After] = Info.param;
    return EscLineName(EscLine) + "_ESC" + std::to_string(EscNum) + "_" + Cut.Name +
           (After == TAfter::NewStart ? "_NewStart" : "_SameSession");
}

INSTANTIATE_TEST_SUITE_P(MiddleAndLast, KeptOfEveryEscTest,
                         testing::Combine(testing::Values(TEscLine::FourWay, TEscLine::FlightCtrl),
                                          testing::Values(2, EscCount),
                                          testing::Values(BeforeTheArea, Cuts[0]),
                                          testing::Values(TAfter::SameSession, TAfter::NewStart)),
                         EveryEscCaseName);

INSTANTIATE_TEST_SUITE_P(MiddleAndLast, KeptOfAnErasedEscTest,
                         testing::Combine(testing::Values(TEscLine::FourWay, TEscLine::FlightCtrl),
                                          testing::Values(2, EscCount), testing::Values(Cuts[0]),
                                          testing::Values(TAfter::SameSession, TAfter::NewStart)),
                         EveryEscCaseName);

}  // namespace
