// The program-control and system family in all five syntaxes: branches,
// DBcc, the SR, CCR and USP moves, the system instructions, and the 68010
// and 68020 additions on their models.
#include "DasmLines.h"

#include <algorithm>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

// Targets count from the word after the opcode, $1002 here. A byte displacement in the opcode
// itself makes a 2-byte branch, and $00 in that place means that a word follows. The sum wraps at
// 32 bits: $1002 - $8000 prints as $ffff9002.
TEST_F(DasmTest, Branches)
{
    // Rows in this file start with the model, then words, text and length. $62FF on the 68000 is a
    // short branch by -1 to the odd address $1001; the alternative syntax refuses it. The GNU
    // syntaxes mark the displacement size with s or w and call the never-true loop dbf instead of
    // dbra.
    checkLines(*this, {
        {0, {0x6000, 0x0010}, {"bra     $1012", "bra     $1012", "braw $1012", "braw $1012", "bra     $1012"}, 4},
        {0, {0x6200, 0xFFF0}, {"bhi     $ff2", "bhi     $ff2", "bhiw $ff2", "bhiw $ff2", "bhi     $ff2"}, 4},
        {0, {0x6210}, {"bhi     $1012", "bhi     $1012", "bhis $1012", "bhis $1012", "bhi     $1012"}, 2},
        {0, {0x62FF}, {"bhi     $1001", "bhi     $1001", "bhis $1001", "bhis $1001", "dc.w $62ff; ILLEGAL"}, 2},
        {0, {0x61FE}, {"bsr     $1000", "bsr     $1000", "bsrs $1000", "bsrs $1000", "bsr     $1000"}, 2},
        {0, {0x51C8, 0xFFFE}, {"dbra    D0, $1000", "dbra    %D0, $1000", "dbf d0,$1000", "dbf %d0,$1000", "dbra    D0, $1000"}, 4},
        {0, {0x56CB, 0x0010}, {"dbne    D3, $1012", "dbne    %D3, $1012", "dbne d3,$1012", "dbne %d3,$1012", "dbne    D3, $1012"}, 4},
        {0, {0x50CF, 0x8000}, {"dbt     D7, $ffff9002", "dbt     %D7, $ffff9002", "dbt d7,$ffff9002", "dbt %d7,$ffff9002", "dbt     D7, $ffff9002"}, 4},
        {0, {0x6F80}, {"ble     $f82", "ble     $f82", "bles $f82", "bles $f82", "ble     $f82"}, 2},
    });
}

// An immediate for the CCR is cut to its low byte in the Motorola, MIT and alternative syntaxes,
// while the GNU ones show the whole word signed: $FF1F is $1f in the former and -$e1 in the
// latter. For the SR the whole word counts everywhere, $f8ff or -$701. STOP prints its word signed
// in all five.
TEST_F(DasmTest, StatusRegisterMovesAndSystemControl)
{
    // Bit 3 of the USP moves gives the direction: set in $4E68, from USP to A0, and clear in
    // $4E60. The alternative syntax writes the status moves without a size.
    checkLines(*this, {
        {0, {0x44C0}, {"move.w  D0, CCR", "movew   %D0, %CCR", "movew d0,ccr", "movew %d0,%ccr", "move    D0, CCR"}, 2},
        {0, {0x44FC, 0xFF80}, {"move.w  #$80, CCR", "movew   #$80, %CCR", "movew #-$80,ccr", "movew #-$80,%ccr", "move    #$80, CCR"}, 4},
        {0, {0x40E7}, {"move.w  SR, -(A7)", "movew   %SR, %A7@-", "movew sr,-(sp)", "movew %sr,%sp@-", "move    SR, -(A7)"}, 2},
        {0, {0x46FC, 0x2700}, {"move.w  #$2700, SR", "movew   #$2700, %SR", "movew #$2700,sr", "movew #$2700,%sr", "move    #$2700, SR"}, 4},
        {0, {0x4E68}, {"move    USP, A0", "move    %USP, %A0", "movel usp,a0", "movel %usp,%a0", "move    USP, A0"}, 2},
        {0, {0x4E60}, {"move    A0, USP", "move    %A0, %USP", "movel a0,usp", "movel %a0,%usp", "move    A0, USP"}, 2},
        {0, {0x4E72, 0x2700}, {"stop    #$2700", "stop    #$2700", "stop #$2700", "stop #$2700", "stop    #$2700"}, 4},
        {0, {0x4E4F}, {"trap    #$f", "trap    #$f", "trap #$f", "trap #$f", "trap    #$f"}, 2},
        {0, {0x4E75}, {"rts", "rts", "rts", "rts", "rts"}, 2},
        {0, {0x4E71}, {"nop", "nop", "nop", "nop", "nop"}, 2},
        {0, {0x4E70}, {"reset", "reset", "reset", "reset", "reset"}, 2},
        {0, {0x4E73}, {"rte", "rte", "rte", "rte", "rte"}, 2},
        {0, {0x4E77}, {"rtr", "rtr", "rtr", "rtr", "rtr"}, 2},
        {0, {0x4E76}, {"trapv", "trapv", "trapv", "trapv", "trapv"}, 2},
        {0, {0x46FC, 0xF8FF}, {"move.w  #$f8ff, SR", "movew   #$f8ff, %SR", "movew #-$701,sr", "movew #-$701,%sr", "move    #$f8ff, SR"}, 4},
        {0, {0x44FC, 0xFF1F}, {"move.w  #$1f, CCR", "movew   #$1f, %CCR", "movew #-$e1,ccr", "movew #-$e1,%ccr", "move    #$1f, CCR"}, 4},
        {0, {0x4E72, 0x8000}, {"stop    #-$8000", "stop    #-$8000", "stop #-$8000", "stop #-$8000", "stop    #-$8000"}, 4},
        {0, {0x4E40}, {"trap    #$0", "trap    #$0", "trap #$0", "trap #$0", "trap    #$0"}, 2},
        {0, {0x44FA, 0x0010}, {"move.w  ($10,PC), CCR; ($1012)", "movew   %PC@($1012), %CCR", "movew $1012(pc),ccr", "movew %pc@($1012),%ccr", "move    ($10,PC), CCR; ($1012)"}, 4},
        {0, {0x40EF, 0x0004}, {"move.w  SR, ($4,A7)", "movew   %SR, %A7@($4)", "movew sr,$4(sp)", "movew %sr,%sp@($4)", "move    SR, ($4,A7)"}, 4},
    });
}

