// The input layer's builtin variables: the mouse in the room and its
// buttons, and the keyboard's keys, last character and typed text, over the
// platform's input state.
#pragma once

// Binds them (IO_Register does).
void IO_BindInputVariables();
