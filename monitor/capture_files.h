// The monitor's capture written out: as CSV for a spreadsheet or a script, and as a pcapng file
// that Wireshark and tshark decode with their own Modbus dissectors.
//
// A Modbus TCP frame is an IPv4 packet of a TCP stream between the recorded ends (link type RAW,
// 101), which the Modbus/TCP dissector takes by its port as in a capture of the network; the TCP
// sequence numbers are made up, counting the frames' bytes in each direction. An RTU frame
// (address, PDU, CRC, as it went or came) is an exported PDU (link type WIRESHARK_UPPER_PDU, 252)
// whose tags name the Modbus RTU dissector ("mbrtu"), say whether the program sent or received
// it, and number its two ends, the device and the program. That dissector tells a query from a
// response by those numbers once its "Modbus RTU TCP port(s)" preference names the device's
// end; until then it guesses from the function and the length, which fails for the file-record
// functions 20 and 21.
//
// A pcap file has one link type; pcapng gives each framing an interface of its own, declared just
// before the first frame of that framing, so that a capture of Modbus TCP alone is a file with one
// raw-IP interface, which libpcap's tools read too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "traffic_log.h"

namespace tarvolin {

// "time_ms,wall_time,direction,unit,function,start,length,result,round_trip_ms,retry,frame"
std::string captureCsvHeader();
// One line (with its line end) of a frame; time_ms counts from originUs.
std::string captureCsvLine(const TrafficRecord& record, uint64_t originUs);

// The port numbers of the two ends of every RTU frame in the file, which name their roles: a
// serial line has no ports, and the local port of a connection to a serial device server means
// nothing to the dissector. Port 0, which no TCP connection uses, is the device: naming it
// Wireshark's Modbus RTU port decodes nothing else as Modbus RTU. Where the link reports the
// ends of its connection, their IPv4 addresses go with the frame too.
constexpr uint16_t kRtuDevicePort = 0;
constexpr uint16_t kRtuProgramPort = 1;

// The link types of the two interfaces.
constexpr uint16_t kLinkTypeRawIp = 101;
constexpr uint16_t kLinkTypeExportedPdu = 252;

// What the packets written so far have set up: the made-up TCP stream, and the interface each
// framing got (indexed by Framing; -1 before its first frame).
struct PcapStream {
    uint32_t requestSeq = 1;
    uint32_t answerSeq = 1;
    uint16_t ipId = 1;
    std::array<int32_t, 2> interfaceOf{-1, -1};
    uint32_t interfaces = 0;
};

// The Section Header Block that opens the file: little-endian, pcapng 1.0, length not given.
std::vector<uint8_t> pcapFileHeader();
// Appends the Enhanced Packet Block of one frame (microsecond times), after the Interface
// Description Block of its framing when it is the first frame of that framing. An answer the
// link did not take carries its result as the packet's comment ("CRC error (-2)"), a request sent
// again "retry n". Answers that never came add nothing. False when nothing was added.
bool appendPcapPacket(std::vector<uint8_t>& out, const TrafficRecord& record, PcapStream& stream);

// 16-bit ones' complement sum as IPv4 and TCP use it.
uint16_t internetChecksum(const uint8_t* bytes, size_t length, uint32_t sum = 0);

} // namespace tarvolin
