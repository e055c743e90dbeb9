// Line F on the 68020-68040 models in all five syntaxes: the FPU general
// instructions and their arithmetic operations, the FPU conditionals, FSAVE
// and FRESTORE (68040), the coprocessor interface (68020, 68030), the 68030
// MMU group and the 68040 cache, MMU and MOVE16 instructions.
#include "DasmLines.h"

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

namespace {
// Lengths when the GNU syntaxes show a data word and the others the instruction.
constexpr std::array<int, 5> gnuWord(int len) { return {len, len, 2, 2, len}; }
} // namespace

// A row gives a model, the instruction words, five expected lines and the expected length, which
// is one number for the five syntaxes or an array such as gnuWord(4), {4, 4, 2, 2, 4}. The columns
// run Motorola, Motorola with MIT operands, GNU, GNU with MIT operands and the alternative
// Motorola style. The fmovem.x masks read in opposite directions: $0F is FP0-FP3 for -(A7), where
// bit 0 stands for FP0, but $A0 is FP0/FP2 for (A0)+, where bit 7 does.
TEST_F(DasmTest, FpuMovesAndLists)
{
    // In $0444 bits 12-10 give source FP1, bits 9-7 destination FP0, and the low seven bits, $44,
    // select fdmove. With bit 14 set and bit 15 clear, bits 12-10 are the operand format instead:
    // long in $4000, single in $4400, word in $5000, byte in $5800. A packed store has a signed
    // seven-bit k-factor, so $7F prints as -$1 and $3F as $3f; $7CA0 takes it from the register in
    // bits 6-4, D2. The GNU columns turn to a data word for operand bits the Motorola columns
    // ignore, as in $F22B, and for stores to an immediate.
    checkLines(*this, {
        {8, {0xF200, 0x4000}, {"fmove.l D0, FP0", "fmove.l %D0, %FP0", "fmovel d0,fp0", "fmovel %d0,%fp0", "fmove.l D0, FP0"}, 4},
        {8, {0xF200, 0x0080}, {"fmove.x FP0, FP1", "fmove.x %FP0, %FP1", "fmovex fp0,fp1", "fmovex %fp0,%fp1", "fmove.x FP0, FP1"}, 4},
        {8, {0xF200, 0x0444}, {"fdmove.x FP1, FP0", "fdmove.x %FP1, %FP0", "fdmovex fp1,fp0", "fdmovex %fp1,%fp0", "fdmove.x FP1, FP0"}, 4},
        {8, {0xF200, 0x5C0F}, {"fmovecr.x #$f, FP0", "fmovecr.x #$f, %FP0", "fmovecrx #$f,fp0", "fmovecrx #$f,%fp0", "fmovecr.x #$f, FP0"}, 4},
        {8, {0xF22B, 0x5C0F}, {"fmovecr.x #$f, FP0", "fmovecr.x #$f, %FP0", ".short $f22b", ".short $f22b", "fmovecr.x #$f, FP0"}, gnuWord(4)},
        {8, {0xF238, 0x5C0F}, {"fmovecr.x #$f, FP0", "fmovecr.x #$f, %FP0", ".short $f238", ".short $f238", "fmovecr.x #$f, FP0"}, gnuWord(4)},
        {8, {0xF202, 0x6480}, {"fmove.s FP1, D2", "fmove.s %FP1, %D2", "fmoves fp1,d2", "fmoves %fp1,%d2", "fmove.s FP1, D2"}, 4},
        {8, {0xF210, 0x6C82}, {"fmove.p FP1, (A0){#$2}", "fmove.p %FP1, %A0@{#$2}", "fmovep fp1,(a0){#$2}", "fmovep %fp1,%a0@{#$2}", "fmove.p FP1, (A0){#$2}"}, 4},
        {8, {0xF210, 0x6CFF}, {"fmove.p FP1, (A0){#-$1}", "fmove.p %FP1, %A0@{#-$1}", "fmovep fp1,(a0){#-$1}", "fmovep %fp1,%a0@{#-$1}", "fmove.p FP1, (A0){#-$1}"}, 4},
        {8, {0xF210, 0x6CBF}, {"fmove.p FP1, (A0){#$3f}", "fmove.p %FP1, %A0@{#$3f}", "fmovep fp1,(a0){#$3f}", "fmovep %fp1,%a0@{#$3f}", "fmove.p FP1, (A0){#$3f}"}, 4},
        {8, {0xF210, 0x7CA0}, {"fmove.p FP1, (A0), D2", "fmove.p %FP1, %A0@, %D2", "fmovep fp1,(a0),d2", "fmovep %fp1,%a0@,%d2", "fmove.p FP1, (A0), D2"}, 4},
        {8, {0xF200, 0xB000}, {"fmove.l fpcr, D0", "fmove.l %fpcr, %D0", "fmovel fpcr,d0", "fmovel %fpcr,%d0", "fmove.l fpcr, D0"}, 4},
        {8, {0xF210, 0x9800}, {"fmovem.l (A0), fpsr/fpcr", "fmovem.l %A0@, %fpsr/%fpcr", "fmoveml (a0),fpsr/fpcr", "fmoveml %a0@,%fpsr/%fpcr", "fmovem.l (A0), fpsr/fpcr"}, 4},
        {8, {0xF208, 0x8400}, {"fmove.l A0, fpiar", "fmove.l %A0, %fpiar", "fmovel a0,fpiar", "fmovel %a0,%fpiar", "fmove.l A0, fpiar"}, 4},
        {8, {0xF227, 0xE00F}, {"fmovem.x FP0-FP3, -(A7)", "fmovem.x %FP0-%FP3, %A7@-", "fmovemx fp0-fp3,-(sp)", "fmovemx %fp0-%fp3,%sp@-", "fmovem.x FP0-FP3, -(A7)"}, 4},
        {8, {0xF218, 0xD0A0}, {"fmovem.x (A0)+, FP0/FP2", "fmovem.x %A0@+, %FP0/%FP2", "fmovemx (a0)+,fp0/fp2", "fmovemx %a0@+,%fp0/%fp2", "fmovem.x (A0)+, FP0/FP2"}, 4},
        {8, {0xF210, 0xD030}, {"fmovem.x (A0), FP2-FP3", "fmovem.x %A0@, %FP2-%FP3", "fmovemx (a0),fp2-fp3", "fmovemx %a0@,%fp2-%fp3", "fmovem.x (A0), FP2-FP3"}, 4},
        {8, {0xF210, 0xD880}, {"fmovem.x (A0), D0", "fmovem.x %A0@, %D0", ".short $f210", ".short $f210", "fmovem.x (A0), D0"}, gnuWord(4)},
        {8, {0xF210, 0xF000}, {"fmovem.x #0, (A0)", "fmovem.x #0, %A0@", "fmovemx #0,(a0)", "fmovemx #0,%a0@", "fmovem.x #0, (A0)"}, 4},
        {8, {0xF23C, 0x4000, 0x0000, 0x0001}, {"fmove.l #$1, FP0", "fmove.l #$1, %FP0", "fmovel #$1,fp0", "fmovel #$1,%fp0", "fmove.l #$1, FP0"}, 8},
        {8, {0xF23C, 0x4400, 0x3F80, 0x0000}, {"fmove.s #<fixme>, FP0", "fmove.s #<fixme>, %FP0", "fmoves #<fixme>,fp0", "fmoves #<fixme>,%fp0", "fmove.s #<fixme>, FP0"}, 8},
        {8, {0xF23C, 0x5800, 0x00FF}, {"fmove.b #-$1, FP0", "fmove.b #-$1, %FP0", "fmoveb #-$1,fp0", "fmoveb #-$1,%fp0", "fmove.b #-$1, FP0"}, 6},
        {8, {0xF23C, 0x5000, 0xFFFF}, {"fmove.w #$ffff, FP0", "fmove.w #$ffff, %FP0", "fmovew #-$1,fp0", "fmovew #-$1,%fp0", "fmove.w #$ffff, FP0"}, 6},
        {8, {0xF23C, 0x6000, 0x1234, 0x5678}, {"fmove.l FP0, #$12345678", "fmove.l %FP0, #$12345678", ".short $f23c", ".short $f23c", "fmove.l FP0, #$12345678"}, gnuWord(8)},
        {8, {0xF23D, 0x0000}, {"fmove.x FP0, FP0", "fmove.x %FP0, %FP0", ".short $f23d", ".short $f23d", "fmove.x FP0, FP0"}, gnuWord(4)},
        {8, {0xF23D, 0x0040}, {"fsmove.x FP0, FP0", "fsmove.x %FP0, %FP0", "fsmovex fp0,fp0", "fsmovex %fp0,%fp0", "fsmove.x FP0, FP0"}, 4},
        {8, {0xF23E, 0x6000}, {"fmove.l FP0, ???", "fmove.l %FP0, ???", ".short $f23e", ".short $f23e", "fmove.l FP0, ???"}, gnuWord(4)},
        {8, {0xF23A, 0x2000}, {"dc.w    $f23a; opcode 1111", "dc.w    $f23a; opcode 1111", ".short $f23a", ".short $f23a", "dc.w    $f23a; opcode 1111"}, 2},
        {8, {0xF20A, 0x4000}, {"dc.w    $f20a; opcode 1111", "dc.w    $f20a; opcode 1111", ".short $f20a", ".short $f20a", "dc.w    $f20a; opcode 1111"}, 2},
        {8, {0xF23B, 0x2000}, {"dc.w    $f23b; opcode 1111", "dc.w    $f23b; opcode 1111", ".short $f23b", ".short $f23b", "dc.w    $f23b; opcode 1111"}, 2},
        {8, {0xF200, 0x0005}, {"dc.w    $f200; opcode 1111", "dc.w    $f200; opcode 1111", ".short $f200", ".short $f200", "dc.w    $f200; opcode 1111"}, 2},
    });
}

