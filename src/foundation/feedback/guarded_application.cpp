#include "foundation/feedback/guarded_application.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/silent_abort.h"

#include <QtGlobal>

namespace {

const QString sUnknownException = QStringLiteral("Unknown error");

// Showing the box runs a nested event loop; should even that fail, the message goes to the
// console, since nothing may leave the handler.
void ShowException(const QString& Message) {
    try {
        ShowErrorMsg(Message);
    } catch (...) {
        qCritical("%s", qUtf8Printable(Message));
    }
}

}  // namespace

bool DeliverGuarded(const std::function<bool()>& Deliver) {
    try {
        return Deliver();
    } catch (const EAbort&) {
    } catch (const std::exception& E) {
        ShowException(QString::fromUtf8(E.what()));
    } catch (...) {
        ShowException(sUnknownException);
    }
    return false;
}

bool TVorlekApplication::notify(QObject* Receiver, QEvent* Event) {
    return DeliverGuarded([&] {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (...) {
            qCritical("An exception passed through Qt's event delivery to %s",
                      Receiver ? Receiver->metaObject()->className() : "nothing");
            throw;
        }
    });
}
