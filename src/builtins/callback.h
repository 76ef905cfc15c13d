// Calling script callbacks (methods and functions) from builtins, and small
// owners of the values passed to them.
//
// Invariants:
// - A callback's arguments are copies owned by the caller and released after
//   the call, also when the callback throws.
// - An exception raised by a callback propagates out unchanged.
#pragma once

#include "core/value.h"

// The callable of args[index]: a method as it is, a function index or script
// reference turned into a method without bound self (valid until the next
// frame tick). Otherwise null after reporting
// "<builtin> :: argument <index> is neither a method or a function" (0-based index).
const RValue* Arg_GetCallable(const RValue* args, int index);

// Calls the callable through the script object layer with the builtin's self
// and other (a bound method runs with its bound self); result is released and
// set to undefined first, then receives the callback's answer.
void Builtins_CallCallback(CInstance* self, CInstance* other, const RValue* callable, RValue* result, int argc,
                           RValue* args);

// One owned value: undefined at first, released on every exit.
class HeldValue {
public:
    HeldValue()
    {
        m_value.flags = 0;
        RValue_InitUndefined(&m_value);
    }
    ~HeldValue() { RValue_FreeIfRef(&m_value); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    RValue* get() { return &m_value; }

private:
    RValue m_value;
};

// N contiguous owned values (the argument block of one callback call).
template <int N>
class HeldValues {
public:
    HeldValues()
    {
        for (RValue& v : m_values) {
            v.flags = 0;
            RValue_InitUndefined(&v);
        }
    }
    ~HeldValues()
    {
        for (RValue& v : m_values)
            RValue_FreeIfRef(&v);
    }
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;
    RValue* get() { return m_values; }
    RValue& operator[](int i) { return m_values[i]; }

private:
    RValue m_values[N];
};
