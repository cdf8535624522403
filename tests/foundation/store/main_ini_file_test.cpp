/*
 * Tests the helpers that name the program and its version, and TMainIniFile, the store of the main
 * settings file with folder settings, styles and window placement. The fixture sets the globals
 * that TMainIniFile reads as the start-up code would, points them into a temporary folder, and
 * puts the old values back after each test. Tests that build their own TMainIniFile on an empty
 * name, or turn auto-save off, only touch the disk where they check the written file.
 */
#include "foundation/store/main_ini_file.h"

#include "common/scripted_msg_dialogs.h"
#include "common/test_files.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/silent_abort.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <functional>

namespace {

const QString ProductName = QStringLiteral("VorlekPlovix32xl");

// A program start in a fresh folder: product name set, Settings folder created, the folder
// defaults and switches as the start-up hook leaves them. The globals are restored afterwards.
class MainIniFileTest : public testing::Test {
  protected:
    // Each folder global points into the temporary folder, so no test reaches a real settings
    // folder.
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        SetProductName(ProductName);
        const QString Base = FDir.path() + "/";
        sSettingsDir = Base + "Settings/";
        ASSERT_TRUE(QDir().mkpath(sSettingsDir));
        MyDocumentDir = Base;
        sVorlek32HexDir = Base + "Vorlek32_HexFiles/";
        sScreenshotInitialDir = Base + "ScreenShots/";
        NeedLinuxElementaryFix = false;
        globalStylesEnabled = true;
    }
    void TearDown() override {
        // Closing drops the global store so the next test starts with none, and clearing the name
        // makes GetProductName fail unless a test sets it again.
        CloseMainIniFile();
        SetProductName(QString());
    }
    // The main settings file is the product name plus ".ini" in the Settings folder.
    QString SettingsFile() const { return sSettingsDir + ProductName + ".ini"; }
    QString TempFile(const QString& Name) const { return FDir.filePath(Name); }

  private:
    // Copies the globals when the fixture is built, before SetUp changes them, and writes them
    // back in its destructor.
    struct TSavedGlobals {
        QString SettingsDir = sSettingsDir;
        QString DocumentDir = MyDocumentDir;
        QString HexDir = sVorlek32HexDir;
        QString ScreenshotDir = sScreenshotInitialDir;
        bool ElementaryFix = NeedLinuxElementaryFix;
        bool StylesEnabled = globalStylesEnabled;
        ~TSavedGlobals() {
            sSettingsDir = SettingsDir;
            MyDocumentDir = DocumentDir;
            sVorlek32HexDir = HexDir;
            sScreenshotInitialDir = ScreenshotDir;
            NeedLinuxElementaryFix = ElementaryFix;
            globalStylesEnabled = StylesEnabled;
        }
    };
    // Declared before FDir, so it is built first and destroyed last, restoring the globals after
    // the temporary folder is gone.
    TSavedGlobals FSaved;
    QTemporaryDir FDir;
};

}  // namespace

// The cases pin the text form of each number; 0 and negative numbers give an empty string.
TEST(ProgramIdentity, FormatsVersionNumbers) {
    const std::pair<int32_t, const char*> Cases[] = {
        {1044, "1.0.4.4"},
        {32085, "32.0.8.5"},
        {100000, "100.0.0.0"},
        {100001, "10.0.0.1"},
        {123456, "12.34.5.6"},
        {1, "0.0.0.1"},
        {0, ""},
        {-1044, ""},
    };
    for (const auto& [Number, Text] : Cases)
        EXPECT_EQ(FormatVersionNumber(Number), QString(Text));
}

TEST(ProgramIdentity, NamesTheProductAndItsVersion) {
    SetProductName(ProductName);
    // 1044 is the version number this build reports; the title joins the product name and the
    // version and ends in a space.
    EXPECT_EQ(GetVersionNumber(), 1044);
    EXPECT_EQ(GetVersionString(), "1.0.4.4");
    EXPECT_EQ(GetProductTitle(), "VorlekPlovix32xl 1.0.4.4 ");
    EXPECT_FALSE(GetRightsText().isEmpty());
    SetProductName(QString());
}

TEST(ProgramIdentity, AbortsWhenTheProductNameIsMissing) {
    // The scripted dialogs capture the message shown before the abort, so no real box appears and
    // its text can be checked.
    TScriptedMsgDialogs Dialogs;
    SetProductName(QString());
    EXPECT_THROW(GetProductName(), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList({"Product name wrong\n\nOperation aborted"}));
}

