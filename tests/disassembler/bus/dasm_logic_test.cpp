// The logic, shift and bit families in all five syntaxes: example lines and
// lengths through the table, with the byte immediates, signed masks, the
// decimal shift counts and the bit-field forms and refusals.
#include "DasmLines.h"

#include <cstdio>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

// Bit 8 of the opcode gives the direction for and and or: $C280 writes D1, while $C967 writes
// memory from D4. For eor the data register is the source in each row. The model is 0 throughout,
// yet scaled indexes and memory-indirect operands are decoded too, so the extension word formats
// are not limited by the model here.
TEST_F(DasmTest, RegisterLogicalOperations)
{
    // A byte immediate is the low half of its word, so $00FF and $12FF give the same line. The
    // Motorola columns print these immediates unsigned and the GNU ones signed: $8000 is #$8000 or
    // #-$8000. PC-relative targets count from the displacement word, $1002 + $10 = $1012, and
    // $FFFE leads back to $1000. The alternative style drops a zero displacement before an index
    // and the blanks inside a memory-indirect operand. That operand has a long base and a long
    // outer displacement: 2 + 2 + 4 + 4 = 12 bytes.
    checkLines(*this, {
        {0, {0xC280}, {"and.l   D0, D1", "andl    %D0, %D1", "andl d0,d1", "andl %d0,%d1", "and.l   D0, D1"}, 2},
        {0, {0x866A, 0x0010}, {"or.w    ($10,A2), D3", "orw     %A2@($10), %D3", "orw $10(a2),d3", "orw %a2@($10),%d3", "or.w    ($10,A2), D3"}, 4},
        {0, {0xB51B}, {"eor.b   D2, (A3)+", "eorb    %D2, %A3@+", "eorb d2,(a3)+", "eorb %d2,%a3@+", "eor.b   D2, (A3)+"}, 2},
        {0, {0xB346}, {"eor.w   D1, D6", "eorw    %D1, %D6", "eorw d1,d6", "eorw %d1,%d6", "eor.w   D1, D6"}, 2},
        {0, {0xB1AE, 0xFFFC}, {"eor.l   D0, (-$4,A6)", "eorl    %D0, %A6@(-$4)", "eorl d0,-$4(a6)", "eorl %d0,%fp@(-$4)", "eor.l   D0, (-$4,A6)"}, 4},
        {0, {0xC967}, {"and.w   D4, -(A7)", "andw    %D4, %A7@-", "andw d4,-(sp)", "andw %d4,%sp@-", "and.w   D4, -(A7)"}, 2},
        {0, {0xC03C, 0x00FF}, {"and.b   #$ff, D0", "andb    #$ff, %D0", "andb #-$1,d0", "andb #-$1,%d0", "and.b   #$ff, D0"}, 4},
        {0, {0x847C, 0x8000}, {"or.w    #$8000, D2", "orw     #$8000, %D2", "orw #-$8000,d2", "orw #-$8000,%d2", "or.w    #$8000, D2"}, 4},
        {0, {0x8EBC, 0x1234, 0x5678}, {"or.l    #$12345678, D7", "orl     #$12345678, %D7", "orl #$12345678,d7", "orl #$12345678,%d7", "or.l    #$12345678, D7"}, 6},
        {0, {0x8BB9, 0x1234, 0x5678}, {"or.l    D5, $12345678.l", "orl     %D5, $12345678l", "orl d5,$12345678", "orl %d5,$12345678", "or.l    D5, $12345678.l"}, 6},
        {0, {0x8238, 0xFF80}, {"or.b    $ff80.w, D1", "orb     $ff80w, %D1", "orb $ff80,d1", "orb $ff80,%d1", "or.b    $ff80.w, D1"}, 4},
        {0, {0xC07A, 0x0010}, {"and.w   ($10,PC), D0; ($1012)", "andw    %PC@($1012), %D0", "andw $1012(pc),d0", "andw %pc@($1012),%d0", "and.w   ($10,PC), D0; ($1012)"}, 4},
        {0, {0xC031, 0x2402}, {"and.b   ($2,A1,D2.w*4), D0", "andb    %A1@($2,%D2:w:4), %D0", "andb ($2,a1,d2.w*4),d0", "andb %a1@($2,%d2:w:4),%d0", "and.b   ($2,A1,D2.w*4), D0"}, 4},
        {0, {0x807B, 0x1006}, {"or.w    ($6,PC,D1.w), D0", "orw     %PC@($6,%D1:w), %D0", "orw ($6,pc,d1.w),d0", "orw %pc@($6,%d1:w),%d0", "or.w    ($6,PC,D1.w), D0"}, 4},
        {0, {0xC0B1, 0x2133, 0x0001, 0x0000, 0x0002, 0x0000}, {"and.l   ([$10000, A1, D2.w], $20000), D0", "andl    %A1@($10000, %D2:w)@($20000), %D0", "andl ([$10000,a1,d2.w],$20000),d0", "andl %a1@($10000,%d2:w)@($20000),%d0", "and.l   ([$10000,A1,D2.w],$20000), D0"}, 12},
        {0, {0xC03C, 0x12FF}, {"and.b   #$ff, D0", "andb    #$ff, %D0", "andb #-$1,d0", "andb #-$1,%d0", "and.b   #$ff, D0"}, 4},
        {0, {0xC07A, 0xFFFE}, {"and.w   (-$2,PC), D0; ($1000)", "andw    %PC@($1000), %D0", "andw $1000(pc),d0", "andw %pc@($1000),%d0", "and.w   (-$2,PC), D0; ($1000)"}, 4},
        {0, {0xC031, 0x2000}, {"and.b   ($0,A1,D2.w), D0", "andb    %A1@($0,%D2:w), %D0", "andb ($0,a1,d2.w),d0", "andb %a1@($0,%d2:w),%d0", "and.b   (A1,D2.w), D0"}, 4},
        {0, {0x80BC, 0xFFFF, 0xFFFF}, {"or.l    #$ffffffff, D0", "orl     #$ffffffff, %D0", "orl #-$1,d0", "orl #-$1,%d0", "or.l    #$ffffffff, D0"}, 6},
    });
}

