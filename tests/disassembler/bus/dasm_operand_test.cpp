// Operand decoding and the formatters of the twelve addressing modes, with
// the brief and full index formats and the three index printers.
#include "DasmTestUtil.h"

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

namespace {

// Builds an operand by hand, so the formatters can be tested without decoding anything from
// memory. ext1 holds the first extension value, ext2 the base displacement and ext3 the outer
// displacement, both as signed numbers. bdSize and odSize are not set here;
// DecodeFullIndexDisplacements checks those through decodeEa.
DasmEa ea(u16 reg, u32 ext1 = 0, i32 ext2 = 0, i32 ext3 = 0, u32 pc = 0x1000)
{
    DasmEa e;
    e.pc = pc;
    e.reg = reg;
    e.ext1 = ext1;
    e.ext2 = ext2;
    e.ext3 = ext3;
    return e;
}

} // namespace

TEST(DasmOperands, SimpleModes)
{
    // The immediate rows pin the sign rule: the byte row passes 0x1280, the formatter takes the
    // low byte 0x80, and the third and fourth syntaxes show it as the signed number -$80 where the
    // others print $80. An absolute word keeps its sixteen bits, so 0xFFFE stays $fffe and is not
    // widened to $fffffffe.
    checkSyntaxCases({
        {"Dn", [](StrWriter &w) { w.writeEa<Mode::DN, Word>(ea(5)); }, {"D5", "%D5", "d5", "%d5", "D5"}},
        {"An", [](StrWriter &w) { w.writeEa<Mode::AN, Long>(ea(6)); }, {"A6", "%A6", "a6", "%fp", "A6"}},
        {"(An)", [](StrWriter &w) { w.writeEaAi(ea(3)); }, {"(A3)", "%A3@", "(a3)", "%a3@", "(A3)"}},
        {"(An)+", [](StrWriter &w) { w.writeEaPi(ea(7)); }, {"(A7)+", "%A7@+", "(sp)+", "%sp@+", "(A7)+"}},
        {"-(An)", [](StrWriter &w) { w.writeEaPd(ea(6)); }, {"-(A6)", "%A6@-", "-(a6)", "%fp@-", "-(A6)"}},
        {"(d16,An) zero", [](StrWriter &w) { w.writeEaDi_bw(ea(0, 0)); },
         {"($0,A0)", "%A0@($0)", "$0(a0)", "%a0@($0)", "($0,A0)"}},
        {"(d16,An) negative", [](StrWriter &w) { w.writeEaDi_l(ea(1, 0xFFFE)); },
         {"(-$2,A1)", "%A1@(-$2)", "-$2(a1)", "%a1@(-$2)", "(-$2,A1)"}},
        {"abs word", [](StrWriter &w) { w.writeEaAw(ea(0, 0xFFFE)); }, {"$fffe.w", "$fffew", "$fffe", "$fffe", "$fffe.w"}},
        {"abs word not extended", [](StrWriter &w) { w.writeEaAw(ea(0, 0x8000)); },
         {"$8000.w", "$8000w", "$8000", "$8000", "$8000.w"}},
        {"abs long", [](StrWriter &w) { w.writeEaAl(ea(1, 0x00FC0000)); },
         {"$fc0000.l", "$fc0000l", "$fc0000", "$fc0000", "$fc0000.l"}},
        {"imm byte", [](StrWriter &w) { w.writeEaIm_b(ea(4, 0x1280)); }, {"#$80", "#$80", "#-$80", "#-$80", "#$80"}},
        {"imm word", [](StrWriter &w) { w.writeEaIm_w(ea(4, 0xFFFF)); }, {"#$ffff", "#$ffff", "#-$1", "#-$1", "#$ffff"}},
        {"imm long", [](StrWriter &w) { w.writeEaIm_l(ea(4, 0x80000000)); },
         {"#$80000000", "#$80000000", "#-$80000000", "#-$80000000", "#$80000000"}},
        {"imm positive", [](StrWriter &w) { w.writeEa<Mode::IM, Word>(ea(4, 0x1234)); },
         {"#$1234", "#$1234", "#$1234", "#$1234", "#$1234"}},
    });
}

