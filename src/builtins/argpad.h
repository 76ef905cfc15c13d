// ArgPad: lets a builtin that reads a fixed number of arguments be called
// with fewer. The registered count is not enforced by any call path, so a
// short call would otherwise read past the caller's array; with the pad, a
// missing argument reads as undefined and the typed reader reports it.
#pragma once

#include "core/value.h"

template <int N>
class ArgPad {
public:
    ArgPad(int argc, RValue* args) : m_args(args)
    {
        if (argc >= N)
            return;
        // Bit copies are fine here: the pad only lends the caller's values to
        // the readers, which never take or release references.
        for (int i = 0; i < N; ++i) {
            if (i < argc) {
                m_pad[i] = args[i];
            } else {
                m_pad[i].flags = 0;
                RValue_InitUndefined(&m_pad[i]);
            }
        }
        m_args = m_pad;
    }
    ArgPad(const ArgPad&) = delete;
    ArgPad& operator=(const ArgPad&) = delete;

    RValue* get() const { return m_args; }

private:
    RValue m_pad[N];
    RValue* m_args;
};
