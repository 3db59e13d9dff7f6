// Request builders and a station at a fixed moment for the simulator suites.
#pragma once

#include "sim/device_time.h"
#include "sim/request_handler.h"
#include "sim/station.h"
#include "sim/wire.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace tarvolin::sim::test {

// "01 04 00" -> bytes.
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// 29.07.2016 14:23:46 UTC: time register 25913 (0x6539), date register 8445 (0x20FD).
inline int64_t fixedStartMs() {
    CivilTime t;
    t.year = 2016;
    t.month = 7;
    t.day = 29;
    t.hour = 14;
    t.minute = 23;
    t.second = 46;
    return utcMsFromCivil(t);
}

inline StationConfig fixedConfig() {
    StationConfig c;
    c.startMs = fixedStartMs();
    return c;
}

inline Bytes readFileRequest(uint16_t file, uint16_t words, uint16_t record = 0) {
    return {20,
            7,
            6,
            static_cast<uint8_t>(file >> 8),
            static_cast<uint8_t>(file),
            static_cast<uint8_t>(record >> 8),
            static_cast<uint8_t>(record),
            static_cast<uint8_t>(words >> 8),
            static_cast<uint8_t>(words)};
}

inline Bytes writeFileRequest(uint16_t file, uint16_t record, const Bytes& data) {
    const uint16_t words = static_cast<uint16_t>(data.size() / 2);
    Bytes pdu{21,
              static_cast<uint8_t>(7 + data.size()),
              6,
              static_cast<uint8_t>(file >> 8),
              static_cast<uint8_t>(file),
              static_cast<uint8_t>(record >> 8),
              static_cast<uint8_t>(record),
              static_cast<uint8_t>(words >> 8),
              static_cast<uint8_t>(words)};
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

// Record data of a successful single read answer (after function code, byte count, file
// response length and reference type); empty for an empty answer.
inline Bytes recordData(const Answer& a) {
    if (a.pdu.size() < 4) return {};
    return Bytes(a.pdu.begin() + 4, a.pdu.end());
}

// Record data as text up to the first zero byte.
inline std::string recordText(const Answer& a) {
    const Bytes data = recordData(a);
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

} // namespace tarvolin::sim::test
