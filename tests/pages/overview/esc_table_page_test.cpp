/*
 * Checks the ESC overview page, a TfraESCTable built on the fixture's interface manager and read
 * through its TESCTableModel. Settings reach the manager either straight into a stored slot or,
 * through Slots, from simulated ESCs behind the 4-way adapter, after which UpdateWorkspace
 * rebuilds the model. Cells are looked up by row caption and column, where column 0 holds the
 * captions and column N holds ESC N, and the tests check display text, background shade, bold
 * font, tooltips and header data. Further tests cover the grid's sizing, an empty table's header
 * and scroll bar, and the update lock.
 */
#include "pages/overview/esc_table_page.h"

#include "pages/overview/esc_table_model.h"
#include "pages/pages_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

using setup_builder::MakeSection;

namespace {

// Background shades: yellow for ordinary ESC cells, cyan for a slave cell whose text differs from
// the master's, grey for the caption column.
const QColor LightYellow = QColor::fromRgba(0xFFFFFFE0);
const QColor LightCyan = QColor::fromRgba(0xFFE0FFFF);
const QColor LightGrey = QColor::fromRgba(0xFFD3D3D3);

class EscTablePageTest : public PagesTest {
  protected:
    void SetUp() override { Page.Init(Manager.get()); }

    // One ESC per section behind the 4-way adapter, all read; the table rebuilt.
    void Slots(const std::vector<TeeSetupVorlek32>& Sections) {
        ConnectFourWay(Sections);
        ReadAllThroughLink();
        Page.UpdateWorkspace();
    }
    TESCTableModel& Model() { return *Page.Model(); }
    // Linear search of the model's rows by caption; an unknown caption fails the test and gives
    // -1, whose model index is invalid, so Data then returns an empty QVariant.
    int RowOf(const QString& Caption) {
        for (size_t I = 0; I < Model().Rows().size(); ++I) {
            if (Model().Rows()[I].Caption == Caption)
                return static_cast<int>(I);
        }
        ADD_FAILURE() << "no row " << Caption.toStdString();
        return -1;
    }
    QVariant Data(int Col, int Row, int Role) { return Model().index(Row, Col).data(Role); }
    QString Text(int Col, const QString& Caption) {
        return Data(Col, RowOf(Caption), Qt::DisplayRole).toString();
    }
    QColor Shade(int Col, const QString& Caption) {
        return Data(Col, RowOf(Caption), Qt::BackgroundRole).value<QColor>();
    }
    bool Bold(int Col, const QString& Caption) {
        return Data(Col, RowOf(Caption), Qt::FontRole).value<QFont>().bold();
    }

