#include "foundation/feedback/main_form.h"

#include <QApplication>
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

QWidget* DialogParent() {
    if (QWidget* Modal = QApplication::activeModalWidget())
        return Modal;
    if (QWidget* Main = MainForm())
        return Main;
    return QApplication::activeWindow();
}
