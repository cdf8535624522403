/*
 * Builds and runs the flash assistant, where the user picks one built-in image for a target ESC
 * through layout, mode and revision filters. Init records the connected target and aborts with a
 * message for an unusable one. UpdateControls then fills the mode, layout and revision combos in
 * that order, because each later list reads the earlier selection, and finally fills the image
 * list. Every combo change ends in FillHexFileList, which lists the matching catalogue entries and
 * stores each entry's catalogue index on its row. ShowFlashAssistant returns that index on OK,
 * FlashAssistantHexFile on Ignore and FlashAssistantCancelled otherwise.
 */
#include "operations/flashdialogs/flash_assistant.h"

#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/firmware_revision.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"
#include "operations/firmware/firmware_hex_files.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr int cFrameWidth = 620;
constexpr int cFrameHeight = 360;
constexpr int cBottomHeight = 45;
constexpr int cTargetFontSize = 16;
constexpr int cComboRows = 30;
constexpr int cListColumns = 2;

// Items of the revision filter before the revisions themselves.
constexpr int cAllRevisionsIndex = 0;
// Index 1 takes the highest revision found, which FillRevisionList keeps in FLatestRevision.
constexpr int cLatestRevisionIndex = 1;
// The revisions themselves start here: server test builds first, newest on top, then releases,
// oldest first.
constexpr int cFirstRevisionIndex = 2;
const QString cAllRevisions = QStringLiteral("All Vorlek_32 Revisions");
const QString cLatestRevision = QStringLiteral("Latest Vorlek_32 Revision");

// Item 0 of the mode filter takes every mode; item k + 1 stands for mode k.
constexpr int cAllModesIndex = 0;
// Indexed by the mode value that GetESCMode and ESC_Mode return; ModeName turns anything outside 0
// to 2 into UNKNOWN.
const std::array<QString, 3> cModeNames = {"MAIN", "TAIL", "MULTI"};
const std::array<QColor, 3> cModeColors = {QColor(0x00, 0x80, 0x80), QColor(0xFF, 0x00, 0x00),
                                           QColor(0x00, 0x00, 0xFF)};

// The role under which each list row keeps its catalogue index.
constexpr int cCatalogueIndexRole = Qt::UserRole;

QString ModeName(int Mode) {
    return Mode >= 0 && Mode < static_cast<int>(cModeNames.size()) ? cModeNames[Mode]
                                                                   : QStringLiteral("UNKNOWN");
}

QLabel* NamedLabel(const char* Name, const QString& Text, QWidget* Parent) {
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(Name);
    Label->setTextFormat(Qt::PlainText);
    return Label;
}

TDropDownComboBox* NamedCombo(const char* Name, QWidget* Parent) {
    auto* Combo = new TDropDownComboBox(Parent);
    Combo->setObjectName(Name);
    Combo->setMaxVisibleItems(cComboRows);
    Combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return Combo;
}

void SetBold(QWidget* Widget, int PointSize = 0) {
    QFont Font = Widget->font();
    Font.setBold(true);
    if (PointSize > 0)
        Font.setPointSize(PointSize);
    Widget->setFont(Font);
}

// A list box whose items run down the first of two columns, then down the second.
class TTwoColumnListBox : public QListWidget {
  public:
    explicit TTwoColumnListBox(QWidget* Parent) : QListWidget(Parent) {
        setFlow(QListView::TopToBottom);
        setWrapping(true);
        // Adjust lays the items out again whenever the view is resized.
        setResizeMode(QListView::Adjust);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

  protected:
    void resizeEvent(QResizeEvent* Event) override {
        QListWidget::resizeEvent(Event);
        const int RowHeight = fontMetrics().height() + 6;
        // Each cell is half the viewport wide, so with top-to-bottom flow and wrapping the items
        // fill the first column and then the second. E.g. a 400-pixel viewport gives 200-pixel
        // cells. The 6 extra pixels pad each row.
        setGridSize(QSize(viewport()->width() / cListColumns, RowHeight));
    }
};

}  // namespace

