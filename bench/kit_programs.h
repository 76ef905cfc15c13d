// Compiled programs shared by the call benchmarks, written with the kit's one
// declaration per function: recursion and a loop of bound-method calls.
// Included by one translation unit per benchmark executable.
#pragma once

#include "core/compiled.h"

// function bfib(n) { if (n < 2) return n; return bfib(n - 1) + bfib(n - 2); }
HVL_SCRIPT(bfib, n)
{
    HVL_LINE(1);
    if (hvl::Lt(n, 2)) return hvl::Return(result, n);
    HVL_LINE(2);
    hvl::Value l = hvl::Call(hvl_Script_bfib, self, other, hvl::Sub(n, 1));
    hvl::Value r = hvl::Call(hvl_Script_bfib, self, other, hvl::Sub(n, 2));
    return hvl::Return(result, hvl::Add(l, r));
}

// function bget(a) { return self.x + a; }   (bound to a struct)
HVL_SCRIPT(bget, a)
{
    return hvl::Return(result, hvl::Add(hvl::Get(self, HVL_VAR("x")), a));
}

// function bloop(o, n) { var s = 0; for (var i = 1; i <= n; i++) s += o.get(i); return s; }
HVL_SCRIPT(bloop, o, n)
{
    hvl::Value s(0);
    hvl::Value m = hvl::GetOn(o, HVL_VAR("get"));
    for (hvl::Value i(1); hvl::Le(i, n); i = hvl::Add(i, 1)) {
        HVL_LINE(1);
        s = hvl::Add(s, hvl::CallMethod(self, other, m, i));
    }
    return hvl::Return(result, s);
}
