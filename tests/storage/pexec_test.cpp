// Program loading from the host folder: a program assembled and linked with
// the m68k binutils, written as a GEMDOS executable, goes through both Pexec
// phases and must land in memory exactly as the linker placed it at the load
// address; crafted headers are refused before anything is written.
#include "GemdosFixture.h"
#include "PrgWriter.h"

#include <vector>

using namespace gemdostest;

namespace {

// The basepage takes the 256 bytes just below the load address, so the text lands exactly at the
// address relocs_loaded.bin was linked for. Moving one without the other breaks the byte
// comparison.
constexpr std::uint32_t kBp = KORVALDEN_PRG_LOAD_ADDRESS - 256;
constexpr std::uint32_t kTpaTop = 0x30000;
constexpr std::uint16_t kPexec = 0x4B;

std::vector<std::uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test starts with a parsed program in prg, the linker's image in loaded, and a basepage
// whose TPA holds 0xAA. The tests then either drive both phases through call() and phase2(), or
// call loadAndRelocate directly with a file they crafted.
class Pexec : public HostFolder {
protected:
    void SetUp() override
    {
        HostFolder::SetUp();
        ASSERT_TRUE(prgtest::fromElf(std::string(KORVALDEN_PRG_DIR) + "/relocs.elf", prg));
        loaded = readBytes(std::string(KORVALDEN_PRG_DIR) + "/relocs_loaded.bin");
        // These checks pin the test program itself. Later tests write its BSS size as a plain 300,
        // so a changed relocs program must stop here and not as a puzzling memory mismatch.
        ASSERT_EQ(loaded.size(), prg.text.size() + prg.data.size());
        ASSERT_EQ(prg.fixups.size(), 6u);
        ASSERT_EQ(prg.bss, 300u);
        // TOS's basepage: the TPA from kBp to kTpaTop, full of old bytes.
        for (std::uint32_t a = kBp; a < kTpaTop; a++) m.write8(a, 0xAA);
        // The first two longs of a basepage are the low and high ends of its TPA. The loader needs
        // them to know its room, which is why the refills in the tests start at kBp + 8.
        poke32(kBp + 0, kBp);
        poke32(kBp + 4, kTpaTop);
    }
    void put(const std::string &name, const std::vector<std::uint8_t> &bytes)
    {
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Compares only as many bytes as the image has, so it says nothing about memory after it, and
    // an empty image would match.
    bool memoryIsImage(const std::vector<std::uint8_t> &image)
    {
        for (std::size_t i = 0; i < image.size(); i++)
            if (m.peek8(KORVALDEN_PRG_LOAD_ADDRESS + std::uint32_t(i)) != image[i]) return false;
        return true;
    }
    // Covers from up to but not including to, and is meaningful only if that range was filled with
    // 0xAA beforehand.
    bool untouched(std::uint32_t from, std::uint32_t to)
    {
        for (std::uint32_t a = from; a < to; a++)
            if (m.peek8(a) != 0xAA) return false;
        return true;
    }
    // Runs phase 2 the way the driver does after TOS made the basepage.
    void phase2(std::uint32_t d0)
    {
        // D0 carries what TOS's own Pexec returned: the new basepage, or a negative GEMDOS error.
        zelvor::setDataRegister(0, d0);
        // Writing 2 starts phase 2, so status and redirect must be read after it. Status 0 means
        // the call is finished; 0xFF with redirect 1 means the caller's Pexec still has to run
        // through TOS.
        m.write8(0xFFF721, 2);
        status = m.read8(0xFFF723);
        redirect = m.read8(0xFFF725);
    }
    prgtest::Prg prg;
    std::vector<std::uint8_t> loaded;
    std::uint8_t status = 0, redirect = 0;
};

TEST_F(Pexec, LoadAndGoInBothPhases)
{
    struct Case {
        int tos;
        std::uint16_t createMode, goMode;
    };
    // The modes depend on the TOS version: 1.02 starts a loaded basepage with mode 4, the later
    // two with mode 6, and 2.06 creates it with mode 7 instead of 5.
    for (Case c : {Case{102, 5, 4}, Case{104, 5, 6}, Case{206, 7, 6}}) {
        m.tosVersion = c.tos;
        put("RELOCS.PRG", prg.file(0, 0x0005));
        // Wipes the image of the previous round, which would otherwise satisfy the checks even if
        // this round loaded nothing.
        for (std::uint32_t a = kBp + 8; a < kTpaTop; a++) m.write8(a, 0xAA);
        EXPECT_FALSE(call(kPexec, {w(0), s("C:\\RELOCS.PRG"), l(0x6000), l(0x6100)})) << "redirected, not served";
        EXPECT_EQ(m.read8(0xFFF725), 1) << "redirect byte";
        // The block for TOS's basepage-only Pexec, below the caller's frame.
        std::uint32_t sp = zelvor::getAddressRegister(7);
        // The 16 bytes are the function word, the mode word and three longs: 2 + 2 + 4 + 4 + 4.
        // The longs are the program flags, the command line and the environment.
        ASSERT_EQ(sp, kSsp - 16);
        EXPECT_EQ(m.peekWord(sp), 0x4B);
        EXPECT_EQ(m.peekWord(sp + 2), c.createMode) << c.tos;
        EXPECT_EQ(peek32(sp + 4), 5u) << "program flags";
        EXPECT_EQ(peek32(sp + 8), 0x6000u);
        EXPECT_EQ(peek32(sp + 12), 0x6100u);

        phase2(kBp);
        EXPECT_EQ(status, 0xFF);
        EXPECT_EQ(redirect, 1) << "the caller's Pexec runs the basepage";
        EXPECT_EQ(zelvor::getDataRegister(0), kBp);
        EXPECT_TRUE(memoryIsImage(loaded)) << "text and data as linked at the load address";
        std::uint32_t bss = KORVALDEN_PRG_LOAD_ADDRESS + std::uint32_t(loaded.size());
        for (std::uint32_t a = bss; a < bss + 300; a++) ASSERT_EQ(m.peek8(a), 0) << std::hex << a;
        // The basepage holds start and length pairs for text, data and BSS from offset 8 on. Data
        // starts where text ends, and BSS where data ends.
        EXPECT_EQ(peek32(kBp + 8), std::uint32_t(KORVALDEN_PRG_LOAD_ADDRESS));
        EXPECT_EQ(peek32(kBp + 12), prg.text.size());
        EXPECT_EQ(peek32(kBp + 16), KORVALDEN_PRG_LOAD_ADDRESS + prg.text.size());
        EXPECT_EQ(peek32(kBp + 20), prg.data.size());
        EXPECT_EQ(peek32(kBp + 24), bss);
        EXPECT_EQ(peek32(kBp + 28), 300u);
        EXPECT_EQ(m.peek8(bss + 300), 0xAA) << "fast-load bit: nothing above the BSS cleared";
        // The caller's frame starts with a 6-byte exception frame and the function word, so its
        // mode is at kSsp + 8. The name follows at + 10 and the command line at + 14, where the
        // basepage now goes.
        EXPECT_EQ(m.peekWord(kSsp + 8), c.goMode) << c.tos;
        EXPECT_EQ(peek32(kSsp + 8 + 6), kBp);
        EXPECT_FALSE(m.gemdos->pexecPending());
        // Phase 1 left A7 16 bytes lower, so it is put back before the next version's call.
        zelvor::setAddressRegister(7, kSsp);
    }
}

TEST_F(Pexec, LoadOnlyAndPhaseTwoErrors)
{
    put("RELOCS.PRG", prg.file());
    // The lower-case name must still find RELOCS.PRG on the host.
    ASSERT_FALSE(call(kPexec, {w(3), s("C:\\relocs.prg"), l(0), l(0)}));
    phase2(kBp);
    EXPECT_EQ(status, 0) << "mode 3 is done by the host";
    EXPECT_EQ(zelvor::getDataRegister(0), kBp);
    EXPECT_TRUE(memoryIsImage(loaded));
    std::uint32_t end = KORVALDEN_PRG_LOAD_ADDRESS + std::uint32_t(loaded.size()) + 300;
    EXPECT_EQ(m.peek8(end), 0) << "without the fast-load bit the TPA above the BSS is cleared";
    EXPECT_EQ(m.peek8(kTpaTop - 1), 0);

    // The first phase 2 used up the pending call, so a second one has nothing to finish, even with
    // a valid basepage in D0.
    phase2(kBp);
    EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), -1) << "no Pexec pending";
    EXPECT_EQ(status, 0xFF);
    EXPECT_EQ(redirect, 0);

