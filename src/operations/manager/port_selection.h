#pragma once

// The port lists and choices of the manager (port_selection.cpp).

#include <QStringList>

// Baud-rate choices, as decimal texts.
const QStringList& StandardBaudrateList();
const QStringList& FlightCtrlBaudrateList();
const QStringList& ExtendedBaudrateList();
