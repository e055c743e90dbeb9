// The arithmetic family in all five syntaxes: example lines and lengths
// through the table, the 68020 forms on the 68020 models, the refused
// encodings and the model checks when handlers are called directly.
#include "DasmTestUtil.h"

#include <cstring>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

namespace {

// One expected disassembly. The first entry of words is the opcode and the rest are its extension
// words; model is the number given to setModel. text is indexed in the order of kSyntaxes:
// Motorola, MIT, GNU, GNU_MIT, alternative Motorola. Lengths are in bytes and count the opcode, so
// a row with five words that are all consumed expects 10.
struct Line {
    std::vector<u16> words;
    int model;
    PerSyntax text;
    int length;
    // Zero can mean "same as length" because even a refused form covers the 2 bytes of its opcode.
    // Rows set it to 2 where the GNU syntaxes fall back to a .short of the opcode while the others
    // go on to decode the extension words. As the last member with a default, it can be left out
    // of a row's braces.
    int gnuLength = 0; // GNU and GNU_MIT, when they refuse the form (0: as length)
};

// Disassembles each row in the five syntaxes and compares text and byte count. The model is set
// per row and not restored, so dis calls that follow in the same test run on the model of the last
// row. Keep that in mind when appending a row to a table with further checks after it. The EXPECT
// macros do not stop the loop, so one run reports all mismatches.
void checkLines(DasmTest &t, const std::vector<Line> &lines)
{
    for (const auto &l : lines) {
        t.cpu.setModel(l.model);
        for (int s = 0; s < 5; s++) {
            int len = 0;
            std::string text = t.dis(l.words, kSyntaxes[s], &len);
            // The && binds tighter than the ?:, so gnuLength counts only in syntaxes 2 and 3 and
            // only when it is not zero. For opcode $4C68 this gives 2 in those two and 6 in the
            // other three.
            int want = (s == 2 || s == 3) && l.gnuLength ? l.gnuLength : l.length;
            // std::hex stays in force for the rest of the message, so the opcode appears as it is
            // written in the table. The syntax index is below 5 and reads the same in hex.
            EXPECT_EQ(text, l.text[s]) << std::hex << "opcode " << l.words[0] << " syntax " << s;
            EXPECT_EQ(len, want) << std::hex << "opcode " << l.words[0] << " syntax " << s;
        }
    }
}

} // namespace

// In the two-register forms the source register sits in bits 2-0 and the destination in bits 11-9,
// so the low field is printed first. $C101 has 1 in the low field and 0 in the high one, which
// gives D1, D0. Bit 3 switches from data registers to the memory form: predecrement for ABCD,
// SBCD, ADDX and SUBX, while CMPM uses postincrement.
TEST_F(DasmTest, BcdExtendedAndCompareMemory)
{
    // The absolute NBCD row shows how the size of an address is marked: ".l" in the Motorola
    // syntaxes, a bare "l" in MIT and nothing in the GNU ones. The SUBX row shows the stack
    // pointer, which the GNU syntaxes spell sp where the others keep A7.
    checkLines(*this, {
        {{0xC101}, 0, {"abcd    D1, D0", "abcd    %D1, %D0", "abcd d1,d0", "abcd %d1,%d0", "abcd    D1, D0"}, 2},
        {{0x8109}, 0, {"sbcd    -(A1), -(A0)", "sbcd    %A1@-, %A0@-", "sbcd -(a1),-(a0)", "sbcd %a1@-,%a0@-",
                       "sbcd    -(A1), -(A0)"}, 2},
        {{0xD342}, 0, {"addx.w  D2, D1", "addxw   %D2, %D1", "addxw d2,d1", "addxw %d2,%d1", "addx.w  D2, D1"}, 2},
        {{0x938F}, 1, {"subx.l  -(A7), -(A1)", "subxl   %A7@-, %A1@-", "subxl -(sp),-(a1)", "subxl %sp@-,%a1@-",
                       "subx.l  -(A7), -(A1)"}, 2},
        {{0xB549}, 0, {"cmpm.w  (A1)+, (A2)+", "cmpmw   %A1@+, %A2@+", "cmpmw (a1)+,(a2)+", "cmpmw %a1@+,%a2@+",
                       "cmpm.w  (A1)+, (A2)+"}, 2},
        {{0x4839, 0x00FC, 0x0000}, 0, {"nbcd    $fc0000.l", "nbcd    $fc0000l", "nbcd $fc0000", "nbcd $fc0000",
                                       "nbcd    $fc0000.l"}, 6},
        {{0x4828, 0x0010}, 0, {"nbcd    ($10,A0)", "nbcd    %A0@($10)", "nbcd $10(a0)", "nbcd %a0@($10)",
                               "nbcd    ($10,A0)"}, 4},
        {{0x4806}, 0, {"nbcd    D6", "nbcd    %D6", "nbcd d6", "nbcd %d6", "nbcd    D6"}, 2},
    });
    // By default the mnemonic is lower case and the Motorola and MIT registers are upper case,
    // while the GNU syntaxes are all lower case. Forcing a case must therefore be seen in both
    // parts of the line: upper case changes the GNU_MIT registers too, and lower case further down
    // changes the MIT ones.
    cpu.setDasmLetterCase(DasmLetterCase::UPPER_CASE);
    EXPECT_EQ(dis({0xC101}), "ABCD    D1, D0");
    EXPECT_EQ(dis({0xC101}, DasmSyntax::GNU_MIT), "ABCD %D1,%D0");
    cpu.setDasmLetterCase(DasmLetterCase::LOWER_CASE);
    // MIT is used here because its registers are upper case by default, so %d2 proves that the
    // setting reached them. A GNU line would look the same with or without it.
    EXPECT_EQ(dis({0xD342}, DasmSyntax::MIT), "addxw   %d2, %d1");
}

