/*
 * Implements the script stacks, queues and priority lists, together with the builtins that expose
 * them. A builtin resolves its structure argument through the registry, calls one method on the
 * object found, and copies or moves a value into the script's result; an argument that names no
 * live structure ends the call with the result untouched. Values enter as counted copies and leave
 * by plain struct assignment, after which the vacated slot is overwritten so that one reference
 * never has two owners. Storing follows a fixed order: make the collector proxy if the value needs
 * one, copy the value in, then run the write barrier on that proxy. A proxy stays attached until
 * the structure is cleared or destroyed, even if the value that called for it has already left.
 */
#include "builtins/ds_stack_queue.h"

#include <cstring>

#include "builtins/argpad.h"
#include "builtins/ds_registry.h"
#include "builtins/ds_text.h"
#include "core/arg.h"
#include "core/builtin.h"

namespace {

// Handles the raw block only. Before shrinking, the caller must release the values in the slots
// that will be cut off, as CopySlots does.
RValue* Realloc(RValue* items, int32_t slots)
{
    return static_cast<RValue*>(MEM_REALLOC(items, sizeof(RValue) * static_cast<uint64_t>(slots)));
}

// Overwrites the slot without releasing it, so it is meant for slots that are new or whose value
// has just been moved out or freed. Used on a slot that still owns a reference, it would leak that
// reference.
void SetStackItemZero(RValue* v)
{
    v->flags = 0;
    RValue_InitReal(v, 0.0);
}

// dest's block becomes sourceSlots copies of source's slots (old values released).
RValue* CopySlots(RValue* dest, int32_t destSlots, const RValue* source, int32_t sourceSlots)
{
    // Surplus slots are released while the block still contains them. With 32 destination and 16
    // source slots, 16 to 31 are freed here, the block shrinks to 16, and all 16 are then
    // assigned.
    for (int32_t i = sourceSlots; i < destSlots; ++i)
        RValue_Free(&dest[i]);
    if (sourceSlots != destSlots)
        dest = Realloc(dest, sourceSlots);
    // RValue_Assign below releases what its target held, so slots gained by growing need a valid
    // value first. Going from 16 to 32 slots, 16 to 31 become the real 0 here.
    for (int32_t i = destSlots; i < sourceSlots; ++i)
        SetStackItemZero(&dest[i]);
    for (int32_t i = 0; i < sourceSlots; ++i)
        RValue_Assign(&dest[i], &source[i]);
    return dest;
}

} // namespace

// ---- stack -----------------------------------------------------------------------------------

CDS_Stack::~CDS_Stack()
{
    Clear();
    DS_ProxyDetach(m_proxy);
}

void CDS_Stack::NeedProxy(const RValue* value) { DS_ProxyNeed(m_proxy, DS_KIND_STACK, this, value); }

// A full stack gets room for 16 more items, so the first push allocates 16 slots and the 17th
// raises that to 32.
void CDS_Stack::Push(const RValue* value)
{
    if (m_count >= m_capacity) {
        m_items = Realloc(m_items, m_count + 16);
        m_capacity = m_count + 16;
    }
    // Must come before DS_Stored, which does nothing while the proxy is null; the first
    // collectable value would otherwise miss its barrier.
    NeedProxy(value);
    DS_CopyIn(&m_items[m_count], value);
    DS_Stored(m_proxy, value);
    ++m_count;
}

bool CDS_Stack::Pop(RValue* out)
{
    if (m_count <= 0)
        return false;
    --m_count;
    *out = m_items[m_count]; // moved: the stack's reference goes with it
    // The slot is overwritten, not freed, because out now owns the reference; freeing it here
    // would take that reference away from the caller.
    SetStackItemZero(&m_items[m_count]);
    return true;
}

void CDS_Stack::Clear()
{
    // Slots from m_count up need no release: Pop leaves the real 0 in the ones it vacates.
    for (int32_t i = 0; i < m_count; ++i)
        RValue_Free(&m_items[i]);
    MEM_FREE(m_items);
    m_items = nullptr;
    m_count = m_capacity = 0;
    // The emptied stack holds nothing for the collector to see. The next collectable push makes a
    // new proxy through NeedProxy.
    DS_ProxyDetach(m_proxy);
}

