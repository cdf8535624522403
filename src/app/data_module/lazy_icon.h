#pragma once

// An icon that makes its image the first time something draws or measures it. The image list
// holds images for menus and pages nobody may open; making them all decoded and drew every one of
// them before the main window could appear.

#include <QIcon>

#include <functional>

QIcon LazyIcon(std::function<QIcon()> Make);
