// An ESC whose enciphered settings area no longer reads, with nothing kept for it, as the window
// shows it. Alone on its bootloader line, a section cut off early or holding noise may as well be
// a key file of other keys: one box names both causes and the ESC's row and Setup page say no more
// than that; an erased one is told what it needs. A section cut off right after the MCU text's
// family prefix names no MCU at all: it is damage, never an MCU a newer program might know, on
// every line; beside ESCs of the same MCU the ESC Flash page recovers it with their firmware, and
// refuses another layout's image saying that the layout it checked against is theirs, not the ESC's
// own.

#include "app/one_esc_fixture.h"

#include "foundation/feedback/drop_down_combo_box.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QRandomGenerator>
#include <QTabWidget>

#include <ostream>
#include <string>
#include <tuple>

namespace {

constexpr int RunBoundMs = 60000;

// What the settings area of the test ESC holds: its stored section cut off after Bytes, as a
// settings write that lost its power leaves the page, or noise (Bytes < 0).
QByteArray DamagedSection(int Bytes) {
    const QByteArray Stored = firmware_files::StoredSection(setup_builder::MakeSection());
    if (Bytes >= 0)
        return Stored.left(Bytes) + QByteArray(Stored.size() - Bytes, '\xFF');
    QByteArray Noise(Stored.size(), '\0');
    QRandomGenerator Random(53);
    for (char& B : Noise)
        B = static_cast<char>(Random.bounded(256));
    return Noise;
}

// The cut that leaves the MCU text's prefix and the first letter of its name whole.
constexpr int CutAfterMCUPrefix = 144;

bool IsIdle(TfrmVorlekPlovixMain& Form) {
    return Form.ControlsEnabled() && !Form.Manager()->IsActionActive();
}

struct TAloneCase {
    const char* Name;
    int CutAfter;  // stored bytes programmed; below 0: noise
    const char* BoxSays;
    // What the box says the ESC needs, for each cause it names.
    std::vector<const char*> Needs;
    const char* RowSays;        // the ESC's row on the ESC Flash page
    const char* SetupPageSays;  // where the ESC Setup page names the ESC
};

void PrintTo(const TAloneCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const char* const NeedsItsKeys =
    "If the file holds other keys, the ESC needs the key file with "
    "its own keys in ";
const char* const NeedsAFirmwareIfDamaged =
    "If its settings area is damaged, it needs a firmware for its exact layout flashed again. "
    "This program cannot supply it";

const TAloneCase AloneCases[] = {
    {"CutAfter96Bytes",
     96,
     "Either the file holds other keys than this ESC's, or the ESC's settings area is damaged",
     {NeedsItsKeys, NeedsAFirmwareIfDamaged},
     "enciphered - other keys or a damaged settings area",
     "enciphered - other keys or a damaged settings area"},
    {"Noise",
     -1,
     "Either the file holds other keys than this ESC's, or the ESC's settings area is damaged",
     {NeedsItsKeys, NeedsAFirmwareIfDamaged},
     "enciphered - other keys or a damaged settings area",
     "enciphered - other keys or a damaged settings area"},
    {"CutAfterMCUPrefix",
     CutAfterMCUPrefix,
     "ESC#1 cannot be used: its settings area is damaged.\nIt needs a firmware for its exact "
     "layout flashed again. This program cannot supply it",
     {},
     "Unknown ESC \"TEST_TARGET\"",
     "Unknown ESC"},
    {"Erased",
     0,
     "ESC#1 cannot be used: its settings area is erased.",
     {"It needs a firmware for its exact layout flashed again. This program cannot supply it"},
     "Unknown ESC",
     "Unknown ESC"},
};

class DamagedSectionAloneTest
    : public TOneEscFixture,
      public testing::WithParamInterface<std::tuple<TAloneCase, const char*>> {
  protected:
    // Runs the window's action as a click does, answering Yes to any question, until the window
    // is idle again after at least one box.
    void RunAnsweringYes(TfrmVorlekPlovixMain& Form, const char* Action) {
        FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
            if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
                FDialogs.Press(TMsgDlgBtn::mbYes);
        };
        Form.findChild<QAction*>(Action)->trigger();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return IsIdle(Form) && !FDialogs.Boxes.empty(); }, RunBoundMs));
        Settle(300);
    }
    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }
};