TfraFlashAssistant::TfraFlashAssistant(QWidget* Owner)
    : TModalResultFrame(Owner),
      pnlTop(new QWidget(this)),
      pnlTopTop(new QWidget(pnlTop)),
      lblCurrentESC(NamedLabel("lblCurrentESC", "ESC:", pnlTopTop)),
      lblESCCurrent(NamedLabel("lblESCCurrent", "Current:", pnlTop)),
      lblLayout(NamedLabel("lblLayout", "UNKNOWN", pnlTop)),
      lblNewTarget(NamedLabel("lblNewTarget", "Flash to:", pnlTop)),
      cbbSelectESC(NamedCombo("cbbSelectESC", pnlTop)),
      lblType(NamedLabel("lblType", "NNNN", pnlTop)),
      cbbSelectESCMode(NamedCombo("cbbSelectESCMode", pnlTop)),
      lblRevsionStatic(NamedLabel("lblRevsionStatic", "Firmware Rev.:", pnlTop)),
      lblRev(NamedLabel("lblRev", "X.X", pnlTop)),
      cbbSelectVorlekRevision(NamedCombo("cbbSelectVorlekRevision", pnlTop)),
      lbBuildInHexFiles(new TTwoColumnListBox(this)),
      pnlBottom(new QWidget(this)),
      btnOK(new QPushButton(MainImage(MainImageIndex::AboutOk), "OK", pnlBottom)),
      btnCancel(new QPushButton(MainImage(MainImageIndex::Cancel), "Cancel", pnlBottom)),
      btnIgnore(
          new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), "Ignore", pnlBottom)),
      bntSaveScreenshot(CreateScreenshotButton(pnlBottom)) {
    setObjectName("Flash_Assistant");
    resize(cFrameWidth, cFrameHeight);
    pnlTop->setObjectName("pnlTop");
    pnlTopTop->setObjectName("pnlTopTop");
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(cBottomHeight);
    lbBuildInHexFiles->setObjectName("lbBuildInHexFiles");
    btnOK->setObjectName("btnOK");
    btnCancel->setObjectName("btnCancel");
    btnIgnore->setObjectName("btnIgnore");
    btnIgnore->setToolTip("Flash a HEX file from disk instead");
    // Enter takes the selected image; the screenshot button only answers its click.
    btnOK->setDefault(true);
    // Both combos stay disabled; the layout combo only ever holds the connected layout.
    cbbSelectESC->setEnabled(false);
    cbbSelectESCMode->setEnabled(false);
    SetBold(lblCurrentESC, cTargetFontSize);
    for (QLabel* Value : {lblLayout, lblType, lblRev})
        SetBold(Value);

    auto* TopTop = new QHBoxLayout(pnlTopTop);
    TopTop->setContentsMargins(0, 0, 0, 0);
    TopTop->addWidget(lblCurrentESC);
    TopTop->addStretch();

    auto* Grid = new QGridLayout(pnlTop);
    Grid->setContentsMargins(8, 6, 8, 4);
    Grid->setHorizontalSpacing(10);
    Grid->addWidget(pnlTopTop, 0, 0, 1, 4);
    Grid->addWidget(lblESCCurrent, 1, 0);
    Grid->addWidget(lblLayout, 1, 1);
    Grid->addWidget(lblType, 1, 2);
    auto* RevLine = new QHBoxLayout;
    RevLine->setSpacing(6);
    RevLine->addWidget(lblRevsionStatic);
    RevLine->addWidget(lblRev);
    RevLine->addStretch();
    Grid->addLayout(RevLine, 1, 3);
    Grid->addWidget(lblNewTarget, 2, 0);
    Grid->addWidget(cbbSelectESC, 2, 1);
    Grid->addWidget(cbbSelectESCMode, 2, 2);
    Grid->addWidget(cbbSelectVorlekRevision, 2, 3);
    Grid->setColumnStretch(1, 2);
    Grid->setColumnStretch(2, 1);
    Grid->setColumnStretch(3, 2);

    auto* Buttons = new QHBoxLayout(pnlBottom);
    Buttons->setContentsMargins(8, 4, 8, 6);
    Buttons->addWidget(bntSaveScreenshot);
    Buttons->addStretch();
    Buttons->addWidget(btnIgnore);
    Buttons->addSpacing(16);
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);

    auto* Column = new QVBoxLayout(this);
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(4);
    Column->addWidget(pnlTop);
    auto* ListMargin = new QHBoxLayout;
    ListMargin->setContentsMargins(8, 0, 8, 0);
    ListMargin->addWidget(lbBuildInHexFiles);
    Column->addLayout(ListMargin, 1);
    Column->addWidget(pnlBottom);

    connect(btnOK, &QPushButton::clicked, this, &TfraFlashAssistant::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfraFlashAssistant::btnCancelClick);
    connect(btnIgnore, &QPushButton::clicked, this, &TfraFlashAssistant::btnIgnoreClick);
    connect(lbBuildInHexFiles, &QListWidget::itemDoubleClicked, this,
            &TfraFlashAssistant::btnOKClick);
    connect(bntSaveScreenshot, &QPushButton::clicked, this, [this] { SaveFrameScreenshot(this); });
    // A choice arrives through activated (the list, the keys or the wheel); closing the list
    // without one still refreshes what its drop-down reselected.
    cbbSelectESC->OnDropDown = [this] { cbbSelectESCDropDown(); };
    cbbSelectESC->OnCloseUp = [this] { cbbSelectESCCloseUp(); };
    connect(cbbSelectESC, &QComboBox::activated, this, &TfraFlashAssistant::cbbSelectESCCloseUp);
    cbbSelectESCMode->OnDropDown = [this] { cbbSelectESCModeDropDown(); };
    cbbSelectESCMode->OnCloseUp = [this] { FillHexFileList(); };
    connect(cbbSelectESCMode, &QComboBox::activated, this, &TfraFlashAssistant::FillHexFileList);
    cbbSelectVorlekRevision->OnDropDown = [this] { cbbSelectVorlekRevisionDropDown(); };
    cbbSelectVorlekRevision->OnCloseUp = [this] { FillHexFileList(); };
    connect(cbbSelectVorlekRevision, &QComboBox::activated, this,
            &TfraFlashAssistant::FillHexFileList);
}

