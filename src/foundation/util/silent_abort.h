#pragma once

#include <exception>

// The silent abort: a failed step inside a long operation has already told the user (see
// ShowErrorAndAbort) and leaves by this exception; the operation's own handler catches it,
// cleans up and reports. Nothing shows it to the user again.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