// Bits 8-6 select size and direction. $D441 has 001 there, a word add into the data register, and
// $9111 has 100, a byte subtract from D0 into memory. The patterns 011 and 111 are the address
// register forms with word and long size, as in $9ECF (SUBA.W) and $D1C9 (ADDA.L).
TEST_F(DasmTest, AddSubAndAddressForms)
{
    // A byte immediate takes the low half of its extension word: $12FF yields $ff, and the $12 has
    // no effect. The Motorola and MIT lines show ADD immediates unsigned, the GNU ones signed,
    // hence -$1. PC-relative targets count from the extension word: with the opcode at $1000, that
    // word is at $1002 and -2 leads back to $1000. $D008 would be a byte read of an address
    // register, which does not exist, whereas the word form $D048 is valid.
    checkLines(*this, {
        {{0xD441}, 0, {"add.w   D1, D2", "addw    %D1, %D2", "addw d1,d2", "addw %d1,%d2", "add.w   D1, D2"}, 2},
        {{0x9111}, 0, {"sub.b   D0, (A1)", "subb    %D0, %A1@", "subb d0,(a1)", "subb %d0,%a1@", "sub.b   D0, (A1)"}, 2},
        {{0xD1C9}, 0, {"adda.l  A1, A0", "addal   %A1, %A0", "addal a1,a0", "addal %a1,%a0", "adda.l  A1, A0"}, 2},
        {{0x9ECF}, 0, {"suba.w  A7, A7", "subaw   %A7, %A7", "subaw sp,sp", "subaw %sp,%sp", "suba.w  A7, A7"}, 2},
        {{0xD0BC, 0x1234, 0x5678}, 0, {"add.l   #$12345678, D0", "addl    #$12345678, %D0", "addl #$12345678,d0",
                                       "addl #$12345678,%d0", "add.l   #$12345678, D0"}, 6},
        {{0xD03C, 0x12FF}, 0, {"add.b   #$ff, D0", "addb    #$ff, %D0", "addb #-$1,d0", "addb #-$1,%d0",
                               "add.b   #$ff, D0"}, 4},
        {{0x9A7A, 0xFFFE}, 0, {"sub.w   (-$2,PC), D5; ($1000)", "subw    %PC@($1000), %D5", "subw $1000(pc),d5",
                               "subw %pc@($1000),%d5", "sub.w   (-$2,PC), D5; ($1000)"}, 4},
        {{0xDDB0, 0x2810}, 0, {"add.l   D6, ($10,A0,D2.l)", "addl    %D6, %A0@($10,%D2:l)", "addl d6,($10,a0,d2.l)",
                               "addl %d6,%a0@($10,%d2:l)", "add.l   D6, ($10,A0,D2.l)"}, 4},
        {{0xD008}, 0, {"dc.w    $d008; ILLEGAL", "dc.w    $d008; ILLEGAL", ".short $d008", ".short $d008",
                       "dc.w $d008; ILLEGAL"}, 2},
        {{0xD048}, 0, {"add.w   A0, D0", "addw    %A0, %D0", "addw a0,d0", "addw %a0,%d0", "add.w   A0, D0"}, 2},
    });
}

// Unlike ADD with an immediate source, ADDI and SUBI print their immediate signed in all five
// syntaxes, so $00FF as a byte is -$1 everywhere. The quick forms hold their value in bits 11-9,
// where 000 stands for 8: $514F has 000 and prints 8, and $5E98 has 111 and prints 7.
TEST_F(DasmTest, ImmediateAndQuickForms)
{
    // The immediate comes before the words of the destination. In the $06B9 row, $0000 $0001 is
    // the value 1 and $00FF $8000 the address $ff8000, 10 bytes with the opcode. Reading them in
    // the other order would swap the two operands. The alternative syntax writes quick values as
    // plain decimal, #8 instead of #$8. $5208 is a byte ADDQ to an address register and is
    // refused.
    checkLines(*this, {
        {{0x0680, 0x1234, 0x5678}, 0, {"addi.l  #$12345678, D0", "addil   #$12345678, %D0", "addil #$12345678,d0",
                                       "addil #$12345678,%d0", "addi.l  #$12345678, D0"}, 6},
        {{0x0601, 0x00FF}, 0, {"addi.b  #-$1, D1", "addib   #-$1, %D1", "addib #-$1,d1", "addib #-$1,%d1",
                               "addi.b  #-$1, D1"}, 4},
        {{0x0401, 0x1280}, 0, {"subi.b  #-$80, D1", "subib   #-$80, %D1", "subib #-$80,d1", "subib #-$80,%d1",
                               "subi.b  #-$80, D1"}, 4},
        {{0x0640, 0x8000}, 0, {"addi.w  #-$8000, D0", "addiw   #-$8000, %D0", "addiw #-$8000,d0", "addiw #-$8000,%d0",
                               "addi.w  #-$8000, D0"}, 4},
        {{0x06B9, 0x0000, 0x0001, 0x00FF, 0x8000}, 0,
         {"addi.l  #$1, $ff8000.l", "addil   #$1, $ff8000l", "addil #$1,$ff8000", "addil #$1,$ff8000",
          "addi.l  #$1, $ff8000.l"}, 10},
        {{0x04B0, 0xFFFF, 0xFFFF, 0x1804}, 0,
         {"subi.l  #-$1, ($4,A0,D1.l)", "subil   #-$1, %A0@($4,%D1:l)", "subil #-$1,($4,a0,d1.l)",
          "subil #-$1,%a0@($4,%d1:l)", "subi.l  #-$1, ($4,A0,D1.l)"}, 8},
        {{0x514F}, 0, {"subq.w  #$8, A7", "subqw   #$8, %A7", "subqw #$8,sp", "subqw #$8,%sp", "subq.w  #8, A7"}, 2},
        {{0x5E98}, 0, {"addq.l  #$7, (A0)+", "addql   #$7, %A0@+", "addql #$7,(a0)+", "addql #$7,%a0@+",
                       "addq.l  #7, (A0)+"}, 2},
        {{0x5078, 0x0100}, 0, {"addq.w  #$8, $100.w", "addqw   #$8, $100w", "addqw #$8,$100", "addqw #$8,$100",
                               "addq.w  #8, $100.w"}, 4},
        {{0x5208}, 0, {"dc.w    $5208; ILLEGAL", "dc.w    $5208; ILLEGAL", ".short $5208", ".short $5208",
                       "dc.w $5208; ILLEGAL"}, 2},
    });
    // The quick value in radix 10 and a zero immediate without its prefix.
    DasmNumberFormat dec;
    // Radix 10 also drops the "$", so the first and the last syntax agree on #8 here, although
    // they differ in the hexadecimal row above.
    dec.radix = 10;
    cpu.setNumberFormat(cpu.instrStyle, dec);
    const PerSyntax quick8 = {"subq.w  #8, A7", "subqw   #8, %A7", "subqw #8,sp", "subqw #8,%sp", "subq.w  #8, A7"};
    // The syntax is passed on each call, while the number format was set once. The loop thus also
    // checks that the format survives a change of syntax.
    for (int s = 0; s < 5; s++) EXPECT_EQ(dis({0x514F}, kSyntaxes[s]), quick8[s]) << s;
    // The sign is applied before the radix: $FFFFFFFF as a long immediate is -1, not 4294967295.
    EXPECT_EQ(dis({0x0680, 0xFFFF, 0xFFFF}, DasmSyntax::GNU), "addil #-1,d0");
    DasmNumberFormat plain;
    // Without this flag a zero is written with its prefix, as $0. The format is a new object, so
    // its other fields have their defaults again and radix 10 is not carried over from dec.
    plain.plainZero = true;
    cpu.setNumberFormat(cpu.instrStyle, plain);
    EXPECT_EQ(dis({0x0640, 0x0000}), "addi.w  #0, D0");
}

