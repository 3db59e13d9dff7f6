#include "sim/station.h"

#include "comm/byte_order.h"
#include "sim/console.h"
#include "sim/device_time.h"
#include "sim/modbus.h"

#include <algorithm>
#include <cstdio>

namespace tarvolin::sim {
namespace {

// Modbus allows 125 registers in one read: 250 data bytes, which still fit its 253-byte PDU.
constexpr uint16_t kReadLimit = 125;
constexpr int64_t kRefreshMs = 100;    // living values move at most this often
constexpr int64_t kReceptionMs = 5000; // the radio receiver hears one module this often
constexpr int64_t kMaxReceptionBacklog = 8;
constexpr int64_t kUpdateMs = 8000;         // an imitated update takes this long
// Halfway through, 50 percent gives 0x0100 | 50 = 0x0132.
constexpr uint16_t kUpdateRunning = 0x0100; // update status: high byte phase, low byte percent
constexpr uint16_t kUpdateDone = 0x0200;

// Text beyond 199 characters is cut. The arguments go straight to snprintf, so strings must be
// passed as c_str().
std::string format(const char* fmt, auto... args) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Both halves print in decimal: 0x010A becomes "1.10".
std::string versionText(uint16_t v) {
    return format("%u.%u", v >> 8, v & 0xFFu);
}

// The 32-bit sum keeps a range at the top of the address space from wrapping: 65530 + 10 is 65540,
// not 4.
bool touches(uint32_t start, uint32_t quantity, uint16_t address) {
    return address >= start && address < start + quantity;
}

} // namespace

// The first station keeps its settings apart from its unit number and the virtual units removed
// below. Each further one gets a fresh config with the shared start time, no virtual units and an
// identity chosen by its place in the list.
std::vector<StationConfig> stationConfigs(const StationConfig& first,
                                          std::span<const uint8_t> stationUnits) {
    std::vector<StationConfig> configs{first};
    // A unit served by a station of its own is no module of the first one.
    std::erase_if(configs[0].virtualUnits, [&](uint8_t unit) {
        // The search skips the first listed unit, which is the first station itself; the empty
        // test keeps the iterator from passing the end. Units {1, 5} with virtual units {5, 6}
        // leave {6}.
        return std::find(stationUnits.begin() + (stationUnits.empty() ? 0 : 1), stationUnits.end(),
                         unit) != stationUnits.end();
    });
    for (std::size_t i = 0; i < stationUnits.size(); ++i) {
        if (i == 0) {
            configs[0].unit = stationUnits[0];
            continue;
        }
        StationConfig c;
        c.virtualUnits.clear();
        c.startMs = first.startMs;
        c.unit = stationUnits[i];
        c.identity = stationIdentity(i);
        configs.push_back(std::move(c));
    }
    return configs;
}

StationConfig fleetStationConfig(const StationConfig& first, std::size_t index) {
    StationConfig c = first;
    c.unit = kStationUnit;
    if (index != 0) c.identity = stationIdentity(index);
    return c;
}

// The map is built from config_ and radio_, so both must stay declared before map_ in the class:
// members are initialised in declaration order.
Station::Station(StationConfig config)
    : config_(std::move(config)),
      map_(buildStationMap(config_.virtualUnits, radio_.devices(), config_.identity)) {
    // Numbers outside the virtual range get no unit here, and a repeated number keeps its first
    // unit.
    for (uint8_t unit : config_.virtualUnits)
        if (unit >= kFirstVirtualUnit && unit <= kLastVirtualUnit)
            units_.emplace(unit, buildVirtualUnit(unit));
    // The time must be set before refresh and addLog, which both read the clock. The first
    // reception falls one full interval after the start.
    realMs_ = config_.startMs;
    nextReceptionMs_ = realMs_ + kReceptionMs;
    refresh();
    addLog("Station started");
}

// Time never runs backwards: an equal or earlier value is ignored. Between refreshes realMs_ still
// moves, so log times are exact while registers may lag by just under 100 ms.
void Station::advanceTo(int64_t realMs) {
    if (realMs <= realMs_) return;
    realMs_ = realMs;
    if (realMs_ - lastRefreshMs_ >= kRefreshMs) refresh();
}

// The order matters: living values need the previous refresh time before it is overwritten, and
// the FIFO fill is stored last so that it includes telegrams just received.
void Station::refresh() {
    const int64_t now = stationTimeMs();
    refreshLiving(map_.registers, map_.living, realMs_, now, lastRefreshMs_);
    for (auto& [unit, v] : units_) {
        refreshLiving(v.module, v.living, realMs_, now, lastRefreshMs_);
    }
    lastRefreshMs_ = realMs_;
    const CivilTime t = civilFromUtcMs(now);
    map_.registers.set(regTime, encodeDeviceTime(t));
    map_.registers.set(regDate, encodeDeviceDate(t));
    receptions();
    progressUpdate();
    map_.registers.set(regFifoFill, static_cast<uint16_t>(fifo_.fill()));
}

void Station::receptions() {
    if (map_.moduleIds.empty()) return;
    // After a long pause older receptions are skipped instead of being made up one by one. An
    // hour's gap moves the next one to 40 s ago, and the loop then yields nine telegrams, both
    // ends included.
    if (realMs_ - nextReceptionMs_ > kMaxReceptionBacklog * kReceptionMs)
        nextReceptionMs_ = realMs_ - kMaxReceptionBacklog * kReceptionMs;
    while (nextReceptionMs_ <= realMs_) {
        nextReceptionMs_ += kReceptionMs;
        // Modules take turns in the order of moduleIds; the early return above keeps this modulo
        // from dividing by zero.
        const uint32_t id = map_.moduleIds[receptionTurn_++ % map_.moduleIds.size()];
        // The strength lies between -50 and -89, so it fits int8_t.
        const int8_t rssi = static_cast<int8_t>(-50 - static_cast<int>((id + receptionTurn_) % 40));
        // The value runs from 1900 to 2299, logged as 19.00 to 22.99.
        const int16_t value = static_cast<int16_t>(1900 + (nextReceptionMs_ / 1000 + id) % 400);
        // The sequence number is used up even when the push fails, so a reader sees a gap. The
        // loss counter stops at 65535 rather than starting again at 0.
        if (!fifo_.push(radioTelegram(id, 0x7A, rssi, telegramSequence_++, value, 175))) {
            const uint16_t lost = map_.registers.get(regFifoLost);
            if (lost != 0xFFFF) map_.registers.set(regFifoLost, static_cast<uint16_t>(lost + 1));
        }
        addLog(format("RX %s RSSI %d value %d.%02d", deviceIdText(id).c_str(), rssi, value / 100,
                      value % 100));
    }
}

// A negative start time means that no update is running. The division rounds down, so 7999 ms
// still shows 99 percent and the update is finished from 8000 ms on.
void Station::progressUpdate() {
    if (updateStartMs_ < 0) return;
    const int64_t percent = (realMs_ - updateStartMs_) * 100 / kUpdateMs;
    if (percent < 100) {
        map_.registers.set(regUpdateStatus, static_cast<uint16_t>(kUpdateRunning | percent));
        return;
    }
    updateStartMs_ = -1;
    map_.registers.set(regUpdateStatus, kUpdateDone);
    map_.registers.set(regUpdateControl, 0);
    addLog("Update finished");
    notify("update finished");
}

void Station::addLog(std::string_view text) {
    const CivilTime t = civilFromUtcMs(stationTimeMs());
    // The view need not end in a null byte, so its length is passed along. The cap of 150 leaves
    // room for the time in format's buffer.
    log_.add(format("%02d:%02d:%02d %.*s", t.hour, t.minute, t.second,
                    static_cast<int>(std::min<std::size_t>(text.size(), 150)), text.data()));
}

void Station::notify(std::string_view text) {
    if (notifier_) notifier_(text);
}

bool Station::answers(uint8_t unit) const {
    return unit == config_.unit || units_.count(unit) != 0;
}

// Serial and firmware come from the registers themselves, so this identity agrees with what a
// register read returns.
std::optional<UnitIdentity> Station::identity(uint8_t unit) const {
    if (unit == config_.unit)
        return UnitIdentity{UnitKind::station, unit, map_.registers.get32(regSerial),
                            map_.registers.get(regFirmware)};
    if (const VirtualUnit* v = virtualUnit(unit))
        return UnitIdentity{UnitKind::virtualModule, unit, v->module.get32(kModuleSerial),
                            v->module.get(kModuleFirmware)};
    return std::nullopt;
}

VirtualUnit* Station::virtualUnit(uint8_t unit) {
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : &it->second;
}

const VirtualUnit* Station::virtualUnit(uint8_t unit) const {
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : &it->second;
}

uint8_t Station::readInputRegisters(uint8_t unit, uint16_t start, uint16_t quantity, Bytes& out) {
    // Quantity is judged before unit and address, so a request wrong in both gets exIllegalValue.
    if (quantity == 0 || quantity > kReadLimit) return exIllegalValue;
    if (unit == config_.unit) {
        if (!map_.registers.covers(start, quantity)) return exIllegalAddress;
        map_.registers.read(start, quantity, out);
        return exNone;
    }
    const VirtualUnit* v = virtualUnit(unit);
    if (!v) return exIllegalAddress;
    // A range must lie wholly in one of the two spaces; one that reaches from one into the other
    // is refused.
    if (v->module.covers(start, quantity))
        v->module.read(start, quantity, out);
    else if (v->exchange.covers(start, quantity))
        v->exchange.read(start, quantity, out);
    else
        return exIllegalAddress;
    return exNone;
}

uint8_t Station::writeRegisters(uint8_t unit, uint16_t start, uint16_t quantity,
                                std::span<const uint8_t> data) {
    if (quantity == 0 || data.size() != 2u * quantity) return exIllegalValue;
    // A broadcast writes the station's own registers and leaves its virtual units alone.
    if (unit == config_.unit || unit == kBroadcastUnit) return writeStation(start, quantity, data);
    VirtualUnit* v = virtualUnit(unit);
    if (!v) return exIllegalAddress;
    RegisterSpace* space = v->module.allWritable(start, quantity)     ? &v->module
                           : v->exchange.allWritable(start, quantity) ? &v->exchange
                                                                      : nullptr;
    if (!space) return exIllegalAddress;
    space->write(start, quantity, data.data());
    // The exchange is answered only when the write includes register 5003, and after the data is
    // stored, so the answer can use the new contents.
    if (space == &v->exchange && touches(start, quantity, 5003)) answerExchange(*v);
    return exNone;
}

// All or nothing: permissions and clock values are checked before the first register changes, so a
// refused write leaves no trace in the registers.
uint8_t Station::writeStation(uint16_t start, uint16_t quantity, std::span<const uint8_t> data) {
    RegisterSpace& regs = map_.registers;
    if (!regs.allWritable(start, quantity)) return exIllegalAddress;
    // Valid only for addresses that touches() has confirmed, since it indexes without a check.
    // With start 100, address 102 is read from data[4].
    auto written = [&](uint16_t address) { return getBe16(&data[2u * (address - start)]); };

    const bool clock = touches(start, quantity, regTime) || touches(start, quantity, regDate);
    // Starting from the current time lets a master write only the time or only the date; the other
    // part keeps its present value.
    CivilTime t = civilFromUtcMs(stationTimeMs());
    if (touches(start, quantity, regTime) && !decodeDeviceTime(written(regTime), t))
        return exIllegalValue;
    if (touches(start, quantity, regDate) && !decodeDeviceDate(written(regDate), t))
        return exIllegalValue;

    regs.write(start, quantity, data.data());
    if (clock) {
        // The clock keeps 2-second steps; what is below them runs on from here.
        clockOffsetMs_ = utcMsFromCivil(t) - realMs_;
        addLog(format("Clock set %02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                      t.minute, t.second));
        notify(format("clock set to %02d.%02d.%04d %02d:%02d:%02d UTC", t.day, t.month, t.year,
                      t.hour, t.minute, t.second));
    }
    // Writing 1 during an update does not restart it, and 0 without one changes no status. Other
    // values are just stored.
    if (touches(start, quantity, regUpdateControl)) {
        const uint16_t control = written(regUpdateControl);
        if (control == 1 && updateStartMs_ < 0) {
            updateStartMs_ = realMs_;
            regs.set(regUpdateStatus, kUpdateRunning);
            addLog("Update started");
            notify("update started");
        } else if (control == 0 && updateStartMs_ >= 0) {
            updateStartMs_ = -1;
            regs.set(regUpdateStatus, 0);
            addLog("Update cancelled");
        }
    }
    if (!clock) addLog(format("Write reg %u count %u", start, quantity));
    return exNone;
}

// Takes nothing from the queues, so a request can be checked before any data is consumed.
uint8_t Station::checkFileRead(uint8_t unit, uint16_t file, uint16_t record, uint16_t words) const {
    if (unit != config_.unit) return exIllegalAddress;
    if (file != fileConsole && file != fileLog && file != fileRemote && file != fileFifo)
        return exIllegalAddress;
    if (record != 0) return exIllegalAddress;
    if (words == 0) return exIllegalValue;
    return exNone;
}

uint8_t Station::readFileRecord(uint8_t unit, uint16_t file, uint16_t record, uint16_t words,
                                Bytes& out) {
    if (const uint8_t ex = checkFileRead(unit, file, record, words)) return ex;
    const std::size_t maxBytes = 2u * words;
    Bytes data = file == fileConsole ? console_.takeRecord(maxBytes)
                 : file == fileLog   ? log_.takeRecord(maxBytes)
                 : file == fileFifo  ? fifo_.takeRecord(maxBytes)
                                     : radio_.takeRecord(maxBytes);
    // Reading changes the fill, so the register is set at once instead of waiting for the next
    // refresh.
    if (file == fileFifo) map_.registers.set(regFifoFill, static_cast<uint16_t>(fifo_.fill()));
    // The record is appended to what `out` already holds.
    out.insert(out.end(), data.begin(), data.end());
    return exNone;
}

uint8_t Station::checkFileWrite(uint8_t unit, uint16_t file, uint16_t record,
                                std::span<const uint8_t> data) const {
    if (unit != config_.unit && unit != kBroadcastUnit) return exIllegalAddress;
    if (isDownloadFile(file)) return exNone; // order and length are the download's to judge
    if (file != fileConsole && file != fileRemote) return exIllegalAddress;
    if (record != 0) return exIllegalAddress;
    // This minimum also protects writeFileRecord, which reads the flags at byte 0 and the id at
    // bytes 1 to 4 without a further check.
    if (file == fileRemote && data.size() < 8) return exIllegalValue;
    return exNone;
}

uint8_t Station::writeFileRecord(uint8_t unit, uint16_t file, uint16_t record,
                                 std::span<const uint8_t> data) {
    if (const uint8_t ex = checkFileWrite(unit, file, record, data)) return ex;
    if (isDownloadFile(file)) return receiveDownload(file, record, data);
    if (file == fileConsole) {
        runConsole(data);
        return exNone;
    }
    // The id is little-endian here, unlike the big-endian register data.
    const uint32_t id = getLe32(&data[1]);
    const std::size_t addressed = radio_.command(data, stationTimeMs());
    // An unknown device is noted only in the log; the master still gets a normal answer. The
    // command number is the low five bits, so 0x63 logs as 3.
    addLog(format("Remote cmd %u to %s%s", data[0] & 0x1Fu,
                  id == kBroadcastId ? "all" : deviceIdText(id).c_str(),
                  addressed == 0 ? ": no such device" : ""));
    return exNone;
}

// The facts are gathered once, before the input is split: several commands in one write see the
// same time and counters, even when an earlier one adds to the log. Output waits in console_ until
// the console file is read.
void Station::runConsole(std::span<const uint8_t> data) {
    const CivilTime t = civilFromUtcMs(stationTimeMs());
    ConsoleFacts facts;
    const uint32_t id = map_.registers.get32(regSerial);
    facts.serial = deviceIdText(id);
    facts.firmware = versionText(map_.registers.get(regFirmware));
    facts.hardware = versionText(map_.registers.get(regHardware));
    facts.date = format("%02d.%02d.%04d", t.day, t.month, t.year);
    facts.time = format("%02d:%02d:%02d", t.hour, t.minute, t.second);
    facts.uptimeSeconds = static_cast<long>((realMs_ - config_.startMs) / 1000);
    facts.modules = map_.modules;
    facts.repeaters = map_.repeaters;
    facts.virtualUnits = static_cast<int>(units_.size());
    facts.radioDevices = static_cast<int>(radio_.devices().size());
    facts.fifoFill = static_cast<int>(fifo_.fill());
    facts.logPending = static_cast<int>(log_.pending());
    facts.requests = requests_;
    facts.updateState = updateStartMs_ >= 0
                            ? format("running %u%%", map_.registers.get(regUpdateStatus) & 0xFFu)
                            : "idle";

    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    for (const std::string& line : splitConsoleInput(text)) {
        std::string logText;
        for (std::string& out : runConsoleCommand(line, facts, &logText))
            console_.add(std::move(out));
        if (!logText.empty()) addLog(logText);
    }
}

// A repeated record is accepted quietly, so a master that missed an answer can send it again.
// Wrong order becomes an address exception, wrong length a value exception. Only Completed leaves
// the switch, which is why completed() can be dereferenced below.
uint8_t Station::receiveDownload(uint16_t file, uint16_t record, std::span<const uint8_t> data) {
    switch (download_.receive(file, record, data)) {
    case DownloadReceiver::Status::Accepted:
        if (record == 0) addLog(format("Download file %u started", file));
        return exNone;
    case DownloadReceiver::Status::Repeated:
        return exNone;
    case DownloadReceiver::Status::BadOrder:
        addLog(format("Download file %u record %u out of order", file, record));
        return exIllegalAddress;
    case DownloadReceiver::Status::BadLength:
        addLog(format("Download file %u record %u bad length %zu", file, record, data.size()));
        return exIllegalValue;
    case DownloadReceiver::Status::Completed:
        break;
    }
    const DownloadImage& image = *download_.completed();
    const std::string text = format("Download file %u complete: %zu bytes, CRC-32 0x%08x",
                                    image.file, image.bytes.size(), image.crc);
    addLog(text);
    notify(text);
    if (downloadHook_) downloadHook_(image);
    return exNone;
}

} // namespace tarvolin::sim
