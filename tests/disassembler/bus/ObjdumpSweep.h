// The objdump sweep: every opcode of a family, with fixed extension words,
// laid out one after the other in one flat binary per family and model;
// objdump disassembles the binary once, and each of our lines (syntax
// GNU_MIT) is compared with its line after both pass the normaliser.
//
// Families are rows of a table (SweepFamily); the deliberate differences
// between our text and objdump's are rules (SweepRule), each with its reason.
#pragma once

#include "DasmTestUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace zelvor::quarn::test::sweep {

// A family: a name and opcode patterns. Pattern characters: '0' and '1'
// fixed bits, '-' a free bit, 's' the size field (bits 7-6) without 11;
// blanks are skipped.
struct SweepFamily {
    const char *name;
    std::vector<const char *> patterns;
    // Every opcode keeps all the extension words behind it, also where we
    // print a data word: objdump may take a longer instruction there (the
    // line-F words it reads as 68881 instructions) and still comes back in step.
    bool spaced = false;
    // The highest model the family is swept on.
    int lastModel = M68020;
};

// One line pair as the rules see it.
struct SweepLine {
    int model;  // the disassembler's model
    int cpuModel;
    u16 opcode;
    u32 addr;
    std::string ours;    // our GNU_MIT text
    std::string theirs;  // objdump's text
    int ourLength;
    int theirLength;
    // The same slot in the listing of a later processor's objdump, when the
    // sweep asked for one (empty text when it has no line there).
    std::string later;
    int laterLength = 0;
};

// A deliberate difference: when applies() holds for a line, rewrite()
// turns objdump's text into ours (and may override its length), so that
// the rest of the line is still compared.
struct SweepRule {
    const char *name;
    const char *reason;
    std::function<bool(const SweepLine &)> applies;
    std::function<void(SweepLine &)> rewrite;
};

// Every opcode a pattern covers.
inline std::vector<u16> expandPattern(const char *pattern)
{
    std::string bits;
    for (const char *c = pattern; *c; c++)
        if (*c != ' ') bits += *c;
    EXPECT_EQ(bits.size(), 16u) << pattern;
    std::vector<u16> out;
    for (u32 op = 0; op < 0x10000 && bits.size() == 16; op++) {
        bool match = true;
        for (int i = 0; i < 16 && match; i++) {
            int bit = (op >> (15 - i)) & 1;
            char c = bits[std::size_t(i)];
            if (c == '0' || c == '1') match = bit == c - '0';
        }
        if (match && bits.find('s') != std::string::npos && (op & 0xC0) == 0xC0) match = false;
        if (match) out.push_back(u16(op));
    }
    return out;
}

inline std::vector<u16> familyOpcodes(const SweepFamily &f)
{
    std::vector<u16> all;
    for (const char *p : f.patterns) {
        auto ops = expandPattern(p);
        all.insert(all.end(), ops.begin(), ops.end());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// A row of objdump's listing, "  addr:\tbytes  \ttext": the address and the
// text after the last tab of the blanks behind the bytes. The rows without
// text (the header, a long instruction's second row of bytes) give false.
// Parsed by hand: a regular expression over every row took a fifth of a
// sweep's time in the sanitizer build.
inline bool listingRow(const std::string &s, u32 &addr, std::string &text)
{
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) i++;
    const std::size_t digits = i;
    while (i < s.size() && hex(s[i])) i++;
    if (i == digits || s.compare(i, 2, ":\t") != 0) return false;
    const std::size_t address = i;
    i += 2;
    const std::size_t bytes = i;
    while (i < s.size() && (hex(s[i]) || s[i] == ' ')) i++;
    if (i == bytes) return false;
    std::size_t end = i;
    while (end > bytes + 1 && s[end - 1] == ' ') end--;
    std::size_t tab = std::string::npos;
    for (std::size_t k = end; k < s.size() && blank(s[k]); k++)
        if (s[k] == '\t') tab = k;
    if (tab == std::string::npos || s.find_first_of("\r\n", tab + 1) != std::string::npos) return false;
    addr = u32(std::stoul(s.substr(digits, address - digits), nullptr, 16));
    text = s.substr(tab + 1);
    return true;
}

// objdump's listing: address -> text of the instruction starting there.
inline std::map<u32, std::string> runObjdump(const std::vector<u8> &image, const char *machine, std::string &error)
{
    std::map<u32, std::string> lines;
    char path[] = "/tmp/korvalden-sweep-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        error = "cannot create a temporary file";
        return lines;
    }
    if (write(fd, image.data(), image.size()) != ssize_t(image.size())) error = "cannot write the image";
    close(fd);
    std::string cmd = std::string("m68k-linux-gnu-objdump -D -b binary -m ") + machine + " " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        error = "cannot run objdump";
        unlink(path);
        return lines;
    }
    char buf[512];
    while (fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        u32 at;
        std::string text;
        if (listingRow(s, at, text)) lines[at] = text;
    }
    int status = pclose(p);
    unlink(path);
    if (status != 0) error = "objdump failed with status " + std::to_string(status);
    if (lines.empty() && error.empty()) error = "objdump listed nothing";
    return lines;
}

