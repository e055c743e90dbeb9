// The host-folder drive: calls served on a temporary folder, and the set of
// attempts to reach outside it, none of which may read, create, change or
// delete anything there.
#include "GemdosFixture.h"
#include "HostRestrictions.h"
#include "../machine/LogLines.h"

#include "machine/Logger.h"

#include <map>
#include <vector>

using namespace gemdostest;

namespace {

constexpr std::uint16_t kDsetdrv = 0x0E, kDcreate = 0x39, kDdelete = 0x3A, kDsetpath = 0x3B,
                        kFcreate = 0x3C, kFopen = 0x3D, kFclose = 0x3E, kFread = 0x3F, kFwrite = 0x40,
                        kFdelete = 0x41, kFseek = 0x42, kFattrib = 0x43, kDgetpath = 0x47, kPexec = 0x4B,
                        kPterm = 0x4C, kFsfirst = 0x4E, kFsnext = 0x4F, kFrename = 0x56;

// Every file and link below a folder with its contents (or link target).
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path &p = it->path();
        std::string key = fs::relative(p, dir).string();
        if (fs::is_symlink(it->symlink_status())) out[key] = "-> " + fs::read_symlink(p).string();
        else if (fs::is_directory(it->symlink_status())) out[key] = "<dir>";
        else out[key] = readFile(p);
    }
    return out;
}

class Escape : public HostFolder {
protected:
    void SetUp() override
    {
        HostFolder::SetUp();
        // Outside the folder: a secret, a sibling whose name extends the
        // folder's, and the place a dangling link inside points to.
        fs::create_directory(top / "outside");
        writeFile(top / "outside" / "SECRET.TXT", "secret");
        fs::create_directory(top / "share2");
        writeFile(top / "share2" / "SIB.TXT", "sibling");
        writeFile(top / "TOP.TXT", "top");
        writeFile(root / "A.TXT", "aaa");
        writeFile(root / "B.TXT", "bbb");
        writeFile(root / "Document_final.txt", "the long one");
        fs::create_directory_symlink(top / "outside", root / "OUT");
        fs::create_directory_symlink(top / "share2", root / "SIB");
        fs::create_symlink(top / "outside" / "SECRET.TXT", root / "LEAK.TXT");
        fs::create_symlink(top / "outside" / "MADE.TXT", root / "DANGLE.TXT");
        before = snapshot(top);
    }
    // Everything outside the folder is as it was, and no secret reached memory.
    void expectOutsideUntouched()
    {
        auto now = snapshot(top);
        for (auto &[k, v] : before) {
            if (k.rfind("share/", 0) != 0 && k != "share") {
                EXPECT_EQ(now[k], v) << k;
            }
        }
        for (auto &[k, v] : now) {
            if (k.rfind("share/", 0) != 0 && k != "share") {
                EXPECT_TRUE(before.count(k)) << "created outside: " << k;
            }
        }
        for (std::uint32_t a = kBuffer; a < kBuffer + 64; a++) ASSERT_NE(m.peek8(a), 's') << "secret byte read";
    }
    std::map<std::string, std::string> before;
};

