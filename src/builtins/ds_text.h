// The data-structure text format: a little-endian byte stream of int32,
// reals, int64 and counted strings written out as upper-case hex. The bytes
// are persisted by games (save files, INI entries, network messages), so
// every byte is fixed.
//
// Readers treat the text as hostile: only known kinds are read, counts never
// exceed the bytes left, nesting is bounded and a damaged text leaves the
// structure empty with a console report; a wrong version leaves it as it was.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class CDS_List;
class CDS_Map;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;
class CDS_Grid;

// Growable byte block with one position for writing and reading.
class DsStream {
public:
    DsStream() = default;
    ~DsStream();
    DsStream(const DsStream&) = delete;
    DsStream& operator=(const DsStream&) = delete;

    void WriteInteger(int32_t v);
    void WriteReal(double v);
    void WriteInt64(int64_t v);
    void WriteString(const char* text); // null: length 0
    // The written bytes as upper-case hex into a string value.
    void ToHexValue(RValue* out) const;
    // The leading run of hex digit pairs of text; position 0.
    void ReadHex(const char* text);

    // Reads past the end give 0 and do not move.
    int32_t ReadInteger();
    double ReadReal();
    int64_t ReadInt64();
    // A new memory-manager text (null for length 0); at most the bytes left.
    char* ReadString();
    size_t Remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }
    size_t Size() const { return m_size; }

private:
    void Reserve(size_t more);
    void Put(const void* bytes, size_t n);
    bool Get(void* bytes, size_t n);

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_pos = 0;
};

// Read modes: 0 current (x03), 1 legacy, 2 first version (x01), 3 second (x02).
constexpr int DS_MODE_CURRENT = 0;
constexpr int DS_MODE_LEGACY = 1;
constexpr int DS_MODE_V1 = 2;
constexpr int DS_MODE_V2 = 3;
// Deepest nesting of arrays a reader accepts.
constexpr int DS_MAX_READ_DEPTH = 64;

void DS_WriteValue(DsStream& stream, const RValue* value);
// dst (released first) := one value; false when the stream is damaged
// (a count beyond the bytes left or nesting too deep).
bool DS_ReadValue(RValue* dst, DsStream& stream, int mode, int depth = 0);

// The write builtins' texts (result released first, becomes a string).
void DS_ListWriteText(const CDS_List* list, RValue* result);
void DS_MapWriteText(const CDS_Map* map, RValue* result);
void DS_StackWriteText(const CDS_Stack* stack, RValue* result);
void DS_QueueWriteText(const CDS_Queue* queue, RValue* result);
void DS_PriorityWriteText(const CDS_Priority* prio, RValue* result);
void DS_GridWriteText(const CDS_Grid* grid, RValue* result);

// The readers: false when refused (wrong version, or damaged: then empty).
bool DS_ListReadText(CDS_List* list, const char* text, bool legacy);
bool DS_MapReadText(CDS_Map* map, const char* text);
bool DS_StackReadText(CDS_Stack* stack, const char* text, bool legacy);
bool DS_QueueReadText(CDS_Queue* queue, const char* text, bool legacy);
bool DS_PriorityReadText(CDS_Priority* prio, const char* text, bool legacy);
bool DS_GridReadText(CDS_Grid* grid, const char* text, bool legacy);
