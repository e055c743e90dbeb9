// MSA images: files packed by a small encoder here decode to the same bytes,
// a run past its track's end is cut and the image still loads, truly
// damaged files are refused, detection by name and by magic, nothing is
// unpacked onto the disk, and a changed image is written back as MSA.
#include "FloppyTestSupport.h"

#include "machine/AtariST.h"
#include "machine/atarist_bridge.h"
#include "storage/DMAController.h"
#include "storage/FloppyDisk.h"
#include "storage/MsaImage.h"
#include "storage/WD1772.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using floppytest::logged;
using floppytest::readFile;
using zelvor::FloppyDisk;
using zelvor::Logger;
using zelvor::WD1772;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes &b, unsigned v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

// Packs runs of five or more and every $E5.
Bytes packTrack(const std::uint8_t *t, std::size_t n)
{
    Bytes out;
    for (std::size_t i = 0; i < n;) {
        std::size_t run = 1;
        while (i + run < n && t[i + run] == t[i]) run++;
        if (run >= 5 || t[i] == 0xE5) {
            out.push_back(0xE5);
            out.push_back(t[i]);
            put16(out, unsigned(run));
            i += run;
        } else {
            out.push_back(t[i++]);
        }
    }
    return out;
}

Bytes header(unsigned spt, unsigned sidesField, unsigned first, unsigned last)
{
    auto hi = [](unsigned v) { return std::uint8_t(v >> 8); };
    auto lo = [](unsigned v) { return std::uint8_t(v); };
    return {0x0E, 0x0F, hi(spt), lo(spt), hi(sidesField), lo(sidesField), hi(first), lo(first), hi(last), lo(last)};
}

void record(Bytes &file, const Bytes &data)
{
    put16(file, unsigned(data.size()));
    file.insert(file.end(), data.begin(), data.end());
}

// The whole image; tracks listed in raw are stored unpacked.
Bytes encode(const Bytes &image, unsigned spt, unsigned sides, unsigned first, unsigned last,
             const std::vector<std::size_t> &raw = {})
{
    Bytes file = header(spt, sides - 1, first, last);
    std::size_t len = spt * 512;
    for (std::size_t r = 0; r * len < image.size(); r++) {
        const std::uint8_t *t = image.data() + r * len;
        bool keep = std::find(raw.begin(), raw.end(), r) != raw.end();
        record(file, keep ? Bytes(t, t + len) : packTrack(t, len));
    }
    return file;
}

// An independent reading of a file, for checking what the system packs.
Bytes decode(const Bytes &f)
{
    auto w = [&](std::size_t at) { return unsigned(f[at] << 8 | f[at + 1]); };
    unsigned spt = w(2), sides = w(4) + 1, first = w(6), last = w(8);
    Bytes out;
    std::size_t p = 10;
    for (unsigned r = 0; r < (last - first + 1) * sides; r++) {
        std::size_t len = w(p), end = p + 2 + len;
        p += 2;
        if (len == spt * 512) {
            out.insert(out.end(), f.begin() + long(p), f.begin() + long(end));
        } else {
            while (p < end) {
                if (f[p] == 0xE5) {
                    out.insert(out.end(), w(p + 2), f[p + 1]);
                    p += 4;
                } else {
                    out.push_back(f[p++]);
                }
            }
        }
        p = end;
    }
    return out;
}

// A 9-sector image with long runs, $E5 bytes and noise.
Bytes sampleImage(int tracks, int sides)
{
    Bytes img = floppytest::patternImage(tracks, sides, 9);
    for (std::size_t i = 0; i < img.size(); i++) {
        std::size_t sector = i / 512;
        if (sector % 3 == 1) img[i] = 0;
        if (sector % 5 == 2 && i % 64 < 40) img[i] = 0xE5;
    }
    return img;
}

class Msa : public floppytest::ImageTest {};

