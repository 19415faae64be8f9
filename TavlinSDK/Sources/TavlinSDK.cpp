/*
 * Implements the library facade: TavlinSDK builds a TavlinSDKPrivate that wires the platform
 * services (settings store, screen-lock and IPv4 monitors, activity inhibitor), runs the receiver
 * search and publishes the device list, and owns the current connect and master-control sessions.
 * Sessions report through relay objects that forward to the private state only while their owner
 * pointer is set. Replacing a session first clears that pointer and then deletes the session later
 * from the event loop. Facade calls check their input, then forward to the current session or
 * answer false. The private state keeps the connected and casting flags that the getters return.
 */
#include "TavlinSDK.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QStringDecoder>

#include "Platform/LinuxServices.h"
#include "TavlinSDK_p.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"
#include "Utils/settings/settings.h"

namespace {

// Store key for the client name; start writes the account name under it only when the key is
// absent, so a name stored earlier by setClientName is kept.
const QString kClientNameKey = QStringLiteral("TavlinMacClientName");
const QString kActivityReason = QStringLiteral("tavlin cast screen");

// Control characters and line breaks never go into a casting code: the code
// travels inside a line-oriented text protocol.
bool hasLineOrControlCharacter(const QString &code)
{
    // Each UTF-16 unit is checked by Unicode category, stopping at the first hit: "12\n34" returns
    // true because a newline is Other_Control.
    for (const QChar ch : code) {
        switch (ch.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: return true;
        default: break;
        }
    }
    return false;
}

// The whole text is one decimal integer: leading white space and a sign are
// allowed before the digits, nothing after them.
bool scansAsOneInteger(const QString &code)
{
    // Run first, so a tab or newline can never count as the leading white space below. Examples: "
    // -123" passes; "12a" fails because the scan stops at 'a' before the end; "+" fails because no
    // digit follows; "123 " fails on the trailing space.
    if (hasLineOrControlCharacter(code))
        return false;
    qsizetype i = 0;
    const qsizetype n = code.size();
    while (i < n && code.at(i).isSpace())
        ++i;
    if (i < n && (code.at(i) == u'+' || code.at(i) == u'-'))
        ++i;
    const qsizetype firstDigit = i;
    while (i < n && code.at(i) >= u'0' && code.at(i) <= u'9')
        ++i;
    return i > firstDigit && i == n;
}

bool onlyCapitalLetters(const QString &code)
{
    // ASCII A to Z only: "ABCDEFGH" passes, while "abcdEFGH", an accented capital and the empty
    // text all fail.
    if (code.isEmpty())
        return false;
    for (const QChar ch : code) {
        if (ch < u'A' || ch > u'Z')
            return false;
    }
    return true;
}

QString cpuBrandFromText(const QString &text)
{
    // Apple is tested before Intel, so a text naming both gives "Apple"; an empty text (no machine
    // info) or any other brand gives the literal "unknow".
    if (text.contains(QLatin1String("Apple")))
        return QStringLiteral("Apple");
    if (text.contains(QLatin1String("Intel")))
        return QStringLiteral("Intel");
    return QStringLiteral("unknow");
}

} // namespace

// ---------------------------------------------------------------------------
// Relays

void ConnectPackRelay::connectPack_needEnterPwd()
{
    // Every relay forwards only while owner is set. retire and the destructor clear it, so a
    // replaced session's late calls do nothing.
    if (owner)
        owner->connectPack_needEnterPwd();
}
void ConnectPackRelay::connectPack_pwdIncorrect(const TavlinError &error)
{
    if (owner)
        owner->connectPack_pwdIncorrect(error);
}
void ConnectPackRelay::connectPack_connectDeviceCheckSuccess()
{
    if (owner)
        owner->connectPack_connectDeviceCheckSuccess();
}
void ConnectPackRelay::connectPack_connectDeviceCheckWithError(const TavlinError &error)
{
    if (owner)
        owner->connectPack_connectDeviceCheckWithError(error);
}

