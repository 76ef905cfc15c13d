// The kit's bounded JSON text reader: a whole text into a tree of nodes held
// in arrays from the kit's allocator. Strings are unescaped into the reader's
// own copy of the text; numbers are read without the C locale; nesting deeper
// than kJsonMaxDepth is refused.
//
// Invariants:
// - Every node index (first, next) is -1 or below nodeCount; every key and
//   string points into the reader's own copy of the text.
// - A tree is never deeper than kJsonMaxDepth; nothing is read past the length
//   given.
#pragma once

#include <cstddef>

enum JsonType { JSON_NULL, JSON_FALSE, JSON_TRUE, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT };

constexpr int kJsonMaxDepth = 64;

struct JsonNode {
    JsonType type;
    const char* key;  // member name inside an object, else null
    const char* text; // string value
    double number;
    int first; // first child (arrays, objects), -1 when none
    int next;  // next sibling, -1 at the end
    int count; // children
};

struct JsonText {
    char* buffer = nullptr; // the text copy, strings unescaped in place
    JsonNode* nodes = nullptr;
    int nodeCount = 0;
    int nodeCapacity = 0;
    char error[128] = "";

    JsonText() = default;
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;
    ~JsonText();

    // The root node's index, -1 on damage (error says why).
    int Parse(const char* text, size_t length);
    // The member of an object by name, -1 when absent or not an object.
    int Member(int object, const char* name) const;
    const JsonNode& At(int index) const { return nodes[index]; }
};