// Makes this stack an item-by-item copy that takes its own references; nested structures are not
// duplicated. A null source or the stack itself leaves everything unchanged.
void CDS_Stack::Assign(const CDS_Stack* source)
{
    if (source == this || !source)
        return;
    // The source's proxy stands in for testing each item: if the source ever needed one since its
    // last clear, the copy gets one too. It has to exist before DS_StoredBulk runs at the end.
    if (!m_proxy && source->m_proxy)
        m_proxy = DS_ProxyMake(DS_KIND_STACK, this);
    // CopySlots needs the old capacity to know which slots to release or initialise, so m_capacity
    // is updated only afterwards.
    m_items = CopySlots(m_items, m_capacity, source->m_items, source->m_capacity);
    m_capacity = source->m_capacity;
    m_count = source->m_count;
    DS_StoredBulk(m_proxy);
}

// Overwrites m_items without freeing it, which is why a Clear has to come first. No proxy is made
// here, so whoever fills the slots must see to the proxy and the barrier. Zero or negative n gives
// a null block and an empty stack.
RValue* CDS_Stack::ResetExact(int32_t n)
{
    m_items = n > 0 ? static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n))) : nullptr;
    m_capacity = m_count = n > 0 ? n : 0;
    return m_items;
}

// ---- queue -----------------------------------------------------------------------------------

CDS_Queue::~CDS_Queue()
{
    Clear();
    // Clear keeps the queue's block allocated, unlike the stack's Clear, so the destructor has to
    // free it.
    MEM_FREE(m_items);
    DS_ProxyDetach(m_proxy);
}

void CDS_Queue::NeedProxy(const RValue* value) { DS_ProxyNeed(m_proxy, DS_KIND_QUEUE, this, value); }

void CDS_Queue::Enqueue(const RValue* value)
{
    // Room is judged by m_tail alone, not by the number of live items. With capacity 16, tail 16
    // and head 10, the queue grows to 32 slots although only 6 items are waiting; slots before the
    // head are won back in Dequeue.
    if (m_tail >= m_capacity) {
        m_items = Realloc(m_items, m_tail + 16);
        m_capacity = m_tail + 16;
    }
    NeedProxy(value);
    DS_CopyIn(&m_items[m_tail], value);
    DS_Stored(m_proxy, value);
    ++m_tail;
}

bool CDS_Queue::Dequeue(RValue* out)
{
    if (m_head >= m_tail)
        return false;
    *out = m_items[m_head]; // moved: the queue's reference goes with it
    SetStackItemZero(&m_items[m_head]);
    ++m_head;
    // Slides the live items to the front once more than 16 slots before the head are dead and they
    // outnumber the live ones. After 40 enqueues, the 21st dequeue gives head 21 and 40 / 2 = 20 <
    // 21, so items 21 to 39 move to 0 to 18, leaving head 0 and tail 19. Fewer items are moved
    // than were dequeued since the last slide, which keeps the average cost per dequeue constant.
    if (m_head > 16 && m_tail / 2 < m_head) {
        const int32_t live = m_tail - m_head;
        std::memmove(static_cast<void*>(m_items), m_items + m_head, sizeof(RValue) * static_cast<size_t>(live));
        // The slots from live up to the old tail may still contain the bits of items that were
        // moved. They are overwritten without a release, since the references now belong to the
        // front slots.
        for (int32_t i = live; i < m_tail; ++i)
            SetStackItemZero(&m_items[i]);
        m_tail = live;
        m_head = 0;
    }
    return true;
}

void CDS_Queue::Clear()
{
    // The block stays allocated (the next enqueue reallocates it); only the
    // counters drop to zero.
    for (int32_t i = 0; i < m_capacity; ++i) {
        RValue_Free(&m_items[i]);
        m_items[i].flags = 0;
        RValue_InitUndefined(&m_items[i]);
    }
    // With capacity at 0, the next Enqueue finds the queue full and resizes the kept block to 16
    // slots, whatever its size was before.
    m_head = m_tail = m_capacity = 0;
    DS_ProxyDetach(m_proxy);
}

void CDS_Queue::Assign(const CDS_Queue* source)
{
    if (source == this || !source)
        return;
    if (!m_proxy && source->m_proxy)
        m_proxy = DS_ProxyMake(DS_KIND_QUEUE, this);
    // All slots are copied at their own positions, including the dead ones before the head, so the
    // source's head and tail indices can be taken over unchanged.
    m_items = CopySlots(m_items, m_capacity, source->m_items, source->m_capacity);
    m_capacity = source->m_capacity;
    m_head = source->m_head;
    m_tail = source->m_tail;
    DS_StoredBulk(m_proxy);
}

