// Rollback-managed instances as the rest of the runtime asks about them
// through RollbackService, the reference check over persistent managed
// instances, and the state summary.
#include "builtins/random.h"
#include "core/event_context.h"
#include "core/rollback_service.h"
#include "core/variable.h"
#include "rollback/game_state.h"
#include "rollback/managed_mode.h"
#include "rollback/rollback_fixture.h"
#include "runner/runner_test_support.h"

using namespace rbtest;

namespace
{

// Adds nothing to RollbackTest. The tests lean on the objects its SetUp loads: the mover and the
// token are declared managed, the plain object is not.
class ManagedModeTest : public RollbackTest
{
};

// Being managed takes both the object's own flag and the existence of a game, so the same instance
// answers false first and true once the game flag is set.
TEST_F(ManagedModeTest, TheLockRefusesWritesToManagedInstancesOnlyWhileAGameExists)
{
    CInstance* managed = Make(OBJ_MOVER);
    CInstance* plain = Make(OBJ_PLAIN);
    const RollbackService& service = RollbackService_Get();
    EXPECT_FALSE(service.isManaged(managed)); // no game yet
    Rollback_SetGameManaged(true);
    EXPECT_TRUE(service.isManaged(managed));
    EXPECT_FALSE(service.isManaged(plain));
    const char* status = nullptr;
    EXPECT_FALSE(service.forbidsCreation(&status));
    // Two locks and one unlock leave one lock in force, so writes and creation stay refused until
    // the second unlock below.
    Rollback_LockWrites("Managed object can't be changed during the draw event");
    Rollback_LockWrites("Managed object can't be changed during the draw event");
    Rollback_UnlockWrites();
    EXPECT_TRUE(service.writesForbidden()); // the lock nests
    EXPECT_TRUE(service.forbidsCreation(&status));
    EXPECT_STREQ(status, "Managed object can't be changed during the draw event");
    const RValue one = Number(1);
    EXPECT_EQ(
        ReportOf([&] { Variable_SetOnObject(managed, Code_Variable_FindAlloc("hp"), INT32_MIN, &one); }),
        "Writing to variable 'hp' in managed object 'obj_rb_mover' which is read-only. Managed object can't "
        "be changed during the draw event");
    Rollback_UnlockWrites();
    EXPECT_FALSE(service.writesForbidden());
    Rollback_SetGameManaged(false);
    Rollback_LockWrites("again");
    EXPECT_FALSE(service.writesForbidden()); // no game: nothing is managed
}

TEST_F(ManagedModeTest, TheReferenceCheckWarnsOncePerReferenceOutsideTheRoomNamingItsVariable)
{
    CInstance* keeper = Make(OBJ_MOVER);
    keeper->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    CInstance* inside = Make(OBJ_TOKEN);
    CInstance* outside = Make(OBJ_PLAIN); // not managed: not in the saved set
    RValue in{}, out{};
    // The two references carry the same tag and differ only in the instance they name, so only the
    // target decides which one is warned about.
    RValue_InitRefTag(&in, 0x4000001, inside->id);
    RValue_InitRefTag(&out, 0x4000001, outside->id);
    RValue s = NewStruct();
    SetMember(s.obj, "target_rb", out);
    SetMember(s.obj, "fine_rb", in);
    RValue list = NewArray(2);
    RValue_Assign(&list.arr->items[0], &out);
    RValue_Assign(&list.arr->items[1], &list); // holds itself: walked once
    SetMember(keeper, "memo_rb", s);
    SetMember(keeper, "memo_again_rb", s); // one struct, walked once
    SetMember(keeper, "list_rb", list);
    runner_test::ConsoleCapture console;
    Rollback_CheckManagedReferences();
    for (const char* name : {"target_rb", "list_rb"}) {
        // The name expected is that of the variable directly holding the reference: target_rb
        // inside the struct, not memo_rb that leads to it, and list_rb for an array element.
        const std::string line = "Warning! Object referenced in variable '" + std::string(name) + "'";
        const size_t first = console.Text().find(line);
        EXPECT_NE(first, std::string::npos) << name;
        // If the first search finds nothing, first + 1 wraps round to 0 and this search covers the
        // whole text without a match, so only the expectation above fails.
        EXPECT_EQ(console.Text().find(line, first + 1), std::string::npos) << name;
    }
    EXPECT_EQ(console.Text().find("fine_rb"), std::string::npos);
    RValue_FreeIfRef(&s);
    RValue_FreeIfRef(&list);
}

TEST_F(ManagedModeTest, TheSummaryOfAStateListsItsInstancesInputAndRandomState)
{
    Make(OBJ_MOVER, 3, 4);
    ManagedVector<int32_t> ids;
    // Save stores the two input bytes AB CD, which the summary prints as "ab cd"; the 2 passed
    // last to the summary is the size of that input.
    const std::vector<uint8_t> state = Save(ids, 6);
    const std::string text = Rollback_StateSummary(state.data(), static_cast<int32_t>(state.size()), 2);
    // The text before the random state is compared exactly. The seed is checked below, and the
    // index may have any value as long as its label is there.
    EXPECT_EQ(text.substr(0, text.find("random state:")),
              "** state summary **\ncurrent frame: 6, current room: " + std::to_string(g_CurrentRoomIndex) +
                  "\nsize: " + std::to_string(state.size()) +
                  " bytes\n\nnumber of instances: 1\n- obj_rb_mover, x: 3.000000, y: 4.000000\n\n\ninput "
                  "data:\nab cd \n");
    EXPECT_NE(text.find("random state:\nseed: " + std::to_string(static_cast<int32_t>(Random_GetSeed())) +
                        "\nindex: "),
              std::string::npos);
}

} // namespace
