// The data-movement family in all five syntaxes: MOVE, MOVEA, MOVEQ, MOVEM,
// MOVEP, LEA, PEA, JMP, JSR, EXG, EXT, SWAP, LINK, UNLK through the table.
#include "DasmLines.h"

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

// Checks single rows picked for their edge cases, while MoveTableCoverage below walks the whole
// opcode range. In a MOVE opcode the destination field has its register above its mode, the
// reverse of the source field: $1200 is 0001 001 000 000 000, so byte size, destination register 1
// in mode 0, source mode 0 register 0, which gives move.b D0, D1.
TEST_F(DasmTest, MoveMoveaMoveq)
{
    // A row holds the instruction words, the text for each of the five syntaxes and the length in
    // bytes, two per word consumed. The PC-relative rows rest on an instruction address of $1000:
    // the displacement counts from its own word at $1002, so $10 gives $1012 and -$2 gives $1000.
    // A byte immediate uses the low half of its word, which is why $00FF and $12FF both print $ff;
    // the third and fourth syntaxes show it signed, as -$1. The last four rows are a byte read of
    // A0, a MOVEQ with bit 8 set, a byte MOVEA and a PC-relative destination.
    checkLines(*this, {
        {0, {0x1200}, {"move.b  D0, D1", "moveb   %D0, %D1", "moveb d0,d1", "moveb %d0,%d1", "move.b  D0, D1"}, 2},
        {0, {0x103C, 0x00FF}, {"move.b  #$ff, D0", "moveb   #$ff, %D0", "moveb #-$1,d0", "moveb #-$1,%d0", "move.b  #$ff, D0"}, 4},
        {0, {0x2D18}, {"move.l  (A0)+, -(A6)", "movel   %A0@+, %A6@-", "movel (a0)+,-(a6)", "movel %a0@+,%fp@-", "move.l  (A0)+, -(A6)"}, 2},
        {0, {0x3F3A, 0x0010}, {"move.w  ($10,PC), -(A7); ($1012)", "movew   %PC@($1012), %A7@-", "movew $1012(pc),-(sp)", "movew %pc@($1012),%sp@-", "move.w  ($10,PC), -(A7); ($1012)"}, 4},
        {0, {0x337A, 0xFFFE, 0x0008}, {"move.w  (-$2,PC), ($8,A1); ($1000)", "movew   %PC@($1000), %A1@($8)", "movew $1000(pc),$8(a1)", "movew %pc@($1000),%a1@($8)", "move.w  (-$2,PC), ($8,A1); ($1000)"}, 6},
        {0, {0x21BC, 0x1234, 0x5678, 0x1010}, {"move.l  #$12345678, ($10,A0,D1.w)", "movel   #$12345678, %A0@($10,%D1:w)", "movel #$12345678,($10,a0,d1.w)", "movel #$12345678,%a0@($10,%d1:w)", "move.l  #$12345678, ($10,A0,D1.w)"}, 8},
        {0, {0x1030, 0x1000}, {"move.b  ($0,A0,D1.w), D0", "moveb   %A0@($0,%D1:w), %D0", "moveb ($0,a0,d1.w),d0", "moveb %a0@($0,%d1:w),%d0", "move.b  (A0,D1.w), D0"}, 4},
        {0, {0x31C0, 0x8240}, {"move.w  D0, $8240.w", "movew   %D0, $8240w", "movew d0,$8240", "movew %d0,$8240", "move.w  D0, $8240.w"}, 4},
        {0, {0x23F9, 0x0001, 0x2345, 0x00FF, 0x8240}, {"move.l  $12345.l, $ff8240.l", "movel   $12345l, $ff8240l", "movel $12345,$ff8240", "movel $12345,$ff8240", "move.l  $12345.l, $ff8240.l"}, 10},
        {0, {0x2248}, {"movea.l A0, A1", "moveal  %A0, %A1", "moveal a0,a1", "moveal %a0,%a1", "movea.l A0, A1"}, 2},
        {0, {0x3E6E, 0xFFFC}, {"movea.w (-$4,A6), A7", "moveaw  %A6@(-$4), %A7", "moveaw -$4(a6),sp", "moveaw %fp@(-$4),%sp", "movea.w (-$4,A6), A7"}, 4},
        {0, {0x70FF}, {"moveq   #-$1, D0", "moveq   #-$1, %D0", "moveq #-$1,d0", "moveq #-$1,%d0", "moveq   #-$1, D0"}, 2},
        {0, {0x7000}, {"moveq   #$0, D0", "moveq   #$0, %D0", "moveq #$0,d0", "moveq #$0,%d0", "moveq   #$0, D0"}, 2},
        {0, {0x7E7F}, {"moveq   #$7f, D7", "moveq   #$7f, %D7", "moveq #$7f,d7", "moveq #$7f,%d7", "moveq   #$7f, D7"}, 2},
        {0, {0x7080}, {"moveq   #-$80, D0", "moveq   #-$80, %D0", "moveq #-$80,d0", "moveq #-$80,%d0", "moveq   #-$80, D0"}, 2},
        {0, {0x103C, 0x12FF}, {"move.b  #$ff, D0", "moveb   #$ff, %D0", "moveb #-$1,d0", "moveb #-$1,%d0", "move.b  #$ff, D0"}, 4},
        {0, {0x303C, 0xFFFF}, {"move.w  #$ffff, D0", "movew   #$ffff, %D0", "movew #-$1,d0", "movew #-$1,%d0", "move.w  #$ffff, D0"}, 4},
        {0, {0x1008}, {"dc.w    $1008; ILLEGAL", "dc.w    $1008; ILLEGAL", ".short $1008", ".short $1008", "dc.w $1008; ILLEGAL"}, 2},
        {0, {0x7100}, {"dc.w    $7100; ILLEGAL", "dc.w    $7100; ILLEGAL", ".short $7100", ".short $7100", "dc.w $7100; ILLEGAL"}, 2},
        {0, {0x1040}, {"dc.w    $1040; ILLEGAL", "dc.w    $1040; ILLEGAL", ".short $1040", ".short $1040", "dc.w $1040; ILLEGAL"}, 2},
        {0, {0x15FC}, {"dc.w    $15fc; ILLEGAL", "dc.w    $15fc; ILLEGAL", ".short $15fc", ".short $15fc", "dc.w $15fc; ILLEGAL"}, 2},
    });
}

