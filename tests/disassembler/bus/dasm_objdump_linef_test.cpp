// Line F against m68k-linux-gnu-objdump in the GNU_MIT syntax: every line-F
// opcode with extension words that select each FPU operation, format,
// condition, register list and MMU form, and random words beside them, on
// the 68020 with the 68881 FPU (processor 68020, disassembler 68040), the
// 68020, the 68030 and the 68040. objdump's 68020 and 68030 machines know
// the 68881 and the 68851; its 68040 machine adds the 68040's own.
#include "ObjdumpSweep.h"

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;
using namespace zelvor::quarn::test::sweep;

namespace {

// A prefix test: rfind with position 0 can match at the start of the string and nowhere else, so
// ".short" later in a line does not count.
bool isDataWord(const std::string &s) { return s.rfind(".short ", 0) == 0; }

// True in one direction only: we print a data word and objdump prints an instruction. Where both
// print data there is no difference to explain, and where objdump alone prints data the rules
// built on this stay out of it.
bool isLineFData(const SweepLine &l) { return isDataWord(l.ours) && !isDataWord(l.theirs); }

// Takes objdump's line as ours, for a word we show as data on purpose.
void takeOurs(SweepLine &l)
{
    // Text and length are copied together, since a data word is 2 bytes long while objdump counts
    // the extension words of what it decoded.
    l.theirs = l.ours;
    l.theirLength = l.ourLength;
}

// Applied in this order: the listing a line is compared with is chosen first.
const std::vector<SweepRule> kRules = {
    {"68040 forms on the 68020",
     "With the 68040's disassembler and a 68020 processor the table holds the 68040's cache, MMU and MOVE16 "
     "instructions, and fsmove and fdmove, which print for every processor; objdump's 68020 machine does "
     "not know them, so text and length are compared with its 68040 listing.",
     [](const SweepLine &l) {
         // Here model is the disassembler's and cpuModel the processor's. Among the configurations
         // only the first has them differ, and it is also the one that names a later listing to
         // take.
         return l.model == M68040 && l.cpuModel != M68040 && isDataWord(l.theirs) && !isDataWord(l.ours);
     },
     takeLaterListing},
    pcIndexDisplacementRule(),
    absoluteWordRule(),
    {"68851 instructions",
     "objdump decodes the 68851 PMMU's instructions under coprocessor id 0 on every machine. No model here "
     "has a 68851: the 68030's MMU has only the general group F000-F03F and the 68040's MMU instructions "
     "have opcodes of their own, so the 68020 and 68030 show these words as coprocessor-interface "
     "instructions (data words in the GNU syntaxes) and the 68040 as line-F data words.",
     [](const SweepLine &l) {
         // F000-F03F is left out on the 68030 because its own MMU is decoded there. Differences in
         // that group have to be explained by the narrower PMOVE and PFLUSHS rules further down,
         // or they count as failures.
         const bool mmuGroup = l.model == M68030 && l.opcode < 0xF040;
         return (l.opcode & 0xFE00) == 0xF000 && !mmuGroup && isLineFData(l);
     },
     takeOurs},
    {"no FPU below the 68040",
     "The FPU is registered for the 68040's disassembler alone; in a 68020 or 68030 table a coprocessor-1 "
     "word is a coprocessor-interface instruction, which the GNU syntaxes show as a data word. objdump's "
     "68020 and 68030 machines include the 68881.",
     [](const SweepLine &l) { return (l.opcode & 0xFE00) == 0xF200 && l.model != M68040 && isLineFData(l); },
     takeOurs},
    {"empty control list",
     "An FMOVE with an empty control-register list shows the list as {} in every syntax; objdump leaves "
     "the operand out and keeps its comma (\"fmovel %d0,\", \"fmovel ,%d0\").",
     [](const SweepLine &l) { return l.ours.find("{}") != std::string::npos; },
     [](SweepLine &l) {
         // A trailing comma means the list was the destination, a comma right after the mnemonic
         // that it was the source: "fmovel %d0," becomes "fmovel %d0,{}" and "fmovel ,%d0" becomes
         // "fmovel {},%d0". The other operand is still compared. The patterns are static so that
         // they are compiled once, not for each line.
         static const std::regex before(R"(^(fmovel?) ,)"), after(R"(,$)");
         if (std::regex_search(l.theirs, after)) l.theirs += "{}";
         else l.theirs = std::regex_replace(l.theirs, before, "$1 {},");
     }},
    {"real immediates",
     "Single, double, extended and packed immediates are not decoded: #<fixme> stands for the value (its "
     "words are read and counted); objdump writes the number.",
     [](const SweepLine &l) { return l.ours.find("#<fixme>") != std::string::npos; },
     [](SweepLine &l) {
         static const std::regex value(R"(#[-0-9][^,]*)");
         l.theirs = std::regex_replace(l.theirs, value, "#<fixme>", std::regex_constants::format_first_only);
     }},
    {"ftrap operand",
     "objdump prints the word or long operand of FTRAPcc but counts only the opcode and the condition "
     "word; the processor fetches the operand as part of the instruction, so our length has it.",
     [](const SweepLine &l) {
         // The length conditions tie the rule to the one known disagreement: objdump says 4 where
         // we count 6 for a word operand or 8 for a long one. The text is left as it is and must
         // still agree.
         static const std::regex ftrap(R"(^ftrap[a-z]+[wl] #)");
         return std::regex_search(l.ours, ftrap) && l.theirLength == 4 && l.ourLength > 4;
     },
     [](SweepLine &l) { l.theirLength = l.ourLength; }},
    {"68851 registers",
     "PMOVE to and from the 68851's registers (PCSR, the breakpoint registers and the unnamed ones of "
     "format 011): the 68030 has none of them, so the GNU syntaxes show the data word; objdump names them.",
     [](const SweepLine &l) {
         // The names are searched anywhere in the line because the register is the source in one
         // direction of PMOVE and the destination in the other.
         static const std::regex other(R"(%pcsr|%bad[0-7]|%bac[0-7]|<mmu register)");
         return l.model == M68030 && isLineFData(l) && std::regex_search(l.theirs, other);
     },
     takeOurs},
    {"MMU register operands",
     "The GNU syntaxes refuse a data or address register as the operand of PMOVE with the root pointers "
     "and the 68851's registers (DRP, SRP, CRP, CAL, VAL, SCC, AC), and, moving into them, (An)+, -(An) "
     "and an immediate: the root pointers are 64 bits wide. objdump takes every mode.",
     [](const SweepLine &l) {
         // The closing word boundary makes a short name such as ac match as a whole register name
         // and not as the start of a longer one. The optional fd covers the PMOVE form that does
         // not flush.
         static const std::regex wide(R"(^pmove(fd)? .*%(drp|srp|crp|cal|val|scc|ac)\b)");
         return l.model == M68030 && isLineFData(l) && std::regex_search(l.theirs, wide);
     },
     takeOurs},
    {"68851 shared flush",
     "Flush modes 101 and 111 are the 68851's PFLUSHS (shared entries); the 68030 has no such form and the "
     "GNU syntaxes show the data word.",
     [](const SweepLine &l) { return l.model == M68030 && isLineFData(l) && l.theirs.rfind("pflushs ", 0) == 0; },
     takeOurs},
};

// Words behind the selecting word: an index word of the brief format (then
// displacements and data that are one-word instructions themselves, so that
// objdump comes back in step after a data word), or of the full format.
const std::vector<u16> kBriefTail = {0x2810, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x7FFF, 0x4E71, 0x5280, 0xE308, 0x2A00, 0x4840};
// The first word has bit 8 set, the mark of a full-format index: D1.w scaled by 4, a word base
// displacement and a word outer displacement, so the next two words belong to the operand.
const std::vector<u16> kFullTail = {0x1522, 0x7010, 0x7FF0, 0x2810, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x4E71, 0x5280, 0x2A00};

// Extension sets with the given first words, each with the brief tail.
struct Sets {
    // Runs parallel to sets: names[i] owns the text that sets[i].name points to, because an
    // ExtensionSet holds a bare pointer.
    std::vector<std::string> names;
    std::vector<ExtensionSet> sets;
    // Queues one set made of the selecting word and the tail behind it. The set is not ready for
    // use until done() has run.
    void add(const std::string &name, u16 first, const std::vector<u16> &tail = kBriefTail)
    {
        names.push_back(name);
        std::vector<u16> words{first};
        words.insert(words.end(), tail.begin(), tail.end());
        // The name stays null for now: a later push_back may reallocate names and move its
        // strings, which would leave a pointer taken here dangling.
        sets.push_back({nullptr, words});
    }
    // Fills in the name pointers and must be called after the last add(); another add() afterwards
    // could invalidate them.
    const std::vector<ExtensionSet> &done()
    {
        for (std::size_t i = 0; i < sets.size(); i++) sets[i].name = names[i].c_str();
        return sets;
    }
};

// Four digits with leading zeros, so $22 gives "0022"; with the terminator that needs 5 of the 8
// bytes.
std::string hexWord(u16 w)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04x", w);
    return b;
}

