// The text writer: number formats, register naming, lists, conditions and
// line layout in every syntax, and the buffer bound.
#include "DasmTestUtil.h"

#include <climits>
#include <cstring>

using namespace zelvor::quarn;
using namespace zelvor::quarn::test;

namespace {

// Takes the radix as an int, so that the cases can pass plain literals, and narrows it to the byte
// the format stores. With plainZero set, a zero is written without the prefix.
DasmNumberFormat format(const char *prefix, int radix, bool upper = false, bool plainZero = false)
{
    DasmNumberFormat f;
    f.prefix = prefix;
    f.radix = u8(radix);
    f.upperCase = upper;
    f.plainZero = plainZero;
    return f;
}

// Each row carries its own number format, unlike the syntax tables, because prefix, radix and
// flags are what varies here.
struct NumberCase {
    const char *name;
    DasmNumberFormat fmt;
    std::function<void(StrWriter &)> write;
    const char *expect;
};

} // namespace

// Two groups of functions are covered. writeValue and writeUValue use as few digits as they need,
// with the minus sign ahead of the prefix (-$5). The writeHex functions fill a fixed width, so
// 0x107 through writeHex8 is cut to $07. writeInt, writeUInt and writeImmediateDec stay decimal
// even under the hex format.
TEST(DasmWriter, NumbersInEveryFormat)
{
    const auto hex = format("$", 16);
    // The prefix is set on purpose although the radix is 10: the expected texts show that decimal
    // output leaves it out.
    const auto dec = format("$", 10);
    // In decimal the fixed widths are 3, 5, 8 and 10 digits. The 24-bit decimal field keeps the
    // low eight digits and does not mask the value first: 0xFFFFFFFF is 4294967295 and prints as
    // 94967295. INT_MIN has no positive counterpart in 32 signed bits, so its rows check that the
    // magnitude 0x80000000 survives the sign change. A plain zero loses its prefix in writeHex32
    // but keeps its eight digits.
    const std::vector<NumberCase> cases = {
        {"value 0", hex, [](StrWriter &w) { w.writeValue(0); }, "$0"},
        {"value 0 plain", format("$", 16, false, true), [](StrWriter &w) { w.writeValue(0); }, "0"},
        {"uvalue 0 plain", format("$", 16, false, true), [](StrWriter &w) { w.writeUValue(0); }, "0"},
        {"value -1", hex, [](StrWriter &w) { w.writeValue(-1); }, "-$1"},
        {"value -1 dec", dec, [](StrWriter &w) { w.writeValue(-1); }, "-1"},
        {"value -5", hex, [](StrWriter &w) { w.writeValue(-5); }, "-$5"},
        {"uvalue max", hex, [](StrWriter &w) { w.writeUValue(0xFFFFFFFF); }, "$ffffffff"},
        {"uvalue max dec", dec, [](StrWriter &w) { w.writeUValue(0xFFFFFFFF); }, "4294967295"},
        {"value min", hex, [](StrWriter &w) { w.writeValue(INT_MIN); }, "-$80000000"},
        {"value min dec", dec, [](StrWriter &w) { w.writeValue(INT_MIN); }, "-2147483648"},
        {"int min", hex, [](StrWriter &w) { w.writeInt(INT_MIN); }, "-2147483648"},
        {"uint digits", hex, [](StrWriter &w) { w.writeUInt(999999999).writeChar(' ').writeUInt(1000000000); },
         "999999999 1000000000"},
        {"uint zero", hex, [](StrWriter &w) { w.writeUInt(0); }, "0"},
        {"minimal digits", hex,
         [](StrWriter &w) { w.writeUValue(0xF).writeChar(' ').writeUValue(0x10).writeChar(' ').writeUValue(0x10000); },
         "$f $10 $10000"},
        {"immediate dec", hex, [](StrWriter &w) { w.writeImmediateDec(42); }, "#42"},
        {"hex8", hex, [](StrWriter &w) { w.writeHex8(0x107); }, "$07"},
        {"hex8 dec", dec, [](StrWriter &w) { w.writeHex8(7); }, "007"},
        {"hex16", hex, [](StrWriter &w) { w.writeHex16(0x4AFC); }, "$4afc"},
        {"hex16 upper", format("$", 16, true), [](StrWriter &w) { w.writeHex16(0x4AFC); }, "$4AFC"},
        {"hex16 dec", dec, [](StrWriter &w) { w.writeHex16(0x4AFC); }, "19196"},
        {"hex24", hex, [](StrWriter &w) { w.writeHex24(0xAB123456); }, "$123456"},
        {"hex24 dec", dec, [](StrWriter &w) { w.writeHex24(0x123456); }, "01193046"},
        {"hex24 dec wide", dec, [](StrWriter &w) { w.writeHex24(0xFFFFFFFF); }, "94967295"},
        {"hex32", hex, [](StrWriter &w) { w.writeHex32(0xDEADBEEF); }, "$deadbeef"},
        {"hex32 dec", dec, [](StrWriter &w) { w.writeHex32(0); }, "0000000000"},
        {"hex32 plain zero", format("$", 16, false, true), [](StrWriter &w) { w.writeHex32(0); }, "00000000"},
        {"other prefix", format("0x", 16), [](StrWriter &w) { w.writeValue(255); }, "0xff"},
        {"empty prefix", format("", 16), [](StrWriter &w) { w.writeHex16(0x4E71); }, "4e71"},
        {"no digits", hex, [](StrWriter &w) { w.writeHexDigits(0x12, w.style->numberFormat, 0); }, "$"},
    };
    for (const auto &c : cases) {
        DasmStyle style;
        style.numberFormat = c.fmt;
        EXPECT_EQ(writeWith(style, c.write), c.expect) << c.name;
    }
}