void MasterControlPackRelay::masterControlPack_deviceDidDisconnectWithError(const OptionalTavlinError &error)
{
    if (owner)
        owner->masterControlPack_deviceDidDisconnectWithError(error);
}
void MasterControlPackRelay::masterControlPack_castStarted()
{
    if (owner)
        owner->masterControlPack_castStarted();
}
void MasterControlPackRelay::masterControlPack_castSuccess()
{
    if (owner)
        owner->masterControlPack_castSuccess();
}
void MasterControlPackRelay::masterControlPack_castStopWithError(const OptionalTavlinError &error)
{
    if (owner)
        owner->masterControlPack_castStopWithError(error);
}
void MasterControlPackRelay::masterControlPack_allowFullScreenStateChanged(qint64 state)
{
    if (owner)
        owner->masterControlPack_allowFullScreenStateChanged(state);
}
void MasterControlPackRelay::masterControlPack_fullScreenStateChanged(qint64 state)
{
    if (owner)
        owner->masterControlPack_fullScreenStateChanged(state);
}
void MasterControlPackRelay::masterControlPack_replyCastRequest(qint64 reply)
{
    if (owner)
        owner->masterControlPack_replyCastRequest(reply);
}

// ---------------------------------------------------------------------------
// Start-up

TavlinSDKPrivate::TavlinSDKPrivate(TavlinSDK *owner, TavlinDelegate *appDelegate, TavlinServices allServices)
    : q(owner)
    , delegate(appDelegate)
    , services(std::move(allServices))
{
}

// Teardown order: signal connections go first, so no monitor can reach a half-destroyed object;
// then the relays are silenced, so the sessions' own destruction reports to nobody; then the
// sessions, the prune timer and the search stop.
TavlinSDKPrivate::~TavlinSDKPrivate()
{
    // These are the screen-lock and IPv4 connections made in start; nothing else is stored here.
    for (const QMetaObject::Connection &connection : std::as_const(serviceConnections))
        QObject::disconnect(connection);
    if (connectPack)
        connectPack->relay->owner = nullptr;
    if (masterControlPack)
        masterControlPack->relay->owner = nullptr;
    connectPack.reset();
    masterControlPack.reset();
    updateDeviceListTimer.reset();
    if (deviceManager)
        deviceManager->StopSearch();
    // The library ends here, and the program may end right after it: what
    // the sessions' ends queued for the receiver (the disconnect message, a
    // goodbye) goes to the system now rather than with an event loop that
    // may never run again.
    TavlinGlobal::releaseSockets();
}

// Runs from the TavlinSDK constructor. The global services are installed before anything below
// reads them, and the delegate can hear the network state (step 7) before construction finishes.
void TavlinSDKPrivate::start()
{
    // 1. The delegate is already in place.
    if (services.interfaceAddresses)
        TavlinGlobal::setInterfaceAddresses(services.interfaceAddresses);
    if (services.machineInfo)
        TavlinGlobal::setMachineInfo(services.machineInfo);
    if (services.store)
        settings::setStore(services.store);

    // 2. A client name to show on the receiver.
    if (services.store && !services.store->contains(kClientNameKey))
        services.store->setValue(kClientNameKey, services.userInfo ? services.userInfo->accountName() : QString());

    // 3. The CPU brand picks the screen-capture road later.
    TavlinGlobal::setMacCpuChipBrand(
        cpuBrandFromText(services.machineInfo ? services.machineInfo->cpuBrand() : QString()));

    // 4. Keep the system from idling while the library runs.
    if (services.activityInhibitor)
        services.activityInhibitor->beginActivity(kActivityReason);

    // 5. The device lists and receiver search.
    lists.clear();
    // The shared default manager is used only when both the search endpoints and the probe
    // interval equal their defaults. Any other value, for example a shorter probe interval, gets a
    // private manager owned through ownDeviceManager.
    if (services.search == SearchEndpoints{} &&
        services.timings.searchProbeIntervalMs == TavlinTimings{}.searchProbeIntervalMs) {
        deviceManager = &DevicesManager::defaultManager();
    } else {
        ownDeviceManager = std::make_unique<DevicesManager>(services.search, services.timings.searchProbeIntervalMs);
        deviceManager = ownDeviceManager.get();
    }
    isConnected = false;

    // 6. A locked screen ends the session.
    if (services.screenLockMonitor) {
        // Kept so the destructor can cut them; q as context also cuts them if the facade object
        // goes first.
        serviceConnections.append(QObject::connect(
            services.screenLockMonitor.get(), &Platform::ScreenLockMonitor::locked, q, [this] { screenLocked(); }));
        services.screenLockMonitor->start();
    }

    // 7. The network state as it is now, reported before the constructor returns.
    readPrimaryIPv4State();

    // 8. And every change of it.
    if (services.ipv4Monitor) {
        serviceConnections.append(QObject::connect(services.ipv4Monitor.get(), &Platform::PrimaryIPv4Monitor::changed,
                                                   q, [this] { primaryIPv4Changed(); }));
        services.ipv4Monitor->start();
    }

    // 9. Search with its list timer.
    startSearchDevices();
}

