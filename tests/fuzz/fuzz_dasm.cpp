// The disassembler: eleven words (the longest instruction) at a fuzzed
// address, each processor model, syntax and letter case, into a line buffer
// of fuzzed size. It reads no word past the eleven, reports a length inside
// them, and writes a terminated line inside the buffer it is given.
#include "FuzzCores.h"
#include "TestBus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace zelvor::quarn;
using zelvor::quarn::test::bus;

namespace {

constexpr u32 kWords = 11;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 8) return 0;
    auto &b = bus();
    Quarn &cpu = fuzz::core(data[0] % 9); // byte 1 is spare
    cpu.setDasmSyntax(DasmSyntax(data[2] % 5));
    cpu.setDasmLetterCase(DasmLetterCase(data[3] % 3));
    const u32 addr = u32(data[4] << 24 | data[5] << 16 | data[6] << 8 | data[7]) & ~1u;
    const std::size_t capacity = size > 8 ? data[8] % (Quarn::kDasmLineSize + 8) : Quarn::kDasmLineSize;
    data += 9;
    size = size > 9 ? size - 9 : 0;

    for (u32 i = 0; i < 2 * kWords; i++) b.poke8(addr + i, size ? data[i % size] : 0);
    bool outside = false;
    b.refuse = [&](u32 a, bool) {
        if (a - addr > 2 * kWords - 2) outside = true;
        return false;
    };
    // A buffer of exactly the size given, so a write past it is caught.
    std::unique_ptr<char[]> line(new char[capacity ? capacity : 1]);
    int length = 0;
    try {
        length = cpu.disassemble(line.get(), capacity, addr);
    } catch (const std::exception &) {
        b.refuse = nullptr;
        std::abort(); // no read was refused, so nothing may throw
    }
    b.refuse = nullptr;
    if (outside || length < 2 || length > int(2 * kWords) || length & 1) std::abort();
    if (capacity && !std::memchr(line.get(), 0, capacity)) std::abort();

    // The word rows beside it, at any count.
    u16 words[kWords];
    for (u32 i = 0; i < kWords; i++) words[i] = b.peek16(addr + 2 * i);
    cpu.disassembleWords(line.get(), capacity, words, int(u32(length) / 2));
    if (capacity && !std::memchr(line.get(), 0, capacity)) std::abort();
    return 0;
}
