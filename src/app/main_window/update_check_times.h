#pragma once

// When the program last asked its server about updates, and which version the server named; the
// main window loads them at start and saves them at the end.

#include <QDateTime>

#include <cstdint>

extern QDateTime LastTimeCheckedUpdate;
extern int32_t LastVersionChecked;
