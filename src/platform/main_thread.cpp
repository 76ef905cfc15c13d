/*
 * Keeps the mark per thread, so a check reads only the calling thread's copy and needs no lock; a
 * new thread starts at 0, unmarked.
 */
#include "platform/main_thread.h"

#include "platform/console.h"

namespace {
thread_local unsigned t_threadMark = 0;
}

void Thread_MarkMainThread() { t_threadMark = kMainThreadMark; }
void Thread_ClearMainThreadMark() { t_threadMark = 0; }
bool Thread_IsMainThread() { return t_threadMark == kMainThreadMark; }

void CheckMainThread(const char* what)
{
    if (!Thread_IsMainThread())
        g_DebugConsole.Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n",
                              what ? what : "");
}
