// The request layer's entry point: HTTP, the asynchronous dialogs and
// extension packages, registered with the runtime at start-up.
#pragma once

// Registers the http_ builtins (after the file family's own), installs the
// HTTP service and the extension service (EXTN chunk, init/final, native
// functions), the builtins' extension hooks, and the dialog routines in the
// interaction builtins' hooks. Call once at start-up.
void Requests_Register();
