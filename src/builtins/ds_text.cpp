#include "builtins/ds_text.h"

#include <cstring>

#include "builtins/callback.h"
#include "builtins/ds_array.h"
#include "builtins/ds_grid.h"
#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/ds_stack_queue.h"
#include "builtins/text_buffer.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

size_t Remaining(const CStream& s) { return s.position < s.capacity ? static_cast<size_t>(s.capacity - s.position) : 0; }

} // namespace

// ---- values ------------------------------------------------------------------------------

namespace {

// Appends to a stream and remembers whether every byte went in: a growth the
// memory cannot give writes nothing, and the text must then not be made.
struct Appender {
    CStream& s;
    bool ok = true;
    uint64_t wanted = 0; // bytes asked for

    void Integer(int32_t v) { Put(4, [&] { s.WriteInteger(v); }); }
    void Real(double v) { Put(8, [&] { s.WriteDouble(v); }); }
    void Int64(int64_t v) { Put(8, [&] { s.WriteInt64(v); }); }
    void String(const char* text) { Put(4 + (text ? std::strlen(text) : 0), [&] { s.WriteString(text); }); }

private:
    template <typename Write>
    void Put(uint64_t n, Write&& write)
    {
        const int64_t at = s.position;
        write();
        wanted += n;
        ok = ok && static_cast<uint64_t>(s.position - at) == n;
    }
};

void WriteValueAt(Appender& w, const RValue* v, int depth)
{
    const uint32_t kind = v->kind & RV_KIND_MASK;
    w.Integer(static_cast<int32_t>(kind));
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        w.Real(v->val);
        return;
    case RV_STRING:
        w.String(v->str ? v->str->m_text : nullptr);
        return;
    case RV_ARRAY: {
        // An array that holds itself would nest forever: past the depth any
        // reader accepts it is written empty.
        const int32_t n = depth < DS_MAX_READ_DEPTH ? DSArray_Length(v) : 0;
        if (depth >= DS_MAX_READ_DEPTH)
            VM_DebugPrint("Arrays nested too deeply to write; the inner array is written empty\n");
        w.Integer(n);
        for (int32_t i = 0; i < n && w.ok; ++i)
            WriteValueAt(w, DSArray_At(v, i), depth + 1);
        return;
    }
    case RV_PTR:
    case RV_INT64:
    case RV_REF:
        w.Int64(v->v64);
        return;
    case RV_UNDEFINED:
        return;
    case RV_INT32:
        w.Integer(v->v32);
        return;
    default:
        VM_DebugPrint("Attempting to WriteValue for unsupported type %d\n", static_cast<int32_t>(v->kind));
        return;
    }
}

// Every value takes at least this many bytes in the mode.
size_t MinValueBytes(int mode) { return mode == DS_MODE_LEGACY ? 16 : 4; }

bool CountFits(int64_t count, const CStream& s, int mode, int64_t per = 1)
{
    return count >= 0 && count * per <= static_cast<int64_t>(Remaining(s) / MinValueBytes(mode));
}

void SetText(RValue* dst, char* text, bool emptyForNull)
{
    RValue_InitString(dst, text || !emptyForNull ? text : "");
    MEM_FREE(text);
}

// n values into a new array at dst, each read by readOne into a held value.
template <typename ReadOne>
bool ReadArray(RValue* dst, CStream& s, int32_t n, int mode, ReadOne&& readOne)
{
    if (!CountFits(n, s, mode))
        return false;
    DSArray_New(dst, n);
    for (int32_t i = 0; i < n; ++i) {
        HeldValue item;
        if (!readOne(item.get()))
            return false;
        if (i < DSArray_Length(dst))
            DSArray_Store(dst, i, item.get());
    }
    return true;
}

// n elements read in mode into a new array at dst.
bool ReadElements(RValue* dst, CStream& s, int32_t n, int mode, int depth)
{
    return ReadArray(dst, s, n, mode, [&](RValue* item) { return DS_ReadValue(item, s, mode, depth + 1); });
}

// n rows, each a length m and m values, as an array of arrays.
bool ReadRows(RValue* dst, CStream& s, int32_t n, int mode, int depth)
{
    if (depth + 1 > DS_MAX_READ_DEPTH)
        return false;
    return ReadArray(dst, s, n, mode,
                     [&](RValue* row) { return ReadElements(row, s, s.ReadInteger(), mode, depth + 1); });
}

} // namespace

bool DS_WriteValue(CStream& stream, const RValue* value)
{
    Appender w{stream};
    WriteValueAt(w, value, 0);
    return w.ok;
}