// ---------------------------------------------------------------------------
// Search and lists

void TavlinSDKPrivate::startSearchDevices()
{
    // The search callback may outlive the facade; the QPointer turns a reply after its destruction
    // into a no-op.
    const QPointer<TavlinSDK> facade(q);
    deviceManager->StartSearch([facade](const Device &reply) {
        // Merging calls nobody back, so it is safe inside the search's own
        // reading.
        if (facade)
            TavlinSDKPrivate::get(facade.data())->handleSearchReply(reply);
    });
    startDeviceTimer();
}

void TavlinSDKPrivate::stopDeviceSearch()
{
    deviceManager->StopSearch();
    lists.device_list.clear();
    lists.device_update_list.clear();
    lists.deviceListArray.clear();
    lists.tempDeviceListArray.clear();
}

void TavlinSDKPrivate::startDeviceTimer()
{
    // A second call keeps the running timer instead of making another.
    if (updateDeviceListTimer)
        return;
    updateDeviceListTimer = std::make_unique<QTimer>();
    updateDeviceListTimer->setTimerType(Qt::CoarseTimer);
    // Each tick runs pruneDeviceList; a coarse timer is enough for dropping stale receivers.
    updateDeviceListTimer->setInterval(services.timings.deviceListPruneIntervalMs);
    QObject::connect(updateDeviceListTimer.get(), &QTimer::timeout, q, [this] { pruneDeviceList(); });
    updateDeviceListTimer->start();
}

void TavlinSDKPrivate::stopDeviceTimer()
{
    // Destroying the timer stops it; startDeviceTimer can make a new one later.
    updateDeviceListTimer.reset();
}

void TavlinSDKPrivate::handleSearchReply(const Device &reply)
{
    // Replies are merged at once, but publishing is coalesced: three replies in one pass of the
    // event loop give three merges and one queued publish.
    lists.merge(reply);
    if (deviceListPublishPending)
        return;
    deviceListPublishPending = true;
    QMetaObject::invokeMethod(
        q, [this] { publishDeviceList(); }, Qt::QueuedConnection);
}

void TavlinSDKPrivate::publishDeviceList()
{
    // The flag also lets a publish that was queued but is no longer wanted return without work;
    // the delegate hears only when refresh reports a change.
    if (!deviceListPublishPending)
        return;
    deviceListPublishPending = false;
    if (lists.refresh() && delegate)
        delegate->deviceListChanged(lists.deviceListArray);
}

void TavlinSDKPrivate::pruneDeviceList()
{
    // Pruning tells the delegate only when it removed something.
    if (lists.prune() && delegate)
        delegate->deviceListChanged(lists.deviceListArray);
}

// ---------------------------------------------------------------------------
// Network, lock, disconnect

void TavlinSDKPrivate::readPrimaryIPv4State()
{
    // Without a way to look, the network counts as there.
    isNetReachable = services.ipv4Monitor ? services.ipv4Monitor->isPrimaryIPv4Present() : true;
    if (!delegate)
        return;
    // Without a delegate the state is still recorded, so primaryIPv4Changed compares against it.
    if (isNetReachable)
        delegate->networkReachable();
    else
        delegate->networkUnreachable();
}

void TavlinSDKPrivate::primaryIPv4Changed()
{
    // Only reached through the connection made in start, which exists only when ipv4Monitor does.
    const bool present = services.ipv4Monitor->isPrimaryIPv4Present();
    // Only transitions are reported: repeated change signals with the same presence say nothing.
    if (present && !isNetReachable) {
        isNetReachable = true;
        if (delegate)
            delegate->networkReachable();
    } else if (!present && isNetReachable) {
        isNetReachable = false;
        // The application empties its list now; ours must follow so that the
        // receivers' next replies are reported again.
        lists.clear();
        // The session is ended before the delegate hears of the lost network.
        disconnectWithReason(DisconnectReasonNetworkUnreachable);
        if (delegate)
            delegate->networkUnreachable();
    }
}

void TavlinSDKPrivate::screenLocked()
{
    qInfo().noquote() << "user has locked screen.....";
    disconnectWithReason(DisconnectReasonScreenLocked);
}