// An empty control-register list is "{}" in every syntax: the GNU syntaxes
// would otherwise end the line in a bare "," or start the operands with one.
TEST_F(DasmTest, FpuEmptyControlListIsBraces)
{
    // Bits 12-10 select the control registers, and $8000 and $A000 have none of them set; bit 13
    // gives the direction, so the braces move from destination to source. The immediate row still
    // consumes one long word although no register receives it, hence 8 bytes: 2 for the opcode, 2
    // for the extension and 4 for the value.
    checkLines(*this, {
        {8, {0xF200, 0x8000}, {"fmove.l D0, {}", "fmove.l %D0, {}", "fmovel d0,{}", "fmovel %d0,{}", "fmove.l D0, {}"}, 4},
        {8, {0xF200, 0xA000}, {"fmove.l {}, D0", "fmove.l {}, %D0", "fmovel {},d0", "fmovel {},%d0", "fmove.l {}, D0"}, 4},
        {8, {0xF23C, 0x8000, 0x0000, 0x0010}, {"fmove.l #$10, {}", "fmove.l #$10, {}", "fmovel #$10,{}", "fmovel #$10,{}", "fmove.l #$10, {}"}, 8},
    });
}

// Operand words follow the extension word, so the format fixes the length: a byte or word
// immediate makes 6 bytes, a long 8, a double 12 and a packed one 16. When bit 14 of the extension
// is clear the source is a register and the opcode's mode bits are not used, so $F23C $00A2 stays
// 4 bytes and reads no immediate.
TEST_F(DasmTest, FpuArithmetic)
{
    // The low seven bits choose the operation, $22 for fadd and $62 for fsadd. Some operations use
    // the fields differently: $0533 is fsincos with FP1 as source, its low three bits naming FP3
    // and bits 9-7 naming FP2, and ftst in $17BA prints only its source although bits 9-7 hold 7.
    // The PC-relative row counts from the displacement word, so $1004 + $10 gives $1014. Word
    // immediates are unsigned in the Motorola columns and signed in the GNU ones, while byte
    // immediates are signed in all five: $0080 is -$80.
    checkLines(*this, {
        {8, {0xF200, 0x0422}, {"fadd.x  FP1, FP0", "fadd.x  %FP1, %FP0", "faddx fp1,fp0", "faddx %fp1,%fp0", "fadd.x  FP1, FP0"}, 4},
        {8, {0xF203, 0x40A2}, {"fadd.l  D3, FP1", "fadd.l  %D3, %FP1", "faddl d3,fp1", "faddl %d3,%fp1", "fadd.l  D3, FP1"}, 4},
        {8, {0xF212, 0x48A2}, {"fadd.x  (A2), FP1", "fadd.x  %A2@, %FP1", "faddx (a2),fp1", "faddx %a2@,%fp1", "fadd.x  (A2), FP1"}, 4},
        {8, {0xF200, 0x0533}, {"fsincos.x FP1, FP3, FP2", "fsincos.x %FP1, %FP3, %FP2", "fsincosx fp1,fp3,fp2", "fsincosx %fp1,%fp3,%fp2", "fsincos.x FP1, FP3, FP2"}, 4},
        {8, {0xF200, 0x17BA}, {"ftst.x  FP5", "ftst.x  %FP5", "ftstx fp5", "ftstx %fp5", "ftst.x  FP5"}, 4},
        {8, {0xF200, 0x09A4}, {"fsgldiv.x FP2, FP3", "fsgldiv.x %FP2, %FP3", "fsgldivx fp2,fp3", "fsgldivx %fp2,%fp3", "fsgldiv.x FP2, FP3"}, 4},
        {8, {0xF200, 0x0E62}, {"fsadd.x FP3, FP4", "fsadd.x %FP3, %FP4", "fsaddx fp3,fp4", "fsaddx %fp3,%fp4", "fsadd.x FP3, FP4"}, 4},
        {8, {0xF20A, 0x0422}, {"fadd.x  FP1, FP0", "fadd.x  %FP1, %FP0", "faddx fp1,fp0", "faddx %fp1,%fp0", "fadd.x  FP1, FP0"}, 4},
        {8, {0xF23F, 0x48A2}, {"dc.w    $f23f; opcode 1111", "dc.w    $f23f; opcode 1111", ".short $f23f", ".short $f23f", "dc.w    $f23f; opcode 1111"}, 2},
        {8, {0xF23C, 0x40A2, 0xFFFF, 0xFFFF}, {"fadd.l  #-$1, FP1", "fadd.l  #-$1, %FP1", "faddl #-$1,fp1", "faddl #-$1,%fp1", "fadd.l  #-$1, FP1"}, 8},
        {8, {0xF23C, 0x50A2, 0xFFFF}, {"fadd.w  #$ffff, FP1", "fadd.w  #$ffff, %FP1", "faddw #-$1,fp1", "faddw #-$1,%fp1", "fadd.w  #$ffff, FP1"}, 6},
        {8, {0xF23C, 0x58A2, 0x0080}, {"fadd.b  #-$80, FP1", "fadd.b  #-$80, %FP1", "faddb #-$80,fp1", "faddb #-$80,%fp1", "fadd.b  #-$80, FP1"}, 6},
        {8, {0xF23C, 0x54A2, 1, 2, 3, 4}, {"fadd.d  #<fixme>, FP1", "fadd.d  #<fixme>, %FP1", "faddd #<fixme>,fp1", "faddd #<fixme>,%fp1", "fadd.d  #<fixme>, FP1"}, 12},
        {8, {0xF23C, 0x4CA2, 1, 2, 3, 4, 5, 6}, {"fadd.p  #<fixme>, FP1", "fadd.p  #<fixme>, %FP1", "faddp #<fixme>,fp1", "faddp #<fixme>,%fp1", "fadd.p  #<fixme>, FP1"}, 16},
        {8, {0xF23C, 0x00A2}, {"fadd.x  FP0, FP1", "fadd.x  %FP0, %FP1", "faddx fp0,fp1", "faddx %fp0,%fp1", "fadd.x  FP0, FP1"}, 4},
        {8, {0xF228, 0x54A2, 0xFFF8}, {"fadd.d  (-$8,A0), FP1", "fadd.d  %A0@(-$8), %FP1", "faddd -$8(a0),fp1", "faddd %a0@(-$8),%fp1", "fadd.d  (-$8,A0), FP1"}, 6},
        {8, {0xF230, 0x48A2, 0x1408}, {"fadd.x  ($8,A0,D1.w*4), FP1", "fadd.x  %A0@($8,%D1:w:4), %FP1", "faddx ($8,a0,d1.w*4),fp1", "faddx %a0@($8,%d1:w:4),%fp1", "fadd.x  ($8,A0,D1.w*4), FP1"}, 6},
        {8, {0xF238, 0x48A2, 0xFFF0}, {"fadd.x  $fff0.w, FP1", "fadd.x  $fff0w, %FP1", "faddx $fff0,fp1", "faddx $fff0,%fp1", "fadd.x  $fff0.w, FP1"}, 6},
        {8, {0xF23A, 0x48A2, 0x0010}, {"fadd.x  ($10,PC), FP1; ($1014)", "fadd.x  %PC@($1014), %FP1", "faddx $1014(pc),fp1", "faddx %pc@($1014),%fp1", "fadd.x  ($10,PC), FP1; ($1014)"}, 6},
        {8, {0xF200, 0x5422}, {"fadd.d  D0, FP0", "fadd.d  %D0, %FP0", "faddd d0,fp0", "faddd %d0,%fp0", "fadd.d  D0, FP0"}, 4},
    });
}

