// Compiled programs shared by the call benchmarks, written as the compiler
// emits them: recursion and a loop of bound-method calls. Included by one
// translation unit per benchmark executable.
#pragma once

#include "core/compiled.h"

// function bfib(n) { if (n < 2) return n; return bfib(n - 1) + bfib(n - 2); }
HVL_FUNCTION(hvl_Script_bfib)
{
    HVL_FRAME("hvl_Script_bfib", 0);
    hvl::Params<1> a(argc, args);
    HVL_LINE(1);
    if (hvl::Lt(a[0], 2)) return hvl::Return(result, a[0]);
    HVL_LINE(2);
    hvl::Value l = hvl::Call(hvl_Script_bfib, self, other, hvl::Sub(a[0], 1));
    hvl::Value r = hvl::Call(hvl_Script_bfib, self, other, hvl::Sub(a[0], 2));
    return hvl::Return(result, hvl::Add(l, r));
}
HVL_REGISTER(hvl_Script_bfib, "hvl_Script_bfib");

// function bget(a) { return self.x + a; }   (bound to a struct)
HVL_FUNCTION(hvl_Script_bget)
{
    HVL_FRAME("hvl_Script_bget", 0);
    hvl::Params<1> a(argc, args);
    return hvl::Return(result, hvl::Add(hvl::Get(self, HVL_VAR("x")), a[0]));
}
HVL_REGISTER(hvl_Script_bget, "hvl_Script_bget");

// function bloop(o, n) { var s = 0; for (var i = 1; i <= n; i++) s += o.get(i); return s; }
HVL_FUNCTION(hvl_Script_bloop)
{
    HVL_FRAME("hvl_Script_bloop", 0);
    hvl::Args<2> a(argc, args);
    hvl::Value s(0);
    hvl::Value m = hvl::GetOn(a[0], HVL_VAR("get"));
    for (hvl::Value i(1); hvl::Le(i, a[1]); i = hvl::Add(i, 1)) {
        HVL_LINE(1);
        s = hvl::Add(s, hvl::CallMethod(self, other, m, i));
    }
    return hvl::Return(result, s);
}
HVL_REGISTER(hvl_Script_bloop, "hvl_Script_bloop");