RValue* CDS_Queue::ResetExact(int32_t n, int32_t head, int32_t tail)
{
    // Clear leaves the block allocated, so it is freed here before being replaced. Its values are
    // not released, which is why the Clear must have run already.
    MEM_FREE(m_items);
    m_items = n > 0 ? static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n))) : nullptr;
    m_capacity = n > 0 ? n : 0;
    m_head = head;
    m_tail = tail;
    return m_items;
}

// ---- priority ----------------------------------------------------------------------------------

CDS_Priority::~CDS_Priority()
{
    Clear();
    DS_ProxyDetach(m_proxy);
}

void CDS_Priority::NeedProxy(const RValue* value) { DS_ProxyNeed(m_proxy, DS_KIND_PRIORITY, this, value); }

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    // Both arrays grow together because they share one capacity and one index per entry.
    if (m_count >= m_capacity) {
        m_values = Realloc(m_values, m_count + 16);
        m_priorities = Realloc(m_priorities, m_count + 16);
        m_capacity = m_count + 16;
    }
    NeedProxy(value);
    // A priority can be any value, so it may need the proxy just as the value does.
    NeedProxy(priority);
    DS_CopyIn(&m_values[m_count], value);
    DS_CopyIn(&m_priorities[m_count], priority);
    DS_Stored(m_proxy, value);
    DS_Stored(m_proxy, priority);
    ++m_count;
}

// Linear search for the first entry equal to value within DS_Precision; later duplicates are not
// seen. The pointer leads into the array, so it must be used before the next change to the
// structure.
const RValue* CDS_Priority::FindPriority(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (DS_Compare(&m_values[i], value) == 0)
            return &m_priorities[i];
    return nullptr;
}

// Changes only the first matching entry, and does nothing when there is none. The entry keeps its
// position because the arrays are not sorted.
void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_Compare(&m_values[i], value) == 0) {
            NeedProxy(priority);
            // The slot already owns a priority, so this uses RValue_Assign, which releases the old
            // one, where Add uses DS_CopyIn on an empty slot.
            RValue_Assign(&m_priorities[i], priority);
            DS_Stored(m_proxy, &m_priorities[i]);
            return;
        }
    }
}

// Removes entry i by putting the last entry in its place, so only one entry moves but the order
// changes. The index must lie in 0 to m_count - 1. With a null out the value is released instead
// of handed over.
void CDS_Priority::RemoveAt(int32_t i, RValue* out)
{
    if (out)
        *out = m_values[i]; // moved out
    else
        RValue_Free(&m_values[i]);
    RValue_Free(&m_priorities[i]);
    --m_count;
    m_values[i] = m_values[m_count];
    m_priorities[i] = m_priorities[m_count];
    // After the move the last entry exists twice, so its old slot is overwritten without a
    // release. If i was itself the last entry, this also wipes the bits of the value just freed or
    // handed out.
    SetStackItemZero(&m_values[m_count]);
    SetStackItemZero(&m_priorities[m_count]);
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (DS_Compare(&m_values[i], value) == 0) {
            RemoveAt(i, nullptr);
            return;
        }
    }
}

// Scans all entries for the highest priority (sign above 0) or the lowest, and answers -1 when
// empty. Only a strictly better entry replaces the current best, so ties go to the lowest
// position, which need not be the oldest entry. With A, B, C at priorities 1, 5, 5, deleting the
// minimum moves C into slot 0, and C then wins the maximum over the older B.
int32_t CDS_Priority::Best(int sign) const
{
    if (m_count <= 0)
        return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        const int c = DS_Compare(&m_priorities[i], &m_priorities[best]);
        if (sign > 0 ? c > 0 : c < 0)
            best = i;
    }
    return best;
}

const RValue* CDS_Priority::FindMax() const
{
    const int32_t i = Best(1);
    return i < 0 ? nullptr : &m_values[i];
}

const RValue* CDS_Priority::FindMin() const
{
    const int32_t i = Best(-1);
    return i < 0 ? nullptr : &m_values[i];
}

