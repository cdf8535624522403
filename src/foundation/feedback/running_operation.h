#pragma once

// What the user started and is still running, so that the close question can say which operation
// closing ends and what that leaves behind. An operation names itself with a scope for as long as
// it runs; one started inside another (a verify inside a flash, a server request inside a flash)
// leaves the outer one named. While the outer one runs, the user's input is held back to its
// display's Cancel and the boxes it asks (cancel_only_input): a press that reached another action's
// button inside its waits would start that action inside it, on the same line.
//
//   const TRunningOperation Running(TOperationKind::EscFlash);

#include <QString>

#include <functional>
#include <memory>

class TCancelOnlyInput;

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
    std::unique_ptr<TCancelOnlyInput> FOnlyCancel;
};

bool OperationRunning();
// What closing the window does to an operation of Kind working on Subject.
QString OperationCloseText(TOperationKind Kind, const QString& Subject);
// What closing the window does to the running operation, as the close question says it;
// empty while none runs. CurrentSubject names the ESC an operation without its own subject
// works on now ("ESC#2").
QString RunningOperationCloseText(const std::function<QString()>& CurrentSubject);
