/*
 * Produces synthetic screen frames for a capture handler, either from its own named thread at the
 * requested rate or one at a time through deliver(). start() stores the options and handlers under
 * m_mutex and then launches run(), which waits on m_wake until the next frame time, a stop request
 * or a failure. stop() raises the request, joins the thread, and clears the handlers while holding
 * m_deliverMutex, so no handler call overlaps or follows its return. fail() either passes the
 * reason to the capture thread or, when there is none, calls the failure handler itself.
 */
#include "FakeScreenSource.h"

#include <QElapsedTimer>
#include <chrono>
#include <cstring>

namespace Platform::Fake {

FakeScreenSource::FakeScreenSource(QSize displaySize)
    : m_displaySize(displaySize)
{
}

FakeScreenSource::~FakeScreenSource()
{
    stop();
}

// The blue ramp across and the green ramp down stay fixed, while red and a light bar vary with
// index. The bar starts at index*16 modulo the width, so at width 1280 index 3 puts it at x 48 to
// 175, since its width is 1280/10 = 128.
VideoFramePtr FakeScreenSource::makeFrame(QSize size, int index, qint64 timestampMs)
{
    auto frame = std::make_shared<VideoFrame>();
    const int w = size.width();
    const int h = size.height();
    const int stride = w * 4;
    // The shared array owns the pixels; frame->storage below keeps them alive as long as the
    // frame, because `data` is only a raw view.
    std::shared_ptr<uchar[]> pixels(new uchar[size_t(stride) * size_t(h)]);
    // std::max(1, ...) here and below prevents division by zero for a zero width or height; the
    // loops then paint nothing.
    const int barLeft = (index * 16) % std::max(1, w);
    const int barWidth = std::max(1, w / 10);
    for (int y = 0; y < h; ++y) {
        uchar *row = pixels.get() + size_t(y) * size_t(stride);
        const uchar g = uchar((y * 255) / std::max(1, h - 1));
        for (int x = 0; x < w; ++x) {
            uchar *px = row + x * 4;
            const bool inBar = x >= barLeft && x < barLeft + barWidth;
            px[0] = inBar ? 240 : uchar((x * 255) / std::max(1, w - 1)); // blue
            px[1] = inBar ? 240 : g;                                     // green
            px[2] = inBar ? 240 : uchar((index * 5) & 0xff);             // red
            px[3] = 255;
        }
    }
    frame->data = pixels.get();
    frame->width = w;
    frame->height = h;
    frame->stride = stride;
    frame->timestampMs = timestampMs;
    frame->storage = pixels;
    return frame;
}

QRect FakeScreenSource::mainDisplayBounds()
{
    std::lock_guard lock(m_mutex);
    return QRect(QPoint(0, 0), m_displaySize);
}

void FakeScreenSource::setDisplaySize(QSize size)
{
    std::lock_guard lock(m_mutex);
    m_displaySize = size;
}

ScreenCaptureOptions FakeScreenSource::lastOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

bool FakeScreenSource::start(const ScreenCaptureOptions &options, FrameHandler handler, FailureHandler onFailure)
{
    // Any earlier run is stopped first, so repeated start() calls do not leave two capture
    // threads.
    stop();
    ++m_startCount;
    // A refused start still counts in startCount, keeps the earlier options and leaves nothing
    // running.
    if (!m_startResult)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_options = options;
        m_handler = std::move(handler);
        m_onFailure = std::move(onFailure);
        // Without this reset, a new thread would report the previous failure or end at once on the
        // previous stop request.
        m_failure.clear();
        m_stopRequested = false;
    }
    // Set even with automatic capture off, so that deliver() accepts frames in manual mode.
    m_running = true;
    // Named as the real capture thread is.
    if (m_automatic)
        m_thread.start("tavlin-capture", [this, options] { run(options); });
    return true;
}