// The 68040's single- and double-rounding operations follow the executing model.
TEST_F(DasmTest, FpuRoundingFormsFollowTheProcessor)
{
    // The words are loaded once and only the extension word is patched later, so the opcode at
    // kOrigin stays the same for the three models.
    bus().load(kOrigin, {0xF200, 0x0E62});
    cpu.setDasmSyntax(DasmSyntax::MOTOROLA);
    char line[Quarn::kDasmLineSize];
    for (int model : {M68LC040, M68020, M68040}) {
        // The second argument stays M68040 in each pass, so a difference between the lines can
        // only come from the first one, the executing model.
        cpu.setModel(model, M68040);
        // This calls the disassembler directly instead of through dis(), so the text arrives in
        // the caller's buffer of kDasmLineSize characters and the return value is the length in
        // bytes.
        int len = cpu.disassemble(line, kOrigin);
        // Of the three only the full 68040 accepts $62. The 68LC040 is refused as well, so
        // belonging to the 68040 family is not enough.
        if (model == M68040) EXPECT_EQ(std::string(line), "fsadd.x FP3, FP4");
        else EXPECT_EQ(std::string(line), "dc.w    $f200; opcode 1111") << model;
        // A refused instruction counts as one data word, 2 bytes, which leaves the extension word
        // to be listed on the next line; the accepted one covers both words.
        EXPECT_EQ(len, model == M68040 ? 4 : 2);
        // fsmove and fdmove are moves, not operations, on every model.
        bus().poke16(kOrigin + 2, 0x0C40);
        // $0C40 has source FP3 in bits 12-10, destination FP0 in bits 9-7 and $40, fsmove, in the
        // low bits. The length is not checked here, so the return value is dropped.
        cpu.disassemble(line, kOrigin);
        EXPECT_EQ(std::string(line), "fsmove.x FP3, FP0") << model;
        // Puts the fsadd extension back, because the next model starts by disassembling it again;
        // without this the next pass would read fsmove and fail.
        bus().poke16(kOrigin + 2, 0x0E62);
    }
}