// Bits 7-6 give the size of these one-operand instructions: $4A00 is a byte test, $4A48 a word
// test and $4A8E a long one. Address registers are refused by NEG ($4448) on the 68000, but TST
// accepts them in word and long size from the 68020 on.
TEST_F(DasmTest, NegateClearAndTest)
{
    // The note (2+) names the first model family with the form and appears in the Motorola, MIT
    // and alternative lines, not in the GNU ones. When there is a PC-relative target as well, the
    // Motorola lines put it after the model note; MIT writes the target inside the operand and
    // needs no second note. GNU_MIT prints A6 as %fp, plain GNU as a6. A refused form has length
    // 2, so its extension word is left to be decoded as the next line.
    checkLines(*this, {
        {{0x4483}, 0, {"neg.l   D3", "negl    %D3", "negl d3", "negl %d3", "neg.l   D3"}, 2},
        {{0x4040}, 0, {"negx.w  D0", "negxw   %D0", "negxw d0", "negxw %d0", "negx.w  D0"}, 2},
        {{0x4618}, 0, {"not.b   (A0)+", "notb    %A0@+", "notb (a0)+", "notb %a0@+", "not.b   (A0)+"}, 2},
        {{0x466E, 0xFFF0}, 0, {"not.w   (-$10,A6)", "notw    %A6@(-$10)", "notw -$10(a6)", "notw %fp@(-$10)",
                               "not.w   (-$10,A6)"}, 4},
        {{0x40B9, 0x0001, 0x0000}, 0, {"negx.l  $10000.l", "negxl   $10000l", "negxl $10000", "negxl $10000",
                                       "negx.l  $10000.l"}, 6},
        {{0x4448}, 0, {"dc.w    $4448; ILLEGAL", "dc.w    $4448; ILLEGAL", ".short $4448", ".short $4448",
                       "dc.w $4448; ILLEGAL"}, 2},
        {{0x4280}, 0, {"clr.l   D0", "clrl    %D0", "clrl d0", "clrl %d0", "clr.l   D0"}, 2},
        {{0x4A00}, 0, {"tst.b   D0", "tstb    %D0", "tstb d0", "tstb %d0", "tst.b   D0"}, 2},
        {{0x4A48}, 3, {"tst.w   A0; (2+)", "tstw    %A0; (2+)", "tstw a0", "tstw %a0", "tst.w   A0; (2+)"}, 2},
        {{0x4A8E}, 2, {"tst.l   A6; (2+)", "tstl    %A6; (2+)", "tstl a6", "tstl %fp", "tst.l   A6; (2+)"}, 2},
        {{0x4A3C, 0x12FF}, 3, {"tst.b   #$ff; (2+)", "tstb    #$ff; (2+)", "tstb #-$1", "tstb #-$1",
                               "tst.b   #$ff; (2+)"}, 4},
        {{0x4ABC, 0x1234, 0x5678}, 3, {"tst.l   #$12345678; (2+)", "tstl    #$12345678; (2+)", "tstl #$12345678",
                                       "tstl #$12345678", "tst.l   #$12345678; (2+)"}, 6},
        {{0x4A7A, 0x0010}, 3, {"tst.w   ($10,PC); (2+); ($1012)", "tstw    %PC@($1012); (2+)", "tstw $1012(pc)",
                               "tstw %pc@($1012)", "tst.w   ($10,PC); (2+); ($1012)"}, 4},
        // The 68020 forms of TST are not in the 68000 and 68010 tables.
        {{0x4A48}, 0, {"dc.w    $4a48; ILLEGAL", "dc.w    $4a48; ILLEGAL", ".short $4a48", ".short $4a48",
                       "dc.w $4a48; ILLEGAL"}, 2},
        {{0x4A7A, 0x0010}, 1, {"dc.w    $4a7a; ILLEGAL", "dc.w    $4a7a; ILLEGAL", ".short $4a7a", ".short $4a7a",
                               "dc.w $4a7a; ILLEGAL"}, 2},
    });
}

