// A stand-in for the hidapi library that plays an FVT USB linker: it exports the library's
// functions with the library's record layout, answers "CONN", queues input reports with
// delays, captures output reports and fails on request.

#include "hidstub/hid_stub_control.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

// The library's enumeration record, laid out as the library lays it out.
struct hid_device_info {
    char* path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t* serial_number;
    unsigned short release_number;
    wchar_t* manufacturer_string;
    wchar_t* product_string;
    unsigned short usage_page;
    unsigned short usage;
    int interface_number;
    hid_device_info* next;
    int bus_type;
};

// Each handle the library hands out: Device points into the scenario's device deque, Open turns
// false on hid_close or Reset, and Error holds the text hid_error gives for this handle after a
// failed write, read or unsupported call.
struct hid_device_ {
    const HidStub::TDevice* Device = nullptr;
    bool Open = false;
    std::wstring Error;
};
using hid_device = hid_device_;

namespace {

using namespace std::chrono;

// A write equal to these five bytes, byte for byte and no longer, queues ConnectAnswer at once,
// unless ConnectAnswer was set empty.
const uint8_t ConnectCommand[] = {0xFD, 'C', 'O', 'N', 'N'};
// Report id, payload length 8, answer id 0xD7 and the version 1.02_230115.
const HidStub::TBytes DefaultConnectAnswer = {0x01, 8, 0xD7, 1, 0, 2, 0, 23, 1, 15};

// An input report and the earliest time a read may take it.
struct TPendingReport {
    steady_clock::time_point Due;
    HidStub::TBytes Bytes;
};

// What a test sets up and what the library records; Reset brings all of it back to this start.
struct TScenario {
    // A deque, so pointers held by open handles stay valid as AddDevice appends more devices.
    std::deque<HidStub::TDevice> Devices;
    // Kept in order of Due by QueueReport, so only the front needs checking.
    std::deque<TPendingReport> Input;
    std::vector<HidStub::TBytes> Writes;
    HidStub::TBytes ConnectAnswer = DefaultConnectAnswer;
    std::function<void(const HidStub::TBytes&)> WriteHandler;
    std::wstring GlobalError;
    int InitCalls = 0;
    int ExitCalls = 0;
    int Misuses = 0;
    bool FailInit = false;
    bool FailExit = false;
    int FailOpenErrno = 0;
    // When N > 0, the Nth later write fails and later ones succeed again. For example, with 2 the
    // first write takes it to 1 and succeeds, the second takes it to 0 and fails.
    int FailWriteCountdown = 0;
    int FailReads = 0;
    // When above zero, each read waits this long whatever arrives, then makes one attempt to take
    // a report.
    int HoldReadsMs = 0;
};

// The lock, condition and handles sit outside TScenario, so Reset's assignment of a fresh
// TScenario leaves them in place.
struct TState : TScenario {
    std::mutex Lock;
    std::condition_variable Changed;
    // Handles live as long as the library, so a late call on a closed one is caught, not UB.
    std::deque<std::unique_ptr<hid_device>> Handles;
};

// A function-local static, built on first use by whichever thread calls first.
TState& State() {
    static TState Instance;
    return Instance;
}

// With the lock held: a handle that may be used.
bool Usable(TState& S, hid_device* Device) {
    for (const auto& Handle : S.Handles)
        if (Handle.get() == Device && Handle->Open)
            return true;
    ++S.Misuses;
    return false;
}

// Allocated with new[], which is why hid_free_enumeration releases these with delete[], while path
// comes from strdup and is released with free.
wchar_t* CopyWide(const std::wstring& Text) {
    auto* Copy = new wchar_t[Text.size() + 1];
    std::copy(Text.begin(), Text.end(), Copy);
    Copy[Text.size()] = 0;
    return Copy;
}

hid_device* OpenDevice(TState& S, const HidStub::TDevice* Device) {
    // With no matching device errno is ENOENT even when FailOpenErrno is set. FailOpenErrno fails
    // only opens that found their device.
    if (S.FailOpenErrno != 0 || !Device) {
        errno = Device ? S.FailOpenErrno : ENOENT;
        S.GlobalError = L"stub: cannot open the device";
        return nullptr;
    }
    S.Handles.push_back(std::make_unique<hid_device>());
    hid_device* Handle = S.Handles.back().get();
    Handle->Device = Device;
    Handle->Open = true;
    return Handle;
}

// Copies at most MaxLength - 1 characters and always terminates the copy. For example, "FVT" with
// MaxLength 3 gives "FV". MaxLength 0 fails, since there is no room for the terminator.
int CopyString(hid_device* Device, wchar_t* Text, size_t MaxLength,
               std::wstring HidStub::TDevice::*Field) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (!Usable(S, Device) || MaxLength == 0)
        return -1;
    const std::wstring& Value = Device->Device->*Field;
    const size_t Count = std::min(Value.size(), MaxLength - 1);
    std::copy(Value.begin(), Value.begin() + static_cast<long>(Count), Text);
    Text[Count] = 0;
    return 0;
}