TEST_F(Msa, PackedImagesDecodeToTheSameBytes)
{
    struct Case {
        int tracks, sides;
        std::vector<std::size_t> raw;
    } cases[] = {{80, 2, {}}, {80, 1, {0, 5}}, {82, 2, {163}}, {40, 1, {}}};
    for (const Case &c : cases) {
        Bytes img = sampleImage(c.tracks, c.sides);
        Bytes packed = encode(img, 9, unsigned(c.sides), 0, unsigned(c.tracks - 1), c.raw);
        EXPECT_EQ(zelvor::msaExpectedSize(packed.data(), packed.size()), img.size());
        Bytes out(img.size());
        EXPECT_EQ(zelvor::msaDecode(packed.data(), packed.size(), out.data(), out.size()), img.size());
        EXPECT_EQ(out, img) << c.tracks << "/" << c.sides;

        FloppyDisk d;
        d.writeProtected = false;
        ASSERT_TRUE(d.load(image("disk.msa", packed).c_str())) << c.tracks;
        ASSERT_EQ(d.size, img.size());
        EXPECT_TRUE(std::equal(img.begin(), img.end(), d.data.get()));
        EXPECT_EQ(d.tracks, std::uint32_t(c.tracks));
        EXPECT_EQ(d.sides, std::uint32_t(c.sides));
        EXPECT_TRUE(d.isWriteProtected()) << "MSA images load protected";
        EXPECT_FALSE(d.writeProtected) << "the image, not the drive's switch";
        EXPECT_TRUE(logged("Loaded MSA: " + scratch.path("disk.msa")));
    }
}

TEST_F(Msa, DetectionByNameAndByMagic)
{
    Bytes packed = encode(sampleImage(80, 2), 9, 2, 0, 79);
    for (const char *name : {"a.MSA", "b.MsA", "c.st", "noext"}) {
        Logger::instance().clear();
        FloppyDisk d;
        ASSERT_TRUE(d.load(image(name, packed).c_str())) << name;
        EXPECT_TRUE(logged("Detected MSA format, decompressing...")) << name;
        EXPECT_EQ(d.path, scratch.path(name));
    }
    // A raw image named .msa goes the MSA way and is refused there.
    FloppyDisk d;
    EXPECT_FALSE(d.load(image("raw.msa", floppytest::patternImage(80, 2, 9)).c_str()));
    EXPECT_TRUE(logged("MSA decompression failed"));
}

TEST_F(Msa, TrackEdgeCases)
{
    const std::size_t len = 9 * 512;
    // Stored at exactly the track length: taken raw, $E5 bytes and all.
    Bytes track(len, 0xE5);
    for (std::size_t i = 0; i < len; i += 7) track[i] = std::uint8_t(i);
    Bytes f = header(9, 0, 0, 0);
    record(f, track);
    Bytes out(len);
    ASSERT_EQ(zelvor::msaDecode(f.data(), f.size(), out.data(), out.size()), len);
    EXPECT_EQ(out, track);

    // A packed track that comes up short is padded with zeros.
    Bytes shortTrack = {0xE5, 0x33, 0x0F, 0xA0}; // 4000 bytes of $33
    f = header(9, 0, 0, 0);
    record(f, shortTrack);
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_EQ(zelvor::msaDecode(f.data(), f.size(), out.data(), out.size()), len);
    EXPECT_TRUE(logged("MSA: Track size mismatch: got 4000, expected 4608"));
    EXPECT_EQ(std::count(out.begin(), out.begin() + 4000, 0x33), 4000);
    EXPECT_EQ(std::count(out.begin() + 4000, out.end(), 0), 608);

    // Surplus bytes after a full track are ignored.
    Bytes full = {0xE5, 0x44, 0x12, 0x00, 0x01, 0x02};
    EXPECT_EQ(zelvor::msaDecodeTrack(full.data(), full.size(), out.data(), len), std::int64_t(len));
    EXPECT_EQ(out[len - 1], 0x44);
}

