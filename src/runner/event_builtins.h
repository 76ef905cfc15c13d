// The event builtins of the misc block (event_inherited, event_perform,
// event_perform_object, event_user, event_perform_async): they read the
// runner's dispatch and its asynchronous request list, so the runner
// registers them, right after the rest of the block.
//
// Invariant: events are performed only on self when self is an instance of a
// game object; called from a struct or without self they do nothing.
#pragma once

void EventBuiltins_Register();