// The displacement counts from the extension word at pc + 2, so 0xFFFE (-2) gives 0x1002 - 2 =
// $1000.
TEST(DasmOperands, PcRelativeTargetAndComment)
{
    // The extension word is at 0x1002, so the operand's pc is 0x1000.
    const PerSyntax expect = {"(-$2,PC)", "%PC@($1000)", "$1000(pc)", "%pc@($1000)", "(-$2,PC)"};
    // The two syntaxes that print the raw displacement put the target in a comment; the three
    // whose operand text already holds the target leave the comment empty.
    const PerSyntax comment = {"; ($1000)", "", "", "", "; ($1000)"};
    for (int s = 0; s < 5; s++) {
        // Fresh for each syntax, so a comment left from the previous round cannot pass for this
        // one's.
        std::string c;
        EXPECT_EQ(writeIn(kSyntaxes[s], [](StrWriter &w) { w.writeEaDipc_w(ea(0, 0xFFFE, 0, 0, 0x1000)); }, &c),
                  expect[s]) << s;
        EXPECT_EQ(c, comment[s]) << s;
    }
    // The target wraps as an unsigned 32-bit address.
    EXPECT_EQ(writeIn(DasmSyntax::GNU, [](StrWriter &w) { w.writeEaDipc_b(ea(0, 0x8000, 0, 0, 0x10)); }),
              "$ffff8012(pc)");
    // The comment uses the writer's number format.
    DasmStyle dec;
    // The radix applies to operand and comment alike, and decimal drops the prefix: 0x10 prints as
    // 16, and the target 0x1002 + 0x10 = 0x1012 as 4114.
    dec.numberFormat.radix = 10;
    std::string c;
    EXPECT_EQ(writeWith(dec, [](StrWriter &w) { w.writeEaDipc_l(ea(0, 0x0010, 0, 0, 0x1000)); }, &c), "(16,PC)");
    EXPECT_EQ(c, "; (4114)");
}

// Bit 15 of the index word picks An over Dn, bits 14-12 the register, bit 11 long over word, bits
// 10-9 the scale, and the low byte is a signed displacement. 0xF8F0 is thus A7, long, scale 1,
// displacement 0xF0 = -$10. The fifth syntax drops a zero displacement, the others write $0.
TEST(DasmOperands, BriefIndexFormat)
{
    // D1.w*4, displacement 0
    checkSyntaxCases({
        {"brief zero", [](StrWriter &w) { w.writeEaIx_w(ea(0, 0x1400)); },
         {"($0,A0,D1.w*4)", "%A0@($0,%D1:w:4)", "($0,a0,d1.w*4)", "%a0@($0,%d1:w:4)", "(A0,D1.w*4)"}},
        {"brief A7 long negative", [](StrWriter &w) { w.writeEaIx_l(ea(2, 0xF8F0)); },
         {"(-$10,A2,A7.l)", "%A2@(-$10,%A7:l)", "(-$10,a2,sp.l)", "%a2@(-$10,%sp:l)", "(-$10,A2,A7.l)"}},
        {"brief pc", [](StrWriter &w) { w.writeEaIxpc_b(ea(0, 0x2E7F)); },
         {"($7f,PC,D2.l*8)", "%PC@($7f,%D2:l:8)", "($7f,pc,d2.l*8)", "%pc@($7f,%d2:l:8)", "($7f,PC,D2.l*8)"}},
        {"brief fp index", [](StrWriter &w) { w.writeEaIx_b(ea(5, 0xE001)); },
         {"($1,A5,A6.w)", "%A5@($1,%A6:w)", "($1,a5,a6.w)", "%a5@($1,%fp:w)", "($1,A5,A6.w)"}},
    });
}

