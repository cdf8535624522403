#pragma once

// The data module: the one image list the main window's buttons, menus and actions take their
// images from, by index. It is created before the main window and outlives it.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

// An image list addressed by index; every index has a name and an image.
class TImageList : public QObject {
  public:
    explicit TImageList(QObject* Owner);

    int Count() const { return static_cast<int>(FImages.size()); }
    // A null icon for an index outside the list.
    QIcon Icon(int Index) const;
    QString Name(int Index) const;

  private:
    std::vector<QIcon> FImages;
    QStringList FNames;
};

class TDmMain : public QObject {
  public:
    static constexpr int cImageCount = 56;

    explicit TDmMain(QObject* Owner = nullptr);
    ~TDmMain() override;

    TImageList* imlMain;
};

// The program's data module; nullptr before it is created and after it is freed.
TDmMain* DmMain();