// Read Setup and the Flash action alike.
TEST_P(DamagedSectionAloneTest, OneBoxTellsItAndTheRowAgrees) {
    const auto& [Case, Action] = GetParam();
    PlugInEsc(TOneEscLine::Bootloader);
    FBootloader->SetFlash(firmware_files::SetupAddress, DamagedSection(Case.CutAfter));
    const QByteArray Before = FBootloader->Flash();
    TfrmVorlekPlovixMain& Form = Ready();
    QDir().mkpath(HexDir());
    firmware_files::PutNewerFirmware(HexDir());
    TfraESCFlash* Page = ShowFlashPage(Form, HexDir());

    ASSERT_NO_FATAL_FAILURE(RunAnsweringYes(Form, Action));

    ASSERT_EQ(FDialogs.Boxes.size(), 1u) << Shown().toStdString();
    const QString Box = FDialogs.Texts().first();
    EXPECT_TRUE(Box.contains(Case.BoxSays)) << Box.toStdString();
    for (const char* Need : Case.Needs)
        EXPECT_TRUE(Box.contains(Need)) << Need << "\n" << Box.toStdString();
    EXPECT_FALSE(Box.contains("not yet supported")) << Box.toStdString();
    EXPECT_FALSE(Box.contains("Check for new")) << Box.toStdString();
    EXPECT_FALSE(FDialogs.Boxes[0].Buttons.Contains(TMsgDlgBtn::mbYes)) << Box.toStdString();
    EXPECT_EQ(FBootloader->Flash(), Before) << "nothing is written to the ESC";
    EXPECT_EQ(FBootloader->Violations(), 0);
    EXPECT_EQ(Page->Row(1).CurrentESC->text().toStdString(), Case.RowSays);
    Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabESCSetup);
    Settle();
    EXPECT_EQ(Form.findChild<QLabel*>("lblESC")->text().toStdString(), Case.SetupPageSays);
}

INSTANTIATE_TEST_SUITE_P(, DamagedSectionAloneTest,
                         testing::Combine(testing::ValuesIn(AloneCases),
                                          testing::Values("actReadSetup", "actFlashVorlek")),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (QByteArrayView(std::get<1>(Info.param)) == "actReadSetup"
                                         ? "ReadSetup"
                                         : "Flash");
                         });

// ESC#2 of three on a 4-way adapter or behind a flight controller, all of one MCU and layout,
// holds a section cut off right after its MCU text's prefix; its neighbours read whole.
class DamagedBesideNeighboursTest : public TOneEscFixture,
                                    public testing::WithParamInterface<TOneEscLine> {
  protected:
    static constexpr int EscCount = 3;
    static constexpr int Damaged = 2;

    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(GetParam());
        Engine().SetChannelCount(EscCount);
        for (int Esc = 1; Esc <= EscCount; ++Esc) {
            TSimEsc Sim;
            Sim.McuId = F051McuId;
            Sim.UniqueId[0] = static_cast<char>(Esc);
            Sim.Flash = firmware_files::FirmwareImage(setup_builder::MakeSection());
            if (Esc == Damaged) {
                const QByteArray Section = DamagedSection(CutAfterMCUPrefix);
                Sim.Flash.replace(firmware_files::SetupAddress, Section.size(), Section);
            }
            Engine().SetEsc(Esc - 1, Sim);
        }
    }

    std::array<QByteArray, EscCount> Flashes() const {
        std::array<QByteArray, EscCount> Result;
        for (int Esc = 1; Esc <= EscCount; ++Esc)
            Result[static_cast<size_t>(Esc - 1)] = Engine().Flash(Esc - 1);
        return Result;
    }

    // Runs Action as a click does, answering Yes to any question, until the window is idle
    // again after at least one box.
    void RunAnsweringYes(TfrmVorlekPlovixMain& Form, QAction& Action) {
        FDialogs.Boxes.clear();
        FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
            if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
                FDialogs.Press(TMsgDlgBtn::mbYes);
        };
        ASSERT_TRUE(Action.isEnabled());
        Action.trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return IsIdle(Form) && !FDialogs.Boxes.empty() &&
                       Form.Manager()->GetESCTargetsCount() == EscCount;
            },
            RunBoundMs))
            << Shown().toStdString();
        Settle(300);
    }

    // The Flash page's run for the damaged ESC alone, with the firmware its row offers.
    void FlashDamagedFromItsRow(TfrmVorlekPlovixMain& Form, TfraESCFlash& Page) {
        for (int Esc = 1; Esc <= EscCount; ++Esc)
            Page.Row(Esc).CheckFlash->setChecked(Esc == Damaged);
        Page.Row(Damaged).FlashTo->setCurrentIndex(0);
        RunAnsweringYes(Form, *Page.actFlashSelectedESC);
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }
};

