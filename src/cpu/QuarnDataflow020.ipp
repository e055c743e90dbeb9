// Effective addresses and operands of the 68020 core (brief and full extension
// formats, memory indirect modes). Included by QuarnDataflow.ipp.
#pragma once

namespace zelvor::quarn {

} // namespace zelvor::quarn