bool TfraFlashAssistant::Init(const TFirmwareHexFiles& AFWHexFiles, int ADeviceIDConnected,
                              const TVorlek& aVorlek, uint8_t ATargetNum,
                              const QString& VorlekRevToPrefer, const QString& ATitle,
                              bool VerifyOnly) {
    FFWHexFiles = &AFWHexFiles;
    // Reset before anything can refuse the target, so nothing from an earlier run is returned.
    FSelectedHexListIndex = FlashAssistantCancelled;
    FCurrentMCU_DeviceID = ADeviceIDConnected;
    FTargetNum = ATargetNum;
    FPreferFirmwareRev = VorlekRevToPrefer;
    FTitle = ATitle;
    FCurrentESCLayoutDescription = "UNKNOWN";
    FCurrentVorlekRevision = "X.X";
    FCurrentESCMode = -1;
    FCurrentESCDescriptionMode = "UNKNOWN MODE";

    lbBuildInHexFiles->setToolTip(ConvertEscapes(" LEFT to select a specific firmware."));
    if (VerifyOnly)
        lblNewTarget->setText("Verify vs.");

    // Throws EAbort for an unusable target, so the lines below run only for one that can be
    // served. It also takes the layout and revision from aVorlek, and the MCU device ID as well
    // when none was passed.
    RefuseUnusableTarget(aVorlek, ADeviceIDConnected);

    FCurrentESCMode = aVorlek.ESC_Mode();
    // E.g. layout X with mode 1 gives "X TAIL".
    FCurrentESCDescriptionMode = FCurrentESCLayoutDescription + " " + ModeName(FCurrentESCMode);
    ShowTarget();
    UpdateControls();
    return true;
}