// Unlike the register forms above, the first two columns print these immediates as signed numbers,
// and only the alternative style stays unsigned. It also drops the size suffix for CCR and SR. The
// first two columns put no blank after the comma before a memory operand but do before a register,
// so the spacing in the expected strings is part of the check.
TEST_F(DasmTest, ImmediateLogicalOperations)
{
    // The immediate comes before the words of the destination: in $006D $0F0F $FFFE the value is
    // $0F0F and the displacement -$2, and a long value with a long address makes 2 + 4 + 4 = 10
    // bytes. The sign follows the operand size: $F8FF as a word is -($10000 - $F8FF) = -$701, and
    // $00FF as a byte is -$1. The rows with $7FFFFFFF and $80000000 hold the two ends of the long
    // range; the second has no positive counterpart in 32 bits.
    checkLines(*this, {
        {0, {0x0200, 0x000F}, {"andi.b  #$f, D0", "andib   #$f, %D0", "andib #$f,d0", "andib #$f,%d0", "andi.b  #$f, D0"}, 4},
        {0, {0x0243, 0xFFFE}, {"andi.w  #-$2, D3", "andiw   #-$2, %D3", "andiw #-$2,d3", "andiw #-$2,%d3", "andi.w  #$fffe, D3"}, 4},
        {0, {0x0A87, 0xFFFF, 0xFFFF}, {"eori.l  #-$1, D7", "eoril   #-$1, %D7", "eoril #-$1,d7", "eoril #-$1,%d7", "eori.l  #$ffffffff, D7"}, 6},
        {0, {0x0212, 0x12FF}, {"andi.b  #-$1,(A2)", "andib   #-$1,%A2@", "andib #-$1,(a2)", "andib #-$1,%a2@", "andi.b  #$ff, (A2)"}, 4},
        {0, {0x0A98, 0x1234, 0x5678}, {"eori.l  #$12345678,(A0)+", "eoril   #$12345678,%A0@+", "eoril #$12345678,(a0)+", "eoril #$12345678,%a0@+", "eori.l  #$12345678, (A0)+"}, 6},
        {0, {0x0067, 0x8000}, {"ori.w   #-$8000,-(A7)", "oriw    #-$8000,%A7@-", "oriw #-$8000,-(sp)", "oriw #-$8000,%sp@-", "ori.w   #$8000, -(A7)"}, 4},
        {0, {0x006D, 0x0F0F, 0xFFFE}, {"ori.w   #$f0f,(-$2,A5)", "oriw    #$f0f,%A5@(-$2)", "oriw #$f0f,-$2(a5)", "oriw #$f0f,%a5@(-$2)", "ori.w   #$f0f, (-$2,A5)"}, 6},
        {0, {0x0236, 0x0001, 0x7004}, {"andi.b  #$1,($4,A6,D7.w)", "andib   #$1,%A6@($4,%D7:w)", "andib #$1,($4,a6,d7.w)", "andib #$1,%fp@($4,%d7:w)", "andi.b  #$1, ($4,A6,D7.w)"}, 6},
        {0, {0x0238, 0x0007, 0x8240}, {"andi.b  #$7,$8240.w", "andib   #$7,$8240w", "andib #$7,$8240", "andib #$7,$8240", "andi.b  #$7, $8240.w"}, 6},
        {0, {0x00B9, 0x0000, 0x0001, 0x00FF, 0x8800}, {"ori.l   #$1,$ff8800.l", "oril    #$1,$ff8800l", "oril #$1,$ff8800", "oril #$1,$ff8800", "ori.l   #$1, $ff8800.l"}, 10},
        {0, {0x023C, 0x00FF}, {"andi.b  #-$1, CCR", "andib   #-$1, %CCR", "andib #-$1,ccr", "andib #-$1,%ccr", "andi    #$ff, CCR"}, 4},
        {0, {0x007C, 0x0700}, {"ori.w   #$700, SR", "oriw    #$700, %SR", "oriw #$700,sr", "oriw #$700,%sr", "ori     #$700, SR"}, 4},
        {0, {0x027C, 0xF8FF}, {"andi.w  #-$701, SR", "andiw   #-$701, %SR", "andiw #-$701,sr", "andiw #-$701,%sr", "andi    #$f8ff, SR"}, 4},
        {0, {0x0080, 0x8000, 0x0000}, {"ori.l   #-$80000000, D0", "oril    #-$80000000, %D0", "oril #-$80000000,d0", "oril #-$80000000,%d0", "ori.l   #$80000000, D0"}, 6},
        {0, {0x0080, 0x7FFF, 0xFFFF}, {"ori.l   #$7fffffff, D0", "oril    #$7fffffff, %D0", "oril #$7fffffff,d0", "oril #$7fffffff,%d0", "ori.l   #$7fffffff, D0"}, 6},
        {0, {0x0202, 0x00FF}, {"andi.b  #-$1, D2", "andib   #-$1, %D2", "andib #-$1,d2", "andib #-$1,%d2", "andi.b  #$ff, D2"}, 4},
        {0, {0x0A3C, 0x0080}, {"eori.b  #-$80, CCR", "eorib   #-$80, %CCR", "eorib #-$80,ccr", "eorib #-$80,%ccr", "eori    #$80, CCR"}, 4},
        {0, {0x0A7C, 0x8000}, {"eori.w  #-$8000, SR", "eoriw   #-$8000, %SR", "eoriw #-$8000,sr", "eoriw #-$8000,%sr", "eori    #$8000, SR"}, 4},
        {0, {0x0AB9, 0x8000, 0x0000, 0x0000, 0x8000}, {"eori.l  #-$80000000,$8000.l", "eoril   #-$80000000,$8000l", "eoril #-$80000000,$8000", "eoril #-$80000000,$8000", "eori.l  #$80000000, $8000.l"}, 10},
        {0, {0x0A00, 0x0000}, {"eori.b  #$0, D0", "eorib   #$0, %D0", "eorib #$0,d0", "eorib #$0,%d0", "eori.b  #$0, D0"}, 4},
    });
}

