// ds_list: a growable array of dynamic values addressed by position.
//
// Invariants:
// - Items are slots 0 .. count-1 of a block of capacity slots; slots from
//   count on hold the real 0 (zero-filled) unless an operation says otherwise.
// - The list owns one reference to every item, kind word (marks) included.
// - Growth of Add: +16 below capacity 128, then +capacity/8. Every growth is
//   weighed first: one the system cannot give now leaves the list as it was.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/value.h"

class DS_GCProxy;

class CDS_List {
public:
    HV_MEMORY_MANAGED;
    // Largest position the set forms may extend a list to: as long as the
    // longest array, so one set never asks for a block of more than 256 MiB.
    static constexpr int32_t kMaxItems = 1 << 24;
    CDS_List() = default;
    ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    void Insert(int32_t pos, const RValue* value);
    void Replace(int32_t pos, const RValue* value);
    // Reports a negative position, and one beyond kMaxItems or whose block
    // the system cannot give now (the list stays as it was); out (optional)
    // gets the previous item.
    void Set(int32_t pos, const RValue* value, RValue* out);
    void Delete(int32_t pos);
    RValue* GetItem(int32_t pos) const { return pos >= 0 && pos < m_count ? m_items + pos : nullptr; }
    int32_t FindIndex(const RValue* value) const;
    void Sort(bool ascending);
    void Shuffle();
    // Destroys marked items, releases all, drops the proxy; keeps the block.
    void Clear();
    // A list copied onto itself is unchanged.
    void Assign(const CDS_List* source);
    int32_t Size() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    // The block becomes exactly n zero slots (after a clear): readers fill it.
    RValue* ResetExact(int32_t n);
    void SetCount(int32_t n) { m_count = n; }
    // Makes the proxy for a collectable value about to be stored.
    void NeedProxy(const RValue* value);

    uint32_t m_visit = 0; // teardown visited flag (DsTeardownScope)
    DS_GCProxy* m_proxy = nullptr;

private:
    // False, the block as it was, when the system cannot give the new one now.
    bool GrowTo(int32_t capacity);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};

void DS_ListRegister();