// Covers operand lists built from a mask word, and MOVEP, whose operand is always a displacement
// from an address register. The single-register masks matter most here, because the same mask
// names different registers depending on the addressing mode.
TEST_F(DasmTest, MultipleRegisterAndPeripheralMoves)
{
    // For -(An) the mask is reversed: bit 15 is D0 and bit 0 is A7. So $0001 prints A7 with opcode
    // $48A7 but D0 with $48A8, whose operand is a displacement mode. The mask sits between opcode
    // and displacement, which moves the PC base: in the $4CBA row the displacement word is at
    // $1004, and $1004 + $10 gives $1014. The third and fourth syntaxes let a range run from D7
    // into A0, so $03C0 is d6-a1 there and D6-D7/A0-A1 elsewhere. An empty mask leaves the list
    // blank, or prints #0 in those two.
    checkLines(*this, {
        {0, {0x4C90, 0x0303}, {"movem.w (A0), D0-D1/A0-A1", "movemw  %A0@, %D0-%D1/%A0-%A1", "movemw (a0),d0-d1/a0-a1", "movemw %a0@,%d0-%d1/%a0-%a1", "movem.w (A0), D0-D1/A0-A1"}, 4},
        {0, {0x48E7, 0xFFFE}, {"movem.l D0-D7/A0-A6, -(A7)", "moveml  %D0-%D7/%A0-%A6, %A7@-", "moveml d0-a6,-(sp)", "moveml %d0-%fp,%sp@-", "movem.l D0-D7/A0-A6, -(A7)"}, 4},
        {0, {0x4CDF, 0x00C0}, {"movem.l (A7)+, D6-D7", "moveml  %A7@+, %D6-%D7", "moveml (sp)+,d6-d7", "moveml %sp@+,%d6-%d7", "movem.l (A7)+, D6-D7"}, 4},
        {0, {0x0308, 0x0010}, {"movep.w ($10,A0), D1", "movepw  %A0@($10), %D1", "movepw $10(a0),d1", "movepw %a0@($10),%d1", "movep.w ($10,A0), D1"}, 4},
        {0, {0x03C9, 0xFFFE}, {"movep.l D1, (-$2,A1)", "movepl  %D1, %A1@(-$2)", "movepl d1,-$2(a1)", "movepl %d1,%a1@(-$2)", "movep.l D1, (-$2,A1)"}, 4},
        {0, {0x4CBA, 0x0003, 0x0010}, {"movem.w ($10,PC), D0-D1; ($1014)", "movemw  %PC@($1014), %D0-%D1", "movemw $1014(pc),d0-d1", "movemw %pc@($1014),%d0-%d1", "movem.w ($10,PC), D0-D1; ($1014)"}, 6},
        {0, {0x4C90, 0x0000}, {"movem.w (A0), ", "movemw  %A0@, ", "movemw (a0),#0", "movemw %a0@,#0", "movem.w (A0), "}, 4},
        {0, {0x4C90, 0x03C0}, {"movem.w (A0), D6-D7/A0-A1", "movemw  %A0@, %D6-%D7/%A0-%A1", "movemw (a0),d6-a1", "movemw %a0@,%d6-%a1", "movem.w (A0), D6-D7/A0-A1"}, 4},
        {0, {0x48A7, 0x0001}, {"movem.w A7, -(A7)", "movemw  %A7, %A7@-", "movemw sp,-(sp)", "movemw %sp,%sp@-", "movem.w A7, -(A7)"}, 4},
        {0, {0x48A7, 0x8000}, {"movem.w D0, -(A7)", "movemw  %D0, %A7@-", "movemw d0,-(sp)", "movemw %d0,%sp@-", "movem.w D0, -(A7)"}, 4},
        {0, {0x48A8, 0x0001, 0x0004}, {"movem.w D0, ($4,A0)", "movemw  %D0, %A0@($4)", "movemw d0,$4(a0)", "movemw %d0,%a0@($4)", "movem.w D0, ($4,A0)"}, 6},
        {0, {0x4CD0, 0xFFFF}, {"movem.l (A0), D0-D7/A0-A7", "moveml  %A0@, %D0-%D7/%A0-%A7", "moveml (a0),d0-sp", "moveml %a0@,%d0-%sp", "movem.l (A0), D0-D7/A0-A7"}, 4},
    });
}