TEST_F(Escape, EveryRouteOutIsRefused)
{
    struct Case {
        const char *what;
        std::uint16_t call;
        std::vector<Arg> args;
        std::int32_t d0;
    };
    const std::vector<Case> cases = {
        {"parent by ..", kFopen, {s("C:..\\outside\\SECRET.TXT"), w(0)}, -34},
        {"drive root then ..", kFopen, {s("C:\\..\\..\\outside\\SECRET.TXT"), w(0)}, -34},
        {"host absolute path", kFopen, {s(std::string("C:") + (top / "outside" / "SECRET.TXT").string()), w(0)}, -34},
        {"link to a folder outside", kFopen, {s("C:\\OUT\\SECRET.TXT"), w(0)}, -36},
        {"link to a file outside", kFopen, {s("C:\\LEAK.TXT"), w(2)}, -36},
        {"sibling whose name extends the root", kFopen, {s("C:\\SIB\\SIB.TXT"), w(0)}, -36},
        {"create through a link", kFcreate, {s("C:\\OUT\\NEW.TXT"), w(0)}, -36},
        {"create through a dangling link", kFcreate, {s("C:\\DANGLE.TXT"), w(0)}, -36},
        {"create in the sibling", kFcreate, {s("C:\\SIB\\NEW.TXT"), w(0)}, -36},
        {"create by ..", kFcreate, {s("C:\\..\\TOP.TXT"), w(0)}, 0x40},
        {"delete through a link", kFdelete, {s("C:\\OUT\\SECRET.TXT")}, -36},
        {"delete a link's target", kFdelete, {s("C:\\LEAK.TXT")}, -36},
        {"attributes through a link", kFattrib, {s("C:\\OUT\\SECRET.TXT"), w(0), w(0)}, -36},
        {"directory made through a link", kDcreate, {s("C:\\OUT\\NEWDIR")}, -36},
        {"directory removed in the sibling", kDdelete, {s("C:\\SIB")}, -36},
        {"current directory outside", kDsetpath, {s("C:\\OUT")}, -34},
        {"search outside", kFsfirst, {s("C:\\OUT\\*.*"), w(0)}, -34},
        {"rename out through a link", kFrename, {w(0), s("C:\\A.TXT"), s("C:\\OUT\\A.TXT")}, -36},
        {"rename onto an existing file", kFrename, {w(0), s("C:\\A.TXT"), s("C:\\B.TXT")}, -36},
        {"rename onto another case of it", kFrename, {w(0), s("C:\\A.TXT"), s("C:\\b.txt")}, -36},
        {"rename onto another drive", kFrename, {w(0), s("C:\\A.TXT"), s("A:\\A.TXT")}, -48},
        {"program outside", kPexec, {w(0), s("C:\\OUT\\SECRET.TXT"), l(0), l(0)}, -36},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(call(c.call, c.args)) << c.what << ": passed to TOS";
        EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), c.d0) << c.what;
        if (c.d0 >= 0x40) served(kFclose, {w(std::uint32_t(c.d0))});
        // A refused read moves nothing; try one anyway on handle $40.
        call(kFread, {w(0x40), l(64), l(kBuffer)});
        expectOutsideUntouched();
    }
    EXPECT_EQ(readFile(root / "A.TXT"), "aaa");
    EXPECT_EQ(readFile(root / "B.TXT"), "bbb");
    EXPECT_TRUE(fs::exists(root / "TOP.TXT")) << "'..' above the root stays at the root";
    EXPECT_EQ(m.gemdos->currentDirectory(), "");
    EXPECT_FALSE(m.gemdos->pexecPending());
}

TEST_F(Escape, SearchesListOnlyWhatIsInside)
{
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.*"), w(0x10)}), 0);
    std::vector<std::string> names{peekString(kDta + 30)};
    while (served(kFsnext, {}) == 0) names.push_back(peekString(kDta + 30));
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "DOCUMENT.TXT"}))
        << "links leading out and the dangling link are not listed";
    expectOutsideUntouched();
}

