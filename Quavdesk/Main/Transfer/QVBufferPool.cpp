/*
 * Preallocates a fixed set of buffers. take hands out the last free one, and give puts one back
 * and runs the single registered waiter once. share wraps a buffer so that releasing its last
 * reference gives it back to the pool.
 */
#include "QVBufferPool.h"

QVBufferPool::QVBufferPool(int count, qsizetype bytes)
{
    for (int i = 0; i < count; ++i)
        m_free.append(QByteArray(bytes, '\0'));
}

QByteArray QVBufferPool::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.isEmpty() ? QByteArray() : m_free.takeLast();
}

void QVBufferPool::give(QByteArray buffer)
{
    std::function<void()> waiter;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.append(std::move(buffer));
        // The waiter is taken out under the lock but called after it is released, so it may call
        // take or notifyWhenFree without deadlock.
        waiter = std::exchange(m_waiter, nullptr);
    }
    if (waiter)
        waiter();
}

void QVBufferPool::notifyWhenFree(std::function<void()> waiter)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.isEmpty()) {
            m_waiter = std::move(waiter);
            return;
        }
    }
    waiter();
}

std::shared_ptr<const QByteArray> QVBufferPool::share(const std::shared_ptr<QVBufferPool> &pool, QByteArray buffer)
{
    return std::shared_ptr<const QByteArray>(new QByteArray(std::move(buffer)), [pool](const QByteArray *held) {
        // The deleter holds the pool, so the pool outlives every shared buffer.
        pool->give(std::move(*const_cast<QByteArray *>(held)));
        delete held;
    });
}
