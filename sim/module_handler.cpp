#include "sim/module_handler.h"

#include "comm/byte_order.h"
#include "sim/device_identity.h"
#include "sim/modbus.h"

#include <vector>

namespace tarvolin::sim {
namespace {

// The quantities the Modbus Application Protocol allows in one request.
constexpr uint16_t kMaxReadBits = 2000;
constexpr uint16_t kMaxReadRegisters = 125;
constexpr uint16_t kMaxWriteCoils = 1968;
constexpr uint16_t kMaxWriteRegisters = 123;
constexpr uint16_t kMaxReadWriteRead = 125;
constexpr uint16_t kMaxReadWriteWrite = 121;
constexpr uint16_t kCoilOn = 0xFF00;
constexpr uint16_t kCoilOff = 0x0000;

using Service = Answer (*)(MeasuringModule&, std::span<const uint8_t>);

Answer answerOf(Bytes pdu) {
    Answer a;
    a.pdu = std::move(pdu);
    return a;
}

bool within(uint16_t count, uint16_t most) {
    return count >= 1 && count <= most;
}

Answer readBits(MeasuringModule& m, ModuleTable table, std::span<const uint8_t> pdu) {
    const uint8_t fc = pdu[0];
    if (pdu.size() != 5 || !within(getBe16(&pdu[3]), kMaxReadBits))
        return exceptionAnswer(fc, exIllegalValue);
    const uint16_t count = getBe16(&pdu[3]);
    Bytes out{fc, static_cast<uint8_t>((count + 7) / 8)};
    if (const uint8_t ex = m.readBits(table, getBe16(&pdu[1]), count, out))
        return exceptionAnswer(fc, ex);
    return answerOf(std::move(out));
}

Answer readRegisters(MeasuringModule& m, ModuleTable table, std::span<const uint8_t> pdu) {
    const uint8_t fc = pdu[0];
    if (pdu.size() != 5 || !within(getBe16(&pdu[3]), kMaxReadRegisters))
        return exceptionAnswer(fc, exIllegalValue);
    const uint16_t quantity = getBe16(&pdu[3]);
    Bytes out{fc, static_cast<uint8_t>(2 * quantity)};
    if (const uint8_t ex = m.readRegisters(table, getBe16(&pdu[1]), quantity, out))
        return exceptionAnswer(fc, ex);
    return answerOf(std::move(out));
}

Answer readCoils(MeasuringModule& m, std::span<const uint8_t> pdu) {
    return readBits(m, ModuleTable::coils, pdu);
}
Answer readDiscreteInputs(MeasuringModule& m, std::span<const uint8_t> pdu) {
    return readBits(m, ModuleTable::discreteInputs, pdu);
}
Answer readHoldingRegisters(MeasuringModule& m, std::span<const uint8_t> pdu) {
    return readRegisters(m, ModuleTable::holdingRegisters, pdu);
}
Answer readInputRegisters(MeasuringModule& m, std::span<const uint8_t> pdu) {
    return readRegisters(m, ModuleTable::inputRegisters, pdu);
}

// The registers of a write, high byte first.
std::vector<uint16_t> registersOf(std::span<const uint8_t> bytes) {
    std::vector<uint16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = getBe16(&bytes[2 * i]);
    return values;
}

// A write whose answer repeats the request's first five bytes.
Answer written(MeasuringModule& m, ModuleTable table, std::span<const uint8_t> pdu, uint16_t start,
               const std::vector<uint16_t>& values) {
    if (const uint8_t ex = m.write(table, start, values)) return exceptionAnswer(pdu[0], ex);
    return answerOf(Bytes(pdu.begin(), pdu.begin() + 5));
}

Answer writeSingleCoil(MeasuringModule& m, std::span<const uint8_t> pdu) {
    if (pdu.size() != 5) return exceptionAnswer(fcWriteSingleCoil, exIllegalValue);
    const uint16_t value = getBe16(&pdu[3]);
    if (value != kCoilOn && value != kCoilOff)
        return exceptionAnswer(fcWriteSingleCoil, exIllegalValue);
    return written(m, ModuleTable::coils, pdu, getBe16(&pdu[1]),
                   {static_cast<uint16_t>(value == kCoilOn ? 1 : 0)});
}

Answer writeSingleRegister(MeasuringModule& m, std::span<const uint8_t> pdu) {
    if (pdu.size() != 5) return exceptionAnswer(fcWriteSingleRegister, exIllegalValue);
    return written(m, ModuleTable::holdingRegisters, pdu, getBe16(&pdu[1]), {getBe16(&pdu[3])});
}

Answer writeMultipleCoils(MeasuringModule& m, std::span<const uint8_t> pdu) {
    if (pdu.size() < 6) return exceptionAnswer(fcWriteMultipleCoils, exIllegalValue);
    const uint16_t count = getBe16(&pdu[3]);
    const uint8_t byteCount = pdu[5];
    if (!within(count, kMaxWriteCoils) || byteCount != (count + 7) / 8 ||
        pdu.size() != 6u + byteCount)
        return exceptionAnswer(fcWriteMultipleCoils, exIllegalValue);
    std::vector<uint16_t> bits(count);
    for (uint16_t i = 0; i < count; ++i) bits[i] = (pdu[6 + i / 8] >> (i % 8)) & 1u;
    return written(m, ModuleTable::coils, pdu, getBe16(&pdu[1]), bits);
}

Answer writeMultipleRegisters(MeasuringModule& m, std::span<const uint8_t> pdu) {
    if (pdu.size() < 6) return exceptionAnswer(fcWriteMultipleRegisters, exIllegalValue);
    const uint16_t quantity = getBe16(&pdu[3]);
    const uint8_t byteCount = pdu[5];
    if (!within(quantity, kMaxWriteRegisters) || byteCount != 2 * quantity ||
        pdu.size() != 6u + byteCount)
        return exceptionAnswer(fcWriteMultipleRegisters, exIllegalValue);
    return written(m, ModuleTable::holdingRegisters, pdu, getBe16(&pdu[1]),
                   registersOf(pdu.subspan(6)));
}

// The write comes first, then the read; nothing is written unless both may be made.
Answer readWriteRegisters(MeasuringModule& m, std::span<const uint8_t> pdu) {
    constexpr uint8_t fc = fcReadWriteMultipleRegisters;
    if (pdu.size() < 10) return exceptionAnswer(fc, exIllegalValue);
    const uint16_t readStart = getBe16(&pdu[1]);
    const uint16_t readQuantity = getBe16(&pdu[3]);
    const uint16_t writeStart = getBe16(&pdu[5]);
    const uint16_t writeQuantity = getBe16(&pdu[7]);
    const uint8_t byteCount = pdu[9];
    if (!within(readQuantity, kMaxReadWriteRead) || !within(writeQuantity, kMaxReadWriteWrite) ||
        byteCount != 2 * writeQuantity || pdu.size() != 10u + byteCount)
        return exceptionAnswer(fc, exIllegalValue);
    const std::vector<uint16_t> values = registersOf(pdu.subspan(10));
    Bytes probe;
    if (const uint8_t ex =
            m.readRegisters(ModuleTable::holdingRegisters, readStart, readQuantity, probe))
        return exceptionAnswer(fc, ex);
    if (const uint8_t ex = m.write(ModuleTable::holdingRegisters, writeStart, values))
        return exceptionAnswer(fc, ex);
    Bytes out{fc, static_cast<uint8_t>(2 * readQuantity)};
    m.readRegisters(ModuleTable::holdingRegisters, readStart, readQuantity, out);
    return answerOf(std::move(out));
}

Answer identify(MeasuringModule& m, std::span<const uint8_t> pdu,
                uint8_t (*rule)(const UnitIdentity&, std::span<const uint8_t>, Bytes&)) {
    Answer a;
    if (const uint8_t ex = rule(m.identity(), pdu, a.pdu)) return exceptionAnswer(pdu[0], ex);
    return a;
}

Answer reportServerIdOf(MeasuringModule& m, std::span<const uint8_t> pdu) {
    return identify(m, pdu, reportServerId);
}
Answer deviceIdentificationOf(MeasuringModule& m, std::span<const uint8_t> pdu) {
    return identify(m, pdu, readDeviceIdentification);
}

struct ModuleFunction {
    uint8_t code;
    Service serve;
    bool write; // carried out on a broadcast
};

constexpr ModuleFunction kFunctions[] = {
    {fcReadCoils, readCoils, false},
    {fcReadDiscreteInputs, readDiscreteInputs, false},
    {fcReadHoldingRegisters, readHoldingRegisters, false},
    {fcReadInputRegisters, readInputRegisters, false},
    {fcWriteSingleCoil, writeSingleCoil, true},
    {fcWriteSingleRegister, writeSingleRegister, true},
    {fcWriteMultipleCoils, writeMultipleCoils, true},
    {fcWriteMultipleRegisters, writeMultipleRegisters, true},
    {fcReportServerId, reportServerIdOf, false},
    {fcReadWriteMultipleRegisters, readWriteRegisters, false},
    {fcEncapsulatedInterface, deviceIdentificationOf, false},
};

} // namespace

Answer handleModuleRequest(MeasuringModule& module, uint8_t unit, std::span<const uint8_t> pdu) {
    if (pdu.empty() || pdu.size() > kMaxPdu) return Answer{true, {}};
    const bool broadcast = unit == kBroadcastUnit;
    if (!broadcast && unit != module.unit()) return Answer{true, {}};
    const uint8_t fc = pdu[0];
    for (const ModuleFunction& f : kFunctions) {
        if (f.code != fc) continue;
        if (!broadcast) return f.serve(module, pdu);
        if (f.write) f.serve(module, pdu);
        return Answer{true, {}};
    }
    if (broadcast) return Answer{true, {}};
    return exceptionAnswer(static_cast<uint8_t>(fc & 0x7F), exIllegalFunction);
}

} // namespace tarvolin::sim
