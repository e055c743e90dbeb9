// The 68000 single-step vectors: reading the *.json.bin files and running one
// test on the test bus with every comparison (registers, queue, memory, cycle
// count, bus cycles). m68k_vectors drives it over whole files.
#pragma once

#include "TestBus.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zelvor::quarn::vectors {

struct RamWord {
    u32 addr;
    u16 word;
};

struct CpuState {
    u32 regs[19]; // d0-d7, a0-a6, usp, ssp, sr, pc
    u32 prefetch[2];
    std::vector<RamWord> ram;

    u32 usp() const { return regs[15]; }
    u32 ssp() const { return regs[16]; }
    u16 sr() const { return u16(regs[17]); }
    u32 pc() const { return regs[18]; }
};

// Kinds: 0 idle, 1 write, 2 read, 3 read-modify-write, 4 refused read, 5 refused write.
struct Transaction {
    u8 kind;
    u32 cycles;
    u32 fc = 0, addr = 0, data = 0, uds = 0, lds = 0;
};

struct Vector {
    std::string name;
    CpuState initial, final;
    u32 cycles;
    std::vector<Transaction> transactions;
};

bool readVectors(const std::filesystem::path &path, std::vector<Vector> &out, std::string &error);

// One bus cycle as the vectors show it: even word address, UDS/LDS, data on
// the lanes the strobes select, start cycle counted from the instruction start.
struct BusCycle {
    char kind; // 'r' or 'w'
    u32 fc, addr, data;
    bool uds, lds;
    i64 start;

    bool sameAccess(const BusCycle &o) const;
    bool operator==(const BusCycle &o) const { return sameAccess(o) && start == o.start; }
    bool operator<(const BusCycle &o) const;
};

std::string describe(const BusCycle &c);
BusCycle fromCore(char kind, u32 addr, int size, u32 data, u32 fc, i64 start);

// Known differences between the vectors and the core's design.
enum Rule : unsigned {
    RULE_STOP = 1,       // STOP in supervisor mode reads its extension word
    RULE_AE_FRAME = 2,   // order and timing inside an address-error frame
    RULE_TRAPV_FC = 4,   // TRAPV in user mode: function code of the read after it
};

// What a test expects of the core once the rules have been applied.
struct Expected {
    u32 pc;
    u16 ird, irc;
    std::vector<BusCycle> cycles;
    // Cycles [frameBegin, frameEnd) form an address-error frame: compared as
    // a set, each starting after the refused access and before the next one.
    size_t frameBegin = 0, frameEnd = 0;
    i64 refusedStart = 0;
    unsigned rules = 0;
};

// applyRules false: the source's expectations as they stand.
Expected expectationsOf(const Vector &v, bool applyRules = true);

enum Failure : unsigned { FAIL_STATE = 1, FAIL_CYCLES = 2, FAIL_BUS = 4 };

struct Outcome {
    unsigned failures = 0;
    unsigned rules = 0;     // the rules the test falls under
    bool needsRule = false; // passes only because a rule relaxed a comparison
    std::vector<std::string> notes;
};

// shift: cycles by which everything after an address-error frame runs earlier.
void compareBus(const Expected &e, const std::vector<BusCycle> &got, i64 shift, Outcome &o);

// Runs tests on one core through the test bus, whose trace hook it takes over.
class VectorRunner {
public:
    explicit VectorRunner(Quarn &cpu);
    ~VectorRunner();
    VectorRunner(const VectorRunner &) = delete;
    VectorRunner &operator=(const VectorRunner &) = delete;

    // slow: send execute down its slow path (CHECK_BP without breakpoints).
    Outcome run(const Vector &v, bool slow = false);
    // The final state alone (registers, SR, queue, memory), for cores whose
    // timing differs from the 68000's; tookException tells whether the core
    // began exception processing.
    Outcome runFinalState(const Vector &v, bool &tookException);

private:
    void setUp(const Vector &v, bool slow);
    void tearDown(const Vector &v);
    Outcome judge(const Vector &v, const Expected &e, i64 spent) const;
    void judgeState(const Vector &v, const Expected &e, Outcome &o) const;

    Quarn &cpu;
    i64 clock0 = 0;
    std::vector<BusCycle> cycles;
    std::vector<u32> written;
};

} // namespace zelvor::quarn::vectors