// CMP and CMPA show an immediate unsigned in the Motorola, MIT and alternative syntaxes, CMPI
// shows it signed. The same word $8000 therefore appears as $8000 after cmp.w and as -$8000 after
// cmpi.w. The GNU syntaxes print it signed in both cases.
TEST_F(DasmTest, CompareForms)
{
    // In the CMPI row with a PC-relative operand the immediate takes the word at $1002, so the
    // displacement is at $1004 and the target is $1004 + $10 = $1014, not $1012. The indexed row
    // has no target note, because its address depends on D1. For the refused $0C7A, dc.w pads the
    // opcode to four digits and .short does not.
    checkLines(*this, {
        {{0xB200}, 0, {"cmp.b   D0, D1", "cmpb    %D0, %D1", "cmpb d0,d1", "cmpb %d0,%d1", "cmp.b   D0, D1"}, 2},
        {{0xB1C9}, 0, {"cmpa.l  A1, A0", "cmpal   %A1, %A0", "cmpal a1,a0", "cmpal %a1,%a0", "cmpa.l  A1, A0"}, 2},
        {{0xBEFC, 0x8000}, 0, {"cmpa.w  #$8000, A7", "cmpaw   #$8000, %A7", "cmpaw #-$8000,sp", "cmpaw #-$8000,%sp",
                               "cmpa.w  #$8000, A7"}, 4},
        {{0x0C00, 0x00FF}, 0, {"cmpi.b  #-$1, D0", "cmpib   #-$1, %D0", "cmpib #-$1,d0", "cmpib #-$1,%d0",
                               "cmpi.b  #-$1, D0"}, 4},
        {{0xB03C, 0x00FF}, 0, {"cmp.b   #$ff, D0", "cmpb    #$ff, %D0", "cmpb #-$1,d0", "cmpb #-$1,%d0",
                               "cmp.b   #$ff, D0"}, 4},
        {{0xB07C, 0x8000}, 0, {"cmp.w   #$8000, D0", "cmpw    #$8000, %D0", "cmpw #-$8000,d0", "cmpw #-$8000,%d0",
                               "cmp.w   #$8000, D0"}, 4},
        {{0x0C40, 0x8000}, 0, {"cmpi.w  #-$8000, D0", "cmpiw   #-$8000, %D0", "cmpiw #-$8000,d0", "cmpiw #-$8000,%d0",
                               "cmpi.w  #-$8000, D0"}, 4},
        {{0x0C80, 0x8000, 0x0000}, 0, {"cmpi.l  #-$80000000, D0", "cmpil   #-$80000000, %D0", "cmpil #-$80000000,d0",
                                       "cmpil #-$80000000,%d0", "cmpi.l  #-$80000000, D0"}, 6},
        {{0x0C7A, 0x0001, 0x0010}, 1, {"cmpi.w  #$1, ($10,PC); (1+); ($1014)", "cmpiw   #$1, %PC@($1014); (1+)",
                                       "cmpiw #$1,$1014(pc)", "cmpiw #$1,%pc@($1014)",
                                       "cmpi.w  #$1, ($10,PC); (1+); ($1014)"}, 6},
        {{0x0C3B, 0x0001, 0x1004}, 3, {"cmpi.b  #$1, ($4,PC,D1.w); (1+)", "cmpib   #$1, %PC@($4,%D1:w); (1+)",
                                       "cmpib #$1,($4,pc,d1.w)", "cmpib #$1,%pc@($4,%d1:w)",
                                       "cmpi.b  #$1, ($4,PC,D1.w); (1+)"}, 6},
        {{0x0C7A, 0x0001, 0x0010}, 0, {"dc.w    $0c7a; ILLEGAL", "dc.w    $0c7a; ILLEGAL", ".short $c7a", ".short $c7a",
                                       "dc.w $0c7a; ILLEGAL"}, 2},
        {{0xB9CE}, 0, {"cmpa.l  A6, A4", "cmpal   %A6, %A4", "cmpal a6,a4", "cmpal %fp,%a4", "cmpa.l  A6, A4"}, 2},
    });
    // Repeats the signed CMPI immediate in radix 10. The table ended on model 0, which is still in
    // force here.
    DasmNumberFormat dec;
    dec.radix = 10;
    cpu.setNumberFormat(cpu.instrStyle, dec);
    EXPECT_EQ(dis({0x0C80, 0xFFFF, 0xFFFF}), "cmpi.l  #-1, D0");
}

// Bits 8-6 separate the sizes: 110 is CHK.W, as in $4181, and 100 is CHK.L, as in $4101. The same
// $4101 is given twice, on model 3 where it is an instruction and on model 1 where the line is a
// data word.
TEST_F(DasmTest, CheckForms)
{
    checkLines(*this, {
        {{0x4181}, 0, {"chk.w   D1, D0", "chkw    %D1, %D0", "chkw d1,d0", "chkw %d1,%d0", "chk.w   D1, D0"}, 2},
        {{0x45BC, 0x0100}, 0, {"chk.w   #$100, D2", "chkw    #$100, %D2", "chkw #$100,d2", "chkw #$100,%d2",
                               "chk.w   #$100, D2"}, 4},
        {{0x4101}, 3, {"chk.l   D1, D0; (2+)", "chkl    %D1, %D0; (2+)", "chkl d1,d0", "chkl %d1,%d0",
                       "chk.l   D1, D0; (2+)"}, 2},
        {{0x4101}, 1, {"dc.w    $4101; ILLEGAL", "dc.w    $4101; ILLEGAL", ".short $4101", ".short $4101",
                       "dc.w $4101; ILLEGAL"}, 2},
        {{0x41BA, 0x0010}, 0, {"chk.w   ($10,PC), D0; ($1012)", "chkw    %PC@($1012), %D0", "chkw $1012(pc),d0",
                               "chkw %pc@($1012),%d0", "chk.w   ($10,PC), D0; ($1012)"}, 4},
        {{0x413A, 0x0010}, 3, {"chk.l   ($10,PC), D0; (2+); ($1012)", "chkl    %PC@($1012), %D0; (2+)",
                               "chkl $1012(pc),d0", "chkl %pc@($1012),%d0", "chk.l   ($10,PC), D0; (2+); ($1012)"}, 4},
    });
}

