#pragma once

#include <functional>
#include <string>
#include <utility>

#include "Support/NamedThread.h"

namespace TestSupport {

// A thread a test starts at once, named so that a sanitizer's report says
// whose it is, and joined when its scope ends at the latest. A body that runs
// until told to stop takes the telling as `stop`: a scope left early (a
// failed ASSERT) calls it before the join, so the case fails rather than
// hangs. Once joined, `stop` is never called.
class TestThread {
public:
    TestThread(const std::string &name, std::function<void()> body, std::function<void()> stop = {})
        : m_stop(std::move(stop))
    {
        m_thread.start(name, std::move(body));
    }
    ~TestThread()
    {
        if (m_thread.isRunning() && m_stop)
            m_stop();
    }
    TestThread(const TestThread &) = delete;
    TestThread &operator=(const TestThread &) = delete;

    void join() { m_thread.join(); }

private:
    std::function<void()> m_stop;
    Support::NamedThread m_thread; // destroyed first: joins
};

} // namespace TestSupport
