// The host-folder drive: calls served on a temporary folder, the set of
// attempts to reach outside it, none of which may read, create, change or
// delete anything there, and every path call on long host names by the 8.3
// names the ST sees, where a name several entries share is changed by none.
#include "GemdosFixture.h"
#include "HostRestrictions.h"
#include "../machine/LogLines.h"

#include "machine/Logger.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>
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
        // Lexically: a link is listed under its own name, not its target's.
        std::string key = p.lexically_relative(dir).string();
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

// A folder of long host names as the ST sees them by their 8.3 names:
// names only one entry answers to, names two entries share, and names that
// are some entry's exact name. Beside the folder lies a secret that a link
// inside, sharing an 8.3 name with a file, points to.
class LongNames : public HostFolder {
protected:
    void SetUp() override
    {
        HostFolder::SetUp();
        layOutFolder();
    }
    // The folder and the secret as at the start, whatever a call did to them.
    void layOutFolder()
    {
        fs::remove_all(root);
        fs::remove_all(top / "outside");
        fs::create_directory(root);
        fs::create_directory(top / "outside");
        writeFile(top / "outside" / "SECRET.TXT", "secret");
        const std::map<std::string, std::string> files = {
            {"Document_final.txt", "document"},   // DOCUMENT.TXT
            {"Notebook_old.txt", "notebook"},     // NOTEBOOK.TXT
            {"Journal_2026.txt", "journal"},      // JOURNAL_.TXT
            {"Longname_one.txt", "one"},          // LONGNAME.TXT, twice
            {"longname_two.txt", "two"},
            {"mixed.txt", "lower"},               // MIXED.TXT ignoring case, twice
            {"MIXED.txt", "upper"},
            {"REPORT.TXT", "exact"},              // REPORT.TXT exactly...
            {"Report_2025.txt", "report"},        // ...and as an 8.3 name
            {"PLAIN.TXT", "plain"},
            {"Notes_list.txt", "notes"},          // NOTES_LI.TXT, the link beside it leads out
            {"LongFolderName/INNER.TXT", "inner"}, // LONGFOLD
            {"Projects_a/FILE.TXT", "a"},         // PROJECTS, twice
            {"Projects_b/FILE.TXT", "b"},
        };
        for (const auto &[name, text] : files) {
            fs::create_directories((root / name).parent_path());
            writeFile(root / name, text);
        }
        for (const char *d : {"Empty_folder_x", "Spare_dir1", "Spare_dir2", "EMPTYDIR"}) fs::create_directory(root / d);
        fs::create_symlink(top / "outside" / "SECRET.TXT", root / "Notes_link.txt");
        before = snapshot(root);
    }
    std::map<std::string, std::string> before;
};

