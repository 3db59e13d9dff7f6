/*
 * Looks outcomes up by number or by value with a linear scan of one table, which the stream output
 * also relies on for its text.
 */
#include "comm/result_codes.h"

#include <ostream>

namespace tarvolin {

namespace {

struct ResultEntry {
    ResultCode result;
    const char* name;
};

// An enumerator without a row here still compiles, but prints as "unknown" and its number is not
// recognised.
constexpr ResultEntry kResults[] = {
    {ResultCode::ok, "OK"},
    {ResultCode::exception, "exception"},
    {ResultCode::busy, "busy"},
    {ResultCode::timeout, "time-out"},
    {ResultCode::crcError, "CRC error"},
    {ResultCode::wrongResponse, "wrong response"},
    {ResultCode::socketError, "socket error"},
    {ResultCode::cancelled, "cancelled"},
};

} // namespace

std::optional<ResultCode> resultFromNumber(int number) {
    for (const ResultEntry& e : kResults)
        if (resultNumber(e.result) == number) return e.result;
    // For example, 5 gives exception, while 3 matches no row and ends here.
    return std::nullopt;
}

const char* resultName(ResultCode result) {
    for (const ResultEntry& e : kResults)
        if (e.result == result) return e.name;
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, ResultCode result) {
    return out << resultName(result) << " (" << resultNumber(result) << ')';
}

} // namespace tarvolin
