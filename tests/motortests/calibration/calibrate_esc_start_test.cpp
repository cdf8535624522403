/*
 * Drives the Calibrate ESC start dialog through WhenModalShown, whose callback runs once the modal
 * dialog is up: it reads and changes the widgets, then closes the dialog with a button.
 * ShowCalibrateESCStart takes the motors and the minimum and maximum commands by reference, and
 * the tests read the outcome back from them and from the modal result it returns.
 * DeletePendingForms ends each show before the next one starts.
 */
#include "motortests/calibration/calibrate_esc_start.h"

#include "foundation/modal_dialog_driver.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Motor check boxes are found by object name: cbxMotor followed by the motor number, 1 to 8.
QCheckBox* MotorBox(TfrmModalDlg* Dialog, int Motor) {
    return Dialog->findChild<QCheckBox*>(QStringLiteral("cbxMotor") + QString::number(Motor));
}

// Clicking OK or Cancel ends the modal show, and the button decides the result
// ShowCalibrateESCStart returns.
void Click(TfrmModalDlg* Dialog, const char* Name) {
    Dialog->findChild<QPushButton*>(QString::fromLatin1(Name))->click();
}

TEST(CalibrateESCStartTest, OnlyActiveMotorsCanBeChosenAndOkHandsBackTheChoice) {
    TEnabledMotors Motors{1, 2, 3};
    int32_t Min = 1000;
    int32_t Max = 2000;
    // Only motors 1 to 3 were passed in, so only their boxes are enabled and ticked; unticking
    // motor 2 before OK leaves {1, 3}.
    WhenModalShown([](TfrmModalDlg* Dialog) {
        EXPECT_EQ(Dialog->windowTitle(), "Calibrate ESC");
        for (int Motor = 1; Motor <= 8; ++Motor) {
            EXPECT_EQ(MotorBox(Dialog, Motor)->isEnabled(), Motor <= 3) << Motor;
            EXPECT_EQ(MotorBox(Dialog, Motor)->isChecked(), Motor <= 3) << Motor;
        }
        auto* MinBox = Dialog->findChild<QSpinBox*>(QStringLiteral("sedCalToMinPPM"));
        auto* MaxBox = Dialog->findChild<QSpinBox*>(QStringLiteral("sedCalToMaxPPM"));
        EXPECT_EQ(MinBox->minimum(), 1000);
        EXPECT_EQ(MinBox->maximum(), 1520);
        EXPECT_EQ(MaxBox->minimum(), 1480);
        EXPECT_EQ(MaxBox->maximum(), 2100);
        EXPECT_EQ(MaxBox->value(), 2000);
        MotorBox(Dialog, 2)->setChecked(false);
        MinBox->setValue(1040);
        MaxBox->setValue(2050);
        // With VORLEK_SHOTS_DIR set, the dialog is kept there as a PNG file to be looked at.
        const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
        if (!Dir.isEmpty()) {
            EXPECT_TRUE(
                Dialog->grab().save(QDir(Dir).filePath(QStringLiteral("calibrate_esc.png"))));
        }
        Click(Dialog, "btnOK");
    });
    EXPECT_EQ(ShowCalibrateESCStart(Motors, Min, Max), mrOk);
    EXPECT_EQ(Motors, (TEnabledMotors{1, 3}));
    EXPECT_EQ(Min, 1040);
    EXPECT_EQ(Max, 2050);
    DeletePendingForms();
}

TEST(CalibrateESCStartTest, OkWithNothingTickedAndCancel) {
    for (const char* Button : {"btnOK", "btnCancel"}) {
        TEnabledMotors Motors{4};
        int32_t Min = 1000;
        int32_t Max = 2000;
        WhenModalShown([Button](TfrmModalDlg* Dialog) {
            MotorBox(Dialog, 4)->setChecked(false);
            Click(Dialog, Button);
        });
        const TModalResult Result = ShowCalibrateESCStart(Motors, Min, Max);
        // Motor 4, the only motor, is unticked, so both buttons leave Motors empty; only the modal
        // result differs, and Max stays at 2000 either way.
        EXPECT_EQ(Result, QByteArray(Button) == "btnOK" ? mrOk : mrCancel);
        EXPECT_TRUE(Motors.empty());
        EXPECT_EQ(Max, 2000);
        DeletePendingForms();
    }
}

}  // namespace
