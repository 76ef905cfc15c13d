/*
 * Turns byte code into readable text, one line per instruction. The console loop hands each offset
 * to the line builder, which decodes one instruction word, appends place, bytes, mnemonic, type
 * suffixes and operand to the caller's string, and answers where the next one starts. That answer
 * is what drives the loop, so it must move forward on every step. The helpers only append to the
 * string or answer fixed text, and keep no state between calls.
 */
#include "debug/code_listing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/console.h"

namespace {

// Declared apart from its definition because GCC takes the format attribute only on a declaration;
// with it the compiler checks the arguments against the format.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...)
{
    char scratch[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    // vsnprintf answers the length the whole text needed, not what it stored. A 5000-character
    // text therefore adds the 4095 characters that fit, and a negative answer adds nothing.
    if (n > 0) out.append(scratch, static_cast<size_t>(n) < sizeof scratch ? static_cast<size_t>(n) : sizeof scratch - 1);
}

const char* Mnemonic(uint32_t word)
{
    switch (word >> 24) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99:
    case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xFF: {
        static const char* const kSpecial[] = {"pushref", "isnullish", "restorearef", "savearef", "setstatic",
                                               "isstaticok", "setowner", "pushac", "popaf", "pushaf", "chkindex"};
        // The low half selects the special instruction as a negative number: -11 gives entry 0,
        // "pushref", and -1 gives entry 10, "chkindex". Other values list as "break".
        const int32_t sub = VM_Operand16(word);
        return sub >= -11 && sub <= -1 ? kSpecial[sub + 11] : "break";
    }
    default: return "unknown";
    }
}

const char* Suffix(uint32_t type)
{
    static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                              ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    return kSuffixes[type & 0xF];
}

void Operand(const VMBuffer& b, uint32_t word, const uint8_t* data, std::string& out)
{
    const uint32_t type = VM_Type1(word);
    uint32_t u32 = 0;
    // Operand types of fewer than four bytes leave this at 0, so no data behind such an
    // instruction is read.
    std::memcpy(&u32, data, VM_OperandSize(type) >= 4 ? 4 : 0);
    switch (type) {
    case 0: {
        double d;
        std::memcpy(&d, data, 8);
        Append(out, "%f", d);
        break;
    }
    case 1: {
        float f;
        std::memcpy(&f, data, 4);
        Append(out, "%f", static_cast<double>(f));
        break;
    }
    case 2:
        // A call operand is shown by name only when it lies inside the function table; other
        // integers, and call ids from 100000 up, print as numbers.
        if ((word >> 24) == 0xD9 && u32 < 100000 && static_cast<int>(u32) < Code_Function_Count())
            out += Builtin_GetName(Code_Function_Entry(static_cast<int>(u32)));
        else Append(out, "%d", static_cast<int32_t>(u32));
        break;
    case 3: {
        int64_t l;
        std::memcpy(&l, data, 8);
        Append(out, "%" PRId64, l);
        break;
    }
    case 4: out += u32 == 1 ? "true" : "false"; break;
    case 5: {
        // Without bit 29 the reference is not looked up and lists as $unknown$.
        const char* name = (u32 & (1u << 29)) ? Code_Variable_GetName(static_cast<int32_t>(u32 & VM_REF_ID_MASK)) : nullptr;
        Append(out, "$%s$", name ? name : "unknown");
        break;
    }
    case 6:
    case 7: {
        const auto i = static_cast<int32_t>(u32);
        // A string index outside the buffer's table prints as empty quotes instead of being
        // followed.
        Append(out, "\"%s\"", i >= 0 && i < b.StringCount() ? b.StringAt(i)->Text() : "");
        break;
    }
    case 15: Append(out, "%d", VM_Operand16(word)); break;
    default: break;
    }
}

} // namespace

int32_t VM_ListInstruction(const VMBuffer& b, int32_t offset, uint32_t base, std::string& out)
{
    const int32_t size = b.Size();
    // Fewer than four bytes left cannot hold an instruction word: nothing is appended, and the
    // size is answered so that a caller's loop ends.
    if (offset < 0 || offset + 4 > size) return size;
    const uint32_t word = b.Word(offset);
    int32_t end = offset + 4;
    if (word & VM_OPERAND_FOLLOWS) end += static_cast<int32_t>(VM_OperandSize(VM_Type1(word)));
    const bool whole = end <= size;
    const int32_t shown = whole ? end : size;
    Append(out, "[%08x] %08x : ", base + static_cast<uint32_t>(offset), static_cast<uint32_t>(offset));
    for (int32_t i = offset; i < shown; ++i) Append(out, "%02x", b.Bytes()[i]);
    // Columns are counted from the second offset, after the bracketed place: 8 digits and " : "
    // make 11. A plain 4-byte instruction reaches 19 and gets 17 spaces; one with an 8-byte
    // operand reaches 35 and gets one.
    size_t column = 11 + 2 * static_cast<size_t>(shown - offset);
    for (; column < 36; ++column) out += ' ';
    const char* mnemonic = Mnemonic(word);
    out += mnemonic;
    column += std::strlen(mnemonic);
    const uint32_t top = word >> 24;
    if ((top & 0xA0) == 0x80) {
        out += Suffix(VM_Type1(word));
        column += 2;
    } else if ((top & 0xA0) == 0) {
        out += Suffix(VM_Type1(word));
        out += Suffix(VM_Type2(word));
        column += 4;
    }
    for (; column < 46; ++column) out += ' ';
    if (top == 0x84) {
        Append(out, "%d", VM_Operand16(word));
    } else if (word & VM_OPERAND_FOLLOWS) {
        if (whole) Operand(b, word, b.Bytes() + offset + 4, out);
    } else if (word & (1u << 29)) {
        // Branches count in 4-byte words from the branch instruction itself: at offset 0x20 a
        // distance of 3 shows 0x0000002c. The base is not added, so the target matches the second
        // offset column.
        Append(out, "0x%08x", static_cast<uint32_t>(offset + 4 * VM_BranchOffset(word)));
    }
    out += '\n';
    return whole ? end : size;
}

void VM_ListCode(const char* name, const VMBuffer& b)
{
    g_DebugConsole.Output("%s\n", name ? name : "<code>");
    std::string line;
    for (int32_t offset = 0; offset < b.Size();) {
        line.clear();
        offset = VM_ListInstruction(b, offset, 0, line);
        // The line goes through "%s" because names and strings in it may contain percent signs.
        g_DebugConsole.Output("%s", line.c_str());
    }
}
