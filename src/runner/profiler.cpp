#include "runner/profiler.h"

void Profiler::FrameStart() {}
void Profiler::FrameEnd() {}
void Profiler::StepBegin() {}
void Profiler::StepEnd() {}
bool Profiler::Profiling() { return false; }
int64_t Profiler::OwnTime() { return 0; }
void Profiler::Start(const char*, int32_t) {}
void Profiler::Free() {}