// A linear congruential generator whose state is the caller's seed, wrapping in unsigned
// arithmetic. The low 8 bits are dropped because they repeat after short periods. Fixed seeds in
// the callers make each run produce the same words, so a failure can be reproduced.
u32 nextRandom(u32 &seed)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// The FPU general instructions: every opmode from a register and from
// memory, the moves to memory with each format and k-factor, the constant
// ROM, control-register and data-register lists.
const std::vector<ExtensionSet> &fpuGeneralSets()
{
    static Sets s;
    // Built on the first call and reused after that. Two configurations have an FPU and ask for
    // these sets; without the check the second would append everything again.
    if (!s.sets.empty()) return s.sets;
    // The opmode is 7 bits wide. Bit 14 picks memory over register as the source, bits 12-10 the
    // source register or format, bits 9-7 the destination. Opmode $22 gives $0522 for FP1 to FP2,
    // and $41A2 for a long from memory to FP3.
    for (u16 opmode = 0; opmode < 0x80; opmode++) {
        s.add("register opmode " + hexWord(opmode), u16(1 << 10 | 2 << 7 | opmode));
        s.add("memory opmode " + hexWord(opmode), u16(0x4000 | 3 << 7 | opmode));
    }
    // Stops at 6 because format 7 with a memory source is FMOVECR, which has its own loop below.
    for (u16 fmt = 0; fmt < 7; fmt++) {
        for (u16 opmode : {0x00, 0x22, 0x30, 0x3A, 0x40, 0x44})
            s.add("format " + std::to_string(fmt) + " opmode " + hexWord(opmode), u16(0x4000 | fmt << 10 | 5 << 7 | opmode));
        s.add("format " + std::to_string(fmt) + " full index", u16(0x4000 | fmt << 10 | 5 << 7 | 0x22), kFullTail);
    }
    // $5C00 is the memory form with format 7, and the low 7 bits are the ROM offset: $32 into FP6
    // gives $5F32.
    for (u16 rom : {0x00, 0x0F, 0x32, 0x3F, 0x7F}) s.add("fmovecr " + hexWord(rom), u16(0x5C00 | 6 << 7 | rom));
    // Format 7 is packed decimal with the k-factor in a data register, named by bits 6-4, so $30
    // picks D3. Format 3 takes the k-factor from the word itself, here 5.
    for (u16 fmt = 0; fmt < 8; fmt++) s.add("to memory format " + std::to_string(fmt), u16(0x6000 | fmt << 10 | 1 << 7 | (fmt == 7 ? 0x30 : 0x05)));
    // The k-factor is a signed 7-bit field: $6CFF has $7F there, which is -1, and $6CBF has $3F,
    // which is 63.
    s.add("to memory k-factor -1", 0x6CFF);
    s.add("to memory k-factor 63", 0x6CBF);
    s.add("to memory reserved", 0x6485);
    // The class in bits 15-13 gives the direction of the move and bits 12-10 select the control
    // registers. List 0 selects none and exercises the empty control list rule.
    for (u16 cls : {4, 5})
        for (u16 list = 0; list < 8; list++) s.add("control " + std::to_string(cls) + "/" + std::to_string(list), u16(cls << 13 | list << 10));
    s.add("control reserved", 0x8401);
    // Bits 12-11 choose a static or dynamic list and its order; class 6, mode 2 and mask $A5 give
    // $D0A5. The masks cover an empty list, a run, gaps and both ends, and $30 names D3 when the
    // list is dynamic.
    for (u16 cls : {6, 7})
        for (u16 mode = 0; mode < 4; mode++)
            for (u16 mask : {0x00, 0x0F, 0xA5, 0x81, 0x30})
                s.add("list " + std::to_string(cls) + "/" + std::to_string(mode) + "/" + hexWord(mask), u16(cls << 13 | mode << 11 | mask));
    s.add("class 1", 0x2000);
    s.add("class 1 all", 0x3FFF);
    u32 seed = 0x1f2e3d4c;
    for (int i = 0; i < 24; i++) s.add("random " + std::to_string(i), u16(nextRandom(seed)));
    return s.done();
}

