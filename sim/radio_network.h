// The radio network behind the station: devices that remote commands (file 4) address.
//
// A command is an 8-byte record: code (bits 0-4), device ID (least significant byte first;
// bits 28-31 device type, bits 0-27 serial number; 0xFFFFFFFF = every device), word parameter
// (least significant byte first) and byte parameter. Each addressed device queues response
// records with the same head layout (packet type instead of the code) and a payload; reads of
// file 4, record 0 hand them out one by one.
#pragma once

#include "sim/wire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace tarvolin::sim {

enum RemoteCode : uint8_t {
    rcData = 0,
    rcInf = 10,
    rcNvr = 11,
    rcNvw = 12,
    rcDbr = 13, // parameter dump
    rcVer = 15,
};

enum PacketType : uint8_t {
    ptVersion = 1,
    ptNvRead = 2,
    ptNvWrite = 3,
    ptParameters = 4,
    ptAcknowledge = 5,
    ptInfo = 7,
    ptLogData = 22,
};

constexpr uint32_t kBroadcastId = 0xFFFFFFFF;
constexpr std::size_t kParameterCount = 64;

struct RadioDevice {
    uint32_t id = 0;         // device type << 28 | serial number
    uint16_t version = 0;    // major << 8 | minor
    uint16_t logConfig = 0;  // channel configuration of the channel format
    std::string channels;    // one letter per channel of logConfig: T, C (counter), B (BZ)
    int baseTemperature = 0; // hundredths of a degree
    uint8_t battery = 0;     // units of 0.02 V
    std::array<int16_t, kParameterCount> parameters{};
    unsigned packets = 0;

    unsigned type() const { return id >> 28; }
    unsigned serial() const { return id & 0x0FFFFFFF; }
};

// The devices of the built-in network: types 3 (day format), 5 and 6 (channel format).
std::vector<RadioDevice> defaultRadioDevices();

// "5.000300201"
std::string deviceIdText(uint32_t id);

// A device's log at the given station time: records for the last hours (channel format) or
// the last days (day format), without the end marker.
std::vector<uint16_t> deviceLogWords(const RadioDevice& device, int64_t utcMs);

// One response record: 8-byte head, then the payload.
Bytes remoteRecord(uint8_t packetType, uint32_t deviceId, uint16_t wordPar, uint8_t bytePar,
                   std::span<const uint8_t> payload = {});

class RadioNetwork {
public:
    static constexpr std::size_t kMaxQueued = 1024;

    RadioNetwork() : devices_(defaultRadioDevices()) {}

    // Runs a command record on every device it addresses and queues their responses.
    // Returns the number of devices addressed; a record shorter than 8 bytes addresses none.
    std::size_t command(std::span<const uint8_t> record, int64_t utcMs);
    // Next response record, cut to `maxBytes`; nothing when none is queued.
    Bytes takeRecord(std::size_t maxBytes);

    std::size_t queued() const { return responses_.size(); }
    const std::vector<RadioDevice>& devices() const { return devices_; }

private:
    void answer(RadioDevice& device, uint8_t code, uint16_t wordPar, uint8_t bytePar,
                int64_t utcMs);
    void queue(Bytes record);

    std::vector<RadioDevice> devices_;
    std::deque<Bytes> responses_;
};

} // namespace tarvolin::sim