void CDS_Priority::DeleteMax(RValue* out)
{
    // Sets the answer for an empty structure. RemoveAt may overwrite it without a release, because
    // a real holds no reference.
    RValue_InitReal(out, 0.0);
    const int32_t i = Best(1);
    if (i >= 0)
        RemoveAt(i, out);
}

void CDS_Priority::DeleteMin(RValue* out)
{
    RValue_InitReal(out, 0.0);
    const int32_t i = Best(-1);
    if (i >= 0)
        RemoveAt(i, out);
}

void CDS_Priority::Clear()
{
    for (int32_t i = 0; i < m_count; ++i) {
        RValue_Free(&m_values[i]);
        RValue_Free(&m_priorities[i]);
    }
    MEM_FREE(m_values);
    MEM_FREE(m_priorities);
    m_values = m_priorities = nullptr;
    m_count = m_capacity = 0;
    DS_ProxyDetach(m_proxy);
}

void CDS_Priority::Assign(const CDS_Priority* source)
{
    if (source == this || !source)
        return;
    if (!m_proxy && source->m_proxy)
        m_proxy = DS_ProxyMake(DS_KIND_PRIORITY, this);
    // Both calls need the old m_capacity, so it is replaced only after the second array has been
    // copied.
    m_values = CopySlots(m_values, m_capacity, source->m_values, source->m_capacity);
    m_priorities = CopySlots(m_priorities, m_capacity, source->m_priorities, source->m_capacity);
    m_capacity = source->m_capacity;
    m_count = source->m_count;
    DS_StoredBulk(m_proxy);
}

// Both arrays must already have been freed by Clear, since their pointers are overwritten here.
// The caller fills the two blocks in step, entry i of one belonging to entry i of the other.
void CDS_Priority::ResetExact(int32_t n, RValue** values, RValue** priorities)
{
    const uint64_t bytes = sizeof(RValue) * static_cast<uint64_t>(n > 0 ? n : 0);
    m_values = n > 0 ? static_cast<RValue*>(MEM_ALLOC(bytes)) : nullptr;
    m_priorities = n > 0 ? static_cast<RValue*>(MEM_ALLOC(bytes)) : nullptr;
    m_capacity = m_count = n > 0 ? n : 0;
    *values = m_values;
    *priorities = m_priorities;
}

// ---- builtins ----------------------------------------------------------------------------------

namespace {

template <class T, int32_t Kind>
void F_Create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    DSSlotTable* t = DS_Table(Kind);
    const int32_t index = DS_AllocSlot(*t);
    // The slots pointer is read only after DS_AllocSlot, which may have replaced the array while
    // growing it.
    t->slots[index] = new T();
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, DS_KindTag(Kind), index);
}

template <int32_t Kind>
void F_Destroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DSSlotTable* t = DS_Table(Kind);
    // An index whose slot is already empty can be passed on, since DS_DestroySlot does nothing for
    // a null slot.
    const int32_t index = Arg_GetRef(a.get(), 0, DS_KindTag(Kind), t->length, t->slots, false);
    DS_DestroySlot(Kind, index);
}

template <class T, int32_t Kind>
void F_Clear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (T* s = DS_Arg<T>(a.get(), 0, Kind))
        s->Clear();
}

// The destination is resolved first, and the source is not looked at if that fails. Naming the
// same structure twice is harmless because Assign returns at once.
template <class T, int32_t Kind>
void F_Copy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    T* dest = DS_Arg<T>(a.get(), 0, Kind);
    if (!dest)
        return;
    if (T* src = DS_Arg<T>(a.get(), 1, Kind))
        dest->Assign(src);
}

template <class T, int32_t Kind>
void F_Size(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (T* s = DS_Arg<T>(a.get(), 0, Kind))
        RValue_AssignReal(&result, s->Size());
}

template <class T, int32_t Kind>
void F_Empty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (T* s = DS_Arg<T>(a.get(), 0, Kind))
        RValue_AssignReal(&result, s->Size() == 0 ? 1.0 : 0.0);
}

// Hands a copy of an item to the result, or leaves it undefined.
void Answer(RValue& result, const RValue* item)
{
    if (item)
        RValue_Assign(&result, item);
}

// ---- stack and queue ----

// Adds every argument after the structure (Push or Enqueue).
template <class T, int32_t Kind, void (T::*Add)(const RValue*)>
void F_AddAll(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Items are read from the script's own arguments up to argc, in order: pushing a, b, c leaves
    // c on top, while enqueuing them puts a nearest the head. With no items the loop does nothing.
    if (T* s = DS_Arg<T>(a.get(), 0, Kind))
        for (int i = 1; i < argc; ++i)
            (s->*Add)(&args[i]);
}