// Covers instructions that compute an address without moving data from it, and those that work on
// registers alone. EXG needs a row for each of its three register pairings, since data-data,
// address-address and data-address have separate opcode patterns.
TEST_F(DasmTest, AddressJumpAndRegisterOnly)
{
    // LINK's displacement is a signed word, so the rows take both ends of the range: $7FFF stays
    // positive, while $8000 prints -$8000 and $FFF8 prints -$8. A7 becomes sp in the third and
    // fourth syntaxes, but A6 becomes %fp in the fourth alone. The zero index displacement of jmp
    // disappears in the fifth syntax and is written $0 in the others.
    checkLines(*this, {
        {0, {0x41E8, 0x0010}, {"lea     ($10,A0), A0", "lea     %A0@($10), %A0", "lea $10(a0),a0", "lea %a0@($10),%a0", "lea     ($10,A0), A0"}, 4},
        {0, {0x43FA, 0x0010}, {"lea     ($10,PC), A1; ($1012)", "lea     %PC@($1012), %A1", "lea $1012(pc),a1", "lea %pc@($1012),%a1", "lea     ($10,PC), A1; ($1012)"}, 4},
        {0, {0x4879, 0x0001, 0x2345}, {"pea     $12345.l", "pea     $12345l", "pea $12345", "pea $12345", "pea     $12345.l"}, 6},
        {0, {0x4ED0}, {"jmp     (A0)", "jmp     %A0@", "jmp (a0)", "jmp %a0@", "jmp     (A0)"}, 2},
        {0, {0x4EB8, 0x1234}, {"jsr     $1234.w", "jsr     $1234w", "jsr $1234", "jsr $1234", "jsr     $1234.w"}, 4},
        {0, {0x4EB0, 0x1804}, {"jsr     ($4,A0,D1.l)", "jsr     %A0@($4,%D1:l)", "jsr ($4,a0,d1.l)", "jsr %a0@($4,%d1:l)", "jsr     ($4,A0,D1.l)"}, 4},
        {0, {0xC141}, {"exg     D0, D1", "exg     %D0, %D1", "exg d0,d1", "exg %d0,%d1", "exg     D0, D1"}, 2},
        {0, {0xC34F}, {"exg     A1, A7", "exg     %A1, %A7", "exg a1,sp", "exg %a1,%sp", "exg     A1, A7"}, 2},
        {0, {0xC18F}, {"exg     D0, A7", "exg     %D0, %A7", "exg d0,sp", "exg %d0,%sp", "exg     D0, A7"}, 2},
        {0, {0x48C1}, {"ext.l   D1", "extl    %D1", "extl d1", "extl %d1", "ext.l   D1"}, 2},
        {0, {0x4881}, {"ext.w   D1", "extw    %D1", "extw d1", "extw %d1", "ext.w   D1"}, 2},
        {0, {0x4840}, {"swap    D0", "swap    %D0", "swap d0", "swap %d0", "swap    D0"}, 2},
        {0, {0x4E56, 0xFFF8}, {"link    A6, #-$8", "link    %A6, #-$8", "linkw a6,#-$8", "linkw %fp,#-$8", "link    A6, #-$8"}, 4},
        {0, {0x4E57, 0x7FFF}, {"link    A7, #$7fff", "link    %A7, #$7fff", "linkw sp,#$7fff", "linkw %sp,#$7fff", "link    A7, #$7fff"}, 4},
        {0, {0x4E50, 0x8000}, {"link    A0, #-$8000", "link    %A0, #-$8000", "linkw a0,#-$8000", "linkw %a0,#-$8000", "link    A0, #-$8000"}, 4},
        {0, {0x4E56, 0x0000}, {"link    A6, #$0", "link    %A6, #$0", "linkw a6,#$0", "linkw %fp,#$0", "link    A6, #$0"}, 4},
        {0, {0x4E5E}, {"unlk    A6", "unlk    %A6", "unlk a6", "unlk %fp", "unlk    A6"}, 2},
        {0, {0x4EF0, 0x1000}, {"jmp     ($0,A0,D1.w)", "jmp     %A0@($0,%D1:w)", "jmp ($0,a0,d1.w)", "jmp %a0@($0,%d1:w)", "jmp     (A0,D1.w)"}, 4},
        {0, {0x4EB8, 0x8000}, {"jsr     $8000.w", "jsr     $8000w", "jsr $8000", "jsr $8000", "jsr     $8000.w"}, 4},
    });
}

