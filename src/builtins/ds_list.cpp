/*
 * Implements a growable array of dynamic values and the script functions that work on it. A
 * typical call lands in an F_ handler, which finds the list through the registry and passes the
 * other arguments to a CDS_List method. Methods that store a value see to the collector proxy
 * before the store and announce the store after it. Growth reallocates the whole block, so a
 * pointer to an item is good only until the next growth. Blank slots must hold the real 0, because
 * Set can turn them into items without writing them.
 */
#include "builtins/ds_list.h"

#include <cstdlib>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/ds_registry.h"
#include "builtins/ds_text.h"
#include "builtins/random.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"

// ---- the list -----------------------------------------------------------------------------

CDS_List::~CDS_List()
{
    DsReportGate gate; // a destructor cannot pass a report on
    // Must come before the block is freed: Clear walks the items to destroy nested structures and
    // release references.
    Clear();
    MEM_FREE(m_items);
    DS_ProxyDetach(m_proxy);
}

// Changes the capacity only; m_count stays as it is. Callers pass a capacity above the current
// one, as items beyond a smaller one would be lost without being released.
bool CDS_List::GrowTo(int32_t capacity)
{
    // The size is worked out in 64 bits, so a large capacity cannot wrap to a small block.
    const uint64_t bytes = sizeof(RValue) * static_cast<uint64_t>(capacity);
    // The new block goes into a local first, so that a refusal leaves m_items pointing at the old
    // block.
    void* block = MemoryManager::CanProvide(bytes) ? MEM_REALLOC(m_items, bytes) : nullptr;
    if (!block)
        return false;
    m_items = static_cast<RValue*>(block);
    m_capacity = capacity;
    return true;
}

void CDS_List::NeedProxy(const RValue* value) { DS_ProxyNeed(m_proxy, DS_KIND_LIST, this, value); }

void CDS_List::Add(const RValue* value)
{
    // Capacity runs 0, 16, 32 and so on up to 128, then 144, 162, 182: at 144 an eighth is 18,
    // which beats the minimum of 16. A refused growth drops the value silently.
    if (m_count >= m_capacity && !GrowTo(m_capacity + (m_capacity / 8 > 16 ? m_capacity / 8 : 16)))
        return;
    NeedProxy(value);
    // The slot past the end is blank, so the value is copied in without releasing anything. The
    // count goes up last, once the slot holds a full item.
    DS_CopyIn(&m_items[m_count], value);
    DS_Stored(m_proxy, value);
    ++m_count;
}

void CDS_List::Insert(int32_t pos, const RValue* value)
{
    // pos equal to m_count is allowed and appends; any other position outside the list is ignored
    // without a report.
    if (pos < 0 || pos > m_count)
        return;
    if (m_count >= m_capacity && !GrowTo(m_count + 16))
        return;
    // Moves the tail up by one as raw bytes, so no reference counts change. With 5 items and pos
    // 2, items 2 to 4 go to 3 to 5. Slot 2 still shows the old bits, but that reference now
    // belongs to slot 3, so the new value is copied in rather than assigned.
    std::memmove(static_cast<void*>(m_items + pos + 1), m_items + pos, sizeof(RValue) * (m_count - pos));
    NeedProxy(value);
    DS_CopyIn(&m_items[pos], value);
    DS_Stored(m_proxy, value);
    ++m_count;
}

void CDS_List::Replace(int32_t pos, const RValue* value)
{
    // Unlike Set, this never extends the list: pos equal to m_count is already an error.
    if (pos < 0 || pos >= m_count) {
        Runtime_ReportError("ds_list_replace :: Trying to access an out-of-bounds index [| %d]", pos);
        return;
    }
    NeedProxy(value);
    RValue_Assign(&m_items[pos], value);
    DS_Stored(m_proxy, &m_items[pos]);
}

