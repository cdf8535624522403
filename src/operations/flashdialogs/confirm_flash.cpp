/*
 * Builds and runs the confirmation frame shown before a flash: a column of centred plain-text
 * labels above a button bar. Init fills the labels and shows only those that have text. It hides
 * Yes whenever a severe warning is given, so only No can answer then. ShowConfirmFlash runs the
 * frame in a modal host, fits and centres that host once it is shown, and counts the answer as Yes
 * only when the dialog result and the frame's own result both say so.
 */
#include "operations/flashdialogs/confirm_flash.h"

#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/store/app_paths.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int cFrameWidth = 602;
constexpr int cBottomHeight = 41;
constexpr int cTitleFontSize = 22;
constexpr int cTextFontSize = 14;
constexpr int cFlashToFontSize = 16;
const QColor cSevereColor(0xFF, 0x00, 0x00);
const QColor cNormalColor(0x00, 0x00, 0x00);

// Plain text keeps a warning from being read as rich text. The size is set on a copy of the
// label's font, so the font's other attributes stay as they are.
QLabel* CentredLabel(const char* Name, int FontSize, bool Wrap, QWidget* Parent) {
    auto* Label = new QLabel(Parent);
    Label->setObjectName(Name);
    Label->setTextFormat(Qt::PlainText);
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label->setWordWrap(Wrap);
    QFont Font = Label->font();
    Font.setPointSize(FontSize);
    Label->setFont(Font);
    return Label;
}

// Returns the first top-level QMainWindow, or null when there is none; FitToContent uses it only
// for centring.
QWidget* MainWindow() {
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(Widget))
            return Widget;
    return nullptr;
}

}  // namespace

TfraConfirmFlash::TfraConfirmFlash(QWidget* Owner)
    : TModalResultFrame(Owner),
      lblWarningTitle(CentredLabel("lblWarningTitle", cTitleFontSize, false, this)),
      lbSevereWarning(CentredLabel("lbSevereWarning", cTextFontSize, true, this)),
      lblWarning(CentredLabel("lblWarning", cTextFontSize, true, this)),
      lblInfo(CentredLabel("lblInfo", cTextFontSize, false, this)),
      lblFlashTo(CentredLabel("lblFlashTo", cFlashToFontSize, true, this)),
      lblFlashTo2(CentredLabel("lblFlashTo2", cTextFontSize, false, this)),
      pnlBottomButtons(new QWidget(this)),
      btnYes(new QPushButton(MainImage(MainImageIndex::AboutOk), "Yes", pnlBottomButtons)),
      btnNo(new QPushButton(MainImage(MainImageIndex::Cancel), "No", pnlBottomButtons)),
      bntSaveScreenshot(CreateScreenshotButton(pnlBottomButtons)) {
    setObjectName("Confirm_Flash");
    setFixedWidth(cFrameWidth);
    lblWarningTitle->setText("W A R N I N G");
    pnlBottomButtons->setObjectName("pnlBottomButtons");
    pnlBottomButtons->setFixedHeight(cBottomHeight);
    btnYes->setObjectName("btnYes");
    btnNo->setObjectName("btnNo");
    bntSaveScreenshot->setObjectName("bntSaveScreenshot");
    // The screenshot button is the default, so Enter neither confirms nor refuses the flash.
    bntSaveScreenshot->setDefault(true);

    auto* Buttons = new QHBoxLayout(pnlBottomButtons);
    Buttons->setContentsMargins(6, 4, 6, 4);
    Buttons->addWidget(bntSaveScreenshot);
    Buttons->addStretch();
    Buttons->addWidget(btnYes);
    Buttons->addWidget(btnNo);
    Buttons->addStretch();

    auto* Column = new QVBoxLayout(this);
    Column->setContentsMargins(8, 8, 8, 0);
    for (QWidget* Line :
         std::initializer_list<QWidget*>{lblWarningTitle, lbSevereWarning, lblWarning, lblInfo,
                                         lblFlashTo, lblFlashTo2, pnlBottomButtons})
        Column->addWidget(Line);

    connect(btnYes, &QPushButton::clicked, this, &TfraConfirmFlash::btnYesClick);
    connect(btnNo, &QPushButton::clicked, this, &TfraConfirmFlash::btnNoClick);
    connect(bntSaveScreenshot, &QPushButton::clicked, this, [this] { SaveFrameScreenshot(this); });
}

void TfraConfirmFlash::Init(const QString& ASevereWarning, const QString& AWarning,
                            const QString& AConfirmFlashMsg, const QString& AFlashToInfo,
                            const QString& AFlashToDetail) {
    // With a severe warning Yes is hidden, leaving No as the only answer.
    btnYes->setVisible(ASevereWarning.isEmpty());
    lblInfo->setText(AConfirmFlashMsg);
    lblFlashTo->setText(AFlashToInfo);
    lblFlashTo2->setText(AFlashToDetail);
    lbSevereWarning->setText(ASevereWarning);
    lblWarning->setText(AWarning);
    lblFlashTo2->setVisible(!AFlashToDetail.isEmpty());
    lbSevereWarning->setVisible(!ASevereWarning.isEmpty());
    lblWarning->setVisible(!AWarning.isEmpty());
    // The title shows when either warning is present, and it turns red only for a severe one.
    lblWarningTitle->setVisible(!ASevereWarning.isEmpty() || !AWarning.isEmpty());
    QPalette Title = lblWarningTitle->palette();
    Title.setColor(QPalette::WindowText, ASevereWarning.isEmpty() ? cNormalColor : cSevereColor);
    lblWarningTitle->setPalette(Title);
    // Resizes to the texts just set, since word-wrapped labels change height with their text.
    adjustSize();
}

void TfraConfirmFlash::FitToContent() {
    adjustSize();
    // When the frame is its own window, there is no host to fit or move.
    QWidget* Host = window();
    if (Host == this)
        return;
    Host->adjustSize();
    // With NeedLinuxElementaryFix set, the host is fitted but not moved.
    if (NeedLinuxElementaryFix)
        return;
    if (QWidget* Main = MainWindow()) {
        const QRect Area = Main->frameGeometry();
        // Lines up the midpoints of the two frame geometries. E.g. the main window at left 100
        // with width 800 and a host 400 wide gives x = 100 + 400 - 200 = 300.
        Host->move(Area.left() + Area.width() / 2 - Host->frameGeometry().width() / 2,
                   Area.top() + Area.height() / 2 - Host->frameGeometry().height() / 2);
    }
}

void TfraConfirmFlash::btnYesClick() {
    SetModalResult(mrYes);
}

void TfraConfirmFlash::btnNoClick() {
    SetModalResult(mrNo);
}

bool ShowConfirmFlash(const QString& ASevereWarning, const QString& AWarning,
                      const QString& AConfirmFlashMsg, const QString& AFlashToInfo,
                      const QString& AFlashToDetail) {
    auto* Frame = new TfraConfirmFlash(FrameOwner);
    Frame->Init(ASevereWarning, AWarning, AConfirmFlashMsg, AFlashToInfo, AFlashToDetail);
    // Fitted on the GUI thread once the host has shown; the frame as the timer's context drops
    // the call when the frame is gone by then.
    const TModalResult Result = ShowModalDlg(nullptr, Frame, true, [Frame](QObject*) {
        QTimer::singleShot(0, Frame, [Frame] { Frame->FitToContent(); });
    });
    // Both results must be mrYes, so a host closed some other way never counts as Yes.
    const bool Yes = Result == mrYes && Frame->ModalResult() == mrYes;
    if (FrameOwner)
        delete Frame;
    return Yes;
}