TEST_P(DamagedBesideNeighboursTest, ItIsDamageRecoveredWithTheNeighboursFirmwareOnly) {
    TfrmVorlekPlovixMain& Form = Ready();
    QDir().mkpath(HexDir());
    firmware_files::PutNewerFirmware(HexDir());
    TfraESCFlash* Page = ShowFlashPage(Form, HexDir());
    const std::array<QByteArray, EscCount> Before = Flashes();

    ASSERT_NO_FATAL_FAILURE(RunAnsweringYes(Form, *Form.findChild<QAction*>("actReadSetup")));

    QString Said = Shown();
    EXPECT_FALSE(Said.contains("not yet supported")) << Said.toStdString();
    EXPECT_FALSE(Said.contains("Check for new")) << Said.toStdString();
    EXPECT_TRUE(Said.contains("ESC#2 cannot be used: its settings area is damaged"))
        << Said.toStdString();
    EXPECT_TRUE(Said.contains("ESC Flash page its row offers the firmware of \"TEST_TARGET\""))
        << Said.toStdString();
    for (const TMsgBoxRequest& Box : FDialogs.Boxes)
        EXPECT_FALSE(Box.Buttons.Contains(TMsgDlgBtn::mbYes)) << Box.Msg.toStdString();
    EXPECT_EQ(Flashes(), Before);
    TESCFlashRec& Row = Page->Row(Damaged);
    ASSERT_GT(Row.FlashTo->count(), 0) << "the row offers the neighbours' firmware";
    EXPECT_TRUE(Row.CheckFlash->isEnabled());
    EXPECT_FALSE(Row.CheckKeepSettings->isEnabled());

    // The firmware file is replaced by another layout's after the page listed it.
    TeeSetupVorlek32 Other = setup_builder::MakeSection(48, "OTHER_TARGET");
    Other.Eep_FW_Sub_Revision = 100;
    firmware_files::PutFirmware(HexDir(), Other, QStringLiteral("newer.hex"));
    ASSERT_NO_FATAL_FAILURE(FlashDamagedFromItsRow(Form, *Page));

    Said = Shown();
    EXPECT_EQ(Flashes(), Before) << Said.toStdString();
    EXPECT_TRUE(
        Said.contains("Found different ESC Layouts!\nCurrent Target ESC#2: TEST_TARGET, "
                      "not its own: its settings area is damaged, so the layout is that of "
                      "ESC#1 and every other ESC of this connection with the same MCU\n"
                      "Hex File is for: OTHER_TARGET"))
        << Said.toStdString();
    EXPECT_EQ(FDialogs.Boxes.size(), 1u) << "the run's summary alone: " << Said.toStdString();

    // With the right file back the run makes the ESC whole.
    const QByteArray Image = firmware_files::PutNewerFirmware(HexDir());
    ASSERT_NO_FATAL_FAILURE(FlashDamagedFromItsRow(Form, *Page));

    Said = Shown();
    const std::array<QByteArray, EscCount> After = Flashes();
    EXPECT_EQ(After[1].left(firmware_files::SetupAddress), Image.left(firmware_files::SetupAddress))
        << Said.toStdString();
    EXPECT_EQ(After[0], Before[0]);
    EXPECT_EQ(After[2], Before[2]);
    EXPECT_EQ(Form.Manager()->Vorlek_stored(Damaged)->ReadSettingResult(), _SetupReadSuccess)
        << Said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(, DamagedBesideNeighboursTest,
                         testing::Values(TOneEscLine::FourWay, TOneEscLine::FlightCtrl),
                         [](const auto& Info) { return OneEscLineNames(Info.param).Name; });

}  // namespace
