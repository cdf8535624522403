#pragma once

// Drawings of the two Arduino boards the Make Interfaces page shows beside its board list.

#include <QPixmap>

QPixmap ArduinoNanoPicture();
QPixmap ArduinoUnoPicture();