TEST_F(Msa, DamagedFilesAreRefused)
{
    Bytes good = encode(sampleImage(2, 2), 9, 2, 0, 1);
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char *what;
        Bytes bytes;
        const char *message;
    } cases[] = {
        {"bad magic", with([](Bytes &b) { b[1] = 0x0E; }), "MSA: Cannot determine decompressed size"},
        {"sectors per track", with([](Bytes &b) { b[3] = 12; }), "MSA: Cannot determine decompressed size"},
        {"sides field", with([](Bytes &b) { b[5] = 2; }), "MSA: Cannot determine decompressed size"},
        {"tracks backwards", with([](Bytes &b) { b[7] = 3; }), "MSA: Cannot determine decompressed size"},
        {"last track 86", with([](Bytes &b) { b[9] = 86; }), "MSA: Invalid track range: 0-86"},
        {"65536 tracks claimed", with([](Bytes &b) { b[3] = 11, b[8] = 0xFF, b[9] = 0xFF; }),
         "MSA: Invalid track range: 0-65535"},
        {"record past the end", with([](Bytes &b) { b.erase(b.end() - 3, b.end()); }), "MSA: Track data truncated at track 1 side 1"},
        {"records missing", Bytes(good.begin(), good.begin() + 11), "MSA: Unexpected end of data at track 0 side 0"},
        {"run cut short", [&] { Bytes b = header(9, 0, 0, 0); record(b, {0x01, 0xE5, 0x00}); return b; }(),
         "MSA: RLE sequence truncated"},
        {"run cut short at the record's end", [&] { Bytes b = header(9, 0, 0, 0); record(b, {0x01, 0x02, 0xE5, 0x00, 0x13}); return b; }(),
         "MSA: RLE sequence truncated"},
        {"no track data at all", header(9, 1, 0, 79), "MSA: Unexpected end of data at track 0 side 0"},
        {"too small", Bytes{0x0E, 0x0F, 0, 9, 0}, "MSA: File too small: 5 bytes"},
        {"a header one byte short", Bytes{0x0E, 0x0F, 0, 9, 0, 1, 0, 0, 0}, "MSA: File too small: 9 bytes"},
    };
    for (const Case &c : cases) {
        Logger::instance().clear();
        FloppyDisk d;
        EXPECT_FALSE(d.load(image("bad.msa", c.bytes).c_str())) << c.what;
        EXPECT_TRUE(logged(c.message)) << c.what << ": " << c.message;
        EXPECT_TRUE(logged("MSA decompression failed")) << c.what;
        EXPECT_FALSE(d.loaded) << c.what;
    }

    // 85 is the last track there may be; 86 already failed above.
    Bytes img(86 * 9 * 512, 0);
    Bytes top = encode(img, 9, 1, 0, 85);
    Bytes out(img.size());
    EXPECT_EQ(zelvor::msaDecode(top.data(), top.size(), out.data(), out.size()), img.size());
    EXPECT_EQ(zelvor::msaDecode(top.data(), top.size(), out.data(), out.size() - 1), 0u) << "buffer too small";
    EXPECT_TRUE(logged("MSA: Output buffer too small"));
    EXPECT_EQ(zelvor::msaExpectedSize(top.data(), 9), 0u);
}

// An image whose one packed track holds a run longer than what is left of
// the track: 100 literal bytes, then a run of 5000 bytes of $5A into the
// 4508 that remain, then bytes nothing has room for.
struct OverlongRun {
    static constexpr int kTrack = 5, kSide = 1, kRecord = kTrack * 2 + kSide;
    Bytes image = sampleImage(80, 2);
    Bytes file;
    Bytes expected = image; // what the drive must hold
    OverlongRun()
    {
        const std::size_t len = 9 * 512;
        file = header(9, 1, 0, 79);
        for (std::size_t r = 0; r < 160; r++) {
            const std::uint8_t *t = image.data() + r * len;
            if (r != kRecord) {
                record(file, packTrack(t, len));
                continue;
            }
            Bytes packed;
            for (int i = 0; i < 100; i++) packed.push_back(std::uint8_t(i + 1));
            packed.insert(packed.end(), {0xE5, 0x5A, 0x13, 0x88, 0x11, 0x22, 0x33});
            record(file, packed);
            std::uint8_t *e = expected.data() + r * len;
            for (int i = 0; i < 100; i++) e[i] = std::uint8_t(i + 1);
            std::fill(e + 100, e + len, 0x5A);
        }
    }
};

// A ten-byte file whose header claims 65536 tracks of eleven sectors (738
// MB unpacked) is refused without that much memory: in a child limited to
// 256 MB of address space, such an allocation would end it. The sanitizers
// reserve more than that for themselves, so only the plain build runs it.
TEST_F(Msa, AHugeClaimedSizeIsRefusedWithoutTheMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under a sanitizer";
#else
    const std::string path = image("huge.msa", header(11, 1, 0, 0xFFFF));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &limit);
        try {
            FloppyDisk d;
            const bool loaded = d.load(path.c_str());
            _exit(!loaded && logged("MSA: Invalid track range: 0-65535") ? 0 : 1);
        } catch (...) {
            _exit(2); // out of memory
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the load did not refuse the file with its reason (status " << status << ")";
#endif
}

