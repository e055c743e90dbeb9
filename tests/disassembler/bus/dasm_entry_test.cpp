// The entry points: data words, letter case, status register, the number
// dumps, the table defaults, bus errors and the buffer bound.
#include "DasmTestUtil.h"

#include <cstring>
#include <stdexcept>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

// Columns of expect follow the order of kSyntaxes, so a new or reordered syntax means changing
// each table here. Two trailing words are loaded behind the opcode so that a handler reading too
// far would show up in the length.
TEST_F(DasmTest, DataWordsOfOpcodesWithoutInstruction)
{
    struct Case {
        u16 word;
        PerSyntax expect;
    };
    // dc.w pads to four hex digits and .short does not, so 0x0008 gives $0008 in one and $8 in the
    // other. The last syntax puts a single space after dc.w for ILLEGAL words but keeps the padded
    // column for line A and line F words.
    const std::vector<Case> cases = {
        {0x4AFC, {"dc.w    $4afc; ILLEGAL", "dc.w    $4afc; ILLEGAL", ".short $4afc", ".short $4afc", "dc.w $4afc; ILLEGAL"}},
        {0x0008, {"dc.w    $0008; ILLEGAL", "dc.w    $0008; ILLEGAL", ".short $8", ".short $8", "dc.w $0008; ILLEGAL"}},
        {0xA123, {"dc.w    $a123; opcode 1010", "dc.w    $a123; opcode 1010", ".short $a123", ".short $a123",
                  "dc.w    $a123; opcode 1010"}},
        {0xFFFF, {"dc.w    $ffff; opcode 1111", "dc.w    $ffff; opcode 1111", ".short $ffff", ".short $ffff",
                  "dc.w    $ffff; opcode 1111"}},
    };
    for (const auto &c : cases) {
        for (int s = 0; s < 5; s++) {
            int len = 0;
            EXPECT_EQ(dis({c.word, 0x1234, 0x5678}, kSyntaxes[s], &len), c.expect[s]) << std::hex << c.word << " " << s;
            // A data word is one word long whatever follows it, so a caller stepping by the
            // returned length lands on 0x1234 next.
            EXPECT_EQ(len, 2);
        }
    }
}

// Decimal data words drop the prefix. The dc.w form pads to five digits, the width of 65535, so 8
// becomes 00008 while 0x4AFC fills the field as 19196.
TEST_F(DasmTest, DataWordsInRadix10)
{
    DasmNumberFormat f;
    f.radix = 10;
    cpu.setNumberFormat(cpu.instrStyle, f);
    EXPECT_EQ(dis({0x4AFC}), "dc.w    19196; ILLEGAL");
    EXPECT_EQ(dis({0x4AFC}, DasmSyntax::GNU), ".short 19196");
    EXPECT_EQ(dis({0x0008}, DasmSyntax::MOTOROLA_ALT), "dc.w 00008; ILLEGAL");
}

// The case setting covers mnemonic, hex digits and comment alike: LOWER_CASE even turns the
// comment's ILLEGAL into illegal, which is written in capitals otherwise.
TEST_F(DasmTest, LetterCaseAppliesToTheWholeLine)
{
    cpu.setDasmLetterCase(DasmLetterCase::UPPER_CASE);
    EXPECT_EQ(dis({0x4AFC}), "DC.W    $4AFC; ILLEGAL");
    EXPECT_EQ(dis({0xA00F}, DasmSyntax::GNU_MIT), ".SHORT $A00F");
    cpu.setDasmLetterCase(DasmLetterCase::LOWER_CASE);
    EXPECT_EQ(dis({0x4AFC}), "dc.w    $4afc; illegal");
}

