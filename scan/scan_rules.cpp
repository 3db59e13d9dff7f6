/*
 * Works out what a scan tries and what its answers mean, in functions that keep no state between
 * calls. Text is parsed into unit ids or addresses, settings and units are put in order, and each
 * probe gets a time-out and a planned cost. What comes back goes through judgeProbe, whose verdict
 * SettingTally counts per setting. The planned costs and the time really spent then give the time
 * left. Both parsers touch the caller's list only once the whole text has passed.
 */
#include "scan_rules.h"

#include <algorithm>
#include <cstdio>

#include "comm/frame_length.h"
#include "comm/line_settings.h"
#include "comm/rtu_receiver.h"

namespace tarvolin {

namespace {

// How common each rate is on Modbus lines: the order a station is looked for in.
constexpr uint32_t kRateLikelihood[] = {19200, 9600, 38400, 115200, 57600, 4800, 2400, 1200};
// Indexes into the parity box. settingsOrder walks this table, so an index missing here is not
// tried.
constexpr uint8_t kParityLikelihood[] = {2, 0, 1, 3};

// T is deduced from both arguments, so the value must have exactly the element type: hence the
// casts to uint8_t in parseUnitIds.
template <typename T>
bool contains(const std::vector<T>& values, T v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

} // namespace

std::string settingText(const SerialSetting& setting) {
    const char* parity =
        setting.parityIndex < kParityBoxSize ? kParityBoxItems[setting.parityIndex] : "?";
    return std::to_string(setting.baud) + " " + parity;
}

// Rates 9600, 250000 and 19200 with parities 0 and 2 give 19200/2, 19200/0, 9600/2, 9600/0,
// 250000/2, 250000/0.
std::vector<SerialSetting> settingsOrder(std::span<const uint32_t> rates,
                                         std::span<const uint8_t> parities) {
    std::vector<uint32_t> orderedRates;
    for (const uint32_t rate : kRateLikelihood)
        if (std::find(rates.begin(), rates.end(), rate) != rates.end()) orderedRates.push_back(rate);
    // Rates from the table are in the list by now, so this pass adds the others; the same check
    // drops repeats, and a rate of 0 is skipped.
    for (const uint32_t rate : rates)
        if (rate > 0 && !contains(orderedRates, rate)) orderedRates.push_back(rate);
    std::vector<uint8_t> orderedParities;
    for (const uint8_t parity : kParityLikelihood)
        if (std::find(parities.begin(), parities.end(), parity) != parities.end())
            orderedParities.push_back(parity);
    std::vector<SerialSetting> settings;
    for (const uint32_t rate : orderedRates)
        for (const uint8_t parity : orderedParities) settings.push_back({rate, parity});
    return settings;
}

// With two settings and units 1, 2, 3, findStation gives the pairs (0,1), (1,1), (0,2), (0,3),
// (1,2), (1,3). The second pass leaves unit 1 out when the first has placed it, so no setting
// probes it again.
std::vector<ProbeStep> probeOrder(ScanMode mode, size_t settings, std::span<const uint8_t> units) {
    std::vector<ProbeStep> steps;
    const bool unitOneFirst =
        mode == ScanMode::findStation && std::find(units.begin(), units.end(), 1) != units.end();
    if (unitOneFirst)
        for (size_t s = 0; s < settings; ++s) steps.push_back({s, 1});
    for (size_t s = 0; s < settings; ++s)
        for (const uint8_t unit : units)
            if (!(unitOneFirst && unit == 1)) steps.push_back({s, unit});
    return steps;
}

// Both lambdas move the one cursor i. A number out of range is reported at its first digit, so
// "7-300" fails with errorAt 3, as does "5,,7"; an empty text fails with 1.
bool parseUnitIds(const std::string& text, std::vector<uint8_t>& units, size_t& errorAt) {
    std::vector<uint8_t> out;
    size_t i = 0;
    const auto number = [&](unsigned& value) {
        const size_t start = i;
        value = 0;
        // Four digits at most keep the value below 10000, so a long run of digits can't overflow
        // it; what is left of the run then fails as a stray character.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4)
            value = value * 10 + unsigned(text[i++] - '0');
        return i > start && value >= kFirstUnit && value <= kLastUnit;
    };
    const auto skipSpaces = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipSpaces();
    for (;;) {
        unsigned first = 0, last = 0;
        const size_t at = i;
        if (!number(first)) {
            errorAt = at + 1;
            return false;
        }
        last = first;
        skipSpaces();
        if (i < text.size() && text[i] == '-') {
            ++i;
            skipSpaces();
            const size_t lastAt = i;
            if (!number(last) || last < first) {
                errorAt = lastAt + 1;
                return false;
            }
            skipSpaces();
        }
        // Both ends lie within 1 to 247 here, so the casts lose nothing.
        for (unsigned u = first; u <= last; ++u)
            if (!contains(out, static_cast<uint8_t>(u))) out.push_back(static_cast<uint8_t>(u));
        if (i == text.size()) break;
        if (text[i] != ',') {
            errorAt = i + 1;
            return false;
        }
        ++i;
        skipSpaces();
    }
    units = std::move(out);
    return true;
}

// Just the wire time needs rounding, the other terms being whole milliseconds: 8600 us count as 9
// ms.
uint32_t probeTimeoutMs(const SerialSetting& setting, size_t answerBytes, uint32_t latencyMs) {
    const uint64_t wireUs =
        wireTimeUs(setting.baud, characterBits(setting.parityIndex), answerBytes);
    return static_cast<uint32_t>((wireUs + 999) / 1000) + quietTimeMs(setting.baud) + latencyMs;
}

uint64_t silentProbeCostUs(const SerialSetting& setting, uint32_t latencyMs) {
    return uint64_t{quietTimeMs(setting.baud)} * 1000 +
           wireTimeUs(setting.baud, characterBits(setting.parityIndex), kProbeRequestBytes) +
           uint64_t{probeTimeoutMs(setting, kProbeAnswerBytes, latencyMs)} * 1000;
}

uint32_t tcpProbeTimeoutMs(uint32_t latencyMs) {
    return latencyMs + kNetworkAllowanceMs;
}

// A TCP answer starts with the unit id, so an exception is exactly three bytes: unit, function,
// code. On a serial line the frame is searched for, and its offset skips whatever came before it.
uint8_t probeExceptionCode(uint8_t unit, uint8_t functionCode, std::span<const uint8_t> answer,
                           Framing framing) {
    if (framing == Framing::tcp)
        return answer.size() == 3 && answer[0] == unit ? exceptionCodeOf(answer) : 0;
    const FoundAnswer found = findRtuAnswer(unit, functionCode, answer);
    return found.found ? exceptionCodeOf(answer.subspan(found.offset, found.length)) : 0;
}

ProbeVerdict judgeProbe(uint8_t unit, uint8_t functionCode, ResultCode result,
                        std::span<const uint8_t> answer, Framing framing) {
    switch (result) {
    case rcOk:
        return ProbeVerdict::device;
    // Both results are settled by the code in the bytes: 10 and 11 mean the gateway, any other
    // value, 0 included, counts as a device.
    case rcException:
    case rcBusy: {
        const uint8_t code = probeExceptionCode(unit, functionCode, answer, framing);
        return code == 10 || code == 11 ? ProbeVerdict::gateway : ProbeVerdict::deviceException;
    }
    case rcCrcError:
        return ProbeVerdict::badCrc;
    default:
        // A time-out, or bytes that make no frame of the unit asked.
        return answer.empty() ? ProbeVerdict::silent : ProbeVerdict::garbage;
    }
}

const char* verdictName(ProbeVerdict v) {
    switch (v) {
    case ProbeVerdict::device: return "answer";
    case ProbeVerdict::deviceException: return "exception";
    case ProbeVerdict::gateway: return "gateway";
    case ProbeVerdict::badCrc: return "bad CRC";
    case ProbeVerdict::garbage: return "garbage";
    case ProbeVerdict::silent: return "silent";
    }
    return "?";
}

// A silent probe raises probes alone, so silence is what remains when the other counts are taken
// off.
void SettingTally::count(ProbeVerdict v) {
    ++probes;
    switch (v) {
    case ProbeVerdict::device:
    case ProbeVerdict::deviceException: ++devices; break;
    case ProbeVerdict::gateway: ++gateway; break;
    case ProbeVerdict::badCrc: ++badCrc; break;
    case ProbeVerdict::garbage: ++garbage; break;
    case ProbeVerdict::silent: break;
    }
}

// With 60 s planned for the rest, and 10 s planned for what is done but 5 s spent, 60000 * 5 / 10
// gives 30000 ms. When nothing is done yet the plan is returned unscaled, which also avoids
// dividing by zero.
uint64_t timeLeftMs(uint64_t plannedLeftUs, uint64_t plannedDoneUs, uint64_t spentUs) {
    if (plannedDoneUs == 0 || spentUs >= plannedDoneUs) return plannedLeftUs / 1000;
    return plannedLeftUs / 1000 * spentUs / plannedDoneUs;
}

bool expandAddressRange(const std::string& text, std::vector<std::string>& addresses,
                        std::string& error) {
    unsigned a = 0, b = 0, c = 0, first = 0, last = 0, port = 502;
    int used = 0;
    const auto fail = [&] {
        error = "\"" + text + "\" is no address or range (such as 192.168.0.10-40:502)";
        return false;
    };
    // %n is not counted in sscanf's result, so 4 means that all four octets were read.
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%n", &a, &b, &c, &first, &used) != 4) return fail();
    size_t at = static_cast<size_t>(used);
    last = first;
    if (at < text.size() && text[at] == '-') {
        int more = 0;
        if (std::sscanf(text.c_str() + at + 1, "%3u%n", &last, &more) != 1) return fail();
        at += 1 + static_cast<size_t>(more);
    }
    if (at < text.size() && text[at] == ':') {
        int more = 0;
        if (std::sscanf(text.c_str() + at + 1, "%5u%n", &port, &more) != 1) return fail();
        at += 1 + static_cast<size_t>(more);
    }
    // Text left over fails here too: "192.168.0.1000" reads 100 as its last octet and stops before
    // the final 0.
    if (at != text.size() || a > 255 || b > 255 || c > 255 || first > 255 || last > 255 ||
        last < first || port == 0 || port > 65535)
        return fail();
    addresses.clear();
    for (unsigned d = first; d <= last; ++d)
        addresses.push_back(std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) +
                            "." + std::to_string(d) + ":" + std::to_string(port));
    return true;
}

} // namespace tarvolin
