// The 68010 system-register moves against objdump with extension words that
// the general sweep's fixed sets do not reach: MOVEC with every control
// register code of the 68010-68040 and a few others, each with a data and an
// address register, and MOVES in both directions, valid and refused, on the
// 68000, 68010 and 68020 models.
#include "ObjdumpSweep.h"

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;
using namespace zelvor::quarn::test::sweep;

namespace {

// Accepts 16 codes, 0-7 and $800-$807; $008 and $808 are the first ones outside.
bool knownControlRegister(u32 code) { return code <= 0x007 || (code >= 0x800 && code <= 0x807); }

const std::vector<SweepRule> kRules = {
    {"control registers of other processors",
     "Control register codes outside the 68010-68040 set print as their number; objdump names the "
     "registers that CPU32, 68060 and ColdFire processors have under some of those codes.",
     [](const SweepLine &l) {
         // The search has to succeed before m[1] is read, so the order of the conditions matters.
         // The digits are captured without the $ and parsed as base 16.
         static const std::regex ours(R"(\$([0-9a-f]+))");
         std::smatch m;
         return l.ours.rfind("movec ", 0) == 0 && std::regex_search(l.ours, m, ours) &&
                !knownControlRegister(u32(std::stoul(m[1], nullptr, 16))) && l.theirs.rfind("movec ", 0) == 0;
     },
     [](SweepLine &l) {
         // The name pattern is applied with regex_match, so an operand must be a % name from end
         // to end. Where objdump already prints a number, nothing is replaced.
         static const std::regex ours(R"(\$([0-9a-f]+))"), name(R"(%(buscr|rgpiobar|acr[0-7]|pcr|pc|mbo|[a-z0-9]+))");
         std::smatch m;
         std::regex_search(l.ours, m, ours);
         // Takes the code from our line: $808 gives "0x808", which then stands in for objdump's
         // register name.
         const std::string code = "0x" + m[1].str();
         // Only the operand on the control-register side is replaced; the general register stays compared.
         const bool first = l.ours.find(',') > l.ours.find('$');
         // Skips the six characters of "movec ", which the condition above has already required at
         // the start of the line.
         std::string operands = l.theirs.substr(6);
         std::size_t comma = operands.find(',');
         std::string a = operands.substr(0, comma), b = operands.substr(comma + 1);
         if (first && std::regex_match(a, name)) a = code;
         if (!first && std::regex_match(b, name)) b = code;
         l.theirs = "movec " + a + "," + b;
     }},
};

// Pairs 35 control register codes with two general registers, giving 70 sets.
std::vector<ExtensionSet> movecWords()
{
    // Static because the returned sets point into these strings and outlive the call.
    static std::vector<std::string> names;
    std::vector<u32> codes;
    for (u32 c = 0x000; c <= 0x00F; c++) codes.push_back(c);
    for (u32 c = 0x800; c <= 0x80F; c++) codes.push_back(c);
    for (u32 c : {0x100u, 0x7FFu, 0xFFFu}) codes.push_back(c);
    std::vector<ExtensionSet> sets;
    // Reserving room for all the names first keeps push_back from reallocating, which would
    // invalidate the c_str() pointers already stored. The room covers the single call the test
    // makes.
    names.reserve(codes.size() * 2);
    for (u32 code : codes) {
        // The top four bits name the general register, the highest of them choosing address over
        // data: 1 is D1 and 15 is A7. Code $800 with A7 gives $F800.
        for (u32 reg : {1u, 15u}) {
            names.push_back("movec " + std::to_string(code) + "/" + std::to_string(reg));
            sets.push_back({names.back().c_str(), {u16(reg << 12 | code), 0x4E71, 0x4E71, 0x4E71, 0x4E71}});
        }
    }
    return sets;
}

// Bit 15 chooses an address register, bits 14-12 its number, and bit 11 the direction towards
// memory, so $F800 stores A7. The last two words set bits below bit 11, which must be zero. The
// $4E71 words are NOPs that follow as further extension words or as plain instructions.
const std::vector<ExtensionSet> kMovesWords = {
    {"memory to D0", {0x0000, 0x4E71, 0x4E71, 0x4E71, 0x4E71}},
    {"memory to A0", {0x8000, 0x4E71, 0x4E71, 0x4E71, 0x4E71}},
    {"memory to D7", {0x7000, 0x4E71, 0x4E71, 0x4E71, 0x4E71}},
    {"D0 to memory", {0x0800, 0x4E71, 0x4E71, 0x4E71, 0x4E71}},
    {"A7 to memory", {0xF800, 0x4E71, 0x4E71, 0x4E71, 0x4E71}},
    {"reserved bit 0", {0x0801, 0x4E71, 0x4E71, 0x4E71, 0x4E71}},
    {"reserved bit 10", {0x8400, 0x4E71, 0x4E71, 0x4E71, 0x4E71}},
};

const SweepFamily kMovec = {"movec", {"0100 1110 0111 101-"}, true};
// Three sizes by 64 operand fields make the 192 opcodes counted in the test.
const SweepFamily kMoves = {"moves", {"0000 1110 ss-- ----"}, true};

struct Machine {
    int model;
    const char *name;
};
const Machine kMachines[] = {{M68000, "m68k:68000"}, {M68010, "m68k:68010"}, {M68020, "m68k:68020"}};

} // namespace

// The 68000 has neither instruction, so its runs check that the words are refused, while the other
// two models check the decoding.
TEST_F(DasmTest, ObjdumpAgreesOnSystemRegisterMoves)
{
    int compared = 0, ruled = 0;
    auto sweep = [&](const SweepFamily &family, const std::vector<ExtensionSet> &sets) {
        for (const auto &m : kMachines) {
            for (const auto &ext : sets) {
                SweepResult r = runSweep(cpu, family, m.model, m.name, ext, kRules);
                compared += r.compared;
                ruled += r.ruled;
                // Reports at most ten failures for each sweep, so one broken form does not flood
                // the output.
                for (std::size_t i = 0; i < r.failures.size() && i < 10; i++) ADD_FAILURE() << r.failures[i];
            }
        }
    };
    sweep(kMovec, movecWords());
    sweep(kMoves, kMovesWords);
    std::printf("system register sweep: %d lines compared, %d by the rule\n", compared, ruled);
    // Three machines; MOVEC: 2 opcodes by 35 codes by 2 registers; MOVES: 192 opcodes by 7 words.
    EXPECT_EQ(compared, 3 * 2 * 35 * 2 + 3 * 192 * 7);
    // Fails if the naming rule is no longer needed, for instance when no code outside the known
    // set is swept.
    EXPECT_GT(ruled, 0);
}