// Real-number immediates are not decoded: "#<fixme>" reads the words of
// its format and not one more, so an unreadable word behind the instruction
// changes nothing, while an unreadable last word of its own is a bus error.
TEST_F(DasmTest, FpuPlaceholderReadsOnlyItsOwnWords)
{
    // Set once for the whole loop, as the cases differ only in the extension word and the operand
    // format it selects.
    cpu.setModel(M68040);
    // The length covers the opcode, the extension word and the operand, and both forbidden address
    // ranges below are derived from it.
    struct Case {
        u16 ext;
        const char *text;
        int length;
    };
    // The length is 4 bytes plus the size of the format: 4 for single, 8 for double, and 12 for
    // both extended and packed. The last row takes the same path through a move instead of an
    // operation, since fmove has its own text but must skip the same 12 bytes.
    const Case cases[] = {
        {0x44A2, "fadd.s  #<fixme>, FP1", 8},
        {0x54A2, "fadd.d  #<fixme>, FP1", 12},
        {0x48A2, "fadd.x  #<fixme>, FP1", 16},
        {0x4CA2, "fadd.p  #<fixme>, FP1", 16},
        {0x4800, "fmove.x #<fixme>, FP0", 16},
    };
    for (const auto &c : cases) {
        // The first address behind the instruction. For the single-precision case it is kOrigin +
        // 8, so the operand occupies kOrigin + 4 to kOrigin + 7.
        const u32 end = kOrigin + u32(c.length);
        int len = 0;
        // Refuses the address behind the instruction and all above it. Reading a single word too
        // many would then show up as a bus error in the line. The predicate captures end by value
        // and ignores its second argument.
        bus().refuse = [end](u32 a, bool) { return a >= end; };
        std::string line = dis({0xF23C, c.ext}, DasmSyntax::MOTOROLA, &len);
        EXPECT_EQ(line, c.text);
        EXPECT_EQ(len, c.length);
        // Now only the last operand word is refused, by both of its byte addresses, so the check
        // does not depend on which of the two the read uses. For the single-precision case these
        // are kOrigin + 6 and kOrigin + 7. A decoder that skipped the operand without reading it
        // would miss the error.
        bus().refuse = [end](u32 a, bool) { return a == end - 2 || a == end - 1; };
        line = dis({0xF23C, c.ext}, DasmSyntax::MOTOROLA, &len);
        // Lifts the restriction before the results are compared, so that no refusing predicate
        // outlives the loop.
        bus().refuse = nullptr;
        // A failed read drops the text built so far: the whole instruction becomes a data word
        // marked as a bus error, and the length falls back to 2 whatever the format was.
        EXPECT_EQ(line, "dc.w    $f23c; bus error") << c.text;
        EXPECT_EQ(len, 2);
    }
}

