#include "foundation/feedback/main_image_list.h"

#include <QFile>
#include <QHash>

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must be called outside
// any namespace.
static void InitMainImages() {
    static const bool Registered = [] {
        Q_INIT_RESOURCE(main_images);
        return true;
    }();
    (void)Registered;
}

QIcon MainImage(int Index) {
    // An icon decodes its image when it is made, and the pages ask for the same few images
    // hundreds of times at start-up: every call for an index shares one icon (GUI thread only).
    static QHash<int, QIcon> Made;
    if (const auto Found = Made.constFind(Index); Found != Made.constEnd())
        return *Found;
    InitMainImages();
    const QString Path = QStringLiteral(":/main_images/%1.png").arg(Index);
    const QIcon Icon = QFile::exists(Path) ? QIcon(Path) : QIcon();
    Made.insert(Index, Icon);
    return Icon;
}

QPixmap MainImageBitmap(int Index, const QSize& Size) {
    const QIcon Icon = MainImage(Index);
    return Icon.isNull() ? QPixmap() : Icon.pixmap(Size);
}
