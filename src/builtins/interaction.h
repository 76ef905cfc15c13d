// Interaction builtins: modal and asynchronous dialogs, file dialogs and the
// highscore builtins (the family's keyboard and mouse rows are the input
// layer's, io/input_builtins.h).
//
// Invariants:
// - Every modal dialog and file dialog (and show_message_async,
//   show_question_async) clears the input afterwards, so no key or button
//   pressed for the dialog reaches the game.
// - Main thread only.
#pragma once

// Registers the interaction family's dialog and highscore builtins in their
// order. The highscore table is loaded by whoever knows the save area (start-up).
void Function_Interaction_Register();
