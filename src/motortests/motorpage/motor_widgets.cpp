/*
 * Builds the motor check boxes shared by the test dialogs and labels with a set point size. Each
 * check box has its indicator at the bottom left and the motor number as a bold child label above
 * it.
 */
#include "motortests/motorpage/motor_widgets.h"

#include <QLabel>

namespace {

constexpr int NumberFontSize = 16;
constexpr int NumberLeft = 3;
constexpr int NumberAbove = -8;
constexpr int BoxHeight = 40;

}  // namespace

QCheckBox* CreateMotorCheckBox(int Motor, QWidget* Parent) {
    auto* Box = new QCheckBox(Parent);
    // Each box gets its own object name, e.g. "cbxMotor3", so that it can be found by name later.
    Box->setObjectName(QStringLiteral("cbxMotor") + QString::number(Motor));
    // Room above the box's indicator for the number.
    Box->setMinimumHeight(BoxHeight);
    // Moving the indicator to the bottom leaves the upper part of the 40-pixel box free for the
    // number label.
    Box->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { subcontrol-position: left bottom; }"));
    auto* Number = new QLabel(QString::number(Motor), Box);
    QFont Font = Number->font();
    Font.setPointSize(NumberFontSize);
    Font.setBold(true);
    Number->setFont(Font);
    // The label is centred on the box's middle and then raised by 8; e.g. a label 24 high gives 20
    // - 12 - 8 = 0, the box's top edge.
    Number->move(NumberLeft, NumberAbove + BoxHeight / 2 - Number->sizeHint().height() / 2);
    return Box;
}

QLabel* SizedLabel(const QString& Text, int PointSize, QWidget* Parent) {
    auto* Label = new QLabel(Text, Parent);
    QFont Font = Label->font();
    Font.setPointSize(PointSize);
    Label->setFont(Font);
    return Label;
}
