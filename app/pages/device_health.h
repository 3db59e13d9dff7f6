// How a device of the register workbench is doing, as its list shows it: whether its last
// request was answered, and the last error any of its requests met, with the result's number
// and name; an exception answer also with its code and the name the Modbus Application
// Protocol gives it.
#pragma once

#include "comm/result_codes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvolin {

struct DeviceHealth {
    enum class State { notPolled, answering, notAnswering };
    State state = State::notPolled;
    std::optional<ResultCode> lastError;
    uint8_t lastException = 0;

    // A request of the device ended with `result` (and, for an exception answer, its code).
    // An answer of any kind, an exception or one that was not as asked, says the device is
    // there; a time-out or a failed connection that it is not. A cancel says nothing.
    void note(ResultCode result, uint8_t exception = 0);
    bool operator==(const DeviceHealth&) const = default;
};

// "not polled", "answering", "not answering".
QString deviceHealthText(const DeviceHealth& health);
// The last error ("time-out (-1)", "exception (5): 2 illegal data address"), "" for none.
QString lastErrorText(const DeviceHealth& health);
// A result as a row's status and the device list say it: "time-out (-1)", "exception (5): 2
// illegal data address", "busy (6)".
QString resultText(ResultCode result, uint8_t exception = 0);
// "illegal data address" for 2, and the others the protocol names; "" for a code it does not.
const char* exceptionName(uint8_t code);

} // namespace tarvolin
