/*
 * Spreads stream players over a fixed set of workers and moves them through each worker's lists,
 * from incoming to running to finished. Callers add players and commands under the worker's lock;
 * a pass takes both over, steps the players and sets finished ones aside for
 * DecoderPool_TakeFinished. With threads, each worker makes its own timed passes; without,
 * DecoderPool_RunPassesInline makes them on the caller's thread.
 */
#include "audio/decoder_pool.h"

#include <chrono>

#include "audio/audio_engine.h"

DecoderWorker::DecoderWorker(DecoderPool* p) : pool(p) {}

DecoderWorker::~DecoderWorker()
{
    // The thread reads its own handle to learn of the stop: cleared after.
    VVAL_ThreadDestroy(thread.load());
    thread.store(nullptr);
}

DecoderPool::DecoderPool(bool threads) : wait(std::make_shared<Wait>()), useThreads(threads) { DecoderPool_MakeWorkers(this); }

DecoderPool::~DecoderPool() { DecoderPool_DestroyWorkers(this); }

void DecoderPool_MakeWorkers(DecoderPool* pool)
{
    // Clears the flag DecoderPool_DestroyWorkers leaves set, or new threads would return at once.
    pool->wait->stopping.store(false);
    for (int i = 0; i < kDecoderWorkers; ++i) {
        auto w = std::make_unique<DecoderWorker>(pool);
        if (pool->useThreads) w->thread = VVAL_ThreadCreate(DecoderWorker_Run, w.get());
        pool->workers.push_back(std::move(w));
    }
}

void DecoderPool_DestroyWorkers(DecoderPool* pool)
{
    {
        // Set under the mutex, so a worker between its check and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> g(pool->wait->m);
        pool->wait->stopping.store(true);
    }
    pool->wait->cv.notify_all();
    pool->workers.clear(); // each joins its thread first
}

int DecoderPool_ChooseWorker(DecoderPool* pool)
{
    int best = -1;
    size_t bestLoad = 0;
    for (size_t i = 0; i < pool->workers.size(); ++i) {
        DecoderWorker* w = pool->workers[i].get();
        size_t load;
        {
            VvalLock g(w->lock);
            load = w->running.size() + w->incoming.size();
        }
        // Ties go to the lowest index: loads 2, 1, 1 choose worker 1. Each lock is dropped before
        // the next is taken, so the loads may have changed by the time the choice is used.
        if (best < 0 || load < bestLoad) best = int(i), bestLoad = load;
    }
    return best;
}

void DecoderPool_AddTask(StreamPlayer&& player)
{
    DecoderPool* pool = AudioEngine_Decoders();
    // Returning before the move leaves the caller's player as it was.
    if (!pool) return;
    const int i = DecoderPool_ChooseWorker(pool);
    if (i < 0) return;
    DecoderWorker* w = pool->workers[size_t(i)].get();
    VvalLock g(w->lock);
    w->incoming.emplace_back(std::move(player));
}

namespace {

bool HoldsPlayer(const std::list<StreamPlayer>& l, uint32_t id)
{
    for (const StreamPlayer& p : l)
        if (uint32_t(p.instanceId) == id) return true;
    return false;
}

} // namespace

void DecoderPool_PostCommand(uint32_t id, const DecoderCommand& c)
{
    DecoderPool* pool = AudioEngine_Decoders();
    if (pool) {
        for (auto& wp : pool->workers) {
            DecoderWorker* w = wp.get();
            VvalLock g(w->lock);
            // A player still in incoming counts too, because a pass takes new players in before it
            // hands out commands.
            if (HoldsPlayer(w->running, id) || HoldsPlayer(w->incoming, id)) {
                w->commands.push_back({id, c});
                return;
            }
            if (HoldsPlayer(w->finished, id)) {
                VVAL_Log(3,
                         "Warning: Message for sound with id %d was rejected as it has finished and is waiting to "
                         "deinitialise\n",
                         int(id));
                return;
            }
        }
    }
    VVAL_Log(2, "Error: Could not find decoding task for sound with id %d\n", int(id));
}

std::list<StreamPlayer> DecoderPool_TakeFinished()
{
    std::list<StreamPlayer> out;
    DecoderPool* pool = AudioEngine_Decoders();
    if (!pool) return out;
    for (auto& w : pool->workers) {
        VvalLock g(w->lock);
        out.splice(out.end(), w->finished);
    }
    return out;
}

void DecoderWorker_Pass(DecoderWorker* w)
{
    {
        VvalLock g(w->lock);
        w->running.splice(w->running.end(), w->incoming);
        for (const DecoderWorker::Command& c : w->commands) {
            for (StreamPlayer& p : w->running) {
                if (uint32_t(p.instanceId) == c.instanceId) {
                    StreamPlayer_PostCommand(&p, c.command);
                    break;
                }
            }
        }
        w->commands.clear();
    }
    // Only this thread touches running players, so they are stepped unlocked.
    for (auto it = w->running.begin(); it != w->running.end();) {
        StreamPlayer& p = *it;
        // Each test sees the state the step before left, so a player can open, become ready and
        // decode in one pass.
        if (p.state == 0) StreamPlayer_Open(&p);
        if (p.state == 1) StreamPlayer_PollState(&p);
        if (p.state == 2) StreamPlayer_Step(&p);
        // Taken before the splice, after which the iterator belongs to the finished list.
        auto next = std::next(it);
        if (StreamPlayer_IsFinished(&p)) {
            // Other threads search both lists under this lock, so moving a player between them
            // needs it.
            VvalLock g(w->lock);
            w->finished.splice(w->finished.end(), w->running, it);
        }
        it = next;
    }
}

int64_t DecoderWorker_Run(void* arg)
{
    auto* w = static_cast<DecoderWorker*>(arg);
    // A reference of its own keeps the mutex and condition alive for as long as the thread uses
    // them.
    std::shared_ptr<DecoderPool::Wait> wait = w->pool->wait;
    for (;;) {
        if (VVAL_ThreadShouldStop(w->thread.load()) || wait->stopping.load()) return 0;
        const auto t0 = std::chrono::steady_clock::now();
        DecoderWorker_Pass(w);
        // Counted from the start of the pass, so decoding time shortens the wait, and a pass that
        // overruns is followed by the next without one.
        const auto deadline = t0 + std::chrono::nanoseconds(kDecoderPassNs);
        std::unique_lock<std::mutex> g(wait->m);
        // The loop returns to waiting after a spurious wake-up; only the deadline or a stop ends
        // it.
        while (!wait->stopping.load() && !VVAL_ThreadShouldStop(w->thread.load())) {
            if (wait->cv.wait_until(g, deadline) == std::cv_status::timeout) break;
        }
    }
}

void DecoderPool_RunPassesInline()
{
    DecoderPool* pool = AudioEngine_Decoders();
    // Worker threads step their running players without a lock, so a second pass from here must
    // not overlap them.
    if (!pool || pool->useThreads) return;
    for (auto& w : pool->workers) DecoderWorker_Pass(w.get());
}