// Overwrites an item, extending the list when pos lies past its end. The slots skipped on the way
// become items holding the real 0 that blank slots keep.
void CDS_List::Set(int32_t pos, const RValue* value, RValue* out)
{
    if (pos < 0) {
        Runtime_ReportError("DS_LIST index is negative (%d)\n", pos);
        return;
    }
    // Setting position 20 of an empty list grows the block to 37 slots and makes the count 21,
    // with items 0 to 19 reading as 0. The kMaxItems test stands first, so that pos + 1 + 16
    // cannot overflow.
    if (pos >= m_count) {
        // Weighed before anything changes: a position this far out cannot be a
        // list a game means to build, nor one the system has the memory for.
        if (pos > kMaxItems || (pos + 1 >= m_capacity && !GrowTo(pos + 1 + 16))) {
            Runtime_ReportError("DS_LIST index is too large (%d)\n", pos);
            return;
        }
        m_count = pos + 1;
    } else if (m_count >= m_capacity) {
        GrowTo(m_count + 16); // the item is there already: a refused growth changes nothing
    }
    // Has to be read before the overwrite. For a position that was just added, out receives the
    // blank slot's real 0.
    if (out)
        RValue_Assign(out, &m_items[pos]);
    NeedProxy(value);
    RValue_Assign(&m_items[pos], value);
    DS_Stored(m_proxy, &m_items[pos]);
}

void CDS_List::Delete(int32_t pos)
{
    if (pos < 0 || pos >= m_count)
        return;
    // The item is released before the move, because the move overwrites its slot with the next
    // item.
    RValue_Free(&m_items[pos]);
    // With 5 items and pos 1, items 2 to 4 move down to 1 to 3. Deleting the last item moves
    // nothing.
    std::memmove(static_cast<void*>(m_items + pos), m_items + pos + 1, sizeof(RValue) * (m_count - pos - 1));
    --m_count;
    // The vacated slot still has the bits of an item that moved or was freed. It is overwritten,
    // not freed, which also makes it blank again for a later Set.
    m_items[m_count].flags = 0;
    RValue_InitReal(&m_items[m_count], 0.0);
}

// Linear search from the front, so of several equal items the lowest position is returned; -1
// means not found.
int32_t CDS_List::FindIndex(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (DS_Compare(&m_items[i], value) == 0)
            return i;
    return -1;
}

namespace {
// qsort hands no context to its comparator, so Sort passes the direction through this variable: -1
// flips the sign of every comparison.
int g_ListSortSign = 1;
int CompareItems(const void* a, const void* b)
{
    return DS_Compare(static_cast<const RValue*>(a), static_cast<const RValue*>(b)) * g_ListSortSign;
}
} // namespace

// Reorders the items in place as raw bytes, without touching reference counts. qsort is not
// stable, so items that compare equal may change their relative order.
void CDS_List::Sort(bool ascending)
{
    if (m_count < 2)
        return;
    g_ListSortSign = ascending ? 1 : -1;
    std::qsort(m_items, static_cast<size_t>(m_count), sizeof(RValue), CompareItems);
}

// Makes 8 random swaps per item, which takes 16 random numbers per item: a list of 10 uses 160. An
// empty list never enters the loop, so the modulus is never 0. Changing the number or order of
// draws would change the result for a given random sequence.
void CDS_List::Shuffle()
{
    for (int64_t i = 1; i <= 8 * static_cast<int64_t>(m_count); ++i) {
        const uint32_t a = Random_NextIntMod(m_count);
        const uint32_t b = Random_NextIntMod(m_count);
        // Swapped as plain bits: both references stay in the list, so neither is counted up or
        // down. The two positions may be the same.
        RValue t = m_items[a];
        m_items[a] = m_items[b];
        m_items[b] = t;
    }
}

void CDS_List::Clear()
{
    DsLock lock;
    DsReportGate gate;
    {
        // Flags this list as being torn down while nested structures are destroyed, since one of
        // them may lead back here.
        DsTeardownScope visiting(m_visit);
        for (int32_t i = 0; i < m_count; ++i) {
            // Needs the mark in the kind word to know what the number refers to, so the marks are
            // stripped only afterwards.
            DS_DestroyMarked(&m_items[i]);
            m_items[i].kind &= ~DS_MARKS;
            RValue_Free(&m_items[i]);
            // A finished slot reads as undefined while later items are still being torn down.
            RValue_InitUndefined(&m_items[i]);
        }
    }
    // Turns all slots, the undefined ones included, back into the blank state that Set relies on
    // when it extends the list.
    if (m_items)
        std::memset(static_cast<void*>(m_items), 0, sizeof(RValue) * static_cast<size_t>(m_capacity));
    m_count = 0;
    DS_ProxyDetach(m_proxy);
    // Comes last, so that held reports go out only when the count and the proxy are already reset.
    gate.Release();
}

