#pragma once

// What the fuzz targets share: the input as Qt bytes, a check that stops the run with a message
// (a finding), and a quiet process in which message boxes answer by themselves.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The fuzzer's input as a byte array (a copy, so the target may change it).
QByteArray FuzzBytes(const uint8_t* Data, size_t Size);

// A property that does not hold: prints What and the place, then aborts, so the fuzzer keeps
// the input.
[[noreturn]] void FuzzFail(const char* What, const char* File, int Line, const QString& Detail);

#define FUZZ_CHECK(Cond)                                    \
    do {                                                    \
        if (!(Cond))                                        \
            FuzzFail(#Cond, __FILE__, __LINE__, QString()); \
    } while (false)

#define FUZZ_CHECK_EQ(A, B)                                                                 \
    do {                                                                                    \
        if (!((A) == (B)))                                                                  \
            FuzzFail(#A " == " #B, __FILE__, __LINE__, FuzzShow(A) + " vs " + FuzzShow(B)); \
    } while (false)

QString FuzzShow(const QString& Value);
QString FuzzShow(const QByteArray& Value);
QString FuzzShow(long long Value);
template <typename T>
requires(std::is_integral_v<T> || std::is_enum_v<T>) QString FuzzShow(const T& Value) {
    return FuzzShow(static_cast<long long>(Value));
}

// Once per process: message boxes and input boxes answer with their defaults and nothing is
// shown; the log stays off.
void FuzzQuietProcess();

// A folder that lives as long as the process, for targets that must go through files.
QString FuzzScratchFolder();
