#include "GemdosDrive.h"

#include "../machine/AtariST.h"
#include "../machine/CpuController.h"
#include "../machine/HostFile.h"
#include "../machine/Logger.h"
#include "../machine/atarist_bridge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zelvor {

namespace {

void log(const std::string &text) { Logger::instance().log("GEMDOS", text); }

std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool sameNoCase(const std::string &a, const std::string &b) { return a.size() == b.size() && upper(a) == upper(b); }

// realpath(3) into a string; empty when the path cannot be resolved.
std::string canonical(const std::string &p)
{
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return {};
    return buf;
}

std::string parentOf(const std::string &p)
{
    std::size_t s = p.rfind('/');
    if (s == std::string::npos) return ".";
    if (s == 0) return "/";
    return p.substr(0, s);
}

std::string lastComponent(const std::string &p)
{
    std::size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

const char *callName(std::uint16_t n)
{
    switch (n) {
    case 0x00: return "Pterm0";
    case 0x09: return "Cconws";
    case 0x0E: return "Dsetdrv";
    case 0x19: return "Dgetdrv";
    case 0x1A: return "Fsetdta";
    case 0x20: return "Super";
    case 0x2F: return "Fgetdta";
    case 0x30: return "Sversion";
    case 0x31: return "Ptermres";
    case 0x36: return "Dfree";
    case 0x39: return "Dcreate";
    case 0x3A: return "Ddelete";
    case 0x3B: return "Dsetpath";
    case 0x3C: return "Fcreate";
    case 0x3D: return "Fopen";
    case 0x3E: return "Fclose";
    case 0x3F: return "Fread";
    case 0x40: return "Fwrite";
    case 0x41: return "Fdelete";
    case 0x42: return "Fseek";
    case 0x43: return "Fattrib";
    case 0x47: return "Dgetpath";
    case 0x48: return "Malloc";
    case 0x49: return "Mfree";
    case 0x4A: return "Mshrink";
    case 0x4B: return "Pexec";
    case 0x4C: return "Pterm";
    case 0x4E: return "Fsfirst";
    case 0x4F: return "Fsnext";
    case 0x56: return "Frename";
    case 0x57: return "Fdatime";
    default: return "?";
    }
}

void dosTimeDate(std::time_t t, std::uint16_t &time, std::uint16_t &date)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    time = std::uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    int year = std::clamp(tm.tm_year + 1900 - 1980, 0, 127);
    date = std::uint16_t(year << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// Reads a whole host file, refusing one longer than limit.
bool readWholeFile(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &out, bool &tooLarge)
{
    tooLarge = false;
    std::FILE *f = hostfile::fopenRegular(path, "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long len = std::ftell(f);
        if (len >= 0 && std::uint64_t(len) > limit) tooLarge = true;
        else if (len >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            out.resize(std::size_t(len));
            ok = std::fread(out.data(), 1, out.size(), f) == out.size();
        }
    }
    std::fclose(f);
    return ok;
}

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

GemdosDrive::GemdosDrive(AtariST *machine) : machine(machine) {}

GemdosDrive::~GemdosDrive() { reset(); }

void GemdosDrive::reset()
{
    for (int i = 0; i < kHandleCount; i++) closeSlot(i);
    searches.clear();
    pending = PendingPexec{};
    desk = DesktopOverride{};
    currentDir.clear();
    currentDrive = 0;
    traceAfterPexec = false;
    traceParent = 0;
}

void GemdosDrive::setRootPath(const std::string &path)
{
    rootPath = path;
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
    log("Root path set to: " + rootPath);
}

void GemdosDrive::setDriveNumber(int n)
{
    if (n >= 2 && n <= 24) drive = std::uint16_t(n);
}

//
// Bus access
//

std::uint8_t GemdosDrive::rd8(std::uint32_t a) { return machine->read8(a & 0xFFFFFF); }
std::uint16_t GemdosDrive::rd16(std::uint32_t a) { return std::uint16_t(rd8(a) << 8 | rd8(a + 1)); }
std::uint32_t GemdosDrive::rd32(std::uint32_t a) { return std::uint32_t(rd16(a)) << 16 | rd16(a + 2); }
void GemdosDrive::wr8(std::uint32_t a, std::uint8_t v) { machine->write8(a & 0xFFFFFF, v); }
void GemdosDrive::wr16(std::uint32_t a, std::uint16_t v) { machine->write16(a & 0xFFFFFF, v); }
void GemdosDrive::wr32(std::uint32_t a, std::uint32_t v)
{
    wr16(a, std::uint16_t(v >> 16));
    wr16(a + 2, std::uint16_t(v));
}

std::string GemdosDrive::readString(std::uint32_t a)
{
    std::string s;
    for (int i = 0; i < 256; i++) {
        char c = char(rd8(a + i));
        if (!c) break;
        s += c;
    }
    return s;
}

void GemdosDrive::writeString(std::uint32_t a, const std::string &s)
{
    for (std::size_t i = 0; i < s.size(); i++) wr8(a + std::uint32_t(i), std::uint8_t(s[i]));
    wr8(a + std::uint32_t(s.size()), 0);
}

// Address of TOS's current-process variable.
std::uint32_t GemdosDrive::actPd()
{
    if (machine->tosVersion > 0 && machine->tosVersion < 101) return 0x602C;
    return rd32(rd32(0x4F2) + 40);
}

std::uint32_t GemdosDrive::currentBasepage() { return rd32(actPd()); }

//
// Paths
//

std::string GemdosDrive::shortName(const std::string &name)
{
    if (name == "." || name == "..") return name;
    std::size_t dot = name.rfind('.');
    std::string base = name, ext;
    if (dot != std::string::npos && dot != 0) {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    base = upper(base.substr(0, 8));
    ext = upper(ext.substr(0, 3));
    return ext.empty() ? base : base + "." + ext;
}

bool GemdosDrive::matchPattern(const std::string &pattern, const std::string &name)
{
    std::string p = upper(pattern), n = upper(name);
    if (p == "*" || p == "*.*") return true;
    // Iterative glob with one backtrack point for the last '*'.
    std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            pi++;
            ni++;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') pi++;
    return pi == p.size();
}

bool GemdosDrive::belongs(const std::string &p) const
{
    if (p.size() >= 2 && p[1] == ':') {
        char c = p[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return c == char('A' + drive);
    }
    return currentDrive == drive;
}

bool GemdosDrive::ownsDrive(std::uint16_t word) const
{
    std::uint16_t d = word == 0 ? currentDrive : std::uint16_t(word - 1);
    return d == drive;
}

std::string GemdosDrive::canonicalRoot() const { return canonical(rootPath); }

// A path is inside when it is the root itself or below it: a plain prefix
// test would let "/data/share2" pass for the root "/data/share".
bool GemdosDrive::inside(const std::string &root, const std::string &p) const
{
    if (root.empty() || p.empty()) return false;
    if (root == "/") return true;
    return p == root || p.compare(0, root.size() + 1, root + "/") == 0;
}

// The entries of dir that a component names when no entry has it as its
// exact name: those with that name ignoring case, else those with it as
// their 8.3 name, in directory order. Entries that lead out of the folder
// are not listed by a search, so they are not named here either.
std::vector<std::string> GemdosDrive::entriesNamed(const std::string &root, const std::string &dir,
                                                   const std::string &name) const
{
    std::vector<std::string> sameName, sameShort;
    // A folder reached through a link that leads out is not even listed.
    DIR *d = inside(root, canonical(dir)) ? ::opendir(dir.c_str()) : nullptr;
    if (!d) return {};
    std::string want = upper(name);
    std::string prefix = dir == "/" ? "" : dir;
    while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        bool caseOnly = sameNoCase(n, name);
        if (!caseOnly && shortName(n) != want) continue;
        std::string real = canonical(prefix + "/" + n);
        if (real.empty() || !inside(root, real)) continue;
        (caseOnly ? sameName : sameShort).push_back(n);
    }
    ::closedir(d);
    return sameName.empty() ? sameShort : sameName;
}

// Builds the host path from the canonical root, one component at a time:
// ".." never climbs above the root, a leading '\' or a drive letter starts
// at the root. A component is the entry of that exact name when there is
// one, else the entry it names ignoring case or by its 8.3 name, else it
// stays as given (a name still to be made). When several entries answer to
// it, a read takes the first; a call that changes the entry takes none,
// since the ST cannot tell them apart and might destroy the wrong one.
GemdosDrive::Found GemdosDrive::resolve(const std::string &atariPath, Use use, std::string &host,
                                        std::string &relative)
{
    std::string root = canonicalRoot();
    if (root.empty()) return Found::NoRoot;
    std::string p = atariPath;
    if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
    std::replace(p.begin(), p.end(), '\\', '/');
    std::vector<std::string> parts;
    auto add = [&parts](const std::string &s) {
        std::size_t start = 0;
        while (start <= s.size()) {
            std::size_t e = s.find('/', start);
            if (e == std::string::npos) e = s.size();
            std::string c = s.substr(start, e - start);
            if (c == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!c.empty() && c != ".") {
                parts.push_back(c);
            }
            start = e + 1;
        }
    };
    if (p.empty() || p[0] != '/') add(currentDir);
    add(p);
    std::string dir = root == "/" ? "" : root;
    relative.clear();
    for (std::size_t i = 0; i < parts.size(); i++) {
        const std::string &c = parts[i];
        std::string actual = c;
        struct stat st;
        // A search pattern is matched against the folder's names later.
        bool pattern = use == Use::Search && i + 1 == parts.size();
        if (!pattern && ::lstat((dir + "/" + c).c_str(), &st) != 0) {
            std::string here = dir.empty() ? "/" : dir;
            std::vector<std::string> named = entriesNamed(root, here, c);
            if (named.size() > 1) {
                std::string list;
                for (const std::string &n : named) list += (list.empty() ? "" : ", ") + n;
                std::string what = "'" + c + "' in " + here + " names " + std::to_string(named.size()) +
                                   " host entries: " + list;
                if (use == Use::Change) {
                    log("Refused: " + what);
                    return Found::Clash;
                }
                log(what + "; taking the first");
            }
            if (!named.empty()) actual = named[0];
        }
        dir += "/" + actual;
        relative += (relative.empty() ? "" : "/") + actual;
    }
    host = dir.empty() ? "/" : dir;
    return Found::Ok;
}

// 0 when the host path may be used: its real location (following every
// symlink) is the root or below it. A final symlink that points nowhere is
// refused too, since creating through it would make a file wherever it points.
std::int32_t GemdosDrive::contain(const std::string &host) const
{
    std::string root = canonicalRoot();
    if (root.empty()) return kPathNotFound;
    struct stat lst;
    if (::lstat(host.c_str(), &lst) == 0) {
        std::string real = canonical(host);
        if (real.empty()) {
            log("Refused: dangling symlink " + host);
            return kAccessDenied;
        }
        if (!inside(root, real)) {
            log("Refused: " + host + " leads outside the host folder");
            return kAccessDenied;
        }
        return 0;
    }
    std::string parent = canonical(parentOf(host));
    if (parent.empty()) return kPathNotFound;
    if (!inside(root, parent)) {
        log("Refused: " + host + " lies outside the host folder");
        return kAccessDenied;
    }
    return 0;
}

bool GemdosDrive::isRoot(const std::string &host) const
{
    std::string root = canonicalRoot();
    return !root.empty() && canonical(host) == root;
}

std::int32_t GemdosDrive::hostError(int err)
{
    switch (err) {
    case EPERM: case EACCES: case EEXIST: return kAccessDenied;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ENOSPC: return kNoSpace;
    case EROFS: return kWriteProtected;
    case ENAMETOOLONG: return kRange;
    default: return kError;
    }
}

//
// Handles
//

int GemdosDrive::freeSlot() const
{
    for (int i = 0; i < kHandleCount; i++)
        if (!handles[i].inUse) return i;
    return -1;
}

int GemdosDrive::slotOf(std::uint16_t handle) const
{
    int i = int(handle) - kHandleBase;
    if (i < 0 || i >= kHandleCount || !handles[i].inUse) return -1;
    return i;
}

// Gives the open file to the current process; returns its GEMDOS handle.
int GemdosDrive::takeSlot(int i, std::FILE *f, bool readOnly, const std::string &host)
{
    GemdosHandle &h = handles[i];
    h.inUse = true;
    h.file = f;
    h.readOnly = readOnly;
    h.owner = currentBasepage();
    h.path = host;
    return kHandleBase + i;
}

void GemdosDrive::closeSlot(int i)
{
    GemdosHandle &h = handles[i];
    if (h.file) std::fclose(h.file);
    h = GemdosHandle{};
    if (desk.active && desk.slot == i) desk = DesktopOverride{};
}

void GemdosDrive::closeProcessHandles(std::uint32_t basepage)
{
    for (int i = 0; i < kHandleCount; i++) {
        if (!handles[i].inUse || handles[i].owner != basepage) continue;
        log("Auto-closing handle " + std::to_string(kHandleBase + i) + " for basepage 0x" + hex(basepage));
        closeSlot(i);
    }
}

//
// Trap dispatch
//

int GemdosDrive::handleTrap()
{
    if (rootPath.empty() || !machine) return 0;
    // A call's buffers are the guest's to choose: one line for whatever in them finds nothing.
    BusTransfer transfer(*machine, "GEMDOS");
    std::uint32_t ssp = getAddressRegister(7);
    std::uint16_t sr = rd16(ssp);
    std::uint32_t base = (sr & 0x2000) ? ssp + 6 : getUserStackPointer();
    std::uint16_t call = rd16(base);
    std::uint32_t args = base + 2;
    log("handleTrap: call=0x" + hex(call) + " (" + callName(call) + ")");
    // Diagnostics for frames that a 68000 TOS cannot have made.
    static std::atomic<bool> longframeWarned{false};
    if (std::uint16_t lf = rd16(0x59E); lf && !longframeWarned.exchange(true))
        log("WARNING: _longframe=0x" + hex(lf) + " at $059E — should be 0 for 68000!");
    if (std::uint32_t pc = rd32(ssp + 2); pc > 0xFFFFFF) {
        std::string dump = "CORRUPT PC DETECTED in TRAP frame! PC=0x" + hex(pc) + " stack:";
        for (std::uint32_t i = 0; i < 16; i += 2) dump += " " + hex(rd16(ssp + i));
        log(dump);
    }
    if (traceAfterPexec) {
        traceAfterPexec = false;
        log("Pexec DIAG post-go: p_run=0x" + hex(currentBasepage()) + " parent_bp=0x" + hex(traceParent));
    }

    auto pass = [] {
        log("  -> pass to TOS");
        return 0;
    };
    std::int32_t d0 = 0;
    bool write = false;
    auto pathArg = [&](std::uint32_t at) { return readString(rd32(at)); };
    auto handleArg = [&](std::uint32_t at) { return slotOf(rd16(at)); };

    switch (call) {
    case 0x0E: {
        std::uint16_t d = rd16(args);
        currentDrive = d;
        log("Dsetdrv: drive=" + std::to_string(d) + " (" + std::string(1, char('A' + (d & 0x1F))) + ":)");
        return pass();
    }
    case 0x00: case 0x31: case 0x4C: {
        std::uint32_t bp = currentBasepage();
        std::uint32_t parent = rd32(bp + 36);
        log("Pterm DIAG: bp=0x" + hex(bp) + " p_parent=0x" + hex(parent));
        logSaveArea("Pterm DIAG: bp=0x", parent);
        closeProcessHandles(bp);
        // The process's searches end with it: their DTAs go with its memory.
        searches.erase(std::remove_if(searches.begin(), searches.end(), [bp](const Search &s) { return s.owner == bp; }),
                       searches.end());
        return pass();
    }
    case 0x36: {
        if (!ownsDrive(rd16(args + 4))) return pass();
        d0 = dfree(rd32(args));
        break;
    }
    case 0x39: case 0x3A: case 0x41: case 0x3B: case 0x3C: case 0x3D: case 0x43: case 0x4E: {
        std::string path = pathArg(args);
        // A new search on a DTA ends the one it held; when TOS serves it,
        // the DTA's Fsnext calls are TOS's too.
        if (call == 0x4E) endSearch(currentDta());
        if (!belongs(path)) return pass();
        std::string host, rel;
        switch (call) {
        case 0x39: case 0x3A: {
            // A new folder whose name an entry already answers to fails as
            // one of that exact name does: the ST would see the name twice.
            Found f = resolve(path, Use::Change, host, rel);
            if (f == Found::NoRoot) return pass();
            if (f == Found::Clash) d0 = kAccessDenied;
            else if ((d0 = contain(host)) == 0) d0 = call == 0x39 ? dcreate(host) : ddelete(host);
            write = true;
            break;
        }
        case 0x41: d0 = fdelete(path); write = true; break;
        case 0x3B: d0 = dsetpath(path); break;
        case 0x3C: d0 = fcreate(path); write = true; break;
        case 0x3D: d0 = fopen(path, rd16(args + 4)); break;
        case 0x43: d0 = fattrib(path, rd16(args + 4)); break;
        case 0x4E: d0 = fsfirst(path, rd16(args + 4)); break;
        }
        break;
    }
    case 0x3E: case 0x3F: case 0x40: {
        int slot = handleArg(args);
        if (slot < 0) return pass();
        if (call == 0x3E) d0 = fclose(slot);
        else if (call == 0x3F) d0 = fread(slot, rd32(args + 2), rd32(args + 6));
        else {
            d0 = fwrite(slot, rd32(args + 2), rd32(args + 6));
            write = true;
        }
        break;
    }
    case 0x42: {
        int slot = handleArg(args + 4);
        if (slot < 0) return pass();
        d0 = fseek(slot, std::int32_t(rd32(args)), rd16(args + 6));
        break;
    }
    case 0x47: {
        if (!ownsDrive(rd16(args + 4))) return pass();
        d0 = dgetpath(rd32(args));
        break;
    }
    case 0x4B: {
        std::uint16_t mode = rd16(args);
        if (mode != 0 && mode != 3) return pass();
        if (!belongs(pathArg(args + 2))) return pass();
        int r = pexec(args, mode);
        if (r == 2) return 2;
        d0 = std::int32_t(getDataRegister(0));
        break;
    }
    case 0x4F: {
        Search *search = searchOn(currentDta());
        if (!search) return pass();
        d0 = fsnext(*search);
        break;
    }
    case 0x56: {
        std::string from = pathArg(args + 2), to = pathArg(args + 6);
        if (!belongs(from)) return pass();
        // A new name on another drive would otherwise land in this folder.
        d0 = belongs(to) ? frename(from, to) : kNotSameDrive;
        write = true;
        break;
    }
    case 0x57: {
        int slot = handleArg(args + 4);
        if (slot < 0) return pass();
        std::uint16_t set = rd16(args + 6);
        d0 = fdatime(rd32(args), slot, set);
        write = true;
        break;
    }
    default: return pass();
    }
    setDataRegister(0, std::uint32_t(d0));
    atarist_notify_activity(2, write);
    log("  -> HANDLED, D0=0x" + hex(std::uint32_t(d0)) + " (" + std::to_string(d0) + ")");
    return 1;
}

//
// Directory calls
//

std::int32_t GemdosDrive::dfree(std::uint32_t buf)
{
    struct statvfs vfs;
    if (::statvfs(rootPath.c_str(), &vfs) != 0) return kDriveNotReady;
    std::uint64_t freeKb = std::uint64_t(vfs.f_frsize) * vfs.f_bavail / 1024;
    std::uint64_t totalKb = std::uint64_t(vfs.f_blocks) * vfs.f_frsize / 1024;
    wr32(buf, std::uint32_t(std::min<std::uint64_t>(freeKb, 0x7FFFFFFF)));
    wr32(buf + 4, std::uint32_t(std::min<std::uint64_t>(totalKb, 0x7FFFFFFF)));
    wr32(buf + 8, 512);
    wr32(buf + 12, 2);
    return 0;
}

std::int32_t GemdosDrive::dcreate(const std::string &host)
{
    log("Dcreate: " + host);
    return ::mkdir(host.c_str(), 0755) == 0 ? 0 : hostError(errno);
}

std::int32_t GemdosDrive::ddelete(const std::string &host)
{
    // A drive's root directory cannot be removed; here it is the host folder.
    if (isRoot(host)) return kAccessDenied;
    log("Ddelete: " + host);
    return ::rmdir(host.c_str()) == 0 ? 0 : hostError(errno);
}

std::int32_t GemdosDrive::dsetpath(const std::string &atari)
{
    std::string host, rel;
    if (resolve(atari, Use::Read, host, rel) != Found::Ok) return kPathNotFound;
    if (contain(host) != 0) return kPathNotFound;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
    currentDir = rel;
    log("Dsetpath: currentDir = '" + currentDir + "'");
    return 0;
}

std::int32_t GemdosDrive::dgetpath(std::uint32_t buf)
{
    std::string p = "\\" + currentDir;
    std::replace(p.begin(), p.end(), '/', '\\');
    writeString(buf, p);
    return 0;
}

//
// File calls
//

std::int32_t GemdosDrive::fcreate(const std::string &atari)
{
    std::string host, rel;
    // An existing entry the name answers to is the file being saved over.
    if (resolve(atari, Use::Change, host, rel) != Found::Ok) return kAccessDenied;
    if (std::int32_t e = contain(host)) return e;
    int slot = freeSlot();
    if (slot < 0) return kNoHandles;
    log("Fcreate: " + host);
    // No symlink is followed at the last step, whatever changed since the
    // check; a named pipe or device there is not replaced, nor waited on.
    std::string why;
    int fd = hostfile::openRegular(host, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, &why, 0644);
    if (fd < 0) {
        const int err = errno;
        if (hostfile::kindOf(host).empty()) return hostError(err);
        log("Fcreate: " + host + " refused, " + why);
        return kAccessDenied;
    }
    std::FILE *f = ::fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        return kError;
    }
    return takeSlot(slot, f, false, host);
}

std::int32_t GemdosDrive::fopen(const std::string &atari, std::uint16_t mode)
{
    std::string host, rel;
    bool readOnly = (mode & 3) == 0;
    Found found = resolve(atari, readOnly ? Use::Read : Use::Change, host, rel);
    if (found == Found::NoRoot) return kFileNotFound;
    if (found == Found::Clash) return kAccessDenied;
    if (std::int32_t e = contain(host)) return e;
    int slot = freeSlot();
    if (slot < 0) return kNoHandles;
    // Only a regular file opens, and without waiting: a named pipe with no
    // writer would hold the emulation in open(2). The ST never lists one.
    std::string why;
    std::FILE *f = readOnly ? hostfile::fopenRegular(host, "rb", &why)
                            : hostfile::fopenRegularWritable(host, readOnly, &why);
    if (!f) {
        if (!hostfile::kindOf(host).empty()) log("Fopen: " + host + " refused, " + why);
        return kFileNotFound;
    }
    int handle = takeSlot(slot, f, readOnly, host);
    log("Fopen: " + host + " mode=" + std::to_string(mode) + " -> handle " + std::to_string(handle));
    if ((mode & 3) == 0 && g_monitorType == 2 && !desk.active && sameNoCase(lastComponent(host), "EMUDESK.INF"))
        startDesktopOverride(slot, host);
    return handle;
}

// On the extended VDI monitor the desktop must not ask for an ST resolution:
// the resolution field of the "#E" line is served as "00".
bool GemdosDrive::startDesktopOverride(int slot, const std::string &host)
{
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    if (!readWholeFile(host, kInfFileLimit, bytes, tooLarge)) {
        if (tooLarge) log("INF override: " + host + " is larger than " + std::to_string(kInfFileLimit) + " bytes");
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (text.compare(pos, 3, "#E ") == 0) {
            std::size_t lineLen = end - pos;
            if (lineLen > 0 && text[end - 1] == '\r') lineLen--;
            if (lineLen < 14) return false;
            std::string old = text.substr(pos + 12, 2);
            if (old != "00") text.replace(pos + 12, 2, "00");
            GemdosHandle &h = handles[slot];
            std::fclose(h.file);
            h.file = nullptr;
            desk = DesktopOverride{true, slot, text, 0, 0};
            log("INF override: resolution " + old + " -> 00 for monitor type " + std::to_string(int(g_monitorType)));
            log("INF override active for: " + host);
            return true;
        }
        pos = end + 1;
    }
    return false;
}

std::int32_t GemdosDrive::fclose(int slot)
{
    if (desk.active && desk.slot == slot) {
        if (desk.closes++ == 0) {
            desk.pos = 0;
            log("INF override: rewind (close #" + std::to_string(desk.closes) + ")");
            return 0;
        }
        log("INF override: final close");
    }
    log("Fclose: handle " + std::to_string(kHandleBase + slot));
    closeSlot(slot);
    return 0;
}

std::int32_t GemdosDrive::fread(int slot, std::uint32_t count, std::uint32_t buf)
{
    std::uint32_t done = 0;
    if (desk.active && desk.slot == slot) {
        while (done < count && desk.pos < desk.text.size()) wr8(buf + done++, std::uint8_t(desk.text[desk.pos++]));
        return std::int32_t(done);
    }
    std::FILE *f = handles[slot].file;
    // A GEMDOS count is a signed long; never report more than fits.
    count = std::min<std::uint32_t>(count, 0x7FFFFFFF);
    std::uint8_t block[4096];
    while (done < count) {
        std::size_t want = std::min<std::uint32_t>(count - done, sizeof block);
        std::size_t got = std::fread(block, 1, want, f);
        for (std::size_t i = 0; i < got; i++) wr8(buf + done + std::uint32_t(i), block[i]);
        done += std::uint32_t(got);
        if (got < want) break;
    }
    std::clearerr(f);
    return std::int32_t(done);
}

std::int32_t GemdosDrive::fwrite(int slot, std::uint32_t count, std::uint32_t buf)
{
    GemdosHandle &h = handles[slot];
    if (h.readOnly || !h.file) return kAccessDenied;
    count = std::min<std::uint32_t>(count, 0x7FFFFFFF);
    std::uint8_t block[4096];
    std::uint32_t done = 0;
    while (done < count) {
        std::size_t want = std::min<std::uint32_t>(count - done, sizeof block);
        for (std::size_t i = 0; i < want; i++) block[i] = rd8(buf + done + std::uint32_t(i));
        std::size_t put = std::fwrite(block, 1, want, h.file);
        done += std::uint32_t(put);
        if (put < want) break;
    }
    if (std::fflush(h.file) != 0) {
        std::clearerr(h.file);
        return hostError(errno);
    }
    return std::int32_t(done);
}

std::int32_t GemdosDrive::fdelete(const std::string &atari)
{
    std::string host, rel;
    if (resolve(atari, Use::Change, host, rel) != Found::Ok) return kAccessDenied;
    if (std::int32_t e = contain(host)) return e;
    log("Fdelete: " + host);
    return ::unlink(host.c_str()) == 0 ? 0 : hostError(errno);
}

std::int32_t GemdosDrive::fseek(int slot, std::int32_t offset, std::uint16_t mode)
{
    if (mode > 2) return kInvalidFunction;
    if (desk.active && desk.slot == slot) {
        std::int64_t base = mode == 0 ? 0 : mode == 1 ? std::int64_t(desk.pos) : std::int64_t(desk.text.size());
        std::int64_t p = std::clamp<std::int64_t>(base + offset, 0, std::int64_t(desk.text.size()));
        desk.pos = std::size_t(p);
        return std::int32_t(p);
    }
    std::FILE *f = handles[slot].file;
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (::fseeko(f, offset, whence[mode]) != 0) return kRange;
    off_t p = ::ftello(f);
    if (p < 0 || p > 0x7FFFFFFF) return kRange;
    return std::int32_t(p);
}

std::int32_t GemdosDrive::fattrib(const std::string &atari, std::uint16_t set)
{
    std::string host, rel;
    // Setting changes nothing on the host, so a name several entries share
    // may stand for the first of them here as in a read.
    if (resolve(atari, Use::Read, host, rel) != Found::Ok) return kFileNotFound;
    if (std::int32_t e = contain(host)) return e;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return kFileNotFound;
    if (set) return 0;
    std::int32_t a = 0x20;
    if (S_ISDIR(st.st_mode)) a += 0x10;
    if (!(st.st_mode & S_IWUSR)) a += 0x01;
    return a;
}

std::int32_t GemdosDrive::frename(const std::string &from, const std::string &to)
{
    std::string src, dst, rel;
    // The new name is taken when an entry answers to it in any form the ST
    // can give; renaming onto it would replace that entry.
    if (resolve(from, Use::Change, src, rel) != Found::Ok || resolve(to, Use::Change, dst, rel) != Found::Ok)
        return kAccessDenied;
    if (std::int32_t e = contain(src)) return e;
    if (contain(dst) != 0 || isRoot(src)) return kAccessDenied;
    log("Frename: " + src + " -> " + dst);
    // GEMDOS never replaces a file by renaming onto it; the host's rename would.
    struct stat st;
    if (::lstat(dst.c_str(), &st) == 0) {
        log("Frename: target exists, refused");
        return kAccessDenied;
    }
    return ::rename(src.c_str(), dst.c_str()) == 0 ? 0 : hostError(errno);
}

std::int32_t GemdosDrive::fdatime(std::uint32_t buf, int slot, std::uint16_t set)
{
    if (set) return 0;
    std::FILE *f = handles[slot].file;
    struct stat st;
    bool ok = f ? ::fstat(::fileno(f), &st) == 0 : ::stat(handles[slot].path.c_str(), &st) == 0;
    if (!ok) return kError;
    std::uint16_t time, date;
    dosTimeDate(st.st_mtime, time, date);
    wr16(buf, time);
    wr16(buf + 2, date);
    return 0;
}

//
// Directory search
//

std::uint32_t GemdosDrive::currentDta() { return rd32(currentBasepage() + 32) & 0xFFFFFF; }

GemdosDrive::Search *GemdosDrive::searchOn(std::uint32_t dta)
{
    for (Search &s : searches)
        if (s.dta == dta) return &s;
    return nullptr;
}

void GemdosDrive::endSearch(std::uint32_t dta)
{
    searches.erase(std::remove_if(searches.begin(), searches.end(), [dta](const Search &s) { return s.dta == dta; }),
                   searches.end());
}

void GemdosDrive::writeDtaEntry(const std::string &hostPath, const std::string &name)
{
    std::uint32_t dta = currentDta();
    struct stat st{};
    ::stat(hostPath.c_str(), &st);
    std::uint8_t attr = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if (!(st.st_mode & S_IWUSR)) attr |= 0x01;
    std::uint16_t time, date;
    dosTimeDate(st.st_mtime, time, date);
    wr8(dta + 21, attr);
    wr16(dta + 22, time);
    wr16(dta + 24, date);
    std::uint32_t size = S_ISDIR(st.st_mode) ? 0 : std::uint32_t(std::min<std::uint64_t>(st.st_size, 0xFFFFFFFF));
    wr32(dta + 26, size);
    for (std::uint32_t i = 0; i < 14; i++) wr8(dta + 30 + i, i < name.size() ? std::uint8_t(name[i]) : 0);
}

std::int32_t GemdosDrive::fsfirst(const std::string &atari, std::uint16_t attrib)
{
    if ((attrib & 0xFFDE) == 8) {
        std::string label = upper(lastComponent(rootPath)).substr(0, 11);
        if (label.empty()) label = "SHARED";
        std::uint32_t dta = currentDta();
        wr8(dta + 21, 8);
        wr16(dta + 22, 0);
        wr16(dta + 24, 0);
        wr32(dta + 26, 0);
        for (std::uint32_t i = 0; i < 14; i++) wr8(dta + 30 + i, i < label.size() ? std::uint8_t(label[i]) : 0);
        log("Fsfirst: volume label '" + label + "'");
        return 0;
    }
    std::string host, rel;
    if (resolve(atari, Use::Search, host, rel) != Found::Ok) return kPathNotFound;
    std::string dir = parentOf(host), pattern = upper(lastComponent(host));
    log("Fsfirst: dir='" + dir + "' pattern='" + pattern + "' attrib=0x" + hex(attrib));
    std::string root = canonicalRoot(), realDir = canonical(dir);
    if (realDir.empty() || !inside(root, realDir)) return kPathNotFound;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return kPathNotFound;
    // A name without wildcards finds the entry it names in full too, as a
    // path to it opens that entry.
    bool plainName = pattern.find_first_of("*?") == std::string::npos;
    std::vector<std::pair<std::string, std::string>> list;
    while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        std::string sn = shortName(n);
        if (!matchPattern(pattern, sn) && !(plainName && sameNoCase(n, pattern))) continue;
        std::string full = dir + "/" + n;
        // Entries that lead out of the folder are not shown, not even their size.
        std::string real = canonical(full);
        if (real.empty() || !inside(root, real)) continue;
        struct stat st;
        if (::stat(full.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (attrib & 0x10))) list.emplace_back(n, sn);
    }
    ::closedir(d);
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    if (list.empty()) return kFileNotFound;
    if (searches.size() >= kMaxSearches) searches.erase(searches.begin());
    writeDtaEntry(dir + "/" + list[0].first, list[0].second);
    searches.push_back(Search{currentDta(), currentBasepage(), dir, std::move(list), 1});
    return 0;
}

// Past the end the search stays, spent: a further Fsnext on its DTA gets
// -49 again, as from TOS, never what TOS's own state there would give.
std::int32_t GemdosDrive::fsnext(Search &search)
{
    if (search.next >= search.entries.size()) {
        search.entries.clear();
        search.next = 0;
        return kNoMoreFiles;
    }
    const auto &e = search.entries[search.next++];
    writeDtaEntry(search.dir + "/" + e.first, e.second);
    // The one used last stays longest.
    std::rotate(&search, &search + 1, searches.data() + searches.size());
    return 0;
}

//
// Program loading
//

int GemdosDrive::pexec(std::uint32_t args, std::uint16_t mode)
{
    std::string name = readString(rd32(args + 2));
    log("Pexec: filename='" + name + "'");
    std::string host, rel;
    if (resolve(name, Use::Read, host, rel) != Found::Ok || contain(host) != 0) {
        setDataRegister(0, std::uint32_t(kAccessDenied));
        return 1;
    }
    std::FILE *f = hostfile::fopenRegular(host, "rb");
    if (!f) {
        log("Pexec: cannot open '" + host + "'");
        setDataRegister(0, std::uint32_t(kFileNotFound));
        return 1;
    }
    std::uint8_t h[28];
    bool ok = std::fread(h, 1, 28, f) == 28 && h[0] == 0x60 && h[1] == 0x1A;
    long len = -1;
    if (ok && std::fseek(f, 0, SEEK_END) == 0) len = std::ftell(f);
    std::fclose(f);
    // The segments must be in the file: refused here, before TOS gives memory.
    if (ok && (len < 0 || 28 + std::uint64_t(be32(h + 2)) + be32(h + 6) > std::uint64_t(len))) ok = false;
    if (!ok) {
        log("Pexec: invalid PRG header");
        setDataRegister(0, std::uint32_t(kBadProgram));
        return 1;
    }
    pending.active = true;
    pending.mode = mode;
    pending.path = host;
    pending.command = rd32(args + 6);
    pending.environment = rd32(args + 10);
    pending.paramAddr = args;
    std::uint16_t createMode = machine->tosVersion >= 200 ? 7 : 5;
    std::uint32_t ssp = getAddressRegister(7) - 16;
    wr16(ssp, 0x4B);
    wr16(ssp + 2, createMode);
    wr32(ssp + 4, be32(h + 22));
    wr32(ssp + 8, pending.command);
    wr32(ssp + 12, pending.environment);
    setAddressRegister(7, ssp);
    log("Pexec: redirect to mode " + std::to_string(createMode));
    return 2;
}

int GemdosDrive::handlePexecLoad()
{
    if (!machine) return 0;
    BusTransfer transfer(*machine, "GEMDOS");
    if (!pending.active) {
        log("handlePexecLoad: no pending pexec!");
        setDataRegister(0, std::uint32_t(kError));
        return 0;
    }
    pending.active = false;
    std::uint32_t bp = getDataRegister(0);
    // TOS could not create the basepage: its error goes back to the caller
    // as it is, never taken for an address.
    if (std::int32_t(bp) < 0) {
        log("handlePexecLoad: basepage creation failed, D0=" + std::to_string(std::int32_t(bp)));
        return 1;
    }
    log("handlePexecLoad: basepage=0x" + hex(bp) + " mode=" + std::to_string(pending.mode) + " file='" +
        pending.path + "'");
    if (!loadAndRelocate(pending.path, bp)) {
        setAddressRegister(0, bp);
        return 0;
    }
    if (pending.mode != 0) {
        log("Pexec phase 2: mode 3 done, basepage=0x" + hex(bp));
        setDataRegister(0, bp);
        return 1;
    }
    std::uint16_t go = machine->tosVersion >= 104 ? 6 : 4;
    wr16(pending.paramAddr, go);
    wr32(pending.paramAddr + 6, bp);
    log("Pexec phase 2: go mode " + std::to_string(go) + " basepage=0x" + hex(bp) + " params overwritten at 0x" +
        hex(pending.paramAddr));
    postPexecTrace(bp);
    setDataRegister(0, bp);
    return 2;
}

void GemdosDrive::postPexecTrace(std::uint32_t bp)
{
    std::uint32_t pd = actPd();
    std::uint32_t run = rd32(pd), again = rd32(pd);
    log("Pexec DIAG post-mode5: p_run=0x" + hex(run) + " (changed=" + (run != again ? "YES!" : "no") + ")");
    std::uint32_t parent = rd32(bp + 36);
    log("Pexec DIAG: child_bp=0x" + hex(bp) + " p_parent=0x" + hex(parent));
    if (logSaveArea("Pexec DIAG pre-go parent_bp=0x", parent)) {
        traceAfterPexec = true;
        traceParent = parent;
    }
}

// Logs the save area of a parent basepage that lies in RAM; false when it does not.
bool GemdosDrive::logSaveArea(const std::string &prefix, std::uint32_t parent)
{
    if (parent < 1 || parent > 0x3FFFFF) return false;
    std::string line = prefix + hex(parent) + " save_area:";
    for (std::uint32_t off = 32; off <= 124; off += 4)
        line += " +" + std::to_string(off) + "=0x" + hex(rd32(parent + off));
    log(line);
    return true;
}

bool GemdosDrive::loadAndRelocate(const std::string &path, std::uint32_t bp)
{
    auto fail = [](std::int32_t code, const std::string &text) {
        log(text);
        setDataRegister(0, std::uint32_t(code));
        return false;
    };
    std::vector<std::uint8_t> file;
    bool tooLarge = false;
    // No program larger than the machine's RAM can load; such a file is never
    // read whole into host memory.
    if (!readWholeFile(path, std::size_t(machine->ramSize), file, tooLarge)) {
        if (tooLarge) return fail(kOutOfMemory, "loadAndRelocate: file larger than RAM '" + path + "'");
        std::FILE *probe = hostfile::fopenRegular(path, "rb");
        if (!probe) return fail(kFileNotFound, "loadAndRelocate: cannot open '" + path + "'");
        std::fclose(probe);
        return fail(kBadProgram, "loadAndRelocate: read error or file too small");
    }
    if (file.size() < 28) return fail(kBadProgram, "loadAndRelocate: read error or file too small");
    if (file[0] != 0x60 || file[1] != 0x1A) return fail(kBadProgram, "loadAndRelocate: bad magic");
    const std::uint8_t *h = file.data();
    std::uint32_t text = be32(h + 2), data = be32(h + 6), bss = be32(h + 10), sym = be32(h + 14);
    bool fastLoad = h[25] & 1;
    bool absolute = (h[26] | h[27]) != 0;
    std::uint32_t textStart = bp + 256;
    log("loadAndRelocate: text=" + std::to_string(text) + " data=" + std::to_string(data) + " bss=" +
        std::to_string(bss) + " sym=" + std::to_string(sym) + " textAddr=0x" + hex(textStart));
    // All sums in 64 bits: a crafted length must not wrap round to a small end.
    std::uint64_t image = std::uint64_t(text) + data;
    if (28 + image > file.size()) return fail(kBadProgram, "loadAndRelocate: segments beyond the end of the file");
    std::uint32_t high = rd32(bp + 4);
    std::uint64_t end = std::uint64_t(textStart) + image + bss;
    if (end > high || end > machine->ramSize)
        return fail(kOutOfMemory, "loadAndRelocate: program too large (" + std::to_string(image + bss) +
                                      " bytes, memtop=0x" + hex(high) + ")");

    // The relocation table follows the symbols, or the data when the symbols
    // run past the end of the file.
    std::uint64_t relocAt = 28 + image + sym;
    if (relocAt + 4 > file.size()) relocAt = 28 + image;
    // The relocation table is checked whole before anything is written: every
    // long it fixes must lie inside text and data.
    std::vector<std::uint32_t> fixups;
    if (!absolute) {
        if (relocAt + 4 <= file.size()) {
            std::uint64_t offset = be32(&file[relocAt]);
            if (offset != 0) {
                auto fix = [&](std::uint64_t off) {
                    if (off + 4 > image) return false;
                    fixups.push_back(std::uint32_t(off));
                    return true;
                };
                bool inRange = fix(offset);
                for (std::size_t i = std::size_t(relocAt + 4); inRange && i < file.size() && file[i] != 0; i++) {
                    if (file[i] == 1) offset += 254;
                    else inRange = fix(offset += file[i]);
                }
                if (!inRange)
                    return fail(kBadProgram, "loadAndRelocate: relocation at +" + std::to_string(offset) +
                                                 " outside the program");
            }
        }
    }

    for (std::uint64_t i = 0; i < image; i++) wr8(textStart + std::uint32_t(i), file[28 + std::size_t(i)]);
    std::uint32_t bssStart = textStart + std::uint32_t(image);
    for (std::uint32_t i = 0; i < bss; i++) wr8(bssStart + i, 0);
    wr32(bp + 8, textStart);
    wr32(bp + 12, text);
    wr32(bp + 16, textStart + text);
    wr32(bp + 20, data);
    wr32(bp + 24, bssStart);
    wr32(bp + 28, bss);
    if (!fastLoad && high > end) {
        std::uint64_t top = std::min<std::uint64_t>({std::uint64_t(high), end + 0x100000, machine->ramSize});
        for (std::uint64_t a = end; a < top; a++) wr8(std::uint32_t(a), 0);
    }
    if (absolute) {
        log("loadAndRelocate: absolute program, no relocation");
        return true;
    }
    if (fixups.empty()) {
        if (relocAt + 4 > file.size()) log("loadAndRelocate: no relocation table (file too small)");
        else log("loadAndRelocate: empty relocation table");
        return true;
    }
    for (std::uint32_t off : fixups) wr32(textStart + off, rd32(textStart + off) + textStart);
    log("loadAndRelocate: relocation done");
    return true;
}

} // namespace zelvor
