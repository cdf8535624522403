#pragma once

#include <QString>

#include <exception>
#include <utility>

// The silent abort: a failed step inside a long operation has already told the user (see
// ShowErrorAndAbort) and leaves by this exception; the operation's own handler catches it,
// cleans up and reports. Nothing shows it to the user again. Shown is what the box said, so a
// summary written later can give the reason; it is empty when no box was shown.
class EAbort : public std::exception {
  public:
    EAbort() = default;
    explicit EAbort(QString AShown) : FShown(std::move(AShown)) {}
    const char* what() const noexcept override { return "Operation aborted"; }
    const QString& Shown() const { return FShown; }

  private:
    QString FShown;
};
