#pragma once

// The screens of the test programs' offscreen desktop: the 800 x 600 screen every window opens
// on, and beside it, to its right, screens of the sizes pilots have, from a small netbook's to a
// wide desktop's, so a test can show a window on each.

#include <gtest/gtest.h>

#include <QSize>
#include <QString>

#include <string>
#include <vector>

class QScreen;

// The sizes of the screens beside the first.
const std::vector<QSize>& TestScreenSizes();

// The platform name that gives the test screens: writes their description into Folder.
QString OffscreenWithTestScreens(const QString& Folder);

// The screen of that size, nullptr on a platform without it (a person's own display).
QScreen* TestScreen(const QSize& Size);

// Every screen's size, the first's included: the small screens and the wide ones.
testing::internal::ParamGenerator<QSize> PilotsScreenSizes();
// A test's name for its screen: "1600x1000".
std::string ScreenSizeName(const testing::TestParamInfo<QSize>& Info);