bool DS_ReadValue(RValue* dst, CStream& s, int mode, int depth)
{
    RValue_FreeIfRef(dst);
    dst->flags = 0;
    RValue_InitUndefined(dst);
    if (depth > DS_MAX_READ_DEPTH)
        return false;
    // The whole word is the kind: marks and other high bits are never
    // written, so a word carrying them names no kind a text can hold.
    const uint32_t kind = static_cast<uint32_t>(s.ReadInteger());

    if (mode == DS_MODE_LEGACY) {
        const double real = s.ReadDouble();
        char* text = s.ReadString();
        if (kind == RV_STRING) {
            SetText(dst, text, true);
        } else {
            MEM_FREE(text);
            if (kind == RV_BOOL)
                RValue_InitBool(dst, real != 0.0);
            else
                RValue_InitReal(dst, real);
        }
        return true;
    }

    if (mode == DS_MODE_V1) {
        switch (kind) {
        case RV_NUMBER:
            RValue_InitReal(dst, s.ReadDouble());
            return true;
        case RV_STRING:
            SetText(dst, s.ReadString(), false);
            return true;
        case RV_ARRAY:
            return ReadRows(dst, s, s.ReadInteger(), mode, depth);
        case RV_UNDEFINED:
        case RV_INT32:
        case RV_INT64:
        case RV_NULL:
        case RV_BOOL:
        case RV_REF:
        case RV_UNSET:
            // Nothing more is read: the kind stays with a zero payload.
            dst->kind = kind;
            dst->v64 = 0;
            return true;
        default:
            // A pointer, struct, vector, accessor or iterator with a zero
            // payload would name nothing; a marked word is no kind.
            return true;
        }
    }

    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        dst->kind = kind;
        dst->val = s.ReadDouble();
        return true;
    case RV_STRING:
        SetText(dst, s.ReadString(), true);
        return true;
    case RV_ARRAY: {
        const int32_t n = s.ReadInteger();
        if (mode == DS_MODE_V2) {
            // A one-row array is stored as its plain elements.
            if (n == 1)
                return ReadElements(dst, s, s.ReadInteger(), mode, depth);
            return ReadRows(dst, s, n, mode, depth);
        }
        return ReadElements(dst, s, n, mode, depth);
    }
    case RV_PTR:
        // An address from outside text means nothing here and must never be
        // followed: the payload is read past and the value stays undefined.
        s.ReadInt64();
        return true;
    case RV_INT64:
    case RV_REF:
        dst->kind = kind;
        dst->v64 = s.ReadInt64();
        return true;
    case RV_UNDEFINED:
        return true;
    case RV_INT32:
        RValue_InitInt32(dst, s.ReadInteger());
        return true;
    default:
        VM_DebugPrint("Attempting to ReadValue for unsupported type %d\n", static_cast<int32_t>(kind));
        return true;
    }
}

// ---- writers -----------------------------------------------------------------------------

namespace {

// result := the stream's bytes as hex, unless a write could not grow the
// stream or the text is longer than a string can be or the memory can give.
void FinishText(const Appender& w, RValue* result)
{
    if (!w.ok) {
        TextResult_ReportNoMemory(2 * w.wanted);
        return;
    }
    const uint64_t length = 2 * static_cast<uint64_t>(w.s.position);
    if (!TextResult_CheckLength(length))
        return;
    char* text = w.s.ToHex();
    if (!text) {
        TextResult_ReportNoMemory(length);
        return;
    }
    TextResult_Adopt(*result, text, static_cast<uint32_t>(length));
}

// A new stream of the version and what body writes, as the result's text.
template <typename Body>
void WriteText(int32_t version, RValue* result, Body&& body)
{
    CStream s;
    Appender w{s};
    w.Integer(version);
    body(w);
    FinishText(w, result);
}

} // namespace

void DS_ListWriteText(const CDS_List* list, RValue* result)
{
    WriteText(303, result, [&](Appender& w) {
        w.Integer(list->Size());
        for (int32_t i = 0; i < list->Size() && w.ok; ++i)
            WriteValueAt(w, list->GetItem(i), 0);
    });
}

void DS_MapWriteText(const CDS_Map* map, RValue* result)
{
    WriteText(403, result, [&](Appender& w) {
        w.Integer(map->Size());
        map->ForEach([&](const DSMapNode* n) {
            WriteValueAt(w, &n->key, 0);
            WriteValueAt(w, &n->value, 0);
        });
    });
}

void DS_StackWriteText(const CDS_Stack* stack, RValue* result)
{
    WriteText(103, result, [&](Appender& w) {
        w.Integer(stack->Size());
        for (int32_t i = 0; i < stack->Size() && w.ok; ++i)
            WriteValueAt(w, stack->Items() + i, 0);
    });
}

