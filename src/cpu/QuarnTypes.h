// Basic types of the 680x0 core: integer aliases, core variants, instruction
// kinds, addressing modes, state flags, fault records and fault exceptions.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zelvor::quarn {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Core variant of an instruction handler instance.
enum class Core { C68000 = 0, C68010 = 1, C68020 = 2 };
inline constexpr Core C68000 = Core::C68000;
inline constexpr Core C68010 = Core::C68010;
inline constexpr Core C68020 = Core::C68020;

// Run-time processor model.
enum CpuModel : int {
    M68000 = 0, M68010 = 1, M68EC020 = 2, M68020 = 3, M68EC030 = 4,
    M68030 = 5, M68EC040 = 6, M68LC040 = 7, M68040 = 8
};

// Operand sizes in bytes; the template argument of every sized operation.
using Size = int;
inline constexpr Size Unsized = 0;
inline constexpr Size Byte = 1;
inline constexpr Size Word = 2;
inline constexpr Size Long = 4;

// Addressing modes 0-12.
enum class Mode : int {
    DN = 0,   // Dn
    AN = 1,   // An
    AI = 2,   // (An)
    PI = 3,   // (An)+
    PD = 4,   // -(An)
    DI = 5,   // (d16,An)
    IX = 6,   // (d8,An,Xn)
    AW = 7,   // (xxx).w
    AL = 8,   // (xxx).l
    DIPC = 9, // (d16,PC)
    IXPC = 10,// (d8,PC,Xn)
    IM = 11,  // #imm
    IP = 12   // implied
};

