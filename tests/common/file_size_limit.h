#pragma once

// A full disk for a test: writes past a size fail as they would there.

#include <gtest/gtest.h>

#include <QString>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

// The system's text for an errno value, as a failed save reports it ("File too large" for the
// EFBIG that writes past the limit below meet).
inline QString SystemReason(int Errno) {
    return QString::fromLocal8Bit(std::strerror(Errno));
}

// The disk fills up after Bytes bytes of any file the process writes, until the end of the
// scope: writes past it fail as on a full disk.
class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t Bytes) : FPreviousSignal(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &FPrevious);
        rlimit Limit = FPrevious;
        Limit.rlim_cur = Bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FPrevious);
        std::signal(SIGXFSZ, FPreviousSignal);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  private:
    rlimit FPrevious{};
    void (*FPreviousSignal)(int);
};