TEST_F(DasmTest, ChkLongChecksTheModelItself)
{
    // Called directly with a model that lacks CHK.L (the table would not
    // route it there): refused without consuming the operand, except in the
    // alternative Motorola syntax, which always writes the instruction.
    const DasmHandler chkl = &Quarn::dasmChk<Instr::CHK, Mode::DI, Long>;
    // $4128 is CHK.L with a displacement operand. It is chosen because it has an extension word,
    // so a refusal can be told from a decoded line by how far the address moved.
    bus().load(kOrigin, {0x4128, 0x0010});
    for (int model : {M68000, M68010, M68020}) {
        cpu.setModel(model);
        for (int s = 0; s < 5; s++) {
            // Chosen before the writer is handed cpu.instrStyle, so that handler and writer work
            // with the same syntax.
            cpu.setDasmSyntax(kSyntaxes[s]);
            char buf[Quarn::kDasmLineSize];
            StrWriter w(buf, sizeof buf, cpu.instrStyle);
            // The handler takes the address by reference and moves it over the operand words it
            // reads. It starts at the opcode, and the opcode itself is not counted.
            u32 addr = kOrigin;
            (cpu.*chkl)(w, addr, 0x4128);
            // The handler leaves its note with the writer. This call puts it at the end of the
            // line, which is why "; ILLEGAL" and "; (2+)" can be part of the expected text.
            w.appendComment();
            // Syntax 4 is the alternative Motorola one. With three models and five syntaxes, the
            // eight combinations of 68000 or 68010 with syntaxes 0 to 3 are refused and the other
            // seven are decoded.
            bool refused = model != M68020 && s != 4;
            // The fifth entry is a filler: refused is false for syntax 4, so it is not compared.
            const PerSyntax data = {"dc.w    $4128; ILLEGAL", "dc.w    $4128; ILLEGAL", ".short $4128", ".short $4128", ""};
            const PerSyntax line = {"chk.l   ($10,A0), D0; (2+)", "chkl    %A0@($10), %D0; (2+)", "chkl $10(a0),d0",
                                    "chkl %a0@($10),%d0", "chk.l   ($10,A0), D0; (2+)"};
            EXPECT_EQ(std::string(buf), refused ? data[s] : line[s]) << model << " " << s;
            // A refusal must leave the address where it was, or the displacement word would be
            // skipped rather than decoded as the next line. A decoded line moves it by the one
            // word read, 2 bytes.
            EXPECT_EQ(addr - kOrigin, refused ? 0u : 2u) << model << " " << s;
        }
    }
    // The data word follows the number format.
    DasmNumberFormat dec;
    dec.radix = 10;
    cpu.setNumberFormat(cpu.instrStyle, dec);
    // Model and syntax have to be set again: the loops ended on the 68020 and the alternative
    // syntax, and either one would make the handler write the instruction instead of the data
    // word.
    cpu.setModel(M68000);
    cpu.setDasmSyntax(DasmSyntax::MOTOROLA);
    char buf[Quarn::kDasmLineSize];
    StrWriter w(buf, sizeof buf, cpu.instrStyle);
    u32 addr = kOrigin;
    // The DN variant matches the register operand of $4101 and reads no extension word, so the bus
    // contents do not matter.
    const DasmHandler chkDn = &Quarn::dasmChk<Instr::CHK, Mode::DN, Long>;
    (cpu.*chkDn)(w, addr, 0x4101);
    w.appendComment();
    // $4101 is 4 * 4096 + 256 + 1 = 16641, printed without a prefix in radix 10.
    EXPECT_STREQ(buf, "dc.w    16641; ILLEGAL");
}

// The long forms take most of their meaning from the second word: bits 14-12 are the low or
// quotient register, bit 11 means signed, bit 10 selects the 64-bit form, and bits 2-0 are the
// high or remainder register. $2C03 has D2, signed, 64-bit and D3, so MULS.L prints D3:D2. $2003
// has bits 11 and 10 clear, so it is MULU.L and prints D2 alone.
TEST_F(DasmTest, MultiplyAndDivide)
{
    // A divide with bit 10 clear and two different registers is written divsl.l, as for $2803.
    // With equal registers, $2802, the alternative syntax shortens the line to divs.l D1, D2 while
    // the others keep D2:D2. The reserved bits used here are bit 15 in $A803 and bit 3 in $2C0B.
    // The long immediate row needs 8 bytes: opcode, second word and two words of value.
    checkLines(*this, {
        {{0x81C1}, 0, {"divs.w  D1, D0", "divsw   %D1, %D0", "divsw d1,d0", "divsw %d1,%d0", "divs.w  D1, D0"}, 2},
        {{0xC0FC, 0x0003}, 0, {"mulu.w  #$3, D0", "muluw   #$3, %D0", "muluw #$3,d0", "muluw #$3,%d0",
                               "mulu.w  #$3, D0"}, 4},
        {{0xC3D0}, 0, {"muls.w  (A0), D1", "mulsw   %A0@, %D1", "mulsw (a0),d1", "mulsw %a0@,%d1", "muls.w  (A0), D1"}, 2},
        {{0x80E7}, 0, {"divu.w  -(A7), D0", "divuw   %A7@-, %D0", "divuw -(sp),d0", "divuw %sp@-,%d0",
                       "divu.w  -(A7), D0"}, 2},
        {{0x4C01, 0x2C03}, 3, {"muls.l  D1, D3:D2; (2+)", "mulsl   %D1, %D3:%D2; (2+)", "mulsl d1,d3,d2",
                               "mulsl %d1,%d3,%d2", "muls.l  D1, D3:D2; (2+)"}, 4},
        {{0x4C01, 0x2003}, 3, {"mulu.l  D1, D2; (2+)", "mulul   %D1, %D2; (2+)", "mulul d1,d2", "mulul %d1,%d2",
                               "mulu.l  D1, D2; (2+)"}, 4},
        {{0x4C41, 0x2803}, 3, {"divsl.l D1, D3:D2; (2+)", "divsll  %D1, %D3:%D2; (2+)", "divsll d1,d3,d2",
                               "divsll %d1,%d3,%d2", "divsl.l D1, D3:D2; (2+)"}, 4},
        {{0x4C41, 0x2802}, 3, {"divsl.l D1, D2:D2; (2+)", "divsll  %D1, %D2:%D2; (2+)", "divsll d1,d2,d2",
                               "divsll %d1,%d2,%d2", "divs.l  D1, D2; (2+)"}, 4},
        {{0x4C41, 0x2C03}, 3, {"divs.l  D1, D3:D2; (2+)", "divsl   %D1, %D3:%D2; (2+)", "divsl d1,d3,d2",
                               "divsl %d1,%d3,%d2", "divs.l  D1, D3:D2; (2+)"}, 4},
        {{0x4C41, 0x0402}, 3, {"divu.l  D1, D2:D0; (2+)", "divul   %D1, %D2:%D0; (2+)", "divul d1,d2,d0",
                               "divul %d1,%d2,%d0", "divu.l  D1, D2:D0; (2+)"}, 4},
        // A reserved bit: the GNU syntaxes give the data word, even with operand words.
        {{0x4C68, 0xA803, 0x0010}, 3, {"divsl.l ($10,A0), D3:D2; (2+)", "divsll  %A0@($10), %D3:%D2; (2+)",
                                       ".short $4c68", ".short $4c68", "divsl.l ($10,A0), D3:D2; (2+)"}, 6, 2},
        {{0x4C01, 0x2C0B}, 3, {"muls.l  D1, D3:D2; (2+)", "mulsl   %D1, %D3:%D2; (2+)", ".short $4c01",
                               ".short $4c01", "muls.l  D1, D3:D2; (2+)"}, 4, 2},
        {{0x4C3A, 0x0800, 0x0010}, 3, {"muls.l  ($10,PC), D0; (2+); ($1014)", "mulsl   %PC@($1014), %D0; (2+)",
                                       "mulsl $1014(pc),d0", "mulsl %pc@($1014),%d0",
                                       "muls.l  ($10,PC), D0; (2+); ($1014)"}, 6},
        {{0x4C3C, 0x0800, 0x0000, 0x0002}, 3, {"muls.l  #$2, D0; (2+)", "mulsl   #$2, %D0; (2+)", "mulsl #$2,d0",
                                               "mulsl #$2,%d0", "muls.l  #$2, D0; (2+)"}, 8},
        {{0x4C01, 0x2C03}, 1, {"dc.w    $4c01; ILLEGAL", "dc.w    $4c01; ILLEGAL", ".short $4c01", ".short $4c01",
                               "dc.w $4c01; ILLEGAL"}, 2},
    });
}

