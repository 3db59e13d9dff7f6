// The one table of transaction outcomes used by the whole program. A result travels as a
// ResultCode from the engine to the text that shows it; only the texts and files that carry
// the number ("Result:-1") turn it into one, with resultNumber().
#pragma once

#include <iosfwd>
#include <optional>

namespace tarvolin {

enum class ResultCode : int {
    ok = 0,             // response complete and correct
    exception = 5,      // exception response, code other than 6
    busy = 6,           // exception code 6, slave device busy
    timeout = -1,       // response not complete in time (375 ms RTU, 1000 ms TCP)
    crcError = -2,      // CRC-16 did not check (RTU only)
    wrongResponse = -6, // wrong function, protocol id or unit; also refused oversized requests
    socketError = -8,   // TCP receive failed, or the device closed the connection
    cancelled = -9,     // the link was closed (or the program quit) while the transaction
                        // waited or before it started; never tried again, never logged
};

// The names the program's code uses for them.
inline constexpr ResultCode rcOk = ResultCode::ok;
inline constexpr ResultCode rcException = ResultCode::exception;
inline constexpr ResultCode rcBusy = ResultCode::busy;
inline constexpr ResultCode rcTimeout = ResultCode::timeout;
inline constexpr ResultCode rcCrcError = ResultCode::crcError;
inline constexpr ResultCode rcWrongResponse = ResultCode::wrongResponse;
inline constexpr ResultCode rcSocketError = ResultCode::socketError;
inline constexpr ResultCode rcCancelled = ResultCode::cancelled;

// The number the device texts and the files carry.
constexpr int resultNumber(ResultCode result) {
    return static_cast<int>(result);
}

// The result with this number; none for a number that is no result.
std::optional<ResultCode> resultFromNumber(int number);

// A short name for display: "OK", "exception", "busy", "time-out", "CRC error", "wrong
// response", "socket error", "cancelled".
const char* resultName(ResultCode result);

// "time-out (-1)": how a stream shows a result (a test's failure message among them).
std::ostream& operator<<(std::ostream& out, ResultCode result);

} // namespace tarvolin
