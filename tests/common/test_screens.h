#pragma once

// The screens of the test programs' offscreen desktop: the 800 x 600 screen every window opens
// on, and beside it, to its right, screens of the sizes pilots have, from a small netbook's to a
// wide desktop's, so a test can show a window on each.

#include <QSize>
#include <QString>

#include <vector>

class QScreen;

// The sizes of the screens beside the first.
const std::vector<QSize>& TestScreenSizes();

// The platform name that gives the test screens: writes their description into Folder.
QString OffscreenWithTestScreens(const QString& Folder);

// The screen of that size, nullptr on a platform without it (a person's own display).
QScreen* TestScreen(const QSize& Size);