// Bit 8 selects the full format. Bits 7 and 6 suppress base and index, bits 5-4 give the base
// displacement size and bits 2-0 the kind of indirection: 0x1522 ends in 2 (pre-indexed), 0x1526
// in 6 (post-indexed). The formatter prints ext3 as handed over: 0x1125 encodes a null outer
// displacement, yet the 8 appears, so zeroing an absent part is the decoder's job.
TEST(DasmOperands, FullIndexFormat)
{
    // Base A0, index D1.w*4, word base displacement $10, word outer $20.
    checkSyntaxCases({
        {"pre-indexed", [](StrWriter &w) { w.writeEaIx_w(ea(0, 0x1522, 0x10, 0x20)); },
         {"([$10, A0, D1.w*4], $20)", "%A0@($10, %D1:w:4)@($20)", "([$10,a0,d1.w*4],$20)", "%a0@($10,%d1:w:4)@($20)",
          "([$10,A0,D1.w*4],$20)"}},
        {"post-indexed", [](StrWriter &w) { w.writeEaIx_w(ea(0, 0x1526, 0x10, 0x20)); },
         {"([$10, A0], D1.w*4, $20)", "%A0@($10)@($20, %D1:w:4)", "([$10,a0],d1.w*4,$20)", "%a0@($10)@($20,%d1:w:4)",
          "([$10,A0],D1.w*4,$20)"}},
        {"no indirection", [](StrWriter &w) { w.writeEaIx_l(ea(3, 0x1520, -4)); },
         {"(-$4, A3, D1.w*4)", "%A3@(-$4, %D1:w:4)", "(-$4,a3,d1.w*4)", "%a3@(-$4,%d1:w:4)", "(-$4,A3,D1.w*4)"}},
        {"everything suppressed", [](StrWriter &w) { w.writeEaIx_b(ea(0, 0x01D0)); },
         {"($0)", "@($0)", "($0)", "@($0)", "0"}},
        {"suppressed, memory indirect", [](StrWriter &w) { w.writeEaIx_w(ea(0, 0x01D1)); },
         {"([$0], $0)", "@($0)@($0)", "([$0],$0)", "@($0)@($0)", "0"}},
        {"suppressed base, long bd", [](StrWriter &w) { w.writeEaIx_l(ea(4, 0x91F0, 0x12345678)); },
         {"($12345678)", "@($12345678)", "($12345678)", "@($12345678)", "($12345678)"}},
        {"long base, index only", [](StrWriter &w) { w.writeEaIx_l(ea(4, 0x9930, 0x00FF0000)); },
         {"($ff0000, A4, A1.l)", "%A4@($ff0000, %A1:l)", "($ff0000,a4,a1.l)", "%a4@($ff0000,%a1:l)", "($ff0000,A4,A1.l)"}},
        {"alt leaves zero parts out", [](StrWriter &w) { w.writeEaIx_w(ea(0, 0x1112, 0, 0)); },
         {"([$0, A0, D1.w], $0)", "%A0@($0, %D1:w)@($0)", "([$0,a0,d1.w],$0)", "%a0@($0,%d1:w)@($0)", "([A0,D1.w])"}},
        {"pc base suppressed", [](StrWriter &w) { w.writeEaIxpc_w(ea(0, 0x11A0, 4)); },
         {"($4, ZPC, D1.w)", "%ZPC@($4, %D1:w)", "($4,zpc,d1.w)", "%zpc@($4,%d1:w)", "($4,D1.w)"}},
        {"pc base", [](StrWriter &w) { w.writeEaIxpc_l(ea(0, 0x1125, -2, 8)); },
         {"([-$2, PC], D1.w, $8)", "%PC@(-$2)@($8, %D1:w)", "([-$2,pc],d1.w,$8)", "%pc@(-$2)@($8,%d1:w)",
          "([-$2,PC],D1.w,$8)"}},
    });
}

