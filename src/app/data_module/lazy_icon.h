#pragma once

// An icon that makes its image the first time something draws it or asks for the size of its
// image; a button's size hint asks neither. The image list holds images for menus and pages
// nobody may open; making them all decoded and drew every one of them before the main window
// could appear.

#include <QIcon>

#include <functional>

// It is null only once made, when Make gave nothing.
QIcon LazyIcon(std::function<QIcon()> Make);