// MOVEC packs the general register into the top four bits of its second word, bit 15 choosing an
// address register, and the control register number into the low twelve: $F800 is A7 and $800, the
// USP. For MOVES, bit 11 set means from register to memory, so $0800 writes D0 and $8000 reads
// into A0.
TEST_F(DasmTest, SystemRegisterMoves)
{
    // An unknown control register does not refuse the line: it prints as INVALID or as its number,
    // and still takes 4 bytes. Where the syntaxes disagree on the size, a row lists one length per
    // syntax. The alternative one writes MOVES even on model 0 or with low bits set, so it expects
    // 4 where the others expect 2.
    checkLines(*this, {
        {1, {0x4E7A, 0x0801}, {"movec   VBR, D0; (1+)", "movec   %VBR, %D0; (1+)", "movec vbr,d0", "movec %vbr,%d0", "movec   VBR, D0; (1+)"}, 4},
        {1, {0x4E7A, 0x0008}, {"movec   INVALID, D0; (?)", "movec   INVALID, %D0; (?)", "movec $8,d0", "movec $8,%d0", "movec   $8, D0; (?)"}, 4},
        {3, {0x4E7B, 0x1802}, {"movec   D1, CAAR; (2,3)", "movec   %D1, %CAAR; (2,3)", "movec d1,caar", "movec %d1,%caar", "movec   D1, CAAR; (2,3)"}, 4},
        {1, {0x4E7B, 0xF800}, {"movec   A7, USP; (1+)", "movec   %A7, %USP; (1+)", "movec sp,usp", "movec %sp,%usp", "movec   A7, USP; (1+)"}, 4},
        {3, {0x4E7A, 0xE002}, {"movec   CACR, A6; (2+)", "movec   %CACR, %A6; (2+)", "movec cacr,a6", "movec %cacr,%fp", "movec   CACR, A6; (2+)"}, 4},
        {8, {0x4E7A, 0x2807}, {"movec   SRP, D2; (4+)", "movec   %SRP, %D2; (4+)", "movec srp,d2", "movec %srp,%d2", "movec   SRP, D2; (4+)"}, 4},
        {1, {0x0E90, 0x0800}, {"moves.l D0, (A0); (1+)", "movesl  %D0, %A0@; (1+)", "movesl d0,(a0)", "movesl %d0,%a0@", "moves.l D0, (A0); (1+)"}, 4},
        {0, {0x0E90, 0x0800}, {"dc.w    $0e90; ILLEGAL", "dc.w    $0e90; ILLEGAL", ".short $e90", ".short $e90", "moves.l D0, (A0); (1+)"}, {2, 2, 2, 2, 4}},
        {3, {0x0E90, 0x0801}, {"dc.w    $0e90; ILLEGAL", "dc.w    $0e90; ILLEGAL", ".short $e90", ".short $e90", "moves.l D0, (A0); (1+)"}, {2, 2, 2, 2, 4}},
        {1, {0x0E50, 0x8000}, {"moves.w (A0), A0; (1+)", "movesw  %A0@, %A0; (1+)", "movesw (a0),a0", "movesw %a0@,%a0", "moves.w (A0), A0; (1+)"}, 4},
        {1, {0x0E69, 0x1000, 0x0010}, {"moves.w ($10,A1), D1; (1+)", "movesw  %A1@($10), %D1; (1+)", "movesw $10(a1),d1", "movesw %a1@($10),%d1", "moves.w ($10,A1), D1; (1+)"}, 6},
        {1, {0x0E39, 0xF800, 0x00FF, 0x8800}, {"moves.b A7, $ff8800.l; (1+)", "movesb  %A7, $ff8800l; (1+)", "movesb sp,$ff8800", "movesb %sp,$ff8800", "moves.b A7, $ff8800.l; (1+)"}, 8},
        {1, {0x0E39, 0xF800, 0x00FF, 0x8801}, {"moves.b A7, $ff8801.l; (1+)", "movesb  %A7, $ff8801l; (1+)", "movesb sp,$ff8801", "movesb %sp,$ff8801", "moves.b A7, $ff8801.l; (1+)"}, 8},
        {1, {0x42C3}, {"move.w  CCR, D3", "movew   %CCR, %D3", "movew ccr,d3", "movew %ccr,%d3", "move    CCR, D3; (1+)"}, 2},
        {1, {0x42E7}, {"move.w  CCR, -(A7)", "movew   %CCR, %A7@-", "movew ccr,-(sp)", "movew %ccr,%sp@-", "move    CCR, -(A7); (1+)"}, 2},
        {1, {0x42F8, 0x1234}, {"move.w  CCR, $1234.w", "movew   %CCR, $1234w", "movew ccr,$1234", "movew %ccr,$1234", "move    CCR, $1234.w; (1+)"}, 4},
    });
}

