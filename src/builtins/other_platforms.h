// Builtins of other platforms (consoles, phones, stores, older Windows store
// targets): every name compiled code or the data file may use resolves, and
// each call answers a fixed value without reading its arguments.
//
// Invariants:
// - The routines read no argument, so no call raises an error.
// - Names are registered once, in their lists' order.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// -1; 0; 0 with "Windows8 functionality not supported\n"; 0 with
// "Windows UWP functionality not supported\n" on the debug console.
void Stub_ReturnMinusOne(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Stub_ReturnZero(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Stub_Win8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Stub_UWP(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

enum class StubKind { MinusOne, Zero, Win8, Uwp };
struct StubName {
    const char* name;
    int32_t argc;
};
// The names bound to one routine, in registration order.
const StubName* OtherPlatforms_Names(StubKind kind, int32_t* count);

// The names of other platforms that follow the video rows in "Vuvo.." (the -1
// and 0 routines).
void OtherPlatforms_Register();
// The Windows store names, a block of their own that runs after the platform block.
void WinStore_Functions_Init();