void DS_QueueWriteText(const CDS_Queue* queue, RValue* result)
{
    WriteText(203, result, [&](Appender& w) {
        w.Integer(queue->TailIndex());
        w.Integer(queue->HeadIndex());
        w.Integer(queue->Capacity());
        for (int32_t i = 0; i < queue->Capacity() && w.ok; ++i)
            WriteValueAt(w, queue->Items() + i, 0);
    });
}

void DS_PriorityWriteText(const CDS_Priority* prio, RValue* result)
{
    WriteText(503, result, [&](Appender& w) {
        w.Integer(prio->Size());
        for (int32_t i = 0; i < prio->Size() && w.ok; ++i)
            WriteValueAt(w, prio->Priorities() + i, 0);
        for (int32_t i = 0; i < prio->Size() && w.ok; ++i)
            WriteValueAt(w, prio->Values() + i, 0);
    });
}

void DS_GridWriteText(const CDS_Grid* grid, RValue* result)
{
    WriteText(603, result, [&](Appender& w) {
        w.Integer(grid->Width());
        w.Integer(grid->Height());
        if (grid->Cells())
            for (int32_t x = 0; x < grid->Width() && w.ok; ++x)
                for (int32_t y = 0; y < grid->Height() && w.ok; ++y)
                    WriteValueAt(w, grid->Cell(x, y), 0);
    });
}

// ---- readers -----------------------------------------------------------------------------

namespace {

// Fills the stream and checks the version against base+1 .. base+3; the mode.
bool BeginRead(CStream& s, const char* text, int32_t base, bool legacy, int* mode)
{
    s.ReadHex(text);
    const int32_t version = s.ReadInteger();
    if (version < base + 1 || version > base + 3)
        return false;
    *mode = legacy ? DS_MODE_LEGACY : version == base + 1 ? DS_MODE_V1 : version == base + 2 ? DS_MODE_V2 : DS_MODE_CURRENT;
    return true;
}

// Reports damaged text; answers false for the reader to return.
bool ReportDamaged(const char* what)
{
    VM_DebugPrint("%s :: the text is damaged; the structure is left empty\n", what);
    return false;
}

// Reads one value and stores it into the structure with the barrier.
template <class T>
bool ReadInto(T* s, RValue* slot, CStream& stream, int mode)
{
    HeldValue v;
    if (!DS_ReadValue(v.get(), stream, mode))
        return false;
    s->NeedProxy(v.get());
    RValue_Assign(slot, v.get());
    DS_Stored(s->m_proxy, slot);
    return true;
}

// Reads n values into slot(0) .. slot(n - 1) in order; a damaged value
// empties the structure and reports.
template <class T, typename Slot, typename Empty>
bool ReadSlots(T* s, int64_t n, CStream& stream, int mode, const char* what, Slot&& slot, Empty&& empty)
{
    for (int64_t i = 0; i < n; ++i) {
        if (!ReadInto(s, slot(i), stream, mode)) {
            empty();
            return ReportDamaged(what);
        }
    }
    return true;
}

} // namespace

bool DS_ListReadText(CDS_List* list, const char* text, bool legacy)
{
    CStream s;
    int mode;
    if (!BeginRead(s, text, 300, legacy, &mode))
        return false;
    list->Clear();
    const int32_t count = s.ReadInteger();
    if (!CountFits(count, s, mode)) {
        return ReportDamaged("ds_list_read");
    }
    RValue* items = list->ResetExact(count);
    // The list counts each item before it is read, so a collection sees it.
    auto slot = [&](int64_t i) {
        list->SetCount(static_cast<int32_t>(i + 1));
        return items + i;
    };
    return ReadSlots(list, count, s, mode, "ds_list_read", slot, [&] { list->Clear(); });
}

bool DS_StackReadText(CDS_Stack* stack, const char* text, bool legacy)
{
    CStream s;
    int mode;
    if (!BeginRead(s, text, 100, legacy, &mode))
        return false;
    stack->Clear();
    const int32_t count = s.ReadInteger();
    if (!CountFits(count, s, mode)) {
        return ReportDamaged("ds_stack_read");
    }
    RValue* items = stack->ResetExact(count);
    return ReadSlots(stack, count, s, mode, "ds_stack_read", [&](int64_t i) { return items + i; },
                     [&] { stack->Clear(); });
}

bool DS_QueueReadText(CDS_Queue* queue, const char* text, bool legacy)
{
    CStream s;
    int mode;
    if (!BeginRead(s, text, 200, legacy, &mode))
        return false;
    queue->Clear();
    const int32_t tail = s.ReadInteger();
    const int32_t head = s.ReadInteger();
    const int32_t n = s.ReadInteger();
    // Head and tail must lie inside the slots the text provides.
    if (!CountFits(n, s, mode) || head < 0 || head > tail || tail > n) {
        return ReportDamaged("ds_queue_read");
    }
    RValue* items = queue->ResetExact(n, head, tail);
    return ReadSlots(queue, n, s, mode, "ds_queue_read", [&](int64_t i) { return items + i; },
                     [&] { queue->Clear(); });
}

