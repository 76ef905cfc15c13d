// The main-thread mark: the start-up sequence stamps the thread that runs
// every frame and all script code; code that must stay on it checks the mark.
#pragma once

// The value stored in the mark of the main thread.
constexpr unsigned kMainThreadMark = 0x1337c0de;

// Marks the calling thread as the main thread.
void Thread_MarkMainThread();
// Clears the calling thread's mark (tests that play several roles use it).
void Thread_ClearMainThreadMark();
bool Thread_IsMainThread();

// When the calling thread is not the main thread, prints
// "THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n"
// to the debug console and returns; it never aborts.
void CheckMainThread(const char* what);
