// The CPU targets' cores: one per model, built on first use, as building
// a model's tables costs far more than most inputs.
#pragma once

#include "Quarn.h"

namespace fuzz {

inline zelvor::quarn::Quarn &core(int model)
{
    using namespace zelvor::quarn;
    static Quarn *cores[M68040 + 1] = {};
    if (!cores[model]) {
        Quarn *cpu = new Quarn;
        cpu->setModel(model);
        cores[model] = cpu;
    }
    return *cores[model];
}

} // namespace fuzz
