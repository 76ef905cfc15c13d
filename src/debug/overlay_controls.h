// The controls of a debug section: a button that calls a script function, a
// check box, a colour editor, a drop-down list, real and integer sliders, a
// text input, a sprite image, a sprite button, a watched value, text, a text
// separator and a "same line" marker. Each reads the game's value through
// its debug reference every time it draws and writes the new value back
// when the user changes it; each adder makes one and puts it in the current
// section.
//
// Invariants:
// - A reference that does not read disables the value controls (they show a
//   default and write nothing); watches and texts show "Unable to evaluate".
// - A slider step of 0 or below is continuous; a stepped range of more than
//   2^31 - 1 steps is drawn continuous; every real-to-integer conversion
//   saturates; slider bounds stay within what Dear ImGui's sliders take.
// - A sprite with no frames draws its label only; frames wrap into
//   0 .. count - 1, negative ones included.
// - A text input's value is cut at a UTF-8 character boundary to at most
//   1,023 bytes.
// - A pressed button queues its function, as read when it was pressed, as a
//   deferred call (Async_QueueCall): the next frame's asynchronous phase
//   calls it with the global object as self and other and the argument 0.
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RValue;

constexpr int32_t kTextInputBytes = 1024;

// Each adds nothing when a reference index is outside the table; a null label takes the (first) reference's name.
void DebugOverlay_AddButton(const char* label, int32_t ref, int32_t width, int32_t height);
void DebugOverlay_AddCheckBox(const char* label, int32_t ref);
void DebugOverlay_AddColour(const char* label, int32_t ref);
// items: "Off,On" or "Low:10,Mid,High:50" (a colon sets the running number).
void DebugOverlay_AddDropDown(const char* label, int32_t ref, const char* items);
// Texts and values are copied (the values into an array the object container
// keeps while the control lives); fewer texts than values leave the rest
// showing their value's text.
void DebugOverlay_AddDropDownValues(const char* label, int32_t ref, const std::vector<std::string>& texts,
                                    const RValue* values, int32_t count);
void DebugOverlay_AddSameLine();
void DebugOverlay_AddSlider(const char* label, int32_t ref, double minimum, double maximum, double step);
void DebugOverlay_AddSliderInt(const char* label, int32_t ref, int32_t minimum, int32_t maximum, int32_t step);
void DebugOverlay_AddSprite(const char* label, int32_t spriteRef, int32_t frameRef, int32_t width, int32_t height);
void DebugOverlay_AddSpriteButton(int32_t functionRef, int32_t spriteRef, int32_t frameRef, int32_t width,
                                  int32_t height, int32_t x, int32_t y, int32_t sourceWidth, int32_t sourceHeight,
                                  uint32_t background, uint32_t tint);
// A reference outside the table gives a text without one; nothing without either.
void DebugOverlay_AddText(const char* label, int32_t ref);
// type: "d"/"i" integer, "f"/"g"/"r" real, anything else text.
void DebugOverlay_AddTextInput(const char* label, int32_t ref, const char* type);
// kind 1 centres, 2 right-aligns, anything else left-aligns.
void DebugOverlay_AddTextSeparator(const char* label, int32_t ref, int32_t kind);
void DebugOverlay_AddWatch(const char* label, int32_t ref);

// Item list text parsed into texts and numbers (C atoi rules after a colon).
void DebugOverlay_ParseItems(const char* items, std::vector<std::string>* texts, std::vector<int64_t>* numbers);
// A value's text cut at a UTF-8 boundary to fit a text input (at most 1,023 bytes).
std::string DebugOverlay_FitTextInput(const std::string& text);
// A colour value as the colour editor reads it: the value's 64-bit integer
// view cut to its low 32 bits (0x80FF0000 held as a real stays that colour).
uint32_t DebugOverlay_ColourBits(const RValue* v);
// Integer slider's step count and range (a maximum below the minimum gives a
// negative count, a slider running the other way); false when the slider is
// drawn continuous.
bool DebugOverlay_SliderSteps(double value, double minimum, double maximum, double step, int32_t* steps,
                              int32_t* stepCount);
// A frame index wrapped into 0 .. count - 1 (-1 when there are no frames).
int32_t DebugOverlay_WrapFrame(int32_t frame, int32_t count);