// Register shifts carry a count or a count register in bits 11-9, told apart by bit 5. Memory
// shifts print no count, and all the rows for them are word sized. The count is written without a
// prefix, unlike the immediates in the other tables.
TEST_F(DasmTest, ShiftsAndRotates)
{
    // A count field of 0 means 8, so $E04B is lsr.w #8, while $E317 holds 1 and $EE9F holds 7. In
    // $E3A0 bit 5 is set, so the field value 1 means register D1 instead. The row with A7 as both
    // base and index checks that the GNU columns rename it to sp in each place.
    checkLines(*this, {
        {0, {0xE3A0}, {"asl.l   D1, D0", "asll    %D1, %D0", "asll d1,d0", "asll %d1,%d0", "asl.l   D1, D0"}, 2},
        {0, {0xE04B}, {"lsr.w   #8, D3", "lsrw    #8, %D3", "lsrw #8,d3", "lsrw #8,%d3", "lsr.w   #8, D3"}, 2},
        {0, {0xE317}, {"roxl.b  #1, D7", "roxlb   #1, %D7", "roxlb #1,d7", "roxlb #1,%d7", "roxl.b  #1, D7"}, 2},
        {0, {0xE6DA}, {"ror.w   (A2)+", "rorw    %A2@+", "rorw (a2)+", "rorw %a2@+", "ror.w   (A2)+"}, 2},
        {0, {0xE0EE, 0xFFFC}, {"asr.w   (-$4,A6)", "asrw    %A6@(-$4)", "asrw -$4(a6)", "asrw %fp@(-$4)", "asr.w   (-$4,A6)"}, 4},
        {0, {0xE3F8, 0x1234}, {"lsl.w   $1234.w", "lslw    $1234w", "lslw $1234", "lslw $1234", "lsl.w   $1234.w"}, 4},
        {0, {0xE56A}, {"lsl.w   D2, D2", "lslw    %D2, %D2", "lslw d2,d2", "lslw %d2,%d2", "lsl.w   D2, D2"}, 2},
        {0, {0xE1F9, 0x00FF, 0x8240}, {"asl.w   $ff8240.l", "aslw    $ff8240l", "aslw $ff8240", "aslw $ff8240", "asl.w   $ff8240.l"}, 6},
        {0, {0xE5F7, 0xF020}, {"roxl.w  ($20,A7,A7.w)", "roxlw   %A7@($20,%A7:w)", "roxlw ($20,sp,sp.w)", "roxlw %sp@($20,%sp:w)", "roxl.w  ($20,A7,A7.w)"}, 4},
        {0, {0xE2D0}, {"lsr.w   (A0)", "lsrw    %A0@", "lsrw (a0)", "lsrw %a0@", "lsr.w   (A0)"}, 2},
        {0, {0xE7E6}, {"rol.w   -(A6)", "rolw    %A6@-", "rolw -(a6)", "rolw %fp@-", "rol.w   -(A6)"}, 2},
        {0, {0xEE9F}, {"ror.l   #7, D7", "rorl    #7, %D7", "rorl #7,d7", "rorl #7,%d7", "ror.l   #7, D7"}, 2},
        {0, {0xE4B1}, {"roxr.l  D2, D1", "roxrl   %D2, %D1", "roxrl d2,d1", "roxrl %d2,%d1", "roxr.l  D2, D1"}, 2},
    });
}

