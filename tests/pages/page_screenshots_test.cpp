// Pictures of the ESC Setup page and the ESC overview with the settings of four simulated ESCs
// of two layouts, read through the interface manager's 4-way link, and of the memory compare
// view, in the program's style. The PNG files land in $VORLEK_SCREENSHOT_DIR, or in
// "screenshots" below the working folder.

#include "pages/memview/memo_view.h"
#include "pages/overview/esc_table_page.h"
#include "pages/page_shots.h"
#include "pages/pages_fixture.h"
#include "pages/setup/esc_setup_page.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QVBoxLayout>

namespace {

// The style the program starts with.
class TProgramStyle {
  public:
    // Without a main window the style's name cannot be told back; the sheet is what counts.
    TProgramStyle() {
        GetMainIniFile()->SetStyle(QStringLiteral("Allports"));
        EXPECT_FALSE(qApp->styleSheet().isEmpty());
    }
    ~TProgramStyle() { qApp->setStyleSheet(QString()); }
};

class PageScreenshots : public PagesTest {};

TEST_F(PageScreenshots, SetupAndOverviewOfFourEscs) {
    std::vector<TeeSetupVorlek32> Sections;
    for (int I = 0; I < 4; ++I) {
        TeeSetupVorlek32 S = setup_builder::MakeSection(I < 2 ? 48 : 44);
        setup_builder::PutText(
            S.Eep_Name, QByteArray(I % 2 ? "Right " : "Left ") + (I < 2 ? "Front" : "Rear"), ' ');
        S.Eep_Pgm_Direction = I % 2 ? 2 : 1;
        Sections.push_back(S);
    }
    Sections[1].Eep_Pgm_Rampup_Pwr = 40;
    ConnectFourWay(Sections);
    ReadAllThroughLink();
    const TProgramStyle Style;

    TfraESCCombos Setup;
    Setup.Init(Manager.get());
    // A pilot's unsaved edit: the undo button shows.
    Work().SetParameterValue(Eep_Pgm_Beep_Strength_ID, 80);
    Setup.UpdateWorkspace();
    Save(Setup, QStringLiteral("esc_setup_esc1"));
    M().SetCurrentESCNum(3, true);
    Setup.UpdateWorkspace();
    Save(Setup, QStringLiteral("esc_setup_esc3"));

    TfraESCTable Table;
    Table.resize(1000, 500);
    Table.Init(Manager.get());
    Table.UpdateWorkspace();
    Save(Table, QStringLiteral("esc_overview"));
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

TEST_F(PageScreenshots, MemoryCompareView) {
    const TProgramStyle Style;
    QByteArray Esc(512, '\xFF');
    for (int I = 0; I < 300; ++I)
        Esc[I] = static_cast<char>(I * 7 + 3);
    QByteArray File = Esc;
    File[0x25] = 0x00;
    File[0x26] = 'V';
    File[0x133] = 0x42;
    QDialog Host;
    auto* View = new TfraMemoView(&Host);
    (new QVBoxLayout(&Host))->addWidget(View);
    View->SetMemA(Esc);
    View->SetMemB(File);
    View->SetStartAddress(0x2000);
    View->DoOnShow();
    Host.resize(View->width(), 300);
    Save(Host, QStringLiteral("memory_compare"));
    View->SetMemB(QByteArray());
    View->DoOnShow();
    Host.resize(View->width(), 300);
    Save(Host, QStringLiteral("memory_single"));
}

}  // namespace