    TfraESCTable Page;
};

// A bootloader link reaches one ESC: one column.
TEST_F(EscTablePageTest, OneEscShowsItsSettingsWithoutShading) {
    // Settings go straight into slot 1 without a link or slot record; this alone yields one ESC
    // column beside the caption column.
    ASSERT_EQ(M().Vorlek_stored(1)->ReadSetupBytes(setup_builder::Bytes(MakeSection(48)), false),
              _SetupReadSuccess);
    Page.UpdateWorkspace();
    ASSERT_EQ(Model().columnCount(), 2);
    const QStringList Leading = {"Name", "ESC Layout", "Vorlek Rev.", "Mode", "Motor Direction"};
    for (int Row = 0; Row < Leading.size(); ++Row)
        EXPECT_EQ(Data(0, Row, Qt::DisplayRole).toString(), Leading[Row]);
    EXPECT_EQ(Model().Rows().back().Caption, "Startup Music Data");
    EXPECT_EQ(Text(1, "Name"), "Front Left");
    EXPECT_EQ(Text(1, "ESC Layout"), "TEST_TARGET");
    EXPECT_EQ(Text(1, "Vorlek Rev."), M().Vorlek_stored(1)->FirmwareRevStr());
    EXPECT_EQ(Text(1, "Mode"), "Multi");
    EXPECT_EQ(Text(1, "Rampup Power"), "60 %");
    EXPECT_EQ(Shade(0, "Rampup Power"), LightGrey);
    // With a single ESC nothing is compared, so each ESC cell stays yellow.
    for (int Row = 0; Row < Model().rowCount(); ++Row)
        EXPECT_EQ(Data(1, Row, Qt::BackgroundRole).value<QColor>(), LightYellow) << Row;
    // Read only, nothing can be selected.
    EXPECT_FALSE(Model().flags(Model().index(4, 1)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(Model().flags(Model().index(4, 1)) & Qt::ItemIsEditable);
}

TEST_F(EscTablePageTest, RowsOfALaterLayoutComeAfterTheFirstOnes) {
    Slots({MakeSection(44), MakeSection(48)});
    // Layout 44 has the single PWM frequency, 48 the low/high pair and S.BUS.
    const int Pwm = RowOf("PWM Frequency");
    const int Sbus = RowOf("SBUS Channel");
    const int Low = RowOf("PWM Frequency Low");
    const int Music = RowOf("Startup Music Data");
    // Rows follow the first ESC's layout; rows only the later layout has come after that layout's
    // last row, Startup Music Data, so SBUS Channel and PWM Frequency Low sort below it.
    EXPECT_LT(Pwm, Music);
    EXPECT_GT(Sbus, Music);
    EXPECT_GT(Low, Sbus);
    EXPECT_EQ(Text(1, "SBUS Channel"), "");
    EXPECT_EQ(Text(2, "SBUS Channel"), "CH 5");
    EXPECT_EQ(Text(2, "PWM Frequency"), "");
    // Cells the slave has and the master lacks are marked; the other way round they are not.
    EXPECT_EQ(Shade(2, "SBUS Channel"), LightCyan);
    EXPECT_EQ(Shade(2, "PWM Frequency"), LightYellow);
    // The revision row is marked as differing between the two layouts.
    EXPECT_EQ(Shade(2, "Vorlek Rev."), LightCyan);
    EXPECT_EQ(Shade(2, "Rampup Power"), LightYellow);
}

// The slave changes rampup, name, demag compensation and one note; of these only rampup and the
// tune turn cyan, since demag reads the same text in both and the name row is not marked.
TEST_F(EscTablePageTest, DifferencesAreComparedAsTheUserReadsThem) {
    TeeSetupVorlek32 Master = MakeSection(48);
    TeeSetupVorlek32 Slave = MakeSection(48);
    Slave.Eep_Pgm_Rampup_Pwr = 40;
    setup_builder::PutText(Slave.Eep_Name, "Other", ' ');
    // Two raw values out of the range read "Unknown" alike.
    Master.Eep_Pgm_Demag_Comp = 200;
    Slave.Eep_Pgm_Demag_Comp = 201;
    Slave.Eep_Note_Array[1] = 0x3D;
    Slots({Master, Slave});
    EXPECT_EQ(Shade(2, "Rampup Power"), LightCyan);
    EXPECT_EQ(Shade(1, "Rampup Power"), LightYellow);
    EXPECT_EQ(Shade(2, "Name"), LightYellow);
    EXPECT_EQ(Text(2, "Demag Compensation"), Text(1, "Demag Compensation"));
    EXPECT_EQ(Shade(2, "Demag Compensation"), LightYellow);
    EXPECT_EQ(Shade(2, "Startup Music Data"), LightCyan);
    EXPECT_FALSE(Bold(2, "Startup Music Data"));
}

// Bold marks a value off its default: rampup 50 equals it, while note config and minimum throttle
// in the built section do not. The name and layout rows stay regular.
TEST_F(EscTablePageTest, ValuesOffTheirDefaultAreBold) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Pgm_Rampup_Pwr = 50;  // the default
    Slots({S});
    EXPECT_FALSE(Bold(1, "Rampup Power"));
    EXPECT_TRUE(Bold(1, "Music Note Config"));
    EXPECT_TRUE(Bold(1, "Minimum Throttle"));
    EXPECT_FALSE(Bold(1, "Name"));
    EXPECT_FALSE(Bold(1, "ESC Layout"));
}

TEST_F(EscTablePageTest, HeaderAndHintsComeFromTheSlotRecords) {
    Slots({MakeSection(48), MakeSection(48)});
    // Headers come from each slot record: caption, font colour, and a 14-pixel font for a selected
    // slot that becomes 16 pixels once the caption is ".."; the caption column's header is empty.
    EXPECT_EQ(Model().headerData(1, Qt::Horizontal).toString(), "ESC#1");
    EXPECT_EQ(Model().headerData(2, Qt::Horizontal).toString(), "ESC#2");
    EXPECT_EQ(Model().headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
              QColor::fromRgba(M().ESCrec(1).ButtonFontColor));
    EXPECT_EQ(Model().headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().pixelSize(), 14);
    EXPECT_EQ(Model().headerData(0, Qt::Horizontal).toString(), "");
    ASSERT_FALSE(M().ESCrec(2).TableHint.isEmpty());
    // Row 0 carries the slot's table hint; row 1 and the caption column have no tooltip, and a
    // parameter cell's hint ends with a rule and its current value.
    EXPECT_EQ(Data(2, 0, Qt::ToolTipRole).toString(), M().ESCrec(2).TableHint);

    M().ESCrec(2).ButtonCaption = "..";  // not selected
    EXPECT_EQ(Model().headerData(2, Qt::Horizontal).toString(), "..");
    EXPECT_EQ(Model().headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().pixelSize(), 16);

    EXPECT_FALSE(Data(2, 1, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(Data(0, RowOf("Rampup Power"), Qt::ToolTipRole).isValid());
    const QString Hint = Data(2, RowOf("Rampup Power"), Qt::ToolTipRole).toString();
    EXPECT_TRUE(Hint.endsWith("\n______________________________\n\nCurrent value: 60 %"))
        << Hint.toStdString();
}

TEST_F(EscTablePageTest, UnreadSlotsStayEmptyAndTurnTheMarkingOff) {
    Slots({MakeSection(48), MakeSection(48), MakeSection(48)});
    // Init(true) empties slot 2 as after a failed read; slot 3's changed rampup is set directly.
    M().Vorlek_stored(2)->Init(true);  // its read failed
    M().Vorlek_stored(3)->SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 40);
    Page.UpdateWorkspace();
    EXPECT_EQ(Model().columnCount(), 4);
    EXPECT_EQ(Text(2, "Rampup Power"), "");
    // An empty cell is not marked, even though it differs from the master.
    EXPECT_EQ(Shade(2, "Rampup Power"), LightYellow);
    EXPECT_EQ(Shade(3, "Rampup Power"), LightCyan);

    // With ESC 1 deselected the master has no settings, so nothing is compared and slot 3 loses
    // its mark.
    M().ESCrec(1).Selected = false;  // the master is ESC 2, whose settings were not read
    Page.UpdateWorkspace();
    EXPECT_EQ(Shade(3, "Rampup Power"), LightYellow);
}

TEST_F(EscTablePageTest, GridGrowsWithItsRows) {
    Slots({MakeSection(48)});
    auto* Grid = Page.findChild<QTableView*>("grdMain");
    ASSERT_NE(Grid, nullptr);
    // Each row adds 20 pixels to a 56-pixel base, and the page's minimum height is the larger of
    // that and 432. The caption column is wider than the caption Current Sense Calibration.
    EXPECT_EQ(Grid->height(), Model().rowCount() * 20 + 56);
    EXPECT_EQ(Page.minimumHeight(), std::max(Grid->height(), 432));
    EXPECT_GT(Grid->columnWidth(0),
              Grid->fontMetrics().horizontalAdvance("Current Sense Calibration"));

    M().Vorlek_stored(1)->Init(true);  // no rows at all
    Page.UpdateWorkspace();
    EXPECT_EQ(Grid->height(), 56);
    EXPECT_EQ(Page.minimumHeight(), 432);
}

// Before anything was checked or read, the pilot sees an empty grid: no header bar without
// captions, and the columns fit without a scroll bar, also when the caption column is narrower
// than the header lets a column be.
TEST_F(EscTablePageTest, AnEmptyTableShowsNoBareHeaderAndNoScrollBar) {
    // The table sits in a shown, sized window so the header and scroll bar visibility checked
    // below is that of a laid-out widget.
    QWidget Window;
    auto* Table = new TfraESCTable;
    (new QVBoxLayout(&Window))->addWidget(Table);
    Table->Init(Manager.get());
    Window.resize(960, 600);
    Window.show();
    QApplication::processEvents();
    auto* Grid = Table->findChild<QTableView*>("grdMain");
    ASSERT_NE(Grid, nullptr);
    const auto Shows = [&](const char* Step, bool Header) {
        Table->UpdateWorkspace();
        QApplication::processEvents();
        EXPECT_EQ(Grid->horizontalHeader()->isVisible(), Header) << Step;
        EXPECT_FALSE(Grid->horizontalScrollBar()->isVisible()) << Step;
    };
    // No ESC: header hidden. A slot caption alone, or read settings, bring the header; the scroll
    // bar stays hidden at each step.
    Shows("nothing read", false);
    M().ESCrec(1).ButtonCaption = "?";  // found by a check, settings not read
    Shows("slot caption", true);
    ASSERT_EQ(M().Vorlek_stored(1)->ReadSetupBytes(setup_builder::Bytes(MakeSection(48)), false),
              _SetupReadSuccess);
    M().ESCrec(1).ButtonCaption.clear();
    Shows("settings read", true);
}

TEST_F(EscTablePageTest, LockedOrWithoutManagerNothingIsBuilt) {
    ConnectFourWay({MakeSection(48)});
    ReadAllThroughLink();
    // While locked, UpdateWorkspace leaves the model empty; unlocking and updating again builds
    // it.
    Page.SetUpdateLocked(true);
    Page.UpdateWorkspace();
    EXPECT_EQ(Model().rowCount(), 0);
    Page.SetUpdateLocked(false);
    Page.UpdateWorkspace();
    EXPECT_GT(Model().rowCount(), 0);

    TfraESCTable Lonely;
    Lonely.UpdateWorkspace();
    EXPECT_EQ(Lonely.Model()->columnCount(), 0);
    EXPECT_EQ(Lonely.Model()->rowCount(), 0);
}

TEST_F(EscTablePageTest, AnUnreadableTuneIsShownWithoutABox) {
    TeeSetupVorlek32 S = MakeSection(48);
    S.Eep_Note_Array[2] = 0xF0;  // no note
    Slots({S});
    // The text is read only to make the model render the tune; the check is that no message box
    // appeared.
    Text(1, "Startup Music Data");
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

}  // namespace
