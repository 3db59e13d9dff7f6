#include <gtest/gtest.h>

#include <vector>

#include "comm/crc16.h"

using tarvolin::crc16;

TEST(Crc16, KnownFramesAndSelfCheck) {
    struct Case {
        std::vector<uint8_t> frame;
        uint16_t crc;
    };
    // Read Input Registers, slave 1, address 0, quantity 2 -> CRC bytes 71 CB on the wire.
    const Case cases[] = {
        {{0x01, 0x04, 0x00, 0x00, 0x00, 0x02}, 0xCB71},
        // Read Holding Registers, slave 1, 10 registers: the well-known frame ... C5 CD.
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
        {{}, 0xFFFF},
    };
    for (const auto& c : cases) {
        uint16_t crc = crc16(c.frame.data(), c.frame.size());
        EXPECT_EQ(crc, c.crc);
        std::vector<uint8_t> withCrc = c.frame;
        withCrc.push_back(static_cast<uint8_t>(crc & 0xFF));
        withCrc.push_back(static_cast<uint8_t>(crc >> 8));
        EXPECT_EQ(crc16(withCrc.data(), withCrc.size()), 0) << "a frame with its CRC checks to 0";
    }
}
