#pragma once

// The ESC Flash page on a manager with simulated ESCs behind the 4-way adapter and a catalogue of
// local HEX files in a fresh firmware folder.

#include "operations/manager/multi_esc_flash_fixture.h"

#include "common/test_files.h"
#include "foundation/feedback/drop_down_combo_box.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/hex/hex_file.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>

class EscFlashPageTest : public MultiEscFlashTest {
  protected:
    EscFlashPageTest() {
        HexDir = FDir.path() + QStringLiteral("/hex/");
        QDir().mkpath(HexDir);
    }
    // The manager outlives this part of the fixture and still raises its events while it shuts
    // down; they must not reach the page's handlers then.
    ~EscFlashPageTest() override {
        Manager->SetOnSetupToControls({});
        Manager->SetOnUpdateMultiESCInfo({});
        Manager->SetOnEnableControls({});
        Page.reset();
    }

    // A firmware of the catalogue: the image of Section, as a local HEX file.
    QByteArray PutFirmware(const QString& FileName, const TeeSetupVorlek32& Section, int Seed = 5) {
        const QByteArray FirmwareBytes = FirmwareImage(Stored(Section), 0x7B00, Seed);
        THexFileRecords Records;
        BinToHexRecords(Records, FirmwareBytes, HexFlashBaseAddress, false);
        PutFile(HexDir + FileName, HexRecordsToText(Records));
        return FirmwareBytes;
    }

    // The page bound to the manager as the main window binds it on its tab, with the catalogue
    // scanned and the controls enabled.
    void ShowPage() {
        Manager->FWHexFiles()->SetHexPath(HexDir);
        Page = std::make_unique<TfraESCFlash>();
        Page->resize(800, 400);
        Manager->SetOnSetupToControls([this] {
            if (Page)
                Page->UpdateWorkspace();
        });
        Manager->SetOnUpdateMultiESCInfo([this] {
            if (Page)
                Page->UpdateWorkspace();
        });
        Manager->SetOnEnableControls([this](bool Enable) {
            if (Page)
                Page->DoOnEnableControls(Enable);
        });
        Page->Init(Manager.get());
        Page->ScanExternalHexFiles();
        Page->UpdateWorkspace();
        Page->DoOnEnableControls(true);
    }

    // Picks item Item of row ESCNum's list as the user does.
    void Choose(int ESCNum, int Item) {
        TDropDownComboBox* List = Page->Row(ESCNum).FlashTo;
        List->setCurrentIndex(Item);
        Page->ccbFlashFirmwareClosePopup(List);
    }

    QStringList Items(int ESCNum) {
        QStringList Result;
        TDropDownComboBox* List = Page->Row(ESCNum).FlashTo;
        for (int I = 0; I < List->count(); ++I)
            Result << List->itemText(I);
        return Result;
    }

    QString Label(int ESCNum) { return Page->Row(ESCNum).CurrentESC->text(); }

    QByteArray Code(const QByteArray& Bytes) const { return Bytes.mid(8192, 0x7B00 - 8192); }

    QString HexDir;
    std::unique_ptr<TfraESCFlash> Page;
};