TEST_F(LongNames, EveryPathCallFindsTheEntryTheNameAnswersTo)
{
    constexpr const char *kGone = "<gone>";
    struct Case {
        const char *what;
        std::uint16_t call;
        std::vector<Arg> args;
        std::int32_t d0; // a handle: "NEW" is written through it when it may write, else read
        std::map<std::string, std::string> changes; // host entries that differ afterwards
        std::vector<std::string> reads = {};        // what a read-only handle may read
        std::vector<std::string> refusal = {};      // the entries the refusal's log line names
    };
    const std::vector<Case> cases = {
        // Fcreate: over the one entry the name answers to, never a second file beside it.
        {"Fcreate, unique long name", kFcreate, {s("C:\\DOCUMENT.TXT"), w(0)}, 0x40, {{"Document_final.txt", "NEW"}}},
        {"Fcreate, the long name in another case", kFcreate, {s("C:\\document_final.txt"), w(0)}, 0x40,
         {{"Document_final.txt", "NEW"}}},
        {"Fcreate, exact name beside a long one", kFcreate, {s("C:\\REPORT.TXT"), w(0)}, 0x40, {{"REPORT.TXT", "NEW"}}},
        {"Fcreate, new name", kFcreate, {s("C:\\NEWFILE.TXT"), w(0)}, 0x40, {{"NEWFILE.TXT", "NEW"}}},
        {"Fcreate, in a long-named folder", kFcreate, {s("C:\\LONGFOLD\\INNER.TXT"), w(0)}, 0x40,
         {{"LongFolderName/INNER.TXT", "NEW"}}},
        {"Fcreate, the link out is no candidate", kFcreate, {s("C:\\NOTES_LI.TXT"), w(0)}, 0x40,
         {{"Notes_list.txt", "NEW"}}},
        {"Fcreate, shared 8.3 name", kFcreate, {s("C:\\LONGNAME.TXT"), w(0)}, -36, {}, {},
         {"Longname_one.txt", "longname_two.txt"}},
        {"Fcreate, shared but for case", kFcreate, {s("C:\\MIXED.TXT"), w(0)}, -36, {}, {}, {"mixed.txt", "MIXED.txt"}},
        {"Fcreate, in a shared folder name", kFcreate, {s("C:\\PROJECTS\\FILE.TXT"), w(0)}, -36, {}, {},
         {"Projects_a", "Projects_b"}},
        // Fopen: reading takes the first of a shared name; writing takes none.
        {"Fopen read, unique long name", kFopen, {s("C:\\JOURNAL_.TXT"), w(0)}, 0x40, {}, {"journal"}},
        {"Fopen read, shared 8.3 name", kFopen, {s("C:\\LONGNAME.TXT"), w(0)}, 0x40, {}, {"one", "two"}},
        {"Fopen read, in a shared folder name", kFopen, {s("C:\\PROJECTS\\FILE.TXT"), w(0)}, 0x40, {}, {"a", "b"}},
        {"Fopen read, exact name", kFopen, {s("C:\\REPORT.TXT"), w(0)}, 0x40, {}, {"exact"}},
        {"Fopen write, unique long name", kFopen, {s("C:\\JOURNAL_.TXT"), w(1)}, 0x40, {{"Journal_2026.txt", "NEWrnal"}}},
        {"Fopen read/write, unique long name", kFopen, {s("C:\\JOURNAL_.TXT"), w(2)}, 0x40,
         {{"Journal_2026.txt", "NEWrnal"}}},
        {"Fopen read/write, exact name", kFopen, {s("C:\\REPORT.TXT"), w(2)}, 0x40, {{"REPORT.TXT", "NEWct"}}},
        {"Fopen read/write, shared 8.3 name", kFopen, {s("C:\\LONGNAME.TXT"), w(2)}, -36, {}, {},
         {"Longname_one.txt", "longname_two.txt"}},
        {"Fopen write, shared but for case", kFopen, {s("C:\\MIXED.TXT"), w(1)}, -36, {}, {}, {"mixed.txt", "MIXED.txt"}},
        {"Fopen read/write, missing", kFopen, {s("C:\\MISSING.TXT"), w(2)}, -33, {}},
        // Fdelete.
        {"Fdelete, unique long name", kFdelete, {s("C:\\NOTEBOOK.TXT")}, 0, {{"Notebook_old.txt", kGone}}},
        {"Fdelete, exact name beside a long one", kFdelete, {s("C:\\REPORT.TXT")}, 0, {{"REPORT.TXT", kGone}}},
        {"Fdelete, shared 8.3 name", kFdelete, {s("C:\\LONGNAME.TXT")}, -36, {}, {},
         {"Longname_one.txt", "longname_two.txt"}},
        {"Fdelete, missing", kFdelete, {s("C:\\MISSING.TXT")}, -33, {}},
        // Frename: the source as any destructive call; a new name some entry
        // already answers to is taken, and renaming onto it would replace it.
        {"Frename from a unique long name", kFrename, {w(0), s("C:\\NOTEBOOK.TXT"), s("C:\\NOTES.TXT")}, 0,
         {{"Notebook_old.txt", kGone}, {"NOTES.TXT", "notebook"}}},
        {"Frename from a shared 8.3 name", kFrename, {w(0), s("C:\\LONGNAME.TXT"), s("C:\\X.TXT")}, -36, {}, {},
         {"Longname_one.txt", "longname_two.txt"}},
        {"Frename onto a long file's 8.3 name", kFrename, {w(0), s("C:\\PLAIN.TXT"), s("C:\\DOCUMENT.TXT")}, -36, {}},
        {"Frename onto a shared 8.3 name", kFrename, {w(0), s("C:\\PLAIN.TXT"), s("C:\\LONGNAME.TXT")}, -36, {}, {},
         {"Longname_one.txt", "longname_two.txt"}},
        {"Frename into a long-named folder", kFrename, {w(0), s("C:\\PLAIN.TXT"), s("C:\\LONGFOLD\\PLAIN.TXT")}, 0,
         {{"PLAIN.TXT", kGone}, {"LongFolderName/PLAIN.TXT", "plain"}}},
        {"Frename into a shared folder name", kFrename, {w(0), s("C:\\PLAIN.TXT"), s("C:\\PROJECTS\\PLAIN.TXT")}, -36,
         {}, {}, {"Projects_a", "Projects_b"}},
        // Fattrib reads, and its set changes nothing, so a shared name is no harm.
        {"Fattrib, unique long name", kFattrib, {s("C:\\DOCUMENT.TXT"), w(0), w(0)}, 0x20, {}},
        {"Fattrib, long-named folder", kFattrib, {s("C:\\LONGFOLD"), w(0), w(0)}, 0x30, {}},
        {"Fattrib, shared 8.3 name", kFattrib, {s("C:\\LONGNAME.TXT"), w(0), w(0)}, 0x20, {}},
        {"Fattrib set, shared 8.3 name", kFattrib, {s("C:\\LONGNAME.TXT"), w(1), w(1)}, 0, {}},
        // Dcreate: a name an entry answers to is taken.
        {"Dcreate, new name", kDcreate, {s("C:\\NEWDIR")}, 0, {{"NEWDIR", "<dir>"}}},
        {"Dcreate, in a long-named folder", kDcreate, {s("C:\\LONGFOLD\\SUB")}, 0, {{"LongFolderName/SUB", "<dir>"}}},
        {"Dcreate, a long folder's 8.3 name", kDcreate, {s("C:\\LONGFOLD")}, -36, {}},
        {"Dcreate, a shared folder name", kDcreate, {s("C:\\PROJECTS")}, -36, {}, {}, {"Projects_a", "Projects_b"}},
        // Ddelete.
        {"Ddelete, unique long name", kDdelete, {s("C:\\EMPTY_FO")}, 0, {{"Empty_folder_x", kGone}}},
        {"Ddelete, exact name", kDdelete, {s("C:\\EMPTYDIR")}, 0, {{"EMPTYDIR", kGone}}},
        {"Ddelete, shared 8.3 name", kDdelete, {s("C:\\SPARE_DI")}, -36, {}, {}, {"Spare_dir1", "Spare_dir2"}},
        // Dsetpath reads.
        {"Dsetpath, unique long name", kDsetpath, {s("C:\\LONGFOLD")}, 0, {}},
        {"Dsetpath, a file's name", kDsetpath, {s("C:\\DOCUMENT.TXT")}, -34, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        layOutFolder();
        m.gemdos->reset();
        zelvor::Logger::instance().clear();
        std::int32_t d0 = served(c.call, c.args);
        EXPECT_EQ(d0, c.d0);
        std::vector<std::string> log = testlog::lines("GEMDOS");
        if (d0 == 0x40) {
            bool writes = c.call == kFcreate || (c.args[1].value & 3) != 0;
            if (writes) {
                for (int i = 0; i < 3; i++) m.write8(kBuffer + i, std::uint8_t("NEW"[i]));
                EXPECT_EQ(served(kFwrite, {w(0x40), l(3), l(kBuffer)}), 3);
            } else {
                std::int32_t n = served(kFread, {w(0x40), l(64), l(kBuffer)});
                EXPECT_GE(n, 0);
                std::string got;
                for (std::int32_t i = 0; i < n; i++) got += char(m.peek8(kBuffer + std::uint32_t(i)));
                EXPECT_NE(std::find(c.reads.begin(), c.reads.end(), got), c.reads.end()) << "read '" << got << "'";
            }
            served(kFclose, {w(0x40)});
        }
        std::map<std::string, std::string> want = before;
        for (const auto &[name, text] : c.changes) {
            if (text == std::string(kGone)) want.erase(name);
            else want[name] = text;
        }
        EXPECT_EQ(snapshot(root), want);
        // A refusal says which entries the name could have meant.
        if (!c.refusal.empty()) {
            bool named = std::any_of(log.begin(), log.end(), [&](const std::string &l) {
                return l.rfind("Refused: '", 0) == 0 &&
                       std::all_of(c.refusal.begin(), c.refusal.end(),
                                   [&](const std::string &e) { return l.find(e) != std::string::npos; });
            });
            EXPECT_TRUE(named) << "no refusal line naming the entries";
        }
        EXPECT_EQ(readFile(top / "outside" / "SECRET.TXT"), "secret");
    }
}

// Where the current folder and a program are found by 8.3 names, and what a
// search lists for a name.
TEST_F(LongNames, FoldersSearchesAndProgramsByTheirShortNames)
{
    ASSERT_EQ(served(kDsetpath, {s("C:\\LONGFOLD")}), 0);
    EXPECT_EQ(m.gemdos->currentDirectory(), "LongFolderName");
    served(kDgetpath, {l(kBuffer), w(3)});
    EXPECT_EQ(peekString(kBuffer), "\\LongFolderName");
    ASSERT_EQ(served(kFopen, {s("C:INNER.TXT"), w(2)}), 0x40) << "relative to the current folder";
    served(kFclose, {w(0x40)});
    ASSERT_EQ(served(kDsetpath, {s("C:\\PROJECTS")}), 0) << "moving into a folder reads it";
    EXPECT_TRUE(m.gemdos->currentDirectory() == "Projects_a" || m.gemdos->currentDirectory() == "Projects_b");
    // The current folder holds the host's name, so calls in it meet no clash.
    std::string cwd = m.gemdos->currentDirectory();
    ASSERT_EQ(served(kFcreate, {s("C:FILE.TXT"), w(0)}), 0x40);
    served(kFclose, {w(0x40)});
    EXPECT_EQ(readFile(root / cwd / "FILE.TXT"), "");
    EXPECT_EQ(served(kDsetpath, {s("C:\\")}), 0);

    // A search for one file by its 8.3 name or its full name lists it.
    for (const char *spec : {"C:\\DOCUMENT.TXT", "C:\\document.txt", "C:\\Document_final.txt"}) {
        ASSERT_EQ(served(kFsfirst, {s(spec), w(0)}), 0) << spec;
        EXPECT_EQ(peekString(kDta + 30), "DOCUMENT.TXT") << spec;
        EXPECT_EQ(peek32(kDta + 26), 8u) << spec;
        EXPECT_EQ(served(kFsnext, {}), -49) << spec;
    }
    ASSERT_EQ(served(kFsfirst, {s("C:\\LONGFOLD\\*.*"), w(0)}), 0);
    EXPECT_EQ(peekString(kDta + 30), "INNER.TXT");
    ASSERT_EQ(served(kFsfirst, {s("C:\\LONGNAME.TXT"), w(0)}), 0);
    EXPECT_EQ(served(kFsnext, {}), 0) << "both entries of a shared name are listed";
    EXPECT_EQ(served(kFsnext, {}), -49);
    ASSERT_EQ(served(kFsfirst, {s("C:\\NOTES_LI.TXT"), w(0)}), 0);
    EXPECT_EQ(peek32(kDta + 26), 5u) << "the link out is not listed";
    EXPECT_EQ(served(kFsnext, {}), -49);

    // A program is started by the 8.3 name the search gave for it.
    std::vector<std::uint8_t> prg(28 + 4, 0);
    prg[0] = 0x60;
    prg[1] = 0x1A;
    prg[5] = 4; // four bytes of text
    std::ofstream(root / "Long_program.prg", std::ios::binary)
        .write(reinterpret_cast<const char *>(prg.data()), std::streamsize(prg.size()));
    EXPECT_FALSE(call(kPexec, {w(0), s("C:\\LONG_PRO.PRG"), l(0), l(0)})) << "redirected to TOS";
    EXPECT_TRUE(m.gemdos->pexecPending());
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

// A named pipe in the folder is no file for the ST: it is not listed, and a
// program that names it gets the error of a file it cannot open, at once,
// instead of the emulation waiting in open(2) for a writer. Fcreate does
// not replace it.
TEST_F(HostFolder, NamedPipesAreNeitherOpenedNorReplaced)
{
    writeFile(root / "FILE.TXT", "x");
    ASSERT_EQ(mkfifo((root / "PIPE.TXT").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((root / "PIPE.PRG").c_str(), 0644), 0);
    struct Case {
        const char *what;
        std::uint16_t call;
        std::vector<Arg> args;
        std::int32_t d0;
    };
    const Case cases[] = {
        {"Fopen to read", kFopen, {s("C:\\PIPE.TXT"), w(0)}, -33},
        {"Fopen to read and write", kFopen, {s("C:\\PIPE.TXT"), w(2)}, -33},
        {"Fcreate over it", kFcreate, {s("C:\\PIPE.TXT"), w(0)}, -36},
        {"Pexec of it", kPexec, {w(0), s("C:\\PIPE.PRG"), l(0), l(0)}, -33},
    };
    for (const Case &c : cases) EXPECT_EQ(served(c.call, c.args), c.d0) << c.what;
    EXPECT_TRUE(fs::is_fifo(root / "PIPE.TXT"));
    for (int i = 0; i < zelvor::GemdosDrive::kHandleCount; i++) EXPECT_FALSE(m.gemdos->handleSlot(i).inUse) << i;
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.*"), w(0)}), 0);
    EXPECT_EQ(peekString(kDta + 30), "FILE.TXT");
    EXPECT_EQ(served(kFsnext, {}), -49) << "the pipes are not listed";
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

TEST_F(HostFolder, SameShortNameTwice)
{
    writeFile(root / "Longname_one.txt", "1");
    writeFile(root / "longname_two.txt", "22");
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.TXT"), w(0)}), 0);
    EXPECT_EQ(peekString(kDta + 30), "LONGNAME.TXT");
    ASSERT_EQ(served(kFsnext, {}), 0);
    EXPECT_EQ(peekString(kDta + 30), "LONGNAME.TXT") << "both host names are listed";
    EXPECT_EQ(served(kFsnext, {}), -49);
    // Opening by the short name takes one of them, and never fails.
    std::int32_t h = served(kFopen, {s("C:\\LONGNAME.TXT"), w(0)});
    ASSERT_EQ(h, 0x40);
    std::int32_t n = served(kFread, {w(0x40), l(10), l(kBuffer)});
    EXPECT_TRUE(n == 1 || n == 2) << n;
}

// A host search belongs to the DTA it was started on: searches on several
// DTAs go on side by side, an Fsfirst that TOS serves (another drive) takes
// its DTA back for TOS, a spent search keeps answering -49, and a process's
// searches end with it.
TEST_F(HostFolder, SearchesBelongToTheirDta)
{
    for (const char *n : {"A.TXT", "B.TXT", "C.TXT", "X.DOC", "Y.DOC"}) writeFile(root / n, n);
    constexpr std::uint32_t kDta2 = kDta + 0x100, kDta3 = kDta + 0x200;
    auto onDta = [&](std::uint32_t dta) { poke32(kBasepage + 32, dta); };
    onDta(kDta);
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.TXT"), w(0)}), 0);
    onDta(kDta2);
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.DOC"), w(0)}), 0);
    onDta(kDta3);
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.TXT"), w(0)}), 0);
    EXPECT_FALSE(call(kFsfirst, {s("A:\\*.*"), w(0)})) << "drive A is TOS's";
    struct Step {
        std::uint32_t dta;
        std::int32_t d0; // 1: passed to TOS
        const char *name;
    };
    const Step steps[] = {
        {kDta, 0, "B.TXT"},  {kDta3, 1, ""},     {kDta2, 0, "Y.DOC"}, {kDta, 0, "C.TXT"},
        {kDta2, -49, ""},    {kDta3, 1, ""},     {kDta, -49, ""},     {kDta2, -49, "spent: -49 again"},
    };
    for (const Step &st : steps) {
        onDta(st.dta);
        const std::string what = "DTA 0x" + zelvor::hex(st.dta) + " " + st.name;
        if (st.d0 == 1) {
            EXPECT_FALSE(call(kFsnext, {})) << what;
            continue;
        }
        EXPECT_EQ(served(kFsnext, {}), st.d0) << what;
        if (st.d0 == 0) {
            EXPECT_EQ(peekString(st.dta + 30), st.name) << what;
        }
    }
    onDta(kDta);
    EXPECT_FALSE(call(kFsfirst, {s("A:\\*.*"), w(0)}));
    EXPECT_FALSE(call(kFsnext, {})) << "a spent host search gives its DTA to TOS's new one";

    // A child process's searches end at its Pterm; its parent's go on.
    onDta(kDta2);
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.TXT"), w(0)}), 0);
    constexpr std::uint32_t kChild = kBasepage + 0x400;
    poke32(kRunVar, kChild);
    poke32(kChild + 32, kDta3);
    poke32(kChild + 36, kBasepage);
    ASSERT_EQ(served(kFsfirst, {s("C:\\*.DOC"), w(0)}), 0);
    EXPECT_FALSE(call(kPterm, {w(0)}));
    poke32(kRunVar, kBasepage);
    onDta(kDta3);
    EXPECT_FALSE(call(kFsnext, {})) << "the child's search ended with it";
    onDta(kDta2);
    EXPECT_EQ(served(kFsnext, {}), 0);
    EXPECT_EQ(peekString(kDta2 + 30), "B.TXT");

    // No more than kMaxSearches at once: the one used longest ago goes.
    const std::size_t most = zelvor::GemdosDrive::kMaxSearches;
    for (std::uint32_t i = 0; i <= most; i++) {
        onDta(0x8000 + 64 * i);
        ASSERT_EQ(served(kFsfirst, {s("C:\\*.*"), w(0)}), 0);
    }
    EXPECT_EQ(m.gemdos->searchCount(), most);
    onDta(kDta2);
    EXPECT_FALSE(call(kFsnext, {})) << "the oldest search went";
    onDta(0x8000 + 64 * std::uint32_t(most));
    EXPECT_EQ(served(kFsnext, {}), 0);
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
