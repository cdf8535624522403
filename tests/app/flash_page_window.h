#pragma once

// The main window's ESC Flash page as the window tests use it: shown over a folder of HEX files,
// with the update check answered as done, and whether the window is idle again after a run.

#include "app/main_window/main_form.h"

#include "operations/firmware/firmware_hex_files.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QTabWidget>

// The ESC Flash page over the HEX files in HexDir, shown.
inline TfraESCFlash* ShowFlashPage(TfrmVorlekPlovixMain& Form, const QString& HexDir) {
    TVorlekInterfaceManager& Manager = *Form.Manager();
    Manager.SetOnCheckServerUpdate([](bool) { return true; });
    Manager.FWHexFiles()->SetHexPath(HexDir);
    auto* Page = Form.findChild<TfraESCFlash*>("fraESCFlash1");
    Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabESCFlash);
    Page->ScanExternalHexFiles();
    return Page;
}

inline bool Idle(TfrmVorlekPlovixMain& Form) {
    return Form.ControlsEnabled() && !Form.Manager()->IsActionActive();
}
