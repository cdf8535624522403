/*
 * Runs a pseudo-terminal line for tests. The constructor opens the master side, keeps its own
 * handle on the slave, links the slave node under a path and starts a thread in Serve. Serve polls
 * the master and a wake pipe, passes each chunk read to the peer through DrainLine, and writes
 * sends once they are due through WriteDueSends. Shared fields are guarded by FLock, and every
 * change of what the device owes first runs CountOwedTo, so FOwedMs adds up span by span. Other
 * threads change state and then call Wake; the destructor stops, wakes and joins the thread before
 * closing handles.
 */
#include "sim/pty_rig.h"

// termios2 (custom speeds) lives in the kernel headers, which clash with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

constexpr int ChunkSize = 4096;
const char TempDirPattern[] = "/tmp/vorlek_rig_XXXXXX";
// Appended to the temporary folder's path; the leading slash makes it an entry inside that folder.
const char LinkName[] = "/ttySIM0";

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Turns off all input, output and local processing, keeps the speed bits and sets 8-bit characters
// with the receiver on and modem lines ignored; the zeroed control characters make reads return at
// once with what is there. Gives up silently if the settings cannot be read.
void MakeRaw(int Handle) {
    struct termios2 Settings;
    if (ioctl(Handle, TCGETS2, &Settings) < 0)
        return;
    Settings.c_iflag = 0;
    Settings.c_oflag = 0;
    Settings.c_lflag = 0;
    Settings.c_cflag = (Settings.c_cflag & CBAUD) | CS8 | CREAD | CLOCAL;
    std::fill(std::begin(Settings.c_cc), std::end(Settings.c_cc), 0);
    ioctl(Handle, TCSETS2, &Settings);
}

// Marks the handle -1 after closing, so a second call does nothing and the FMaster < 0 checks see
// the line as closed.
void CloseHandle(int& Handle) {
    if (Handle >= 0)
        ::close(Handle);
    Handle = -1;
}

}  // namespace

TPtyRig::TPtyRig(std::shared_ptr<TSimPeer> Peer, const QString& LinkPath) : FPeer(std::move(Peer)) {
    // Non-blocking, so the read loop in DrainLine and the write loop in WriteDueSends end on an
    // empty or full line instead of stalling the thread.
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        throw std::runtime_error("pseudo-terminal not available");
    char Name[128];
    if (ptsname_r(FMaster, Name, sizeof(Name)) != 0)
        throw std::runtime_error("pseudo-terminal has no name");
    FSlavePath = QString::fromLocal8Bit(Name);
    FSlaveKeeper = ::open(Name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    MakeRaw(FMaster);
    MakeRaw(FSlaveKeeper);

    if (LinkPath.isEmpty()) {
        // mkdtemp rewrites the XXXXXX in place, so it works on a writable copy of the pattern.
        char Dir[sizeof(TempDirPattern)];
        std::copy(std::begin(TempDirPattern), std::end(TempDirPattern), Dir);
        if (!mkdtemp(Dir))
            throw std::runtime_error("no temporary folder for the rig");
        FTempDir = QString::fromLocal8Bit(Dir);
        FLinkPath = FTempDir + QLatin1String(LinkName);
    } else {
        FLinkPath = LinkPath;
    }
    // An entry already present at FLinkPath makes symlink fail and the constructor throw.
    if (symlink(Name, QFile::encodeName(FLinkPath).constData()) != 0)
        throw std::runtime_error("cannot link the pseudo-terminal");

    int Wake[2];
    if (pipe2(Wake, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("no wake pipe");
    FWakeRead = Wake[0];
    FWakeWrite = Wake[1];
    // Owed time counts from here, the start of the rig.
    FOwedCountedToMs = NowMs();
    // Started last, once every field Serve reads is set.
    FThread = std::thread(&TPtyRig::Serve, this);
}

TPtyRig::~TPtyRig() {
    {
        // FStop is set under the lock before the wake, so Serve sees it on its next pass; the join
        // comes before CloseLine so the thread no longer touches the handles.
        std::lock_guard<std::mutex> Guard(FLock);
        FStop = true;
    }
    Wake();
    FThread.join();
    CloseLine();
    CloseHandle(FWakeRead);
    CloseHandle(FWakeWrite);
    unlink(QFile::encodeName(FLinkPath).constData());
    if (!FTempDir.isEmpty())
        rmdir(QFile::encodeName(FTempDir).constData());
}

void TPtyRig::Wake() {
    const char Byte = 0;
    // A full pipe already holds a wake-up for Serve, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t Ignored = ::write(FWakeWrite, &Byte, 1);
}

void TPtyRig::Send(const QByteArray& Bytes, int DelayMs) {
    Queue(Bytes, DelayMs, true);
}

void TPtyRig::SendAfter(const QByteArray& Bytes, int DelayMs) {
    Queue(Bytes, DelayMs, false);
}

// Bytes never overtake those queued before them.
void TPtyRig::Queue(const QByteArray& Bytes, int DelayMs, bool AfterQueued) {
    DelayMs = std::max(DelayMs, 0);
    {
        std::lock_guard<std::mutex> Guard(FLock);
        const int64_t Now = NowMs();
        // Counted before FSends changes, since the front send's due time decides what is owed.
        CountOwedTo(Now);
        // With the last send due at 1000, now 900 and DelayMs 50: Send gives max(950, 1050) =
        // 1050, SendAfter gives max(950, 1000) = 1000.
        int64_t Due = Now + DelayMs;
        if (!FSends.empty())
            Due = std::max(Due, FSends.back().DueMs + (AfterQueued ? DelayMs : 0));
        FSends.push_back({Due, Bytes});
    }
    Wake();
}

void TPtyRig::CancelSends() {
    std::lock_guard<std::mutex> Guard(FLock);
    // Counted first, so the time the dropped sends were due still counts.
    CountOwedTo(NowMs());
    FSends.clear();
}

QByteArray TPtyRig::Received() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FReceived;
}

QByteArray TPtyRig::TakeReceived() {
    std::lock_guard<std::mutex> Guard(FLock);
    QByteArray Result;
    Result.swap(FReceived);
    return Result;
}

bool TPtyRig::WaitForReceived(int Count, int TimeoutMs) const {
    std::unique_lock<std::mutex> Guard(FLock);
    // DrainLine notifies FArrived after each append, and the predicate is checked under the lock.
    return FArrived.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                             [&] { return FReceived.size() >= Count; });
}

void TPtyRig::Unplug() {
    // On the rig's own thread (a peer inside Receive) the line is closed at once, since waiting
    // for Serve there would never end; other threads leave a request for Serve and wait until
    // CloseLine sets FUnplugged.
    if (std::this_thread::get_id() == FThread.get_id()) {
        std::lock_guard<std::mutex> Guard(FLock);
        CloseLine();
        return;
    }
    std::unique_lock<std::mutex> Guard(FLock);
    FUnplugRequested = true;
    Guard.unlock();
    Wake();
    Guard.lock();
    FArrived.wait(Guard, [&] { return FUnplugged; });
}

void TPtyRig::RemoveLink() {
    unlink(QFile::encodeName(FLinkPath).constData());
}

bool TPtyRig::Unplugged() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FUnplugged;
}

