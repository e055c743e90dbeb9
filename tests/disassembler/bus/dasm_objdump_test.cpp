// Our GNU_MIT syntax against m68k-linux-gnu-objdump, opcode by opcode, for
// every family in the table below, on the 68000 and 68010 models.
//
// To sweep another family, add a row to kFamilies (DasmFamilies.h); where
// our text differs from objdump's on purpose, add a rule with its reason to
// kRules below.
#include "DasmFamilies.h"

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;
using namespace zelvor::quarn::test::sweep;

namespace {


// Extension words behind every opcode: index words (brief and full format),
// then words that serve as displacements, immediates and addresses. Each
// word is also a one-word instruction (or a line-A/F word), so where objdump
// refuses an opcode and decodes its extension words instead, it comes back
// to the next opcode in step.
const std::vector<ExtensionSet> kExtensions = {
    {"brief", {0x2810, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x7FFF, 0x4E71, 0x5280, 0xE308, 0x2A00, 0x4840}},
    {"brief negative", {0xA0F0, 0xFFFE, 0x8001, 0xC0C1, 0xE308, 0x7A80, 0xB041, 0x9E48, 0x3001, 0x4E71, 0x2A00}},
    {"full", {0x1522, 0x7010, 0x7FF0, 0x2810, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x4E71, 0x5280, 0x2A00}},
    // First words without reserved bits: for MULL, DIVL and CHK2, then for CAS and CAS2.
    {"long forms", {0x2800, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x7FFF, 0x4E71, 0x5280, 0xE308, 0x2A00, 0x4840}},
    {"compare and swap", {0x01C1, 0x3042, 0x7010, 0x7FF0, 0x2810, 0x7234, 0xD5C8, 0x8000, 0x3001, 0x4E71, 0x2A00}},
};

// Deliberate differences, each with its reason, applied in this order.
bool isDataWord(const std::string &s) { return s.rfind(".short ", 0) == 0; }

const std::vector<SweepRule> kRules = {
    {"cmpi to pc-relative on the 68010",
     "CMPI with a (d16,PC) or (d8,PC,Xn) destination is in the 68010 table (marked \"; (1+)\"); objdump "
     "accepts it only for the 68020, so text and length are compared with its 68020 listing.",
     [](const SweepLine &l) {
         static const std::regex re(R"(^cmpi[bwl] #-?\$[0-9a-f]+,%z?pc@)");
         return l.model == M68010 && isDataWord(l.theirs) && std::regex_search(l.ours, re);
     },
     takeLaterListing},
    pcIndexDisplacementRule(),
    absoluteWordRule(),
    {"byte quick to an address register",
     "ADDQ.B and SUBQ.B to an address register do not exist (the processor takes the word as illegal), "
     "so they are data words; objdump decodes them.",
     [](const SweepLine &l) {
         static const std::regex re(R"(^(addq|subq)b #[1-8],%(a[0-5]|fp|sp)$)");
         return isDataWord(l.ours) && std::regex_match(l.theirs, re);
     },
     [](SweepLine &l) { l.theirs = l.ours; }},
    {"illegal",
     "The ILLEGAL word $4AFC is shown as a data word, like every word the processor takes as illegal; "
     "objdump names it.",
     [](const SweepLine &l) { return l.opcode == 0x4AFC && isDataWord(l.ours) && l.theirs == "illegal"; },
     [](SweepLine &l) { l.theirs = l.ours; }},
    {"swbeg",
     "objdump reads $4AFD and two more words as its swbeg pseudo-instruction (a switch-table marker of "
     "System V assemblers); the processor has no such instruction and takes the word as illegal.",
     [](const SweepLine &l) { return isDataWord(l.ours) && l.theirs.rfind("swbeg", 0) == 0; },
     [](SweepLine &l) {
         l.theirs = l.ours;
         l.theirLength = l.ourLength;
     }},
    {"coprocessor words",
     "The 68000 and 68010 have no coprocessor interface: every line-F word traps and is shown as a data "
     "word; objdump decodes 68851 and 68881 instructions on every machine.",
     [](const SweepLine &l) {
         return l.model <= M68010 && (l.opcode & 0xF000) == 0xF000 && isDataWord(l.ours) && !isDataWord(l.theirs);
     },
     [](SweepLine &l) {
         l.theirs = l.ours;
         l.theirLength = l.ourLength;
     }},
};

struct Machine {
    int model;
    const char *name;
    const char *later; // a second listing the rules may consult
};
const Machine kMachines[] = {
    {M68000, "m68k:68000", nullptr}, {M68010, "m68k:68010", "m68k:68020"}, {M68020, "m68k:68020", nullptr}};

} // namespace