void TavlinSDKPrivate::disconnectWithReason(qint64 reason)
{
    // A no-op unless a session is connecting or connected and a master-control session exists.
    if (!TavlinGlobal::getIsConnecting() || !masterControlPack)
        return;
    masterControlPack->get()->disconnectOperator(reason);
}

// ---------------------------------------------------------------------------
// Session objects

template <class Slot> void TavlinSDKPrivate::retire(std::unique_ptr<Slot> slot)
{
    // An empty slot is ignored. The session is silenced at once but deleted only from the event
    // loop, so a retire reached from inside one of that session's own calls never destroys it
    // under its caller.
    if (!slot)
        return;
    slot->relay->owner = nullptr;
    std::shared_ptr<Slot> holder(std::move(slot));
    QMetaObject::invokeMethod(
        q, [holder]() mutable { holder.reset(); }, Qt::QueuedConnection);
}

void TavlinSDKPrivate::endSessionForNewConnect()
{
    if (!masterControlPack)
        return;
    // Taken out of masterControlPack first, so during disconnectOperator the private state already
    // has no master session to forward to.
    std::unique_ptr<MasterControlPackSlot> old = std::move(masterControlPack);
    // Silenced first: the application chose another connect and hears only
    // of that one.
    old->relay->owner = nullptr;
    if (TavlinGlobal::getIsConnecting()) {
        // As a user's disconnect: the cast stops with the sound and display
        // restored, the receiver is told, and the session's timers and
        // sockets go while its port table, handshake socket and flags are
        // still its own.
        old->get()->disconnectOperator(DisconnectReasonByUser);
    }
    // Flags are reset without a delegate call; the new connect's callbacks are the next the
    // application hears.
    isCasting = false;
    isCastStarting = false;
    isConnected = false;
    retire(std::move(old));
}

// False when there is no factory, the factory gives no session, or the session declines to start.
// The callback handed to the session ends the running master session and retires whatever
// connectPack holds when it runs.
bool TavlinSDKPrivate::startConnect(const std::function<bool(ConnectSession &, const std::function<void()> &)> &start)
{
    if (!services.connectSessionFactory)
        return false;
    auto slot = std::make_unique<ConnectPackSlot>();
    slot->relay = std::make_unique<ConnectPackRelay>(this);
    slot->session = services.connectSessionFactory(slot->relay.get());
    if (!slot->session)
        return false;
    const bool started = start(*slot->session, [this] {
        endSessionForNewConnect();
        retire(std::move(connectPack));
    });
    // The slot is destroyed on return; clearing owner first keeps that destruction from reaching
    // this object.
    if (!started) {
        // It never began: it goes without a word, and what ran before it
        // runs on.
        slot->relay->owner = nullptr;
        return false;
    }
    connectPack = std::move(slot);
    return true;
}

void TavlinSDKPrivate::replaceMasterControlPack()
{
    // Without a factory, or when it returns no session, the running master session stays in place.
    if (!services.masterControlSessionFactory)
        return;
    auto slot = std::make_unique<MasterControlPackSlot>();
    slot->relay = std::make_unique<MasterControlPackRelay>(this);
    slot->session = services.masterControlSessionFactory(slot->relay.get());
    if (!slot->session)
        return;
    // Flags are cleared only when a session is replaced, and the delegate is not told of the stop.
    if (masterControlPack) {
        // The old session ends without a word, its cast with it.
        isCasting = false;
        isCastStarting = false;
    }
    retire(std::move(masterControlPack));
    masterControlPack = std::move(slot);
    MasterControlSession *session = masterControlPack->get();
    // Started after it is installed, so masterControlPack already names it while it starts.
    session->startMasterControlPack();
}

AudioDriverOperations *TavlinSDKPrivate::audioDriver()
{
    // Made on first use and then reused; if the factory returned nothing, the next call tries
    // again. The facade's audio methods return false while this is null.
    if (!privilegedTask && services.audioDriverFactory)
        privilegedTask = services.audioDriverFactory();
    return privilegedTask.get();
}

// ---------------------------------------------------------------------------
// Session events

void TavlinSDKPrivate::connectPack_needEnterPwd()
{
    if (delegate)
        delegate->connectDeviceByIpNeedPwd();
}

void TavlinSDKPrivate::connectPack_pwdIncorrect(const TavlinError &error)
{
    if (delegate)
        delegate->connectDeviceWithError(error);
}

