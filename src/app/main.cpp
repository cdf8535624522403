#include "foundation/store/app_paths.h"
#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/file_utils.h"
#include "foundation/store/main_ini_file.h"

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
        QApplication::setApplicationDisplayName(GetProductTitle());
        // The main window does not exist yet: the program starts its services and ends.
        CloseMainIniFile();
    } catch (const EIniFileError& E) {
        // Going on without the settings file would overwrite the user's settings at the end.
        ShowErrorMsg(E.Message());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