TEST(DasmWriter, RegisterNamesFollowTheSyntax)
{
    // writeRn numbers the data registers 0-7 and the address registers 8-15, so 15 is A7. The name
    // sp belongs to the third and fourth syntaxes, fp to the fourth alone. For an unknown control
    // register code the first two syntaxes write INVALID without a register prefix, the others the
    // code itself.
    checkSyntaxCases({
        {"D3", [](StrWriter &w) { w.writeDn(3); }, {"D3", "%D3", "d3", "%d3", "D3"}},
        {"A7", [](StrWriter &w) { w.writeAn(7); }, {"A7", "%A7", "sp", "%sp", "A7"}},
        {"A6", [](StrWriter &w) { w.writeAn(6); }, {"A6", "%A6", "a6", "%fp", "A6"}},
        {"R15", [](StrWriter &w) { w.writeRn(15); }, {"A7", "%A7", "sp", "%sp", "A7"}},
        {"R2", [](StrWriter &w) { w.writeRn(2); }, {"D2", "%D2", "d2", "%d2", "D2"}},
        {"CCR SR USP", [](StrWriter &w) { w.writeCCR().writeSR().writeUSP(); },
         {"CCRSRUSP", "%CCR%SR%USP", "ccrsrusp", "%ccr%sr%usp", "CCRSRUSP"}},
        {"PC ZPC", [](StrWriter &w) { w.writePC().writeZPC(); }, {"PCZPC", "%PC%ZPC", "pczpc", "%pc%zpc", "PCZPC"}},
        {"FP2", [](StrWriter &w) { w.writeFPn(2); }, {"FP2", "%FP2", "fp2", "%fp2", "FP2"}},
        {"SFC DFC", [](StrWriter &w) { w.writeSFC().writeDFC(); }, {"SFCDFC", "%SFC%DFC", "sfcdfc", "%sfc%dfc", "SFCDFC"}},
        {"VBR", [](StrWriter &w) { w.writeControlReg(0x801); }, {"VBR", "%VBR", "vbr", "%vbr", "VBR"}},
        {"MMUSR", [](StrWriter &w) { w.writeControlReg(0x805); }, {"MMUSR", "%MMUSR", "mmusr", "%mmusr", "MMUSR"}},
        {"DTT1", [](StrWriter &w) { w.writeControlReg(0x007); }, {"DTT1", "%DTT1", "dtt1", "%dtt1", "DTT1"}},
        {"invalid 8", [](StrWriter &w) { w.writeControlReg(0x008); }, {"INVALID", "INVALID", "$8", "$8", "$8"}},
        {"invalid 808", [](StrWriter &w) { w.writeControlReg(0x808); }, {"INVALID", "INVALID", "$808", "$808", "$808"}},
    });
}

