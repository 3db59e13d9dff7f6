// What tarvolin-cli's exit status says, as its manual page lists it.
#pragma once

#include "comm/result_codes.h"

namespace tarvolin::cli {

enum class ExitCode : int {
    ok = 0,
    differences = 1,  // differences found, a check failed, a read-back differs
    usage = 2,        // a command line, a stations file or an input file that cannot be used
    noConnection = 3, // the line could not be opened
    deviceError = 4,  // the device answered with errors or did not answer
    // A run ended by SIGINT or SIGTERM exits as the shell expects of a signal: 128 + its number.
    interrupted = 130,
    terminated = 143,
    // Whoever read standard output went away (the end of a `| head`): as a tool killed by
    // SIGPIPE, 128 + 13.
    readerGone = 141,
};

constexpr int exitNumber(ExitCode code) {
    return static_cast<int>(code);
}

// The worse of two outcomes, for a command of several steps and a fleet's worst station: a
// signal, then what kept the job from being done at all (usage, no connection), then the
// device's errors, then differences.
ExitCode worse(ExitCode a, ExitCode b);

// rcOk: ok; a cancel: interrupted; every other result: the device's error.
ExitCode exitFor(ResultCode result);

} // namespace tarvolin::cli