// Moves the removed item into the result (Pop or Dequeue); empty leaves it alone.
template <class T, int32_t Kind, bool (T::*Take)(RValue*)>
void F_Take(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (T* s = DS_Arg<T>(a.get(), 0, Kind)) {
        // The item goes through a local so that the old result is released only once there is
        // something to replace it. The plain assignment then passes the reference on without
        // counting it again.
        RValue item;
        if ((s->*Take)(&item)) {
            RValue_SetUndefined(&result);
            result = item;
        }
    }
}

// A copy of the item at one end (Top, Head, Tail, FindMax, FindMin).
template <class T, int32_t Kind, const RValue* (T::*End)() const>
void F_Peek(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (T* s = DS_Arg<T>(a.get(), 0, Kind))
        Answer(result, (s->*End)());
}

// The structure's text form.
template <class T, int32_t Kind, void (*Write)(const T*, RValue*)>
void F_Write(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (T* s = DS_Arg<T>(a.get(), 0, Kind))
        Write(s, &result);
}

// Reads the text form; a third argument above 0 asks for the legacy form.
template <class T, int32_t Kind, bool (*Read)(T*, const char*, bool)>
void F_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    T* s = DS_Arg<T>(a.get(), 0, Kind);
    if (!s)
        return;
    const char* text = Arg_GetString(a.get(), 1);
    // The optional third argument is read only when the script passed it; otherwise the legacy
    // form is off.
    Read(s, text, argc >= 3 && Arg_GetInt32(args, 2) > 0);
}

// ---- priority ----

CDS_Priority* ArgPrio(const RValue* args) { return DS_Arg<CDS_Priority>(args, 0, DS_KIND_PRIORITY); }

void F_PrioAdd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    if (CDS_Priority* p = ArgPrio(a.get()))
        p->Add(&a.get()[1], &a.get()[2]);
}

void F_PrioChange(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    if (CDS_Priority* p = ArgPrio(a.get()))
        p->ChangePriority(&a.get()[1], &a.get()[2]);
}

void F_PrioFindPriority(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (CDS_Priority* p = ArgPrio(a.get()))
        Answer(result, p->FindPriority(&a.get()[1]));
}

void F_PrioDeleteValue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (CDS_Priority* p = ArgPrio(a.get()))
        p->DeleteValue(&a.get()[1]);
}

template <bool Max>
void F_PrioDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_Priority* p = ArgPrio(a.get())) {
        // DeleteMax and DeleteMin write over their target without releasing it, so the old result
        // is dropped first. An empty structure therefore answers 0, where the find builtins leave
        // the result alone.
        RValue_SetUndefined(&result);
        if (Max)
            p->DeleteMax(&result);
        else
            p->DeleteMin(&result);
    }
}

// Kept apart from F_Read because the third argument is read here as a bool, not as an integer
// compared with 0.
void F_PrioRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CDS_Priority* p = ArgPrio(a.get());
    if (!p)
        return;
    const char* text = Arg_GetString(a.get(), 1);
    DS_PriorityReadText(p, text, argc >= 3 && Arg_GetBool(args, 2));
}

} // namespace

// Ties each script name to a template instance made for one class and one kind number; the two
// must match, because DS_Arg casts the slot's pointer to the class without a check. Push is
// registered with -1 since it takes any number of items.
void DS_StackRegister()
{
    Code_Function_Add("ds_stack_create", F_Create<CDS_Stack, DS_KIND_STACK>, 0);
    Code_Function_Add("ds_stack_destroy", F_Destroy<DS_KIND_STACK>, 1);
    Code_Function_Add("ds_stack_clear", F_Clear<CDS_Stack, DS_KIND_STACK>, 1);
    Code_Function_Add("ds_stack_copy", F_Copy<CDS_Stack, DS_KIND_STACK>, 2);
    Code_Function_Add("ds_stack_size", F_Size<CDS_Stack, DS_KIND_STACK>, 1);
    Code_Function_Add("ds_stack_empty", F_Empty<CDS_Stack, DS_KIND_STACK>, 1);
    Code_Function_Add("ds_stack_push", F_AddAll<CDS_Stack, DS_KIND_STACK, &CDS_Stack::Push>, -1);
    Code_Function_Add("ds_stack_pop", F_Take<CDS_Stack, DS_KIND_STACK, &CDS_Stack::Pop>, 1);
    Code_Function_Add("ds_stack_top", F_Peek<CDS_Stack, DS_KIND_STACK, &CDS_Stack::Top>, 1);
    Code_Function_Add("ds_stack_write", F_Write<CDS_Stack, DS_KIND_STACK, DS_StackWriteText>, 1);
    Code_Function_Add("ds_stack_read", F_Read<CDS_Stack, DS_KIND_STACK, DS_StackReadText>, 2);
}