// The conditional forms place their displacement differently. A branch has its condition in the
// opcode and counts from the word after it, so $1002 + $10 gives $1012. The decrement-and-branch
// form has a condition word first and counts from the third word, so $1004 - 4 gives $1000.
// Changing where the base is taken shifts the targets of one form and not the other.
TEST_F(DasmTest, FpuConditionalsSaveRestore)
{
    // Condition 0 with a zero word displacement is fnop, but the long form $F2C0 with zero
    // displacement stays a branch to $1002. Where the condition has its own word, the Motorola
    // columns use its low five bits: $28 reads as 8, fsun, and $3E as $1E, ftrapsne. The GNU
    // columns refuse such a word and show 2 bytes. Trap operands are signed in all five, down to
    // -$80000000, and the trap without an operand keeps a trailing space, as fnop does in the GNU
    // columns.
    checkLines(*this, {
        {8, {0xF281, 0x0010}, {"fbeq    $1012", "fbeq    $1012", "fbeq $1012", "fbeq $1012", "fbeq    $1012"}, 4},
        {8, {0xF280, 0x0000}, {"fnop", "fnop", "fnop ", "fnop ", "fnop"}, 4},
        {8, {0xF280, 0x0010}, {"fbf     $1012", "fbf     $1012", "fbf $1012", "fbf $1012", "fbf     $1012"}, 4},
        {8, {0xF2C0, 0x0000, 0x0000}, {"fbf.l   $1002", "fbfl    $1002", "fbfl $1002", "fbfl $1002", "fbf.l   $1002"}, 6},
        {8, {0xF2DD, 0x0001, 0x0000}, {"fbngt.l $11002", "fbngtl  $11002", "fbngtl $11002", "fbngtl $11002", "fbngt.l $11002"}, 6},
        {8, {0xF24A, 0x000F, 0xFFFC}, {"fdbt    D2, $1000", "fdbt    %D2, $1000", "fdbt d2,$1000", "fdbt %d2,$1000", "fdbt    D2, $1000"}, 6},
        {8, {0xF24A, 0x0020, 0xFFFC}, {"fdbf    D2, $1000", "fdbf    %D2, $1000", ".short $f24a", ".short $f24a", "fdbf    D2, $1000"}, gnuWord(6)},
        {8, {0xF243, 0x0001}, {"fseq    D3", "fseq    %D3", "fseq d3", "fseq %d3", "fseq    D3"}, 4},
        {8, {0xF243, 0x0028}, {"fsun    D3", "fsun    %D3", ".short $f243", ".short $f243", "fsun    D3"}, gnuWord(4)},
        {8, {0xF26E, 0x0012, 0xFFF8}, {"fsgt    (-$8,A6)", "fsgt    %A6@(-$8)", "fsgt -$8(a6)", "fsgt %fp@(-$8)", "fsgt    (-$8,A6)"}, 6},
        {8, {0xF27A, 0x0001, 0x1234}, {"ftrapeq.w #$1234", "ftrapeqw #$1234", "ftrapeqw #$1234", "ftrapeqw #$1234", "ftrapeq.w #$1234"}, 6},
        {8, {0xF27A, 0x0001, 0xFFFF}, {"ftrapeq.w #-$1", "ftrapeqw #-$1", "ftrapeqw #-$1", "ftrapeqw #-$1", "ftrapeq.w #-$1"}, 6},
        {8, {0xF27B, 0x000E, 0x0012, 0x3456}, {"ftrapne.l #$123456", "ftrapnel #$123456", "ftrapnel #$123456", "ftrapnel #$123456", "ftrapne.l #$123456"}, 8},
        {8, {0xF27B, 0x000E, 0x8000, 0x0000}, {"ftrapne.l #-$80000000", "ftrapnel #-$80000000", "ftrapnel #-$80000000", "ftrapnel #-$80000000", "ftrapne.l #-$80000000"}, 8},
        {8, {0xF27C, 0x000F}, {"ftrapt ", "ftrapt ", "ftrapt ", "ftrapt ", "ftrapt "}, 4},
        {8, {0xF27C, 0x003E}, {"ftrapsne ", "ftrapsne ", ".short $f27c", ".short $f27c", "ftrapsne "}, gnuWord(4)},
        {8, {0xF310}, {"fsave   (A0)", "fsave   %A0@", "fsave (a0)", "fsave %a0@", "fsave   (A0)"}, 2},
        {8, {0xF327}, {"fsave   -(A7)", "fsave   %A7@-", "fsave -(sp)", "fsave %sp@-", "fsave   -(A7)"}, 2},
        {8, {0xF35F}, {"frestore (A7)+", "frestore %A7@+", "frestore (sp)+", "frestore %sp@+", "frestore (A7)+"}, 2},
        {8, {0xF37A, 0x0010}, {"frestore ($10,PC); ($1012)", "frestore %PC@($1012)", "frestore $1012(pc)", "frestore %pc@($1012)", "frestore ($10,PC); ($1012)"}, 4},
        {8, {0xF37B, 0x1804}, {"frestore ($4,PC,D1.l)", "frestore %PC@($4,%D1:l)", "frestore ($4,pc,d1.l)", "frestore %pc@($4,%d1:l)", "frestore ($4,PC,D1.l)"}, 4},
        {8, {0xF27D}, {"dc.w    $f27d; opcode 1111", "dc.w    $f27d; opcode 1111", ".short $f27d", ".short $f27d", "dc.w    $f27d; opcode 1111"}, 2},
    });
}

