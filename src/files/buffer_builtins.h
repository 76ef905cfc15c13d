// The buffer_ builtins (creation, typed access, copies, files, encodings,
// digests, compression) and their registration.
#pragma once

// Registers every buffer_ builtin, the asynchronous ones included.
void Buffer_RegisterBuiltins();
