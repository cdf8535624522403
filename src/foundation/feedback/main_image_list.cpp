#include "foundation/feedback/main_image_list.h"

#include <QFile>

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
    InitMainImages();
    const QString Path = QStringLiteral(":/main_images/%1.png").arg(Index);
    return QFile::exists(Path) ? QIcon(Path) : QIcon();
}

QPixmap MainImageBitmap(int Index, const QSize& Size) {
    const QIcon Icon = MainImage(Index);
    return Icon.isNull() ? QPixmap() : Icon.pixmap(Size);
}
