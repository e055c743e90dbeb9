// Disassembly through the bridge on the whole machine: the line is as long as
// the caller's buffer allows, cut at its end, never written past it.
#include "machine/atarist_bridge.h"
#include "../machine/TestRom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// MOVE.L ([bd.l,A0,A7.l*8],od.l),([bd.l,A1,A7.l*8],od.l) at $FC0100.
constexpr std::uint32_t kLongMove = 0xFC0100;
const char *const kLongLine =
    "move.l  ([-$80000000, A0, A7.l*8], -$80000000), ([-$80000000, A1, A7.l*8], -$80000000)";

class DasmBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        testrom::Rom rom = testrom::loopRom();
        rom.code(kLongMove - rom.base, {0x23B0, 0xFF33, 0x8000, 0x0000, 0x8000, 0x0000, 0xFF33, 0x8000, 0x0000,
                                        0x8000, 0x0000});
        romPath = rom.write("dasm_bridge.img");
        h = atarist_create();
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(atarist_load_rom(h, romPath.c_str()));
        atarist_hard_reset(h);
    }
    void TearDown() override
    {
        atarist_destroy(h);
        std::remove(romPath.c_str());
    }
    atarist_handle h = nullptr;
    std::string romPath;
};

} // namespace

TEST_F(DasmBridge, LongLineFillsTheBufferItIsGiven)
{
    const std::string full = kLongLine;
    ASSERT_GT(full.size(), 80u);
    for (int len : {80, 84, 128, 256}) {
        std::vector<char> buf(std::size_t(len) + 16, '#');
        atarist_disassemble(h, kLongMove, buf.data(), len);
        std::size_t keep = std::min(full.size(), std::size_t(len) - 1);
        EXPECT_EQ(std::string(buf.data()), full.substr(0, keep)) << len;
        for (std::size_t i = std::size_t(len); i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << len << " at " << i;
    }
}

// The length is the disassembler's, for the listing and for the length call
// alike, and an address above the 24-bit bus reads what the bus decodes.
TEST_F(DasmBridge, LengthIsTheListingsOwn)
{
    std::vector<char> buf(256);
    EXPECT_EQ(atarist_disassemble(h, kLongMove, buf.data(), 256), 22);
    EXPECT_EQ(atarist_instruction_length(h, kLongMove), 22);
    EXPECT_EQ(atarist_disassemble(h, kLongMove | 0x7F000000, buf.data(), 256), 22);
    EXPECT_EQ(std::string(buf.data()), kLongLine);
}