// Instruction kinds. The order is fixed: tables, masks and mnemonics index by it.
enum class Instr : int {
    ABCD, ADD, ADDA, ADDI, ADDQ, ADDX, AND, ANDI, ANDICCR, ANDISR, ASL, ASR,
    BCC, BCS, BEQ, BGE, BGT, BHI, BLE, BLS, BLT, BMI, BNE, BPL, BVC, BVS,
    BCHG, BCLR, BRA, BSET, BSR, BTST, CHK, CLR, CMP, CMPA, CMPI, CMPM,
    DBCC, DBCS, DBEQ, DBGE, DBGT, DBHI, DBLE, DBLS, DBLT, DBMI, DBNE, DBPL, DBVC, DBVS,
    DBF, DBT,
    DIVS, DIVU, EOR, EORI, EORICCR, EORISR, EXG, EXT, ILLEGAL, JMP, JSR, LEA,
    LINE_A, LINE_F, LINK,
    LSL, LSR, MOVE, MOVEA, MOVEFCCR, MOVETCCR, MOVEFSR, MOVETSR, MOVEUSP, MOVEM,
    MOVEP, MOVEQ,
    MULS, MULU, NBCD, NEG, NEGX, NOP, NOT, OR, ORI, ORICCR, ORISR, PEA, RESET,
    ROL, ROR, ROXL, ROXR, RTE, RTR, RTS, SBCD,
    SCC, SCS, SEQ, SGE, SGT, SHI, SLE, SLS, SLT, SMI, SNE, SPL, SVC, SVS, SF, ST,
    STOP, SUB, SUBA, SUBI, SUBQ, SUBX, SWAP, TAS, TRAP, TRAPV, TST, UNLK,
    // 68010
    BKPT, MOVEC, MOVES, RTD,
    // 68020
    BFCHG, BFCLR, BFEXTS, BFEXTU, BFFFO, BFINS, BFSET, BFTST, CALLM, CAS, CAS2,
    CHK2, CMP2, cpBcc, cpDBcc, cpGEN, cpRESTORE, cpSAVE, cpScc, cpTRAPcc,
    DIVL, EXTB, MULL, PACK, RTM,
    TRAPCC, TRAPCS, TRAPEQ, TRAPGE, TRAPGT, TRAPHI, TRAPLE, TRAPLS, TRAPLT,
    TRAPMI, TRAPNE, TRAPPL, TRAPVC, TRAPVS, TRAPF, TRAPT,
    UNPK,
    // 68040
    CINV, CPUSH, MOVE16,
    // MMU
    PFLUSH, PFLUSHA, PFLUSHAN, PFLUSHN, PLOAD, PMOVE, PTEST,
    // FPU (68040)
    FABS, FADD, FBcc, FCMP, FDBcc, FDIV, FMOVE, FMOVEM, FMUL, FNEG, FNOP,
    FRESTORE, FSAVE, FScc, FSQRT, FSUB, FTRAPcc, FTST,
    FSABS, FDABS, FSADD, FDADD, FSDIV, FDDIV, FSMOVE, FDMOVE, FSMUL, FDMUL,
    FSNEG, FDNEG, FSSQRT, FDSQRT, FSSUB, FDSUB,
    // FPU (6888x)
    FACOS, FASIN, FATAN, FATANH, FCOS, FCOSH, FETOX, FETOXM1, FGETEXP, FGETMAN,
    FINT, FINTRZ, FLOG10, FLOG2, FLOGN, FLOGNP1, FMOD, FMOVECR, FREM, FSCALE,
    FSGLDIV, FSGLMUL, FSIN, FSINCOS, FSINH, FTAN, FTANH, FTENTOX, FTWOTOX,
    // 68010 loop-mode twins
    ABCD_LOOP, ADD_LOOP, ADDA_LOOP, ADDX_LOOP, AND_LOOP, ASL_LOOP, ASR_LOOP,
    CLR_LOOP, CMP_LOOP, CMPA_LOOP, CMPM_LOOP,
    DBCC_LOOP, DBCS_LOOP, DBEQ_LOOP, DBGE_LOOP, DBGT_LOOP, DBHI_LOOP, DBLE_LOOP,
    DBLS_LOOP, DBLT_LOOP, DBMI_LOOP, DBNE_LOOP, DBPL_LOOP, DBVC_LOOP, DBVS_LOOP,
    DBF_LOOP, DBT_LOOP,
    EOR_LOOP, LSL_LOOP, LSR_LOOP, MOVE_LOOP, NBCD_LOOP, NEG_LOOP, NEGX_LOOP,
    NOT_LOOP, OR_LOOP, ROL_LOOP, ROR_LOOP, ROXL_LOOP, ROXR_LOOP, SBCD_LOOP,
    SUB_LOOP, SUBA_LOOP, SUBX_LOOP, TST_LOOP,
    COUNT
};
static_assert(int(Instr::BCHG) == 26 && int(Instr::DBCC) == 38 && int(Instr::MOVE) == 71);
static_assert(int(Instr::SCC) == 102 && int(Instr::UNLK) == 129 && int(Instr::RTD) == 133);
static_assert(int(Instr::TRAPCC) == 159 && int(Instr::UNPK) == 175 && int(Instr::PTEST) == 185);
static_assert(int(Instr::FABS) == 186 && int(Instr::FSABS) == 204 && int(Instr::FACOS) == 220);
static_assert(int(Instr::ABCD_LOOP) == 249 && int(Instr::MOVE_LOOP) == 279);
static_assert(int(Instr::TST_LOOP) == 293 && int(Instr::COUNT) == 294);

constexpr bool isLoopMode(Instr i) { return int(i) >= int(Instr::ABCD_LOOP); }

// Bits of Quarn::flags. While flags is 0 the execute loop takes its fast path.
namespace State {
inline constexpr u32 HALTED = 0x001;
inline constexpr u32 STOPPED = 0x002;
inline constexpr u32 LOOPING = 0x004;
inline constexpr u32 LOGGING = 0x008;
inline constexpr u32 TRACING = 0x010;
inline constexpr u32 TRACE_EXC = 0x020;
inline constexpr u32 CHECK_IRQ = 0x040;
inline constexpr u32 CHECK_BP = 0x080;
inline constexpr u32 CHECK_WP = 0x100;
inline constexpr u32 CHECK_CP = 0x200;
} // namespace State

