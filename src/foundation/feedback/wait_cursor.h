#pragma once

// The nesting wait cursor: nested long operations show the hourglass until the outermost ends.

#include <cstdint>

void BeginWaitCursor();
// An end without a begin is not refused: the count goes below zero, and the hourglass shows
// again only when begins outnumber ends.
void EndWaitCursor();
int32_t WaitCursorCount();

// The hourglass for the rest of a scope, also when an error or the silent abort leaves it.
class TWaitCursorScope {
  public:
    TWaitCursorScope() { BeginWaitCursor(); }
    ~TWaitCursorScope() { EndWaitCursor(); }
    TWaitCursorScope(const TWaitCursorScope&) = delete;
    TWaitCursorScope& operator=(const TWaitCursorScope&) = delete;
};
