#pragma once

// A combo box that tells when its list opens and when it closes, so a page or dialog can rebuild
// the list just before the user sees it. OnCloseUp runs before a clicked item becomes current:
// the choice itself arrives afterwards through activated().

#include <QComboBox>

#include <functional>

class TDropDownComboBox : public QComboBox {
    Q_OBJECT

  public:
    using QComboBox::QComboBox;

    std::function<void()> OnDropDown;
    std::function<void()> OnCloseUp;

    void showPopup() override {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (OnCloseUp)
            OnCloseUp();
    }
};
