#pragma once

// The commands' pictures and buttons of the music dialogs: the same pictures the program's main
// image list shows for these commands (a disabled command greys its picture by itself).

#include <QIcon>

class QAction;
class QString;
class QToolButton;
class QWidget;

enum class TMusicImage { Load, Play, Save, Stop, Delete, Undo, Default, Analyze };

QIcon MusicImage(TMusicImage Image);

// A button bound to Action, showing its picture, and its text beside it when WithText.
QToolButton* NewMusicToolButton(const QString& Name, QAction* Action, QWidget* Parent,
                                bool WithText = false);