// With the lock held: takes the first report that is due into Data.
[[maybe_unused]] int TakeReport(TState& S, unsigned char* Data, size_t Length) {
    // A report whose Due has not come yet blocks every report behind it. A report longer than
    // Length is cut to Length and the rest is lost.
    if (S.Input.empty() || S.Input.front().Due > steady_clock::now())
        return 0;
    const HidStub::TBytes Report = S.Input.front().Bytes;
    S.Input.pop_front();
    const size_t Count = std::min(Report.size(), Length);
    std::memcpy(Data, Report.data(), Count);
    return static_cast<int>(Count);
}

void QueueReport(TState& S, const HidStub::TBytes& Report, int DelayMs) {
    // The due time is at least DelayMs after the last queued report's, so replies keep their
    // order. For example, if the last is due 50 ms from now, a report queued with delay 20 is due
    // 70 ms from now. A negative delay counts as zero.
    auto Due = steady_clock::now() + milliseconds(std::max(DelayMs, 0));
    if (!S.Input.empty())
        Due = std::max(Due, S.Input.back().Due + milliseconds(std::max(DelayMs, 0)));
    S.Input.push_back({Due, Report});
    // Wakes readers waiting in hid_read_timeout so they re-check the front.
    S.Changed.notify_all();
}

}  // namespace

extern "C" {

int hid_init() {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    ++S.InitCalls;
    return S.FailInit ? -1 : 0;
}

int hid_exit() {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    ++S.ExitCalls;
    return S.FailExit ? -1 : 0;
}

hid_device_info* hid_enumerate(unsigned short VendorId, unsigned short ProductId) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    hid_device_info* First = nullptr;
    hid_device_info** Link = &First;
    for (const HidStub::TDevice& Device : S.Devices) {
        // A zero vendor or product matches every device. Matches are linked in the order of
        // Devices through the tail pointer Link.
        if ((VendorId && Device.Vendor != VendorId) || (ProductId && Device.Product != ProductId))
            continue;
        // The braces zero every field, so interface_number, bus_type and the final next stay zero.
        auto* Info = new hid_device_info{};
        Info->path = strdup(Device.Path.c_str());
        Info->vendor_id = Device.Vendor;
        Info->product_id = Device.Product;
        Info->serial_number = CopyWide(Device.SerialNumber);
        Info->release_number = Device.ReleaseNumber;
        Info->manufacturer_string = CopyWide(Device.Manufacturer);
        Info->product_string = CopyWide(Device.ProductName);
        Info->usage_page = Device.UsagePage;
        Info->usage = Device.Usage;
        *Link = Info;
        Link = &Info->next;
    }
    return First;
}

void hid_free_enumeration(hid_device_info* Devices) {
    while (Devices) {
        hid_device_info* Next = Devices->next;
        free(Devices->path);
        delete[] Devices->serial_number;
        delete[] Devices->manufacturer_string;
        delete[] Devices->product_string;
        delete Devices;
        Devices = Next;
    }
}

hid_device* hid_open(unsigned short VendorId, unsigned short ProductId,
                     const wchar_t* SerialNumber) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // The first matching device is opened. A null serial number matches any device.
    for (const HidStub::TDevice& Device : S.Devices)
        if (Device.Vendor == VendorId && Device.Product == ProductId &&
            (!SerialNumber || Device.SerialNumber == SerialNumber))
            return OpenDevice(S, &Device);
    return OpenDevice(S, nullptr);
}

