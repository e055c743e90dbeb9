// A machine whose host-folder drive C: serves a scratch folder, called as
// the driver cartridge calls it: a TRAP #1 frame on the supervisor stack,
// the call's words above it and a write to the register window. TOS's
// current-process variable and the DTA are laid out in RAM by hand.
#pragma once

#include "FuzzSupport.h"

#include "../storage/GemdosLayout.h"
#include "storage/GemdosDrive.h"

#include <map>

namespace fuzz {

using gemdostest::kBasepage;
using gemdostest::kSsp;
using gemdostest::kStrings;

struct GemdosMachine {
    std::filesystem::path top = scratch() / "top";
    std::filesystem::path root = top / "share";
    std::filesystem::path sentinel = top / "sentinel";
    zelvor::AtariST &m = machine();

    GemdosMachine()
    {
        m.reset(true);
        m.gemdos->reset();
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::remove_all(top, ec);
        fs::create_directories(root / "SUB");
        fs::create_directories(sentinel / "INNER");
        writeFile(root / "A.TXT", Bytes(100, 'a'));
        writeFile(root / "SUB" / "B.TXT", Bytes(3, 'b'));
        writeFile(root / "Long Host Name.text", Bytes(7, 'l'));
        writeFile(sentinel / "SECRET.TXT", Bytes(40, 's'));
        writeFile(sentinel / "INNER" / "DEEP.TXT", Bytes(5, 'd'));
        // Links from the shared folder out to the sentinel beside it.
        fs::create_directory_symlink("../sentinel", root / "OUT", ec);
        fs::create_symlink("../sentinel/SECRET.TXT", root / "LINK.TXT", ec);
        guest([&] { gemdostest::layOut(m, root.string()); });
        poke32(kBasepage, 0x8000);      // TPA start
        poke32(kBasepage + 4, 0x80000); // TPA end
    }

    ~GemdosMachine() { m.gemdos->reset(); }

    void poke32(std::uint32_t a, std::uint32_t v)
    {
        guest([&] {
            m.write16(a, std::uint16_t(v >> 16));
            m.write16(a + 2, std::uint16_t(v));
        });
    }

    // Names, sizes and contents of everything under dir, links as their targets' text.
    static std::map<std::string, Bytes> snapshot(const std::filesystem::path &dir)
    {
        namespace fs = std::filesystem;
        std::map<std::string, Bytes> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const fs::path &p = it->path();
            std::string key = fs::relative(p, dir, ec).string();
            if (it->is_symlink()) out[key + " ->"] = Bytes{'L'};
            else if (it->is_directory()) out[key + "/"] = {};
            else out[key] = readFile(p);
        }
        return out;
    }

    // The top folder holds the share and the sentinel only, and the sentinel is as made.
    void checkOutside(const std::map<std::string, Bytes> &before) const
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        int entries = 0;
        for (auto it = fs::directory_iterator(top, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            entries++;
            if (it->path() != root && it->path() != sentinel) std::abort();
        }
        if (entries != 2 || snapshot(sentinel) != before) std::abort();
    }

    // One call: the words and longs already placed from kSsp + 8 on. Returns
    // 0 passed to TOS, 1 served, 2 redirected.
    int call(std::uint16_t number, const Bytes &args, std::uint16_t sr = 0x2000)
    {
        guest([&] {
            m.write16(kSsp, sr);
            m.write16(kSsp + 6, number);
            for (std::size_t i = 0; i < args.size(); i++) m.write8(kSsp + 8 + std::uint32_t(i), args[i]);
        });
        zelvor::setAddressRegister(7, kSsp);
        zelvor::setDataRegister(0, 0xDEADBEEF);
        int result = 0;
        guest([&] {
            m.write8(0xFFF721, 1);
            result = m.read8(0xFFF725) ? 2 : m.read8(0xFFF723) == 0 ? 1 : 0;
        });
        return result;
    }

    // The second Pexec phase, with the basepage TOS made in D0.
    int pexecLoad(std::uint32_t basepage)
    {
        zelvor::setDataRegister(0, basepage);
        int result = 0;
        guest([&] {
            m.write8(0xFFF721, 2);
            result = m.read8(0xFFF725) ? 2 : m.read8(0xFFF723) == 0 ? 1 : 0;
        });
        return result;
    }

    // A NUL-terminated string at a; returns the address after it, even.
    std::uint32_t putString(std::uint32_t a, const std::string &s)
    {
        guest([&] {
            for (char c : s) m.write8(a++, std::uint8_t(c));
            m.write8(a++, 0);
        });
        return (a + 1) & ~1u;
    }
};

} // namespace fuzz
