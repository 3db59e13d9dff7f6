/*
 * Simulates a handful of radio devices whose logs are calculated from the clock on demand, so
 * nothing is recorded between requests. A command record is split into its fields and run on each
 * matching device, which builds response records and puts them in one shared queue; callers then
 * take them out oldest first. What lasts between commands is the devices' parameters and packet
 * counts, and that queue. The same device and time give the same log words again.
 */
#include "sim/radio_network.h"

#include "comm/byte_order.h"
#include "sim/device_time.h"
#include "sim/log_blocks.h"

#include <cmath>
#include <cstdio>

namespace tarvolin::sim {
namespace {

constexpr int64_t kMsPerHour = 3'600'000;
constexpr int kChannelRecords = 8;     // hourly records in a channel-format log
constexpr int kIntervalsPerRecord = 4; // quarter-hour values per channel and record
constexpr int kLogDays = 3;            // days in a day-format log

RadioDevice makeDevice(unsigned type, unsigned serial, uint16_t version, uint16_t config,
                       std::string channels, int baseTemperature, uint8_t battery) {
    RadioDevice d;
    // The type fills the top four bits, so the serial must stay below 2^28: type 5 with serial
    // 300201 gives 0x500494A9.
    d.id = type << 28 | serial;
    d.version = version;
    d.logConfig = config;
    d.channels = std::move(channels);
    d.baseTemperature = baseTemperature;
    d.battery = battery;
    for (std::size_t i = 0; i < d.parameters.size(); ++i)
        d.parameters[i] = static_cast<int16_t>(i * 10 + serial % 7);
    return d;
}

// A temperature that follows the time of day: coolest early in the morning.
int temperatureAt(const RadioDevice& d, int64_t utcMs) {
    const double hours = static_cast<double>(utcMs % (24 * kMsPerHour)) / kMsPerHour;
    // Hour 3 UTC gives sin(-pi/2) = -1, the low point, and hour 15 the peak, so the swing is 250
    // hundredths either way.
    const double wave = std::sin((hours - 9.0) / 24.0 * 2.0 * M_PI);
    const int jitter = static_cast<int>((utcMs / 900'000 + d.serial()) % 5) * 4 - 8;
    return d.baseTemperature + static_cast<int>(wave * 250.0) + jitter;
}

unsigned countAt(const RadioDevice& d, int64_t utcMs, unsigned perQuarter) {
    // The modulo applies after the cast, keeping the count within 0 to 15999; at 3 per quarter it
    // grows by 12 an hour until it wraps.
    return static_cast<unsigned>((utcMs / 900'000) * perQuarter + d.serial()) % 16000;
}

void appendChannelRecords(const RadioDevice& d, int64_t utcMs, LogWords& words) {
    const int64_t thisHour = utcMs / kMsPerHour * kMsPerHour;
    // Oldest record first, and the hour still running is left out: at 14:20 the records start at
    // 06:00 through 13:00.
    for (int r = kChannelRecords; r >= 1; --r) {
        const int64_t start = thisHour - r * kMsPerHour;
        const CivilTime t = civilFromUtcMs(start);
        appendChannelHeader(words, t.hour * 60 + t.minute, d.battery, encodeDeviceDate(t),
                            d.logConfig);
        for (int i = 0; i < kIntervalsPerRecord; ++i) {
            const int64_t at = start + i * 900'000;
            // Restarts for each quarter hour and counts T channels only, so in "TTT" the second
            // reads 3 degrees below the first and the third 6 below.
            int temperatureChannel = 0;
            for (char kind : d.channels) {
                if (kind == 'T')
                    words.push_back(
                        temperatureWord(temperatureAt(d, at) - 300 * temperatureChannel++));
                else if (kind == 'C')
                    words.push_back(countWord(countAt(d, at, 3)));
                else
                    words.push_back(countWord(static_cast<unsigned>(at / kMsPerHour % 8760)));
            }
        }
    }
}

void appendDayRecords(const RadioDevice& d, int64_t utcMs, LogWords& words) {
    const int64_t msPerDay = 24 * kMsPerHour;
    const int64_t today = utcMs / msPerDay * msPerDay;
    for (int day = kLogDays - 1; day >= 0; --day) {
        const int64_t start = today - day * msPerDay;
        const CivilTime t = civilFromUtcMs(start);
        appendDayHeader(words, 0, 0, d.battery, encodeDeviceDate(t));
        // A past day gets 24 hourly values; today stops at the last full hour, so 14:20 yields 15
        // values and midnight one.
        for (int64_t at = start; at < start + msPerDay && at <= utcMs; at += kMsPerHour)
            words.push_back(temperatureWord(temperatureAt(d, at)));
    }
}

} // namespace

std::vector<RadioDevice> defaultRadioDevices() {
    return {
        makeDevice(3, 200101, 0x0104, 0, "", 1950, 172),
        // Channels T0, T1, T2.
        makeDevice(5, 300201, 0x0207, 0x0013, "TTT", 2150, 175),
        // Channels T0, T1.
        makeDevice(5, 300202, 0x0207, 0x0003, "TT", 1800, 168),
        // Channels T0, C1 (a = 2), BZ2 (b = 3).
        makeDevice(6, 400301, 0x0301, 0x0D01, "TCB", 2300, 180),
    };
}

std::string deviceIdText(uint32_t id) {
    char text[24];
    std::snprintf(text, sizeof text, "%u.%09u", id >> 28, id & 0x0FFFFFFF);
    return text;
}

std::vector<uint16_t> deviceLogWords(const RadioDevice& device, int64_t utcMs) {
    LogWords words;
    if (device.type() == 5 || device.type() == 6)
        appendChannelRecords(device, utcMs, words);
    else
        appendDayRecords(device, utcMs, words);
    return words;
}

Bytes remoteRecord(uint8_t packetType, uint32_t deviceId, uint16_t wordPar, uint8_t bytePar,
                   std::span<const uint8_t> payload) {
    Bytes r{packetType};
    appendLe32(r, deviceId);
    appendLe16(r, wordPar);
    r.push_back(bytePar);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

std::size_t RadioNetwork::command(std::span<const uint8_t> record, int64_t utcMs) {
    if (record.size() < 8) return 0;
    const uint8_t code = record[0] & 0x1F;
    const uint32_t id = getLe32(&record[1]);
    const uint16_t wordPar = getLe16(&record[5]);
    const uint8_t bytePar = record[7];
    std::size_t addressed = 0;
    for (RadioDevice& d : devices_) {
        if (id != kBroadcastId && id != d.id) continue;
        ++addressed;
        answer(d, code, wordPar, bytePar, utcMs);
    }
    return addressed;
}

void RadioNetwork::answer(RadioDevice& d, uint8_t code, uint16_t wordPar, uint8_t bytePar,
                          int64_t utcMs) {
    // Counted before the switch, so an rcInf answer includes the command it answers.
    ++d.packets;
    switch (code) {
    case rcInf: {
        Bytes values;
        appendLe16(values, static_cast<uint16_t>(d.battery * 20));             // battery, mV
        appendLe16(values, static_cast<uint16_t>(temperatureAt(d, utcMs)));    // hundredths
        appendLe16(values, static_cast<uint16_t>(utcMs / kMsPerHour % 30000)); // hours running
        appendLe16(values, static_cast<uint16_t>(d.packets));
        // Lies between -55 and -84. The word parameter carries it in two's complement: serial
        // 300201 gives -76, sent as 0xFFB4.
        const int16_t rssi = static_cast<int16_t>(-55 - static_cast<int>(d.serial() % 30));
        queue(remoteRecord(ptInfo, d.id, static_cast<uint16_t>(rssi), 0, values));
        break;
    }
    case rcVer:
        queue(remoteRecord(ptVersion, d.id, d.version, 0));
        break;
    case rcNvr: {
        const CivilTime t = civilFromUtcMs(utcMs);
        uint16_t value = 0;
        // 'A' and 'B' are 65 and 66, just past the 64 parameter indexes, so the clock values hide
        // no parameter; enlarging the table beyond 65 entries would change that. Other numbers
        // past the table read as 0.
        if (bytePar == 'A')
            value = static_cast<uint16_t>(t.hour * 60 + t.minute);
        else if (bytePar == 'B')
            value = encodeDeviceDate(t);
        else if (bytePar < d.parameters.size())
            value = static_cast<uint16_t>(d.parameters[bytePar]);
        queue(remoteRecord(ptNvRead, d.id, value, bytePar));
        break;
    }
    case rcNvw:
        if (bytePar < d.parameters.size()) d.parameters[bytePar] = static_cast<int16_t>(wordPar);
        queue(remoteRecord(ptNvWrite, d.id, wordPar, bytePar));
        break;
    case rcDbr: {
        // From parameter bytePar on, as many as one record carries.
        Bytes values;
        uint16_t count = 0;
        for (std::size_t i = bytePar; i < d.parameters.size() && count < 96; ++i, ++count)
            appendLe16(values, static_cast<uint16_t>(d.parameters[i]));
        queue(remoteRecord(ptParameters, d.id, count, bytePar, values));
        break;
    }
    case rcData: {
        // Word parameter: first block; byte parameter: number of blocks, 0 for all.
        const std::vector<BlockWords> blocks = cutIntoBlocks(deviceLogWords(d, utcMs));
        std::size_t sent = 0;
        // Word 2 and byte 3 send blocks 2, 3 and 4; a first block past the end sends none, though
        // the device still counts as addressed.
        for (std::size_t b = wordPar; b < blocks.size(); ++b) {
            if (bytePar != 0 && sent == bytePar) break;
            Bytes data;
            for (uint16_t w : blocks[b]) appendLe16(data, w);
            queue(remoteRecord(ptLogData, d.id, static_cast<uint16_t>(b), 0, data));
            ++sent;
        }
        break;
    }
    default:
        queue(remoteRecord(ptAcknowledge, d.id, wordPar, code));
        break;
    }
}

void RadioNetwork::queue(Bytes record) {
    // Dropping the oldest bounds the queue at 1024 records when nobody reads; the newest answers
    // survive.
    if (responses_.size() >= kMaxQueued) responses_.pop_front();
    if (record.size() % 2 != 0) record.push_back(0);
    responses_.push_back(std::move(record));
}

Bytes RadioNetwork::takeRecord(std::size_t maxBytes) {
    if (responses_.empty() || maxBytes < 2) return {};
    Bytes r = std::move(responses_.front());
    responses_.pop_front();
    // Rounds the limit down to even, so 9 keeps 8 bytes. The record has already left the queue, so
    // the part cut off is not delivered later.
    if (r.size() > (maxBytes & ~std::size_t{1})) r.resize(maxBytes & ~std::size_t{1});
    return r;
}

} // namespace tarvolin::sim
