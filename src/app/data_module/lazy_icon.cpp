#include "app/data_module/lazy_icon.h"

#include <QIconEngine>

#include <memory>
#include <utility>

namespace {

// Shared by an icon and its copies, so the image is made once.
struct TMadeIcon {
    std::function<QIcon()> Make;
    QIcon Icon;
};

class TLazyIconEngine : public QIconEngine {
  public:
    explicit TLazyIconEngine(std::shared_ptr<TMadeIcon> Made) : FMade(std::move(Made)) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode,
               QIcon::State State) override {
        Icon().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Icon().pixmap(Size, Mode, State);
    }
    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State,
                         qreal Scale) override {
        return Icon().pixmap(Size, Scale, Mode, State);
    }
    QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Icon().actualSize(Size, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
        return Icon().availableSizes(Mode, State);
    }
    // Laying out a window asks every button and menu entry whether it has a picture: that answer
    // must not make the picture. An icon counts as one until its maker has given nothing.
    bool isNull() override { return !FMade->Make && FMade->Icon.isNull(); }
    QString key() const override { return QStringLiteral("lazy"); }
    QIconEngine* clone() const override { return new TLazyIconEngine(FMade); }

  private:
    const QIcon& Icon() {
        if (FMade->Make) {
            FMade->Icon = FMade->Make();
            FMade->Make = nullptr;
        }
        return FMade->Icon;
    }

    std::shared_ptr<TMadeIcon> FMade;
};

}  // namespace

QIcon LazyIcon(std::function<QIcon()> Make) {
    return QIcon(new TLazyIconEngine(std::make_shared<TMadeIcon>(TMadeIcon{std::move(Make), {}})));
}