hid_device* hid_open_path(const char* Path) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    for (const HidStub::TDevice& Device : S.Devices)
        if (Device.Path == Path)
            return OpenDevice(S, &Device);
    return OpenDevice(S, nullptr);
}

int hid_write(hid_device* Device, const unsigned char* Data, size_t Length) {
    TState& S = State();
    std::function<void(const HidStub::TBytes&)> Handler;
    const HidStub::TBytes Report(Data, Data + Length);
    {
        std::lock_guard<std::mutex> Guard(S.Lock);
        if (!Usable(S, Device))
            return -1;
        // Usable is checked first, so a call on a bad handle does not use up the countdown. The
        // failing write is not recorded in Writes.
        if (S.FailWriteCountdown > 0 && --S.FailWriteCountdown == 0) {
            Device->Error = L"stub: write failed";
            return -1;
        }
        S.Writes.push_back(Report);
        if (Length == sizeof(ConnectCommand) &&
            std::equal(Data, Data + Length, std::begin(ConnectCommand)) && !S.ConnectAnswer.empty())
            QueueReport(S, S.ConnectAnswer, 0);
        // The handler is copied here and called after the lock is released, so it may call
        // QueueInput or other HidStub functions without deadlocking on the mutex.
        Handler = S.WriteHandler;
    }
    if (Handler)
        Handler(Report);
    return static_cast<int>(Length);
}

#ifndef HIDSTUB_INCOMPLETE
int hid_read_timeout(hid_device* Device, unsigned char* Data, size_t Length, int Milliseconds) {
    TState& S = State();
    std::unique_lock<std::mutex> Guard(S.Lock);
    if (!Usable(S, Device))
        return -1;
    // Each failing read uses up one of FailReads and leaves queued input untouched.
    if (S.FailReads > 0) {
        --S.FailReads;
        Device->Error = L"stub: read failed";
        return -1;
    }
    if (S.HoldReadsMs > 0) {
        // The predicate is always false, so the wait ends only at its timeout, and notifications
        // do not cut it short.
        S.Changed.wait_for(Guard, milliseconds(S.HoldReadsMs), [] { return false; });
        // A handle closed during the hold makes the read fail.
        return Usable(S, Device) ? TakeReport(S, Data, Length) : -1;
    }
    const auto Deadline = steady_clock::now() + milliseconds(std::max(Milliseconds, 0));
    for (;;) {
        // Re-checked after every wake, so hid_close, which notifies Changed, ends a read blocked
        // on another thread with -1.
        if (!Usable(S, Device))
            return -1;
        const int Count = TakeReport(S, Data, Length);
        if (Count > 0)
            return Count;
        auto Wake = S.Input.empty() ? Deadline : std::min(Deadline, S.Input.front().Due);
        // A negative timeout waits for input without limit, sleeping up to an hour at a time and
        // looping.
        if (Milliseconds < 0 && S.Input.empty())
            Wake = steady_clock::now() + hours(1);
        // With Milliseconds 0 the deadline is already reached, so a read returns 0 at once when
        // nothing is due.
        if (Milliseconds >= 0 && steady_clock::now() >= Deadline)
            return 0;
        S.Changed.wait_until(Guard, Wake);
    }
}
#endif

int hid_read(hid_device* Device, unsigned char* Data, size_t Length) {
#ifndef HIDSTUB_INCOMPLETE
    // A timeout of -1 blocks until a report is due or the handle closes.
    return hid_read_timeout(Device, Data, Length, -1);
#else
    (void)Device;
    (void)Data;
    (void)Length;
    return -1;
#endif
}

// The flag is ignored; hid_read still blocks.
int hid_set_nonblocking(hid_device* Device, int) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return Usable(S, Device) ? 0 : -1;
}

// Accepted and reported as fully sent, though nothing is recorded.
int hid_send_feature_report(hid_device* Device, const unsigned char*, size_t Length) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return Usable(S, Device) ? static_cast<int>(Length) : -1;
}

int hid_get_feature_report(hid_device* Device, unsigned char*, size_t) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // The handle's error text is set only on a usable handle. The call fails either way.
    if (Usable(S, Device))
        Device->Error = L"stub: no feature reports";
    return -1;
}

