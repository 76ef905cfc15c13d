// TErrStreamConsole: a console that accumulates its text in memory, for
// building error reports one line at a time.
#pragma once

#include <cstdint>

#include "platform/console.h"

class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole() = default;
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    // Plain output is not collected.
    void Output(const char*, ...) override {}
    // Formats (at most 16 KB per call) and appends; answers the appended part.
    const char* Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The whole text so far ("" when empty).
    const char* Text() const { return m_text ? m_text : ""; }
    uint32_t Length() const { return m_length; }

private:
    uint32_t m_capacity = 102400;
    uint32_t m_length = 0;
    char* m_text = nullptr;
};
