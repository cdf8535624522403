#pragma once

// What the user started and is still running, so that the close question can say which operation
// closing ends and what that leaves behind. An operation names itself with a scope for as long as
// it runs; one started inside another (a verify inside a flash, a server request inside a flash)
// leaves the outer one named.
//
//   const TRunningOperation Running(TOperationKind::EscFlash);

#include <QString>

#include <functional>

enum class TOperationKind {
    ArduinoFlash,
    EscFlash,
    Verify,
    SetupRead,
    SetupWrite,
    Check,
    Connect,
    MotorTest,
    ServerRequest,
};

class TRunningOperation {
  public:
    // Subject names what the operation works on; empty, the close question asks the subject
    // provider (the main window's current ESC).
    explicit TRunningOperation(TOperationKind Kind, const QString& Subject = QString());
    ~TRunningOperation();
    TRunningOperation(const TRunningOperation&) = delete;
    TRunningOperation& operator=(const TRunningOperation&) = delete;

  private:
    bool FOuter;
};

bool OperationRunning();
// What closing the window does to an operation of Kind working on Subject.
QString OperationCloseText(TOperationKind Kind, const QString& Subject);
// What closing the window does to the running operation, as the close question says it;
// empty while none runs. CurrentSubject names the ESC an operation without its own subject
// works on now ("ESC#2").
QString RunningOperationCloseText(const std::function<QString()>& CurrentSubject);
