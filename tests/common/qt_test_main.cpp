#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Tests also run straight from a shell, where no platform is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