// The bit number is a data register from bits 11-9 or the low byte of the word after the opcode.
// Only btst appears with an immediate or PC-relative destination, since the other three would have
// to write to it.
TEST_F(DasmTest, SingleBitOperations)
{
    // The high byte of the bit number word is ignored, so $0107 prints as #$7. The number is not
    // reduced to the operand width either: $21 on a data register stays #$21. The GNU columns
    // treat it as a signed byte, so $80 becomes #-$80. In the PC-relative row the bit number takes
    // the word at $1002, so the base is $1004 and the target $1014.
    checkLines(*this, {
        {0, {0x0300}, {"btst    D1, D0", "btst    %D1, %D0", "btst d1,d0", "btst %d1,%d0", "btst    D1, D0"}, 2},
        {0, {0x09A7}, {"bclr    D4, -(A7)", "bclr    %D4, %A7@-", "bclr d4,-(sp)", "bclr %d4,%sp@-", "bclr    D4, -(A7)"}, 2},
        {0, {0x073C, 0x0012}, {"btst    D3, #$12", "btst    %D3, #$12", "btst d3,#$12", "btst %d3,#$12", "btst    D3, #$12"}, 4},
        {0, {0x08D0, 0x0007}, {"bset    #$7, (A0)", "bset    #$7, %A0@", "bset #$7,(a0)", "bset #$7,%a0@", "bset    #$7, (A0)"}, 4},
        {0, {0x0842, 0x0080}, {"bchg    #$80, D2", "bchg    #$80, %D2", "bchg #-$80,d2", "bchg #-$80,%d2", "bchg    #$80, D2"}, 4},
        {0, {0x083A, 0x0002, 0x0010}, {"btst    #$2, ($10,PC); ($1014)", "btst    #$2, %PC@($1014)", "btst #$2,$1014(pc)", "btst #$2,%pc@($1014)", "btst    #$2, ($10,PC); ($1014)"}, 6},
        {0, {0x08C0, 0x0107}, {"bset    #$7, D0", "bset    #$7, %D0", "bset #$7,d0", "bset #$7,%d0", "bset    #$7, D0"}, 4},
        {0, {0x0840, 0x0021}, {"bchg    #$21, D0", "bchg    #$21, %D0", "bchg #$21,d0", "bchg #$21,%d0", "bchg    #$21, D0"}, 4},
        {0, {0x073C, 0x12FF}, {"btst    D3, #$ff", "btst    %D3, #$ff", "btst d3,#-$1", "btst %d3,#-$1", "btst    D3, #$ff"}, 4},
    });
}

