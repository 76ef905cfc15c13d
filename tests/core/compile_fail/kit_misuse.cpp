// Mistakes with the kit that must not compile: each CASE is compiled on its
// own by a CTest entry that expects the compiler's message to name the fix
// (CASE 0 is the correct form and compiles).
#include "core/compiled.h"

#if CASE == 0
HVL_SCRIPT(ok, v)
{
    HVL_TRY
    {
        HVL_RETURN(v);
    }
    HVL_FINALLY {}
    HVL_END_TRY;
    hvl::Set(self, HVL_VAR("hp"), 5);
    return hvl::Return(result, hvl::NewStruct(HVL_VAR("x"), 1));
}
#elif CASE == 1
// `return v;` inside a try section as the kit's return.
HVL_SCRIPT(bad, v)
{
    HVL_TRY
    {
        return hvl::Return(result, v);
    }
    HVL_FINALLY {}
    HVL_END_TRY;
    return result;
}
#elif CASE == 2
// `return;` inside a try section.
HVL_SCRIPT(bad)
{
    HVL_TRY
    {
        return result;
    }
    HVL_END_TRY;
    return result;
}
#elif CASE == 3
// HVL_RETURN outside any try statement.
HVL_SCRIPT(bad, v)
{
    HVL_RETURN(v);
}
#elif CASE == 4
// A struct literal with a member and no value.
HVL_SCRIPT(bad)
{
    return hvl::Return(result, hvl::NewStruct(HVL_VAR("x"), 1, HVL_VAR("y")));
}
#endif