// The digit in front of the mnemonic is the coprocessor number from bits 11-9 of the opcode: $F200
// gives 1, $F510 gives 2 and $FE49 gives 7. The GNU columns have no generic coprocessor text and
// print a data word in each of these rows, so the multi-word rows need gnuWord() and only the
// single-word save and restore can use a plain length of 2.
TEST_F(DasmTest, CoprocessorInterface)
{
    // Serves both GNU columns of the first row, which expect the same data word because there is
    // no operand for the MIT form to write differently.
    const char *gnu1 = ".short $f280";
    // Extra words are listed after the operand as an extension value, and the (2-3) mark follows
    // it. The general form joins its two words into one number, so $1234 $5678 reads as #$12345678
    // and takes 6 bytes. Condition $28 in $F2E8 has no name and prints as a question mark. The
    // mode bits of $F07D and $F27D are the same, but coprocessor 0 gives the MMU group text and
    // coprocessor 1 an unknown opcode.
    checkLines(*this, {
        {3, {0xF280, 0x0000, 0x0004, 0x0000}, {"1bf     #$0; $1006 (extension = $0) (2-3)", "1bf     #$0; $1006 (extension = $0) (2-3)", gnu1, gnu1, "1bf     #$0; $1006 (extension = $0) (2-3)"}, gnuWord(8)},
        {3, {0xF2E8, 0x0005, 0x0001, 0x0000, 0xFFFF}, {"1b?     #-$1; $11002 (extension = $5) (2-3)", "1b?     #-$1; $11002 (extension = $5) (2-3)", ".short $f2e8", ".short $f2e8", "1b?     #-$1; $11002 (extension = $5) (2-3)"}, gnuWord(10)},
        {3, {0xF200, 0x1234, 0x5678}, {"1gen    #$12345678; (2-3)", "1gen    #$12345678; (2-3)", ".short $f200", ".short $f200", "1gen    #$12345678; (2-3)"}, gnuWord(6)},
        {5, {0xF510}, {"2save   (A0); (2-3)", "2save   %A0@; (2-3)", ".short $f510", ".short $f510", "2save   (A0); (2-3)"}, 2},
        {2, {0xF558}, {"2restore (A0)+; (2-3)", "2restore %A0@+; (2-3)", ".short $f558", ".short $f558", "2restore (A0)+; (2-3)"}, 2},
        {4, {0xF041, 0x0002, 0x0005}, {"0sogt   D1; (extension = $5) (2-3)", "0sogt   %D1; (extension = $5) (2-3)", ".short $f041", ".short $f041", "0sogt   D1; (extension = $5) (2-3)"}, gnuWord(6)},
        {3, {0xFE49, 0x000E, 0x0001, 0xFFFC, 0x0005}, {"7dbne   D1,#$5; $ffe (extension = $1) (2-3)", "7dbne   %D1,#$5; $ffe (extension = $1) (2-3)", ".short $fe49", ".short $fe49", "7dbne   D1,#$5; $ffe (extension = $1) (2-3)"}, gnuWord(10)},
        {3, {0xF07A, 0x000E, 0x0005, 0x1234}, {"0trapne   #$1234; (extension = $5) (2-3)", "0trapne   #$1234; (extension = $5) (2-3)", ".short $f07a", ".short $f07a", "0trapne   #$1234; (extension = $5) (2-3)"}, gnuWord(8)},
        {3, {0xF07B, 0x0001, 0x0005, 0x1234, 0x5678}, {"0trapeq   #$12345678; (extension = $5) (2-3)", "0trapeq   #$12345678; (extension = $5) (2-3)", ".short $f07b", ".short $f07b", "0trapeq   #$12345678; (extension = $5) (2-3)"}, gnuWord(10)},
        {3, {0xF27C, 0x000F, 0x0005}, {"1trapt   ; (extension = $5) (2-3)", "1trapt   ; (extension = $5) (2-3)", ".short $f27c", ".short $f27c", "1trapt   ; (extension = $5) (2-3)"}, gnuWord(6)},
        {3, {0xF07D, 0x0000, 0x0000}, {"MMU 001 group", "MMU 001 group", ".short $f07d", ".short $f07d", "MMU 001 group"}, 2},
        {3, {0xF27D, 0x0000, 0x0000}, {"dc.w    $f27d; opcode 1111", "dc.w    $f27d; opcode 1111", ".short $f27d", ".short $f27d", "dc.w    $f27d; opcode 1111"}, 2},
        {3, {0xF078, 0x0001, 0x0000, 0x1234}, {"0seq    $1234.w; (extension = $0) (2-3)", "0seq    $1234w; (extension = $0) (2-3)", ".short $f078", ".short $f078", "0seq    $1234.w; (extension = $0) (2-3)"}, gnuWord(8)},
        // The 68040 family has no coprocessor interface.
        {8, {0xF080, 0x0000}, {"dc.w    $f080; opcode 1111", "dc.w    $f080; opcode 1111", ".short $f080", ".short $f080", "dc.w    $f080; opcode 1111"}, 2},
    });
}