// A line as tokens: numbers by value, everything else character by character.
struct Token {
    bool number = false;
    char c = 0;
    long long value = 0;
    long long alt = 0; // a second reading of an ambiguous number (objdump only)
};

// Number forms: "$hex", "0xhex" and decimal are read by value. objdump also
// writes displacements right after "@(" without a prefix: bare hex, or
// 16-digit two's complement for negative values, while (d16,An) is decimal
// there; a bare digit string after "@(" may therefore be either. Blanks at
// the end of a line are dropped.
inline std::vector<Token> tokenise(const std::string &in, bool objdump)
{
    std::vector<Token> out;
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    char prev = 0, prev2 = 0;
    while (i < in.size()) {
        bool word = std::isalnum(static_cast<unsigned char>(prev)) || prev == '%' || prev == '.';
        std::size_t j = i;
        bool neg = false;
        if (in[j] == '-' && j + 1 < in.size() && (in[j + 1] == '$' || isDigit(in[j + 1]))) {
            neg = true;
            j++;
        }
        Token t;
        std::size_t end = j;
        if (!word && in[j] == '$') {
            end = j + 1;
            while (end < in.size() && isHex(in[end])) end++;
            if (end > j + 1) {
                t.number = true;
                t.value = t.alt = (long long)std::stoull(in.substr(j + 1, end - j - 1), nullptr, 16);
            }
        } else if (!word && j + 1 < in.size() && in[j] == '0' && in[j + 1] == 'x') {
            end = j + 2;
            while (end < in.size() && isHex(in[end])) end++;
            if (end > j + 2) {
                t.number = true;
                t.value = t.alt = (long long)std::stoull(in.substr(j + 2, end - j - 2), nullptr, 16);
            }
        } else if (!word && isHex(in[j])) {
            end = j;
            while (end < in.size() && isHex(in[end])) end++;
            std::string tok = in.substr(j, end - j);
            bool digits = tok.find_first_not_of("0123456789") == std::string::npos;
            bool displacement = objdump && prev2 == '@' && prev == '(';
            if (displacement) {
                t.number = true;
                t.value = (long long)std::stoull(tok, nullptr, 16);
                t.alt = digits ? std::stoll(tok) : t.value;
            } else if (digits) {
                t.number = true;
                t.value = t.alt = std::stoll(tok);
            }
        }
        if (t.number) {
            if (neg) t.value = -t.value, t.alt = -t.alt;
            out.push_back(t);
            prev2 = prev;
            prev = in[end - 1];
            i = end;
        } else {
            t.c = in[i];
            out.push_back(t);
            prev2 = prev;
            prev = in[i];
            i++;
        }
    }
    while (!out.empty() && !out.back().number && out.back().c == ' ') out.pop_back();
    return out;
}

// Our text against objdump's, number by value.
inline bool sameText(const std::string &ours, const std::string &theirs)
{
    auto a = tokenise(ours, false), b = tokenise(theirs, true);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i].number != b[i].number) return false;
        if (!a[i].number && a[i].c != b[i].c) return false;
        if (a[i].number && a[i].value != b[i].value && a[i].value != b[i].alt) return false;
    }
    return true;
}

// The fixed extension words placed behind every opcode.
struct ExtensionSet {
    const char *name;
    std::vector<u16> words;
};

struct SweepResult {
    int compared = 0;
    int ruled = 0;
    std::vector<int> ruleHits; // per rule, lines it applied to
    std::vector<std::string> failures;
};

