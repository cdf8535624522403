#pragma once

#include <QObject>

#include <functional>

// Raised by a link when its port or its device is gone; Sender is the link.
using TInterfaceConnectionLostEvent = std::function<void(QObject* Sender)>;
