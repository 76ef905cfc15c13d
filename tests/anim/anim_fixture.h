// Shared set-up of the sequence tests: a collector to make sequence objects
// in, emptied again after each test.
#pragma once

#include <gtest/gtest.h>

#include "anim/sequence_manager.h"
#include "core/gc.h"
#include "platform/main_thread.h"

class AnimObjectsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
    }
    void TearDown() override
    {
        Sequence_Shutdown();
        GC_CollectAll();
    }
};
