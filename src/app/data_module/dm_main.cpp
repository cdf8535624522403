/*
 * Builds the data module's image list from a fixed table. Each entry names an image and says where
 * it comes from: the platform style, the foundation's MainImage, or a letter drawn on a square.
 * The TImageList constructor wraps every entry in a LazyIcon, so MakeIcon runs only when that icon
 * is first drawn or sized. TDmMain creates the list as its child and records itself in a
 * file-level pointer that DmMain() returns. Icon and Name bounds-check their index and return
 * empty values outside the list.
 */
#include "app/data_module/dm_main.h"

#include "app/data_module/lazy_icon.h"
#include "foundation/feedback/main_image_list.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <array>

namespace {

// Set by the most recently constructed module; a destructor clears it only while it still points
// at that module.
TDmMain* TheDmMain = nullptr;

// Edge in pixels of the letter pictures and of the single pixmap a greyed twin is rendered at.
constexpr int cImageSize = 24;

// How an image is drawn: a standard picture of the platform's style, one of the foundation's own
// images, or a letter on an orange (or transparent) square for the interface kinds.
enum class TImageSource { Style, Foundation, Letter };

// One row of the table; only the fields for its Source are used, and the helpers fill the others
// with -1, 0 or SP_CustomBase.
struct TImageEntry {
    const char* Name;
    TImageSource Source;
    QStyle::StandardPixmap Pixmap;  // for Style
    int FoundationIndex;            // for Foundation
    char Letter;                    // for Letter
    // For Letter entries this slot holds the Transparent flag instead.
    bool Disabled;                  // the greyed twin of an enabled image
};

constexpr TImageEntry Style(const char* Name, QStyle::StandardPixmap Pixmap,
                            bool Disabled = false) {
    return {Name, TImageSource::Style, Pixmap, -1, 0, Disabled};
}
constexpr TImageEntry Own(const char* Name, int Index, bool Disabled = false) {
    return {Name, TImageSource::Foundation, QStyle::SP_CustomBase, Index, 0, Disabled};
}
// A letter image stands for an interface action: orange when checked, outlined otherwise.
constexpr TImageEntry Letter(const char* Name, char Ch, bool Transparent) {
    // Transparent is stored in Disabled. LetterPixmap reads it back as the outline flag, and
    // MakeIcon returns letter icons unchanged, so they are never greyed a second time.
    return {Name, TImageSource::Letter, QStyle::SP_CustomBase, -1, Ch, Transparent};
}

// Position is the contract: entry i is image i for every caller and for the MainImage lookup in
// MakeIcon. The 56 rows fill cImageCount exactly.
const std::array<TImageEntry, TDmMain::cImageCount> Entries = {{
    Style("connect24", QStyle::SP_DriveNetIcon),
    Style("connect24_d", QStyle::SP_DriveNetIcon, true),
    Style("Item 0", QStyle::SP_BrowserStop),
    Style("disconnect24_d", QStyle::SP_BrowserStop, true),
    Style("redo24", QStyle::SP_BrowserReload),
    Style("redo_round24_d", QStyle::SP_BrowserReload, true),
    Style("move_to_folder24", QStyle::SP_ArrowDown),
    Style("move_to_folder_24_d", QStyle::SP_ArrowDown, true),
    Style("up_folder24", QStyle::SP_ArrowUp),
    Style("up_folder24_d", QStyle::SP_ArrowUp, true),
    Style("play_blue24", QStyle::SP_MediaPlay),
    Style("play_blue24_d", QStyle::SP_MediaPlay, true),
    Style("save24", QStyle::SP_DialogSaveButton),
    Style("save_24_d", QStyle::SP_DialogSaveButton, true),
    Style("decompress24", QStyle::SP_DirOpenIcon),
    Style("decompress24_d", QStyle::SP_DirOpenIcon, true),
    Style("draw_freehand_24", QStyle::SP_FileDialogContentsView),
    Style("draw_freehand_24_d", QStyle::SP_FileDialogContentsView, true),
    Style("align_left24", QStyle::SP_FileDialogDetailedView),
    Style("align_left24_d", QStyle::SP_FileDialogDetailedView, true),
    Style("views24", QStyle::SP_FileDialogListView),
    Style("views_24_d", QStyle::SP_FileDialogListView, true),
    Style("refresh_doc_24", QStyle::SP_BrowserReload),
    Style("refresh_doc_24_d", QStyle::SP_BrowserReload, true),
    Style("QuestionMark-24", QStyle::SP_MessageBoxQuestion),
    Style("properties_doc_24", QStyle::SP_FileDialogInfoView),
    Style("properties_doc_24_d", QStyle::SP_FileDialogInfoView, true),
    Style("web_search24_h", QStyle::SP_DriveNetIcon),
    Style("web_search24_d", QStyle::SP_DriveNetIcon, true),
    Style("save_green_24", QStyle::SP_DialogSaveButton),
    Style("save_green_24_d", QStyle::SP_DialogSaveButton, true),
    Style("open_document_24", QStyle::SP_DialogOpenButton),
    Style("open_document_24_d", QStyle::SP_DialogOpenButton, true),
    Letter("orange_K-24", 'K', false),
    Letter("trans_K-24", 'K', true),
    Letter("orange_L-24", 'L', false),
    Letter("trans_L-24", 'L', true),
    Letter("orange_M-24", 'M', false),
    Letter("trans_M-24", 'M', true),
    Style("stop_24", QStyle::SP_MediaStop),
    Style("stop_24_d", QStyle::SP_MediaStop, true),
    Own("BX_48x48_32", MainImageIndex::ProgramIcon),
    Own("greencheck-24", MainImageIndex::AboutOk),
    Own("graycheck-24", MainImageIndex::AboutOk, true),
    Own("delete_x", MainImageIndex::Cancel),
    Own("delete_x_24_d", MainImageIndex::Cancel, true),
    Style("home_yellow_24", QStyle::SP_DirHomeIcon),
    Style("home_yellow_24_d", QStyle::SP_DirHomeIcon, true),
    Style("arrowright_green_24", QStyle::SP_ArrowRight),
    Style("arrowright_green_24_d", QStyle::SP_ArrowRight, true),
    Style("undo_round_24", QStyle::SP_ArrowBack),
    Style("undo_round_24_d", QStyle::SP_ArrowBack, true),
    Style("home_green_24", QStyle::SP_DirHomeIcon),
    Style("home_green_24_d", QStyle::SP_DirHomeIcon, true),
    Style("Item 1", QStyle::SP_FileDialogContentsView),
    Style("preferences24_d", QStyle::SP_FileDialogDetailedView, true),
}};

// Paints on a transparent pixmap so the corners outside the rounded square stay see-through.
// Checked gives a filled orange square with a white letter; transparent gives a grey outline with
// a grey letter.
QPixmap LetterPixmap(char Ch, bool Transparent) {
    QPixmap Pixmap(cImageSize, cImageSize);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    const QColor Orange(0xFF, 0x8C, 0x00);
    // Inset by the pen width so the 1.5 px stroke stays inside: 24 - 3 = 21 px wide, from 1.5 to
    // 22.5.
    const QRectF Box(1.5, 1.5, cImageSize - 3, cImageSize - 3);
    Painter.setPen(QPen(Transparent ? QColor(Qt::gray) : Orange, 1.5));
    Painter.setBrush(Transparent ? QBrush(Qt::NoBrush) : QBrush(Orange));
    Painter.drawRoundedRect(Box, 4, 4);
    QFont Font = Painter.font();
    Font.setBold(true);
    Font.setPixelSize(15);
    Painter.setFont(Font);
    Painter.setPen(Transparent ? QColor(Qt::gray) : QColor(Qt::white));
    Painter.drawText(Box, Qt::AlignCenter, QString(QChar(Ch)));
    return Pixmap;
}

// The style decodes every size of a picture when asked for it, and the list asks for most of
// them twice: each picture is taken once (GUI thread only).
QIcon StandardIcon(QStyle::StandardPixmap Pixmap) {
    // Keyed by the enum value and lives until program exit; it has no lock, hence the
    // single-thread rule.
    static QHash<int, QIcon> Taken;
    if (const auto Found = Taken.constFind(Pixmap); Found != Taken.constEnd())
        return *Found;
    // Needs a running QApplication; because icons are lazy, this happens at first draw, long after
    // start-up.
    const QIcon Icon = QApplication::style()->standardIcon(Pixmap);
    Taken.insert(Pixmap, Icon);
    return Icon;
}

// Chooses the picture by Source; the final return only covers a value outside the enum.
QIcon BaseIcon(const TImageEntry& Entry) {
    switch (Entry.Source) {
        case TImageSource::Style:
            return StandardIcon(Entry.Pixmap);
        case TImageSource::Foundation:
            return MainImage(Entry.FoundationIndex);
        case TImageSource::Letter:
            return QIcon(LetterPixmap(Entry.Letter, Entry.Disabled));
    }
    return {};
}

// A disabled twin shows the greyed picture in every state, as the list's "_d" images do.
QIcon MakeIcon(const TImageEntry& Entry, int Index) {
    // A drawing of the program's own for this index goes before any stand-in of the style.
    if (Entry.Source == TImageSource::Style) {
        // The lookup uses the table index, not FoundationIndex. When the program has its own
        // picture there, it is returned before the greying step below, so a disabled twin shows it
        // ungreyed.
        if (QIcon Own = MainImage(Index); !Own.isNull())
            return Own;
    }
    const QIcon Base = BaseIcon(Entry);
    // A letter entry already carries its look, and a null base has nothing to grey.
    if (!Entry.Disabled || Entry.Source == TImageSource::Letter || Base.isNull())
        return Base;
    // The twin holds one 24-pixel pixmap rendered in Disabled mode, not the base icon's set of
    // sizes.
    return QIcon(Base.pixmap(QSize(cImageSize, cImageSize), QIcon::Disabled));
}

}  // namespace