void hid_close(hid_device* Device) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Closing an already closed handle is counted as a misuse. Notifying lets blocked reads see
    // the close.
    if (Usable(S, Device))
        Device->Open = false;
    S.Changed.notify_all();
}

int hid_get_manufacturer_string(hid_device* Device, wchar_t* Text, size_t MaxLength) {
    return CopyString(Device, Text, MaxLength, &HidStub::TDevice::Manufacturer);
}

int hid_get_product_string(hid_device* Device, wchar_t* Text, size_t MaxLength) {
    return CopyString(Device, Text, MaxLength, &HidStub::TDevice::ProductName);
}

int hid_get_serial_number_string(hid_device* Device, wchar_t* Text, size_t MaxLength) {
    return CopyString(Device, Text, MaxLength, &HidStub::TDevice::SerialNumber);
}

int hid_get_indexed_string(hid_device* Device, int, wchar_t*, size_t) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (Usable(S, Device))
        Device->Error = L"stub: no indexed strings";
    return -1;
}

const wchar_t* hid_error(hid_device* Device) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // A null handle gives the error from the last failed open.
    if (!Device)
        return S.GlobalError.c_str();
    // Asking for the error of a closed handle also counts as a misuse.
    return Usable(S, Device) ? Device->Error.c_str() : L"stub: closed handle";
}

}  // extern "C"

namespace HidStub {

void Reset() {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Closing the handles first is needed because the reset empties Devices. Their Device pointers
    // would dangle, but Usable now rejects them before they are used.
    for (const auto& Handle : S.Handles)
        Handle->Open = false;
    static_cast<TScenario&>(S) = TScenario();
    S.Changed.notify_all();
}

void AddDevice(const TDevice& Device) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Devices.push_back(Device);
}

void AddLinker(const std::string& Path) {
    TDevice Linker;
    Linker.Path = Path;
    Linker.Vendor = 0x10C4;
    Linker.Product = 0x8468;
    Linker.Manufacturer = L"FVT";
    Linker.ProductName = L"FVT USB Linker";
    AddDevice(Linker);
}

#define HIDSTUB_GETTER(Name)                       \
    int Name() {                                   \
        TState& S = State();                       \
        std::lock_guard<std::mutex> Guard(S.Lock); \
        return S.Name;                             \
    }
// Each getter reads its counter under the lock.
HIDSTUB_GETTER(InitCalls)
HIDSTUB_GETTER(ExitCalls)
HIDSTUB_GETTER(Misuses)
#undef HIDSTUB_GETTER

int OpenHandles() {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Closed handles stay in Handles, so this counts only those still open.
    return static_cast<int>(std::count_if(S.Handles.begin(), S.Handles.end(),
                                          [](const auto& Handle) { return Handle->Open; }));
}

#define HIDSTUB_SETTER(Name, Type, Field)          \
    void Name(Type Value) {                        \
        TState& S = State();                       \
        std::lock_guard<std::mutex> Guard(S.Lock); \
        S.Field = Value;                           \
    }
// FailOpen takes the errno that later opens of found devices report; nonzero fails every such
// open.
HIDSTUB_SETTER(FailInit, bool, FailInit)
HIDSTUB_SETTER(FailExit, bool, FailExit)
HIDSTUB_SETTER(FailOpen, int, FailOpenErrno)
HIDSTUB_SETTER(FailWrite, int, FailWriteCountdown)
HIDSTUB_SETTER(FailReads, int, FailReads)
HIDSTUB_SETTER(HoldReads, int, HoldReadsMs)
HIDSTUB_SETTER(SetConnectAnswer, const TBytes&, ConnectAnswer)
#undef HIDSTUB_SETTER

void QueueInput(const TBytes& Report, int DelayMs) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Goes through QueueReport, so reports queued here follow connect answers in order of due
    // time.
    QueueReport(S, Report, DelayMs);
}

std::vector<TBytes> Writes() {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Returns a copy taken under the lock, so a test can inspect it while writes continue.
    return S.Writes;
}

void ForgetWrites() {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Writes.clear();
}

// Runs after each successful write, outside the lock, on the writing thread.
void SetWriteHandler(std::function<void(const TBytes& Report)> Handler) {
    TState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.WriteHandler = std::move(Handler);
}

}  // namespace HidStub