void FakeScreenSource::stop()
{
    // exchange() shows whether this call ended a run, so stopCount rises once per run, however
    // often stop() is called, the destructor included.
    const bool wasRunning = m_running.exchange(false);
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    // Waits for run() to return after it sees m_stopRequested.
    m_thread.join();
    {
        // No handler call may start after stop() returns, nor be under way.
        std::lock_guard deliverLock(m_deliverMutex);
        // m_deliverMutex is taken before m_mutex, in the same order as in deliver() and fail(), so
        // this waits for a handler call that is already under way.
        std::lock_guard lock(m_mutex);
        m_handler = nullptr;
        m_onFailure = nullptr;
    }
    if (wasRunning)
        ++m_stopCount;
}

bool FakeScreenSource::isRunning() const
{
    return m_running;
}

bool FakeScreenSource::deliver(VideoFramePtr frame)
{
    // Held across the handler call: frames from the thread and from the test come one at a time,
    // and stop() can wait for this call to end.
    std::lock_guard deliverLock(m_deliverMutex);
    FrameHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || !m_handler)
            return false;
        // The handler is copied and m_mutex released before the call, so the handler can call
        // mainDisplayBounds() without blocking on a lock it already holds.
        handler = m_handler;
    }
    ++m_delivered;
    handler(std::move(frame));
    return true;
}

void FakeScreenSource::fail(const QString &reason)
{
    FailureHandler onFailure;
    {
        std::lock_guard deliverLock(m_deliverMutex);
        std::lock_guard lock(m_mutex);
        // Once stopped or already failed, the handler is null, so a second fail() reports nothing.
        if (!m_running || !m_handler)
            return;
        // No frame after the failure.
        m_handler = nullptr;
        // With a capture thread, run() picks up the reason, calls the failure handler on that
        // thread and ends.
        if (m_thread.isRunning()) {
            m_failure = reason;
            m_wake.notify_all();
            return;
        }
        // Without a thread, the handler is moved out and called on the caller's thread after both
        // locks are released.
        onFailure = std::move(m_onFailure);
    }
    if (onFailure)
        onFailure(reason);
}

void FakeScreenSource::run(ScreenCaptureOptions options)
{
    // A zero or negative rate falls back to 20 frames a second, a period of 50000 microseconds; 30
    // gives 33333.
    const int fps = options.fps > 0 ? options.fps : 20;
    const auto period = std::chrono::microseconds(1000000 / fps);
    auto next = std::chrono::steady_clock::now();
    QElapsedTimer clock;
    clock.start();
    int index = 0;
    int deliveredIndex = -1;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // wait_until returns true only when woken for a stop or a failure; a timeout at `next`
            // goes on to paint. Stop is checked first, so a stop that races a failure reports
            // nothing.
            if (m_wake.wait_until(lock, next, [this] { return m_stopRequested || !m_failure.isEmpty(); })) {
                if (m_stopRequested)
                    return;
                // Moved out so that it runs once, with the lock released.
                FailureHandler onFailure = std::move(m_onFailure);
                const QString reason = m_failure;
                lock.unlock();
                if (onFailure)
                    onFailure(reason);
                return;
            }
        }
        next += period;
        // When painting falls behind, the schedule restarts from now instead of firing a burst of
        // late frames.
        if (next < std::chrono::steady_clock::now())
            next = std::chrono::steady_clock::now();
        if (m_moving)
            ++index;
        // While still, index stays unchanged after the first frame, so with dropDuplicates only
        // that frame is delivered; without it the same picture repeats each period.
        if (options.dropDuplicates && index == deliveredIndex)
            continue;
        QSize size;
        {
            std::lock_guard lock(m_mutex);
            size = m_displaySize;
        }
        deliveredIndex = index;
        // deliver() refuses once stop() has cleared m_running, so a frame painted during shutdown
        // is dropped.
        deliver(makeFrame(size, index, clock.elapsed()));
    }
}

} // namespace Platform::Fake