// Nothing is drawn here: each entry gets a maker and a name, appended together so both lists stay
// the same length.
TImageList::TImageList(QObject* Owner) : QObject(Owner) {
    setObjectName(QStringLiteral("imlMain"));
    FImages.reserve(Entries.size());
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const TImageEntry& Entry = Entries[i];
        const auto Index = static_cast<int>(i);
        // The captured reference points into Entries, which has static storage duration and so
        // stays valid while the list exists.
        FImages.push_back(LazyIcon([&Entry, Index] { return MakeIcon(Entry, Index); }));
        FNames << QString::fromLatin1(Entry.Name);
    }
}

QIcon TImageList::Icon(int Index) const {
    // A negative index or one at or past Count gives a null icon. Returned copies share the
    // engine's made image, so the maker runs at most once.
    return Index >= 0 && Index < Count() ? FImages[static_cast<std::size_t>(Index)] : QIcon();
}

QString TImageList::Name(int Index) const {
    // Same bounds rule as Icon.
    return Index >= 0 && Index < Count() ? FNames[Index] : QString();
}

// imlMain is a child QObject and is freed with the module.
TDmMain::TDmMain(QObject* Owner) : QObject(Owner), imlMain(new TImageList(this)) {
    setObjectName(QStringLiteral("DmMain"));
    // The last module constructed is the one DmMain() returns.
    TheDmMain = this;
}

TDmMain::~TDmMain() {
    // If a later module has already replaced the pointer, it is left alone.
    if (TheDmMain == this)
        TheDmMain = nullptr;
}

// Unsynchronised read of the registered module; it can be null.
TDmMain* DmMain() {
    return TheDmMain;
}
