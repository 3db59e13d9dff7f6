/*
 * Ranks outcomes by gravity, so that the gravest of several can be kept, and turns a device result
 * into an exit code.
 */
#include "cli/exit_code.h"

namespace tarvolin::cli {

namespace {

// The rank is not the exit number: usage exits with 2 and deviceError with 4, yet usage ranks 4
// against 2 and wins in worse().
int severity(ExitCode code) {
    switch (code) {
    case ExitCode::ok: return 0;
    case ExitCode::differences: return 1;
    case ExitCode::deviceError: return 2;
    case ExitCode::noConnection: return 3;
    case ExitCode::usage: return 4;
    case ExitCode::terminated: return 5;
    case ExitCode::interrupted: return 6;
    case ExitCode::readerGone: return 7;
    }
    return 0;
}

} // namespace

ExitCode worse(ExitCode a, ExitCode b) {
    return severity(b) > severity(a) ? b : a;
}

ExitCode exitFor(ResultCode result) {
    if (result == rcOk) return ExitCode::ok;
    if (result == rcCancelled) return ExitCode::interrupted;
    return ExitCode::deviceError;
}

} // namespace tarvolin::cli
