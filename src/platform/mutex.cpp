#include "platform/mutex.h"

void Mutex::Init(const char* /*name*/)
{
    // The lock lives on the C++ heap, not in the runtime's memory manager,
    // whose own lock is one of these.
    m_cs = std::make_unique<std::recursive_mutex>();
}

bool Mutex::Lock()
{
    m_cs->lock();
    return true;
}

void Mutex::Unlock() { m_cs->unlock(); }
