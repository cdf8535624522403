/*
 * Describes the offscreen platform's desktop as a JSON file of screens set side by side, then
 * finds those screens by size and gives their sizes to parameterised tests. TestScreen finds the
 * extra screens only when the platform was started with the configuration that
 * OffscreenWithTestScreens returned.
 */
#include "common/test_screens.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

namespace {

constexpr QSize cFirstScreen(800, 600);  // the offscreen platform's own single screen

// One screen on the top edge at Left, at 96 dpi and a pixel ratio of 1, named after its size, as
// in "Screen1366x768".
QJsonObject ScreenAt(int Left, const QSize& Size) {
    constexpr int cDpi = 96;
    return {{"name", QStringLiteral("Screen%1x%2").arg(Size.width()).arg(Size.height())},
            {"x", Left},
            {"y", 0},
            {"width", Size.width()},
            {"height", Size.height()},
            {"logicalDpi", cDpi},
            {"logicalBaseDpi", cDpi},
            {"dpr", 1}};
}

}  // namespace

const std::vector<QSize>& TestScreenSizes() {
    static const std::vector<QSize> Sizes = {{1024, 768}, {1366, 768}, {1600, 1000}, {1920, 1080}};
    return Sizes;
}

QString OffscreenWithTestScreens(const QString& Folder) {
    QJsonArray Screens = {ScreenAt(0, cFirstScreen)};
    // Each screen starts where the one before it ends: 1024 x 768 at x 800, 1366 x 768 at 1824,
    // 1600 x 1000 at 3190 and 1920 x 1080 at 4790.
    int Left = cFirstScreen.width();
    for (const QSize& Size : TestScreenSizes()) {
        Screens.append(ScreenAt(Left, Size));
        Left += Size.width();
    }
    const QString Path = Folder + QStringLiteral("/screens.json");
    QFile File(Path);
    // Without the file the plain offscreen platform is used, and TestScreen then returns nullptr
    // for every extra size.
    if (!File.open(QIODevice::WriteOnly))
        return QStringLiteral("offscreen");
    File.write(QJsonDocument(QJsonObject{{"screens", Screens}}).toJson());
    return QStringLiteral("offscreen:configfile=") + Path;
}

QScreen* TestScreen(const QSize& Size) {
    for (QScreen* Screen : QGuiApplication::screens())
        if (Screen->geometry().size() == Size)
            return Screen;
    return nullptr;
}

testing::internal::ParamGenerator<QSize> PilotsScreenSizes() {
    // Five sizes in all, with 800 x 600 first.
    std::vector<QSize> Sizes = {cFirstScreen};
    Sizes.insert(Sizes.end(), TestScreenSizes().begin(), TestScreenSizes().end());
    return testing::ValuesIn(Sizes);
}

std::string ScreenSizeName(const testing::TestParamInfo<QSize>& Info) {
    return std::to_string(Info.param.width()) + "x" + std::to_string(Info.param.height());
}