// Makes this list match the source in capacity as well as in count. A null source just clears it,
// and a refused growth leaves it unchanged.
void CDS_List::Assign(const CDS_List* source)
{
    // Copying a list onto itself would release every item before copying it.
    if (source == this)
        return;
    if (!source) {
        Clear();
        return;
    }
    const int32_t oldCapacity = m_capacity;
    if (source->m_capacity > m_capacity) {
        if (!GrowTo(source->m_capacity))
            return;
    } else if (source->m_capacity < m_capacity) {
        // Release what lies beyond the source's capacity before the block shrinks.
        for (int32_t i = source->m_capacity; i < m_capacity; ++i)
            RValue_Free(&m_items[i]);
        m_items = static_cast<RValue*>(
            MEM_REALLOC(m_items, sizeof(RValue) * static_cast<uint64_t>(source->m_capacity)));
        m_capacity = source->m_capacity;
    }
    // Slots new to the block hold the real 0 (zero-filled by the reallocation).
    for (int32_t i = oldCapacity; i < m_capacity; ++i) {
        m_items[i].flags = 0;
        RValue_InitReal(&m_items[i], 0.0);
    }
    m_count = source->m_count;
    if (!m_proxy && source->m_proxy)
        m_proxy = DS_ProxyMake(DS_KIND_LIST, this);
    // Goes over the whole capacity, not just the count, so blank slots are copied too and
    // leftovers of a longer old list are replaced.
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_Assign(&m_items[i], &source->m_items[i]);
    // One announcement for the whole copy, in place of one for each item.
    DS_StoredBulk(m_proxy);
}

// Frees the block without releasing items, hence the need for a clear first. The count stays 0
// until the caller uses SetCount.
RValue* CDS_List::ResetExact(int32_t n)
{
    MEM_FREE(m_items);
    m_items = n > 0 ? static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n))) : nullptr;
    m_capacity = n > 0 ? n : 0;
    m_count = 0;
    return m_items;
}

// ---- builtins -----------------------------------------------------------------------------

namespace {

CDS_List* ArgList(const RValue* args, int index) { return DS_Arg<CDS_List>(args, index, DS_KIND_LIST); }

void F_Create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Held from picking the slot to filling it, so that no other thread can be given the same
    // index.
    DsLock lock;
    const int32_t index = DS_ListAllocSlot();
    DS_Table(DS_KIND_LIST)->slots[index] = new CDS_List();
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, DS_TAG_LIST, index);
}

void F_Destroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DSSlotTable* t = DS_Table(DS_KIND_LIST);
    const int32_t index = Arg_GetRef(a.get(), 0, DS_TAG_LIST, t->length, nullptr, false);
    DsLock lock;
    DS_DestroySlot(DS_KIND_LIST, index);
}

void F_Clear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    if (CDS_List* list = ArgList(a.get(), 0))
        list->Clear();
}

void F_Copy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CDS_List* dest = ArgList(a.get(), 0);
    if (!dest)
        return;
    if (CDS_List* src = ArgList(a.get(), 1))
        dest->Assign(src);
}

void F_Size(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        RValue_AssignReal(&result, list->Size());
}

void F_Empty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        RValue_AssignReal(&result, list->Size() == 0 ? 1.0 : 0.0);
}

void F_Add(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Values come straight from args, as the pad covers only the list argument. They are appended
    // in order, and a call with the list alone adds nothing.
    if (CDS_List* list = ArgList(a.get(), 0))
        for (int i = 1; i < argc; ++i)
            list->Add(&args[i]);
}

void F_Insert(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        list->Insert(Arg_GetInt32(a.get(), 1), &a.get()[2]);
}

void F_Replace(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        list->Replace(Arg_GetInt32(a.get(), 1), &a.get()[2]);
}

void F_Delete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        list->Delete(Arg_GetInt32(a.get(), 1));
}

void F_FindIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        RValue_AssignReal(&result, list->FindIndex(&a.get()[1]));
}

void F_FindValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // A position outside the list leaves the result as it came in.
    if (CDS_List* list = ArgList(a.get(), 0))
        if (RValue* item = list->GetItem(Arg_GetInt32(a.get(), 1)))
            DS_CopyOut(&result, item);
}

template <uint32_t Mark>
void F_IsMarked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        if (RValue* item = list->GetItem(Arg_GetInt32(a.get(), 1)))
            RValue_AssignBool(&result, (item->kind & Mark) != 0);
}

