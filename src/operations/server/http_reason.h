#pragma once

#include <QString>

#include <cstdint>

// The standard reason phrase of an HTTP status code ("Not Found" for 404); "HTTP status %d" for a
// code without one.
QString HttpReasonPhrase(int32_t Code);