bool TPtyRig::OwesTheLine() const {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FMaster < 0)
        return false;
    int Unread = 0;
    // FIONREAD on the master counts bytes the program wrote that the rig has not read yet.
    const bool Unanswered = ioctl(FMaster, FIONREAD, &Unread) == 0 && Unread > 0;
    return Unanswered || OwesNow(NowMs());
}

// Called with FLock held.
bool TPtyRig::OwesNow(int64_t Now) const {
    // Owed at Now means owed during the millisecond from Now on.
    return OwedBetween(Now, Now + 1) > 0;
}

// Called with FLock held, for a span in which the rig's state stays as it is now: the device owes
// the line all along while the peer serves or bytes wait for the line to take them, until bytes
// still on their way have arrived (or their bound ran out), and from the moment its next send is
// due.
int64_t TPtyRig::OwedBetween(int64_t From, int64_t To) const {
    const int64_t Span = std::max<int64_t>(To - From, 0);
    if (FMaster < 0)
        return 0;
    // While the peer holds bytes or bytes wait for the line, the whole span is owed.
    if (FServing || !FOutPending.isEmpty())
        return Span;
    // Ending at From means nothing is in transit; each count mismatch holds it open until
    // TransitBoundMs after that end's last write.
    int64_t TransitEnds = From;
    if (FProgramWrote > FTakenIn)
        TransitEnds = std::max(TransitEnds, FProgramWroteAtMs + TransitBoundMs);
    if (FSentOut > FProgramRead)
        TransitEnds = std::max(TransitEnds, FSentOutAtMs + TransitBoundMs);
    const int64_t InTransit = std::clamp<int64_t>(TransitEnds - From, 0, Span);
    // The part of the span from the front send's due time on: a send due before From covers it
    // all, one due after To none. For From 0, To 100, transit to 30 and a send due at 60: 30 + 40
    // = 70 owed.
    const int64_t SendDue =
        FSends.empty() ? 0 : To - std::clamp<int64_t>(FSends.front().DueMs, From, To);
    // The two spans start at From and end at To: where they meet, they cover it all.
    return std::min(InTransit + SendDue, Span);
}

// Called with FLock held, before every change of what the device owes.
void TPtyRig::CountOwedTo(int64_t Now) {
    // Empty or backward spans are skipped, so FOwedMs never falls and no span is counted twice.
    if (Now <= FOwedCountedToMs)
        return;
    FOwedMs += OwedBetween(FOwedCountedToMs, Now);
    FOwedCountedToMs = Now;
}

void TPtyRig::ProgramMoved(int64_t Written, int64_t Read) {
    std::lock_guard<std::mutex> Guard(FLock);
    const int64_t Now = NowMs();
    CountOwedTo(Now);
    // Only writes restart the transit bound; a read alone leaves FProgramWroteAtMs as it was.
    if (Written > 0) {
        FProgramWrote += Written;
        FProgramWroteAtMs = Now;
    }
    FProgramRead += Read;
}

