// Shared helpers of the tests of sequence objects' script members: reads and
// writes through the core's member access, value makers and the message of
// the script error a call reports.
#pragma once

#include <string>
#include <vector>

#include "anim_fixture.h"
#include "core/array.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/value.h"
#include "core/variable.h"

class SequenceMemberTest : public AnimObjectsTest
{
  protected:
    void SetUp() override
    {
        AnimObjectsTest::SetUp();
        g_bSuppressErrors = false;
    }
    static RValue ReadOn(VVObjectBase* object, const char* member, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue out{};
        out.kind = RV_UNDEFINED;
        EXPECT_TRUE(
            Variable_GetFromObject(object, Code_Variable_FindAlloc(member), index, &out, false, false));
        return out;
    }
    static void WriteOn(VVObjectBase* object, const char* member, const RValue& value,
                        int32_t index = ARRAY_INDEX_NONE)
    {
        Variable_SetOnObject(object, Code_Variable_FindAlloc(member), index, &value);
    }
    static double NumberOn(VVObjectBase* object, const char* member, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = ReadOn(object, member, index);
        const double d = RValue_AsReal(&v);
        RValue_Free(&v);
        return d;
    }
    static RValue Real(double d)
    {
        RValue v{};
        RValue_InitReal(&v, d);
        return v;
    }
    // The message of the script error a call reports ("" for none).
    template <typename F> static std::string ErrorOf(F&& f)
    {
        try {
            f();
        } catch (const VVHVLException& e) {
            return e.Message();
        }
        return "";
    }
    static RValue Array(const std::vector<RValue>& items)
    {
        RValue a{};
        RValue_NewArray(&a, static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            Array_SetElementInPlace(&a, &items[i], nullptr, static_cast<int32_t>(i));
        return a;
    }
    static RValue Obj(VVObjectBase* o)
    {
        RValue v{};
        RValue_InitObject(&v, o);
        return v;
    }
};