TEST_F(DasmTest, TableDefaults)
{
    // Every entry is filled; line A and line F words have their own texts.
    for (int op = 0; op < 65536; op++) ASSERT_NE(cpu.dasm[op], nullptr) << op;
    // Handlers are compared by address, so equal entries mean a shared default and unequal ones a
    // separate registration. The tables are rebuilt for each model, hence the checks inside the
    // loop.
    for (int model : {M68000, M68010, M68020, M68030, M68040}) {
        cpu.setModel(model);
        EXPECT_EQ(cpu.dasm[0xA000], cpu.dasm[0xAFFF]);
        // F180-F1FF are line F on every model; the 68000 and 68010 have nothing else there.
        EXPECT_EQ(cpu.dasm[0xF180], cpu.dasm[0xF1FF]);
        // Relies on the model enumerators being ordered, with M68000 and M68010 lowest. From the
        // 68020 on, 0xF200 must have a handler of its own instead of the line F default.
        if (model <= M68010) EXPECT_EQ(cpu.dasm[0xF000], cpu.dasm[0xF123]);
        else EXPECT_NE(cpu.dasm[0xF200], cpu.dasm[0xF180]);
        // Line A, line F and illegal words need three distinct handlers because each prints a
        // different comment; any two sharing one would give a wrong text.
        EXPECT_NE(cpu.dasm[0xA000], cpu.dasm[0x4AFC]);
        EXPECT_NE(cpu.dasm[0xF180], cpu.dasm[0x4AFC]);
        EXPECT_NE(cpu.dasm[0xA000], cpu.dasm[0xF180]);
    }
}

// Each of the 16 characters stands for one bit, from T1 on the left to C on the right. Flags are
// capital when set and small when clear, the interrupt level is three binary digits (7 is 111, 5
// is 101), and unused bits are dashes.
TEST_F(DasmTest, StatusRegister)
{
    char buf[32];
    StatusRegister sr;
    sr.s = true;
    sr.z = true;
    sr.ipl = 7;
    cpu.disassembleSR(buf, sizeof buf, sr);
    EXPECT_STREQ(buf, "ttSm-111---xnZvc");

    StatusRegister all;
    all.t1 = all.t0 = all.s = all.m = all.x = all.n = all.z = all.v = all.c = true;
    all.ipl = 5;
    cpu.disassembleSR(buf, sizeof buf, all);
    EXPECT_STREQ(buf, "TTSM-101---XNZVC");

    cpu.disassembleSR(buf, sizeof buf, StatusRegister{});
    EXPECT_STREQ(buf, "ttsm-000---xnzvc");
    EXPECT_EQ(std::strlen(buf), 16u);
}

TEST_F(DasmTest, FixedWidthDumps)
{
    char buf[32];
    // Bits above the field width are dropped before printing: 0x17F keeps its low byte 7f, and the
    // 24-bit dump below loses the leading FF.
    cpu.disassembleValue8(buf, sizeof buf, 0x17F);
    EXPECT_STREQ(buf, "7f");
    cpu.disassembleValue16(buf, sizeof buf, 0x4AFC);
    EXPECT_STREQ(buf, "4afc");
    cpu.disassembleValue24(buf, sizeof buf, 0xFF123456);
    EXPECT_STREQ(buf, "123456");
    cpu.disassembleValue32(buf, sizeof buf, 0xDEADBEEF);
    EXPECT_STREQ(buf, "deadbeef");

    // Decimal dumps are zero-padded to the width of the largest value: three digits for 255, eight
    // for 16777215, ten for 4294967295. Columns therefore stay aligned in either radix.
    DasmNumberFormat dec;
    dec.prefix = "";
    dec.radix = 10;
    cpu.setNumberFormat(cpu.dataStyle, dec);
    cpu.disassembleValue8(buf, sizeof buf, 9);
    EXPECT_STREQ(buf, "009");
    cpu.disassembleValue24(buf, sizeof buf, 0xFFFFFF);
    EXPECT_STREQ(buf, "16777215");
    cpu.disassembleValue24(buf, sizeof buf, 1);
    EXPECT_STREQ(buf, "00000001");
    cpu.disassembleValue32(buf, sizeof buf, 0xFFFFFFFF);
    EXPECT_STREQ(buf, "4294967295");

    // The data style is not touched by the instruction style's letter case.
    cpu.setDasmLetterCase(DasmLetterCase::UPPER_CASE);
    cpu.setNumberFormat(cpu.dataStyle, DasmNumberFormat{"$", 16, false, false});
    cpu.disassembleValue16(buf, sizeof buf, 0xABCD);
    EXPECT_STREQ(buf, "$abcd");
}