TEST(DasmWriter, RegisterListsAsRuns)
{
    // Bit 0 is D0 and bit 15 is A7. writeMovemList breaks a run between D7 and A0 in three
    // syntaxes and lets it cross in the third and fourth: 0x03C0 sets bits 6-9 and gives
    // D6-D7/A0-A1 or d6-a1. writeRegList lets runs cross in every syntax, so 0x0181 ends in D7-A0.
    // The empty list differs as well: #0 from writeMovemList in the third and fourth syntaxes,
    // nothing from writeRegList.
    checkSyntaxCases({
        {"movem all", [](StrWriter &w) { w.writeMovemList(0xFFFF); },
         {"D0-D7/A0-A7", "%D0-%D7/%A0-%A7", "d0-sp", "%d0-%sp", "D0-D7/A0-A7"}},
        {"movem none", [](StrWriter &w) { w.writeMovemList(0); }, {"", "", "#0", "#0", ""}},
        {"movem across halves", [](StrWriter &w) { w.writeMovemList(0x03C0); },
         {"D6-D7/A0-A1", "%D6-%D7/%A0-%A1", "d6-a1", "%d6-%a1", "D6-D7/A0-A1"}},
        {"movem address only", [](StrWriter &w) { w.writeMovemList(0xC000); },
         {"A6-A7", "%A6-%A7", "a6-sp", "%fp-%sp", "A6-A7"}},
        {"reglist ends", [](StrWriter &w) { w.writeRegList(0x8001); }, {"D0/A7", "%D0/%A7", "d0/sp", "%d0/%sp", "D0/A7"}},
        {"reglist crossing", [](StrWriter &w) { w.writeRegList(0x0181); },
         {"D0/D7-A0", "%D0/%D7-%A0", "d0/d7-a0", "%d0/%d7-%a0", "D0/D7-A0"}},
        {"reglist singles", [](StrWriter &w) { w.writeRegList(0x5555); },
         {"D0/D2/D4/D6/A0/A2/A4/A6", "%D0/%D2/%D4/%D6/%A0/%A2/%A4/%A6", "d0/d2/d4/d6/a0/a2/a4/a6",
          "%d0/%d2/%d4/%d6/%a0/%a2/%a4/%fp", "D0/D2/D4/D6/A0/A2/A4/A6"}},
        {"reglist empty", [](StrWriter &w) { w.writeRegList(0); }, {"", "", "", "", ""}},
        {"fp list", [](StrWriter &w) { w.writeFPRegList(0x27); },
         {"FP0-FP2/FP5", "%FP0-%FP2/%FP5", "fp0-fp2/fp5", "%fp0-%fp2/%fp5", "FP0-FP2/FP5"}},
        {"fp list all", [](StrWriter &w) { w.writeFPRegList(0xFF); }, {"FP0-FP7", "%FP0-%FP7", "fp0-fp7", "%fp0-%fp7", "FP0-FP7"}},
        {"fp control none", [](StrWriter &w) { w.writeFPControlList(0); }, {"{}", "{}", "", "{}", "{}"}},
        {"fp control all", [](StrWriter &w) { w.writeFPControlList(7); },
         {"fpiar/fpsr/fpcr", "%fpiar/%fpsr/%fpcr", "fpiar/fpsr/fpcr", "%fpiar/%fpsr/%fpcr", "fpiar/fpsr/fpcr"}},
        {"fp control two", [](StrWriter &w) { w.writeFPControlList(5); },
         {"fpiar/fpcr", "%fpiar/%fpcr", "fpiar/fpcr", "%fpiar/%fpcr", "fpiar/fpcr"}},
    });
}