// The long branches take a 32-bit displacement, still counted from $1002: $FFFFE000 is -$2000 and
// leads to $fffff002. Bit 3 of RTM chooses between data and address register, as $06C3 and $06C9
// show.
TEST_F(DasmTest, ExtendedProgramControl)
{
    // The CALLM argument is a byte, signed in the GNU syntaxes, so $80 becomes -$80 there. Its
    // PC-relative operand lies behind the argument word, which moves the target to $1014.
    checkLines(*this, {
        {1, {0x484F}, {"bkpt    #$7", "bkpt    #$7", "bkpt $7", "bkpt $7", "bkpt    #7; (1+)"}, 2},
        {1, {0x4848}, {"bkpt    #$0", "bkpt    #$0", "bkpt $0", "bkpt $0", "bkpt    #0; (1+)"}, 2},
        {1, {0x4E74, 0xFFFC}, {"rtd     #-$4; (1+)", "rtd     #-$4; (1+)", "rtd #-$4", "rtd #-$4", "rtd     #-$4; (1+)"}, 4},
        {3, {0x60FF, 0x0000, 0x0100}, {"bra     $1102; (2+)", "bra     $1102; (2+)", "bral $1102", "bral $1102", "bra     $1102; (2+)"}, 6},
        {3, {0x61FF, 0xFFFF, 0xE000}, {"bsr     $fffff002; (2+)", "bsr     $fffff002; (2+)", "bsrl $fffff002", "bsrl $fffff002", "bsr     $fffff002; (2+)"}, 6},
        {3, {0x67FF, 0x0000, 0x0010}, {"beq     $1012; (2+)", "beq     $1012; (2+)", "beql $1012", "beql $1012", "beq     $1012; (2+)"}, 6},
        {3, {0x06D0, 0x0080}, {"callm   #$80, (A0); (2)", "callm   #$80, %A0@; (2)", "callm #-$80,(a0)", "callm #-$80,%a0@", "callm   #$80, (A0); (2)"}, 4},
        {3, {0x06FA, 0x0005, 0x0010}, {"callm   #$5, ($10,PC); (2); ($1014)", "callm   #$5, %PC@($1014); (2)", "callm #$5,$1014(pc)", "callm #$5,%pc@($1014)", "callm   #$5, ($10,PC); (2); ($1014)"}, 6},
        {3, {0x06C9}, {"rtm     A1; (2)", "rtm     %A1; (2)", "rtm a1", "rtm %a1", "rtm     A1; (2)"}, 2},
        {3, {0x06C3}, {"rtm     D3; (2)", "rtm     %D3; (2)", "rtm d3", "rtm %d3", "rtm     D3; (2)"}, 2},
        {3, {0x49C2}, {"extb.l  D2; (2+)", "extbl   %D2; (2+)", "extbl d2", "extbl %d2", "extb.l  D2; (2+)"}, 2},
        {3, {0x480E, 0xFFFF, 0xFFF8}, {"link    A6, #-$8; (2+)", "link    %A6, #-$8; (2+)", "linkl a6,#-$8", "linkl %fp,#-$8", "link    A6, #-$8; (2+)"}, 6},
    });
}