// FScc, FDBcc, FTRAPcc: every condition and a few above 31.
const std::vector<ExtensionSet> &fpuConditionSets()
{
    static Sets s;
    if (!s.sets.empty()) return s.sets;
    for (u16 c = 0; c < 32; c++) s.add("condition " + std::to_string(c), c);
    for (u16 c : {0x20, 0x3F, 0x8001}) s.add("condition " + hexWord(c), c);
    return s.done();
}

// FBcc, FSAVE, FRESTORE: displacements, and the word FNOP needs.
const std::vector<ExtensionSet> &fpuBranchSets()
{
    static Sets s;
    if (!s.sets.empty()) return s.sets;
    s.add("displacement 0", 0x0000);
    s.add("displacement 16", 0x0010);
    s.add("displacement -2", 0xFFFE);
    s.add("full index", 0x0010, kFullTail);
    return s.done();
}

// The 68030 MMU group: every form, function code kind, flush mode and PMOVE register.
const std::vector<ExtensionSet> &mmuSets()
{
    static Sets s;
    if (!s.sets.empty()) return s.sets;
    // These cover the function code kinds: 0 is SFC, 1 is DFC, $0A is D2 and $15 is the immediate
    // 5.
    for (u16 fc : {0x00, 0x01, 0x03, 0x0A, 0x15, 0x1F}) {
        s.add("pload w " + hexWord(fc), u16(0x2000 | fc));
        s.add("pload r " + hexWord(fc), u16(0x2200 | fc));
        s.add("ptest " + hexWord(fc), u16(0x8000 | 3 << 10 | 0x0100 | 2 << 5 | fc));
    }
    s.add("pflusha", 0x2400);
    s.add("pflusha reserved", 0x2401);
    // The mode goes into bits 12-10. Modes 5 and 7 are what the 68851 shared flush rule needs to
    // be used at all.
    for (u16 mode = 0; mode < 8; mode++) s.add("pflush mode " + std::to_string(mode), u16(0x2000 | mode << 10 | 0x00E0 | 0x10));
    s.add("pflush d3", 0x394B);
    s.add("ptest no register", 0x9F01);
    s.add("ptest register 0", 0x8208);
    s.add("ptest reserved", 0x8048);
    // Bits 15-13 hold the format and bits 12-10 the register. $200 reverses the direction and $100
    // is the no-flush bit, printed as pmovefd. Format 3 reaches the registers that the 68851
    // registers rule is about.
    for (u16 fmt : {0, 2, 3})
        for (u16 sel = 0; sel < 8; sel++)
            for (u16 rw : {0x000, 0x200, 0x100})
                s.add("pmove " + std::to_string(fmt) + "/" + std::to_string(sel) + "/" + hexWord(rw), u16(fmt << 13 | sel << 10 | rw));
    s.add("pmove full index", 0x4000, kFullTail);
    s.add("none", 0x2220);
    u32 seed = 0x5a5a1234;
    for (int i = 0; i < 16; i++) s.add("random " + std::to_string(i), u16(nextRandom(seed)));
    return s.done();
}