// The condition sits in bits 11-8 of the opcode: 0 is st, 1 is sf, 7 is seq and $F is sle. Neither
// these nor tas print a size suffix, because the operand is a byte in each form.
TEST_F(DasmTest, SetOnConditionAndTestAndSet)
{
    // The length depends only on the addressing mode: 2 bytes for registers and the plain,
    // postincrement and predecrement modes, 4 with a displacement, index or short address, and 6
    // with a long address. The Motorola columns mark the address size with .w or .l, or a bare w
    // or l in the MIT form, while the GNU ones show the address alone.
    checkLines(*this, {
        {0, {0x50C3}, {"st      D3", "st      %D3", "st d3", "st %d3", "st      D3"}, 2},
        {0, {0x52D0}, {"shi     (A0)", "shi     %A0@", "shi (a0)", "shi %a0@", "shi     (A0)"}, 2},
        {0, {0x57DF}, {"seq     (A7)+", "seq     %A7@+", "seq (sp)+", "seq %sp@+", "seq     (A7)+"}, 2},
        {0, {0x56E7}, {"sne     -(A7)", "sne     %A7@-", "sne -(sp)", "sne %sp@-", "sne     -(A7)"}, 2},
        {0, {0x51EE, 0xFFFC}, {"sf      (-$4,A6)", "sf      %A6@(-$4)", "sf -$4(a6)", "sf %fp@(-$4)", "sf      (-$4,A6)"}, 4},
        {0, {0x50F8, 0x8000}, {"st      $8000.w", "st      $8000w", "st $8000", "st $8000", "st      $8000.w"}, 4},
        {0, {0x50F9, 0x00FC, 0x0000}, {"st      $fc0000.l", "st      $fc0000l", "st $fc0000", "st $fc0000", "st      $fc0000.l"}, 6},
        {0, {0x4AF0, 0x1804}, {"tas     ($4,A0,D1.l)", "tas     %A0@($4,%D1:l)", "tas ($4,a0,d1.l)", "tas %a0@($4,%d1:l)", "tas     ($4,A0,D1.l)"}, 4},
        {0, {0x4AC5}, {"tas     D5", "tas     %D5", "tas d5", "tas %d5", "tas     D5"}, 2},
        {0, {0x5FC1}, {"sle     D1", "sle     %D1", "sle d1", "sle %d1", "sle     D1"}, 2},
    });
}