TEST_F(DasmTest, WordRows)
{
    char buf[64];
    const u16 words[] = {0x4E71, 0x4E75, 0x0001};
    cpu.disassembleWords(buf, sizeof buf, words, 2);
    EXPECT_STREQ(buf, "4e71 4e75");
    cpu.disassembleWords(buf, sizeof buf, words, 1);
    EXPECT_STREQ(buf, "4e71");
    // The fill with x proves that a count of zero or below still writes a terminator; without it,
    // old buffer contents could pass for an empty string.
    for (int count : {0, -3}) {
        std::memset(buf, 'x', sizeof buf);
        cpu.disassembleWords(buf, sizeof buf, words, count);
        EXPECT_STREQ(buf, "") << count;
    }
    // tab is the number of spaces between words, so 0 runs them together. It goes back to 1
    // afterwards because the memory rows below expect single spaces.
    cpu.dataStyle.tab = 3;
    cpu.disassembleWords(buf, sizeof buf, words, 3);
    EXPECT_STREQ(buf, "4e71   4e75   0001");
    cpu.dataStyle.tab = 0;
    cpu.disassembleWords(buf, sizeof buf, words, 2);
    EXPECT_STREQ(buf, "4e714e75");
    cpu.dataStyle.tab = 1;

    bus().load(0x2000, {0x1234, 0xABCD, 0x0000});
    cpu.disassembleMemory(buf, sizeof buf, 0x2000, 3);
    EXPECT_STREQ(buf, "1234 abcd 0000");

    // A word the bus refuses shows as unreadable; its neighbours still show.
    bus().refuse = [](u32 addr, bool) { return addr == 0x2002; };
    cpu.disassembleMemory(buf, sizeof buf, 0x2000, 3);
    EXPECT_STREQ(buf, "1234 ???? 0000");

    // A long row is cut at the buffer's end.
    bus().refuse = nullptr;
    // The passed size is 6, smaller than the array: five characters and the NUL fill indices 0 to
    // 5, so the x at index 6 must survive.
    char small[8];
    std::memset(small, 'x', sizeof small);
    cpu.disassembleMemory(small, 6, 0x2000, 3);
    EXPECT_STREQ(small, "1234 ");
    EXPECT_EQ(small[6], 'x');
}

// A refused format must throw and leave the style as it was, so a caller can catch the error and
// go on with the old settings. Each bad input breaks a single rule, which ties it to one message.
TEST_F(DasmTest, NumberFormatIsValidatedWhereItIsSet)
{
    DasmStyle before = cpu.instrStyle;
    auto expectRefused = [&](DasmNumberFormat f, const char *text) {
        try {
            cpu.setNumberFormat(cpu.instrStyle, f);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), text);
        }
        EXPECT_EQ(cpu.instrStyle.numberFormat.prefix, before.numberFormat.prefix);
        EXPECT_EQ(cpu.instrStyle.numberFormat.radix, before.numberFormat.radix);
    };
    expectRefused(DasmNumberFormat{nullptr, 16, false, false}, "prefix must not be NULL");
    expectRefused(DasmNumberFormat{"$", 8, false, false}, "radix must be 10 or 16");
    expectRefused(DasmNumberFormat{"01234567890123456789", 16, false, false},
                  "prefix must not be longer than 19 characters");

    // The longest accepted prefix still leaves room for the comment's NUL.
    static const char longest[] = "0123456789012345678";
    // Nineteen characters is the upper limit, one below the refused string above. The comparison
    // is of pointers: the style keeps the caller's pointer and not a copy, so a prefix must
    // outlive its use, as this static array does.
    cpu.setNumberFormat(cpu.instrStyle, DasmNumberFormat{longest, 16, false, false});
    EXPECT_EQ(cpu.instrStyle.numberFormat.prefix, longest);
}