// CHK2 and CMP2 share their opcodes. Bit 11 of the second word tells them apart, bit 15 picks an
// address register and bits 14-12 give its number: $1800 is CHK2 with D1, $9000 is CMP2 with A1.
// The size is in bits 10-9 of the opcode, so $00D0, $02D0 and $04D0 are byte, word and long.
TEST_F(DasmTest, BoundsChecks)
{
    // In $1801 a low bit that should be zero is set. The GNU syntaxes then give the data word and
    // 2 bytes, the others ignore the bit and consume 4. The PC-relative displacement follows the
    // second word, so its target is again $1004 + $10 = $1014.
    checkLines(*this, {
        {{0x00D0, 0x1800}, 3, {"chk2.b  (A0), D1; (2+)", "chk2b   %A0@, %D1; (2+)", "chk2b (a0),d1", "chk2b %a0@,%d1",
                               "chk2.b  (A0), D1; (2+)"}, 4},
        {{0x00D0, 0x9000}, 3, {"cmp2.b  (A0), A1; (2+)", "cmp2b   %A0@, %A1; (2+)", "cmp2b (a0),a1", "cmp2b %a0@,%a1",
                               "cmp2.b  (A0), A1; (2+)"}, 4},
        {{0x00D0, 0xF000}, 3, {"cmp2.b  (A0), A7; (2+)", "cmp2b   %A0@, %A7; (2+)", "cmp2b (a0),sp", "cmp2b %a0@,%sp",
                               "cmp2.b  (A0), A7; (2+)"}, 4},
        {{0x04D0, 0xE800}, 3, {"chk2.l  (A0), A6; (2+)", "chk2l   %A0@, %A6; (2+)", "chk2l (a0),a6", "chk2l %a0@,%fp",
                               "chk2.l  (A0), A6; (2+)"}, 4},
        {{0x02D0, 0x1801}, 3, {"chk2.w  (A0), D1; (2+)", "chk2w   %A0@, %D1; (2+)", ".short $2d0", ".short $2d0",
                               "chk2.w  (A0), D1; (2+)"}, 4, 2},
        {{0x00FA, 0x1800, 0x0010}, 3, {"chk2.b  ($10,PC), D1; (2+); ($1014)", "chk2b   %PC@($1014), %D1; (2+)",
                                       "chk2b $1014(pc),d1", "chk2b %pc@($1014),%d1",
                                       "chk2.b  ($10,PC), D1; (2+); ($1014)"}, 6},
        {{0x00D0, 0x1800}, 0, {"dc.w    $00d0; ILLEGAL", "dc.w    $00d0; ILLEGAL", ".short $d0", ".short $d0",
                               "dc.w $00d0; ILLEGAL"}, 2},
    });
}