// Coprocessor 0 becomes the MMU on the 68030, so its F000 words print as named instructions
// instead of the numbered general form. The GNU columns also check the addressing mode and the
// unused bits: pflusha is accepted from $F000 $2400, but neither from $F010 $2400 nor from $F000
// $2401, while the Motorola columns print pflusha for all three.
TEST_F(DasmTest, Mmu68030)
{
    // Shared by the GNU columns of the rows that refuse opcode $F010, whether for the mode, the
    // register or the model.
    const char *f010 = ".short $f010";
    // The low five bits select the function code: 0 is SFC, 1 is DFC, $08 is D0, $0B is D3 and $10
    // is the immediate #$0. For pmove, bit 9 gives the direction, so $4000 writes tc and $4200
    // reads it, and bit 8 adds the fd suffix. The size of an immediate follows the register: psr
    // takes one word and makes 6 bytes, tc takes a long and makes 8. In the last row the same
    // opcode and $4000 become a general coprocessor command when the model has no MMU.
    checkLines(*this, {
        {5, {0xF000, 0x2400}, {"pflusha", "pflusha", "pflusha", "pflusha", "pflusha"}, 4},
        {5, {0xF010, 0x2400}, {"pflusha", "pflusha", f010, f010, "pflusha"}, gnuWord(4)},
        {5, {0xF028, 0x2400}, {"pflusha", "pflusha", ".short $f028", ".short $f028", "pflusha"}, gnuWord(4)},
        {5, {0xF000, 0x2401}, {"pflusha", "pflusha", ".short $f000", ".short $f000", "pflusha"}, gnuWord(4)},
        {5, {0xF001, 0x9F01}, {"ptestr  DFC, D1, 7, A0", "ptestr  %DFC, %D1, 7, %A0", ".short $f001", ".short $f001", "ptestr  DFC, D1, 7, A0"}, gnuWord(4)},
        {5, {0xF010, 0x9F01}, {"ptestr  DFC, (A0), 7, A0", "ptestr  %DFC, %A0@, 7, %A0", "ptestr dfc,(a0),7,a0", "ptestr %dfc,%a0@,7,%a0", "ptestr  DFC, (A0), 7, A0"}, 4},
        {5, {0xF03D, 0x2200}, {"ploadr  SFC, ???", "ploadr  %SFC, ???", ".short $f03d", ".short $f03d", "ploadr  SFC, ???"}, gnuWord(4)},
        {5, {0xF010, 0x2208}, {"ploadr  D0, (A0)", "ploadr  %D0, %A0@", "ploadr d0,(a0)", "ploadr %d0,%a0@", "ploadr  D0, (A0)"}, 4},
        {5, {0xF010, 0x4000}, {"pmove   (A0), tc", "pmove   %A0@, %tc", "pmove (a0),tc", "pmove %a0@,%tc", "pmove   (A0), tc"}, 4},
        {5, {0xF010, 0x4200}, {"pmove   tc, (A0)", "pmove   %tc, %A0@", "pmove tc,(a0)", "pmove %tc,%a0@", "pmove   tc, (A0)"}, 4},
        {5, {0xF010, 0x4100}, {"pmovefd (A0), tc", "pmovefd %A0@, %tc", "pmovefd (a0),tc", "pmovefd %a0@,%tc", "pmovefd (A0), tc"}, 4},
        {5, {0xF000, 0x6200}, {"pmove   psr, D0", "pmove   %psr, %D0", "pmove psr,d0", "pmove %psr,%d0", "pmove   psr, D0"}, 4},
        {5, {0xF010, 0x0000}, {"pmove   ", "pmove   %", f010, f010, "pmove   "}, gnuWord(4)},
        {5, {0xF010, 0x394B}, {"pflush  D3, #$2, (A0)", "pflush  %D3, #$2, %A0@", "pflush d3,#$a,(a0)", "pflush %d3,#$a,%a0@", "pflush  D3, #$a, (A0)"}, 4},
        {5, {0xF03C, 0x2010, 0x1234, 0x5678}, {"ploadw  #$0, #$12345678", "ploadw  #$0, #$12345678", ".short $f03c", ".short $f03c", "ploadw  #$0, #$12345678"}, gnuWord(8)},
        {5, {0xF03C, 0x9010, 0x1234}, {"ptestw  #$0, #$1234, 4", "ptestw  #$0, #$1234, 4", ".short $f03c", ".short $f03c", "ptestw  #$0, #$1234, 4"}, gnuWord(6)},
        {5, {0xF03C, 0x6000, 0x1234}, {"pmove   #$1234, psr", "pmove   #$1234, %psr", "pmove #$1234,psr", "pmove #$1234,%psr", "pmove   #$1234, psr"}, 6},
        {5, {0xF03C, 0x4000, 0x1234, 0x5678}, {"pmove   #$12345678, tc", "pmove   #$12345678, %tc", "pmove #$12345678,tc", "pmove #$12345678,%tc", "pmove   #$12345678, tc"}, 8},
        {5, {0xF010, 0x2220}, {"dc.w    $f010; ILLEGAL", "dc.w    $f010; ILLEGAL", f010, f010, "dc.w $f010; ILLEGAL"}, 2},
        // The 68EC030 has no MMU: its F000 words are coprocessor 0.
        {4, {0xF010, 0x4000, 0x0000}, {"0gen    #$40000000; (2-3)", "0gen    #$40000000; (2-3)", f010, f010, "0gen    #$40000000; (2-3)"}, gnuWord(6)},
    });
}