// Sweeps one family on one model against objdump's machine.
// laterMachine (may be null): a second objdump machine whose listing of the
// same binary the rules may consult. cpuModel (when not -1): the processor's
// model, where it differs from the disassembler's.
inline SweepResult runSweep(Quarn &cpu, const SweepFamily &family, int model, const char *machine,
                            const char *laterMachine, const ExtensionSet &ext, const std::vector<SweepRule> &rules,
                            int cpuModel = -1)
{
    SweepResult r;
    if (cpuModel < 0) cpuModel = model;
    cpu.setModel(cpuModel, model);
    auto &b = bus();
    b.clear();
    const auto opcodes = familyOpcodes(family);

    // Lay the slots out: each opcode followed by as many fixed words as the
    // MOTOROLA syntax consumes. It prints the forms that the GNU syntaxes
    // refuse for their reserved bits, so a refused form keeps its extension
    // words behind it, as in a real program. The text and length compared
    // are those of GNU_MIT.
    struct Slot {
        u16 op;
        u32 addr;
        int len;
        std::string text;
    };
    std::vector<Slot> slots;
    u32 addr = 0;
    for (u16 op : opcodes) {
        b.poke16(addr, op);
        for (std::size_t k = 0; k < ext.words.size(); k++) b.poke16(addr + 2 + u32(2 * k), ext.words[k]);
        char line[Quarn::kDasmLineSize];
        cpu.setDasmSyntax(DasmSyntax::MOTOROLA);
        int span = cpu.disassemble(line, addr);
        cpu.setDasmSyntax(DasmSyntax::GNU_MIT);
        int len = cpu.disassemble(line, addr);
        slots.push_back({op, addr, len, line});
        addr += family.spaced ? u32(2 + 2 * ext.words.size()) : u32(span);
    }

    // Every syntax keeps the invariants: lines end within capacity, lengths
    // are even and 2-22, a refused form is the data word with length 2.
    for (const auto &s : slots) {
        for (auto syntax : kSyntaxes) {
            cpu.setDasmSyntax(syntax);
            char line[Quarn::kDasmLineSize + 1];
            line[Quarn::kDasmLineSize] = '#';
            int len = cpu.disassemble(line, Quarn::kDasmLineSize, s.addr);
            std::string text = line;
            bool ended = line[Quarn::kDasmLineSize] == '#' && text.size() < std::size_t(Quarn::kDasmLineSize);
            bool evenLength = len % 2 == 0 && len >= 2 && len <= 22;
            bool dataWord = text.rfind("dc.w", 0) == 0 || text.rfind(".short", 0) == 0;
            if (!ended || !evenLength || (dataWord && len != 2)) {
                std::ostringstream o;
                o << family.name << " model " << model << " op " << std::hex << s.op << std::dec << " syntax "
                  << int(syntax) << ": invariant broken, length " << len << ", \"" << text << "\"";
                r.failures.push_back(o.str());
            }
        }
    }

    // NOPs behind the last slot, so objdump finishes it and shows where it ends.
    std::vector<u8> image(addr + 16);
    for (u32 a = 0; a < addr; a++) image[a] = b.peek8(a);
    for (u32 a = addr; a < addr + 16; a += 2) image[a] = 0x4E, image[a + 1] = 0x71;
    std::string error;
    auto listing = runObjdump(image, machine, error);
    if (!error.empty()) {
        r.failures.push_back(std::string(family.name) + ": " + error);
        return r;
    }
    std::map<u32, std::string> laterListing;
    if (laterMachine) {
        laterListing = runObjdump(image, laterMachine, error);
        if (!error.empty()) {
            r.failures.push_back(std::string(family.name) + ": " + error);
            return r;
        }
    }

    for (std::size_t i = 0; i < slots.size(); i++) {
        const auto &s = slots[i];
        auto it = listing.find(s.addr);
        if (it == listing.end()) {
            std::ostringstream o;
            o << family.name << " model " << model << " op " << std::hex << s.op << ": objdump has no line at " << s.addr
              << " (the previous instruction's lengths disagree)";
            r.failures.push_back(o.str());
            continue;
        }
        auto next = std::next(it);
        int theirLen = int((next == listing.end() ? addr : next->first) - s.addr);
        SweepLine line{model, cpuModel, s.op, s.addr, s.text, it->second, s.len, theirLen, {}, 0};
        if (auto lt = laterListing.find(s.addr); lt != laterListing.end()) {
            auto ln = std::next(lt);
            line.later = lt->second;
            line.laterLength = int((ln == laterListing.end() ? addr : ln->first) - s.addr);
        }
        bool ruled = false;
        r.ruleHits.resize(rules.size());
        for (std::size_t k = 0; k < rules.size(); k++) {
            if (rules[k].applies(line)) {
                rules[k].rewrite(line);
                r.ruleHits[k]++;
                ruled = true;
            }
        }
        r.ruled += ruled;
        r.compared++;
        if (!sameText(line.ours, line.theirs) || line.ourLength != line.theirLength) {
            std::ostringstream o;
            o << family.name << " model " << model << " op " << std::hex << s.op << std::dec << " [" << ext.name
              << "]: ours \"" << s.text << "\" (" << s.len << "), objdump \"" << it->second << "\" (" << theirLen
              << ")";
            r.failures.push_back(o.str());
        }
    }
    return r;
}

