#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    // Tests also run straight from a shell, where no platform is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps its own settings (the file dialog's last folder and column widths) in the user's
    // configuration: a test neither reads what an earlier run left there nor leaves its own.
    const QTemporaryDir QtConfig;
    qputenv("XDG_CONFIG_HOME", QtConfig.path().toLocal8Bit());
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
