#include "sim/sim_program.h"

#include "sim/pty_rig.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

int ServeUntilInterrupted(std::shared_ptr<TSimPeer> Peer, const QString& LinkPath) {
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGINT);
    sigaddset(&Signals, SIGTERM);
    sigaddset(&Signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &Signals, nullptr);  // before the rig's thread starts
    // A simulator stopped hard leaves its link behind; the path is this one's now. Anything
    // else at the path is left alone (the rig then refuses it).
    struct stat Info;
    const QByteArray Path = QFile::encodeName(LinkPath);
    if (!LinkPath.isEmpty() && lstat(Path.constData(), &Info) == 0 && S_ISLNK(Info.st_mode))
        unlink(Path.constData());
    TPtyRig Rig(Peer, LinkPath);
    std::printf("%s\n", qPrintable(Rig.DevicePath()));
    std::fflush(stdout);
    int Signal = 0;
    while (sigwait(&Signals, &Signal) == 0 && Signal == SIGUSR1)
        Peer->PowerCycle();
    return 0;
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
