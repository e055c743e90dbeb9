// Registrations of the logic, unary and shift family in the exec and loop
// tables. Included by the translation units that instantiate it.
#pragma once

#include "Quarn.h"
#include "QuarnTable.h"
#include "QuarnDataflow.ipp"
#include "QuarnExecLogic.ipp"

namespace zelvor::quarn {

namespace logic {

// Calls f.template operator()<S>(opcode) for the byte, word and long codes in bits 7-6.
template <class F> inline void forSizes(u16 base, F &&f)
{
    f.template operator()<Byte>(u16(base | sizeBits<Byte>()));
    f.template operator()<Word>(u16(base | sizeBits<Word>()));
    f.template operator()<Long>(u16(base | sizeBits<Long>()));
}

inline constexpr bool hasLoopTwin(Mode m) { return m == Mode::AI || m == Mode::PI || m == Mode::PD; }

} // namespace logic

template <Core C> void Quarn::registerLogicInstructions(int)
{
    // The loop table always holds the 68010 loop-mode twins, whatever the core.
    constexpr Core L = C68010;

    // AND and OR with a data-register destination: 1100/1000 rrr0 ssee eeee.
    auto eaRg = [&]<Instr I, Instr T>(const char *pattern) {
        logic::forSizes(parsePattern(pattern), [&]<Size S>(u16 sized) {
            forRegs(sized, 9, [&](u16 base) {
                forModes<Mode::DN, Mode::AI, Mode::PI, Mode::PD, Mode::DI, Mode::IX, Mode::AW,
                         Mode::AL, Mode::DIPC, Mode::IXPC, Mode::IM>(base, [&]<Mode M>(u16 op) {
                    exec[op] = &Quarn::execAndEaRg<C, I, M, S>;
                    if constexpr (logic::hasLoopTwin(M)) putLoop(op, &Quarn::execAndEaRg<L, T, M, S>);
                });
            });
        });
    };
    // AND, OR and EOR from a data register: 1100/1000/1011 rrr1 ssee eeee.
    auto rgEa = [&]<Instr I, Instr T>(const char *pattern) {
        logic::forSizes(parsePattern(pattern), [&]<Size S>(u16 sized) {
            forRegs(sized, 9, [&](u16 base) {
                auto put = [&]<Mode M>(u16 op) {
                    exec[op] = &Quarn::execAndRgEa<C, I, M, S>;
                    if constexpr (logic::hasLoopTwin(M)) putLoop(op, &Quarn::execAndRgEa<L, T, M, S>);
                };
                if constexpr (I == Instr::EOR) forModes<Mode::DN>(base, put);
                forModes<QUARN_MODES_MEM_ALT>(base, put);
            });
        });
    };
    // ANDI, ORI and EORI: 0000 0010/0000/1010 ssee eeee.
    auto immediate = [&]<Instr I>(const char *pattern) {
        logic::forSizes(parsePattern(pattern), [&]<Size S>(u16 base) {
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execAndiRg<C, I, M, S>; });
            forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) {
                exec[op] = &Quarn::execAndiEa<C, I, M, S>;
            });
        });
    };
    // NEG, NEGX and NOT: 0100 0100/0000/0110 ssee eeee.
    auto negate = [&]<Instr I, Instr T>(const char *pattern) {
        logic::forSizes(parsePattern(pattern), [&]<Size S>(u16 base) {
            forModes<Mode::DN>(base, [&]<Mode M>(u16 op) { exec[op] = &Quarn::execNegRg<C, I, M, S>; });
            forModes<QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) {
                exec[op] = &Quarn::execNegEa<C, I, M, S>;
                if constexpr (logic::hasLoopTwin(M)) putLoop(op, &Quarn::execNegEa<L, T, M, S>);
            });
        });
    };
    // Register shifts: 1110 cccd ssit tyyy, one pattern per operation and count source.
    auto shiftReg = [&]<Instr I>(const char *rgPattern, const char *imPattern) {
        logic::forSizes(parsePattern(rgPattern), [&]<Size S>(u16 sized) {
            forRegs(sized, 9, [&](u16 base) {
                forRegs(base, 0, [&](u16 op) { exec[op] = &Quarn::execShiftRg<C, I, Mode::DN, S>; });
            });
        });
        logic::forSizes(parsePattern(imPattern), [&]<Size S>(u16 sized) {
            forRegs(sized, 9, [&](u16 base) {
                forRegs(base, 0, [&](u16 op) { exec[op] = &Quarn::execShiftIm<C, I, Mode::IM, S>; });
            });
        });
    };
    // Memory shifts: 1110 0ttd 11ee eeee, word only.
    auto shiftMem = [&]<Instr I, Instr T>(const char *pattern) {
        forModes<QUARN_MODES_MEM_ALT>(parsePattern(pattern), [&]<Mode M>(u16 op) {
            exec[op] = &Quarn::execShiftEa<C, I, M, Word>;
            if constexpr (logic::hasLoopTwin(M)) putLoop(op, &Quarn::execShiftEa<L, T, M, Word>);
        });
    };
    // CLR and TST: 0100 0010/1010 ssee eeee.
    auto clr = [&](const char *pattern) {
        logic::forSizes(parsePattern(pattern), [&]<Size S>(u16 base) {
            forModes<Mode::DN, QUARN_MODES_MEM_ALT>(base, [&]<Mode M>(u16 op) {
                exec[op] = &Quarn::execClr<C, Instr::CLR, M, S>;
                if constexpr (logic::hasLoopTwin(M)) putLoop(op, &Quarn::execClr<L, Instr::CLR_LOOP, M, S>);
            });
        });
    };
    // The 68020 also tests An (not as a byte), PC-relative and immediate operands.
    auto tst = [&](const char *pattern) {
        logic::forSizes(parsePattern(pattern), [&]<Size S>(u16 base) {
            auto put = [&]<Mode M>(u16 op) {
                exec[op] = &Quarn::execTst<C, Instr::TST, M, S>;
                if constexpr (logic::hasLoopTwin(M)) putLoop(op, &Quarn::execTst<L, Instr::TST_LOOP, M, S>);
            };
            forModes<Mode::DN, QUARN_MODES_MEM_ALT>(base, put);
            if constexpr (C == C68020) {
                if constexpr (S != Byte) forModes<Mode::AN>(base, put);
                forModes<Mode::DIPC, Mode::IXPC, Mode::IM>(base, put);
            }
        });
    };

    eaRg.template operator()<Instr::AND, Instr::AND_LOOP>("1100 ---0 ---- ----");
    rgEa.template operator()<Instr::AND, Instr::AND_LOOP>("1100 ---1 ---- ----");
    immediate.template operator()<Instr::ANDI>("0000 0010 ---- ----");
    exec[parsePattern("0000 0010 0011 1100")] = &Quarn::execAndiccr<C, Instr::ANDICCR, Mode::IM, Byte>;
    exec[parsePattern("0000 0010 0111 1100")] = &Quarn::execAndisr<C, Instr::ANDISR, Mode::IM, Word>;

    shiftReg.template operator()<Instr::ASL>("1110 ---1 --10 0---", "1110 ---1 --00 0---");
    shiftReg.template operator()<Instr::ASR>("1110 ---0 --10 0---", "1110 ---0 --00 0---");
    shiftMem.template operator()<Instr::ASL, Instr::ASL_LOOP>("1110 0001 11-- ----");
    shiftMem.template operator()<Instr::ASR, Instr::ASR_LOOP>("1110 0000 11-- ----");

    clr("0100 0010 ---- ----");

    rgEa.template operator()<Instr::EOR, Instr::EOR_LOOP>("1011 ---1 ---- ----");
    immediate.template operator()<Instr::EORI>("0000 1010 ---- ----");
    exec[parsePattern("0000 1010 0011 1100")] = &Quarn::execAndiccr<C, Instr::EORICCR, Mode::IM, Byte>;
    exec[parsePattern("0000 1010 0111 1100")] = &Quarn::execAndisr<C, Instr::EORISR, Mode::IM, Word>;

    shiftReg.template operator()<Instr::LSL>("1110 ---1 --10 1---", "1110 ---1 --00 1---");
    shiftReg.template operator()<Instr::LSR>("1110 ---0 --10 1---", "1110 ---0 --00 1---");
    shiftMem.template operator()<Instr::LSL, Instr::LSL_LOOP>("1110 0011 11-- ----");
    shiftMem.template operator()<Instr::LSR, Instr::LSR_LOOP>("1110 0010 11-- ----");

    negate.template operator()<Instr::NEG, Instr::NEG_LOOP>("0100 0100 ---- ----");
    negate.template operator()<Instr::NEGX, Instr::NEGX_LOOP>("0100 0000 ---- ----");
    negate.template operator()<Instr::NOT, Instr::NOT_LOOP>("0100 0110 ---- ----");

    eaRg.template operator()<Instr::OR, Instr::OR_LOOP>("1000 ---0 ---- ----");
    rgEa.template operator()<Instr::OR, Instr::OR_LOOP>("1000 ---1 ---- ----");
    immediate.template operator()<Instr::ORI>("0000 0000 ---- ----");
    exec[parsePattern("0000 0000 0011 1100")] = &Quarn::execAndiccr<C, Instr::ORICCR, Mode::IM, Byte>;
    exec[parsePattern("0000 0000 0111 1100")] = &Quarn::execAndisr<C, Instr::ORISR, Mode::IM, Word>;

    shiftReg.template operator()<Instr::ROL>("1110 ---1 --11 1---", "1110 ---1 --01 1---");
    shiftReg.template operator()<Instr::ROR>("1110 ---0 --11 1---", "1110 ---0 --01 1---");
    shiftReg.template operator()<Instr::ROXL>("1110 ---1 --11 0---", "1110 ---1 --01 0---");
    shiftReg.template operator()<Instr::ROXR>("1110 ---0 --11 0---", "1110 ---0 --01 0---");
    shiftMem.template operator()<Instr::ROL, Instr::ROL_LOOP>("1110 0111 11-- ----");
    shiftMem.template operator()<Instr::ROR, Instr::ROR_LOOP>("1110 0110 11-- ----");
    shiftMem.template operator()<Instr::ROXL, Instr::ROXL_LOOP>("1110 0101 11-- ----");
    shiftMem.template operator()<Instr::ROXR, Instr::ROXR_LOOP>("1110 0100 11-- ----");

    tst("0100 1010 ---- ----");
}

} // namespace zelvor::quarn
