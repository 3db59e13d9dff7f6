// The station's clock and the register encodings of its dates and times.
#pragma once

#include <cstdint>

namespace tarvolin::sim {

struct CivilTime {
    int year = 2000;
    int month = 1; // 1-12
    int day = 1;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

CivilTime civilFromUtcMs(int64_t utcMs);
int64_t utcMsFromCivil(const CivilTime& t);

// Date register: day bits 0-4, month bits 5-8, year - 2000 bits 9-15.
uint16_t encodeDeviceDate(const CivilTime& t);
// Time register: time of day in 2-second units (hour * 1800 + minute * 30 + second / 2).
uint16_t encodeDeviceTime(const CivilTime& t);
// False for a date that does not exist (month 0, 30 February, ...).
bool decodeDeviceDate(uint16_t value, CivilTime& t);
// False for a value past 23:59:58.
bool decodeDeviceTime(uint16_t value, CivilTime& t);

} // namespace tarvolin::sim
