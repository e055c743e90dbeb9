// Table tests of disassembly lines: the words of one instruction at kOrigin,
// the disassembler model, the line in each of the five syntaxes and the
// length in each.
#pragma once

#include "DasmTestUtil.h"

#include <array>
#include <vector>

namespace zelvor::quarn::test {

struct DasmLine {
    int model;
    std::vector<u16> words;
    PerSyntax text;
    std::array<int, 5> length;

    DasmLine(int m, std::vector<u16> w, PerSyntax t, int len)
        : model(m), words(std::move(w)), text(t), length{len, len, len, len, len}
    {
    }
    DasmLine(int m, std::vector<u16> w, PerSyntax t, std::array<int, 5> len)
        : model(m), words(std::move(w)), text(t), length(len)
    {
    }
};

inline void checkLines(DasmTest &t, const std::vector<DasmLine> &lines)
{
    for (const auto &l : lines) {
        t.cpu.setModel(l.model);
        for (int s = 0; s < 5; s++) {
            int len = 0;
            std::string text = t.dis(l.words, kSyntaxes[s], &len);
            EXPECT_EQ(text, l.text[s]) << std::hex << "opcode $" << l.words[0] << " syntax " << s << " model " << l.model;
            EXPECT_EQ(len, l.length[s]) << std::hex << "opcode $" << l.words[0] << " syntax " << s << " model " << l.model;
        }
    }
}

} // namespace zelvor::quarn::test
