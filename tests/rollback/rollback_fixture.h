// Shared set-up of the rollback tests: a loaded game of three objects (two
// rollback-managed, one not) in a stand-in room, a builtin to make methods
// over, values built and compared deeply, and states saved and loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/builtin.h"
#include "core/ibuffer.h"
#include "core/managed_vector.h"
#include "core/object.h"
#include "core/value.h"
#include "runner/loader_fixture.h"
#include "world/instance.h"

namespace rbtest
{

enum : int32_t { OBJ_MOVER = 0, OBJ_TOKEN = 1, OBJ_PLAIN = 2, OBJ_LISTENER = 3 };

// Destroy and Clean Up events heard, as "D<id>" and "C<id>", and rollback
// events heard by a listener object, as "E<event id>", its start events as
// "S<first_start>" and its steps as "T".
extern std::vector<std::string> g_events;
// Whether the movers' Step event changes the room (off between tests).
extern bool g_stepping;
// Run by a mover's Clean Up after it is heard, when set (cleared between tests).
extern std::function<void(CInstance* self)> g_onCleanUp;

// A builtin that methods in the tests are made over.
void RbTestFunction(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
int32_t TestFunctionIndex();

inline RValue Number(double d)
{
    RValue v{};
    RValue_InitReal(&v, d);
    return v;
}

// Values owned by a test (released at its end), at stable addresses.
class Values
{
  public:
    ~Values()
    {
        for (RValue& v : m_values)
            RValue_FreeIfRef(&v);
    }
    RValue& New()
    {
        RValue& v = m_values.emplace_back();
        v.flags = 0;
        RValue_InitUndefined(&v);
        return v;
    }

  private:
    std::deque<RValue> m_values;
};

// A new struct value / array value of n numbers 0.
RValue NewStruct();
RValue NewArray(int32_t n);
// Sets a member of an object by name (the value is copied).
void SetMember(VVObjectBase* object, const char* name, const RValue& value);
RValue* Member(VVObjectBase* object, const char* name);

// Deep equality of two values: same kind word, payloads, and the same graph
// shape (a thing met again on one side is the same thing met again on the other).
bool SameValue(const RValue& a, const RValue& b);

// A stand-alone value into bytes and back.
std::vector<uint8_t> Encode(const RValue& value, CInstance* self = nullptr);
bool Decode(const std::vector<uint8_t>& bytes, RValue* out, CInstance* self = nullptr);

// The loaded game, the room, and the errors a test expects to see.
class RollbackTest : public LoaderTest
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // A new instance of the object in the current room, its creation begun (no events run).
    CInstance* Make(int32_t object, float x = 0, float y = 0);
    // A whole state of the room with an input record of 2 bytes.
    std::vector<uint8_t> Save(ManagedVector<int32_t>& ids, uint64_t frame = 0);
    // Restores it with (or without) the id list; the error message it reported, "" for none.
    std::string LoadState(const std::vector<uint8_t>& state, const ManagedVector<int32_t>* ids);
};

} // namespace rbtest