// The opcode alone tells most of these apart, so only move16 is longer than 2 bytes. A line ends
// in (4) in the Motorola columns for the cache and move16 instructions, but not for pflush and
// ptest, and the GNU columns never show it.
TEST_F(DasmTest, CacheMmu68040AndMove16)
{
    // In the cache group bits 7-6 pick the cache, bits 4-3 the scope and bit 5 turns cinv into
    // cpush: $F4C8 is one line of bc, $F4D8 all of it, and $F400 has scope 0 and is illegal. For
    // move16, $F620 takes its second register from bits 14-12 of the next word, A1 for $9000, and
    // refuses $9001 because of its low bit. The other four forms carry a 32-bit address, hence 6
    // bytes. The alternative style writes one space after dc.w for ILLEGAL but pads it for opcode
    // 1111.
    checkLines(*this, {
        {8, {0xF4D8}, {"cinva   bc; (4)", "cinva   bc; (4)", "cinva bc", "cinva bc", "cinva   bc; (4)"}, 2},
        {8, {0xF4C8}, {"cinvl   bc, (A0); (4)", "cinvl   bc, %A0@; (4)", "cinvl bc,(a0)", "cinvl bc,%a0@", "cinvl   bc, (A0); (4)"}, 2},
        {6, {0xF408}, {"cinvl   nc, (A0); (4)", "cinvl   nc, %A0@; (4)", "cinvl nc,(a0)", "cinvl nc,%a0@", "cinvl   nc, (A0); (4)"}, 2},
        {8, {0xF400}, {"dc.w    $f400; ILLEGAL", "dc.w    $f400; ILLEGAL", ".short $f400", ".short $f400", "dc.w $f400; ILLEGAL"}, 2},
        {8, {0xF428}, {"cpushl  nc, (A0); (4)", "cpushl  nc, %A0@; (4)", "cpushl nc,(a0)", "cpushl nc,%a0@", "cpushl  nc, (A0); (4)"}, 2},
        {8, {0xF7F4}, {"dc.w    $f7f4; opcode 1111", "dc.w    $f7f4; opcode 1111", ".short $f7f4", ".short $f7f4", "dc.w    $f7f4; opcode 1111"}, 2},
        {8, {0xF620, 0x9000}, {"move16  (A0)+, (A1)+; (4)", "move16  %A0@+, %A1@+; (4)", "move16 (a0)+,(a1)+", "move16 %a0@+,%a1@+", "move16  (A0)+, (A1)+; (4)"}, 4},
        {8, {0xF620, 0x9001}, {"dc.w    $f620; ILLEGAL", "dc.w    $f620; ILLEGAL", ".short $f620", ".short $f620", "dc.w $f620; ILLEGAL"}, 2},
        {8, {0xF600, 0x0001, 0x2345}, {"move16  (A0)+, $12345; (4)", "move16  %A0@+, $12345; (4)", "move16 (a0)+,$12345", "move16 %a0@+,$12345", "move16  (A0)+, $12345; (4)"}, 6},
        {8, {0xF60E, 0x0001, 0x2345}, {"move16  $12345, (A6)+; (4)", "move16  $12345, %A6@+; (4)", "move16 $12345,(a6)+", "move16 $12345,%fp@+", "move16  $12345, (A6)+; (4)"}, 6},
        {8, {0xF617, 0x0001, 0x2345}, {"move16  (A7), $12345; (4)", "move16  %A7@, $12345; (4)", "move16 (sp),$12345", "move16 %sp@,$12345", "move16  (A7), $12345; (4)"}, 6},
        {8, {0xF619, 0x0001, 0x2345}, {"move16  $12345, (A1); (4)", "move16  $12345, %A1@; (4)", "move16 $12345,(a1)", "move16 $12345,%a1@", "move16  $12345, (A1); (4)"}, 6},
        {7, {0xF518}, {"pflusha", "pflusha", "pflusha", "pflusha", "pflusha"}, 2},
        {8, {0xF508}, {"pflush  (A0)", "pflush  %A0@", "pflush (a0)", "pflush %a0@", "pflush  (A0)"}, 2},
        {8, {0xF501}, {"pflushn (A1)", "pflushn %A1@", "pflushn (a1)", "pflushn %a1@", "pflushn (A1)"}, 2},
        {8, {0xF512}, {"pflushan", "pflushan", "pflushan", "pflushan", "pflushan"}, 2},
        {8, {0xF568}, {"ptestr  (A0)", "ptestr  %A0@", "ptestr (a0)", "ptestr %a0@", "ptestr  (A0)"}, 2},
        {8, {0xF548}, {"ptestw  (A0)", "ptestw  %A0@", "ptestw (a0)", "ptestw %a0@", "ptestw  (A0)"}, 2},
        // The 68EC040 has no MMU.
        {6, {0xF518}, {"dc.w    $f518; opcode 1111", "dc.w    $f518; opcode 1111", ".short $f518", ".short $f518", "dc.w    $f518; opcode 1111"}, 2},
    });
}
