#pragma once

// The two events every ESC link raises towards the interface manager, which assigns both. An
// unassigned (empty) event is simply not raised.

#include <functional>

class QObject;

// Activity of a link, for send and receive indicators. Data_write: the operation changes the
// device (erase, program, setup write), false for reads, verifies, keep-alives, connects and
// restarts. Data_on: true when the operation begins, false when it ends; nested operations raise
// nested pairs.
using TDeviceDataFlow = std::function<void(bool Data_write, bool Data_on)>;

// A link has lost its device (the port or the ESC is gone); Sender is the link object.
using TInterfaceConnectionLostEvent = std::function<void(QObject* Sender)>;