TEST_F(MainIniFileTest, OpenCreatesOnlyTheCreationKeysAndASecondOpenKeepsTheFile) {
    // The first open creates the file with nothing but a [Creation] section holding the version
    // and the date.
    EXPECT_TRUE(OpenMainIniFile());
    TMainIniFile* Store = GetMainIniFile();
    ASSERT_NE(Store, nullptr);
    EXPECT_EQ(Store->ReadSections(), QStringList({"Creation"}));
    EXPECT_EQ(Store->ReadSection("Creation"), QStringList({"Version", "Date"}));
    EXPECT_EQ(Store->ReadString("Creation", "Version", ""), "1.0.4.4");
    EXPECT_FALSE(Store->ReadString("Creation", "Date", "").isEmpty());
    const QByteArray Created = FileBytes(SettingsFile());
    EXPECT_TRUE(Created.startsWith("[Creation]\nVersion=1.0.4.4\nDate="));

    // Opening again while a store is active keeps that same store.
    EXPECT_TRUE(OpenMainIniFile());
    EXPECT_EQ(GetMainIniFile(), Store);

    // The next program start finds the file and leaves [Creation] as it was.
    CloseMainIniFile();
    EXPECT_EQ(GetMainIniFile(), nullptr);
    EXPECT_TRUE(OpenMainIniFile());
    CloseMainIniFile();
    EXPECT_EQ(FileBytes(SettingsFile()), Created);
}

TEST_F(MainIniFileTest, CloseWritesTheChangesAndASecondCloseDoesNothing) {
    ASSERT_TRUE(OpenMainIniFile());
    GetMainIniFile()->WriteString("General", "Language", "English");
    // Closing saves the change; the second close, with no store left, must do nothing.
    CloseMainIniFile();
    CloseMainIniFile();
    // The new section follows [Creation] after a blank line.
    EXPECT_TRUE(FileBytes(SettingsFile()).contains("\n[General]\nLanguage=English\n"));
}

TEST_F(MainIniFileTest, OpenReportsASettingsFileThatCannotBeCreated) {
    // A folder in place of the settings file makes creating it fail: the error is thrown and no
    // global store is left behind.
    ASSERT_TRUE(QDir().mkdir(SettingsFile()));
    EXPECT_THROW(OpenMainIniFile(), EIniFileError);
    EXPECT_EQ(GetMainIniFile(), nullptr);
}

// Binds one folder setting to its key, accessors and default folder; the pointer-to-member
// accessors fit these std::function types because std::function calls them with the object as the
// first argument.
struct FolderProperty {
    const char* Ident;
    std::function<QString(const TMainIniFile&)> Get;
    std::function<void(TMainIniFile&, const QString&)> Set;
    std::function<QString()> DefaultDir;
};

TEST_F(MainIniFileTest, FolderSettersStoreOnlyWhatDiffersFromTheDefault) {
    const FolderProperty Properties[] = {
        {"Vorlek32HexFiles", &TMainIniFile::GetFlashVorlekDir, &TMainIniFile::SetFlashVorlekDir,
         [] { return sVorlek32HexDir; }},
        {"LogFiles", &TMainIniFile::GetSaveLogDir, &TMainIniFile::SetSaveLogDir,
         [] { return MyDocumentDir; }},
        {"ScreenShots", &TMainIniFile::GetScreenshotDir, &TMainIniFile::SetScreenshotDir,
         [] { return sScreenshotInitialDir; }},
    };
    for (const auto& P : Properties) {
        const QString Default = P.DefaultDir();
        ASSERT_TRUE(Default.endsWith('/'));
        // Flips the case of the second character, so the path differs from the default only in
        // case; the steps show it is then stored, so the comparison with the default counts case.
        QString DefaultOtherCase = Default;
        DefaultOtherCase[1] = DefaultOtherCase[1].isUpper() ? DefaultOtherCase[1].toLower()
                                                            : DefaultOtherCase[1].toUpper();
        struct Step {
            QString Dir;
            QString Stored;  // empty: no key
            QString Got;
        };
        // Each step sets a folder and checks the stored key and the getter: the default, with or
        // without its slash, removes the key, and any other folder is stored with a trailing '/'.
        const Step Steps[] = {
            {Default, "", Default},
            {"/media/usb/hex", "/media/usb/hex/", "/media/usb/hex/"},
            {Default.chopped(1), "", Default},
            {"/media/usb/hex/", "/media/usb/hex/", "/media/usb/hex/"},
            {DefaultOtherCase, DefaultOtherCase, DefaultOtherCase},
            {Default, "", Default},
        };
        TMainIniFile Ini(TempFile(QString(P.Ident) + ".ini"));
        for (const Step& S : Steps) {
            P.Set(Ini, S.Dir);
            EXPECT_EQ(Ini.ReadString("Folders", P.Ident, ""), S.Stored)
                << P.Ident << " " << S.Dir.toStdString();
            EXPECT_EQ(P.Get(Ini), S.Got) << P.Ident << " " << S.Dir.toStdString();
        }
        // Turned off before the store goes out of scope, so destroying it saves nothing more.
        Ini.SetAutoSave(false);
    }
}

