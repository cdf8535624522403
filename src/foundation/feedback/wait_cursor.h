#pragma once

// The nesting wait cursor: nested long operations show the hourglass until the outermost ends.

#include <cstdint>

void BeginWaitCursor();
// An end without a begin is not refused: the count goes below zero, and the hourglass shows
// again only when begins outnumber ends.
void EndWaitCursor();
int32_t WaitCursorCount();