    // TOS could not make the basepage: its error goes back as it is.
    ASSERT_FALSE(call(kPexec, {w(0), s("C:\\RELOCS.PRG"), l(0), l(0)}));
    // The mode 3 load above left its image here, so the pattern is renewed before checking that a
    // failed basepage causes no write.
    for (std::uint32_t a = kBp + 8; a < kTpaTop; a++) m.write8(a, 0xAA);
    phase2(std::uint32_t(-39));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), -39);
    EXPECT_TRUE(untouched(kBp + 8, kTpaTop));
    EXPECT_FALSE(m.gemdos->pexecPending());

    // Other modes are TOS's own.
    EXPECT_FALSE(call(kPexec, {w(5), s("C:\\RELOCS.PRG"), l(0), l(0)}));
    // A false result from call() with redirect 0 leaves the trap to TOS unchanged, unlike the
    // redirected modes, which give 1.
    EXPECT_EQ(m.read8(0xFFF725), 0);
}

TEST_F(Pexec, PhaseOneRefusesBadFiles)
{
    auto good = prg.file();
    auto shortText = good;
    shortText[5] += 0x10; // text 16 bytes longer than the file holds
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        std::int32_t d0;
    };
    // An empty byte list means the file is not created, giving -33 (file not found). The other
    // rows give -66 (bad program format): 20 bytes cannot hold the 28-byte header, and 40 bytes
    // leave only 12 for the text.
    const std::vector<Case> cases = {
        {"MISSING.PRG", {}, -33},
        {"MAGIC.PRG", {0x60, 0x1B}, -66},
        {"SHORT.PRG", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), -66},
        {"BEYOND.PRG", std::vector<std::uint8_t>(shortText.begin(), shortText.begin() + 40), -66},
    };
    for (const Case &c : cases) {
        if (!c.bytes.empty()) {
            auto bytes = c.bytes;
            // Two bytes are a marker for the whole good file with its magic changed from 0x601A to
            // 0x601B, so the magic is the only thing wrong with it.
            if (bytes.size() == 2) {
                bytes = good;
                bytes[1] = 0x1B;
            }
            put(c.name, bytes);
        }
        // True means the host answered the call itself: a bad file is refused in phase 1, before
        // TOS is asked for a basepage.
        EXPECT_TRUE(call(kPexec, {w(0), s(std::string("C:\\") + c.name), l(0), l(0)})) << c.name;
        EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), c.d0) << c.name;
        EXPECT_EQ(zelvor::getAddressRegister(7), kSsp) << "nothing pushed";
        EXPECT_FALSE(m.gemdos->pexecPending());
    }
}