TEST_F(DasmTest, DecodeReadsTheExtensionWordsOfEachMode)
{
    // The words all differ, so ext1 shows which of them were read. The first stands for the
    // opcode, and decoding starts behind it.
    bus().load(kOrigin, {0x0000, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666});
    struct Case {
        const char *name;
        // Mode and size are template arguments of decodeEa, so each row wraps its own
        // instantiation; the address goes by reference because decoding advances it.
        std::function<DasmEa(u32 &)> decode;
        u32 advance;
        u32 ext1;
    };
    // A byte immediate keeps its whole extension word, 0x1111; cutting it to eight bits is left to
    // the formatter. In the index row 0x1111 has bit 8 set, with the codes for a null base and a
    // null outer displacement, so no further word is read and the advance stays 2.
    const std::vector<Case> cases = {
        {"Dn", [&](u32 &a) { return cpu.decodeEa<Mode::DN, Long>(a, 1); }, 0, 0},
        {"(An)+", [&](u32 &a) { return cpu.decodeEa<Mode::PI, Long>(a, 1); }, 0, 0},
        {"d16", [&](u32 &a) { return cpu.decodeEa<Mode::DI, Byte>(a, 1); }, 2, 0x1111},
        {"abs.w", [&](u32 &a) { return cpu.decodeEa<Mode::AW, Word>(a, 0); }, 2, 0x1111},
        {"abs.l", [&](u32 &a) { return cpu.decodeEa<Mode::AL, Word>(a, 1); }, 4, 0x11112222},
        {"d16 pc", [&](u32 &a) { return cpu.decodeEa<Mode::DIPC, Long>(a, 2); }, 2, 0x1111},
        {"imm.b", [&](u32 &a) { return cpu.decodeEa<Mode::IM, Byte>(a, 4); }, 2, 0x1111},
        {"imm.w", [&](u32 &a) { return cpu.decodeEa<Mode::IM, Word>(a, 4); }, 2, 0x1111},
        {"imm.l", [&](u32 &a) { return cpu.decodeEa<Mode::IM, Long>(a, 4); }, 4, 0x11112222},
        {"brief index", [&](u32 &a) { return cpu.decodeEa<Mode::IX, Long>(a, 3); }, 2, 0x1111},
    };
    for (const auto &c : cases) {
        u32 addr = kOrigin;
        DasmEa e = c.decode(addr);
        EXPECT_EQ(addr - kOrigin, c.advance) << c.name;
        EXPECT_EQ(e.ext1, c.ext1) << c.name;
        // pc must keep the address from before the advance, since PC-relative targets are computed
        // from it.
        EXPECT_EQ(e.pc, kOrigin) << c.name;
    }
}

TEST_F(DasmTest, DecodeFullIndexDisplacements)
{
    struct Case {
        const char *name;
        u16 ext;
        std::vector<u16> rest;
        u32 advance;
        // 0 means no displacement, 1 a word and 2 a long.
        u8 bdSize, odSize;
        i32 bd, od;
    };
    // The advance is 2 for the index word plus 2 or 4 for each displacement: 0x0133 has two longs,
    // 2 + 4 + 4 = 10. Word displacements are sign-extended, so 0xFFF0 becomes -16. The last row
    // has a spare word 0x9999 that must stay unread, as its indirection code is 0.
    const std::vector<Case> cases = {
        {"word bd, word od", 0x1522, {0xFFF0, 0x8000}, 6, 1, 1, -16, -32768},
        {"long bd, long od", 0x0133, {0x0001, 0x0002, 0x8000, 0x0000}, 10, 2, 2, 0x10002, i32(0x80000000)},
        {"null bd, long od", 0x0117, {0x1234, 0x5678}, 6, 0, 2, 0, 0x12345678},
        {"reserved bd size", 0x0102, {0x0042}, 4, 0, 1, 0, 0x42},
        {"no indirection", 0x0120, {0x0042, 0x9999}, 4, 1, 0, 0x42, 0},
    };
    for (const auto &c : cases) {
        std::vector<u16> words = {0x0000, c.ext};
        words.insert(words.end(), c.rest.begin(), c.rest.end());
        bus().load(kOrigin, words);
        u32 addr = kOrigin;
        DasmEa e = cpu.decodeEa<Mode::IX, Word>(addr, 0);
        EXPECT_EQ(addr - kOrigin, c.advance) << c.name;
        EXPECT_EQ(e.bdSize, c.bdSize) << c.name;
        EXPECT_EQ(e.odSize, c.odSize) << c.name;
        EXPECT_EQ(e.ext2, c.bd) << c.name;
        EXPECT_EQ(e.ext3, c.od) << c.name;
    }
}

TEST_F(DasmTest, AltSyntaxReadsNoOuterDisplacementForSuppressedIndexPostForms)
{
    // IS set with I/IS 6: the other syntaxes read a word outer displacement.
    bus().load(kOrigin, {0x0000, 0x0166, 0x0010, 0x0020});
    for (int s = 0; s < 5; s++) {
        // The syntax must be set before decoding, because it changes how many words are consumed
        // and not just the text. Index word and base displacement take 4 bytes; the fifth syntax
        // stops there, the others also read 0x0020 and reach 6.
        cpu.setDasmSyntax(kSyntaxes[s]);
        u32 addr = kOrigin;
        cpu.decodeEa<Mode::IX, Word>(addr, 0);
        EXPECT_EQ(addr - kOrigin, s == 4 ? 4u : 6u) << s;
    }
}