// The extension word holds the offset in bits 10-6 and the width in bits 4-0, so $0088 is {2:8}.
// With bit 11 set the offset is a data register, and with bit 5 set so is the width: $3862 reads
// {D1:D2} with D3 from bits 14-12. The (2+) mark appears in the Motorola columns only.
TEST_F(DasmTest, BitFieldsOnThe68020)
{
    // A width field of 0 means 32; the Motorola columns print 32 and the GNU ones the raw 0.
    // Offset and width are not checked against each other, so {31:32} is printed as encoded. The
    // GNU columns refuse a set bit 15, and a register number in bits 14-12 for instructions that
    // use none, as in $1088 for bfclr, but accept spare offset bits next to a register, as in
    // $0E48. A refusal gives 2 bytes where the others count the whole instruction, 6 with a
    // displacement.
    checkLines(*this, {
        {3, {0xEAC0, 0x0088}, {"bfchg   D0 {2:8}; (2+)", "bfchg   %D0 {2:8}; (2+)", "bfchg d0,2,8", "bfchg %d0,2,8", "bfchg   D0 {2:8}; (2+)"}, 4},
        {3, {0xE9D0, 0x3862}, {"bfextu  (A0) {D1:D2}, D3; (2+)", "bfextu  %A0@ {%D1:%D2}, %D3; (2+)", "bfextu (a0),d1,d2,d3", "bfextu %a0@,%d1,%d2,%d3", "bfextu  (A0) {D1:D2}, D3; (2+)"}, 4},
        {3, {0xEFE9, 0x4100, 0x0010}, {"bfins   D4, ($10,A1) {4:32}; (2+)", "bfins   %D4, %A1@($10) {4:32}; (2+)", "bfins d4,$10(a1),4,0", "bfins %d4,%a1@($10),4,0", "bfins   D4, ($10,A1) {4:32}; (2+)"}, 6},
        {3, {0xEDF9, 0x781F, 0x1234, 0x5678}, {"bfffo   $12345678.l {D0:31}, D7; (2+)", "bfffo   $12345678l {%D0:31}, %D7; (2+)", "bfffo $12345678,d0,31,d7", "bfffo $12345678,%d0,31,%d7", "bfffo   $12345678.l {D0:31}, D7; (2+)"}, 8},
        {3, {0xEEF8, 0x0001, 0x1234}, {"bfset   $1234.w {0:1}; (2+)", "bfset   $1234w {0:1}; (2+)", "bfset $1234,0,1", "bfset $1234,0,1", "bfset   $1234.w {0:1}; (2+)"}, 6},
        {3, {0xE8FA, 0x0008, 0x0010}, {"bftst   ($10,PC) {0:8}; (2+); ($1014)", "bftst   %PC@($1014) {0:8}; (2+)", "bftst $1014(pc),0,8", "bftst %pc@($1014),0,8", "bftst   ($10,PC) {0:8}; (2+); ($1014)"}, 6},
        {3, {0xECC0, 0x1088}, {"bfclr   D0 {2:8}; (2+)", "bfclr   %D0 {2:8}; (2+)", ".short $ecc0", ".short $ecc0", "bfclr   D0 {2:8}; (2+)"}, {4, 4, 2, 2, 4}},
        {3, {0xEAC0, 0x0080}, {"bfchg   D0 {2:32}; (2+)", "bfchg   %D0 {2:32}; (2+)", "bfchg d0,2,0", "bfchg %d0,2,0", "bfchg   D0 {2:32}; (2+)"}, 4},
        {3, {0xEAC0, 0x07C0}, {"bfchg   D0 {31:32}; (2+)", "bfchg   %D0 {31:32}; (2+)", "bfchg d0,31,0", "bfchg %d0,31,0", "bfchg   D0 {31:32}; (2+)"}, 4},
        {3, {0xEAC0, 0x0E48}, {"bfchg   D0 {D1:8}; (2+)", "bfchg   %D0 {%D1:8}; (2+)", "bfchg d0,d1,8", "bfchg %d0,%d1,8", "bfchg   D0 {D1:8}; (2+)"}, 4},
        {3, {0xEAC0, 0xF088}, {"bfchg   D0 {2:8}; (2+)", "bfchg   %D0 {2:8}; (2+)", ".short $eac0", ".short $eac0", "bfchg   D0 {2:8}; (2+)"}, {4, 4, 2, 2, 4}},
        {3, {0xEBC2, 0x1000}, {"bfexts  D2 {0:32}, D1; (2+)", "bfexts  %D2 {0:32}, %D1; (2+)", "bfexts d2,0,0,d1", "bfexts %d2,0,0,%d1", "bfexts  D2 {0:32}, D1; (2+)"}, 4},
        {3, {0xEBC2, 0x9000}, {"bfexts  D2 {0:32}, D1; (2+)", "bfexts  %D2 {0:32}, %D1; (2+)", ".short $ebc2", ".short $ebc2", "bfexts  D2 {0:32}, D1; (2+)"}, {4, 4, 2, 2, 4}},
        {3, {0xEAE8, 0x1088, 0x0010}, {"bfchg   ($10,A0) {2:8}; (2+)", "bfchg   %A0@($10) {2:8}; (2+)", ".short $eae8", ".short $eae8", "bfchg   ($10,A0) {2:8}; (2+)"}, {6, 6, 2, 2, 6}},
    });
}

