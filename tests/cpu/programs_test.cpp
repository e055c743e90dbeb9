// Real compiled programs on every model: the C sources of cpu/programs,
// built with the m68k cross compiler for the 68000, 68020, 68030 and 68040
// into bare images, run on the core over the flat test bus and compared byte
// for byte with what the same sources hand back when built for the host.
#include "TestBus.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

const std::string kDir = KORVALDEN_FIXTURE_DIR;
constexpr u32 kLoad = 0x1000;
constexpr u32 kStack = 0x100000;
constexpr long long kInstructionLimit = 100'000'000;

std::vector<u8> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    bool stopped = false;
    bool faulted = false;
    u32 faultPc = 0;
    long long instructions = 0;
    std::vector<u8> results; // the stream, then main's value, as the host file has them
};

// Loads the image at 0x1000 with the reset vectors pointing there and runs
// it until its start file stops the processor.
Outcome runImage(int model, const std::vector<u8> &image, const std::function<void(Quarn &)> &prepare = {})
{
    bus().clear();
    for (size_t i = 0; i < image.size(); i++) bus().poke8(kLoad + u32(i), image[i]);
    bus().poke32(0, kStack);
    bus().poke32(4, kLoad);
    Quarn cpu;
    cpu.setModel(model);
    if (prepare) prepare(cpu);
    cpu.reset();
    Outcome run;
    while (run.instructions < kInstructionLimit && !cpu.isStopped() && !cpu.isHalted()) {
        cpu.execute();
        run.instructions++;
    }
    run.stopped = cpu.isStopped() && cpu.getSR() == 0x2700;
    run.faulted = bus().peek32(0x40C) != 0;
    run.faultPc = bus().peek32(0x410);
    const u32 at = bus().peek32(0x400), length = bus().peek32(0x404);
    if (length <= 0x10000) {
        for (u32 i = 0; i < length; i++) run.results.push_back(bus().peek8(at + i));
    }
    const u32 value = bus().peek32(0x408);
    for (int shift = 24; shift >= 0; shift -= 8) run.results.push_back(u8(value >> shift));
    return run;
}

// Where two result streams first differ, or -1.
long firstDifference(const std::vector<u8> &a, const std::vector<u8> &b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

class CompiledProgram : public ::testing::TestWithParam<const char *> {};

TEST_P(CompiledProgram, EveryModelHandsBackWhatTheHostDoes)
{
    const std::string name = GetParam();
    const std::vector<u8> expected = readFile(kDir + "/" + name + ".host.bin");
    // A stream and main's value; a host run that handed back nothing proves nothing.
    ASSERT_GT(expected.size(), 64u) << name;

    struct Build {
        const char *cpu;
        std::vector<int> models;
    };
    const std::vector<int> later = {M68EC020, M68020, M68EC030, M68030, M68EC040, M68LC040, M68040};
    const Build builds[] = {
        {"68020", later},
        {"68030", later},
        {"68040", later},
        {"68000", {M68000, M68010, M68020}},
    };
    for (const auto &b : builds) {
        const std::vector<u8> image = readFile(kDir + "/" + name + "-" + b.cpu + ".bin");
        ASSERT_FALSE(image.empty()) << name << " for the " << b.cpu;
        for (int model : b.models) {
            SCOPED_TRACE(testing::Message() << name << " built for the " << b.cpu << " on model " << model);
            const Outcome run = runImage(model, image);
            EXPECT_TRUE(run.stopped) << "after " << run.instructions << " instructions";
            EXPECT_FALSE(run.faulted) << "exception at pc " << std::hex << run.faultPc;
            EXPECT_EQ(firstDifference(run.results, expected), -1)
                << run.results.size() << " bytes against " << expected.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CompiledProgram,
                         ::testing::Values("arith64", "fields", "sorting", "checksums", "control"),
                         [](const auto &info) { return std::string(info.param); });

// The 68EC020 drops address lines 24-31 as the 68000 does; the other models
// drive all 32. The bus refuses everything above 16 MB, so the program that
// writes there runs to its end only on a 24-bit bus, and the full bus shows
// the address it drove.
TEST(CompiledPrograms, OnlyThe68EC020AndThe68000DropTheTopAddressBits)
{
    const std::vector<u8> expected = readFile(kDir + "/wide24.host.bin");
    ASSERT_GT(expected.size(), 256u);
    struct Case {
        const char *cpu;
        int model;
        bool wide;
    };
    const Case cases[] = {
        {"68020", M68EC020, false}, {"68020", M68020, true},  {"68030", M68EC030, true},
        {"68030", M68030, true},    {"68040", M68EC040, true}, {"68040", M68LC040, true},
        {"68040", M68040, true},    {"68000", M68000, false}, {"68000", M68010, false},
        {"68000", M68EC020, false}, {"68000", M68020, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "built for the " << c.cpu << " on model " << c.model);
        const std::vector<u8> image = readFile(kDir + "/wide24-" + c.cpu + ".bin");
        ASSERT_FALSE(image.empty());
        u32 highest = 0, refused = 0;
        const Outcome run = runImage(c.model, image, [&](Quarn &) {
            bus().refuse = [&](u32 addr, bool) {
                if (addr < 0x1000000) return false;
                if (!refused) refused = addr;
                return true;
            };
            bus().trace = [&](char kind, u32 addr, int, u32, i64) {
                if (kind == 'w') highest = std::max(highest, addr);
            };
        });
        bus().refuse = nullptr;
        bus().trace = nullptr;
        EXPECT_TRUE(run.stopped);
        if (c.wide) {
            // The first write above 16 MB faults; the start file stops there.
            EXPECT_EQ(refused, 0x1040000u);
            EXPECT_TRUE(run.faulted);
        } else {
            EXPECT_EQ(refused, 0u);
            EXPECT_FALSE(run.faulted);
            EXPECT_GE(highest, 0x40000u);
            EXPECT_LT(highest, 0x1000000u);
            EXPECT_EQ(firstDifference(run.results, expected), -1);
        }
    }
}

} // namespace