// With each read refused, the opcode itself is unknown. The error must become text and not an
// exception, and the length stays 2 so that a listing can move on to the next word.
TEST_F(DasmTest, BusErrorOnTheOpcodeStaysInside)
{
    bus().load(kOrigin, {0x4AFC});
    bus().refuse = [](u32, bool) { return true; };
    for (int s = 0; s < 5; s++) {
        int len = 0;
        std::string line;
        EXPECT_NO_THROW(line = dis({0x4AFC}, kSyntaxes[s], &len));
        EXPECT_EQ(len, 2);
        // Indices 2 and 3 of kSyntaxes are the ones that write .short, and they carry no comment.
        if (s == 2 || s == 3) EXPECT_EQ(line, ".short ????");
        else EXPECT_EQ(line, "dc.w    ????; bus error");
    }
}

TEST_F(DasmTest, LineIsCutAtTheBufferEnd)
{
    bus().load(kOrigin, {0xA123});
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // Size 10 leaves nine characters, exactly up to the $ sign. The return value is the
    // instruction's length in bytes, not the length of the text, so cutting does not change it.
    int len = cpu.disassemble(buf, 10, kOrigin);
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(buf, "dc.w    $");
    EXPECT_EQ(buf[10], '#');

    char one = '#';
    EXPECT_EQ(cpu.disassemble(&one, 1, kOrigin), 2);
    EXPECT_EQ(one, 0);
    // Size 0 writes nothing, which is why a null buffer is allowed here; the call then serves just
    // to measure the instruction.
    EXPECT_EQ(cpu.disassemble(nullptr, 0, kOrigin), 2);
}

TEST_F(DasmTest, LongestMoveFitsTheLineAndIsCutAtEighty)
{
    // MOVE.L ([bd.l,A0,A7.l*8],od.l),([bd.l,A1,A7.l*8],od.l): the longest
    // operand pair, five words per operand.
    const std::vector<u16> words = {0x23B0, 0xFF33, 0x8000, 0x0000, 0x8000, 0x0000,
                                    0xFF33, 0x8000, 0x0000, 0x8000, 0x0000};
    const PerSyntax expect = {
        "move.l  ([-$80000000, A0, A7.l*8], -$80000000), ([-$80000000, A1, A7.l*8], -$80000000)",
        "movel   %A0@(-$80000000, %A7:l:8)@(-$80000000), %A1@(-$80000000, %A7:l:8)@(-$80000000)",
        "movel ([-$80000000,a0,sp.l*8],-$80000000),([-$80000000,a1,sp.l*8],-$80000000)",
        "movel %a0@(-$80000000,%sp:l:8)@(-$80000000),%a1@(-$80000000,%sp:l:8)@(-$80000000)",
        "move.l  ([-$80000000,A0,A7.l*8],-$80000000), ([-$80000000,A1,A7.l*8],-$80000000)",
    };
    for (int s = 0; s < 5; s++) {
        int len = 0;
        EXPECT_EQ(dis(words, kSyntaxes[s], &len), expect[s]) << s;
        // One opcode word and two operands of five words make 11 words, or 22 bytes. Each operand
        // is the extension word 0xFF33 and two long displacements of 0x80000000, which print as
        // negative.
        EXPECT_EQ(len, 22) << s;
        EXPECT_LT(std::strlen(expect[s]), std::size_t(Quarn::kDasmLineSize)) << s;

        // The bridge's smallest buffer: 79 characters and the NUL, nothing behind.
        char buf[96];
        std::memset(buf, '#', sizeof buf);
        // Uses the words and the syntax that the dis() call above left in place, so it must come
        // after it. The first two texts have 86 characters and lose seven, while the third has 77
        // and comes through whole.
        EXPECT_EQ(cpu.disassemble(buf, 80, kOrigin), 22) << s;
        EXPECT_EQ(std::string(buf), std::string(expect[s]).substr(0, 79)) << s;
        for (std::size_t i = 80; i < sizeof buf; i++) ASSERT_EQ(buf[i], '#') << s << " at " << i;
    }
}