// Guards the order in which operand words are fetched. Text and length are both checked because a
// word read out of turn can shift each value after it while the mnemonic still looks right.
TEST_F(DasmTest, OperandWordsInMemoryOrder)
{
    // MOVE.L with two full-format memory-indirect operands: the source's base
    // and outer displacements come first, then the destination's; 22 bytes.
    const std::vector<u16> move = {0x21B0, 0x0133, 0x0001, 0x0000, 0x0002, 0x0000,
                                   0x0133, 0x0003, 0x0000, 0x0004, 0x0000};
    int len = 0;
    // The index word $0133 has bit 8 set, which marks the full format; it selects D0.w, a long
    // base displacement and a long outer displacement. Four words therefore follow it: $0001 $0000
    // make $10000 and $0002 $0000 make $20000.
    EXPECT_EQ(dis(move, DasmSyntax::MOTOROLA, &len),
              "move.l  ([$10000, A0, D0.w], $20000), ([$30000, A0, D0.w], $40000)");
    // One opcode word plus five words for each operand is 11 words, or 22 bytes.
    EXPECT_EQ(len, 22);
    // Repeats the same words in another syntax, so that the formatting cannot change how many
    // words are consumed.
    EXPECT_EQ(dis(move, DasmSyntax::GNU, &len), "movel ([$10000,a0,d0.w],$20000),([$30000,a0,d0.w],$40000)");
    EXPECT_EQ(len, 22);

    // MOVEM reads its mask before the operand's index word and displacements.
    EXPECT_EQ(dis({0x4CB0, 0x0003, 0x0133, 0x0001, 0x0000, 0x0002, 0x0000}, DasmSyntax::MOTOROLA, &len),
              "movem.w ([$10000, A0, D0.w], $20000), D0-D1");
    // Seven words: opcode, mask, index word and two long displacements. Had the index word been
    // taken first, $0003 would have been read as a brief index and the length would come out
    // shorter.
    EXPECT_EQ(len, 14);

    // A (d16,PC) source counts from its own word, whatever follows it.
    EXPECT_EQ(dis({0x23FA, 0x0010, 0x00FF, 0x8240}, DasmSyntax::MOTOROLA, &len),
              "move.l  ($10,PC), $ff8240.l; ($1012)");
    // Opcode, displacement and a two-word absolute address make 8 bytes. The target is still $1002
    // + $10 = $1012, although the destination's words are read before the target is printed.
    EXPECT_EQ(len, 8);
    // The letter case is a setting on the shared cpu object and stays in force for later calls, so
    // this check comes last in the test.
    cpu.setDasmLetterCase(DasmLetterCase::UPPER_CASE);
    EXPECT_EQ(dis({0x3F3A, 0x0010}), "MOVE.W  ($10,PC), -(A7); ($1012)");
}