TEST_F(MainIniFileTest, FolderGettersAddTheTrailingSlash) {
    TMainIniFile Ini(QString{});
    Ini.SetAutoSave(false);
    // Section and key names match whatever their case, and each getter adds the missing trailing
    // '/'.
    Ini.SetStrings({"[folders]", "vorlek32hexfiles=/a", "LogFiles=/b/", "ScreenShots=/c"});
    EXPECT_EQ(Ini.GetFlashVorlekDir(), "/a/");
    EXPECT_EQ(Ini.GetSaveLogDir(), "/b/");
    EXPECT_EQ(Ini.GetScreenshotDir(), "/c/");
}

TEST_F(MainIniFileTest, SwitchesBetweenThePlatformStyleAndTheEmbeddedOnes) {
    TMainIniFile Ini(QString{});
    Ini.SetAutoSave(false);
    // Without a main window there is no active style name.
    EXPECT_EQ(Ini.GetActiveStyleName(), "");  // no main window yet

    QMainWindow Main;
    // Registering relies on the main window made just above; the list has two names, and an index
    // past its end gives an empty name.
    Ini.RegisterStyles();
    ASSERT_EQ(Ini.GetStyleNameCount(), 2);
    EXPECT_EQ(Ini.GetStyleName(0), "Default");
    EXPECT_EQ(Ini.GetStyleName(1), "Allports");
    EXPECT_EQ(Ini.GetStyleName(2), "");
    // With no [Style] section the stored choice falls back to Allports; false reads the name
    // without applying it.
    EXPECT_EQ(Ini.ReadStyle(false), "Allports");  // no [Style] yet

    // SetStyle returns true only when the active style changes, so the style already active and an
    // unknown name both give false.
    EXPECT_FALSE(Ini.SetStyle("Default"));
    EXPECT_FALSE(Ini.SetStyle("No such style"));
    EXPECT_EQ(Ini.GetActiveStyleName(), "Default");

    EXPECT_TRUE(Ini.SetStyle("Allports"));
    EXPECT_EQ(Ini.GetActiveStyleName(), "Allports");
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_FALSE(Ini.SetStyle("Allports"));
    // WriteStyle stores the active style name under [Style].
    Ini.WriteStyle();
    EXPECT_EQ(Ini.ReadString("Style", "CurrentStyleName", ""), "Allports");

    // Going back to Default clears the application style sheet that Allports set.
    EXPECT_TRUE(Ini.SetStyle("Default"));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // ReadStyle(true) applies the stored style as well as returning its name.
    EXPECT_EQ(Ini.ReadStyle(true), "Allports");
    EXPECT_EQ(Ini.GetActiveStyleName(), "Allports");
    // Ends on Default so the application style sheet is empty for the tests that follow.
    EXPECT_TRUE(Ini.SetStyle("Default"));
}

