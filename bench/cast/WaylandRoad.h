#pragma once

#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

#include "Platform/ScreenSource.h"

namespace Platform::Linux {
class PortalScreenCastGrant;
}

// The cast bench's Wayland road: the headless GNOME compositor of
// scripts/services/mutter.sh (QUAVDESK_WAYLAND_*), its portal answered by
// the tests' consent answerer, and the tests' stamped client as the moving
// picture. The client says when it committed each picture and the picture
// says its number, so the compositor's own time (from the client's commit to
// the picture's arrival at the source) is measured apart from the cast's.
class WaylandRoad {
public:
    WaylandRoad();
    ~WaylandRoad();

    // False, with the reason, when the compositor or the test programs are
    // missing (then the bench skips); `fps` is the client's painting rate.
    bool available(QString *why) const;
    // Starts the client; false when it shows nothing.
    bool start(int fps);
    // The portal's screen source; the first cast's dialog is answered.
    std::unique_ptr<Platform::ScreenSource> makeSource();
    // Answers the next dialog with "Share" in the background.
    bool answerConsent();
    QString description() const;

    // The compositor's time of the pictures that arrived between the two
    // calls, in milliseconds, sorted.
    void startRecording();
    std::vector<int> stopRecording();
    // When the source handed on the picture that arrived at `arrivalMs`
    // (its frame's capture time), while recording; -1 when unknown. Any
    // thread.
    qint64 handOutOf(qint64 arrivalMs) const;

    void finish();

    // What the capture thread and the client's output share.
    struct State;

private:
    void readClient();

    std::shared_ptr<State> m_state;
    // The bench's own grant: the user's settings stay untouched, so the
    // dialog comes with the first cast and not again.
    std::shared_ptr<Platform::Linux::PortalScreenCastGrant> m_grant;
    QProcess m_client;
    QProcess m_answerer;
};
