#include "common/test_screens.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    // Qt keeps its own settings (the file dialog's last folder and column widths) in the user's
    // configuration: a test neither reads what an earlier run left there nor leaves its own.
    const QTemporaryDir QtConfig;
    qputenv("XDG_CONFIG_HOME", QtConfig.path().toLocal8Bit());
    // Tests also run straight from a shell, where no platform is set.
    const QString Platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (Platform.isEmpty() || Platform == QLatin1String("offscreen"))
        qputenv("QT_QPA_PLATFORM", OffscreenWithTestScreens(QtConfig.path()).toLocal8Bit());
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