// Ends the operation, after telling why, for a target no image can be chosen for.
void TfraFlashAssistant::RefuseUnusableTarget(const TVorlek& aVorlek, int ADeviceIDConnected) {
    const auto Refuse = [](const QString& Text) {
        ShowErrorMsg(Text);
        throw EAbort();
    };
    const QString UnknownESC = QString(_rsUnknown_ESC) + " \"";
    // This first refusal comes before the layout is read, so it names the placeholder "UNKNOWN".
    if (aVorlek.ReadSettingResult() > _SetupMCUid_Error)
        Refuse(UnknownESC + FCurrentESCLayoutDescription + "\"");
    if (ADeviceIDConnected == 0)
        FCurrentMCU_DeviceID = aVorlek.MCU_DeviceID();
    FCurrentESCLayoutDescription = aVorlek._Eep_ESC_Layout();
    FCurrentVorlekRevision = aVorlek.FirmwareRevStr();
    if (aVorlek.IsWrongReleaseKind())
        Refuse("Unable to handle target ESC \"" + FCurrentESCLayoutDescription + "\" " +
               _rsWrongReleaseKind);
    if (aVorlek.ReadSettingResult() != _SetupReadSuccess)
        Refuse(UnknownESC + FCurrentESCLayoutDescription + "\"");
}

void TfraFlashAssistant::ShowTarget() {
    lblCurrentESC->setText(QString("Target ESC #%1:").arg(FTargetNum));
    // The host form's caption is this name with the blanks back.
    setObjectName(QString("%1 for Target ESC No %2").arg(FTitle).arg(FTargetNum).replace(' ', '_'));
    lblLayout->setText(FCurrentESCLayoutDescription);
    lblRev->setText(FCurrentVorlekRevision);
    lblType->setText(ModeName(FCurrentESCMode));
    if (FCurrentESCMode >= 0 && FCurrentESCMode < static_cast<int>(cModeColors.size())) {
        QPalette Palette = lblType->palette();
        Palette.setColor(QPalette::WindowText, cModeColors[FCurrentESCMode]);
        lblType->setPalette(Palette);
    }
}

void TfraFlashAssistant::UpdateControls() {
    FillESCModeList();
    // Mode k is item k + 1, so an unknown mode of -1 selects item 0, all modes.
    cbbSelectESCMode->setCurrentIndex(FCurrentESCMode + 1);
    FillESCList();
    // The list holds at most this one layout, so findText either picks it or gives -1 when no
    // catalogue entry carries it.
    cbbSelectESC->setCurrentIndex(cbbSelectESC->findText(FCurrentESCLayoutDescription));
    // FillRevisionList reads the layout selection just made, so it has to come after it.
    FillRevisionList();
    SelectPreferredRevision();
    FillHexFileList();
}

void TfraFlashAssistant::FormShow() {
    lbBuildInHexFiles->setFocus();
}

void TfraFlashAssistant::SelectPreferredRevision() {
    // No preferred revision, or one that is not in the list, falls back to Latest.
    const int Preferred =
        FPreferFirmwareRev.isEmpty() ? -1 : cbbSelectVorlekRevision->findText(FPreferFirmwareRev);
    cbbSelectVorlekRevision->setCurrentIndex(Preferred >= 0 ? Preferred : cLatestRevisionIndex);
}

bool TfraFlashAssistant::LayoutFilterActive() const {
    // Items before FFirstESCEntryIndex are not layouts; only the choice of a real layout filters.
    return cbbSelectESC->currentIndex() >= FFirstESCEntryIndex;
}

QString TfraFlashAssistant::EntryLayout(int Index) const {
    return ZeroTerminatedText(FFWHexFiles->GetESCLayout(Index));
}

void TfraFlashAssistant::FillESCModeList() {
    cbbSelectESCMode->clear();
    cbbSelectESCMode->addItem(cModeNames[0] + ", " + cModeNames[1] + ", " + cModeNames[2]);
    for (const QString& Name : cModeNames)
        cbbSelectESCMode->addItem(Name);
}

void TfraFlashAssistant::FillESCList() {
    cbbSelectESC->clear();
    for (int Index = 0; Index < FFWHexFiles->Count(); ++Index) {
        const QString Layout = EntryLayout(Index);
        // Only the connected layout is offered, and only once, however many entries carry it.
        if (Layout == FCurrentESCLayoutDescription && cbbSelectESC->findText(Layout) < 0)
            cbbSelectESC->addItem(Layout);
    }
}

