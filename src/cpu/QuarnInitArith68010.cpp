// Registrations of the arithmetic family for the 68010, and the loop twins
// that every table builder stores into loop.
#include "QuarnInitArith.ipp"

namespace zelvor::quarn {

// Fills loop with the loop-mode twins of the arithmetic instructions, with the C68010 instances
// whichever core's table is being built. Small generic lambdas expand each opcode pattern over
// sizes, registers and modes and pass every resulting opcode to putLoop. putLoop asserts that the
// slot is still empty, so the patterns must not overlap and loop must have been cleared
// beforehand, as createJumpTable does.
void Quarn::putArithLoopHandlers()
{
    constexpr Core C = C68010;

    // ADD, SUB, CMP <ea>,Dn and ADD, SUB Dn,<ea> on (An), (An)+, -(An)
    auto sized = [&]<Instr I>(const char *pattern, auto &&handler) {
        forSizes([&]<Size S>() {
            // The size goes into the pattern before the Dn loop over bits 9-11. ADD.W (A0),D0, for
            // example, is 0xD000 with size bits 0x40 and mode bits 0x10, giving 0xD050.
            forRegs(u16(parsePattern(pattern) | sizeBits<S>()), 9, [&](u16 op) {
                forModes<QUARN_MODES_LOOP>(op, [&]<Mode M>(u16 o) {
                    putLoop(o, handler.template operator()<I, M, S>());
                });
            });
        });
    };
    // The declared return type ExecHandler makes each lambda resolve one overload-free address per
    // instance. SUB goes through the same handlers as ADD and differs only in I.
    auto addEaRg = []<Instr I, Mode M, Size S>() -> ExecHandler { return &Quarn::execAddEaRg<C, I, M, S>; };
    auto addRgEa = []<Instr I, Mode M, Size S>() -> ExecHandler { return &Quarn::execAddRgEa<C, I, M, S>; };
    auto cmp = []<Instr I, Mode M, Size S>() -> ExecHandler { return &Quarn::execCmp<C, I, M, S>; };
    sized.template operator()<Instr::ADD_LOOP>("1101 ---0 ---- ----", addEaRg);
    sized.template operator()<Instr::ADD_LOOP>("1101 ---1 ---- ----", addRgEa);
    sized.template operator()<Instr::SUB_LOOP>("1001 ---0 ---- ----", addEaRg);
    sized.template operator()<Instr::SUB_LOOP>("1001 ---1 ---- ----", addRgEa);
    sized.template operator()<Instr::CMP_LOOP>("1011 ---0 ---- ----", cmp);

    // ADDA, SUBA, CMPA
    auto adda = [&]<Instr I>(const char *pattern) {
        // Address arithmetic has no byte form, so Word and Long are called by hand instead of
        // through forSizes. Bit 8 holds the size: 0xD0C0 for ADDA.W, 0xD1C0 for ADDA.L.
        auto put = [&]<Size S>() {
            forRegs(u16(parsePattern(pattern) | sizeBit8<S>()), 9, [&](u16 op) {
                forModes<QUARN_MODES_LOOP>(op, [&]<Mode M>(u16 o) {
                    if constexpr (I == Instr::CMPA_LOOP) putLoop(o, &Quarn::execCmpa<C, I, M, S>);
                    else putLoop(o, &Quarn::execAdda<C, I, M, S>);
                });
            });
        };
        put.template operator()<Word>();
        put.template operator()<Long>();
    };
    adda.template operator()<Instr::ADDA_LOOP>("1101 ---- 11-- ----");
    adda.template operator()<Instr::SUBA_LOOP>("1001 ---- 11-- ----");
    adda.template operator()<Instr::CMPA_LOOP>("1011 ---- 11-- ----");

    // ADDX, SUBX -(Ay),-(Ax); CMPM (Ay)+,(Ax)+
    auto pairs = [&](u16 base, auto &&f) {
        // Expands one base into 64 opcodes, Ax in bits 9-11 and Ay in bits 0-2.
        forRegs(base, 9, [&](u16 op) { forRegs(op, 0, f); });
    };
    // These use mode field 001, which the loop modes above never produce, so ADDX does not collide
    // with ADD Dn,<ea>.
    forSizes([&]<Size S>() {
        pairs(u16(parsePattern("1101 ---1 --00 1---") | sizeBits<S>()), [&](u16 o) {
            putLoop(o, &Quarn::execAddxEa<C, Instr::ADDX_LOOP, Mode::PD, S>);
        });
        pairs(u16(parsePattern("1001 ---1 --00 1---") | sizeBits<S>()), [&](u16 o) {
            putLoop(o, &Quarn::execAddxEa<C, Instr::SUBX_LOOP, Mode::PD, S>);
        });
        pairs(u16(parsePattern("1011 ---1 --00 1---") | sizeBits<S>()), [&](u16 o) {
            putLoop(o, &Quarn::execCmpm<C, Instr::CMPM_LOOP, Mode::PI, S>);
        });
    });

    // ABCD, SBCD -(Ay),-(Ax); NBCD on (An), (An)+, -(An)
    pairs(parsePattern("1100 ---1 0000 1---"), [&](u16 o) {
        putLoop(o, &Quarn::execAbcdEa<C, Instr::ABCD_LOOP, Mode::PD, Byte>);
    });
    pairs(parsePattern("1000 ---1 0000 1---"), [&](u16 o) {
        putLoop(o, &Quarn::execAbcdEa<C, Instr::SBCD_LOOP, Mode::PD, Byte>);
    });
    forModes<QUARN_MODES_LOOP>(parsePattern("0100 1000 00-- ----"), [&]<Mode M>(u16 o) {
        putLoop(o, &Quarn::execNbcdEa<C, Instr::NBCD_LOOP, M, Byte>);
    });
}

template void Quarn::putArithHandlers<C68010>(ExecHandler *, bool);
template void Quarn::registerArithInstructions<C68010>(int);

} // namespace zelvor::quarn