// For CAS the second word holds the compare register in bits 2-0 and the update register in bits
// 8-6: $0081 is D1 and D2, $0140 is D0 and D5. CAS2 has two such words, each with a pointer
// register on top, where bit 15 means an address register. $8080 gives D0, D2 and (A0), and $90C1
// gives D1, D3 and (A1).
TEST_F(DasmTest, CompareAndSwapPackUnpack)
{
    // The pointer of a CAS2 may be a data register: $4080 has bit 15 clear and register 4, so it
    // prints (D4), or @(%D4) in MIT notation. PACK and UNPK show their adjustment word unsigned in
    // the Motorola, MIT and alternative lines and signed in the GNU ones, $ffff against -$1.
    checkLines(*this, {
        {{0x0ED0, 0x0081}, 3, {"cas.l   D1, D2, (A0); (2+)", "casl    %D1, %D2, %A0@; (2+)", "casl d1,d2,(a0)",
                               "casl %d1,%d2,%a0@", "cas.l   D1, D2, (A0); (2+)"}, 4},
        {{0x0ED0, 0x0281}, 3, {"cas.l   D1, D2, (A0); (2+)", "casl    %D1, %D2, %A0@; (2+)", ".short $ed0", ".short $ed0",
                               "cas.l   D1, D2, (A0); (2+)"}, 4, 2},
        {{0x0AF9, 0x0140, 0x0001, 0x0000}, 3, {"cas.b   D0, D5, $10000.l; (2+)", "casb    %D0, %D5, $10000l; (2+)",
                                               "casb d0,d5,$10000", "casb %d0,%d5,$10000",
                                               "cas.b   D0, D5, $10000.l; (2+)"}, 8},
        {{0x0CFC, 0x8080, 0x90C1}, 3, {"cas2.w  D0:D1, D2:D3, (A0):(A1); (2+)", "cas2w   %D0:%D1, %D2:%D3, %A0@:%A1@; (2+)",
                                       "cas2w d0,d1,d2,d3,(a0),(a1)", "cas2w %d0,%d1,%d2,%d3,%a0@,%a1@",
                                       "cas2.w  D0:D1, D2:D3, (A0):(A1); (2+)"}, 6},
        {{0x0EFC, 0x4080, 0xF0C1}, 3, {"cas2.l  D0:D1, D2:D3, (D4):(A7); (2+)", "cas2l   %D0:%D1, %D2:%D3, @(%D4):%A7@; (2+)",
                                       "cas2l d0,d1,d2,d3,(d4),(sp)", "cas2l %d0,%d1,%d2,%d3,@(%d4),%sp@",
                                       "cas2.l  D0:D1, D2:D3, (D4):(A7); (2+)"}, 6},
        // Only the first word's reserved bits count.
        {{0x0CFC, 0x8080, 0x92C1}, 3, {"cas2.w  D0:D1, D2:D3, (A0):(A1); (2+)", "cas2w   %D0:%D1, %D2:%D3, %A0@:%A1@; (2+)",
                                       "cas2w d0,d1,d2,d3,(a0),(a1)", "cas2w %d0,%d1,%d2,%d3,%a0@,%a1@",
                                       "cas2.w  D0:D1, D2:D3, (A0):(A1); (2+)"}, 6},
        {{0x0CFC, 0x8280, 0x90C1}, 3, {"cas2.w  D0:D1, D2:D3, (A0):(A1); (2+)", "cas2w   %D0:%D1, %D2:%D3, %A0@:%A1@; (2+)",
                                       ".short $cfc", ".short $cfc", "cas2.w  D0:D1, D2:D3, (A0):(A1); (2+)"}, 6, 2},
        {{0x8348, 0x8000}, 3, {"pack    -(A0), -(A1), #$8000; (2+)", "pack    %A0@-, %A1@-, #$8000; (2+)",
                               "pack -(a0),-(a1),#-$8000", "pack %a0@-,%a1@-,#-$8000", "pack    -(A0), -(A1), #$8000; (2+)"}, 4},
        {{0x8F41, 0x0030}, 3, {"pack    D1, D7, #$30; (2+)", "pack    %D1, %D7, #$30; (2+)", "pack d1,d7,#$30",
                               "pack %d1,%d7,#$30", "pack    D1, D7, #$30; (2+)"}, 4},
        {{0x8382, 0x3030}, 3, {"unpk    D2, D1, #$3030; (2+)", "unpk    %D2, %D1, #$3030; (2+)", "unpk d2,d1,#$3030",
                               "unpk %d2,%d1,#$3030", "unpk    D2, D1, #$3030; (2+)"}, 4},
        {{0x838F, 0xFFFF}, 3, {"unpk    -(A7), -(A1), #$ffff; (2+)", "unpk    %A7@-, %A1@-, #$ffff; (2+)",
                               "unpk -(sp),-(a1),#-$1", "unpk %sp@-,%a1@-,#-$1", "unpk    -(A7), -(A1), #$ffff; (2+)"}, 4},
    });
}

TEST_F(DasmTest, BusErrorOnAnExtensionWordGivesTheOpcodeAsDataWord)
{
    // ADD.L (xxx).l,D0 with the second address word unreadable.
    bus().refuse = [](u32 addr, bool) { return addr == kOrigin + 4; };
    // The fault replaces the whole line, including what was already decoded from the readable
    // first address word. The reason in the note is "bus error" and not "ILLEGAL"; the GNU
    // syntaxes print no reason.
    const PerSyntax expect = {"dc.w    $d0b9; bus error", "dc.w    $d0b9; bus error", ".short $d0b9", ".short $d0b9",
                              "dc.w $d0b9; bus error"};
    for (int s = 0; s < 5; s++) {
        int len = 0;
        EXPECT_EQ(dis({0xD0B9, 0x0001, 0x0000}, kSyntaxes[s], &len), expect[s]) << s;
        // The length falls back to the opcode alone although one more word had been read, so
        // decoding can go on at the next word.
        EXPECT_EQ(len, 2);
    }
    // A PC-relative comment left by a handler that faulted later is dropped.
    bus().refuse = [](u32 addr, bool) { return addr == kOrigin + 4; };
    // MULS.L with a PC-relative operand exists from the 68020 on. On an earlier model the line
    // would be refused as illegal before the displacement at kOrigin + 4 was read.
    cpu.setModel(M68020);
    EXPECT_EQ(dis({0x4C3A, 0x0800, 0x0010}), "dc.w    $4c3a; bus error");
}

// The words decode as follows: $80000000 is the immediate, and $FF33 is a full extension word with
// index A7.l, scale 8, a long base displacement and a long outer displacement. The two
// displacements come next, both $80000000. That makes eight words, 16 bytes.
TEST_F(DasmTest, LongestLineIsCutNotOverrun)
{
    // SUBI.L #imm to a full-format memory-indirect operand with long
    // displacements: close to the longest arithmetic line.
    const std::vector<u16> words = {0x04B0, 0x8000, 0x0000, 0xFF33, 0x8000, 0x0000, 0x8000, 0x0000};
    bus().load(kOrigin, words);
    // The uncut line serves as the reference for the cut ones, so its buffer has the full line
    // size.
    char full[Quarn::kDasmLineSize];
    int len = cpu.disassemble(full, kOrigin);
    EXPECT_EQ(len, 16);
    EXPECT_STREQ(full, "subi.l  #-$80000000, ([-$80000000, A0, A7.l*8], -$80000000)");
    // The full text has 59 characters, so all three capacities cut it.
    for (std::size_t cap : {std::size_t(8), std::size_t(20), std::size_t(40)}) {
        char buf[64];
        // The buffer is larger than the biggest capacity, so buf[cap] exists and can act as a
        // guard. It has to be filled before the call for the last check to mean anything.
        std::memset(buf, '#', sizeof buf);
        // The return value is the instruction length in bytes, not the number of characters
        // written. A caller stepping through memory must get 16 however short its buffer is.
        EXPECT_EQ(cpu.disassemble(buf, cap, kOrigin), 16) << cap;
        // The terminator counts towards the capacity, which leaves cap - 1 characters: for 20 the
        // text is the 19 characters "subi.l  #-$80000000". Building a string from buf also
        // requires the terminator to be in place.
        EXPECT_EQ(std::string(buf), std::string(full).substr(0, cap - 1)) << cap;
        EXPECT_EQ(buf[cap], '#') << cap;
    }
}

