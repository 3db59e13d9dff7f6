// The monitor's capture written out: as CSV for a spreadsheet or a script, and for Modbus TCP
// frames as a pcap file that Wireshark reads with its own Modbus/TCP dissector. The pcap holds
// each frame as an IPv4 packet of a TCP stream between the recorded ends (link type RAW); the
// TCP sequence numbers are made up, counting the frames' bytes in each direction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "traffic_log.h"

namespace tarvolin {

// "time_ms,wall_time,direction,unit,function,start,length,result,round_trip_ms,retry,frame"
std::string captureCsvHeader();
// One line (with its line end) of a frame; time_ms counts from originUs.
std::string captureCsvLine(const TrafficRecord& record, uint64_t originUs);

struct PcapStream {
    uint32_t requestSeq = 1;
    uint32_t answerSeq = 1;
    uint16_t ipId = 1;
};

// The file header: magic a1b2c3d4 (microsecond times), version 2.4, link type 101 (raw IP).
std::vector<uint8_t> pcapFileHeader();
// Appends the packet of one frame; frames that are not Modbus TCP, and answers that never
// came, add nothing. False when nothing was added.
bool appendPcapPacket(std::vector<uint8_t>& out, const TrafficRecord& record, PcapStream& stream);

// 16-bit ones' complement sum as IPv4 and TCP use it.
uint16_t internetChecksum(const uint8_t* bytes, size_t length, uint32_t sum = 0);

} // namespace tarvolin