template <uint32_t Mark>
void F_MarkAs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CDS_List* list = ArgList(a.get(), 0);
    if (!list)
        return;
    RValue* item = list->GetItem(Arg_GetInt32(a.get(), 1));
    if (!item) {
        RValue_AssignReal(&result, -1.0);
        return;
    }
    // The mark is added to the kind word and leaves other marks in place. From then on, Clear
    // destroys the structure this item refers to.
    item->kind |= Mark;
    DS_CopyOut(&result, item);
}

void F_Sort(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        list->Sort(Arg_GetBool(a.get(), 1));
}

void F_Shuffle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        list->Shuffle();
}

void F_Write(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (CDS_List* list = ArgList(a.get(), 0))
        DS_ListWriteText(list, &result);
}

void F_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CDS_List* list = ArgList(a.get(), 0);
    if (!list)
        return;
    const char* text = Arg_GetString(a.get(), 1);
    // The optional third argument is looked at only when the call has one, since args is not
    // padded.
    const bool legacy = argc >= 3 && Arg_GetInt32(args, 2) > 0;
    DS_ListReadText(list, text, legacy);
}

void F_Set(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    DSSlotTable* t = DS_Table(DS_KIND_LIST);
    // Looks the slot up itself because the message for a negative position needs the list's index.
    // Such a position is only printed here, whereas Set would report an error.
    const int32_t index = Arg_GetRef(a.get(), 0, DS_TAG_LIST, t->length, t->slots, false);
    if (index < 0 || index >= t->length || !t->slots[index])
        return;
    const int32_t pos = Arg_GetInt32(a.get(), 1);
    if (pos < 0) {
        VM_DebugPrint("LIST %d index is negative (%d)\n", index, pos);
        return;
    }
    static_cast<CDS_List*>(t->slots[index])->Set(pos, &a.get()[2], nullptr);
}

void F_SetPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    // Answers with the item that was there before the call.
    if (CDS_List* list = ArgList(a.get(), 0))
        list->Set(Arg_GetInt32(a.get(), 1), &a.get()[2], &result);
}

void F_SetPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    CDS_List* list = ArgList(a.get(), 0);
    if (!list)
        return;
    const int32_t pos = Arg_GetInt32(a.get(), 1);
    list->Set(pos, &a.get()[2], nullptr);
    // Answers with the new value, taken from the argument and not from the list.
    RValue_Assign(&result, &a.get()[2]);
}

} // namespace

// The last number matches the arguments a handler needs; -1 stands for a variable count, as F_Add
// loops up to argc.
void DS_ListRegister()
{
    Code_Function_Add("ds_list_create", F_Create, 0);
    Code_Function_Add("ds_list_destroy", F_Destroy, 1);
    Code_Function_Add("ds_list_clear", F_Clear, 1);
    Code_Function_Add("ds_list_copy", F_Copy, 2);
    Code_Function_Add("ds_list_size", F_Size, 1);
    Code_Function_Add("ds_list_empty", F_Empty, 1);
    Code_Function_Add("ds_list_add", F_Add, -1);
    Code_Function_Add("ds_list_insert", F_Insert, 3);
    Code_Function_Add("ds_list_replace", F_Replace, 3);
    Code_Function_Add("ds_list_delete", F_Delete, 2);
    Code_Function_Add("ds_list_find_index", F_FindIndex, 2);
    Code_Function_Add("ds_list_find_value", F_FindValue, 2);
    Code_Function_Add("ds_list_is_map", F_IsMarked<DS_MARK_MAP>, 2);
    Code_Function_Add("ds_list_is_list", F_IsMarked<DS_MARK_LIST>, 2);
    Code_Function_Add("ds_list_mark_as_list", F_MarkAs<DS_MARK_LIST>, 2);
    Code_Function_Add("ds_list_mark_as_map", F_MarkAs<DS_MARK_MAP>, 2);
    Code_Function_Add("ds_list_sort", F_Sort, 2);
    Code_Function_Add("ds_list_shuffle", F_Shuffle, 1);
    Code_Function_Add("ds_list_write", F_Write, 1);
    Code_Function_Add("ds_list_read", F_Read, 2);
    Code_Function_Add("ds_list_set", F_Set, 3);
    Code_Function_Add("ds_list_set_post", F_SetPost, 3);
    Code_Function_Add("ds_list_set_pre", F_SetPre, 3);
}
