// A machine whose host-folder drive is called as the driver cartridge does:
// a TRAP #1 frame on the supervisor stack, the call's parameters above it,
// and a write to the register window. TOS's current-process variable and
// the DTA are laid out in RAM by hand.
#pragma once

#include "GemdosLayout.h"
#include "machine/AtariST.h"
#include "machine/CpuController.h"
#include "storage/GemdosDrive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace gemdostest {

namespace fs = std::filesystem;

// One argument of a GEMDOS call: a word, a long, or a string placed in RAM
// whose address is passed as a long.
struct Arg {
    enum Kind { W, L, S } kind;
    std::uint32_t value = 0;
    std::string text;
};
inline Arg w(std::uint32_t v) { return {Arg::W, v, {}}; }
inline Arg l(std::uint32_t v) { return {Arg::L, v, {}}; }
inline Arg s(const std::string &t) { return {Arg::S, 0, t}; }

inline std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const fs::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary) << text;
}

class HostFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/korvalden_gemdos_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        top = tmpl;
        root = top / "share";
        fs::create_directory(root);
        layOut(m, root.string());
    }
    void TearDown() override { fs::remove_all(top); }

    void poke32(std::uint32_t a, std::uint32_t v) { gemdostest::poke32(m, a, v); }
    std::uint32_t peek32(std::uint32_t a) { return m.peekLong(a); }
    std::string peekString(std::uint32_t a)
    {
        std::string out;
        for (char c; (c = char(m.peek8(a))) != 0; a++) out += c;
        return out;
    }

    // Runs one call; true when the host served it (false: passed to TOS).
    bool call(std::uint16_t number, const std::vector<Arg> &args, std::uint16_t sr = 0x2000)
    {
        std::uint32_t at = kSsp + 6, str = kStrings;
        m.write16(kSsp, sr);
        m.write16(at, number);
        at += 2;
        for (const Arg &a : args) {
            if (a.kind == Arg::W) {
                m.write16(at, std::uint16_t(a.value));
                at += 2;
                continue;
            }
            std::uint32_t v = a.value;
            if (a.kind == Arg::S) {
                v = str;
                for (char c : a.text) m.write8(str++, std::uint8_t(c));
                m.write8(str++, 0);
                str = (str + 1) & ~1u;
            }
            poke32(at, v);
            at += 4;
        }
        zelvor::setAddressRegister(7, kSsp);
        zelvor::setDataRegister(0, 0xDEADBEEF);
        m.write8(0xFFF721, 1);
        return m.read8(0xFFF723) == 0;
    }
    // Runs a call the host must serve and returns D0.
    std::int32_t served(std::uint16_t number, const std::vector<Arg> &args)
    {
        EXPECT_TRUE(call(number, args)) << "call 0x" << std::hex << number << " passed to TOS";
        return std::int32_t(zelvor::getDataRegister(0));
    }

    zelvor::AtariST m;
    fs::path top, root;
};

} // namespace gemdostest
