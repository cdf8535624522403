/*
 * Without an application object, or when already on its thread, Step runs here; otherwise the
 * caller blocks until the GUI thread has run it.
 */
#include "operations/server/gui_thread_call.h"

#include <QCoreApplication>
#include <QThread>

void RunOnGuiThread(bool SyncToGui, const std::function<void()>& Step) {
    QCoreApplication* App = QCoreApplication::instance();
    if (SyncToGui && App && QThread::currentThread() != App->thread())
        QMetaObject::invokeMethod(App, Step, Qt::BlockingQueuedConnection);
    else
        Step();
}
