/*
 * Measures how long a stamped picture takes from a Wayland client's commit to its arrival at a
 * desktop-portal screen source. The client and a consent answerer run as child processes against
 * the compositor named by the QUAVDESK_WAYLAND_* variables, and readClient stores each commit the
 * client reports on stdout. makeSource wraps a portal source so that, while recording, each
 * frame's stamp and arrival go into the shared State. stopRecording pairs each arrival with its
 * commit and returns the delays sorted. finish, also run by the destructor, stops both children
 * and drops the bus connection.
 */
#include "WaylandRoad.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <algorithm>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "FakePlatform.h"
#include "X264Alone.h"
#include "PortalScreenSource.h"
#include "Stamp.h"

namespace {

const QString kBusName = QStringLiteral("bench-wayland");

// Returns CLOCK_MONOTONIC in whole milliseconds: tv_sec 5 and tv_nsec 250000000 give 5250.
qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The number the client stamped on a captured picture (8 bits), or -1.
int stampOf(const Platform::VideoFrame &frame)
{
    if (!frame.isValid())
        return -1;
    // A stamp bit reads as set when bytes 1 and 2 of the 4-byte pixel average above 128; 200 and
    // 180 give 190, which counts as set.
    return readStamp(QSize(frame.width, frame.height), [&](int x, int y) {
        const uchar *p = frame.data + qint64(y) * frame.stride + qint64(x) * 4;
        return (int(p[1]) + int(p[2])) / 2 > 128; // yellow against navy
    });
}

} // namespace

// Held through a shared_ptr so that the observer lambda from makeSource, run on the capture
// thread, keeps its own reference. The mutex guards every field because readClient fills commits
// from the other thread.
struct WaylandRoad::State {
    std::mutex mutex;
    bool recording = false;
    // (stamp, arrival) of the pictures that reached the source while
    // recording, and when the source handed each on (by arrival); the
    // client's commits (number, time), all of them.
    std::vector<std::pair<int, qint64>> arrivals;
    // Keyed by arrival ms, so two frames arriving in the same millisecond keep only the later
    // hand-out.
    std::unordered_map<qint64, qint64> handOuts;
    std::vector<std::pair<qint64, qint64>> commits;
};

WaylandRoad::WaylandRoad()
    : m_state(std::make_shared<State>())
    , m_grant(std::make_shared<Platform::Linux::PortalScreenCastGrant>(
          std::make_shared<Platform::Fake::FakeKeyValueStore>()))
{
    // The children get the compositor's display and no DISPLAY, so they cannot reach an X server
    // instead.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("QUAVDESK_WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_client.setProcessEnvironment(environment);
    m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_answerer.setProcessEnvironment(environment);
    m_answerer.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(&m_client, &QProcess::readyReadStandardOutput, [this] { readClient(); });
}

WaylandRoad::~WaylandRoad()
{
    finish();
}

bool WaylandRoad::available(QString *why) const
{
    for (const char *name :
         {"QUAVDESK_WAYLAND_DISPLAY", "QUAVDESK_WAYLAND_RUNTIME_DIR", "QUAVDESK_WAYLAND_BUS_ADDRESS"}) {
        // The first unset variable or missing program is reported through why, which must not be
        // null.
        if (qEnvironmentVariableIsEmpty(name)) {
            *why = QStringLiteral("%1 is not set: run it with the headless compositor of scripts/services/mutter.sh "
                                  "(see README)")
                       .arg(QLatin1String(name));
            return false;
        }
    }
    for (const char *program : {BENCH_WAYLAND_STAMP_CLIENT, BENCH_WAYLAND_CONSENT}) {
        if (!QFileInfo(QString::fromLocal8Bit(program)).isExecutable()) {
            *why = QStringLiteral("%1 is missing").arg(QLatin1String(program));
            return false;
        }
    }
    return true;
}