bool DS_PriorityReadText(CDS_Priority* prio, const char* text, bool legacy)
{
    CStream s;
    int mode;
    if (!BeginRead(s, text, 500, legacy, &mode))
        return false;
    prio->Clear();
    const int32_t count = s.ReadInteger();
    if (!CountFits(count, s, mode, 2)) {
        return ReportDamaged("ds_priority_read");
    }
    RValue* values;
    RValue* priorities;
    prio->ResetExact(count, &values, &priorities);
    // Every priority first, then every value.
    auto slot = [&](int64_t i) { return i < count ? priorities + i : values + (i - count); };
    return ReadSlots(prio, 2 * static_cast<int64_t>(count), s, mode, "ds_priority_read", slot,
                     [&] { prio->Clear(); });
}

bool DS_GridReadText(CDS_Grid* grid, const char* text, bool legacy)
{
    CStream s;
    int mode;
    if (!BeginRead(s, text, 600, legacy, &mode))
        return false;
    const int32_t w = s.ReadInteger();
    const int32_t h = s.ReadInteger();
    const int64_t cells = w > 0 && h > 0 ? static_cast<int64_t>(w) * h : 0;
    if (!CDS_Grid::SizeAllowed(w, h) || !CountFits(cells, s, mode)) {
        grid->SetSize(0, 0);
        return ReportDamaged("ds_grid_read");
    }
    grid->SetSize(w, h);
    if (!grid->Cells())
        return true;
    // Column by column: x outer, y inner.
    auto slot = [&](int64_t i) {
        return grid->Cell(static_cast<int32_t>(i / h), static_cast<int32_t>(i % h));
    };
    return ReadSlots(grid, cells, s, mode, "ds_grid_read", slot, [&] { grid->SetSize(0, 0); });
}

// ---- maps ----------------------------------------------------------------------------------

namespace {

// A field runs to ',', ':' or the end.
const char* FieldEnd(const char* p)
{
    while (*p && *p != ',' && *p != ':')
        ++p;
    return p;
}

void ColonField(RValue* dst, const char* begin, const char* end, bool isText)
{
    const size_t digits = static_cast<size_t>(end - begin);
    if (isText) {
        const size_t n = digits / 2;
        auto* text = static_cast<char*>(MEM_ALLOC(n + 1));
        for (size_t i = 0; i < n; ++i) {
            const int hi = HexDigit(begin[2 * i]), lo = HexDigit(begin[2 * i + 1]);
            text[i] = static_cast<char>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
        }
        RValue_InitString(dst, text);
        MEM_FREE(text);
        return;
    }
    // Most significant byte first; never more than the double's 8 bytes.
    uint8_t bytes[8] = {};
    for (size_t i = 0; i < 8 && 2 * i + 1 < digits; ++i) {
        const int hi = HexDigit(begin[2 * i]), lo = HexDigit(begin[2 * i + 1]);
        bytes[7 - i] = static_cast<uint8_t>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
    }
    double d;
    std::memcpy(&d, bytes, 8);
    RValue_InitReal(dst, d);
}

void ReadColonForm(CDS_Map* map, const char* text)
{
    const char* p = text;
    while (p[0] && p[1]) {
        const int flag = p[0] - '0';
        p += 2; // the flag and the character after it
        const char* keyEnd = FieldEnd(p);
        HeldValue key, value;
        ColonField(key.get(), p, keyEnd, flag & 1);
        p = *keyEnd ? keyEnd + 1 : keyEnd;
        const char* valueEnd = FieldEnd(p);
        ColonField(value.get(), p, valueEnd, (flag & 2) != 0);
        map->AppendRaw(key.get(), value.get());
        if (!*valueEnd)
            break;
        p = valueEnd + 1;
    }
}

} // namespace

bool DS_MapReadText(CDS_Map* map, const char* text)
{
    map->Clear();
    if (!text || !text[0] || !text[1])
        return false;
    if (text[1] == ':') {
        ReadColonForm(map, text);
        return true;
    }
    CStream s;
    int mode;
    if (!BeginRead(s, text, 400, false, &mode))
        return false;
    const int32_t count = s.ReadInteger();
    if (!CountFits(count, s, mode, 2)) {
        return ReportDamaged("ds_map_read");
    }
    for (int32_t i = 0; i < count; ++i) {
        HeldValue key, value;
        if (!DS_ReadValue(key.get(), s, mode) || !DS_ReadValue(value.get(), s, mode)) {
            map->Clear();
            return ReportDamaged("ds_map_read");
        }
        map->Add(key.get(), value.get());
    }
    return true;
}
