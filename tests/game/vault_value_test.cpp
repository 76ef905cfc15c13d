// Typed values: what each type stores or refuses (with the line it prints),
// booleans from numbers, and buffers copied and freed once.
#include <cmath>
#include <string>

#include "game/vault.h"
#include "game_support.h"

namespace {

using gametest::VaultGame;

class VaultValue : public VaultGame {
protected:
    // The name is fixed to "entry" because the expected refusal and error texts below quote it.
    static hvl::Value Record(int type, const RValue& defaultValue)
    {
        return New(HVL_SCRIPT_ID(__vault_class_value), HVL_STR("entry"), type, defaultValue);
    }
    // Counts live buffers by probing ids 0 to 255. Buffers made elsewhere count too, so only the
    // difference between two calls says anything.
    static int32_t LiveBuffers()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < 256; ++i) n += hvl::Truthy(Builtin(HVL_FUNC("buffer_exists"), i));
        return n;
    }
};

TEST_F(VaultValue, EachTypeStoresItsKindAndRefusesTheRestWithItsLine)
{
    using namespace hvl;
    const std::string refusal =
        "########## Vault: Tried to set the value of entry to something other than it's type. Ignoring request.";
    // A plain 5 would not do here: the builtin gives the int64 kind, which a REAL record must
    // refuse.
    const hvl::Value int64 = Builtin(HVL_FUNC("int64"), 5);
    // In a stored row the default differs from the expected answer, so a set that did nothing
    // would fail: 0.7 must turn true into false, and 1 must turn false into true. In a refused row
    // the expected answer is the default itself, or undefined for the array and the struct, where
    // only the kind is compared.
    const struct {
        const char* what;
        int type;
        hvl::Value defaultValue, value;
        bool stored;
        hvl::Value expected; // what get answers afterwards
    } cases[] = {
        {"boolean from 0.7", VAULT_TYPE::BOOLEAN, Bool(true), Value(0.7), true, Bool(false)},
        {"boolean from 1", VAULT_TYPE::BOOLEAN, Bool(false), Value(1), true, Bool(true)},
        {"boolean from 2.5", VAULT_TYPE::BOOLEAN, Bool(false), Value(2.5), true, Bool(true)},
        {"boolean from NaN", VAULT_TYPE::BOOLEAN, Bool(false), Value(std::nan("")), true, Bool(true)},
        {"boolean from true", VAULT_TYPE::BOOLEAN, Bool(false), Bool(true), true, Bool(true)},
        {"boolean refuses text", VAULT_TYPE::BOOLEAN, Bool(false), String("yes"), false, Bool(false)},
        {"real from a real", VAULT_TYPE::REAL, Value(1), Value(0.25), true, Value(0.25)},
        {"real refuses an int64", VAULT_TYPE::REAL, Value(1), int64, false, Value(1)},
        {"real refuses a boolean", VAULT_TYPE::REAL, Value(1), Bool(true), false, Value(1)},
        {"string from text", VAULT_TYPE::STRING, String(""), String("abc"), true, String("abc")},
        {"string refuses a number", VAULT_TYPE::STRING, String("d"), Value(4), false, String("d")},
        {"array refuses a struct", VAULT_TYPE::ARRAY, NewArray(), NewStruct(), false, hvl::Value()},
        {"struct refuses an array", VAULT_TYPE::STRUCT, NewStruct(), NewArray(), false, hvl::Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hvl::Value record = Record(c.type, c.defaultValue);
        EXPECT_TRUE(hvl::Eq(Method(record, HVL_VAR("get_type")), c.type));
        // Cleared after the record is built, so a refusal found below can only come from the set.
        m_console.Clear();
        Method(record, HVL_VAR("set"), c.value);
        // Checked both ways: a refused value must print the line and a stored one must not.
        EXPECT_EQ(m_console.Has(refusal), !c.stored) << m_console.Text();
        const hvl::Value got = Method(record, HVL_VAR("get"));
        if (!hvl::IsUndefined(c.expected)) {
            // The kind is compared as well as the value, so a boolean answered as a plain number
            // does not pass.
            EXPECT_EQ(got.Kind(), c.expected.Kind());
            EXPECT_TRUE(hvl::Eq(got, c.expected));
        } else {
            EXPECT_EQ(got.Kind(), c.defaultValue.Kind()); // still the default
        }
    }
}

TEST_F(VaultValue, ADefaultOfTheWrongTypeOrAnUnknownTypeIsNoRecord)
{
    EXPECT_EQ(ThrownBy([] { Record(hvl::VAULT_TYPE::REAL, HVL_STR("one")); }),
              "Vault value \"entry\" has a default value which isn't of the correct type");
    // Type 9 matches no value at all, so even an ordinary number fails the default check and gives
    // the same message as a mismatch.
    EXPECT_EQ(ThrownBy([] { Record(9, hvl::Value(1)); }),
              "Vault value \"entry\" has a default value which isn't of the correct type");
}

TEST_F(VaultValue, BufferValuesAreCopiedAndEachCopyFreedOnce)
{
    // Each buffer holds eight equal bytes that tell it from the others, and its position is left
    // at 5 so that the rewind by set can be seen.
    auto make = [](int fill) {
        hvl::Value b = Builtin(HVL_FUNC("buffer_create"), 8, hvl::buffer_fixed, 1);
        Builtin(HVL_FUNC("buffer_fill"), b, 0, hvl::buffer_u8, fill, 8);
        Builtin(HVL_FUNC("buffer_seek"), b, hvl::buffer_seek_start, 5);
        return b;
    };
    hvl::Value fallback = make(0), first = make(1), second = make(2);
    hvl::Value record = Record(hvl::VAULT_TYPE::BUFFER, fallback);
    EXPECT_TRUE(hvl::Eq(Method(record, HVL_VAR("get")), fallback)); // the default is answered, not copied
    Method(record, HVL_VAR("set"), first);
    const hvl::Value copy1 = Method(record, HVL_VAR("get"));
    EXPECT_FALSE(hvl::Eq(copy1, first));
    // The last byte is read: it shows that all eight bytes were copied, although the source stood
    // at position 5.
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_peek"), copy1, 7, hvl::buffer_u8), 1));
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_tell"), first), 0)); // the caller's buffer is rewound
    // The second set frees the first copy (its slot may be reused by the new one).
    const int32_t before = LiveBuffers();
    Method(record, HVL_VAR("set"), second);
    const hvl::Value copy2 = Method(record, HVL_VAR("get"));
    // One copy freed and one made leave the count unchanged; a first copy kept alive would add
    // one.
    EXPECT_EQ(LiveBuffers(), before);
    EXPECT_TRUE(hvl::Eq(Builtin(HVL_FUNC("buffer_peek"), copy2, 0, hvl::buffer_u8), 2));
    for (const hvl::Value* b : {&fallback, &first, &second}) {
        EXPECT_TRUE(hvl::Truthy(Builtin(HVL_FUNC("buffer_exists"), *b))); // never the caller's
        Builtin(HVL_FUNC("buffer_delete"), *b);
    }
    // The test frees the record's current copy by hand, so the record must not be read or set
    // after this. The first copy needs no delete, as the second set has freed it.
    Builtin(HVL_FUNC("buffer_delete"), copy2);
}

} // namespace
