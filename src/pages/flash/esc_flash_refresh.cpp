// The rows of the ESC Flash page from the manager's ESC data: the current firmware of each ESC in
// its colour, the catalogue firmwares that fit its layout, newest release preselected.

#include "pages/flash/esc_flash_page.h"

#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/manager/interface_manager.h"

#include <QCheckBox>
#include <QLabel>

namespace {
constexpr char ColorProperty[] = "CurrentESCColor";

// A layout field's bytes as the zero-terminated text they hold.
QString LayoutText(const QByteArray& Layout) {
    const int End = Layout.indexOf('\0');
    return QString::fromLatin1(End < 0 ? Layout : Layout.left(End));
}

}  // namespace

QRgb TfraESCFlash::CurrentESCColor(int ESCNum) const {
    return FFlashESCAr.at(ESCNum - 1).CurrentESC->property(ColorProperty).value<QRgb>();
}

// A style's sheet overrides a palette, so the colour goes into the label's own sheet.
void TfraESCFlash::SetCurrentESCColor(int ESCNum, QRgb Color) {
    QLabel* Label = Row(ESCNum).CurrentESC;
    Label->setProperty(ColorProperty, Color);
    Label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(Color).name()));
}

QString TfraESCFlash::CurrentFirmwareText(const TVorlek& V) const {
    QString Text =
        FormatStr(QStringLiteral("%s Rev %s"), {V._Eep_ESC_Layout(), V.FirmwareRevStr()});
    if (V.IsFlashFailed() || V.IsSettingsRestored())
        Text += u' ' + V._Eep_Name();
    return Text;
}

void TfraESCFlash::UpdateWorkspaceWhileFlashing() {
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc) {
        const TVorlek& V = *Fifm->Vorlek_stored(Esc);
        if (V.ReadSettingResult() != _SetupReadSuccess)
            continue;
        Row(Esc).CurrentESC->setToolTip(V.GetInfoString());
        Row(Esc).CurrentESC->setText(CurrentFirmwareText(V));
    }
}

void TfraESCFlash::UpdateWorkspaceNoFlashing() {
    if (Fifm->GetESCTargetsCount() != 0 && !FServerCheckRefused)
        FServerCheckRefused = !CheckserverFiles();
    const int Count = Fifm->GetMaxESCNumToCheck();
    if (FMaxESCNumToCheck != Count)
        ShowRowCount(Count);
    for (int Esc = 1; Esc <= FMaxESCNumToCheck; ++Esc)
        RefreshRow(Esc);
}

// The rows become visible from the last one up, which keeps top-aligned rows in ESC order.
void TfraESCFlash::ShowRowCount(int Count) {
    for (TESCFlashRec& R : FFlashESCAr)
        R.Panel->setVisible(false);
    FMaxESCNumToCheck = Count;
    for (int Esc = Count; Esc >= 1; --Esc)
        Row(Esc).Panel->setVisible(true);
}

void TfraESCFlash::ResetRow(TESCFlashRec& R) {
    R.CheckFlash->setChecked(false);
    R.CheckFlash->setEnabled(false);
    R.CheckKeepSettings->setChecked(false);
    R.CheckKeepSettings->setEnabled(false);
    R.CurrentESC->setToolTip(QString());
    R.CurrentESC->setText(QString());
    R.FlashTo->clear();
    R.Firmwares.clear();
}

void TfraESCFlash::RefreshRow(int ESCNum) {
    TESCFlashRec& R = Row(ESCNum);
    ResetRow(R);
    SetCurrentESCColor(ESCNum, clRed);
    const TESCrec& Rec = Fifm->ESCrec(ESCNum);
    if (!Rec.TargetFound)
        return;
    const TVorlek& V = *Fifm->Vorlek_stored(ESCNum);
    switch (V.ReadSettingResult()) {
        case _SetupReadSuccess:
            R.CurrentESC->setToolTip(V.GetInfoString());
            R.CurrentESC->setText(CurrentFirmwareText(V));
            if (!V.IsFlashFailed() && !V.IsSettingsRestored())
                SetCurrentESCColor(ESCNum, clBlack);
            FillFirmwareList(ESCNum, V._Eep_ESC_Layout());
            TickRowWithList(ESCNum);
            break;
        case _SetupAlternateKey:
        case _SetupUnsupportedRevision:
        case _SetupMCUid_Error:
            R.CurrentESC->setToolTip(Rec.ButtonHint);
            R.CurrentESC->setText(
                FormatStr(QStringLiteral("%s Rev %s"), {V._Eep_ESC_Layout(), V.FirmwareRevStr()}) +
                (V.IsWrongReleaseKind() ? QStringLiteral(" *PROTOTYPE*") : QString()));
            break;
        case _SetupKeyMissing:
        case _SetupKeyWrong:
            // Nothing to flash: the ESC is unread here, not damaged.
            R.CurrentESC->setToolTip(V.GetlastErrorMsg());
            R.CurrentESC->setText(SetupKeyStateText(V));
            break;
        default:
            R.CurrentESC->setToolTip(Rec.ButtonHint);
            if (Rec.IsSetupRead) {
                QString Text = QString::fromLatin1(_rsUnknown_ESC);
                const QString Detected = V.DetectedESCLayout();
                if (!Detected.isEmpty() && Detected != QString::fromLatin1(_rsUnknown_ESC))
                    Text += QStringLiteral(" \"") + Detected + u'"';
                R.CurrentESC->setText(Text);
                OfferNeighbourFirmware(ESCNum);
            } else {
                SetCurrentESCColor(ESCNum, clBlack);
                R.CurrentESC->setText(QString::fromLatin1(_rsUnRead_ESC));
            }
            break;
    }
}

