// Where the host-folder drive tests keep TOS's state in RAM, laid out by
// hand: the system-variable block, the current-process variable, the
// basepage, its DTA, room for strings and buffers, and the supervisor stack.
#pragma once

#include "machine/AtariST.h"
#include "storage/GemdosDrive.h"

#include <cstdint>
#include <string>

namespace gemdostest {

constexpr std::uint32_t kSysbase = 0x1000;
constexpr std::uint32_t kRunVar = 0x1100;
constexpr std::uint32_t kBasepage = 0x2000;
constexpr std::uint32_t kDta = 0x3000;
constexpr std::uint32_t kStrings = 0x4000;
constexpr std::uint32_t kBuffer = 0x5000;
constexpr std::uint32_t kSsp = 0x7000;

inline void poke32(zelvor::AtariST &m, std::uint32_t a, std::uint32_t v)
{
    m.write16(a, std::uint16_t(v >> 16));
    m.write16(a + 2, std::uint16_t(v));
}

// Drive C: serves root; the current process's basepage points at the DTA.
inline void layOut(zelvor::AtariST &m, const std::string &root)
{
    m.gemdos->setRootPath(root);
    m.gemdos->setDriveNumber(2);
    m.sharedFolderEnabled = true;
    m.write16(0x4F2, 0);
    m.write16(0x4F4, std::uint16_t(kSysbase));
    poke32(m, kSysbase + 40, kRunVar);
    poke32(m, kRunVar, kBasepage);
    poke32(m, kBasepage + 32, kDta);
}

} // namespace gemdostest