// The whole of line F: words that select nothing in particular, and a few that do.
const std::vector<ExtensionSet> &lineFSets()
{
    // Kept to 11 sets because each is run over all 4096 line-F opcodes in each of the four
    // configurations.
    static Sets s;
    if (!s.sets.empty()) return s.sets;
    s.add("move16 a1", 0x9000);
    s.add("move16 reserved", 0x9001);
    s.add("fadd", 0x0422);
    s.add("fmove from memory", 0x4880, kFullTail);
    s.add("pmove tc", 0x4000);
    u32 seed = 0x0badcafe;
    for (int i = 0; i < 6; i++) s.add("random " + std::to_string(i), u16(nextRandom(seed)));
    return s.done();
}

// Processor and disassembler model are separate because the FPU comes with the 68040's
// disassembler, even when the processor is a 68020. The two flags add the narrower sweeps; the
// whole-line-F sweep runs regardless of them.
struct Config {
    const char *name;
    int cpuModel, dasmModel;
    const char *machine;
    const char *later; // a second listing the rules may consult
    bool fpu, mmu030;
};
const Config kConfigs[] = {
    {"68020 with 68881", M68020, M68040, "m68k:68020", "m68k:68040", true, false},
    {"68020", M68020, M68020, "m68k:68020", nullptr, false, false},
    {"68030", M68030, M68030, "m68k:68030", nullptr, false, true},
    {"68040", M68040, M68040, "m68k:68040", nullptr, true, false},
};

