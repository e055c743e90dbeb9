// Helpers of the disassembler tests on the CPU test bus.
#pragma once

#include "Quarn.h"
#include "TestBus.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace zelvor::quarn::test {

inline constexpr std::array<DasmSyntax, 5> kSyntaxes = {
    DasmSyntax::MOTOROLA, DasmSyntax::MIT, DasmSyntax::GNU, DasmSyntax::GNU_MIT, DasmSyntax::MOTOROLA_ALT};

// Expected texts in the order MOTOROLA, MIT, GNU, GNU_MIT, MOTOROLA_ALT.
using PerSyntax = std::array<const char *, 5>;

// Runs f on a fresh writer in the given style and returns what it wrote.
inline std::string writeWith(const DasmStyle &style, const std::function<void(StrWriter &)> &f,
                             std::string *comment = nullptr)
{
    char buf[256];
    StrWriter w(buf, sizeof buf, style);
    f(w);
    w.writeChar(0);
    if (comment) *comment = w.comment;
    return buf;
}

inline std::string writeIn(DasmSyntax syntax, const std::function<void(StrWriter &)> &f,
                           std::string *comment = nullptr)
{
    DasmStyle style;
    style.syntax = syntax;
    return writeWith(style, f, comment);
}

// A writer call and the texts it must give in the five syntaxes.
struct SyntaxCase {
    const char *name;
    std::function<void(StrWriter &)> write;
    PerSyntax expect;
};

inline void checkSyntaxCases(const std::vector<SyntaxCase> &cases)
{
    for (const auto &c : cases)
        for (int s = 0; s < 5; s++)
            EXPECT_EQ(writeIn(kSyntaxes[s], c.write), c.expect[s]) << c.name << " in syntax " << s;
}

// A core on the test bus with instructions placed at kOrigin.
struct DasmTest : ::testing::Test {
    static constexpr u32 kOrigin = 0x1000;
    Quarn cpu;

    void SetUp() override { bus().clear(); }

    // Disassembles words placed at kOrigin in the given syntax.
    std::string dis(const std::vector<u16> &words, DasmSyntax syntax = DasmSyntax::MOTOROLA,
                    int *length = nullptr)
    {
        bus().load(kOrigin, words);
        cpu.setDasmSyntax(syntax);
        char buf[Quarn::kDasmLineSize];
        int len = cpu.disassemble(buf, kOrigin);
        if (length) *length = len;
        return buf;
    }
};

} // namespace zelvor::quarn::test