void TfraFlashAssistant::FillRevisionList() {
    cbbSelectVorlekRevision->clear();
    const QString SelectedLayout = cbbSelectESC->currentText();
    QStringList TestRevisions;
    QStringList Releases;
    for (int Index = 0; Index < FFWHexFiles->Count(); ++Index) {
        // With no layout filter, the revisions of all entries are collected.
        if (LayoutFilterActive() && EntryLayout(Index) != SelectedLayout)
            continue;
        const QString Rev = FFWHexFiles->GetFirmwareRevStr(Index);
        // Only the server's test builds stand apart; a local test build is the user's own.
        const bool IsServerTest =
            !FFWHexFiles->GetServerFileName(Index).isEmpty() && FFWHexFiles->GetIsBetaRev(Index);
        QStringList& Target = IsServerTest ? TestRevisions : Releases;
        if (!Target.contains(Rev))
            Target << Rev;
    }
    const auto CompareRevisions = [](const QString& A, const QString& B) {
        return ParseFirmwareRevision(A) < ParseFirmwareRevision(B);
    };
    // stable_sort keeps the first-seen order among strings that parse to the same revision.
    std::stable_sort(TestRevisions.begin(), TestRevisions.end(), CompareRevisions);
    std::stable_sort(Releases.begin(), Releases.end(), CompareRevisions);
    FLatestRevision.clear();
    // Latest is the higher of the two lists' last items. On a tie the release is kept, since a
    // test revision replaces it only when strictly greater.
    for (const QStringList* Sorted : {&Releases, &TestRevisions})
        if (!Sorted->isEmpty() &&
            (FLatestRevision.isEmpty() || CompareRevisions(FLatestRevision, Sorted->last())))
            FLatestRevision = Sorted->last();
    cbbSelectVorlekRevision->addItem(cAllRevisions);
    cbbSelectVorlekRevision->addItem(cLatestRevision);
    // Test revisions go in newest first, then releases oldest first, so the last item is the
    // newest release whenever a release exists.
    std::for_each(TestRevisions.rbegin(), TestRevisions.rend(),
                  [this](const QString& Rev) { cbbSelectVorlekRevision->addItem(Rev); });
    cbbSelectVorlekRevision->addItems(Releases);
    // The last item is only a default here; UpdateControls and the drop-down then move to the
    // preferred or latest revision.
    cbbSelectVorlekRevision->setCurrentIndex(cbbSelectVorlekRevision->count() - 1);
}

void TfraFlashAssistant::FillHexFileList() {
    lbBuildInHexFiles->clear();
    // Without a known device ID or a chosen layout, the list stays empty.
    if (FCurrentMCU_DeviceID <= 0 || !LayoutFilterActive())
        return;
    const QString SelectedLayout = cbbSelectESC->currentText();
    const int ModeIndex = cbbSelectESCMode->currentIndex();
    const int RevIndex = cbbSelectVorlekRevision->currentIndex();
    QString WantedRev;
    if (RevIndex >= cFirstRevisionIndex)
        WantedRev = cbbSelectVorlekRevision->itemText(RevIndex);
    else if (RevIndex == cLatestRevisionIndex)
        WantedRev = FLatestRevision;
    for (int Index = 0; Index < FFWHexFiles->Count(); ++Index) {
        if (EntryLayout(Index) != SelectedLayout)
            continue;
        // Mode item m keeps entries of mode m - 1: e.g. item 2, TAIL, keeps mode 1.
        if (ModeIndex > cAllModesIndex && FFWHexFiles->GetESCMode(Index) != ModeIndex - 1)
            continue;
        if (RevIndex > cAllRevisionsIndex && FFWHexFiles->GetFirmwareRevStr(Index) != WantedRev)
            continue;
        // The row keeps its catalogue index: descriptions need not be unique.
        auto* Item = new QListWidgetItem(FFWHexFiles->GetDescription(Index), lbBuildInHexFiles);
        Item->setData(cCatalogueIndexRole, Index);
    }
}

