#pragma once

// A full disk for a test: writes past a size fail as they would there.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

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
