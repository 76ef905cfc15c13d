// The Vault's utilities: its console print and the list-to-array helper.
#include "game/vault.h"
#include "game_support.h"

namespace {

using VaultUtil = gametest::VaultGame;

TEST_F(VaultUtil, PrintPutsThePrefixBeforeTheTextsOfItsArguments)
{
    // Clearing drops whatever start-up printed, so the exact comparison below sees this one call
    // alone.
    m_console.Clear();
    Run(hvl_Script___vault_print);
    EXPECT_EQ(m_console.Text(), "########## Vault: \n");
    m_console.Clear();
    Run(hvl_Script___vault_print, HVL_STR("a"), 1, true);
    // The texts `string` gives, without separators.
    const std::string texts = Text(Builtin(HVL_FUNC("string"), 1)) + Text(Builtin(HVL_FUNC("string"), true));
    EXPECT_EQ(m_console.Text(), "########## Vault: a" + texts + "\n");
    // The start-up line.
    Restart();
    EXPECT_TRUE(m_console.Has("Vault v1.4.0\n"));
}

TEST_F(VaultUtil, ListToArrayDestroysTheListUnlessTold)
{
    // Leaving the argument out must act like 1: both give up the list, and 0 alone keeps it.
    for (int destroy : {-1, 0, 1}) { // -1: left out
        SCOPED_TRACE(destroy);
        const hvl::Value list = Builtin(HVL_FUNC("ds_list_create"));
        Builtin(HVL_FUNC("ds_list_add"), list, HVL_STR("x"));
        Builtin(HVL_FUNC("ds_list_add"), list, 2);
        const hvl::Value array = destroy < 0 ? Run(hvl_Script___vault_ds_list_to_array, list)
                                             : Run(hvl_Script___vault_ds_list_to_array, list, destroy == 1);
        // The two Index reads below need both elements, so a wrong length ends the test here.
        ASSERT_EQ(hvl::Length(array), 2);
        EXPECT_EQ(Text(hvl::Index(array, 0)), "x");
        EXPECT_TRUE(hvl::Eq(hvl::Index(array, 1), 2));
        EXPECT_EQ(hvl::Truthy(Builtin(HVL_FUNC("ds_exists"), list, 2)), destroy == 0);
        // Only the kept list is still the test's to free; in the other two rounds the helper has
        // already destroyed it.
        if (destroy == 0) Builtin(HVL_FUNC("ds_list_destroy"), list);
    }
    // No handle is kept for this list because the helper, called without the second argument,
    // destroys it even when empty.
    const hvl::Value empty = Run(hvl_Script___vault_ds_list_to_array, Builtin(HVL_FUNC("ds_list_create")));
    EXPECT_EQ(hvl::Length(empty), 0);
}

} // namespace
