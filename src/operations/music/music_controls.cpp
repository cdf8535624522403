/*
 * Supplies the pictures and buttons of the music dialogs. MusicImage maps each TMusicImage to a
 * picture from the application's current style, except Delete, which comes from the main image
 * list. NewMusicToolButton builds a named tool button that takes its picture, text and enabled
 * state from the action it is bound to.
 */
#include "operations/music/music_controls.h"

#include "foundation/feedback/main_image_list.h"

#include <QApplication>
#include <QStyle>
#include <QToolButton>

QIcon MusicImage(TMusicImage Image) {
    QStyle* Style = QApplication::style();
    switch (Image) {
        case TMusicImage::Load:
            return Style->standardIcon(QStyle::SP_ArrowDown);
        case TMusicImage::Play:
            return Style->standardIcon(QStyle::SP_MediaPlay);
        case TMusicImage::Save:
            return Style->standardIcon(QStyle::SP_DialogSaveButton);
        case TMusicImage::Stop:
            return Style->standardIcon(QStyle::SP_MediaStop);
        case TMusicImage::Delete:
            return MainImage(MainImageIndex::Cancel);
        case TMusicImage::Undo:
            return Style->standardIcon(QStyle::SP_ArrowBack);
        case TMusicImage::Default:
            return Style->standardIcon(QStyle::SP_DirHomeIcon);
        case TMusicImage::Analyze:
            return Style->standardIcon(QStyle::SP_FileDialogContentsView);
    }
    // Reached only for a value outside the enumeration; the caller then gets a null icon.
    return {};
}

QToolButton* NewMusicToolButton(const QString& Name, QAction* Action, QWidget* Parent,
                                bool WithText) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(Name);
    Button->setDefaultAction(Action);
    Button->setToolButtonStyle(WithText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    return Button;
}