TEST_F(Escape, DestructiveCallsNeedTheExactName)
{
    // The 8.3 form opens the long-named file for reading...
    std::int32_t h = served(kFopen, {s("C:\\DOCUMENT.TXT"), w(0)});
    ASSERT_EQ(h, 0x40);
    EXPECT_EQ(served(kFread, {w(0x40), l(12), l(kBuffer)}), 12);
    EXPECT_EQ(peekString(kBuffer).substr(0, 12), "the long one");
    served(kFclose, {w(0x40)});
    // ...and for reading only when writing is asked for...
    ASSERT_EQ(served(kFopen, {s("C:\\DOCUMENT.TXT"), w(2)}), 0x40);
    EXPECT_EQ(served(kFwrite, {w(0x40), l(3), l(kBuffer)}), -36);
    served(kFclose, {w(0x40)});
    // ...but never selects it for deletion or truncation.
    EXPECT_EQ(served(kFdelete, {s("C:\\DOCUMENT.TXT")}), -33);
    ASSERT_EQ(served(kFcreate, {s("C:\\DOCUMENT.TXT"), w(0)}), 0x40);
    served(kFclose, {w(0x40)});
    EXPECT_EQ(readFile(root / "Document_final.txt"), "the long one");
    EXPECT_TRUE(fs::exists(root / "DOCUMENT.TXT"));
    // The full name matches in any case.
    ASSERT_EQ(served(kFopen, {s("C:\\document_final.txt"), w(2)}), 0x40);
    for (int i = 0; i < 3; i++) m.write8(kBuffer + i, std::uint8_t("THE"[i]));
    EXPECT_EQ(served(kFwrite, {w(0x40), l(3), l(kBuffer)}), 3);
    served(kFclose, {w(0x40)});
    EXPECT_EQ(readFile(root / "Document_final.txt"), "THE long one");
    EXPECT_EQ(served(kFdelete, {s("C:\\DOCUMENT_FINAL.TXT")}), 0);
    EXPECT_FALSE(fs::exists(root / "Document_final.txt"));
    // Folders too: the 8.3 form neither removes a long-named one nor stands
    // in for it when one is made.
    fs::create_directory(root / "LongFolderName");
    EXPECT_EQ(served(kDdelete, {s("C:\\LONGFOLD")}), -33);
    EXPECT_TRUE(fs::is_directory(root / "LongFolderName"));
    EXPECT_EQ(served(kDcreate, {s("C:\\LONGFOLD")}), 0);
    EXPECT_TRUE(fs::is_directory(root / "LONGFOLD"));
    EXPECT_EQ(served(kDdelete, {s("C:\\longfoldername")}), 0);
    EXPECT_FALSE(fs::exists(root / "LongFolderName"));
    // A rename onto a free exact name works.
    EXPECT_EQ(served(kFrename, {w(0), s("C:\\A.TXT"), s("C:\\C.TXT")}), 0);
    EXPECT_EQ(readFile(root / "C.TXT"), "aaa");
    expectOutsideUntouched();
}

TEST_F(HostFolder, TheFolderItselfStays)
{
    // Empty, so a host rmdir would take it.
    for (const char *spec : {"C:\\", "C:\\..", "C:."}) {
        EXPECT_EQ(served(kDdelete, {s(spec)}), -36) << spec;
        EXPECT_EQ(served(kFrename, {w(0), s(spec), s("C:\\MOVED")}), -36) << spec;
        EXPECT_TRUE(fs::is_directory(root)) << spec;
    }
    fs::create_directory(root / "EMPTY");
    EXPECT_EQ(served(kDdelete, {s("C:\\EMPTY")}), 0) << "a folder inside still goes";
}

TEST_F(HostFolder, DriveLetterFollowsTheConfiguredNumber)
{
    writeFile(root / "F.TXT", "x");
    struct Case {
        int drive;
        const char *path;
        bool servedByHost;
    };
    for (Case c : {Case{2, "C:\\F.TXT", true}, Case{2, "D:\\F.TXT", false}, Case{3, "D:\\F.TXT", true},
                   Case{3, "c:\\F.TXT", false}, Case{3, "d:\\F.TXT", true}}) {
        m.gemdos->setDriveNumber(c.drive);
        bool s0 = call(kFattrib, {s(c.path), w(0), w(0)});
        EXPECT_EQ(s0, c.servedByHost) << c.drive << " " << c.path;
        if (s0) {
            EXPECT_EQ(std::int32_t(zelvor::getDataRegister(0)), 0x20);
        }
    }
    // Without a drive letter the current drive decides.
    m.gemdos->setDriveNumber(3);
    EXPECT_FALSE(call(kFattrib, {s("F.TXT"), w(0), w(0)}));
    EXPECT_FALSE(call(kDsetdrv, {w(3)})) << "Dsetdrv always reaches TOS";
    EXPECT_TRUE(call(kFattrib, {s("F.TXT"), w(0), w(0)}));
}