// The low three bits tell what follows: 2 is a word, 3 a long and 4 nothing. Without an operand
// the mnemonic is still padded to its column in the Motorola and MIT lines, which explains the
// blanks before the semicolon. The GNU syntaxes add w or l when there is an operand.
TEST_F(DasmTest, ConditionalTraps)
{
    checkLines(*this, {
        {3, {0x57FA, 0x0010}, {"trapeq  #$10; (2+)", "trapeq  #$10; (2+)", "trapeqw #$10", "trapeqw #$10", "trapeq  #$10; (2+)"}, 4},
        {3, {0x50FC}, {"trapt   ; (2+)", "trapt   ; (2+)", "trapt", "trapt", "trapt   ; (2+)"}, 2},
        {3, {0x51FA, 0xFFFF}, {"trapf   #$ffff; (2+)", "trapf   #$ffff; (2+)", "trapfw #-$1", "trapfw #-$1", "trapf   #$ffff; (2+)"}, 4},
        {3, {0x56FB, 0x8000, 0x0000}, {"trapne  #$80000000; (2+)", "trapne  #$80000000; (2+)", "trapnel #-$80000000", "trapnel #-$80000000", "trapne  #$80000000; (2+)"}, 6},
        {3, {0x5FFC}, {"traple  ; (2+)", "traple  ; (2+)", "traple", "traple", "traple  ; (2+)"}, 2},
    });
}

TEST_F(DasmTest, ModelsDecideWhichFormsExist)
{
    // One opcode with its extension words. Models that are tried but not listed must give a data
    // word.
    struct Case {
        std::vector<u16> words;
        std::vector<int> models; // the models on which the opcode is an instruction
    };
    const std::vector<Case> cases = {
        {{0x4E7A, 0x0801}, {1, 2, 3, 5, 8}},  // MOVEC
        {{0x42C3}, {1, 2, 3, 5, 8}},          // MOVE from CCR
        {{0x484F}, {1, 2, 3, 5, 8}},          // BKPT
        {{0x4E74, 0x0004}, {1, 2, 3, 5, 8}},  // RTD
        {{0x49C2}, {2, 3, 5, 8}},             // EXTB.L
        {{0x480E, 0x0000, 0x0008}, {2, 3, 5, 8}}, // LINK.L
        {{0x57FC}, {2, 3, 5, 8}},             // TRAPEQ
        {{0x06D0, 0x0001}, {2, 3}},           // CALLM
        {{0x06C9}, {2, 3}},                   // RTM
    };
    for (const auto &c : cases) {
        for (int model : {0, 1, 2, 3, 5, 8}) {
            cpu.setModel(model);
            bool expected = std::find(c.models.begin(), c.models.end(), model) != c.models.end();
            // rfind with position 0 can match at the start only, so the comparison is true when
            // the line does not begin with "dc.w", that is, when the opcode was decoded.
            EXPECT_EQ(dis(c.words).rfind("dc.w", 0) != 0, expected) << std::hex << c.words[0] << " model " << model;
        }
    }

    // $62FF: a short branch to addr + 1 on the 68000 and 68010, the long form from the 68020 on.
    int len = 0;
    // The same three words serve both models. On the 68010 the two trailing words stay unread, so
    // the length is 2; on the 68020 they are the displacement $10, giving $1002 + $10 = $1012 and
    // 6 bytes.
    cpu.setModel(M68010);
    EXPECT_EQ(dis({0x62FF, 0x0000, 0x0010}, DasmSyntax::GNU, &len), "bhis $1001");
    EXPECT_EQ(len, 2);
    cpu.setModel(M68020);
    EXPECT_EQ(dis({0x62FF, 0x0000, 0x0010}, DasmSyntax::GNU, &len), "bhil $1012");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(dis({0x62FF, 0x0000, 0x0010}, DasmSyntax::MOTOROLA_ALT, &len), "bhi     $1012; (2+)");
    EXPECT_EQ(len, 6);
}

