#pragma once

#include <functional>

// Runs Step on the GUI thread and waits for it when SyncToGui is set and the caller is another
// thread; otherwise runs it here.
void RunOnGuiThread(bool SyncToGui, const std::function<void()>& Step);
