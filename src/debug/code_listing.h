// The listing of byte code, one line per instruction: the place, the bytes,
// the mnemonic with its type suffixes and the operand.
//
// Invariant: nothing is read outside the buffer; an instruction whose operand
// runs past the end is listed with the bytes that are there and ends the listing.
#pragma once

#include <cstdint>
#include <string>

class VMBuffer;

// Appends the line of the instruction at `offset` ("[%08x] %08x : " with
// `base` + offset and the offset, then the bytes, mnemonic and operand, then
// a newline) and answers the offset of the next instruction.
int32_t VM_ListInstruction(const VMBuffer& buffer, int32_t offset, uint32_t base, std::string& out);
// Lists every instruction of a buffer on the debug console under its name.
void VM_ListCode(const char* name, const VMBuffer& buffer);