// A dash is a free bit, so six of them give the 64 opcodes F200-F23F, one for each mode and
// register of the operand.
const SweepFamily kFpuGeneral = {"fpu general", {"1111 0010 00-- ----"}, true, M68040};
const SweepFamily kFpuConditions = {"fpu conditions", {"1111 0010 01-- ----"}, true, M68040};
const SweepFamily kFpuBranches = {"fpu branches save restore", {"1111 0010 1--- ----", "1111 0011 0--- ----"}, true, M68040};
// F000-F03F, the same group that the 68851 instructions rule leaves alone on the 68030.
const SweepFamily kMmu = {"mmu 68030", {"1111 0000 00-- ----"}, true, M68040};
const SweepFamily kLineF = {"line f", {"1111 ---- ---- ----"}, true, M68040};

} // namespace

TEST_F(DasmTest, ObjdumpAgreesOnLineF)
{
    int compared = 0;
    // One counter for each rule, in the order of kRules; the ruleHits of each sweep are added by
    // the same index.
    std::vector<int> hits(kRules.size());
    int shown = 0;
    auto sweep = [&](const Config &c, const SweepFamily &family, const std::vector<ExtensionSet> &sets) {
        for (const auto &ext : sets) {
            SweepResult r = runSweep(cpu, family, c.dasmModel, c.machine, c.later, ext, kRules, c.cpuModel);
            compared += r.compared;
            for (std::size_t k = 0; k < r.ruleHits.size(); k++) hits[k] += r.ruleHits[k];
            // The counter goes up for each failure but a message is printed for the first 50 only,
            // so the final check on shown still sees the full number.
            for (const auto &f : r.failures)
                if (shown++ < 50) ADD_FAILURE() << c.name << ": " << f;
        }
    };
    for (const auto &c : kConfigs) {
        sweep(c, kLineF, lineFSets());
        if (c.fpu) {
            sweep(c, kFpuGeneral, fpuGeneralSets());
            sweep(c, kFpuConditions, fpuConditionSets());
            sweep(c, kFpuBranches, fpuBranchSets());
        }
        if (c.mmu030) sweep(c, kMmu, mmuSets());
    }
    std::printf("line F objdump sweep: %d lines compared, %d differences\n", compared, shown);
    EXPECT_EQ(shown, 0);
    // Guards against a sweep that passes because it compared next to nothing. At one line per
    // opcode and set, the whole-line-F sweeps give 4 * 11 * 4096 = 180224, so the FPU and MMU
    // sweeps must contribute too.
    EXPECT_GT(compared, 200000);
    // A rule that no longer matches a line fails the test, so exceptions cannot outlive the
    // difference they excuse.
    for (std::size_t k = 0; k < kRules.size(); k++) {
        std::printf("  rule \"%s\": %d lines\n", kRules[k].name, hits[k]);
        EXPECT_GT(hits[k], 0) << "rule \"" << kRules[k].name << "\" is never used";
    }
}