TEST_F(MainIniFileTest, LeavesStylesAloneWhileStylesAreDisabled) {
    TMainIniFile Ini(QString{});
    Ini.SetAutoSave(false);
    QMainWindow Main;
    // With styles disabled none are registered, reading gives no name, writing adds no [Style]
    // section and the style sheet stays empty.
    globalStylesEnabled = false;
    Ini.RegisterStyles();
    Ini.WriteStyle();
    EXPECT_EQ(Ini.GetStyleNameCount(), 0);
    EXPECT_EQ(Ini.ReadStyle(true), "");
    EXPECT_FALSE(Ini.SectionExists("Style"));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(MainIniFileTest, StoresWindowPositionsUnderTheFormName) {
    const QString Path = TempFile("positions.ini");
    QWidget Form;
    Form.setObjectName("frmMain");
    Form.setGeometry(40, 30, 640, 480);
    {
        TMainIniFile Ini(Path);
        // The write reaches the disk at once: a section named after the form holds its geometry
        // and state 0, followed by a blank line.
        Ini.WriteFormStateSizePos(&Form);
        EXPECT_EQ(FileBytes(Path),
                  "[frmMain]\nTop=30\nLeft=40\nWidth=640\nHeight=480\nWindowState=0\n\n");
    }

    QWidget Other;
    Other.setObjectName("frmMain");
    Other.setGeometry(1, 2, 300, 200);
    TMainIniFile Ini(Path);
    // A different form with the same object name is moved and resized to the stored place.
    Ini.ReadFormStateSizePos(&Other);
    EXPECT_EQ(Other.pos(), QPoint(40, 30));
    EXPECT_EQ(Other.size(), QSize(640, 480));

    QWidget Unnamed;
    Unnamed.setGeometry(5, 6, 300, 200);
    Ini.ReadFormSizePos(&Unnamed);  // no section of that name: every value stays
    EXPECT_EQ(Unnamed.geometry(), QRect(5, 6, 300, 200));
    Ini.ReadFormSizePos(nullptr);
    // A null form is accepted by reads and writes alike.
    Ini.WriteFormSizePos(nullptr);
}

TEST_F(MainIniFileTest, KeepsTheNormalPlaceOfAMaximizedOrMinimizedForm) {
    const QString Path = TempFile("state.ini");
    TMainIniFile Ini(Path);
    QWidget Form;
    Form.setObjectName("frmMain");
    Form.setGeometry(40, 30, 640, 480);
    // Stores the normal geometry first, while the form is not yet maximized.
    Ini.WriteFormSizePos(&Form);

    Form.setWindowState(Qt::WindowMaximized);
    // A maximized form stores state 2 and keeps the earlier Top, Left, Width and Height, as the
    // file check below shows.
    Ini.WriteFormStateSizePos(&Form);
    EXPECT_EQ(Ini.ReadInteger("frmMain", "WindowState", -1), 2);
    Form.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    // Minimized together with maximized stores state 0, and the geometry still stays the earlier
    // one.
    Ini.WriteFormStateSizePos(&Form);
    EXPECT_EQ(Ini.ReadInteger("frmMain", "WindowState", -1), 0);
    EXPECT_EQ(FileBytes(Path),
              "[frmMain]\nTop=30\nLeft=40\nWidth=640\nHeight=480\nWindowState=0\n\n");

    // With a stored maximized state and a width of 10, the read maximizes the form and leaves its
    // geometry as it was.
    Ini.WriteInteger("frmMain", "WindowState", 2);
    Ini.WriteInteger("frmMain", "Width", 10);
    QWidget Restored;
    Restored.setObjectName("frmMain");
    Restored.setGeometry(1, 2, 300, 200);
    Ini.ReadFormStateSizePos(&Restored);
    EXPECT_TRUE(Restored.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(Restored.geometry(), QRect(1, 2, 300, 200));
}

TEST_F(MainIniFileTest, OnDesktopsNeedingTheFixOnlyTheSizeIsWritten) {
    const QString Path = TempFile("fix.ini");
    TMainIniFile Ini(Path);
    Ini.SetStrings({"[frmMain]", "Top=30", "Left=40", "Width=640", "Height=480"});
    // From here the desktop counts as one needing the fix; the lines set above were loaded without
    // writing the file.
    NeedLinuxElementaryFix = true;

    QWidget Form;
    Form.setObjectName("frmMain");
    Form.setGeometry(1, 2, 300, 200);
    Ini.ReadFormSizePos(&Form);
    Ini.ReadFormStateSizePos(&Form);
    // Neither read moves nor resizes the form.
    EXPECT_EQ(Form.geometry(), QRect(1, 2, 300, 200));

    Ini.WriteFormSizePos(&Form);
    Ini.WriteFormPos(&Form);
    // Writes that include the position write nothing, so the file still does not exist.
    EXPECT_FALSE(QFile::exists(Path));
    Ini.WriteFormSize(&Form);
    // Only Width and Height change; Top and Left keep their loaded values.
    EXPECT_EQ(FileBytes(Path), "[frmMain]\nTop=30\nLeft=40\nWidth=300\nHeight=200\n\n");
}

TEST(MainIniFile, HasAFixedStyleColor) {
    EXPECT_EQ(TMainIniFile(QString{}).GetDefaultStyleColor(), 5212415);
}
