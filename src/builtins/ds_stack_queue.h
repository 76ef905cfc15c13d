// ds_stack (last in, first out), ds_queue (first in, first out) and
// ds_priority (values taken out by highest or lowest priority).
//
// Invariants:
// - Each owns one reference to every value it holds; a value leaves either
//   released or handed to the caller, never both.
// - Stack items are slots 0 .. count-1 (count-1 the top); queue items are
//   slots head .. tail-1 with 0 <= head <= tail <= capacity.
// - Priority entries are unsorted: appended at the end, a removed entry's
//   place taken by the last one; values and priorities share positions.
// - All grow by 16 slots when full. Main thread only.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/value.h"

class DS_GCProxy;

class CDS_Stack {
public:
    HV_MEMORY_MANAGED;
    CDS_Stack() = default;
    ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // Moves the top item into out (holding nothing); false when empty.
    bool Pop(RValue* out);
    const RValue* Top() const { return m_count > 0 ? m_items + m_count - 1 : nullptr; }
    void Clear();
    void Assign(const CDS_Stack* source);
    int32_t Size() const { return m_count; }
    const RValue* Items() const { return m_items; }
    // After a clear: exactly n zero slots, count n (readers fill them).
    RValue* ResetExact(int32_t n);
    void NeedProxy(const RValue* value);

    DS_GCProxy* m_proxy = nullptr;

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};

class CDS_Queue {
public:
    HV_MEMORY_MANAGED;
    CDS_Queue() = default;
    ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // Moves the head item into out (holding nothing); false when empty.
    bool Dequeue(RValue* out);
    const RValue* Head() const { return m_head < m_tail ? m_items + m_head : nullptr; }
    const RValue* Tail() const { return m_head < m_tail ? m_items + m_tail - 1 : nullptr; }
    int32_t Size() const { return m_tail - m_head; }
    void Clear();
    void Assign(const CDS_Queue* source);
    int32_t HeadIndex() const { return m_head; }
    int32_t TailIndex() const { return m_tail; }
    int32_t Capacity() const { return m_capacity; }
    const RValue* Items() const { return m_items; }
    // After a clear: exactly n zero slots with the given head and tail
    // (0 <= head <= tail <= n, checked by the caller).
    RValue* ResetExact(int32_t n, int32_t head, int32_t tail);
    void NeedProxy(const RValue* value);

    DS_GCProxy* m_proxy = nullptr;

private:
    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};

class CDS_Priority {
public:
    HV_MEMORY_MANAGED;
    CDS_Priority() = default;
    ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    void DeleteValue(const RValue* value);
    // out (holding nothing) := the real 0, or the winning value moved out.
    void DeleteMax(RValue* out);
    void DeleteMin(RValue* out);
    const RValue* FindMax() const;
    const RValue* FindMin() const;
    const RValue* FindPriority(const RValue* value) const;
    void Clear();
    void Assign(const CDS_Priority* source);
    int32_t Size() const { return m_count; }
    const RValue* Values() const { return m_values; }
    const RValue* Priorities() const { return m_priorities; }
    // After a clear: both arrays exactly n zero slots, count n.
    void ResetExact(int32_t n, RValue** values, RValue** priorities);
    void NeedProxy(const RValue* value);

    DS_GCProxy* m_proxy = nullptr;

private:
    int32_t Best(int sign) const;
    void RemoveAt(int32_t i, RValue* out);

    int32_t m_count = 0;
    int32_t m_capacity = 0; // both arrays share it
    RValue* m_values = nullptr;
    RValue* m_priorities = nullptr;
};

void DS_StackRegister();
void DS_QueueRegister();
void DS_PriorityRegister();
