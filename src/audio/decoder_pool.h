// Decoder tasks: four worker threads that step every playing stream player
// every 16 ms. The game thread hands new players to the least-loaded worker
// and reaches running players only through queued commands; finished players
// come back to the library tick.
//
// Invariants:
// - A player is on exactly one list (incoming, running, finished) of exactly
//   one worker; the game thread moves players on and off a worker's lists only
//   under that worker's lock.
// - The game thread reaches a running player only through the worker's command
//   queue; the worker applies commands in order at the player's next step.
// - A destroyed worker has stopped and joined its thread before its players go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_hooks.h"
#include "audio/stream_player.h"

struct DecoderPool;

struct DecoderWorker {
    explicit DecoderWorker(DecoderPool* pool);
    ~DecoderWorker(); // stops and joins the thread, then drops the players
    DecoderWorker(const DecoderWorker&) = delete;
    DecoderWorker& operator=(const DecoderWorker&) = delete;

    struct Command {
        uint32_t instanceId;
        DecoderCommand command;
    };

    std::atomic<void*> thread{nullptr}; // read by the thread itself
    VvalMutex lock;
    std::list<StreamPlayer> incoming, running, finished;
    std::deque<Command> commands;
    DecoderPool* pool;
};

constexpr int kDecoderWorkers = 4;
constexpr int64_t kDecoderPassNs = 16000000;

struct DecoderPool {
    // With threads off, passes run only through DecoderPool_RunPassesInline.
    explicit DecoderPool(bool useThreads = true);
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    std::vector<std::unique_ptr<DecoderWorker>> workers;
    VvalMutex lock;
    // The wait between passes; shared with the workers that wait on it.
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        std::atomic<bool> stopping{false};
    };
    std::shared_ptr<Wait> wait;
    bool useThreads;
};

// Makes the four workers (and their threads when the pool uses threads).
void DecoderPool_MakeWorkers(DecoderPool* pool);
// Stops and destroys every worker with all its players.
void DecoderPool_DestroyWorkers(DecoderPool* pool);
// The worker a new player goes to: the first of the smallest load.
int DecoderPool_ChooseWorker(DecoderPool* pool);
void DecoderPool_AddTask(StreamPlayer&& player);
void DecoderPool_PostCommand(uint32_t instanceId, const DecoderCommand& command);
std::list<StreamPlayer> DecoderPool_TakeFinished();
// One pass of every worker on this thread, when the pool runs no threads.
void DecoderPool_RunPassesInline();
void DecoderWorker_Pass(DecoderWorker* worker);
int64_t DecoderWorker_Run(void* worker);
