#pragma once

#include <QtGlobal>

namespace Platform::Linux {

// When the pictures of a desktop that sends whenever its screen changes go
// on, at no more than the asked rate on average. A picture that comes at or
// after its turn (less a quarter of a period) goes at once; one that comes
// earlier waits until a quarter of a period past its turn, so that a newer
// one coming meanwhile goes at once in its place. Each turn is one period
// after the last one, and never earlier than three quarters of a period
// after the last hand-out, so late hand-outs bring no burst to catch up.
// Times are monotonic microseconds.
class PortalFramePacer {
public:
    // `fps` <= 0: every picture goes at once.
    explicit PortalFramePacer(int fps);

    // The time at which a picture that arrived at `arrivalUs` may go; at or
    // before its arrival when it may go at once.
    qint64 readyAtUs(qint64 arrivalUs) const;
    void handedOut(qint64 nowUs);

private:
    qint64 m_periodUs = 0;
    qint64 m_slackUs = 0;
    qint64 m_dueUs = -1; // no hand-out yet
};

} // namespace Platform::Linux