TEST_F(HostFolder, FilesRoundTrip)
{
    fs::create_directory(root / "Sub");
    ASSERT_EQ(served(kDsetpath, {s("C:\\SUB")}), 0);
    EXPECT_EQ(m.gemdos->currentDirectory(), "Sub");
    served(kDgetpath, {l(kBuffer), w(3)});
    EXPECT_EQ(peekString(kBuffer), "\\Sub");
    ASSERT_EQ(served(kFcreate, {s("C:NOTE.TXT"), w(0)}), 0x40);
    for (int i = 0; i < 10; i++) m.write8(kBuffer + i, std::uint8_t('0' + i));
    EXPECT_EQ(served(kFwrite, {w(0x40), l(10), l(kBuffer)}), 10);
    EXPECT_EQ(served(kFseek, {l(3), w(0x40), w(0)}), 3);
    EXPECT_EQ(served(kFseek, {l(-1), w(0x40), w(2)}), 9);
    EXPECT_EQ(served(kFseek, {l(0), w(0x40), w(3)}), -32);
    EXPECT_EQ(served(kFclose, {w(0x40)}), 0);
    EXPECT_EQ(readFile(root / "Sub" / "NOTE.TXT"), "0123456789");
    ASSERT_EQ(served(kFopen, {s("C:\\sub\\note.txt"), w(0)}), 0x40);
    EXPECT_EQ(served(kFwrite, {w(0x40), l(1), l(kBuffer)}), -36) << "read-only handle";
    EXPECT_EQ(served(kFread, {w(0x40), l(100), l(kBuffer + 0x100)}), 10);
    EXPECT_EQ(m.peek8(kBuffer + 0x109), '9');
    served(kFclose, {w(0x40)});
    EXPECT_FALSE(call(kFclose, {w(0x40)})) << "a freed handle passes to TOS";
    EXPECT_FALSE(call(kFclose, {w(0x3F)}));
    EXPECT_FALSE(call(kFclose, {w(0x80)}));
    EXPECT_EQ(served(kDsetpath, {s("C:\\..\\..")}), 0);
    EXPECT_EQ(m.gemdos->currentDirectory(), "");
    EXPECT_EQ(served(kDcreate, {s("C:\\NEWDIR")}), 0);
    EXPECT_TRUE(fs::is_directory(root / "NEWDIR"));
    EXPECT_EQ(served(kDdelete, {s("C:\\NEWDIR")}), 0);
    EXPECT_EQ(served(kFopen, {s("C:\\MISSING.TXT"), w(0)}), -33);
}

// A buffer where nothing answers costs a call no more than one in RAM: the
// call logs one line for it. Reading into the driver's window finds nothing
// there either, instead of starting a call from inside this one.
TEST_F(HostFolder, BuffersWhereNothingAnswers)
{
    writeFile(root / "DATA.BIN", std::string(3000, 'x'));
    auto unmapped = [] { return testlog::take("Unmapped"); };
    using Lines = std::vector<std::string>;
    ASSERT_EQ(served(kFopen, {s("C:\\DATA.BIN"), w(0)}), 0x40);
    zelvor::Logger::instance().clear();
    EXPECT_EQ(served(kFread, {w(0x40), l(3000), l(0xFF0000)}), 3000);
    EXPECT_EQ(unmapped(), Lines{"GEMDOS: 3000 accesses found nothing, the first: Write 0xff0000 = 0x78"});
    EXPECT_EQ(served(kFseek, {l(0), w(0x40), w(0)}), 0);
    EXPECT_EQ(served(kFread, {w(0x40), l(0x100), l(0xFFF700)}), 0x100);
    EXPECT_EQ(unmapped(), Lines{"GEMDOS: 256 accesses found nothing, the first: Write 0xfff700 = 0x78"});
    served(kFclose, {w(0x40)});
}

TEST_F(HostFolder, AWriteTheHostCannotFlushIsAnError)
{
    ASSERT_EQ(served(kFcreate, {s("C:\\FULL.TXT"), w(0)}), 0x40);
    for (int i = 0; i < 10; i++) m.write8(kBuffer + i, std::uint8_t('a' + i));
    std::int32_t d0;
    {
        storagetest::FileSizeLimit limit(0);
        ASSERT_TRUE(limit.ok());
        d0 = served(kFwrite, {w(0x40), l(10), l(kBuffer)});
    }
    EXPECT_LT(d0, 0) << "bytes that never reached the file are not reported as written";
    served(kFclose, {w(0x40)});
    EXPECT_EQ(fs::file_size(root / "FULL.TXT"), 0u);
}

