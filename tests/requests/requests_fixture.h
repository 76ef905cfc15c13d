// The request layer installed over a headless backend, with every delivered
// asynchronous event captured (its code and its map, nested maps flattened
// under "<key>.<nested key>"), the consoles captured, and a temporary game
// folder and save area.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/value.h"
#include "support/async_record.h"
#include "support/values.h"

class HeadlessBackend;
struct RValue;

// The response headers' entries are kept as texts "response_headers.<name>".
using SeenEvent = testsupport::AsyncRecord;

class RequestsTest : public ::testing::Test {
public:
    // What the fixture's captures fill.
    std::string console;
    std::vector<SeenEvent> seen;

protected:
    void SetUp() override;
    void TearDown() override;

    // Calls the builtin by name with the arguments; answers its result as a number.
    double CallNumber(const char* name, std::vector<RValue> args);
    // The same for a builtin that answers a string ("<not a string>" otherwise).
    std::string CallText(const char* name, std::vector<RValue> args);
    // Delivers until pred holds or about ten seconds have passed; answers pred().
    bool DeliverUntil(const std::function<bool()>& pred);
    // The delivered event for request id, or null.
    const SeenEvent* EventFor(int32_t id) const;
    bool ConsoleHas(const std::string& text) const { return console.find(text) != std::string::npos; }

    static RValue Text(const char* text) { return testsupport::Text(text); }
    static RValue Number(double value) { return testsupport::Num(value); }

    HeadlessBackend* backend = nullptr;
    std::string gameFolder; // ends with "/"
    std::string saveArea;   // ends with "/"
};