void TfraFlashAssistant::btnOKClick() {
    FSelectedHexListIndex = FlashAssistantCancelled;
    // A single listed image counts as selected, so OK works without clicking it first.
    if (lbBuildInHexFiles->count() == 1)
        lbBuildInHexFiles->setCurrentRow(0);
    const QList<QListWidgetItem*> Selected = lbBuildInHexFiles->selectedItems();
    if (Selected.isEmpty()) {
        ShowInfoMsg("Please select a Hex File from the List first.");
        SetModalResult(mrNone);
        return;
    }
    // The stored role is returned rather than the row number, because the rows are a filtered
    // subset of the catalogue.
    FSelectedHexListIndex = Selected.first()->data(cCatalogueIndexRole).toInt();
    SetModalResult(mrOk);
}

void TfraFlashAssistant::btnCancelClick() {
    SetModalResult(mrCancel);
}

void TfraFlashAssistant::btnIgnoreClick() {
    // ShowFlashAssistant turns this result into FlashAssistantHexFile.
    SetModalResult(mrIgnore);
}

void TfraFlashAssistant::cbbSelectESCDropDown() {
    // Opening the list reselects the connected layout, so closing it without a choice refreshes
    // for that layout.
    const int Target = cbbSelectESC->findText(FCurrentESCLayoutDescription);
    if (Target >= 0)
        cbbSelectESC->setCurrentIndex(Target);
}

// A layout was chosen: offer its revisions and move off a revision that lists nothing.
void TfraFlashAssistant::cbbSelectESCCloseUp() {
    // FillRevisionList selects the last revision item and drops any earlier choice or preference.
    FillRevisionList();
    FillHexFileList();
    QComboBox* Revs = cbbSelectVorlekRevision;
    // Steps from the selected revision towards the first revision item until one lists an image,
    // stopping at index 2.
    while (lbBuildInHexFiles->count() == 0 && Revs->currentIndex() >= cFirstRevisionIndex + 1) {
        Revs->setCurrentIndex(Revs->currentIndex() - 1);
        FillHexFileList();
    }
    // If the list is still empty, steps back towards the end, stopping three items short of it.
    while (lbBuildInHexFiles->count() == 0 && Revs->currentIndex() < Revs->count() - 3) {
        Revs->setCurrentIndex(Revs->currentIndex() + 1);
        FillHexFileList();
    }
    // If nothing is listed even then, falls back to Latest.
    if (lbBuildInHexFiles->count() == 0) {
        Revs->setCurrentIndex(cLatestRevisionIndex);
        FillHexFileList();
    }
}

void TfraFlashAssistant::cbbSelectESCModeDropDown() {
    // An unknown mode leaves the mode filter as it is.
    if (FCurrentESCMode >= 0)
        cbbSelectESCMode->setCurrentIndex(FCurrentESCMode + 1);
}

void TfraFlashAssistant::cbbSelectVorlekRevisionDropDown() {
    SelectPreferredRevision();
}

int ShowFlashAssistant(const TFirmwareHexFiles& AFWHexFiles, int ADeviceIDConnected,
                       const TVorlek& aVorlek, uint8_t ATargetNum, const QString& VorlekRevToPrefer,
                       const QString& ATitle, bool VerifyOnly) {
    // Owned here until the host form takes it over, so a refused target frees it too.
    auto Owned = std::make_unique<TfraFlashAssistant>(FrameOwner);
    Owned->Init(AFWHexFiles, ADeviceIDConnected, aVorlek, ATargetNum, VorlekRevToPrefer, ATitle,
                VerifyOnly);
    TfraFlashAssistant* Frame = Owned.release();
    const TModalResult Shown =
        ShowModalDlg(nullptr, Frame, false, [Frame](QObject*) { Frame->FormShow(); });
    int Result = FlashAssistantCancelled;
    // The dialog's result must equal the frame's own, so a host closed by other means returns
    // cancelled.
    if (Shown == Frame->ModalResult() && Shown == mrOk)
        Result = Frame->SelectedHexListIndex();
    else if (Shown == Frame->ModalResult() && Shown == mrIgnore)
        Result = FlashAssistantHexFile;
    if (FrameOwner)
        delete Frame;
    return Result;
}
