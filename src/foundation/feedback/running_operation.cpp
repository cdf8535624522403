/*
 * Records, in one file-level optional, the operation the user started, and builds the
 * close-question text for it. A TRunningOperation scope fills the record only when none is set.
 * That outer scope also creates a TCancelOnlyInput and, on destruction, releases it before
 * clearing the record. Scopes created while one is running change nothing, so the outermost
 * operation stays named. RunningOperationCloseText reads the record and passes its kind and
 * subject to OperationCloseText.
 */
#include "foundation/feedback/running_operation.h"

#include "foundation/feedback/cancel_only_input.h"
#include "foundation/util/string_format.h"

#include <optional>

namespace {

struct TRunning {
    TOperationKind Kind;
    QString Subject;
};

// Empty when no operation runs; only the outer TRunningOperation sets and clears it.
std::optional<TRunning> Running;

}  // namespace

QString OperationCloseText(TOperationKind Kind, const QString& Subject) {
    switch (Kind) {
        case TOperationKind::ArduinoFlash:
            return FormatStr(QStringLiteral("A flash of the Arduino at %s is running. Closing "
                                            "cancels it; the Arduino must then be flashed again."),
                             {Subject});
        case TOperationKind::EscFlash:
            return FormatStr(QStringLiteral("A flash of %s is running. Closing cancels it; the ESC "
                                            "must then be flashed again."),
                             {Subject});
        case TOperationKind::Verify:
            return FormatStr(QStringLiteral("A verify of %s is running. Closing cancels it; "
                                            "nothing has been written."),
                             {Subject});
        case TOperationKind::SetupRead:
            return FormatStr(QStringLiteral("A settings read of %s is running. Closing cancels "
                                            "it; nothing has been written."),
                             {Subject});
        case TOperationKind::SetupWrite:
            return FormatStr(QStringLiteral("A settings write to %s is running. Closing stops it "
                                            "after that ESC; every ESC keeps whole settings, old "
                                            "or new."),
                             {Subject});
        case TOperationKind::Check:
            return QStringLiteral(
                "A check of the ESCs is running. Closing cancels it; nothing has "
                "been written.");
        case TOperationKind::Connect:
            return QStringLiteral(
                "A connection to the interface is being made. Closing cancels "
                "it.");
        case TOperationKind::MotorTest:
            return QStringLiteral("A motor test is running. Closing stops the motors.");
        case TOperationKind::ServerRequest:
            return QStringLiteral(
                "A request to the update server is running. Closing cancels "
                "it.");
    }
    // Reached only for a value outside the enumerators, which gives an empty text.
    return QString();
}

// FOuter is true only when no operation is recorded, so an inner scope records nothing and creates
// no input filter.
TRunningOperation::TRunningOperation(TOperationKind Kind, const QString& Subject)
    : FOuter(!Running) {
    if (!FOuter)
        return;
    Running = TRunning{Kind, Subject};
    FOnlyCancel = std::make_unique<TCancelOnlyInput>();
}

// Only the outer scope undoes its work: the input filter is released first, then the record.
TRunningOperation::~TRunningOperation() {
    if (!FOuter)
        return;
    FOnlyCancel.reset();
    Running.reset();
}

bool OperationRunning() {
    return Running.has_value();
}

QString RunningOperationCloseText(const std::function<QString()>& CurrentSubject) {
    if (!Running)
        return QString();
    // The provider is asked only when the operation stored no subject and a provider was given;
    // otherwise the stored subject is used, even if it is empty.
    const QString Subject =
        Running->Subject.isEmpty() && CurrentSubject ? CurrentSubject() : Running->Subject;
    return OperationCloseText(Running->Kind, Subject);
}