// The words sit at $1000, so the target is $1000 + 2 + $ab8 = $1aba, or 6842 in decimal. Syntaxes
// 2 and 3 print the long immediate as signed, which turns $DEADBEEF into -$21524111.
TEST_F(DasmTest, NumberOptionsAndLetterCaseReachTheWholeLine)
{
    // SUB.W (d16,PC),D5 with the target $1aba in the comment, and CMP.L #imm.
    const std::vector<u16> pcRel = {0x9A7A, 0x0AB8};
    const std::vector<u16> imm = {0xB0BC, 0xDEAD, 0xBEEF};
    const std::vector<u16> zero = {0xB07C, 0x0000};
    struct Case {
        const char *name;
        DasmNumberFormat format;
        DasmLetterCase letterCase;
        const std::vector<u16> *words;
        PerSyntax text;
    };
    const std::vector<Case> cases = {
        {"upper digits", {"$", 16, true, false}, DasmLetterCase::AS_WRITTEN, &imm,
         {"cmp.l   #$DEADBEEF, D0", "cmpl    #$DEADBEEF, %D0", "cmpl #-$21524111,d0", "cmpl #-$21524111,%d0",
          "cmp.l   #$DEADBEEF, D0"}},
        {"radix 10", {"$", 10, false, false}, DasmLetterCase::AS_WRITTEN, &imm,
         {"cmp.l   #3735928559, D0", "cmpl    #3735928559, %D0", "cmpl #-559038737,d0", "cmpl #-559038737,%d0",
          "cmp.l   #3735928559, D0"}},
        {"plain zero", {"0x", 16, false, true}, DasmLetterCase::AS_WRITTEN, &zero,
         {"cmp.w   #0, D0", "cmpw    #0, %D0", "cmpw #0,d0", "cmpw #0,%d0", "cmp.w   #0, D0"}},
        {"zero with prefix", {"0x", 16, false, false}, DasmLetterCase::AS_WRITTEN, &zero,
         {"cmp.w   #0x0, D0", "cmpw    #0x0, %D0", "cmpw #0x0,d0", "cmpw #0x0,%d0", "cmp.w   #0x0, D0"}},
        {"comment in radix 10", {"$", 10, false, false}, DasmLetterCase::AS_WRITTEN, &pcRel,
         {"sub.w   (2744,PC), D5; (6842)", "subw    %PC@(6842), %D5", "subw 6842(pc),d5", "subw %pc@(6842),%d5",
          "sub.w   (2744,PC), D5; (6842)"}},
        {"upper case with comment", {"$", 16, false, false}, DasmLetterCase::UPPER_CASE, &pcRel,
         {"SUB.W   ($AB8,PC), D5; ($1ABA)", "SUBW    %PC@($1ABA), %D5", "SUBW $1ABA(PC),D5", "SUBW %PC@($1ABA),%D5",
          "SUB.W   ($AB8,PC), D5; ($1ABA)"}},
        {"lower case with comment", {"$", 16, true, false}, DasmLetterCase::LOWER_CASE, &pcRel,
         {"sub.w   ($ab8,pc), d5; ($1aba)", "subw    %pc@($1aba), %d5", "subw $1aba(pc),d5", "subw %pc@($1aba),%d5",
          "sub.w   ($ab8,pc), d5; ($1aba)"}},
    };
    // Each row sets both the number format and the letter case, so nothing carries over from the
    // row before. The letter case wins over the format's digit case: the last row asks for upper
    // digits but LOWER_CASE still prints $ab8. With AS_WRITTEN, the format decides.
    for (const auto &c : cases) {
        cpu.setNumberFormat(cpu.instrStyle, c.format);
        cpu.setDasmLetterCase(c.letterCase);
        for (int s = 0; s < 5; s++) EXPECT_EQ(dis(*c.words, kSyntaxes[s]), c.text[s]) << c.name << " syntax " << s;
    }
}