TEST(DasmWriter, ConditionsAndCodes)
{
    std::string all = writeIn(DasmSyntax::MOTOROLA, [](StrWriter &w) {
        // Runs one past the last condition: 16 writes nothing, which leaves the two spaces at the
        // end of the expected text.
        for (int c = 0; c < 17; c++) w.writeCondition(c).writeChar(' ');
    });
    EXPECT_EQ(all, "t f hi ls cc cs ne eq vc vs pl mi ge lt gt le  ");
    // Outside 0-31 writeFPCondition writes a question mark, also for a negative number, while the
    // masked form keeps the low five bits: 33 becomes 1, which is eq.
    std::string fp = writeIn(DasmSyntax::MOTOROLA, [](StrWriter &w) {
        w.writeFPCondition(0).writeChar(' ').writeFPCondition(7).writeChar(' ').writeFPCondition(24);
        w.writeChar(' ').writeFPCondition(31).writeChar(' ').writeFPCondition(32).writeChar(' ');
        w.writeFPConditionMasked(33).writeChar(' ').writeFPCondition(-1);
    });
    EXPECT_EQ(fp, "f or ngle st ? eq ?");
    // There are sixteen PMMU conditions, so 16 is the first number that gives a question mark.
    std::string pmmu = writeIn(DasmSyntax::MOTOROLA, [](StrWriter &w) {
        w.writePMMUCondition(0).writeChar(' ').writePMMUCondition(9).writeChar(' ').writePMMUCondition(15);
        w.writeChar(' ').writePMMUCondition(16);
    });
    EXPECT_EQ(pmmu, "bs wc cc ?");

    // The two high bits of the five-bit field choose the form: 0x0B is 01 011, data register 3.
    // With the top bit set, the low four bits are an immediate, so 0x1D gives $d. The reserved
    // code 0x03 is shown as an immediate too, so it remains visible in the listing.
    checkSyntaxCases({
        {"fc sfc", [](StrWriter &w) { w.writeFunctionCode(0x00); }, {"SFC", "%SFC", "sfc", "%sfc", "SFC"}},
        {"fc dfc", [](StrWriter &w) { w.writeFunctionCode(0x01); }, {"DFC", "%DFC", "dfc", "%dfc", "DFC"}},
        {"fc dn", [](StrWriter &w) { w.writeFunctionCode(0x0B); }, {"D3", "%D3", "d3", "%d3", "D3"}},
        {"fc imm 0-7", [](StrWriter &w) { w.writeFunctionCode(0x15); }, {"#$5", "#$5", "#$5", "#$5", "#$5"}},
        {"fc imm 8-15", [](StrWriter &w) { w.writeFunctionCode(0x1D); }, {"#$d", "#$d", "#$d", "#$d", "#$d"}},
        {"fc reserved", [](StrWriter &w) { w.writeFunctionCode(0x03); }, {"#$3", "#$3", "#$3", "#$3", "#$3"}},
    });
}

TEST(DasmWriter, LineLayout)
{
    // writeIntSizeSuffix takes a byte count, writeSizeSuffix a size code, and they differ in the
    // second syntax, where just the latter writes a dot. writeTab(8) pads to column 8 in three
    // syntaxes and writes one space in the others; a text already past the column still gets one
    // space, so mnemonic and operand never run together. Scale code 0 writes nothing.
    checkSyntaxCases({
        {"int size", [](StrWriter &w) { w.writeIntSizeSuffix(1).writeIntSizeSuffix(2).writeIntSizeSuffix(4); },
         {".b.w.l", "bwl", "bwl", "bwl", ".b.w.l"}},
        {"fpu size", [](StrWriter &w) { w.writeSizeSuffix(2).writeSizeSuffix(6).writeSizeSuffix(7); },
         {".x.b.?", ".x.b.?", "xb?", "xb?", ".x.b.?"}},
        {"tab", [](StrWriter &w) { w.writeString("abc").writeTab(8).writeChar('|'); },
         {"abc     |", "abc     |", "abc |", "abc |", "abc     |"}},
        {"tab passed", [](StrWriter &w) { w.writeString("abcdefghij").writeTab(8).writeChar('|'); },
         {"abcdefghij |", "abcdefghij |", "abcdefghij |", "abcdefghij |", "abcdefghij |"}},
        {"separator", [](StrWriter &w) { w.writeChar('a').writeSeparator().writeChar('b'); },
         {"a, b", "a, b", "a,b", "a,b", "a, b"}},
        {"scale", [](StrWriter &w) { w.writeScale(0).writeScale(1).writeScale(2).writeScale(3); },
         {"*2*4*8", ":2:4:8", "*2*4*8", ":2:4:8", "*2*4*8"}},
        {"availability", [](StrWriter &w) { w.writeChar('x').writeAvailability("; (2+)"); },
         {"x; (2+)", "x; (2+)", "x", "x", "x; (2+)"}},
        {"mnemonic", [](StrWriter &w) { w.writeMnemonic(Instr::SUBX); }, {"subx", "subx", "subx", "subx", "subx"}},
    });
}

