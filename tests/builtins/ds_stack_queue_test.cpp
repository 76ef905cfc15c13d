// ds_stack, ds_queue and ds_priority.
#include "ds_support_test.h"

#include "builtins/ds_stack_queue.h"

using namespace dstest;

namespace {

using StackQueueTest = DsTest;

TEST_F(StackQueueTest, StackIsLastInFirstOut)
{
    Value s = Ds("ds_stack_create", {});
    EXPECT_EQ(K(Ds("ds_stack_pop", {s})), RV_UNDEFINED);
    EXPECT_EQ(K(Ds("ds_stack_top", {s})), RV_UNDEFINED);
    // One call pushes its values left to right, so "three" ends on top and the pops give "three",
    // then 2, leaving 1 as the only item.
    Ds("ds_stack_push", {s, Num(1), Num(2), Str("three")});
    EXPECT_EQ(T(Ds("ds_stack_top", {s})), "three");
    EXPECT_EQ(T(Ds("ds_stack_pop", {s})), "three");
    EXPECT_EQ(N(Ds("ds_stack_pop", {s})), 2);
    EXPECT_EQ(N(Ds("ds_stack_size", {s})), 1);
    Value c = Ds("ds_stack_create", {});
    Ds("ds_stack_copy", {c, s});
    // Copying a stack onto itself must not clear it before reading it: the next pop still expects
    // the 1, and an undefined result would reach N as -12345.
    Ds("ds_stack_copy", {c, c});
    EXPECT_EQ(N(Ds("ds_stack_pop", {c})), 1);
    EXPECT_EQ(N(Ds("ds_stack_empty", {c})), 1);
    // Popping the copy leaves the source with its own item.
    EXPECT_EQ(N(Ds("ds_stack_empty", {s})), 0);
}

// head and tail are raw storage indices after the dequeues, not values; tail - head is the size,
// as in 20 - 16 = 4.
struct QueueRow {
    int enqueued, dequeued;
    int head, tail;
};

class QueueCompaction : public DsTest, public ::testing::WithParamInterface<QueueRow> {};

TEST_P(QueueCompaction, DequeueCompactsOnceThePrefixOutgrowsTheRest)
{
    const QueueRow r = GetParam();
    Value q = Ds("ds_queue_create", {});
    for (int i = 1; i <= r.enqueued; ++i)
        Ds("ds_queue_enqueue", {q, Num(i)});
    for (int i = 1; i <= r.dequeued; ++i)
        EXPECT_EQ(N(Ds("ds_queue_dequeue", {q})), i);
    // The fixture frees all structures before each test, so this test's only queue sits in slot 0.
    // The builtins don't expose the indices, hence the direct access.
    auto* queue = static_cast<CDS_Queue*>(DS_Table(DS_KIND_QUEUE)->slots[0]);
    EXPECT_EQ(queue->HeadIndex(), r.head);
    EXPECT_EQ(queue->TailIndex(), r.tail);
    EXPECT_EQ(N(Ds("ds_queue_head", {q})), r.dequeued + 1);
    EXPECT_EQ(N(Ds("ds_queue_tail", {q})), r.enqueued);
    EXPECT_EQ(N(Ds("ds_queue_size", {q})), r.enqueued - r.dequeued);
}

// The rows pin two conditions: the dequeued prefix must exceed both 16 and the number of items
// left. With 20 items, 16 dequeues leave head 16 and the 17th moves the last 3 to index 0. With
// 40, the 17th still has 23 behind it and the 20th only ties, so the move comes at the 21st (21 >
// 19).
INSTANTIATE_TEST_SUITE_P(Rows, QueueCompaction,
                         ::testing::Values(QueueRow{40, 21, 0, 19}, QueueRow{20, 17, 0, 3}, QueueRow{20, 16, 16, 20},
                                           QueueRow{3, 1, 1, 3}));

TEST_F(StackQueueTest, EmptyQueueAnswersUndefined)
{
    Value q = Ds("ds_queue_create", {});
    EXPECT_EQ(K(Ds("ds_queue_dequeue", {q})), RV_UNDEFINED);
    EXPECT_EQ(K(Ds("ds_queue_head", {q})), RV_UNDEFINED);
    EXPECT_EQ(K(Ds("ds_queue_tail", {q})), RV_UNDEFINED);
    Ds("ds_queue_enqueue", {q, Str("a")});
    Ds("ds_queue_clear", {q});
    EXPECT_EQ(N(Ds("ds_queue_empty", {q})), 1);
    Ds("ds_queue_enqueue", {q, Str("b")});
    EXPECT_EQ(T(Ds("ds_queue_dequeue", {q})), "b");
}

TEST_F(StackQueueTest, AStructureCopiedOntoItselfKeepsItsValues)
{
    Value q = Ds("ds_queue_create", {});
    Ds("ds_queue_enqueue", {q, Str("first"), Str("second")});
    Ds("ds_queue_copy", {q, q});
    EXPECT_EQ(T(Ds("ds_queue_dequeue", {q})), "first");
    EXPECT_EQ(T(Ds("ds_queue_tail", {q})), "second");
    Value p = Ds("ds_priority_create", {});
    // The priority is a string here, so the lookup after the self-copy must return text.
    Ds("ds_priority_add", {p, Str("value"), Str("priority")});
    Ds("ds_priority_copy", {p, p});
    EXPECT_EQ(T(Ds("ds_priority_find_priority", {p, Str("value")})), "priority");
    EXPECT_EQ(T(Ds("ds_priority_find_max", {p})), "value");
}

TEST_F(StackQueueTest, PriorityTakesFirstOfEqualAndFillsHolesFromTheEnd)
{
    Value p = Ds("ds_priority_create", {});
    // An empty queue answers delete_max with the number 0 but find_max with undefined. The kind is
    // checked too because N also accepts a bool.
    EXPECT_EQ(K(Ds("ds_priority_delete_max", {p})), RV_NUMBER);
    EXPECT_EQ(N(Ds("ds_priority_delete_max", {p})), 0);
    EXPECT_EQ(K(Ds("ds_priority_find_max", {p})), RV_UNDEFINED);
    Ds("ds_priority_add", {p, Str("a"), Num(5)});
    Ds("ds_priority_add", {p, Str("b"), Num(5)});
    Ds("ds_priority_add", {p, Str("c"), Num(1)});
    EXPECT_EQ(T(Ds("ds_priority_find_max", {p})), "a");
    EXPECT_EQ(T(Ds("ds_priority_delete_max", {p})), "a");
    EXPECT_EQ(T(Ds("ds_priority_find_min", {p})), "c");
    EXPECT_EQ(T(Ds("ds_priority_find_max", {p})), "b");
    // Changing the priority of an absent value adds nothing; otherwise "zz" with 100 would beat
    // "b" with 5.
    Ds("ds_priority_change_priority", {p, Str("zz"), Num(100)});
    EXPECT_EQ(T(Ds("ds_priority_find_max", {p})), "b");
    Ds("ds_priority_change_priority", {p, Str("c"), Num(100)});
    EXPECT_EQ(T(Ds("ds_priority_find_max", {p})), "c");
    EXPECT_EQ(N(Ds("ds_priority_find_priority", {p, Str("c")})), 100);
    Ds("ds_priority_delete_value", {p, Str("c")});
    EXPECT_EQ(N(Ds("ds_priority_size", {p})), 1);

    // Priorities compare at the data-structure precision.
    Value q = Ds("ds_priority_create", {});
    Ds("ds_priority_add", {q, Str("x"), Num(1)});
    // The gap of 0.000000001 is below the fixture's precision of 1e-08, so the two tie and "x",
    // added first, wins; an exact comparison would pick "y".
    Ds("ds_priority_add", {q, Str("y"), Num(1.000000001)});
    EXPECT_EQ(T(Ds("ds_priority_find_max", {q})), "x");
    Value copy = Ds("ds_priority_create", {});
    Ds("ds_priority_copy", {copy, q});
    EXPECT_EQ(T(Ds("ds_priority_delete_min", {copy})), "x");
    // Deleting from the copy must leave both entries in the source.
    EXPECT_EQ(N(Ds("ds_priority_size", {q})), 2);
}

} // namespace