// Tests the dispatch table directly instead of its text: an opcode counts as a data word when its
// entry equals that of $4AFC, the ILLEGAL instruction.
TEST_F(DasmTest, MoveTableCoverage)
{
    // Every MOVE, MOVEA and MOVEQ opcode the processor defines disassembles,
    // and every other word of $1000-$3FFF and $7000-$7FFF is a data word.
    for (int model : {M68000, M68010, M68020}) {
        // The model has to be set before the table is read; the expected set of opcodes is the
        // same for the three models.
        cpu.setModel(model);
        int moves = 0;
        for (u32 op = 0x1000; op < 0x4000; op++) {
            // The size code is 1 for byte, 3 for word and 2 for long; it cannot be 0 because the
            // loop starts at $1000.
            int size = (op >> 12) & 3, srcMode = (op >> 3) & 7, srcReg = op & 7;
            int dstMode = (op >> 6) & 7, dstReg = (op >> 9) & 7;
            // Mode 7 has five source forms: two absolute, two PC-relative and the immediate. An
            // address register cannot be read as a byte, so $1008 fails here with mode 1 and size
            // 1.
            bool src = srcMode < 7 ? !(srcMode == 1 && size == 1) : srcReg <= 4;
            // A destination must be alterable, which leaves the two absolute forms of mode 7. Mode
            // 1 is MOVEA and has no byte size, so $1040 is rejected.
            bool dst = dstMode < 7 ? !(dstMode == 1 && size == 1) : dstReg <= 1;
            bool valid = src && dst;
            // Counts what the predicate accepts, not what the table holds, so the total below
            // checks the predicate itself. Seven modes of eight registers give 56, plus 2 or 5
            // forms of mode 7; byte size loses the eight address registers on each side. The sum
            // is 7076 + 2650 = 9726.
            moves += valid;
            EXPECT_EQ(cpu.dasm[op] != cpu.dasm[0x4AFC], valid) << std::hex << op;
        }
        // Word and long: 58 destinations by 61 sources; byte: no An on either side.
        EXPECT_EQ(moves, 2 * 58 * 61 + 50 * 53);
        // MOVEQ requires bit 8 to be clear, so half of these 4096 words are instructions.
        for (u32 op = 0x7000; op < 0x8000; op++)
            EXPECT_EQ(cpu.dasm[op] != cpu.dasm[0x4AFC], !(op & 0x100)) << std::hex << op;
    }
}