TEST(DasmWriter, MnemonicTable)
{
    // Pins the numeric values of the enumerators: one inserted or moved ahead of these shifts the
    // numbers and fails here, even if the text table was changed along with it.
    const std::vector<std::pair<int, const char *>> named = {
        {0, "abcd"}, {1, "add"}, {2, "adda"}, {3, "addi"}, {4, "addq"}, {5, "addx"}, {32, "chk"},
        {33, "clr"}, {34, "cmp"}, {35, "cmpa"}, {36, "cmpi"}, {37, "cmpm"}, {54, "divs"}, {55, "divu"},
        {81, "muls"}, {82, "mulu"}, {83, "nbcd"}, {84, "neg"}, {85, "negx"}, {87, "not"}, {101, "sbcd"},
        {119, "sub"}, {120, "suba"}, {121, "subi"}, {122, "subq"}, {123, "subx"}, {128, "tst"},
        {143, "cas"}, {144, "cas2"}, {145, "chk2"}, {146, "cmp2"}, {157, "pack"}, {175, "unpk"},
    };
    for (auto [value, text] : named) EXPECT_STREQ(mnemonicText(Instr(value)), text) << value;
    // Every kind has a lower-case text; loop twins share their instruction's.
    for (int i = 0; i < int(Instr::COUNT); i++) {
        const char *t = mnemonicText(Instr(i));
        // Has to be an ASSERT, since the loop below dereferences t and must not run on a null
        // pointer.
        ASSERT_TRUE(t && *t) << i;
        for (const char *c = t; *c; c++) EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << i;
    }
    EXPECT_STREQ(mnemonicText(Instr::SUBX_LOOP), "subx");
    // COUNT lies one past the last kind and yields an empty string, not a null pointer.
    EXPECT_STREQ(mnemonicText(Instr::COUNT), "");
}

TEST(DasmWriter, CommentIsAppendedAndTerminated)
{
    DasmStyle style;
    char buf[64];
    // Filled with a visible character, so that a missing terminator makes the comparison run on
    // into the x bytes and fail.
    std::memset(buf, 'x', sizeof buf);
    StrWriter w(buf, sizeof buf, style);
    w.writeString("line");
    // Stores the comment apart from the line; the text reaches the buffer with appendComment,
    // which adds no space of its own.
    w.setComment("; (target)");
    w.appendComment();
    EXPECT_STREQ(buf, "line; (target)");
    EXPECT_EQ(w.length(), std::strlen("line; (target)"));

    // A comment longer than its buffer is cut, still terminated.
    StrWriter v(buf, sizeof buf, style);
    // Forty characters, which must be at least kCommentSize - 1 for the expected length to hold;
    // lengthen the string if that constant grows beyond 41.
    v.setComment("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::strlen(v.comment), std::size_t(StrWriter::kCommentSize - 1));
}

TEST(DasmWriter, NeverWritesPastItsCapacity)
{
    DasmStyle style;
    // The capacity includes the terminator: 1 leaves room for an empty string, 5 for "addx". Each
    // value is smaller than both the full text and buf, so the output is always cut and
    // buf[capacity] is a valid byte to inspect.
    for (std::size_t capacity : {std::size_t(1), std::size_t(5), std::size_t(16)}) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        StrWriter w(buf, capacity, style);
        w.writeString("addx.w").writeTab().writeDn(2).writeSeparator().writeValue(INT_MIN);
        // Column 30 lies beyond each capacity, so padding has to respect the bound as well.
        w.writeTab(30).writeRegList(0xFFFF);
        w.setComment("; (comment)");
        // Appends to a line that is already full; the terminator must stay in place.
        w.appendComment();
        // Exactly capacity - 1 characters shows two things: the room is used up, and the text is
        // still terminated. The byte behind it must keep its fill character.
        EXPECT_EQ(std::strlen(buf), capacity - 1) << capacity;
        EXPECT_EQ(buf[capacity], '#') << capacity;
    }
    // With capacity 0 there is no room even for a terminator, so neither the constructor nor the
    // later writes may touch the byte.
    char untouched = '#';
    StrWriter zero(&untouched, 0, style);
    zero.writeString("abc").appendComment();
    EXPECT_EQ(untouched, '#');
}
