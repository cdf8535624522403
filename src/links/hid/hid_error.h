#pragma once

#include <QString>

#include <stdexcept>

// A failure of the HID library or of an HID device. SystemErrorCode keeps the operating
// system's error number where the library left one (0 otherwise), so that a missing access
// right can be told from other failures.
class EFHidError : public std::runtime_error {
  public:
    explicit EFHidError(const QString& Msg, int SystemError = 0)
        : std::runtime_error(Msg.toStdString()), Message(Msg), SystemErrorCode(SystemError) {}
    QString Message;
    int SystemErrorCode;
};
