#include "foundation/app_paths.h"
#include "foundation/feedback/guarded_application.h"
#include "foundation/file_utils.h"

int main(int argc, char** argv) {
    TVorlekApplication App(argc, argv);
    // The start-up hook runs before the main settings file is opened and before any window.
    InitAppPaths(GetExePath());
    // The main window does not exist yet: the program starts its services and ends.
    return 0;
}
