/*
 * Builds the about frame and shows it modally. The frame has a title line with the program icon,
 * product name and version, then the rights text and a fixed line about the ESCs it serves. The OK
 * button is its only control, and it sets the frame's modal result. ShowAbout creates the frame,
 * shows it with ShowModalDlg and deletes it afterwards only when FrameOwner is set. An EAbort
 * raised while the frame is built ends ShowAbout quietly.
 */
#include "foundation/feedback/about_dialog.h"

#include "foundation/feedback/frame_dialog.h"
#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/silent_abort.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString cFontName = "Tahoma";
constexpr int cTitleFontSize = 24;
const QColor cTitleColor(0xB2, 0x22, 0x22);  // firebrick
constexpr int cIconMargin = 8;
constexpr int cIconDisplaySize = 32;
// The icon is fetched at 48x48 and scaled down to cIconDisplaySize (32), which gives a sharper
// result than fetching it at the display size.
const QSize cIconFetchSize(48, 48);
constexpr int cRightsSpacing = 5;
constexpr int cEscSpacing = 2;

QLabel* CentredLine(const QString& Text, QWidget* Parent) {
    auto* Label = new QLabel(Text, Parent);
    Label->setTextFormat(Qt::PlainText);
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label->setFont(QFont(cFontName));
    return Label;
}

QFont TitleFont() {
    QFont Font(cFontName);
    Font.setPointSize(cTitleFontSize);
    return Font;
}

}  // namespace

TfraAbout::TfraAbout(QWidget* Owner) : TModalResultFrame(Owner) {
    setObjectName("Info_About");
    resize(cFrameWidth, cFrameHeight);
    auto* Panel = new QWidget(this);
    // With zero margins, Panel fills the whole frame, and all other widgets are placed on Panel.
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->setContentsMargins(0, 0, 0, 0);
    FrameLayout->addWidget(Panel);

    imgIcon = new QLabel(Panel);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setFixedSize(cIconDisplaySize, cIconDisplaySize);
    // KeepAspectRatio with SmoothTransformation fits the fetched icon into the fixed 32x32 label
    // without distorting it.
    imgIcon->setPixmap(MainImageBitmap(MainImageIndex::ProgramIcon, cIconFetchSize)
                           .scaled(imgIcon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    lblVersion = new QLabel(GetVersionString(), Panel);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setFont(TitleFont());

    // The product name starts as a centred plain-text line and then takes the large title font and
    // the firebrick text colour through its palette.
    lblProductName = CentredLine(GetProductName(), Panel);
    lblProductName->setObjectName("lblProductName");
    lblProductName->setFont(TitleFont());
    QPalette Title = lblProductName->palette();
    Title.setColor(QPalette::WindowText, cTitleColor);
    lblProductName->setPalette(Title);

    // The title line with the icon at its left edge and the version at its right edge, all
    // three in one cell, so each keeps to its edge whatever the width.
    auto* TitleLine = new QGridLayout;
    TitleLine->setContentsMargins(cIconMargin, cIconMargin, cIconMargin, 0);
    TitleLine->addWidget(lblProductName, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    TitleLine->addWidget(imgIcon, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    TitleLine->addWidget(lblVersion, 0, 0, Qt::AlignRight | Qt::AlignTop);

    // Top to bottom: the title line, a small gap, the rights text, the two ESC lines and an empty
    // line. The stretch then pushes the OK button to the bottom of the panel.
    auto* Texts = new QVBoxLayout(Panel);
    Texts->setContentsMargins(0, 0, 0, cIconMargin);
    Texts->setSpacing(0);
    Texts->addLayout(TitleLine);
    Texts->addSpacing(cRightsSpacing);
    Texts->addWidget(CentredLine(GetRightsText(), Panel));
    Texts->addWidget(CentredLine("This Application may flash and configure", Panel));
    Texts->addSpacing(cEscSpacing);
    Texts->addWidget(CentredLine("Vorlek_32 based ESCs", Panel));
    // The empty label keeps one line of blank space below the ESC text.
    Texts->addWidget(CentredLine("", Panel));
    Texts->addStretch();

    btnOK = new QPushButton(Panel);
    btnOK->setObjectName("btnOK");
    btnOK->setIcon(MainImage(MainImageIndex::AboutOk));
    // As the default button, OK is pressed by Enter.
    btnOK->setDefault(true);
    Texts->addWidget(btnOK, 0, Qt::AlignHCenter | Qt::AlignBottom);

    // Part of the frame, never shown.
    auto* BottomPanel = new QWidget(Panel);
    BottomPanel->hide();
    auto* Memo = new QTextEdit(BottomPanel);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QTextEdit::WidgetWidth);

    // The slot is connected through Guarded rather than directly.
    connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfraAbout::btnOKClick));
}

void TfraAbout::btnOKClick() {
    SetModalResult(mrOk);
}

void ShowAbout() {
    try {
        // If the constructor leaves by EAbort, Frame is never assigned, so there is nothing to
        // delete in the catch.
        auto* Frame = new TfraAbout(FrameOwner);
        ShowModalDlg(nullptr, Frame);
        if (FrameOwner)
            delete Frame;
    } catch (const EAbort&) {
        // The identity error has been shown; there is nothing to show the user here.
    }
}