TEST_F(Msa, ARunPastItsTrackIsCutAndTheImageLoads)
{
    OverlongRun msa;
    // The track on its own: the run is cut where the track ends.
    const std::size_t len = 9 * 512;
    Bytes track(len, 0xEE);
    Bytes run = {0xE5, 0x00, 0x13, 0x88, 0x07}; // 5000 bytes of $00 into 4608
    EXPECT_EQ(zelvor::msaDecodeTrack(run.data(), run.size(), track.data(), len), std::int64_t(len));
    EXPECT_EQ(std::count(track.begin(), track.end(), 0), std::ptrdiff_t(len));
    EXPECT_TRUE(logged("MSA: RLE overflow: 5000 bytes at pos 0, expected size 4608"));

    // The whole image: every other track is as packed, and the records after
    // the damaged one are found where its length word says they are.
    Bytes out(msa.image.size());
    ASSERT_EQ(zelvor::msaDecode(msa.file.data(), msa.file.size(), out.data(), out.size()), out.size());
    EXPECT_TRUE(out == msa.expected);
    EXPECT_TRUE(logged("MSA: RLE overflow: 5000 bytes at pos 100, expected size 4608"));

    FloppyDisk d;
    d.writeProtected = false;
    ASSERT_TRUE(d.load(image("overlong.msa", msa.file).c_str()));
    EXPECT_TRUE(std::equal(msa.expected.begin(), msa.expected.end(), d.data.get()));
    EXPECT_TRUE(d.isWriteProtected()) << "loaded protected as every MSA image";
    EXPECT_FALSE(logged("MSA decompression failed"));
}

// The same image put in drive A through the bridge: it loads protected, and
// the floppy controller reads the cut track and its neighbours from it
// through the DMA chip.
TEST_F(Msa, ARunPastItsTrackLoadsInTheDrive)
{
    OverlongRun msa;
    std::string path = image("overlong.msa", msa.file);
    atarist_handle h = atarist_create();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(atarist_insert_disk_a(h, path.c_str()));
    EXPECT_TRUE(logged("MSA: RLE overflow: 5000 bytes at pos 100, expected size 4608"));
    EXPECT_TRUE(logged("Loaded MSA: " + path));
    atarist_disk_info info{};
    atarist_get_disk_a_info(h, &info);
    EXPECT_TRUE(info.inserted);
    EXPECT_EQ(info.tracks, 80);
    EXPECT_EQ(info.sides, 2);
    EXPECT_EQ(info.sectors_per_track, 9);
    EXPECT_TRUE(atarist_get_write_protect_a(h));

    auto *m = reinterpret_cast<zelvor::AtariST *>(h);
    m->dma->slowFDC = false;
    floppytest::FloppyRegisters regs(*m);
    constexpr std::uint32_t kBuf = 0x20000;
    const std::size_t len = 9 * 512;
    for (int track : {msa.kTrack - 1, msa.kTrack, msa.kTrack + 1}) {
        for (int side = 0; side < 2; side++) {
            regs.portA(side ? 0x04 : 0x05); // drive A, this side
            regs.seek(track);
            regs.setAddress(kBuf);
            regs.sectorCount(9);
            regs.fdcRegister(2, 1);
            regs.command(0x80); // READ SECTOR, the whole track
            const std::uint8_t *want = msa.expected.data() + std::size_t(track * 2 + side) * len;
            EXPECT_TRUE(std::equal(want, want + len, m->ram.get() + kBuf)) << "track " << track << " side " << side;
            EXPECT_EQ(regs.fdcStatus() & 0x1C, 0) << "no RNF, CRC or lost data";
        }
    }
    atarist_destroy(h);
}

