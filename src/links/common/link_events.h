#pragma once

// The two events every ESC link raises towards the interface manager, which assigns them.

#include <functional>

class QObject;

// Activity of a link, for send and receive indicators: Data_write for operations that change
// the device (erase, program, setup write); Data_on when the operation begins, off when it ends.
using TDeviceDataFlow = std::function<void(bool Data_write, bool Data_on)>;

// A link has lost its device; Sender is the link object.
using TInterfaceConnectionLostEvent = std::function<void(QObject* Sender)>;
