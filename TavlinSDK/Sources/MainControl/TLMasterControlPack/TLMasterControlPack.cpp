/*
 * Runs the session with the chosen receiver once its handshake is done. startMasterControlPack
 * sets the shared TavlinGlobal state, opens the master-control socket, and sends the first
 * heartbeat and the client information; a timer then sends heartbeats and counts unanswered ones.
 * Too many misses lead to reconnects, and too many failed reconnects end the session. Socket data
 * is split into lines and classified, then dispatched to handlers that update the global receiver
 * state and inform the delegate. Cast operations go through the owned TLCastPack. Handlers are
 * gated on isLive, and disconnectOperator is the single place the session ends; it runs at most
 * once.
 */
#include "MainControl/TLMasterControlPack/TLMasterControlPack.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <limits>

#include "TavlinSDK.h"
#include "Utils/ProtocolTimer.h"
#include "Utils/TavlinGlobal/DynamicPortTable.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"

namespace {

// The stored key that clientName reads when no clientName function is set.
const QString kClientNameKey = QStringLiteral("TavlinMacClientName");

// The whole number a version text starts with ("12" of "12.3"), 0 when none.
qint64 leadingNumber(const QString &text)
{
    qint64 value = 0;
    for (const QChar ch : text) {
        // The second test stops before value * 10 + 9 could pass the qint64 maximum, so a very
        // long run of digits keeps its leading part instead of overflowing. For "12.3", '1' gives
        // 1, '2' gives 12 and '.' stops the loop; "v2" gives 0.
        if (ch < u'0' || ch > u'9' || value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        value = value * 10 + (ch.unicode() - u'0');
    }
    return value;
}

bool validPort(qint64 port)
{
    // A port outside 1..65535 from the port table means no socket is created.
    return port >= 1 && port <= 65535;
}

} // namespace

// Timings keep their defaults, and clientName and the version fields stay unset, so the name comes
// from the store and the version from the running application.
MasterControlServices MasterControlServices::fromPlatform(const Platform::PlatformServices &platform)
{
    MasterControlServices services;
    services.cast = CastPackServices::fromPlatform(platform);
    services.screenCaptureAccess = platform.screenCaptureAccess;
    services.store = platform.store;
    return services;
}

QString MasterControlServices::currentVersionName() const
{
    return versionName.value_or(QCoreApplication::applicationVersion());
}

qint64 MasterControlServices::currentVersionCode() const
{
    if (versionCode)
        return *versionCode;
    // Without a QCoreApplication instance the build is invalid, so the version name is used. A
    // build of "457" gives 457; with no build and a version of "3.1.0", the result is 3.
    const QCoreApplication *application = QCoreApplication::instance();
    const QVariant build = application ? application->property(TavlinSDK::ApplicationBuildProperty) : QVariant();
    // An application that sets no build number is known by its version.
    return leadingNumber(build.isValid() ? build.toString() : currentVersionName());
}

TLMasterControlPack::TLMasterControlPack(MasterControlPackDelegate *delegate, MasterControlServices services,
                                         QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_services(std::move(services))
{
    ProtocolTimer::setUp(m_masterConTimer, this, ProtocolTimer::kHeartbeat, false);
    connect(&m_masterConTimer, &QTimer::timeout, this, &TLMasterControlPack::masterConTimerTick);
    ProtocolTimer::setUp(m_directCastTimer, this, ProtocolTimer::kDirectCastKeepAlive, false);
    connect(&m_directCastTimer, &QTimer::timeout, this, &TLMasterControlPack::directCastTick);
    ProtocolTimer::setUp(m_castRequestTimer, this, ProtocolTimer::kCastRequest, true);
    connect(&m_castRequestTimer, &QTimer::timeout, this, &TLMasterControlPack::castRequestTimedOut);
    // The cast session is created here with this object as its delegate, because the operations
    // below dereference m_castPack without checking it.
    m_castPack = std::make_unique<TLCastPack>(this, m_services.cast);
}

TLMasterControlPack::~TLMasterControlPack()
{
    // Setting m_ended first makes isLive false, so socket and timer handlers that check it do
    // nothing during teardown.
    m_ended = true;
    m_masterConTimer.stop();
    m_directCastTimer.stop();
    m_castRequestTimer.stop();
    // A running cast ends quietly, with the sound and the display restored.
    m_castPack.reset();
    // A QPointer whose socket is already gone yields null. Only sockets still reporting to this
    // object are detached and closed.
    for (GCDAsyncSocket *socket : {m_masterControlSocket.data(), m_directCastSocket.data()}) {
        if (socket && socket->delegate() == this) {
            socket->setDelegate(nullptr);
            socket->disconnect();
        }
    }
}

bool TLMasterControlPack::isLive() const
{
    // The global connecting flag is checked as well, because disconnectOperator clears it and
    // other code can read or set it.
    return m_started && !m_ended && TavlinGlobal::getIsConnecting();
}

QString TLMasterControlPack::clientName() const
{
    // A set clientName function wins, even when it returns an empty name.
    if (m_services.clientName)
        return m_services.clientName();
    return m_services.store ? m_services.store->value(kClientNameKey).toString() : QString();
}

// ---------------------------------------------------------------------------
// Session start and heartbeat

bool TLMasterControlPack::startMasterControlPack()
{
    // A repeated start does no setup again; it reports true only when the first start found
    // support and the session has not ended.
    if (m_started)
        return m_isSupportMasterControl && !m_ended;
    m_started = true;
    // 1.
    TavlinGlobal::setIsConnecting(true);
    // 2. The cast session exists from the constructor on.
    // Nothing is known of this receiver until its first heartbeat reply.
    TavlinGlobal::setCastMode(-1);
    TavlinGlobal::setMultiScreen(-1);
    TavlinGlobal::setMirrorMode(-1);
    TavlinGlobal::setCastState(-1);
    // 3.
    const DevicePtr chosen = TavlinGlobal::getChoseDevice();
    m_isSupportMasterControl = chosen && TavlinGlobal::isSupportMasterCon(chosen->mServer_features);
    TavlinGlobal::setIsSupportMasterCon(m_isSupportMasterControl);
    if (!m_isSupportMasterControl)
        return false;
    // 4.
    m_attemptIsReconnect = false;
    // The socket may end up null when there is no chosen device or no valid port. The heartbeat
    // and information below go through TavlinGlobal::sendCommandToReceive, not through this
    // member.
    createMasterControlSocket();
    // 5.
    m_masterControlHeartBeatIndex = 0;
    sendHeartbeat();
    sendClientInformation();
    startMasterConTimer();
    // 6.
    return true;
}

void TLMasterControlPack::createMasterControlSocket()
{
    // The framer is reset so that a partial line from the old connection is never joined to the
    // new connection's data.
    m_framer.reset();
    const DevicePtr chosen = TavlinGlobal::getChoseDevice();
    const qint64 port = DynamicPortTable::getDynamicPort_57395();
    if (!chosen || !validPort(port)) {
        m_masterControlSocket.clear();
        return;
    }
    // The factory closes and detaches the connection it replaces.
    m_masterControlSocket = TavlinGlobal::createMasterConGCDAsyncSocket(chosen->mHostIp, quint16(port), this);
}

void TLMasterControlPack::sendHeartbeat()
{
    TavlinGlobal::sendCommandToReceive(MasterControlCodec::heartbeat(m_masterControlHeartBeatIndex));
    // The number sent is the current index; the first heartbeat after a start carries 0.
    ++m_masterControlHeartBeatIndex;
}

void TLMasterControlPack::sendClientInformation()
{
    MasterControlCodec::ClientInformation info;
    info.clientName = clientName();
    info.versionName = m_services.currentVersionName();
    info.versionCode = m_services.currentVersionCode();
    info.isTouchable = m_isTouchable;
    TavlinGlobal::sendCommandToReceive(MasterControlCodec::clientInformation(info));
}

void TLMasterControlPack::startMasterConTimer()
{
    // Stopping before starting restarts the full interval from now.
    m_masterConTimer.stop();
    m_masterConTimer.setInterval(m_services.timings.heartbeatIntervalMs);
    m_masterConTimer.start();
}

void TLMasterControlPack::masterConTimerTick()
{
    if (!isLive())
        return;
    // 1.
    ++m_masterConTimeout;
    if (m_masterConTimeout > kHeartbeatMissLimit) {
        m_masterConTimeout = 0;
        // A previous reconnect that was never answered is counted as failed only now. If that
        // count ends the session, the timer is already stopped and no reconnect or heartbeat
        // follows.
        if (countAbandonedReconnect())
            return;
        reconnect();
    }
    // 2.
    if (m_masterControlHeartBeatIndex > kHeartbeatIndexLimit)
        m_masterControlHeartBeatIndex = 0;
    // 3.
    sendHeartbeat();
}

void TLMasterControlPack::reconnect()
{
    // Each new attempt starts unanswered and uncounted, so it can be counted as failed exactly
    // once, either here on replacement or on its disconnect.
    m_isMasterConSocketReconnect = true;
    m_attemptIsReconnect = true;
    m_attemptAnswered = false;
    m_attemptCounted = false;
    createMasterControlSocket();
}

bool TLMasterControlPack::countAbandonedReconnect()
{
    if (!m_attemptIsReconnect || m_attemptAnswered || m_attemptCounted)
        return false;
    m_attemptCounted = true;
    return countFailedReconnect();
}

bool TLMasterControlPack::countFailedReconnect()
{
    // While recasting, older failures are dropped, so this failure counts as the first.
    if (TavlinGlobal::getIsRecasting())
        m_masterConSocketReconnectCount = 0;
    ++m_masterConSocketReconnectCount;
    // With a limit of 5, the sixth failure in a row ends the session.
    if (m_masterConSocketReconnectCount <= kReconnectFailureLimit)
        return false;
    m_isMasterConSocketReconnect = false;
    m_masterConTimeout = 0;
    m_masterConSocketReconnectCount = 0;
    m_masterConTimer.stop();
    // Ends the session from the event loop, not from inside a socket or
    // timer callback.
    QMetaObject::invokeMethod(this, &TLMasterControlPack::giveUp, Qt::QueuedConnection);
    return true;
}

void TLMasterControlPack::giveUp()
{
    // A disconnect that already happened before the queued call arrives leaves nothing to do.
    if (!isLive())
        return;
    disconnectOperator(DisconnectReasonHeartbeatTimeout);
}

// ---------------------------------------------------------------------------
// Socket events

void TLMasterControlPack::socketDidConnectToHost(GCDAsyncSocket *sock, const QString & /*host*/, quint16 port)
{
    if (!isLive())
        return;
    // Only the connect of a reconnect restarts the heartbeat cycle. The port is compared with the
    // port table's current value.
    if (sock == m_masterControlSocket && port == DynamicPortTable::getDynamicPort_57395() &&
        m_isMasterConSocketReconnect) {
        qInfo("~~~here enter master con reconnect succeed!~~~");
        m_isMasterConSocketReconnect = false;
        m_masterConTimeout = 0;
        // The failures are forgotten at the first heartbeat reply, not here:
        // a receiver that accepts and never answers must still end the session.
        m_masterControlHeartBeatIndex = 0;
        startMasterConTimer();
    } else if (sock == m_directCastSocket && port == DynamicPortTable::getDynamicPort_51060()) {
        qInfo("direct cast is connect~~~");
    }
}

void TLMasterControlPack::socketDidDisconnect(GCDAsyncSocket *sock, const OptionalTavlinError & /*error*/)
{
    // Both the member and the global socket must be this socket, so a disconnect from a replaced
    // connection is ignored.
    if (!isLive() || sock != m_masterControlSocket || sock != TavlinGlobal::getMasterConSocket())
        return;
    // Only reconnects are counted here; the first connection's failure is noticed through missed
    // heartbeats instead.
    if (!m_isMasterConSocketReconnect || m_attemptCounted)
        return;
    m_attemptCounted = true;
    // The result is not needed here: when the limit is crossed, countFailedReconnect has already
    // stopped the timer and queued giveUp.
    countFailedReconnect();
}

void TLMasterControlPack::socketDidReadData(GCDAsyncSocket *sock, const QByteArray &data, qint64 tag)
{
    // Once the session has ended nothing the receiver says is acted on.
    if (!isLive())
        return;
    // Direct-cast data is recognised either by its socket or by its tag.
    if ((sock && sock == m_directCastSocket) || tag == TavlinGlobal::kDirectCastCommandTag) {
        handleDirectCastAnswer(data);
        // The next read is armed only if handling the answer left the session live.
        if (sock && sock == m_directCastSocket && isLive())
            sock->readDataWithTimeout(-1, TavlinGlobal::kDirectCastTag);
        return;
    }
    if (sock != m_masterControlSocket)
        return;
    // Only complete lines come back from the framer; an unfinished tail stays inside it until the
    // rest arrives.
    const QList<QByteArray> lines = m_framer.feed(data);
    for (const QByteArray &line : lines) {
        // Handling a line can end the session through delegate callbacks, so the remaining lines
        // are dropped.
        if (!isLive())
            return;
        handleLine(line);
    }
    // A read always waits, so a reply that comes in pieces is taken as its
    // pieces come, not one piece per heartbeat.
    if (isLive() && sock == m_masterControlSocket)
        sock->readDataWithTimeout(-1, TavlinGlobal::kMasterControlReadTag);
}

void TLMasterControlPack::handleLine(const QByteArray &line)
{
    // Lines the codec cannot classify are ignored.
    const std::optional<MasterControlCodec::ReceiverMessage> message = MasterControlCodec::classify(line);
    if (!message)
        return;
    using Kind = MasterControlCodec::ReceiverMessage::Kind;
    switch (message->kind) {
    case Kind::ReplyHeartbeat: handleHeartbeatReply(*message); break;
    case Kind::ReplyClientInfo:
        TavlinGlobal::setServerRotation(message->rotation);
        TavlinGlobal::setServerPlatform(message->platform);
        if (message->deviceName)
            TavlinGlobal::setChoseDeviceName(*message->deviceName);
        break;
    case Kind::ReplyCastRequest: handleCastReply(message->replyCastRequest); break;
    case Kind::ReportInfo:
        // A report is acknowledged before its values are stored.
        TavlinGlobal::sendCommandToReceive(MasterControlCodec::replyInfo());
        TavlinGlobal::setServerRotation(message->rotation);
        if (message->deviceName)
            TavlinGlobal::setChoseDeviceName(*message->deviceName);
        break;
    // These messages are recognised but lead to no action.
    case Kind::DisconnectClient:
    case Kind::InviteCast:
    case Kind::CancelCastInvite:
    case Kind::ReplyExitFullscreen: break;
    }
}

void TLMasterControlPack::handleHeartbeatReply(const MasterControlCodec::ReceiverMessage &message)
{
    // 1.
    m_masterConTimeout = 0;
    m_attemptAnswered = true;
    m_masterConSocketReconnectCount = 0;

    // 2. Whether the receiver allows full screen (not in its multi-screen layout).
    const qint64 storedMultiScreen = TavlinGlobal::getMultiScreen();
    const qint64 multiScreen = message.multiScreen;
    if (multiScreen != storedMultiScreen) {
        std::optional<qint64> allow;
        // The first reply (stored -1) reports 0 if the receiver is in multi-screen (1), otherwise
        // 1. Leaving 1 reports 1, and entering 1 reports 0. A change such as 0 to 2 is not
        // reported.
        if (storedMultiScreen == -1)
            allow = multiScreen == 1 ? 0 : 1;
        else if (storedMultiScreen == 1)
            allow = 1;
        else if (multiScreen == 1)
            allow = 0;
        if (allow && m_delegate)
            m_delegate->masterControlPack_allowFullScreenStateChanged(*allow);
    }

    // 3. Whether the running cast is shown full screen.
    if (m_castPack->isCasting() && message.castState != TavlinGlobal::getCastState() && m_delegate) {
        if (message.castState == 1)
            m_delegate->masterControlPack_fullScreenStateChanged(0);
        else if (message.castState == 2)
            m_delegate->masterControlPack_fullScreenStateChanged(1);
    }

    // 4.
    TavlinGlobal::setMultiScreen(message.multiScreen);
    TavlinGlobal::setCastMode(message.castMode);
    TavlinGlobal::setCastState(message.castState);
    TavlinGlobal::setMirrorMode(message.mirrorMode);
}

void TLMasterControlPack::handleCastReply(qint64 reply)
{
    // Replies that arrive while a cast is running are ignored.
    if (m_castPack->isCasting())
        return;
    if (m_castRequestAbandoned && !m_castRequestTimer.isActive()) {
        // The application was told "timed out" already; a late "yes" must
        // not start a cast nobody waits for.
        m_castRequestAbandoned = false;
        qInfo("late answer to an abandoned cast request dropped: %lld", static_cast<long long>(reply));
        return;
    }
    m_castRequestTimer.stop();
    // Only a reply of 1 starts the cast, but every reply that gets this far is passed to the
    // delegate.
    if (reply == 1)
        m_castPack->castOperator(1);
    if (m_delegate)
        m_delegate->masterControlPack_replyCastRequest(reply);
}

void TLMasterControlPack::castRequestTimedOut()
{
    if (!isLive())
        return;
    qInfo("cast request unanswered; given up as timed out");
    // A later answer to this request is dropped by handleCastReply.
    m_castRequestAbandoned = true;
    if (m_delegate)
        m_delegate->masterControlPack_replyCastRequest(kCastRequestTimedOut);
}

// ---------------------------------------------------------------------------
// Operations

void TLMasterControlPack::startMirror()
{
    const qint64 castMode = TavlinGlobal::getCastMode();
    if (!isLive()) {
        qInfo("start mirror after the session ended: refused");
    } else if (m_castPack->isCasting() || m_castPack->isCast()) {
        qInfo("a cast is already running; start refused");
    } else if (castMode == 1) {
        m_castPack->castOperator(1);
        return;
    } else if (castMode == 2) {
        TavlinGlobal::sendCommandToReceive(MasterControlCodec::castRequest());
        m_castRequestAbandoned = false;
        m_castRequestTimer.start(m_services.timings.castRequestTimeoutMs);
        return;
    } else if (castMode == -1) {
        qInfo("the receiver has not said how it casts (cast mode -1); start refused");
        if (m_delegate)
            m_delegate->masterControlPack_replyCastRequest(kCastRequestNoCastMode);
        return;
    } else {
        // This covers any other mode, such as 0.
        qInfo("the receiver allows no cast (cast mode %lld); start refused", static_cast<long long>(castMode));
    }
    // A start that starts nothing says so at once, as a refusal, so that the
    // caller never waits for an answer that cannot come.
    if (m_delegate)
        m_delegate->masterControlPack_replyCastRequest(0);
}

void TLMasterControlPack::stopMirror()
{
    // A stop also withdraws a cast request still waiting for its answer.
    if (m_castRequestTimer.isActive()) {
        m_castRequestTimer.stop();
        m_castRequestAbandoned = true;
    }
    // Called even when no cast is running.
    m_castPack->castOperator(0);
}

bool TLMasterControlPack::setPasueCast(qint64 status)
{
    if (!m_castPack->isCasting())
        return false;
    m_castPack->pauseResumeCast(status);
    return true;
}

bool TLMasterControlPack::fullScreenOperator(qint64 status)
{
    // The result is false only when no cast is running or the cast state is 0. An unknown cast
    // mode, or a status that already matches the state, returns true without sending anything.
    if (!m_castPack->isCasting())
        return false;
    const qint64 castMode = TavlinGlobal::getCastMode();
    if (castMode != 1 && castMode != 2)
        return true;
    const qint64 castState = TavlinGlobal::getCastState();
    if (castState == 0)
        return false;
    if (castState == 1 && status == 1)
        TavlinGlobal::sendCommandToReceive(MasterControlCodec::fullScreenRequest());
    else if (castState == 2 && status == 0)
        TavlinGlobal::sendCommandToReceive(MasterControlCodec::exitFullScreen());
    return true;
}

void TLMasterControlPack::disconnectOperator(qint64 reason)
{
    // Later calls do nothing, so the delegate is told at most once.
    if (m_ended)
        return;
    // 1.
    qInfo("enter disconnect :%lld", static_cast<long long>(reason));
    m_ended = true;
    // Clearing the flag makes isLive false, so timer, socket and queued callbacks from here on do
    // nothing.
    TavlinGlobal::setIsConnecting(false);
    m_masterConTimer.stop();
    m_directCastTimer.stop();
    m_castRequestTimer.stop();
    m_castRequestAbandoned = false;
    m_isMasterConSocketReconnect = false;
    m_masterConTimeout = 0;
    m_masterConSocketReconnectCount = 0;
    // 2.
    m_castPack->castOperator(0);
    // 3.
    if (!TavlinGlobal::getIsSupportMasterCon())
        TavlinGlobal::sayByebye();
    // 4.
    m_isSupportMasterControl = false;
    TavlinGlobal::setIsSupportMasterCon(false);
    // 5. Then the connection goes: nothing the receiver sends later can
    // reach an ended session.
    if (reason == DisconnectReasonByUser)
        TavlinGlobal::sendCommandToReceive(MasterControlCodec::disconnect());
    closeSockets(reason == DisconnectReasonByUser);
    // 6.
    TavlinGlobal::setIsPauseCast(false);
    TavlinGlobal::setIsConnectByIp(false);
    TavlinGlobal::setIsConnectByPin(false);
    TavlinGlobal::setConnectPin(QString());
    // 7.
    if (reason >= DisconnectReasonByUser && reason <= DisconnectReasonScreenLocked && m_delegate)
        m_delegate->masterControlPack_deviceDidDisconnectWithError(TavlinGlobal::errorForDisconnectReason(reason));
    // 8.
    TavlinGlobal::setMultiScreen(-1);
    TavlinGlobal::setCastMode(-1);
    TavlinGlobal::setCastState(-1);
    TavlinGlobal::setMirrorMode(-1);
}

void TLMasterControlPack::closeSockets(bool afterWriting)
{
    // The delegate is cleared first so that the close does not call back into this object.
    if (GCDAsyncSocket *socket = m_masterControlSocket.data()) {
        socket->setDelegate(nullptr);
        if (afterWriting)
            socket->disconnectAfterWriting();
        else
            socket->disconnect();
    }
    if (GCDAsyncSocket *socket = m_directCastSocket.data()) {
        socket->setDelegate(nullptr);
        socket->disconnect();
    }
}

bool TLMasterControlPack::canRecordScreen()
{
    // Without a capture service, the screen counts as not recordable.
    return m_services.screenCaptureAccess && m_services.screenCaptureAccess->canRecordScreen();
}

void TLMasterControlPack::showScreenRecordingPrompt()
{
    if (m_services.screenCaptureAccess)
        m_services.screenCaptureAccess->requestAccess();
}

// ---------------------------------------------------------------------------
// Cast session events, passed on unchanged

void TLMasterControlPack::castPack_castStarted()
{
    // Cast events are passed to the delegate without change.
    if (m_delegate)
        m_delegate->masterControlPack_castStarted();
}

void TLMasterControlPack::castPack_castSuccess()
{
    if (m_delegate)
        m_delegate->masterControlPack_castSuccess();
}

void TLMasterControlPack::castPack_castStopWithError(const OptionalTavlinError &error)
{
    if (m_delegate)
        m_delegate->masterControlPack_castStopWithError(error);
}

// ---------------------------------------------------------------------------
// Direct-cast keep-alive

void TLMasterControlPack::startDirectCastRelated()
{
    qInfo("start directCast heartBeat!");
    // Stopping first restarts the interval from now.
    m_directCastTimer.stop();
    m_directCastTimer.setInterval(m_services.timings.directCastIntervalMs);
    m_directCastTimer.start();
}

void TLMasterControlPack::directCastTick()
{
    const DevicePtr chosen = TavlinGlobal::getChoseDevice();
    ++m_directCastTimeout;
    // After seven keep-alives without an answer, the direct-cast socket is created again and the
    // count restarts. The keep-alive is still sent on that tick.
    if (m_directCastTimeout > kDirectCastMissLimit) {
        m_directCastTimer.stop();
        const qint64 port = DynamicPortTable::getDynamicPort_51060();
        if (chosen && validPort(port))
            m_directCastSocket = TavlinGlobal::createDirectCastGCDAsyncSocket(chosen->mHostIp, quint16(port), this);
        m_directCastTimer.start();
        m_directCastTimeout = 0;
        qInfo("directCast heratbeat timeout！！！！！");
    }
    const QString ip = chosen ? chosen->mHostIp : QString();
    TavlinGlobal::directCastSendCommandToReceive(
        MasterControlCodec::directCastKeepAlive(ip, m_directCastHeartBeatIndex, clientName(), m_castPack->isCasting()));
    ++m_directCastHeartBeatIndex;
}

void TLMasterControlPack::handleDirectCastAnswer(const QByteArray &data)
{
    // Any data counts as an answer, even data the codec cannot parse.
    m_directCastTimeout = 0;
    const std::optional<qint64> command = MasterControlCodec::directCastCommand(data);
    if (!command)
        return;
    // Start and stop commands are only logged.
    if (*command == MasterControlCodec::kDirectCastStartCommand)
        qInfo("recv start command from receiver");
    else if (*command == MasterControlCodec::kDirectCastStopCommand)
        qInfo("recv stop command from receiver");
}
