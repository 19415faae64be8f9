/*
 * Streams the pointer's position to a receiver over UDP. mCursorTimer repeatedly samples the
 * pointer into mGlobalPoint, with y measured upward from the main display's bottom edge. A
 * separate single-shot timer, mWorkerTimer, re-arms itself so that one packet goes out per
 * packetIntervalMs. start() takes one sample at once and starts both timers; stop() halts them and
 * clears mShouldRun, and the destructor calls stop().
 */
#include "RemoteControl/CursorSession.h"

#include <QtEndian>
#include <cmath>
#include <limits>

#include "Mirror/TickCount.h"
#include "Socket/AsyncUdpSocket.h"

namespace {

qint64 monotonicMilliseconds()
{
    return qint64(GetTickCount64());
}

// Scaled, rounded and cut to the field's range; a pointer left of or below
// the screen is at 0.
quint32 scaled(double target, double position, qint64 extent)
{
    if (extent <= 0)
        return 0;
    // Worked example: target 1920, position 960 and extent 1440 give 1280.5, which truncates to
    // 1280. The added 0.5 makes the truncation round to nearest.
    const double value = target * position / double(extent) + 0.5;
    // Written negated so that NaN, as well as zero and negatives, maps to 0.
    if (!(value > 0))
        return 0;
    if (value >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(value);
}

} // namespace

CursorSessionServices CursorSessionServices::fromPlatform(const Platform::PlatformServices &platform)
{
    CursorSessionServices services;
    services.injector = platform.inputInjector;
    return services;
}

CursorSession::CursorSession(const QString &host, qint64 dataPort, CursorSessionServices services, QObject *parent)
    : QObject(parent)
    , mServices(std::move(services))
    , mCursorPort(dataPort)
    , mCursorSocket(new AsyncUdpSocket(nullptr, this))
    , mHost(host)
{
    mWorkerTimer.setSingleShot(true);
    mWorkerTimer.setTimerType(Qt::PreciseTimer);
    connect(&mWorkerTimer, &QTimer::timeout, this, &CursorSession::updateCursorTask);
    mCursorTimer.setTimerType(Qt::PreciseTimer);
    connect(&mCursorTimer, &QTimer::timeout, this, &CursorSession::updateMouseLocation);
    initVals();
}

CursorSession::~CursorSession()
{
    stop();
}

void CursorSession::initVals()
{
    const QList<QRectF> displays = mServices.injector ? mServices.injector->displayBounds() : QList<QRectF>();
    // The last display's size becomes the scale extent. With no injector or no display, both sides
    // are 0, and scaled() then sends 0 for every position.
    const QRectF last = displays.isEmpty() ? QRectF() : displays.last();
    mScreenWidth = qint64(last.width());
    mScreenHeight = qint64(last.height());
    qInfo("width = %ld, height = %ld", long(mScreenWidth), long(mScreenHeight));
    // Pacing starts here, so the first send after start() waits out whatever remains of one
    // interval.
    mCurTime = monotonicMilliseconds();
    mShouldRun = true;
}

void CursorSession::start()
{
    mShouldRun = true;
    startTimer();
    updateMouseLocation();
    mWorkerTimer.start(0);
}

void CursorSession::stop()
{
    stopTimer();
    mShouldRun = false;
    mWorkerTimer.stop();
}

void CursorSession::startTimer()
{
    mCursorTimer.start(mServices.timings.pointerSampleIntervalMs);
}

void CursorSession::stopTimer()
{
    mCursorTimer.stop();
}

void CursorSession::updateMouseLocation()
{
    if (!mServices.injector)
        return;
    // Measured from the main display's bottom-left corner, y upwards.
    const QPointF pointer = mServices.injector->pointerLocation();
    const QRectF main = mServices.injector->mainDisplayBounds();
    // Example: with the main display at top 0 and height 1080, a pointer at y 1080 reports y 0.
    mGlobalPoint = QPointF(pointer.x() - main.left(), main.top() + main.height() - pointer.y());
}

void CursorSession::updateCursorTask()
{
    if (!mShouldRun)
        return;
    const int interval = mServices.timings.packetIntervalMs;
    const qint64 now = monotonicMilliseconds();
    // When the timer fires early, only the rest of the interval is waited. For example, an
    // interval of 16 with 10 elapsed re-arms for 6.
    const qint64 elapsed = now - mCurTime;
    if (elapsed >= interval) {
        mCurTime = now;
        // X offers no global query of the cursor's visibility: it counts as shown.
        const QByteArray packet = cursorPacket(true, mGlobalPoint, mScreenWidth, mScreenHeight);
        // A port outside 1–65535 skips the send but still keeps the schedule running.
        if (mCursorPort > 0 && mCursorPort <= 0xFFFF)
            mCursorSocket->sendData(packet, mHost, quint16(mCursorPort), -1, 0);
        mWorkerTimer.start(interval);
    } else {
        mWorkerTimer.start(int(interval - elapsed));
    }
}

QByteArray CursorSession::cursorPacket(bool visible, QPointF globalPoint, qint64 screenWidth, qint64 screenHeight)
{
    // Fields are little-endian at offsets 0, 4, 8 and 12. Any bytes of kPacketSize beyond these
    // stay zero.
    QByteArray packet(kPacketSize, '\0');
    char *out = packet.data();
    qToLittleEndian<quint32>(kMagic, out);
    qToLittleEndian<quint32>(visible ? 1 : 0, out + 4);
    qToLittleEndian<quint32>(scaled(kReceiverWidth, globalPoint.x(), screenWidth), out + 8);
    qToLittleEndian<quint32>(scaled(kReceiverHeight, globalPoint.y(), screenHeight), out + 12);
    return packet;
}
