// Mistakes with the kit that must not compile: each CASE is compiled on its
// own by a CTest entry that expects the compiler's message to name the fix
// (CASE 0 is the correct form and compiles).
#include "core/compiled.h"
#include "zedir/library.h"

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
// Subtypes by name give the compiled names the data file lists.
HVL_EVENT(obj_ok, KeyPress, vk_f5) { return result; }
HVL_EVENT(obj_ok, KeyPress, N) { return result; }
HVL_EVENT(obj_ok, Draw, ev_gui) { return result; }
HVL_EVENT(obj_ok, Alarm, alarm1) { return result; }
HVL_EVENT(obj_ok, Create) { return result; }
constexpr bool SameText(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
static_assert(SameText(HVL_EVENT_NAME(obj_ok, KeyPress, vk_f5), "hvl_Object_obj_ok_KeyPress_116"));
static_assert(SameText(HVL_EVENT_NAME(obj_ok, KeyPress, N), "hvl_Object_obj_ok_KeyPress_78"));
static_assert(SameText(HVL_EVENT_NAME(obj_ok, Draw, ev_gui), "hvl_Object_obj_ok_Draw_64"));
static_assert(SameText(HVL_EVENT_NAME(obj_ok, Other, ev_user15), "hvl_Object_obj_ok_Other_25"));
static_assert(SameText(HVL_EVENT_NAME(obj_ok, Step, ev_step_normal), "hvl_Object_obj_ok_Step_0"));
static_assert(SameText(HVL_EVENT_NAME(obj_ok, Alarm, alarm1), "hvl_Object_obj_ok_Alarm_1"));
static_assert(SameText(HVL_EVENT_NAME(obj_ok, Create), "hvl_Object_obj_ok_Create_0"));
static_assert(SameText(HVL_EVENT_NAME(obj_ok, PreCreate), "hvl_Object_obj_ok_PreCreate_0"));
// The other new forms, each used as meant.
HVL_SCRIPT(ok_forms, target, flags)
{
    hvl::SubFromOnId(hvl::all, HVL_VAR("hp"), 1);
    hvl::IncOnId(hvl::all, HVL_VAR("hits"));
    if (hvl::TruthyOn(flags, HVL_VAR("alive"))) return hvl::Return(result, HVL_CALL_EXTERN(input_check, target));
    if (hvl::Truthy(HVL_CALL(keyboard_check, hvl::key::ico_clear))) hvl::Set(self, HVL_VAR("image_blend"), hvl::c_white);
    return result;
}
// A unit binding its own script.
ZEDIR_UNIT(ok_forms);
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
#elif CASE == 5
// An event's subtype written as its number.
HVL_EVENT(obj_bad, KeyPress, 116) { return result; }
#elif CASE == 6
// A key constant as a Draw event's subtype.
HVL_EVENT(obj_bad, Draw, vk_f5) { return result; }
#elif CASE == 7
// Another unit's script named in quotes.
HVL_SCRIPT(bad, v)
{
    return hvl::Return(result, HVL_CALL_EXTERN("input_check", v));
}
#elif CASE == 8
// A compound store on an instance value through the id form.
HVL_SCRIPT(bad, target)
{
    hvl::SubFromOnId(target, HVL_VAR("hp"), 1);
    return result;
}
#elif CASE == 9
// The truth of self's member through the value form.
HVL_SCRIPT(bad)
{
    return hvl::Return(result, hvl::TruthyOn(self, HVL_VAR("alive")));
}
#elif CASE == 10
// A static method set under a name no function of its owner has.
HVL_SCRIPT(bad)
{
    HVL_STATICS(st);
    HVL_SET_METHOD(st, Bag, add);
    return result;
}
#elif CASE == 11
// An event without subtypes given one.
HVL_EVENT(obj_bad, Create, 0) { return result; }
#elif CASE == 12
// An alarm event by its number.
HVL_EVENT(obj_bad, Alarm, 0) { return result; }
#elif CASE == 13
// A unit binding a script it does not define (misspelt).
ZEDIR_UNIT(input_chek);
#elif CASE == 14
// A key the scripting language names, looked for among the runtime's unnamed keys.
HVL_SCRIPT(bad)
{
    return hvl::Return(result, HVL_CALL(keyboard_check, hvl::key::f5));
}
#elif CASE == 15
// A colour constant assigned to.
HVL_SCRIPT(bad)
{
    hvl::c_white = hvl::c_black;
    return result;
}
#elif CASE == 16
// A compound store on every instance through the value form.
HVL_SCRIPT(bad)
{
    hvl::SubFromOn(hvl::all, HVL_VAR("hp"), 1);
    return result;
}
#endif
