// The text form of values, appended to a growable cursor buffer: the cursor
// always sits on the terminating zero of the text so far; the buffer is a
// memory-manager block of `capacity` bytes that grows as needed.
#pragma once

struct RValue;

void RValue_AppendText(char*& cursor, char*& buffer, int& capacity, const RValue* value);
void Text_AppendCString(char*& cursor, char*& buffer, int& capacity, const char* text);

// Containers being printed; strings print in double quotes while it is above zero.
extern int g_TextQuoteDepth;

// A value's text form in a fresh buffer, released with the object.
class ValueText {
public:
    explicit ValueText(const RValue* value, int initialCapacity = 256);
    ~ValueText();
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;
    const char* Text() const { return m_buffer; }

private:
    char* m_buffer;
    char* m_cursor;
    int m_capacity;
};