void TavlinSDKPrivate::connectPack_connectDeviceCheckSuccess()
{
    // The master-control session is in place before the delegate hears of success, and isConnected
    // turns true only after the callback, so isConnected() still answers false inside
    // connectDeviceSuccess.
    replaceMasterControlPack();
    ServerInfo info;
    // With no chosen device the name and address stay empty.
    if (const DevicePtr chosen = TavlinGlobal::getChoseDevice()) {
        info.deviceName = chosen->mDevicename;
        info.deviceIP = chosen->mHostIp;
    }
    if (delegate)
        delegate->connectDeviceSuccess(info);
    isConnected = true;
}

void TavlinSDKPrivate::connectPack_connectDeviceCheckWithError(const TavlinError &error)
{
    if (delegate)
        delegate->connectDeviceWithError(error);
}

void TavlinSDKPrivate::masterControlPack_deviceDidDisconnectWithError(const OptionalTavlinError &error)
{
    if (delegate)
        delegate->deviceDidDisconnectWithError(error);
    // Cleared after the callback, so the delegate still sees isConnected() true while it handles
    // the disconnect.
    isConnected = false;
}

void TavlinSDKPrivate::masterControlPack_castStarted()
{
    // Only recorded; the delegate hears on castSuccess or castStopWithError.
    isCastStarting = true;
}

void TavlinSDKPrivate::masterControlPack_castSuccess()
{
    isCastStarting = false;
    isCasting = true;
    if (delegate)
        delegate->castSuccess();
}

void TavlinSDKPrivate::masterControlPack_castStopWithError(const OptionalTavlinError &error)
{
    // A cast that fails before it connects ends as one that stops later:
    // the application waits for one or the other. A stop of nothing that was
    // started is not news.
    if (!isCasting && !isCastStarting)
        return;
    // Reached only with a cast starting or running: a failure after castStarted and before
    // castSuccess clears the starting flag and is reported like a later stop.
    isCasting = false;
    isCastStarting = false;
    if (delegate)
        delegate->castStopWithError(error);
}

void TavlinSDKPrivate::masterControlPack_allowFullScreenStateChanged(qint64 state)
{
    if (delegate)
        delegate->allowFullScreenStateChanged(state);
}

void TavlinSDKPrivate::masterControlPack_fullScreenStateChanged(qint64 state)
{
    if (delegate)
        delegate->fullScreenStateChanged(state);
}

void TavlinSDKPrivate::masterControlPack_replyCastRequest(qint64 reply)
{
    if (delegate)
        delegate->replyCastRequest(reply);
}

// ---------------------------------------------------------------------------
// The facade

TavlinSDK::TavlinSDK()
    : TavlinSDK(nullptr)
{
}

// The default road: Linux platform services adapted into TavlinServices.
TavlinSDK::TavlinSDK(TavlinDelegate *delegate)
    : TavlinSDK(delegate, TavlinServices::fromPlatform(Platform::Linux::makePlatformServices()))
{
}

TavlinSDK::TavlinSDK(TavlinDelegate *delegate, TavlinServices services)
    : d(std::make_unique<TavlinSDKPrivate>(this, delegate, std::move(services)))
{
    // start runs inside the constructor, so only a delegate given here hears the initial network
    // state; one set later with setDelegate does not.
    d->start();
}

TavlinSDK::~TavlinSDK()
{
    // Replaced sessions still waiting to be dropped go now, while the inner
    // state they were made with still exists.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    d.reset();
}

TavlinDelegate *TavlinSDK::delegate() const
{
    return d->delegate;
}
void TavlinSDK::setDelegate(TavlinDelegate *delegate)
{
    d->delegate = delegate;
}

bool TavlinSDK::setClientName(const QString &name)
{
    // An empty name is refused, and so is any name when there is no store.
    if (name.isEmpty() || !d->services.store)
        return false;
    d->services.store->setValue(kClientNameKey, name);
    return true;
}

QString TavlinSDK::getClientName() const
{
    if (d->services.store) {
        // A stored name wins; otherwise the account name, or empty when there is no user info.
        const QVariant stored = d->services.store->value(kClientNameKey);
        if (stored.isValid())
            return stored.toString();
    }
    return d->services.userInfo ? d->services.userInfo->accountName() : QString();
}

bool TavlinSDK::isSonvaleInstalled()
{
    // Each audio query and action answers false when no driver can be made.
    AudioDriverOperations *driver = d->audioDriver();
    return driver && driver->isSonvaleInstalled();
}