TEST_F(DasmTest, CountsOffsetsAndWidthsStayDecimal)
{
    // Radix 10, another prefix and upper-case digits change the addresses,
    // displacements and immediates, never the shift counts or the field.
    DasmNumberFormat f;
    // Decimal numbers carry no prefix, so $1234 becomes 4660 and the data word $ECC0 becomes
    // 60608. The sign rules of the tables above still hold: $F8FF is -1793 in the default syntax
    // and 63743 in the alternative one. The 8 of the shift and the {0:1} of the field look just as
    // they do in hexadecimal.
    f.radix = 10;
    // Passes the current instruction style back and replaces only the number format, so the change
    // of radix cannot alter the spacing or the mnemonics expected below.
    cpu.setNumberFormat(cpu.instrStyle, f);
    cpu.setModel(M68020);
    EXPECT_EQ(dis({0xE04B}), "lsr.w   #8, D3");
    EXPECT_EQ(dis({0xEEF8, 0x0001, 0x1234}), "bfset   4660.w {0:1}; (2+)");
    EXPECT_EQ(dis({0xECC0, 0x1088}, DasmSyntax::GNU), ".short 60608");
    EXPECT_EQ(dis({0x0200, 0x00FF}), "andi.b  #-1, D0");
    EXPECT_EQ(dis({0x0200, 0x00FF}, DasmSyntax::MOTOROLA_ALT), "andi.b  #255, D0");
    EXPECT_EQ(dis({0x027C, 0xF8FF}), "andi.w  #-1793, SR");
    EXPECT_EQ(dis({0x027C, 0xF8FF}, DasmSyntax::MOTOROLA_ALT), "andi    #63743, SR");
    EXPECT_EQ(dis({0x08C0, 0x00FF}), "bset    #255, D0");
    EXPECT_EQ(dis({0x08C0, 0x00FF}, DasmSyntax::GNU), "bset #-1,d0");

    // Going back to radix 16 with another prefix separates the two kinds of number in one syntax:
    // the shift count stays #1 and the field {31:32}, while the immediate $AB becomes #0xAB. Upper
    // case applies to the digits but not to the prefix.
    f.radix = 16;
    f.prefix = "0x";
    f.upperCase = true;
    cpu.setNumberFormat(cpu.instrStyle, f);
    EXPECT_EQ(dis({0xE317}, DasmSyntax::GNU), "roxlb #1,d7");
    EXPECT_EQ(dis({0xEAC0, 0x07C0}), "bfchg   D0 {31:32}; (2+)");
    EXPECT_EQ(dis({0x0A87, 0x0000, 0x00AB}, DasmSyntax::GNU_MIT), "eoril #0xAB,%d7");

    // With plainZero set, a zero immediate loses its prefix and prints as #0, where the table for
    // immediate operations expects #$0. The radix is still 16 from the step before, so the missing
    // prefix comes from this option and not from decimal output.
    f.prefix = "$";
    f.upperCase = false;
    f.plainZero = true;
    cpu.setNumberFormat(cpu.instrStyle, f);
    EXPECT_EQ(dis({0x0A00, 0x0000}), "eori.b  #0, D0");
    EXPECT_EQ(dis({0x0A00, 0x0000}, DasmSyntax::MOTOROLA_ALT), "eori.b  #0, D0");
}