TEST_F(HostFolder, HandlesRunOutAndCloseAtPterm)
{
    writeFile(root / "F.TXT", "x");
    for (int i = 0; i < 64; i++) ASSERT_EQ(served(kFopen, {s("C:\\F.TXT"), w(0)}), 0x40 + i);
    EXPECT_EQ(served(kFopen, {s("C:\\F.TXT"), w(0)}), -35);
    served(kFclose, {w(0x45)});
    poke32(kRunVar, kBasepage + 0x100); // another process opens one
    EXPECT_EQ(served(kFopen, {s("C:\\F.TXT"), w(0)}), 0x45);
    poke32(kRunVar, kBasepage);
    EXPECT_FALSE(call(kPterm, {w(0)})) << "Pterm itself runs in TOS";
    for (int i = 0; i < 64; i++) EXPECT_EQ(m.gemdos->handleSlot(i).inUse, i == 5) << i;
}

TEST_F(HostFolder, SearchIsSortedByShortNameAndEnds)
{
    for (const char *n : {"zeta.txt", "Alpha.TXT", "middle_name.doc", "b.txt", "noext"}) writeFile(root / n, "12345");
    fs::create_directory(root / "DIR");
    struct Case {
        const char *spec;
        std::uint16_t attrib;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"C:\\*.*", 0, {"ALPHA.TXT", "B.TXT", "MIDDLE_N.DOC", "NOEXT", "ZETA.TXT"}},
        {"C:\\*.*", 0x10, {"ALPHA.TXT", "B.TXT", "DIR", "MIDDLE_N.DOC", "NOEXT", "ZETA.TXT"}},
        {"C:\\?.TXT", 0, {"B.TXT"}},
        {"C:\\*.t?t", 0, {"ALPHA.TXT", "B.TXT", "ZETA.TXT"}},
        {"C:\\MID*", 0, {"MIDDLE_N.DOC"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(served(kFsfirst, {s(c.spec), w(c.attrib)}), 0) << c.spec;
        std::vector<std::string> names{peekString(kDta + 30)};
        std::int32_t r;
        while ((r = served(kFsnext, {})) == 0) names.push_back(peekString(kDta + 30));
        EXPECT_EQ(r, -49);
        EXPECT_EQ(names, c.names) << c.spec;
    }
    ASSERT_EQ(served(kFsfirst, {s("C:\\B.TXT"), w(0)}), 0);
    EXPECT_EQ(m.peek8(kDta + 21), 0x20);
    EXPECT_EQ(peek32(kDta + 26), 5u);
    EXPECT_EQ(served(kFsfirst, {s("C:\\*.XYZ"), w(0)}), -33);
    EXPECT_FALSE(call(kFsnext, {})) << "no host search: TOS's";
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.*"), w(0x08)}), 0);
    EXPECT_EQ(m.peek8(kDta + 21), 8);
    EXPECT_EQ(peekString(kDta + 30), "SHARE");
}

TEST_F(HostFolder, SameShortNameTwiceAndSearchesAcrossDrives)
{
    writeFile(root / "Longname_one.txt", "1");
    writeFile(root / "longname_two.txt", "22");
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.TXT"), w(0)}), 0);
    EXPECT_EQ(peekString(kDta + 30), "LONGNAME.TXT");
    ASSERT_EQ(served(kFsnext, {}), 0);
    EXPECT_EQ(peekString(kDta + 30), "LONGNAME.TXT") << "both host names are listed";
    // A search on another drive is TOS's; the host's own goes on.
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.TXT"), w(0)}), 0);
    EXPECT_FALSE(call(kFsfirst, {s("A:\\*.*"), w(0)}));
    EXPECT_EQ(served(kFsnext, {}), 0);
    EXPECT_EQ(served(kFsnext, {}), -49);
    // Opening by the short name takes one of them, and never fails.
    std::int32_t h = served(kFopen, {s("C:\\LONGNAME.TXT"), w(0)});
    ASSERT_EQ(h, 0x40);
    std::int32_t n = served(kFread, {w(0x40), l(10), l(kBuffer)});
    EXPECT_TRUE(n == 1 || n == 2) << n;
}

TEST_F(HostFolder, DesktopFileOnTheVdiMonitor)
{
    const std::string inf = "#a000000\r\n#E 1A 61 FF 03 00\r\n#W 00\r\n";
    const std::string edited = "#a000000\r\n#E 1A 61 FF 00 00\r\n#W 00\r\n";
    int saved = zelvor::g_monitorType;
    // Only the emulator's own desktop file is edited, and only for the
    // extended VDI monitor; TOS's DESK.INF is always served as it is.
    struct Case {
        const char *hostName, *atariName;
        std::uint8_t monitor;
        bool rewritten;
    };
    const Case cases[] = {
        {"EMUDESK.INF", "C:\\EMUDESK.INF", 2, true},
        {"emudesk.inf", "C:\\EMUDESK.INF", 2, true},
        {"DESK.INF", "C:\\DESK.INF", 2, false},
        {"desk.inf", "C:\\DESK.INF", 2, false},
        {"EMUDESK.INF", "C:\\EMUDESK.INF", 0, false},
        {"DESK.INF", "C:\\DESK.INF", 0, false},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.hostName) + " on monitor " + std::to_string(c.monitor);
        writeFile(root / c.hostName, inf);
        zelvor::g_monitorType = c.monitor;
        ASSERT_EQ(served(kFopen, {s(c.atariName), w(0)}), 0x40) << what;
        ASSERT_EQ(served(kFread, {w(0x40), l(200), l(kBuffer)}), std::int32_t(inf.size())) << what;
        EXPECT_EQ(peekString(kBuffer).substr(0, inf.size()), c.rewritten ? edited : inf) << what;
        EXPECT_EQ(served(kFclose, {w(0x40)}), 0) << what;
        EXPECT_EQ(m.gemdos->handleSlot(0).inUse, c.rewritten) << what << ": only the edited text survives a close";
        if (c.rewritten) {
            EXPECT_EQ(served(kFread, {w(0x40), l(2), l(kBuffer)}), 2) << what << ": the first close only rewinds";
            EXPECT_EQ(served(kFclose, {w(0x40)}), 0) << what;
            EXPECT_FALSE(m.gemdos->handleSlot(0).inUse) << what;
        }
        EXPECT_EQ(readFile(root / c.hostName), inf) << what;
        fs::remove(root / c.hostName);
    }
    // A desktop file too large to take into memory is served as it is.
    std::string big = inf + std::string(100000, ' ');
    writeFile(root / "EMUDESK.INF", big);
    zelvor::g_monitorType = 2;
    ASSERT_EQ(served(kFopen, {s("C:\\EMUDESK.INF"), w(0)}), 0x40);
    served(kFread, {w(0x40), l(inf.size()), l(kBuffer)});
    EXPECT_EQ(peekString(kBuffer).substr(0, inf.size()), inf);
    served(kFclose, {w(0x40)});
    EXPECT_FALSE(m.gemdos->handleSlot(0).inUse);
    zelvor::g_monitorType = saved;
    EXPECT_EQ(readFile(root / "EMUDESK.INF"), big);
}

TEST_F(HostFolder, EmptyRootOrSwitchOffPassesEverything)
{
    writeFile(root / "F.TXT", "x");
    m.sharedFolderEnabled = false;
    EXPECT_FALSE(call(kFattrib, {s("C:\\F.TXT"), w(0), w(0)}));
    m.sharedFolderEnabled = true;
    m.gemdos->setRootPath("");
    zelvor::Logger::instance().clear();
    EXPECT_FALSE(call(kFattrib, {s("C:\\F.TXT"), w(0), w(0)}));
    EXPECT_TRUE(zelvor::Logger::instance().lines().empty());
    m.gemdos->setRootPath((top / "missing").string());
    EXPECT_EQ(served(kFopen, {s("C:\\F.TXT"), w(0)}), -33) << "a vanished folder serves nothing";
}

} // namespace
