#pragma once

// A combo box that tells when its list opens and when it closes, so a page can rebuild the list
// just before the user sees it.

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
