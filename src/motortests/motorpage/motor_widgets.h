#pragma once

// Small widgets the motor dialogs share: the motor check boxes (no caption of their own, the
// motor number in bold on a small label just above the box) and labels in a given font size.

#include <QCheckBox>
#include <QLabel>

// Named "cbxMotor" followed by Motor (1 to 8).
QCheckBox* CreateMotorCheckBox(int Motor, QWidget* Parent);

QLabel* SizedLabel(const QString& Text, int PointSize, QWidget* Parent);
