// A request's answer into the values of the rows it serves: bits and registers, an answer that
// is not what was asked, and a whole plan's rows decoded from one answer each.
#include "workbench/request_answer.h"
#include "workbench/value_codec.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

PlannedRequest request(RegisterTable table, uint16_t start, uint16_t count) {
    PlannedRequest r;
    r.table = table;
    r.start = start;
    r.count = count;
    return r;
}

TEST(RequestAnswer, BitsAndRegistersByAddress) {
    // Ten coils: 1 0 1 1 0 0 0 0 | 0 1, least significant bit first.
    const uint8_t bits[] = {0x0D, 0x02};
    EXPECT_EQ(answerValues(request(RegisterTable::coil, 4, 10), bits),
              (std::vector<uint16_t>{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}));
    const uint8_t registers[] = {0x3F, 0x80, 0x00, 0x01};
    EXPECT_EQ(answerValues(request(RegisterTable::holdingRegister, 0, 2), registers),
              (std::vector<uint16_t>{0x3F80, 0x0001}));
    // An answer of another length is no answer to this request.
    EXPECT_FALSE(answerValues(request(RegisterTable::coil, 0, 10), std::span(bits, 1)));
    EXPECT_FALSE(answerValues(request(RegisterTable::discreteInput, 0, 8), bits));
    EXPECT_FALSE(answerValues(request(RegisterTable::inputRegister, 0, 1), registers));
}

TEST(RequestAnswer, EachRowOfAPlanTakesItsRegisters) {
    const auto row = [](const char* name, RegisterTable table, uint16_t address, ValueKind kind,
                        RegisterOrder order = RegisterOrder::abcd) {
        DeviceRow r;
        r.name = name;
        r.table = table;
        r.address = address;
        r.type.kind = kind;
        r.order = order;
        return r;
    };
    const std::vector<DeviceRow> rows = {
        row("Power", RegisterTable::holdingRegister, 2, ValueKind::f32, RegisterOrder::cdab),
        row("CT ratio", RegisterTable::holdingRegister, 0, ValueKind::u16),
        row("Relay", RegisterTable::coil, 1, ValueKind::bit),
    };
    const RequestPlan plan = planRequests(planItemsOf(rows), {kReadAcrossAlways});
    ASSERT_EQ(plan.requests.size(), 2u);
    const uint8_t coils[] = {0x01}; // the request starts at the relay, coil 1
    const uint8_t holding[] = {0x00, 0x64, 0xAA, 0xAA, 0x00, 0x00, 0x42, 0x20};
    std::vector<QString> shown(rows.size());
    for (const PlannedRequest& r : plan.requests) {
        const auto values = answerValues(r, r.table == RegisterTable::coil
                                                ? std::span<const uint8_t>(coils)
                                                : std::span<const uint8_t>(holding));
        ASSERT_TRUE(values);
        for (const RowPlace& place : r.rows)
            shown[place.item] = decodeValue(rows[place.item], rowValues(rows[place.item], place, *values)).text;
    }
    EXPECT_EQ(shown, (std::vector<QString>{"40.0", "100", "1"}));
}

} // namespace
} // namespace tarvolin
