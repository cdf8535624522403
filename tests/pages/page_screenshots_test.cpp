// Pictures of the ESC Setup page and the ESC overview with the settings of four simulated ESCs
// of two layouts, read through the interface manager's 4-way link, in the program's style. The
// PNG files land in $VORLEK_SCREENSHOT_DIR, or in "screenshots" below the working folder.

#include "pages/overview/esc_table_page.h"
#include "pages/pages_fixture.h"
#include "pages/setup/esc_setup_page.h"

#include <QApplication>
#include <QDir>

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

QString ShotFolder() {
    const QString Folder = qEnvironmentVariableIsSet("VORLEK_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("VORLEK_SCREENSHOT_DIR")
                               : QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(Folder);
    return Folder;
}

void Save(QWidget& Page, const QString& Name) {
    Page.show();
    QApplication::processEvents();
    const QString File = QDir(ShotFolder()).filePath(Name + ".png");
    EXPECT_TRUE(Page.grab().save(File)) << File.toStdString();
}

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

}  // namespace
