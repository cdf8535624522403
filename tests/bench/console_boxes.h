#pragma once

// Message boxes of a benchmark program end up on the console with their default answer: nobody
// is there to press a button, and a failure must still be seen.

#include "foundation/feedback/msg_dialogs.h"

#include <cstdio>

class TConsoleBoxes : public IMsgDialogBackEnd {
  public:
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(Request.Msg));
        return ModalResultOf(Request.Default);
    }
    bool ShowInputBox(const QString&, const QString&, QString&) override { return false; }
};