void TPtyRig::CountProgramFromNow() {
    std::lock_guard<std::mutex> Guard(FLock);
    CountOwedTo(NowMs());
    // Level counts make both transit tests in OwedBetween false, so earlier bytes stop counting as
    // in transit.
    FProgramWrote = FTakenIn;
    FProgramRead = FSentOut;
}

int64_t TPtyRig::OwedMs() {
    std::lock_guard<std::mutex> Guard(FLock);
    CountOwedTo(NowMs());
    return FOwedMs;
}

uint32_t TPtyRig::LineBaudrate() const {
    std::lock_guard<std::mutex> Guard(FLock);
    struct termios2 Settings;
    if (FSlaveKeeper < 0 || ioctl(FSlaveKeeper, TCGETS2, &Settings) < 0)
        return 0;
    // termios2 gives the output speed in bit/s, custom speeds included; 0 when the line is closed
    // or the query fails.
    return Settings.c_ospeed;
}

// Called with FLock held (or from the destructor after the thread has ended).
void TPtyRig::CloseLine() {
    // The node goes with the line: a freed /dev/pts number is soon reused by another test's
    // rig, and a link left behind would lead the program to that other device.
    unlink(QFile::encodeName(FLinkPath).constData());
    // Counted before closing, because OwedBetween gives 0 once FMaster is -1.
    CountOwedTo(NowMs());
    CloseHandle(FMaster);
    CloseHandle(FSlaveKeeper);
    FSends.clear();
    FOutPending.clear();
    FUnplugged = true;
    // Wakes the wait in Unplug along with any WaitForReceived.
    FArrived.notify_all();
}

int TPtyRig::NextWaitMs() {
    if (FSends.empty())
        return -1;
    // The poll timeout: -1 waits with no limit when nothing is queued, 0 when the front send is
    // overdue.
    return static_cast<int>(std::max<int64_t>(FSends.front().DueMs - NowMs(), 0));
}

void TPtyRig::Serve() {
    for (;;) {
        // The second slot keeps fd -1 while the line is closed, which poll skips, so only the wake
        // pipe is watched.
        struct pollfd Waits[2] = {{FWakeRead, POLLIN, 0}, {-1, 0, 0}};
        int WaitMs;
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (FStop)
                return;
            if (FUnplugRequested && FMaster >= 0)
                CloseLine();
            WaitMs = NextWaitMs();
            if (FMaster >= 0) {
                Waits[1].fd = FMaster;
                // POLLOUT is asked only while bytes are pending; a writable master would otherwise
                // end every poll at once.
                Waits[1].events =
                    static_cast<short>(POLLIN | (FOutPending.isEmpty() ? 0 : POLLOUT));
            }
        }
        poll(Waits, 2, WaitMs);
        char Drop[64];
        // Emptied so the next poll does not return at once for the same wake-up.
        while (::read(FWakeRead, Drop, sizeof(Drop)) > 0) {
        }
        if (Waits[1].revents & POLLIN)
            DrainLine();
        // Runs on every pass, whatever ended the poll.
        WriteDueSends();
    }
}

void TPtyRig::DrainLine() {
    for (;;) {
        char Chunk[ChunkSize];
        ssize_t Got;
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (FMaster < 0)
                return;
            // Read under the lock, so the handle cannot be closed between the check and the read.
            Got = ::read(FMaster, Chunk, sizeof(Chunk));
            if (Got <= 0)
                return;
            CountOwedTo(NowMs());
            FReceived.append(Chunk, static_cast<int>(Got));
            FTakenIn += Got;
            // Set before the lock is dropped, so the time the peer spends on the chunk counts as
            // owed.
            FServing = FPeer != nullptr;
            FArrived.notify_all();
        }
        if (FPeer) {
            // Called without the lock, so the peer can call Send, SendAfter or Unplug, which take
            // it.
            FPeer->Receive(*this, QByteArray(Chunk, static_cast<int>(Got)));
            std::lock_guard<std::mutex> Guard(FLock);
            CountOwedTo(NowMs());
            FServing = false;
        }
    }
}

void TPtyRig::WriteDueSends() {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FMaster < 0)
        return;
    const int64_t Now = NowMs();
    CountOwedTo(Now);
    // Due sends move to FOutPending in queue order; what the line does not take stays there for
    // the POLLOUT wait in Serve.
    while (!FSends.empty() && FSends.front().DueMs <= Now) {
        FOutPending.append(FSends.front().Bytes);
        FSends.pop_front();
    }
    while (!FOutPending.isEmpty()) {
        const ssize_t Written = ::write(FMaster, FOutPending.constData(), FOutPending.size());
        if (Written <= 0)
            return;
        FOutPending.remove(0, static_cast<int>(Written));
        FSentOut += Written;
        // Starts the transit bound for the bytes just put on the line.
        FSentOutAtMs = Now;
    }
}
