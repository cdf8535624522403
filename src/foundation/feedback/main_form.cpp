#include "foundation/feedback/main_form.h"

#include <QPointer>
#include <QWidget>

namespace {

// Guarded, so a main window destroyed before the program ends is never used.
QPointer<QWidget> TheMainForm;

}  // namespace

void SetMainForm(QWidget* Form) {
    TheMainForm = Form;
}

QWidget* MainForm() {
    return TheMainForm.data();
}
