#pragma once

// The base of the exceptions whose text is a user-facing message: Message() keeps it as the
// program's text, what() as bytes for the standard library.

#include <QString>

#include <stdexcept>

template <typename TStdBase = std::runtime_error>
class EMessageError : public TStdBase {
  public:
    explicit EMessageError(const QString& Msg) : TStdBase(Msg.toStdString()), FMessage(Msg) {}
    const QString& Message() const { return FMessage; }

  private:
    QString FMessage;
};