TEST_F(DasmTest, BitFieldLettersAndModels)
{
    cpu.setModel(M68020);
    // Upper case reaches the mnemonic here although the tables expect it in lower case, and the
    // field and the (2+) mark are unaffected.
    cpu.setDasmLetterCase(DasmLetterCase::UPPER_CASE);
    EXPECT_EQ(dis({0xEAC0, 0x0088}), "BFCHG   D0 {2:8}; (2+)");
    // Must be undone before the loop, whose expected lines hold lower-case dc.w and hexadecimal
    // digits.
    cpu.setDasmLetterCase(DasmLetterCase::AS_WRITTEN);

    // The 68000 and 68010 tables have no bit fields: the opcode is a data word
    // and the extension word is the next instruction.
    for (int model : {M68000, M68010}) {
        cpu.setModel(model);
        // Declared inside the loop so that each model starts from 0, and a length left over from
        // the previous one cannot satisfy the check.
        int len = 0;
        EXPECT_EQ(dis({0xEAC0, 0x0088}, DasmSyntax::MOTOROLA, &len), "dc.w    $eac0; ILLEGAL") << model;
        EXPECT_EQ(len, 2);
    }
    // The modes the instructions do not have stay data words on the 68020 too.
    cpu.setModel(M68020);
    // Address register direct, postincrement, predecrement and PC-relative modes are refused for
    // bfchg, the PC-relative index for bfins, and an immediate for bftst. The PC-relative mode
    // itself is not the reason in general: the table above accepts $E8FA, a bftst that only reads
    // its operand.
    for (u16 op : {0xEAC8, 0xEAD8, 0xEAE0, 0xEAFA, 0xEFFB, 0xE8FC})
        EXPECT_EQ(dis({op, 0x0088}, DasmSyntax::GNU), ".short $" + [&] {
            // An opcode is 16 bits, so %x writes at most four digits and a terminator, which fits
            // in the eight bytes. The lambda runs at once and returns a std::string, so nothing
            // refers to this local buffer afterwards.
            char b[8];
            std::snprintf(b, sizeof b, "%x", op);
            return std::string(b);
        }()) << std::hex << op;
}
