// Member declarations of the disassembler (included inside class Quarn).

public:
