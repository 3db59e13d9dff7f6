#include "sim/fleet_addresses.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>

namespace tarvolin::sim {
namespace {

constexpr uint32_t kFirstLoopbackHost = 0x7F000001; // 127.0.0.1
constexpr uint32_t kLastLoopbackHost = 0x7FFFFFFE;  // 127.255.255.254

std::string dotted(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

bool parsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

FleetPlan planFleet(const std::string& base, unsigned count) {
    FleetPlan plan;
    plan.count = count;
    const std::size_t colon = base.find(':');
    in_addr addr{};
    if (inet_pton(AF_INET, base.substr(0, colon).c_str(), &addr) != 1) {
        plan.status = FleetPlanStatus::notAnAddress;
        return plan;
    }
    plan.first = ntohl(addr.s_addr);
    if (colon != std::string::npos && !parsePort(base.substr(colon + 1), plan.port)) {
        plan.status = FleetPlanStatus::badPort;
    } else if (count == 0 || count > kMaxFleetStations) {
        plan.status = FleetPlanStatus::badCount;
    } else if (plan.first < kFirstLoopbackHost || plan.first > kLastLoopbackHost) {
        plan.status = FleetPlanStatus::notLoopback;
    } else if (uint64_t{plan.first} + count - 1 > kLastLoopbackHost) {
        plan.status = FleetPlanStatus::beyondLoopback;
    }
    return plan;
}

std::string fleetHost(const FleetPlan& plan, unsigned index) {
    return dotted(plan.first + index);
}

std::string fleetAddress(const FleetPlan& plan, unsigned index) {
    return fleetHost(plan, index) + ":" + std::to_string(plan.port);
}

std::string fleetPlanError(const FleetPlan& plan, const std::string& base) {
    switch (plan.status) {
    case FleetPlanStatus::ok:
        return {};
    case FleetPlanStatus::notAnAddress:
        return "not an IPv4 address with an optional port such as 127.1.0.1:1502: " + base;
    case FleetPlanStatus::badPort:
        return "not a port from 1 to 65535: " + base;
    case FleetPlanStatus::notLoopback:
        return "not a loopback address from 127.0.0.1 to 127.255.255.254: " + base;
    case FleetPlanStatus::beyondLoopback:
        return std::to_string(plan.count) + " stations from " + base + " go beyond " +
               dotted(kLastLoopbackHost) + ", the last loopback address";
    case FleetPlanStatus::badCount:
        return "not a number of stations from 1 to " + std::to_string(kMaxFleetStations) + ": " +
               std::to_string(plan.count);
    }
    return {};
}

} // namespace tarvolin::sim