// The same without a second listing.
inline SweepResult runSweep(Quarn &cpu, const SweepFamily &family, int model, const char *machine,
                            const ExtensionSet &ext, const std::vector<SweepRule> &rules)
{
    return runSweep(cpu, family, model, machine, nullptr, ext, rules);
}

// Helpers and rules that more than one sweep needs.

// Replaces the first match of re in text with what make returns for it.
inline std::string replaceFirst(const std::string &text, const std::regex &re,
                                const std::function<std::string(const std::smatch &)> &make)
{
    std::smatch m;
    if (!std::regex_search(text, m, re)) return text;
    return m.prefix().str() + make(m) + m.suffix().str();
}

// The same for every match.
inline std::string replaceAll(const std::string &text, const std::regex &re,
                              const std::function<std::string(const std::smatch &)> &make)
{
    std::string out;
    auto from = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        out.append(from, (*it)[0].first);
        out += make(*it);
        from = (*it)[0].second;
    }
    out.append(from, text.cend());
    return out;
}

// Compares the line with the second listing instead.
inline void takeLaterListing(SweepLine &l)
{
    l.theirs = l.later;
    l.theirLength = l.laterLength;
}

// The displacement of a PC-indexed operand, which objdump writes as the target.
inline SweepRule pcIndexDisplacementRule()
{
    return {"pc index displacement",
            "The MIT printer writes the displacement of a PC-indexed operand (brief or full format) as it "
            "stands; objdump writes the target. The rule checks that objdump's target is our displacement counted from an "
            "extension word of this instruction, then takes our number.",
            [](const SweepLine &l) { return l.theirs.find("%pc@(0x") != std::string::npos; },
            [](SweepLine &l) {
                static const std::regex ours(R"(%pc@\((-?)\$([0-9a-f]+)[,)])"), theirs(R"(%pc@\(0x([0-9a-f]+)[,)])");
                std::smatch m;
                if (!std::regex_search(l.ours, m, ours)) return;
                long long d = std::stoll(m[2], nullptr, 16) * (m[1] == "-" ? -1 : 1);
                std::string text = m.str().substr(4);
                l.theirs = replaceFirst(l.theirs, theirs, [&](const std::smatch &t) {
                    long long base = (long long)std::stoull(t[1], nullptr, 16) - d - (long long)l.addr;
                    bool inside = base >= 2 && base <= l.ourLength - 2 && base % 2 == 0;
                    return inside ? "%pc@" + text : t.str();
                });
            }};
}

// An absolute word address, which objdump sign-extends.
inline SweepRule absoluteWordRule()
{
    return {"absolute word",
            "An absolute word address is written as the 16-bit word it is; objdump sign-extends it to 32 bits.",
            [](const SweepLine &l) { return l.theirs.find("0xffff") != std::string::npos; },
            [](SweepLine &l) {
                static const std::regex re(R"((^|[ ,])0xffff([89a-f][0-9a-f]{3})(?=,|$))");
                l.theirs = replaceAll(l.theirs, re, [&](const std::smatch &m) {
                    bool shortForm = l.ours.find("$" + m[2].str()) != std::string::npos;
                    return m[1].str() + (shortForm ? "0x" + m[2].str() : "0xffff" + m[2].str());
                });
            }};
}

} // namespace zelvor::quarn::test::sweep