bool WaylandRoad::start(int fps)
{
    // The first argument is passed as 86400 and the second is the rate.
    m_client.start(QStringLiteral(BENCH_WAYLAND_STAMP_CLIENT), {QStringLiteral("86400"), QString::number(fps)});
    if (!m_client.waitForStarted(10000))
        return false;
    // The first commit's line comes once the client shows.
    for (int i = 0; i < 200 && m_state->commits.empty(); ++i) {
        if (!m_client.waitForReadyRead(100) && m_client.state() == QProcess::NotRunning)
            return false;
        readClient();
    }
    return !m_state->commits.empty();
}

void WaylandRoad::readClient()
{
    // Only "picture <number> <time>" lines are kept. Commits are never cleared, so arrivals can
    // match commits made before recording began.
    while (m_client.canReadLine()) {
        const QList<QByteArray> words = m_client.readLine().trimmed().split(' ');
        if (words.size() == 3 && words[0] == "picture") {
            std::lock_guard lock(m_state->mutex);
            m_state->commits.emplace_back(words[1].toLongLong(), words[2].toLongLong());
        }
    }
}

std::unique_ptr<Platform::ScreenSource> WaylandRoad::makeSource()
{
    // Opens a connection under kBusName, the name that finish disconnects.
    const QDBusConnection bus =
        QDBusConnection::connectToBus(qEnvironmentVariable("QUAVDESK_WAYLAND_BUS_ADDRESS"), kBusName);
    // The frame carries its picture's arrival at the source; it is seen
    // here, on the capture thread, as the source hands it on.
    return observedScreenSource(std::make_unique<Platform::Linux::PortalScreenSource>(m_grant, bus),
                                [state = m_state](const Platform::VideoFrame &frame) {
                                    const qint64 handOut = monotonicMs();
                                    const int stamp = stampOf(frame);
                                    std::lock_guard lock(state->mutex);
                                    if (state->recording) {
                                        state->arrivals.emplace_back(stamp, frame.timestampMs);
                                        state->handOuts[frame.timestampMs] = handOut;
                                    }
                                });
}

bool WaylandRoad::answerConsent()
{
    // Only the process start is checked here.
    m_answerer.start(QStringLiteral(BENCH_WAYLAND_CONSENT), {QStringLiteral("share"), QStringLiteral("60")});
    return m_answerer.waitForStarted(10000);
}

QString WaylandRoad::description() const
{
    return QStringLiteral("the desktop portal's PipeWire stream of a headless mutter (1920x1080 virtual monitor, "
                          "software rendering) showing a full-screen Wayland client that commits a stamped picture "
                          "(shared memory) at its rate");
}

void WaylandRoad::startRecording()
{
    std::lock_guard lock(m_state->mutex);
    // Commits stay in place; only this recording's arrivals and hand-outs start over.
    m_state->arrivals.clear();
    m_state->handOuts.clear();
    m_state->recording = true;
}

qint64 WaylandRoad::handOutOf(qint64 arrivalMs) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->handOuts.find(arrivalMs);
    return it == m_state->handOuts.end() ? -1 : it->second;
}

std::vector<int> WaylandRoad::stopRecording()
{
    // Pulls in commit lines still buffered, so pictures committed just before the stop can still
    // be matched.
    readClient();
    std::lock_guard lock(m_state->mutex);
    m_state->recording = false;
    std::vector<int> times;
    // Each arrival against the client's latest commit of that number before
    // it (numbers wrap at 256, tens of seconds apart at the rates used).
    for (const auto &[stamp, arrival] : m_state->arrivals) {
        if (stamp < 0)
            continue;
        // Scans newest first, so a number that has wrapped finds its latest commit. For example,
        // commit 513 at 1000 ms has low byte 1, and an arrival stamped 1 at 1042 ms gives 42.
        // Arrivals with no such commit are dropped.
        for (auto it = m_state->commits.rbegin(); it != m_state->commits.rend(); ++it) {
            if (it->second <= arrival && (it->first & 0xff) == stamp) {
                times.push_back(int(arrival - it->second));
                break;
            }
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

void WaylandRoad::finish()
{
    // Each child still running gets terminate, a 5 s wait, kill if still alive, then up to 2 s
    // more.
    for (QProcess *process : {&m_answerer, &m_client}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(2000);
    }
    QDBusConnection::disconnectFromBus(kBusName);
}