TEST_F(DasmTest, The68020HandlersCalledDirectly)
{
    // The 68000 table holds none of them; called directly they write their
    // lines all the same (only the CHK handler looks at the model).
    cpu.setModel(M68000);
    // Like Line, but with the handler to call in place of the model, since no table lookup takes
    // part here.
    struct Direct {
        DasmHandler handler;
        std::vector<u16> words;
        PerSyntax text;
        int length;
        int gnuLength = 0;
    };
    // The template arguments have to agree with the opcode, because the handler is not chosen from
    // it: $4C50 has mode (A0), hence Mode::AI. Two CAS rows use the same handler; the second sets
    // bit 15 of its second word, and only the GNU syntaxes refuse it. In the CAS2 row, $D040 gives
    // D0, D1 and (A5), and $6081 gives D1, D2 and (D6).
    const std::vector<Direct> cases = {
        {&Quarn::dasmMull<Instr::MULL, Mode::DN, Long>, {0x4C01, 0x2C03},
         {"muls.l  D1, D3:D2; (2+)", "mulsl   %D1, %D3:%D2; (2+)", "mulsl d1,d3,d2", "mulsl %d1,%d3,%d2",
          "muls.l  D1, D3:D2; (2+)"}, 4},
        {&Quarn::dasmDivl<Instr::DIVL, Mode::AI, Long>, {0x4C50, 0x0802},
         {"divsl.l (A0), D2:D0; (2+)", "divsll  %A0@, %D2:%D0; (2+)", "divsll (a0),d2,d0", "divsll %a0@,%d2,%d0",
          "divsl.l (A0), D2:D0; (2+)"}, 4},
        {&Quarn::dasmChkCmp2<Instr::CHK2, Mode::AW, Word>, {0x02F8, 0x3800, 0x0400},
         {"chk2.w  $400.w, D3; (2+)", "chk2w   $400w, %D3; (2+)", "chk2w $400,d3", "chk2w $400,%d3",
          "chk2.w  $400.w, D3; (2+)"}, 6},
        {&Quarn::dasmCas<Instr::CAS, Mode::PD, Word>, {0x0CE2, 0x0101},
         {"cas.w   D1, D4, -(A2); (2+)", "casw    %D1, %D4, %A2@-; (2+)", "casw d1,d4,-(a2)", "casw %d1,%d4,%a2@-",
          "cas.w   D1, D4, -(A2); (2+)"}, 4},
        {&Quarn::dasmCas<Instr::CAS, Mode::PD, Word>, {0x0CE2, 0x8101},
         {"cas.w   D1, D4, -(A2); (2+)", "casw    %D1, %D4, %A2@-; (2+)", ".short $ce2", ".short $ce2",
          "cas.w   D1, D4, -(A2); (2+)"}, 4, 2},
        {&Quarn::dasmCas2<Instr::CAS2, Mode::IM, Long>, {0x0EFC, 0xD040, 0x6081},
         {"cas2.l  D0:D1, D1:D2, (A5):(D6); (2+)", "cas2l   %D0:%D1, %D1:%D2, %A5@:@(%D6); (2+)",
          "cas2l d0,d1,d1,d2,(a5),(d6)", "cas2l %d0,%d1,%d1,%d2,%a5@,@(%d6)",
          "cas2.l  D0:D1, D1:D2, (A5):(D6); (2+)"}, 6},
        {&Quarn::dasmUnpkPd<Instr::UNPK, Mode::PD, Word>, {0x8589, 0x0100},
         {"unpk    -(A1), -(A2), #$100; (2+)", "unpk    %A1@-, %A2@-, #$100; (2+)", "unpk -(a1),-(a2),#$100",
          "unpk %a1@-,%a2@-,#$100", "unpk    -(A1), -(A2), #$100; (2+)"}, 4},
        {&Quarn::dasmPackDn<Instr::PACK, Mode::DN, Word>, {0x8542, 0xFFF0},
         {"pack    D2, D2, #$fff0; (2+)", "pack    %D2, %D2, #$fff0; (2+)", "pack d2,d2,#-$10", "pack %d2,%d2,#-$10",
          "pack    D2, D2, #$fff0; (2+)"}, 4},
        {&Quarn::dasmTst<Instr::TST, Mode::IXPC, Byte>, {0x4A3B, 0x1004},
         {"tst.b   ($4,PC,D1.w); (2+)", "tstb    %PC@($4,%D1:w); (2+)", "tstb ($4,pc,d1.w)", "tstb %pc@($4,%d1:w)",
          "tst.b   ($4,PC,D1.w); (2+)"}, 4},
    };
    for (const auto &c : cases) {
        // The opcode is loaded along with its extension words, so these lie at kOrigin + 2 and up,
        // where the handler expects them.
        bus().load(kOrigin, c.words);
        for (int s = 0; s < 5; s++) {
            cpu.setDasmSyntax(kSyntaxes[s]);
            char buf[Quarn::kDasmLineSize];
            StrWriter w(buf, sizeof buf, cpu.instrStyle);
            u32 addr = kOrigin;
            (cpu.*c.handler)(w, addr, c.words[0]);
            w.appendComment();
            int want = (s == 2 || s == 3) && c.gnuLength ? c.gnuLength : c.length;
            EXPECT_EQ(std::string(buf), c.text[s]) << std::hex << "opcode " << c.words[0] << " syntax " << s;
            // The handler's address does not count the opcode, so 2 is added. A GNU refusal leaves
            // the address alone and gives 0 + 2, the gnuLength of the CAS row.
            EXPECT_EQ(int(addr - kOrigin) + 2, want) << std::hex << "opcode " << c.words[0] << " syntax " << s;
        }
    }
}
