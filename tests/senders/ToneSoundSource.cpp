/*
 * Implements a test capture source that plays a tone. start stores the device and format in the
 * shared probe, clears the stop flag and launches a worker that sends 10 ms stereo chunks on a
 * fixed 10 ms schedule. stop sets the flag under the mutex, wakes the worker and joins it.
 */
#include "ToneSoundSource.h"

#include <chrono>

#include "AudioTestSupport.h"

ToneSoundSource::ToneSoundSource(std::shared_ptr<Probe> probe, double leftHz, double rightHz)
    : m_probe(std::move(probe))
    , m_leftHz(leftHz)
    , m_rightHz(rightHz)
{
}

ToneSoundSource::~ToneSoundSource()
{
    stop();
}

bool ToneSoundSource::start(const QString &deviceName, const Platform::SoundFormat &format, PcmHandler handler,
                            FailureHandler)
{
    // Joins any previous worker before the flag is reset and the thread is reused.
    stop();
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->device = deviceName;
        m_probe->format = format;
    }
    ++m_probe->starts;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
    }
    m_probe->running = true;
    // Named as the sound server's record thread is.
    m_thread.start("tavlin-audio", [this, format, handler = std::move(handler)] { run(format, handler); });
    return true;
}

void ToneSoundSource::stop()
{
    if (!m_thread.isRunning())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_probe->running = false;
    ++m_probe->stops;
}

void ToneSoundSource::run(Platform::SoundFormat format, PcmHandler handler)
{
    using namespace std::chrono;
    // For example, 48000 Hz gives 480 frames per 10 ms chunk.
    const int framesPerChunk = format.sampleRate / 100;
    int offset = 0;
    auto next = steady_clock::now();
    for (;;) {
        handler(AudioTest::stereoTone(framesPerChunk, m_leftHz, m_rightHz, format.sampleRate, offset));
        offset += framesPerChunk;
        m_probe->framesDelivered += framesPerChunk;
        // Each deadline comes from the last one, not from now, so time spent in the handler does
        // not add drift.
        next += milliseconds(10);
        std::unique_lock lock(m_mutex);
        // The predicate is checked under the lock, so a stop set before this wait is still seen; a
        // timeout returns false and the loop sends the next chunk.
        if (m_wake.wait_until(lock, next, [this] { return m_stopRequested; }))
            return;
    }
}