TEST_F(Pexec, CraftedHeadersAreRefusedBeforeAnyWrite)
{
    auto set32 = [](std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    std::uint32_t image = std::uint32_t(prg.text.size() + prg.data.size());
    std::uint32_t room = kTpaTop - KORVALDEN_PRG_LOAD_ADDRESS;
    struct Case {
        const char *what;
        std::size_t field;
        std::uint32_t value;
        std::int32_t d0;
    };
    // Header fields are text length at 2, data at 6 and BSS at 10. In the wrapping row text + data
    // is 0x100000007, which 32 bits cut to 7, so a plain sum would look small. The 0xFFFFFF00 BSS
    // likewise puts the end 256 bytes below the end of the data. The last two rows sit on either
    // side of the limit, room - image.
    const std::vector<Case> cases = {
        {"magic", 0, 0x601B0000, -66},
        {"text past the file", 2, std::uint32_t(prg.text.size()) + 0x1000, -66},
        {"text + data wrapping to a small sum", 6, 0xFFFFFFFFu - std::uint32_t(prg.text.size()) + 8, -66},
        {"BSS wrapping the end below the TPA", 10, 0xFFFFFF00, -39},
        {"BSS one byte over the TPA", 10, room - image + 1, -39},
        {"BSS exactly filling the TPA", 10, room - image, 0},
    };
    for (const Case &c : cases) {
        for (std::uint32_t a = kBp + 8; a < kTpaTop; a++) m.write8(a, 0xAA);
        auto bytes = prg.file(0, 1);
        // Flag 1 is the fast-load bit, so a successful load leaves the TPA above the BSS alone.
        if (c.field == 0) {
            // The magic is a word, and a 32-bit write at offset 0 would also overwrite the top of
            // the text length. This row's value is therefore not used.
            bytes[1] = 0x1B;
        } else {
            set32(bytes, c.field, c.value);
        }
        put("CRAFTED.PRG", bytes);
        // Clears the error of the previous case, so a refusal that forgot to set D0 cannot pass.
        zelvor::setDataRegister(0, 0);
        bool ok = m.gemdos->loadAndRelocate((root / "CRAFTED.PRG").string(), kBp);
        EXPECT_EQ(ok, c.d0 == 0) << c.what;
        if (c.d0 != 0) {
            EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), c.d0) << c.what;
            EXPECT_TRUE(untouched(kBp + 8, kTpaTop)) << c.what << ": memory written";
        } else {
            EXPECT_TRUE(memoryIsImage(loaded)) << c.what;
        }
    }
}

