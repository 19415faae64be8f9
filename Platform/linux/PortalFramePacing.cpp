#include "PortalFramePacing.h"

#include <algorithm>

namespace Platform::Linux {

PortalFramePacer::PortalFramePacer(int fps)
    : m_periodUs(fps > 0 ? 1000000 / fps : 0)
    , m_slackUs(m_periodUs / 4)
{
}

qint64 PortalFramePacer::readyAtUs(qint64 arrivalUs) const
{
    if (m_periodUs <= 0 || m_dueUs < 0 || arrivalUs >= m_dueUs - m_slackUs)
        return arrivalUs;
    return m_dueUs + m_slackUs;
}

void PortalFramePacer::handedOut(qint64 nowUs)
{
    if (m_periodUs <= 0)
        return;
    // The turns keep their beat while pictures come on time (an early
    // hand-out takes nothing from the next period), but a late one moves it.
    m_dueUs = m_dueUs < 0 ? nowUs + m_periodUs : std::max(m_dueUs + m_periodUs, nowUs + m_periodUs - m_slackUs);
}

} // namespace Platform::Linux