TEST_F(DasmTest, ObjdumpAgreesOnEveryFamily)
{
    int compared = 0;
    std::vector<int> hits(kRules.size());
    for (const auto &family : kFamilies) {
        int lines = 0;
        for (const auto &m : kMachines) {
            if (m.model > family.lastModel) continue;
            for (const auto &ext : kExtensions) {
                SweepResult r = runSweep(cpu, family, m.model, m.name, m.later, ext, kRules);
                lines += r.compared;
                for (std::size_t k = 0; k < r.ruleHits.size(); k++) hits[k] += r.ruleHits[k];
                EXPECT_TRUE(r.failures.empty()) << family.name << " on " << m.name << " [" << ext.name << "]: "
                                                << r.failures.size() << " differences";
                for (std::size_t i = 0; i < r.failures.size() && i < 25; i++) ADD_FAILURE() << r.failures[i];
            }
        }
        EXPECT_GT(lines, 0) << family.name;
        compared += lines;
    }
    std::printf("objdump sweep: %d lines compared\n", compared);
    // A rule that no line needs any more is stale and goes.
    for (std::size_t k = 0; k < kRules.size(); k++) {
        std::printf("  rule \"%s\": %d lines\n", kRules[k].name, hits[k]);
        EXPECT_GT(hits[k], 0) << "rule \"" << kRules[k].name << "\" is never used";
    }
}

TEST(DasmSweep, NumbersCompareByValue)
{
    EXPECT_TRUE(sameText("addw #$1234,%d0", "addw #4660,%d0"));
    EXPECT_TRUE(sameText("addl $80000000,%d0", "addl 0x80000000,%d0  "));
    EXPECT_TRUE(sameText("addb %a0@(-$10,%d2:l),%d0", "addb %a0@(fffffffffffffff0,%d2:l),%d0"));
    EXPECT_TRUE(sameText("addb %a0@($10,%d2:l),%d0", "addb %a0@(10,%d2:l),%d0"));
    EXPECT_TRUE(sameText("subb %a0@($2810),%d0", "subb %a0@(10256),%d0"));
    EXPECT_TRUE(sameText(".short $4afc", ".short 0x4afc"));
    EXPECT_TRUE(sameText("addw %d1,%a2", "addw %d1,%a2"));
    // What must still differ.
    EXPECT_FALSE(sameText("addw #$1234,%d0", "addw #4661,%d0"));
    EXPECT_FALSE(sameText("addw #$10,%d0", "addw #10,%d0"));
    EXPECT_FALSE(sameText("addw %d1,%a2", "addw %d1,%a3"));
    EXPECT_FALSE(sameText("addw %d1,%a2", "addw %d1,%a2,%d0"));
    EXPECT_FALSE(sameText("subb %a0@($11),%d0", "subb %a0@(10),%d0"));
}

TEST(DasmSweep, PatternsExpand)
{
    EXPECT_EQ(expandPattern("0100 1110 0111 0001"), std::vector<u16>{0x4E71});
    EXPECT_EQ(expandPattern("1101 ---- ---- ----").size(), 4096u);
    auto sized = expandPattern("0100 0010 ss-- ----");
    EXPECT_EQ(sized.size(), 192u);
    EXPECT_EQ(std::count_if(sized.begin(), sized.end(), [](u16 op) { return (op & 0xC0) == 0xC0; }), 0);
}