// An MSA image's protection is its own: a raw image put in after it, at once
// or after an eject, is writable, and TOS's writes reach it; the user's
// switch still holds across loads, and turning it off frees an MSA image.
TEST_F(Msa, TheProtectionStaysWithTheMsaImage)
{
    const Bytes img = sampleImage(80, 2);
    const std::string msa = image("disk.msa", encode(img, 9, 2, 0, 79)), st = image("disk.st", img);
    atarist_handle h = atarist_create();
    ASSERT_NE(h, nullptr);
    auto *m = reinterpret_cast<zelvor::AtariST *>(h);
    m->dma->slowFDC = false;
    floppytest::FloppyRegisters regs(*m);
    regs.portA(0x05);
    // A one-sector write through the controller: its status.
    auto writeSector = [&] {
        regs.seek(2);
        regs.setAddress(0x20000);
        regs.sectorCount(1, true);
        regs.fdcRegister(2, 1, true);
        regs.fdcRegister(0, 0xA0, true);
        return regs.fdcStatus();
    };
    struct Step {
        const char *what;
        std::function<void()> act;
        bool protectedNow;
    };
    const Step steps[] = {
        {"the MSA image", [&] { ASSERT_TRUE(atarist_insert_disk_a(h, msa.c_str())); }, true},
        {"a raw image in its place", [&] { ASSERT_TRUE(atarist_insert_disk_a(h, st.c_str())); }, false},
        {"the MSA image again", [&] { ASSERT_TRUE(atarist_insert_disk_a(h, msa.c_str())); }, true},
        {"eject, then the raw image",
         [&] {
             atarist_eject_disk_a(h);
             ASSERT_TRUE(atarist_insert_disk_a(h, st.c_str()));
         },
         false},
        {"the switch on, then the MSA image",
         [&] {
             atarist_set_write_protect_a(h, true);
             ASSERT_TRUE(atarist_insert_disk_a(h, msa.c_str()));
         },
         true},
        {"the raw image under the switch", [&] { ASSERT_TRUE(atarist_insert_disk_a(h, st.c_str())); }, true},
        {"the MSA image, the switch off",
         [&] {
             ASSERT_TRUE(atarist_insert_disk_a(h, msa.c_str()));
             atarist_set_write_protect_a(h, false);
         },
         false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(atarist_get_write_protect_a(h), s.protectedNow);
        EXPECT_EQ(writeSector() & WD1772::kWriteProtect, s.protectedNow ? WD1772::kWriteProtect : 0);
        EXPECT_EQ(m->drive(0)->modified, !s.protectedNow);
    }
    atarist_destroy(h);
}

TEST_F(Msa, NothingIsUnpackedOntoTheDisk)
{
    floppytest::ScratchDir tmp;
    const char *old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.dir().c_str(), 1);
    {
        FloppyDisk d;
        EXPECT_TRUE(d.load(image("x.msa", encode(sampleImage(80, 2), 9, 2, 0, 79)).c_str()));
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + tmp.dir() + "')\"").c_str()), 0);
    }
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST_F(Msa, ChangedImagesAreWrittenBackAsMsa)
{
    Bytes img = sampleImage(80, 2);
    // A file starting at track 1: the header's range must survive.
    Bytes part(img.begin() + 2 * 9 * 512, img.end());
    std::string p = image("back.msa", encode(img, 9, 2, 0, 79));
    std::string q = image("part.msa", encode(part, 9, 2, 1, 79));
    Bytes sector(512);
    for (int i = 0; i < 512; i++) sector[std::size_t(i)] = std::uint8_t(i % 3 ? 0xE5 : i);

    {
        FloppyDisk d;
        ASSERT_TRUE(d.load(p.c_str()));
        EXPECT_FALSE(d.writeSector(5, 1, 4, sector.data())) << "protected as loaded";
        d.setWriteProtected(false);
        ASSERT_TRUE(d.writeSector(5, 1, 4, sector.data()));
    }
    Bytes after = readFile(p);
    ASSERT_GE(after.size(), 10u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 10), header(9, 1, 0, 79));
    EXPECT_LT(after.size(), img.size()) << "packed, not raw";
    Bytes want = img;
    std::copy(sector.begin(), sector.end(), want.begin() + ((5 * 2 + 1) * 9 + 3) * 512);
    EXPECT_EQ(decode(after), want);

    {
        FloppyDisk d;
        ASSERT_TRUE(d.load(q.c_str()));
        d.setWriteProtected(false);
        ASSERT_TRUE(d.writeSector(0, 0, 1, sector.data()));
    }
    after = readFile(q);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 10), header(9, 1, 1, 79));
    want = part;
    std::copy(sector.begin(), sector.end(), want.begin());
    EXPECT_EQ(decode(after), want);

    // The system's packer on its own: a noisy track is stored raw, and image
    // and header must agree.
    Bytes noise(9 * 512);
    for (std::size_t i = 0; i < noise.size(); i++) noise[i] = std::uint8_t(i * 7 + (i >> 3));
    zelvor::MsaHeader h{9, 1, 0, 0};
    Bytes packed = zelvor::msaEncode(noise.data(), noise.size(), h);
    ASSERT_EQ(packed.size(), 10 + 2 + noise.size());
    EXPECT_EQ(decode(packed), noise);
    EXPECT_TRUE(zelvor::msaEncode(noise.data(), noise.size() - 512, h).empty());
    h.sectorsPerTrack = 12;
    EXPECT_TRUE(zelvor::msaEncode(noise.data(), noise.size(), h).empty());
}

} // namespace