// First argument of execException; the vector is the value itself except for
// TRAP (32 + n) and BKPT (4).
enum class ExceptionType : int {
    BUS_ERROR = 2,
    ADDRESS_ERROR = 3,
    ILLEGAL = 4,
    DIVIDE_BY_ZERO = 5,
    CHK = 6,
    TRAPV = 7,
    PRIVILEGE = 8,
    TRACE = 9,
    LINEA = 10,
    LINEF = 11,
    FORMAT_ERROR = 14,
    TRAP = 32,
    BKPT = 33
};

// How the interrupt vector is obtained.
enum class IrqMode : int { AUTO = 0, USER = 1, SPURIOUS = 2, UNINITIALIZED = 3 };

// The record an address or bus error carries to fault processing.
struct ErrorFrame {
    u16 code = 0;   // status word: IRD bits 15-5, read bit 4, bit 3, FC bits 2-0
    u32 addr = 0;   // fault address, unmasked
    u16 ird = 0;
    u16 sr = 0;
    u32 pc = 0;
    u16 fc = 0;     // function code of the access
    u16 ssw = 0;    // 68010 special status word
};

class BusError : public std::exception {
public:
    ErrorFrame frame;
    explicit BusError(const ErrorFrame &f) : frame(f) {}
    const char *what() const noexcept override { return "bus error"; }
};

class AddressError : public std::exception {
public:
    ErrorFrame frame;
    explicit AddressError(const ErrorFrame &f) : frame(f) {}
    const char *what() const noexcept override { return "address error"; }
};

class DoubleFault : public std::exception {
public:
    const char *what() const noexcept override { return "double fault"; }
};

[[noreturn]] void throwAddressError(const ErrorFrame &frame);

// Fails an internal invariant: prints function, file stem and expression, then aborts.
[[noreturn]] void assertionFailed(const char *function, const char *file, const char *expr);

#define QUARN_ASSERT(fn, file, expr)                                              \
    do {                                                                          \
        if (!(expr)) [[unlikely]]                                                 \
            ::zelvor::quarn::assertionFailed(fn, file, #expr);                    \
    } while (0)

struct StatusRegister {
    bool t1 = false;
    bool t0 = false;
    bool s = false;
    bool m = false;
    bool x = false;
    bool n = false;
    bool z = false;
    bool v = false;
    bool c = false;
    u8 ipl = 0;
};

struct Registers {
    u32 pc = 0;
    u32 pc0 = 0;
    StatusRegister sr;
    union {
        struct {
            u32 d[8];
            u32 a[8];
        };
        u32 r[16];
    };
    u32 usp = 0;
    u32 isp = 0;
    u32 msp = 0;
    u8 ipl = 0;
    u32 vbr = 0;
    u32 sfc = 0;
    u32 dfc = 0;
    u32 cacr = 0;
    u32 caar = 0;

    Registers() : d{}, a{} {}
};

// The two words are not adjacent: side by side, the compiler packs the usual
// "irc = w; ird = w" into one vector store, and the next instruction's loads
// of its opcode then wait on it (both cores ran 2-6% slower).
struct PrefetchQueue {
    u16 irc = 0; // the prefetched word
    u16 unused = 0;
    u16 ird = 0; // the opcode being executed
};

// Disassembler options; the disassembler interprets them.
enum class DasmSyntax : int { MOTOROLA = 0, MIT = 1, GNU = 2, GNU_MIT = 3, MOTOROLA_ALT = 4 };
enum class DasmLetterCase : int { AS_WRITTEN = 0, LOWER_CASE = 1, UPPER_CASE = 2 };

struct DasmNumberFormat {
    const char *prefix = "$";
    u8 radix = 16;
    bool upperCase = false;
    bool plainZero = false;
};

struct DasmStyle {
    DasmSyntax syntax = DasmSyntax::MOTOROLA;
    DasmLetterCase letterCase = DasmLetterCase::AS_WRITTEN;
    DasmNumberFormat numberFormat;
    int tab = 8;
};

} // namespace zelvor::quarn
