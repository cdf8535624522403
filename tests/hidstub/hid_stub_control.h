#pragma once

// The control side of the stand-in HID library: a test links the library, scripts the FVT USB
// linker it plays, and points the program's loader at the same file. Everything here is safe
// from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace HidStub {

using TBytes = std::vector<uint8_t>;

struct TDevice {
    std::string Path;
    uint16_t Vendor = 0;
    uint16_t Product = 0;
    uint16_t ReleaseNumber = 0;
    std::wstring SerialNumber;
    std::wstring Manufacturer;
    std::wstring ProductName;
    uint16_t UsagePage = 0;
    uint16_t Usage = 0;
};

// Forgets devices, reports, writes, counters and failures; every handle counts as closed.
void Reset();
void AddDevice(const TDevice& Device);
// Adds an FVT USB linker at Path.
void AddLinker(const std::string& Path);

int InitCalls();
int ExitCalls();
int OpenHandles();
// Calls made with a handle that was closed or never opened.
int Misuses();

// The next initialisations / shut-downs fail.
void FailInit(bool Fail);
void FailExit(bool Fail);
// Opening fails with this system error (0: opening works).
void FailOpen(int Errno);
// The Nth write from now (1 = the next one) fails.
void FailWrite(int Nth);
// The next Count reads fail.
void FailReads(int Count);
// Every read blocks this long before it looks for a report, whatever its own time-out.
void HoldReads(int Ms);

// An input report, readable DelayMs after the report queued before it (or after now).
void QueueInput(const TBytes& Report, int DelayMs = 0);
// The input report queued whenever the "CONN" command arrives; an empty one queues nothing.
void SetConnectAnswer(const TBytes& Report);
// Every output report written, in order.
std::vector<TBytes> Writes();
void ForgetWrites();
// Called (outside the library's lock) with every output report.
void SetWriteHandler(std::function<void(const TBytes& Report)> Handler);

}  // namespace HidStub
