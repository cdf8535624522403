#pragma once

// The program's main image list, addressed by index as the dialogs name its images. The images
// are resources of this library; the application's data module takes them from here.

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace MainImageIndex {
inline constexpr int ProgramIcon = 41;
inline constexpr int AboutOk = 42;
inline constexpr int Cancel = 44;
inline constexpr int Undo = 50;
inline constexpr int UndoNone = 51;
inline constexpr int RestoreDefault = 52;
inline constexpr int RestoreDefaultNone = 53;
}  // namespace MainImageIndex

// A null icon for an index without an image.
QIcon MainImage(int Index);
// The image at Size; a null pixmap for an index without an image.
QPixmap MainImageBitmap(int Index, const QSize& Size);
