// The request layer's entry point: HTTP, the asynchronous dialogs and
// extension packages, registered with the runtime at start-up.
#pragma once

// Registers the http_ builtins (after the file family's own), installs the
// HTTP upkeep and the extension services in the runner's services table, the
// extension routines in the core's host table and the builtins' extension
// hooks, and the dialog routines in the interaction builtins' hooks.
void Requests_Register();