// An erased or damaged ESC is offered the firmware of the one layout of its neighbours with the
// same MCU, never ticked for the run by itself, and never with Keep settings: it has none.
void TfraESCFlash::OfferNeighbourFirmware(int ESCNum) {
    QString Layout;
    uint8_t From = 0;
    if (!Fifm->NeighbourFirmwareLayout(static_cast<uint8_t>(ESCNum), Layout, From))
        return;
    FillFirmwareList(ESCNum, Layout);
    TESCFlashRec& R = Row(ESCNum);
    if (R.FlashTo->currentIndex() < 0)
        return;
    R.CheckFlash->setEnabled(true);
    R.CurrentESC->setToolTip(
        FormatStr(QStringLiteral("%s\nOffered: the firmware of ESC#%d's layout \"%s\"."),
                  {R.CurrentESC->toolTip(), From, Layout}));
}

void TfraESCFlash::TickRowWithList(int ESCNum) {
    if (Row(ESCNum).FlashTo->currentIndex() >= 0)
        TickRow(ESCNum);
}

void TfraESCFlash::FillFirmwareList(int ESCNum, const QString& Layout) {
    TESCFlashRec& R = Row(ESCNum);
    const TFirmwareHexFiles& Files = *Fifm->FWHexFiles();
    for (int K = 0; K < Files.Count(); ++K) {
        if (LayoutText(Files.GetESCLayout(K)) != Layout)
            continue;
        const QString Revision = Files.GetFirmwareRevStr(K);
        // A revision listed under its plain text is not listed twice.
        if (R.FlashTo->findText(Revision, Qt::MatchExactly) >= 0)
            continue;
        QString Text = Revision;
        if (Files.GetIsBetaRev(K))
            Text = FormatStr(QStringLiteral("%s (%s)"), {Text, QStringLiteral("Test ver.")});
        if (!Files.GetLocalFileName(K).isEmpty())
            Text = FormatStr(QStringLiteral("%s (%s)"), {Text, QStringLiteral("ext. file")});
        R.FlashTo->addItem(Text);
        R.Firmwares.append({Files.GetFirmwareRev(K), Files.GetESCLayout(K), Files.GetESCMode(K)});
    }
    SelectLatestFW_ID(ESCNum);
}

// The newest released firmware, or a newer local test file: server test revisions are passed
// over. The catalogue lists the newest revision first.
void TfraESCFlash::SelectLatestFW_ID(int ESCNum) {
    TESCFlashRec& R = Row(ESCNum);
    const TFirmwareHexFiles& Files = *Fifm->FWHexFiles();
    int Selected = -1;
    for (int Item = 0; Item < R.Firmwares.size() && Selected < 0; ++Item) {
        const int K = CatalogueIndex(R.Firmwares.at(Item));
        if (!(Files.GetIsBetaRev(K) && !Files.GetServerFileName(K).isEmpty()))
            Selected = Item;
    }
    R.FlashTo->setCurrentIndex(Selected);
}

int TfraESCFlash::CatalogueIndex(const TFirmwareChoice& Firmware) const {
    return Fifm->FWHexFiles()->FindHexListIndexByFWRev(Firmware.FirmwareRev, Firmware.ESCLayout,
                                                       Firmware.ESCMode);
}

int TfraESCFlash::SelectedFirmwareIndex(int ESCNum) const {
    const TESCFlashRec& R = FFlashESCAr.at(ESCNum - 1);
    const int Item = R.FlashTo->currentIndex();
    return Item >= 0 && Item < R.Firmwares.size() ? CatalogueIndex(R.Firmwares.at(Item)) : -1;
}