void DS_QueueRegister()
{
    Code_Function_Add("ds_queue_create", F_Create<CDS_Queue, DS_KIND_QUEUE>, 0);
    Code_Function_Add("ds_queue_destroy", F_Destroy<DS_KIND_QUEUE>, 1);
    Code_Function_Add("ds_queue_clear", F_Clear<CDS_Queue, DS_KIND_QUEUE>, 1);
    Code_Function_Add("ds_queue_copy", F_Copy<CDS_Queue, DS_KIND_QUEUE>, 2);
    Code_Function_Add("ds_queue_size", F_Size<CDS_Queue, DS_KIND_QUEUE>, 1);
    Code_Function_Add("ds_queue_empty", F_Empty<CDS_Queue, DS_KIND_QUEUE>, 1);
    Code_Function_Add("ds_queue_enqueue", F_AddAll<CDS_Queue, DS_KIND_QUEUE, &CDS_Queue::Enqueue>, -1);
    Code_Function_Add("ds_queue_dequeue", F_Take<CDS_Queue, DS_KIND_QUEUE, &CDS_Queue::Dequeue>, 1);
    Code_Function_Add("ds_queue_head", F_Peek<CDS_Queue, DS_KIND_QUEUE, &CDS_Queue::Head>, 1);
    Code_Function_Add("ds_queue_tail", F_Peek<CDS_Queue, DS_KIND_QUEUE, &CDS_Queue::Tail>, 1);
    Code_Function_Add("ds_queue_write", F_Write<CDS_Queue, DS_KIND_QUEUE, DS_QueueWriteText>, 1);
    Code_Function_Add("ds_queue_read", F_Read<CDS_Queue, DS_KIND_QUEUE, DS_QueueReadText>, 2);
}

void DS_PriorityRegister()
{
    Code_Function_Add("ds_priority_create", F_Create<CDS_Priority, DS_KIND_PRIORITY>, 0);
    Code_Function_Add("ds_priority_destroy", F_Destroy<DS_KIND_PRIORITY>, 1);
    Code_Function_Add("ds_priority_clear", F_Clear<CDS_Priority, DS_KIND_PRIORITY>, 1);
    Code_Function_Add("ds_priority_copy", F_Copy<CDS_Priority, DS_KIND_PRIORITY>, 2);
    Code_Function_Add("ds_priority_size", F_Size<CDS_Priority, DS_KIND_PRIORITY>, 1);
    Code_Function_Add("ds_priority_empty", F_Empty<CDS_Priority, DS_KIND_PRIORITY>, 1);
    Code_Function_Add("ds_priority_add", F_PrioAdd, 3);
    Code_Function_Add("ds_priority_change_priority", F_PrioChange, 3);
    Code_Function_Add("ds_priority_find_priority", F_PrioFindPriority, 2);
    Code_Function_Add("ds_priority_delete_value", F_PrioDeleteValue, 2);
    Code_Function_Add("ds_priority_delete_min", F_PrioDelete<false>, 1);
    Code_Function_Add("ds_priority_find_min", F_Peek<CDS_Priority, DS_KIND_PRIORITY, &CDS_Priority::FindMin>,
                      1);
    Code_Function_Add("ds_priority_delete_max", F_PrioDelete<true>, 1);
    Code_Function_Add("ds_priority_find_max", F_Peek<CDS_Priority, DS_KIND_PRIORITY, &CDS_Priority::FindMax>,
                      1);
    Code_Function_Add("ds_priority_write", F_Write<CDS_Priority, DS_KIND_PRIORITY, DS_PriorityWriteText>, 1);
    Code_Function_Add("ds_priority_read", F_PrioRead, 2);
}
