// Registrations of the disassembler handlers in the dasm table.
#include "../cpu/Quarn.h"

namespace zelvor::quarn {

void Quarn::registerDasmInstructions(int)
{
}

} // namespace zelvor::quarn