TEST_F(DasmTest, NumberFormatsOfSystemOperands)
{
    // One format object is changed step by step, so settings carry over between the blocks unless
    // they are assigned again. Changes take effect with the next setNumberFormat call.
    DasmNumberFormat f;
    f.prefix = "0x";
    cpu.setNumberFormat(cpu.instrStyle, f);
    cpu.setModel(M68010);
    // BKPT in the alternative syntax keeps its vector in plain decimal.
    EXPECT_EQ(dis({0x484F}), "bkpt    #0x7");
    EXPECT_EQ(dis({0x484F}, DasmSyntax::MOTOROLA_ALT), "bkpt    #7; (1+)");
    EXPECT_EQ(dis({0x484F}, DasmSyntax::GNU), "bkpt 0x7");
    EXPECT_EQ(dis({0x4E7A, 0x0008}, DasmSyntax::GNU), "movec 0x8,d0");

    f.prefix = "$";
    // The "$" prefix is set but does not appear, as decimal numbers are written without one.
    f.radix = 10;
    cpu.setNumberFormat(cpu.instrStyle, f);
    EXPECT_EQ(dis({0x4E72, 0x2700}), "stop    #9984");
    EXPECT_EQ(dis({0x4E4F}), "trap    #15");
    // Branch targets are unsigned addresses: $ffff9002 prints as 4294938626, not as a negative
    // number.
    EXPECT_EQ(dis({0x50CF, 0x8000}), "dbt     D7, 4294938626");
    cpu.setModel(M68020);
    EXPECT_EQ(dis({0x51FA, 0xFFFF}), "trapf   #65535; (2+)");
    // The same word is 65535 in the Motorola line above and -1 here, so the choice of sign belongs
    // to the syntax and not to the radix.
    EXPECT_EQ(dis({0x51FA, 0xFFFF}, DasmSyntax::GNU), "trapfw #-1");
    EXPECT_EQ(dis({0x06D0, 0x0080}, DasmSyntax::GNU), "callm #-128,(a0)");

    f.radix = 16;
    // Radix 16 is restored first, because in radix 10 a zero has no prefix anyway and the flag
    // would show no effect.
    f.plainZero = true;
    cpu.setNumberFormat(cpu.instrStyle, f);
    EXPECT_EQ(dis({0x4E40}), "trap    #0");
    EXPECT_EQ(dis({0x7000}), "moveq   #0, D0");
}

TEST_F(DasmTest, MovesReadsItsWordBeforeTheOperand)
{
    // The operand's pc is the MOVES word: an indexed operand's words follow it.
    cpu.setModel(M68010);
    int len = 0;
    // $0800 is the MOVES word, from D0 to memory, and $1804 the index word with D1.l and
    // displacement 4. Reading them in the other order would give another register and another
    // index.
    EXPECT_EQ(dis({0x0EB0, 0x0800, 0x1804}, DasmSyntax::MOTOROLA, &len), "moves.l D0, ($4,A0,D1.l); (1+)");
    EXPECT_EQ(len, 6);
    // A refused form consumes nothing, so the operand words are the next instructions.
    EXPECT_EQ(dis({0x0EB0, 0x0801, 0x1804}, DasmSyntax::GNU, &len), ".short $eb0");
    EXPECT_EQ(len, 2);
}

TEST_F(DasmTest, MovesAsksTheDisassemblerModel)
{
    // The check follows the model the table is built for, not the one that runs.
    int len = 0;
    // The first argument is the model that runs, the second the one used for disassembly. They are
    // given opposite values in the two halves, so following the wrong one fails both.
    cpu.setModel(M68000, M68010);
    EXPECT_EQ(dis({0x0E90, 0x0800}, DasmSyntax::MOTOROLA, &len), "moves.l D0, (A0); (1+)");
    EXPECT_EQ(len, 4);
    cpu.setModel(M68010, M68000);
    EXPECT_EQ(dis({0x0E90, 0x0800}, DasmSyntax::MOTOROLA, &len), "dc.w    $0e90; ILLEGAL");
    EXPECT_EQ(len, 2);
    // The alternative syntax does not ask for the model here, even though the table is the one for
    // the 68000.
    EXPECT_EQ(dis({0x0E90, 0x0800}, DasmSyntax::MOTOROLA_ALT, &len), "moves.l D0, (A0); (1+)");
    EXPECT_EQ(len, 4);
}
