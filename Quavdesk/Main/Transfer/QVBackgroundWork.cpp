#include "QVBackgroundWork.h"

#include <QCoreApplication>

#include <atomic>
#include <list>
#include <mutex>

#include "Support/NamedThread.h"
#include "Support/SerialWorker.h"

namespace QVBackgroundWork {

namespace {

struct Drainer {
    Support::NamedThread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

void joinDrainers(std::list<Drainer> &drainers)
{
    for (Drainer &drainer : drainers)
        drainer.thread.join();
    drainers.clear();
}

struct State {
    std::mutex mutex;
    std::unique_ptr<Support::SerialWorker> shared;
    // One thread per adopted worker: a slow disk under one page never
    // holds up another's.
    std::list<Drainer> drainers;
    bool exitHooked = false;

    ~State()
    {
        joinDrainers(drainers);
        shared.reset();
    }
};

State &state()
{
    static State instance;
    return instance;
}

// Called with the mutex held.
void hookExit(State &s)
{
    if (s.exitHooked || !QCoreApplication::instance())
        return;
    s.exitHooked = true;
    qAddPostRoutine([] { joinAll(); });
}

} // namespace

void adopt(std::unique_ptr<Support::SerialWorker> worker)
{
    if (!worker)
        return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    hookExit(s);
    // Drainers that have finished are joined now (at once: they are done).
    for (auto it = s.drainers.begin(); it != s.drainers.end();) {
        if (*it->done) {
            it->thread.join();
            it = s.drainers.erase(it);
        } else {
            ++it;
        }
    }
    Drainer &drainer = s.drainers.emplace_back();
    drainer.thread.start("work-drainer", [worker = std::shared_ptr<Support::SerialWorker>(std::move(worker)),
                                          done = drainer.done]() mutable {
        // The worker's destructor runs its queued jobs, then joins it.
        worker.reset();
        *done = true;
    });
}

void post(std::function<void()> job)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    hookExit(s);
    if (!s.shared)
        s.shared = std::make_unique<Support::SerialWorker>("background-io");
    s.shared->post(std::move(job));
}

void flush()
{
    Support::SerialWorker *worker = nullptr;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        worker = s.shared.get();
    }
    // The shared worker is only ended by joinAll(), which callers of flush()
    // do not race with.
    if (worker)
        worker->postAndWait([] {});
}

void joinAll()
{
    State &s = state();
    std::unique_ptr<Support::SerialWorker> shared;
    std::list<Drainer> drainers;
    {
        std::lock_guard lock(s.mutex);
        shared = std::move(s.shared);
        drainers = std::move(s.drainers);
        s.drainers.clear();
    }
    joinDrainers(drainers);
    shared.reset();
}

} // namespace QVBackgroundWork
