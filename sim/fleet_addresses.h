// Where the stations of a fleet listen: consecutive loopback addresses from a base address, all
// on one port. Station 0 is at the base, station i at the base plus i, the carry going into the
// octets before (127.1.0.255 is followed by 127.1.1.0). Every station must stay on the loopback
// network's host addresses, 127.0.0.1 to 127.255.255.254: a fleet is for tests and
// benchmarks on one machine, and 127.255.255.255 takes no connection.
#pragma once

#include <cstdint>
#include <string>

namespace tarvolin::sim {

constexpr uint16_t kFleetDefaultPort = 1502;
// Each station is a whole station map; beyond this many the memory, not the addresses, is the
// limit.
constexpr unsigned kMaxFleetStations = 10000;

enum class FleetPlanStatus {
    ok,
    notAnAddress,   // not "a.b.c.d" or "a.b.c.d:port"
    badPort,        // a port outside 1 to 65535: one fixed port for every station
    notLoopback,    // the base is outside the loopback host addresses
    beyondLoopback, // the last station would be
    badCount,       // no stations, or more than kMaxFleetStations
};

struct FleetPlan {
    FleetPlanStatus status = FleetPlanStatus::ok;
    uint32_t first = 0; // the base address, host byte order
    uint16_t port = kFleetDefaultPort;
    unsigned count = 0;
};

// The plan of `count` stations from `base` ("a.b.c.d[:port]", the port by default 1502).
FleetPlan planFleet(const std::string& base, unsigned count);

// Station `index`'s address ("127.1.0.18") and address with port ("127.1.0.18:1502").
std::string fleetHost(const FleetPlan& plan, unsigned index);
std::string fleetAddress(const FleetPlan& plan, unsigned index);

// Why a plan was refused, for a message that names `base`; empty for a good plan.
std::string fleetPlanError(const FleetPlan& plan, const std::string& base);

} // namespace tarvolin::sim
