// Member declarations of the instruction-handler families (included inside class Quarn).
// Each family keeps its declarations in a header of its own.

public:
#include "QuarnExecMove.h"
#include "QuarnExecArith.h"
#include "QuarnExecLogic.h"
#include "QuarnExecControl.h"
#include "QuarnExecBit.h"
