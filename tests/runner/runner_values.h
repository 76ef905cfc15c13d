// A script value owned by a runner test: made from numbers, texts,
// references and arrays, released by scope.
#pragma once

#include <cstdint>
#include <vector>

#include "builtins/array_builtins.h"
#include "core/array.h"
#include "core/value.h"

namespace runner_test {

// Wraps one RValue so that its lifetime follows C++ scope: the factories start from an undefined
// value, fill it in place and return it by value, and the destructor releases what it holds.
class Val {
public:
    Val() { RValue_InitUndefined(&m_v); }
    static Val Num(double d)
    {
        Val v;
        RValue_InitReal(&v.m_v, d);
        return v;
    }
    static Val Str(const char* s)
    {
        Val v;
        RValue_InitString(&v.m_v, s);
        return v;
    }
    static Val Ref(uint32_t tag, int32_t index)
    {
        Val v;
        RValue_InitRefTag(&v.m_v, tag, index);
        return v;
    }
    static Val Array(const std::vector<double>& items)
    {
        std::vector<Val> values;
        for (double d : items) values.push_back(Num(d));
        return ArrayOf(values);
    }
    static Val ArrayOf(const std::vector<Val>& items)
    {
        Val v;
        ArrayRecord* r = ArrayBuiltins_NewResult(v.m_v);
        // The loop below writes r->items directly, so the length must be set first; two items give
        // length 2 and fill slots 0 and 1.
        Array_SetLength(r, static_cast<int64_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) RValue_Assign(&r->items[i], items[i].get());
        return v;
    }
    // Declaring the copy operations suppresses implicit moves, so a growing vector of Val copies
    // through here; a bitwise copy would let two destructors release one reference.
    Val(const Val& o) { RValue_CopyConstruct(&m_v, &o.m_v); }
    Val& operator=(const Val& o)
    {
        RValue_Assign(&m_v, &o.m_v);
        return *this;
    }
    ~Val() { RValue_FreeIfRef(&m_v); }
    // The pointer is borrowed and dangles once this Val is destroyed.
    RValue* get() { return &m_v; }
    const RValue* get() const { return &m_v; }

private:
    RValue m_v{};
};

} // namespace runner_test
