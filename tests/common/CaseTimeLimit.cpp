/*
 * Ends the process when one test case runs past its time limit, naming the case and printing the
 * main thread's stack first. The listener writes the case name and deadline into the shared Watch
 * under its mutex when a case starts, clears running when it ends, and wakes the watching thread
 * each time. The watching thread sleeps on the condition variable until a deadline passes
 * unchanged. The constructor must run on the main thread, because it records that thread as the
 * signal's target. The destructor sets ended and joins the watching thread.
 */
#include "CaseTimeLimit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "Support/NamedThread.h"

#if defined(__SANITIZE_ADDRESS__)
// With AddressSanitizer, its stack printer replaces backtrace in printStackAndExit.
#define QUAVDESK_HAS_SANITIZER_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAVDESK_HAS_SANITIZER_STACKS 1
#endif
#endif
#ifdef QUAVDESK_HAS_SANITIZER_STACKS
#include <sanitizer/common_interface_defs.h>
#endif

namespace TestSupport {
namespace {

// The signal the watchdog sends the main thread to have it print its stack.
constexpr int kStackSignal = SIGUSR2;

// Set by the constructor before the watching thread starts, so the thread always reads a valid
// target.
pthread_t g_mainThread;

// Runs on the main thread as the handler of kStackSignal, so the stack shows where that thread
// stood. It writes straight to the descriptor and ends with _Exit, which runs no atexit handlers
// or static destructors.
void printStackAndExit(int)
{
    static const char header[] = "Stack of the main thread:\n";
    (void)!::write(STDERR_FILENO, header, sizeof header - 1);
#ifdef QUAVDESK_HAS_SANITIZER_STACKS
    __sanitizer_print_stack_trace();
#else
    // Only the innermost 64 frames are printed.
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
#endif
    std::_Exit(1);
}

// Shared by the watching thread and the listener, which Google Test keeps
// (and may delete) after the watch has ended.
struct Watch {
    std::chrono::seconds limit{0};
    std::mutex mutex;
    std::condition_variable wake;
    std::string name;
    // Meaningful only while running is true; each case start moves it to now plus limit.
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
    bool ended = false;
};

// Holds the mutex except while waiting. A timeout counts only if the same case is still running
// with the deadline it waited for.
void watch(Watch &w)
{
    std::unique_lock lock(w.mutex);
    for (;;) {
        if (w.ended)
            return;
        if (!w.running) {
            w.wake.wait(lock);
            continue;
        }
        const auto deadline = w.deadline;
        // Suppose case A started at 0 s with a 90 s limit, ended at 30 s, and case B then started:
        // the deadline is now 120 s. Waking at 90 s finds it changed, so the loop waits again
        // instead of blaming B.
        if (w.wake.wait_until(lock, deadline) == std::cv_status::no_timeout || w.ended || !w.running ||
            w.deadline != deadline)
            continue;
        std::fprintf(stderr, "\n%s is still running after %lld s: stopped as stuck.\n", w.name.c_str(),
                     static_cast<long long>(w.limit.count()));
        std::fflush(stderr);
        pthread_kill(g_mainThread, kStackSignal);
        // The main thread may have the signal blocked; end regardless.
        lock.unlock();
        // If the handler ran, it has already exited. The 10 s pause covers a main thread that
        // never takes the signal.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(1);
    }
}

class CaseTimeLimitListener final : public ::testing::EmptyTestEventListener {
public:
    explicit CaseTimeLimitListener(std::shared_ptr<Watch> watch)
        : m_watch(std::move(watch))
    {
    }

    void OnTestStart(const ::testing::TestInfo &info) override
    {
        std::lock_guard lock(m_watch->mutex);
        // For example "ParserTest.Empty".
        m_watch->name = std::string(info.test_suite_name()) + '.' + info.name();
        m_watch->deadline = std::chrono::steady_clock::now() + m_watch->limit;
        m_watch->running = true;
        m_watch->wake.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::lock_guard lock(m_watch->mutex);
        m_watch->running = false;
        m_watch->wake.notify_all();
    }

private:
    std::shared_ptr<Watch> m_watch;
};

} // namespace

struct CaseTimeLimit::Watcher {
    std::shared_ptr<Watch> watch = std::make_shared<Watch>();
    Support::NamedThread thread;
};

CaseTimeLimit::CaseTimeLimit()
{
    // The environment value is read with strtol. Text that is not a number gives 0, and 0 or any
    // negative value turns the watch off.
    long seconds = 90;
    if (const char *text = std::getenv("QUAVDESK_TEST_CASE_LIMIT_S"); text && *text)
        seconds = std::strtol(text, nullptr, 10);
    if (seconds <= 0)
        return;
    // For example, a value of 30 with a timeScale() of 2 gives a 60 s limit.
    seconds *= TestSupport::timeScale();
    g_mainThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = printStackAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(kStackSignal, &action, nullptr);
    m_watcher = std::make_unique<Watcher>();
    m_watcher->watch->limit = std::chrono::seconds(seconds);
    // The thread and the listener each hold a shared_ptr to Watch, so it outlives whichever of
    // them ends last.
    m_watcher->thread.start("case-time-limit", [w = m_watcher->watch] { watch(*w); });
    // Owned by Google Test's listener list from here on.
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseTimeLimitListener(m_watcher->watch));
}

CaseTimeLimit::~CaseTimeLimit()
{
    if (!m_watcher)
        return;
    {
        std::lock_guard lock(m_watcher->watch->mutex);
        m_watcher->watch->ended = true;
    }
    m_watcher->watch->wake.notify_all();
    m_watcher->thread.join();
}

} // namespace TestSupport