bool TavlinSDK::installSonvalePlugin()
{
    AudioDriverOperations *driver = d->audioDriver();
    return driver && driver->installSonvalePlugin();
}

bool TavlinSDK::isTavlinAudioInstalled()
{
    AudioDriverOperations *driver = d->audioDriver();
    return driver && driver->isTavlinAudioInstalled();
}

bool TavlinSDK::uninstallTavlinAudio()
{
    AudioDriverOperations *driver = d->audioDriver();
    return driver && driver->uninstallTavlinAudio();
}

bool TavlinSDK::connectDeviceByIp(const QString &ip)
{
    // Validated before any session is made, so a bad address leaves the running session untouched.
    if (ip.isEmpty() || !TavlinGlobal::isValidIPAddress(ip))
        return false;
    return d->startConnect([&ip](ConnectSession &session, const std::function<void()> &whenStarted) {
        return session.connectDeviceByIp(ip, whenStarted);
    });
}

bool TavlinSDK::connectDeviceByIpCheckPwd(const QString &code)
{
    // Either form is accepted at either length: "12345678" passes as an integer and "ABCDEF" as
    // capitals. It returns true once the format passes, whether or not a connect session exists to
    // take the code.
    if (code.size() != 6 && code.size() != 8)
        return false;
    if (!scansAsOneInteger(code) && !onlyCapitalLetters(code))
        return false;
    if (d->connectPack)
        d->connectPack->get()->connectDeviceByIpCheckPwd(code);
    return true;
}

bool TavlinSDK::connectDeviceBy6Digits(const QString &code)
{
    // "+12345" passes as six characters scanning as one integer; " 1234 " fails on the trailing
    // space.
    if (code.isEmpty() || code.size() != 6 || !scansAsOneInteger(code))
        return false;
    return d->startConnect([&code](ConnectSession &session, const std::function<void()> &whenStarted) {
        return session.connectDeviceByPin(code, whenStarted);
    });
}

bool TavlinSDK::connectDeviceBy8Char(const QString &code)
{
    // Exactly eight capitals from A to Z.
    if (code.size() != 8 || !onlyCapitalLetters(code))
        return false;
    return d->startConnect([&code](ConnectSession &session, const std::function<void()> &whenStarted) {
        return session.connectDeviceByPin(code, whenStarted);
    });
}

void TavlinSDK::disconnectWithDevice()
{
    d->disconnectWithReason(DisconnectReasonByUser);
}

void TavlinSDK::startMirror()
{
    // Forwarded only with a live session; otherwise the refusal below goes to the delegate at
    // once.
    if (TavlinGlobal::getIsConnecting() && d->masterControlPack) {
        d->masterControlPack->get()->startMirror();
        return;
    }
    // Nothing to cast to: the caller hears "no" now rather than waiting for
    // an answer that cannot come.
    qInfo("start mirror without a session: refused");
    if (d->delegate)
        d->delegate->replyCastRequest(0);
}

void TavlinSDK::stopMirror()
{
    if (TavlinGlobal::getIsConnecting() && d->masterControlPack)
        d->masterControlPack->get()->stopMirror();
}

bool TavlinSDK::isCanRecordScreen()
{
    // False when there is no master-control session.
    return d->masterControlPack && d->masterControlPack->get()->canRecordScreen();
}

void TavlinSDK::takeAScreenShot()
{
    if (d->masterControlPack)
        d->masterControlPack->get()->showScreenRecordingPrompt();
}

bool TavlinSDK::setPauseCastStatus(qint64 status)
{
    return d->masterControlPack && d->masterControlPack->get()->setPasueCast(status);
}

bool TavlinSDK::setFullScreenStatus(qint64 status)
{
    return d->masterControlPack && d->masterControlPack->get()->fullScreenOperator(status);
}

QString TavlinSDK::getCustomBroadcastString() const
{
    // Empty unless a connect has succeeded and its connect session is still held.
    if (d->isConnected && d->connectPack)
        return d->connectPack->get()->getCustomBroadcastStrPack();
    return QString();
}

void TavlinSDK::stopDeviceSearch()
{
    d->stopDeviceSearch();
}

bool TavlinSDK::isCasting() const
{
    // Set by castSuccess, cleared by a reported stop or a replaced session.
    return d->isCasting;
}
bool TavlinSDK::isConnected() const
{
    // Set after connectDeviceSuccess is reported, cleared on disconnect or when a new connect
    // starts.
    return d->isConnected;
}
