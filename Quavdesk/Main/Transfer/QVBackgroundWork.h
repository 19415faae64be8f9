#pragma once

#include <functional>
#include <memory>

namespace Support {
class SerialWorker;
}

// Work that must not hold the GUI thread and may outlive the object that
// started it: the last writes and the sync of a page that was left, the
// settings writes of the temporary-file records. Whatever is handed over
// here finishes in the background; the program joins it once, at exit
// (after the application object's event loop, as one of its post routines).
namespace QVBackgroundWork {

// Takes over a worker: its queued jobs run, and its thread is joined, on a
// thread of their own.
void adopt(std::unique_ptr<Support::SerialWorker> worker);
// Runs a job on the one shared background thread, after the jobs posted
// before it.
void post(std::function<void()> job);
// Frees `value` on the shared background thread, after the jobs posted
// before it: lists of tens of thousands of files take long to free. Nothing
// on another thread may use what it holds any more.
template <class T> void release(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    post([held = std::move(held)]() mutable { held.reset(); });
}
// Returns once every job posted so far has run.
void flush();
// Finishes and joins everything handed over so far. Called at exit; tests
// call it to wait for the background.
void joinAll();

} // namespace QVBackgroundWork
