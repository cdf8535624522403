#include "sim/sim_program.h"

#include "sim/pty_rig.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Every thread may take a signal (a library may have started one before main): the handler only
// passes its number on to the main thread, through a pipe.
int SignalPipe[2] = {-1, -1};

void PassSignalOn(int Signal) {
    const unsigned char Byte = static_cast<unsigned char>(Signal);
    [[maybe_unused]] const ssize_t Written = ::write(SignalPipe[1], &Byte, 1);
}

}  // namespace

int ServeUntilInterrupted(std::shared_ptr<TSimPeer> Peer, const QString& LinkPath) {
    if (pipe(SignalPipe) != 0)
        return 1;
    struct sigaction Action {};
    Action.sa_handler = PassSignalOn;
    sigemptyset(&Action.sa_mask);
    for (const int Signal : {SIGINT, SIGTERM, SIGUSR1})
        sigaction(Signal, &Action, nullptr);
    // A simulator stopped hard leaves its link behind; the path is this one's now. Anything
    // else at the path is left alone (the rig then refuses it).
    struct stat Info;
    const QByteArray Path = QFile::encodeName(LinkPath);
    if (!LinkPath.isEmpty() && lstat(Path.constData(), &Info) == 0 && S_ISLNK(Info.st_mode))
        unlink(Path.constData());
    TPtyRig Rig(Peer, LinkPath);
    std::printf("%s\n", qPrintable(Rig.DevicePath()));
    std::fflush(stdout);
    unsigned char Signal = 0;
    for (;;) {
        const ssize_t Got = ::read(SignalPipe[0], &Signal, 1);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got != 1 || Signal != SIGUSR1)
            return 0;
        Peer->PowerCycle();
    }
}

QString TakeLinkOption(int& argc, char** argv) {
    for (int Index = 1; Index + 1 < argc; ++Index) {
        if (std::strcmp(argv[Index], "--link") != 0)
            continue;
        const QString Path = QFile::decodeName(argv[Index + 1]);
        for (int Rest = Index; Rest + 2 <= argc; ++Rest)
            argv[Rest] = argv[Rest + 2];
        argc -= 2;
        return Path;
    }
    return QString();
}