TEST_F(Pexec, ClearingAboveTheBssStopsAfterOneMegabyte)
{
    ASSERT_TRUE(m.setRamSize(0x400000));
    // The TPA must reach well beyond 1 MB above the BSS for the limit to show, hence the larger
    // RAM set first.
    const std::uint32_t top = 0x380000;
    poke32(kBp + 4, top);
    put("RELOCS.PRG", prg.file());
    const std::uint32_t end = KORVALDEN_PRG_LOAD_ADDRESS + std::uint32_t(loaded.size()) + 300;
    for (std::uint32_t a = end; a < top; a++) m.write8(a, 0xAA);
    zelvor::setDataRegister(0, 0);
    ASSERT_TRUE(m.gemdos->loadAndRelocate((root / "RELOCS.PRG").string(), kBp));
    EXPECT_EQ(m.peek8(end), 0);
    // The last cleared byte is end + 0xFFFFF and the first kept one end + 0x100000, which pins the
    // limit to the byte.
    EXPECT_EQ(m.peek8(end + 0xFFFFF), 0);
    EXPECT_EQ(m.peek8(end + 0x100000), 0xAA) << "the rest of a larger TPA keeps its contents";
    EXPECT_EQ(m.peek8(top - 1), 0xAA);
}

TEST_F(Pexec, FileLargerThanRamIsNotRead)
{
    // A header, then a hole up to twice the machine's RAM.
    auto bytes = prg.file();
    put("HUGE.PRG", bytes);
    // The header stays valid and only the file size grows, so the expected -39 (out of memory)
    // comes from the size and not from a format check.
    fs::resize_file(root / "HUGE.PRG", 2 * m.ramSize);
    zelvor::setDataRegister(0, 0);
    EXPECT_FALSE(m.gemdos->loadAndRelocate((root / "HUGE.PRG").string(), kBp));
    EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), -39);
    EXPECT_TRUE(untouched(kBp + 8, kTpaTop));
}

TEST_F(Pexec, RelocationTableForms)
{
    // Text and data as stored in the file, before fixes. This is what must be in memory when no
    // relocation applies.
    auto unrelocated = prg.text;
    unrelocated.insert(unrelocated.end(), prg.data.begin(), prg.data.end());
    auto withTable = [&](std::vector<std::uint8_t> table) {
        auto bytes = prg.file(0, 1);
        // Cuts off the program's own table, keeping the 28-byte header, text and data, so the
        // given bytes follow the data directly.
        bytes.resize(28 + unrelocated.size());
        bytes.insert(bytes.end(), table.begin(), table.end());
        return bytes;
    };
    auto outside = prg.relocationTable();
    // Goes in before the closing 0. A table byte of 1 moves on 254 bytes without a fix, so eight
    // of them and a 2 put one more fix 8 * 254 + 2 = 2034 bytes after the last real one.
    outside.insert(outside.end() - 1, {1, 1, 1, 1, 1, 1, 1, 1, 2});
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::int32_t d0;
        // The image expected in memory, or null when the file must be refused.
        const std::vector<std::uint8_t> *expect;
    };
    // A fix changes four bytes, so one starting two bytes before the end of the data would reach
    // two bytes past it.
    const std::size_t straddle = unrelocated.size() - 2;
    auto symbolsPastEnd = prg.file(0, 1);
    symbolsPastEnd[14] = 0x7F; // symbol length far past the file's end
    // With 14 bytes of symbols the table starts 14 bytes later, and the loader has to skip them to
    // find it.
    auto withSymbols = prg.file(14, 1);
    auto absolute = prg.file(0, 1, true);
    const std::vector<Case> cases = {
        {"table after the symbols", withSymbols, 0, &loaded},
        {"symbol length past the end", symbolsPastEnd, 0, &loaded},
        {"absolute program", absolute, 0, &unrelocated},
        {"empty table", withTable({0, 0, 0, 0}), 0, &unrelocated},
        {"no table at all", withTable({}), 0, &unrelocated},
        {"first fix beyond the program", withTable({0, 0x10, 0, 0, 0}), -66, nullptr},
        {"steps running past the program", withTable(outside), -66, nullptr},
        {"fix straddling the end of the data", withTable({0, 0, std::uint8_t(straddle >> 8), std::uint8_t(straddle), 0}),
         -66, nullptr},
    };
    for (const Case &c : cases) {
        for (std::uint32_t a = kBp + 8; a < kTpaTop; a++) m.write8(a, 0xAA);
        put("T.PRG", c.bytes);
        zelvor::setDataRegister(0, 0);
        bool ok = m.gemdos->loadAndRelocate((root / "T.PRG").string(), kBp);
        EXPECT_EQ(ok, c.d0 == 0) << c.what;
        if (c.expect) {
            EXPECT_TRUE(memoryIsImage(*c.expect)) << c.what;
        } else {
            EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), c.d0) << c.what;
            // The table with running steps begins with the program's valid fixes, so an untouched
            // TPA shows that the whole table is checked before memory is written.
            EXPECT_TRUE(untouched(kBp + 8, kTpaTop)) << c.what;
        }
    }
}

} // namespace
