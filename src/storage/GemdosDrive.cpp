#include "GemdosDrive.h"

namespace zelvor {

GemdosDrive::GemdosDrive(AtariST *machine) : machine(machine) {}
GemdosDrive::~GemdosDrive() = default;

} // namespace zelvor
