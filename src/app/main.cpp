#include "app/data_module/dm_main.h"
#include "app/main_window/main_form.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/file_utils.h"

#include <cstdlib>

namespace {

const QString sProductName = QStringLiteral("VorlekPlovix32xl");

}  // namespace

int main(int argc, char** argv) {
    SetProductName(sProductName);
    TVorlekApplication App(argc, argv);
    // The start-up hook runs before the main settings file is opened and before any window.
    InitAppPaths(GetExePath());
    try {
        OpenMainIniFile();
    } catch (const EIniFileError& E) {
        // Going on without the settings file would overwrite the user's settings at the end.
        ShowErrorMsg(E.Message());
        return EXIT_FAILURE;
    }
    // The application's name, not its display name: Qt would append a display name to every
    // window's title bar, the main window's caption and each message box's.
    QApplication::setApplicationName(GetProductTitle());
    int Result = EXIT_SUCCESS;
    {
        TDmMain DmMain;
        TfrmVorlekPlovixMain frmVorlekPlovixMain;
        frmVorlekPlovixMain.show();
        Result = QApplication::exec();
    }
    try {
        CloseMainIniFile();
    } catch (const EIniFileError& E) {
        ShowErrorMsg(E.Message());
    }
    return Result;
}
