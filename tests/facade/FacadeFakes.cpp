/*
 * Test doubles that turn each call from the facade into a line in one shared journal and answer
 * from settings the test controls. The platform doubles write fixed text such as "store.set k=v"
 * or "ipv4.read". The fake sessions and driver read their answers from a SessionBook at call time
 * and write "connect.", "master." and "driver." lines. SessionBook's factories build the fakes,
 * which enter the book's live lists and counters and leave the lists when destroyed.
 * FakeMasterSession shares TavlinGlobal's connecting flag with the facade, and RecordingDelegate
 * writes each facade callback as an "app." line before running the test's optional hook.
 */
#include "FacadeFakes.h"

// An empty optional gives "none"; otherwise domain and code are joined by a slash, so domain D
// with code 7 gives "D/7".
QString describe(const OptionalTavlinError &error)
{
    if (!error)
        return QStringLiteral("none");
    return QStringLiteral("%1/%2").arg(error->domain).arg(error->code);
}

bool JournalStore::contains(const QString &key) const
{
    // Lookups are journaled, unlike value() and remove(), so a test can see which keys the facade
    // checked and in what order.
    journal->append(QStringLiteral("store.contains ") + key);
    return values.contains(key);
}

void JournalStore::setValue(const QString &key, const QVariant &value)
{
    // The value goes in as its toString() text, so setValue("k", 5) journals "store.set k=5".
    journal->append(QStringLiteral("store.set %1=%2").arg(key, value.toString()));
    values.insert(key, value);
}

QString JournalMachineInfo::cpuBrand()
{
    journal->append(QStringLiteral("machine.cpuBrand"));
    return brand;
}

bool JournalActivityInhibitor::beginActivity(const QString &reason)
{
    journal->append(QStringLiteral("activity ") + reason);
    return true;
}

bool JournalIPv4Monitor::isPrimaryIPv4Present()
{
    // quiet only drops the journal line; the stored answer is returned either way.
    if (!quiet)
        journal->append(QStringLiteral("ipv4.read"));
    return present;
}

ConnectSessionFactory SessionBook::connectFactory()
{
    // The lambda keeps this book's address, so the book must outlive the facade and every session
    // it makes; failFactory is read at each call, not when the factory is handed out.
    return [this](ConnectPackDelegate *delegate) -> std::unique_ptr<ConnectSession> {
        if (failFactory)
            return nullptr;
        return std::make_unique<FakeConnectSession>(delegate, this);
    };
}

MasterControlSessionFactory SessionBook::masterFactory()
{
    return [this](MasterControlPackDelegate *delegate) -> std::unique_ptr<MasterControlSession> {
        if (failFactory)
            return nullptr;
        return std::make_unique<FakeMasterSession>(delegate, this);
    };
}

AudioDriverFactory SessionBook::driverFactory()
{
    return [this]() -> std::unique_ptr<AudioDriverOperations> {
        ++driversMade;
        return std::make_unique<FakeAudioDriver>(this);
    };
}

FakeConnectSession::FakeConnectSession(ConnectPackDelegate *sessionDelegate, SessionBook *owner)
    : delegate(sessionDelegate)
    , book(owner)
{
    ++book->connectsMade;
    book->connects.append(this);
}

FakeConnectSession::~FakeConnectSession()
{
    ++book->connectsDestroyed;
    // The book must still be alive here; the journal line lets a test see when the facade let go
    // of a session.
    book->connects.removeAll(this);
    book->journal->append(QStringLiteral("connect.destroyed"));
}

// As the real one: told of the start only when it starts.
bool FakeConnectSession::connectDeviceByIp(const QString &ip, const std::function<void()> &whenStarted)
{
    book->journal->append(QStringLiteral("connect.byIp ") + ip);
    // whenStarted runs inside the call, before the result is returned, and an empty function is
    // skipped.
    if (book->connectResult && whenStarted)
        whenStarted();
    return book->connectResult;
}

bool FakeConnectSession::connectDeviceByPin(const QString &code, const std::function<void()> &whenStarted)
{
    book->journal->append(QStringLiteral("connect.byPin ") + code);
    if (book->connectResult && whenStarted)
        whenStarted();
    return book->connectResult;
}

void FakeConnectSession::connectDeviceByIpCheckPwd(const QString &code)
{
    book->journal->append(QStringLiteral("connect.checkPwd ") + code);
}

FakeMasterSession::FakeMasterSession(MasterControlPackDelegate *sessionDelegate, SessionBook *owner)
    : delegate(sessionDelegate)
    , book(owner)
{
    ++book->mastersMade;
    book->masters.append(this);
}

FakeMasterSession::~FakeMasterSession()
{
    ++book->mastersDestroyed;
    book->masters.removeAll(this);
    book->journal->append(QStringLiteral("master.destroyed"));
}

bool FakeMasterSession::startMasterControlPack()
{
    book->journal->append(QStringLiteral("master.start"));
    // The flag is set before the answer is chosen, so even a failed start leaves isConnecting
    // true.
    TavlinGlobal::setIsConnecting(true);
    return book->masterResult;
}

bool FakeMasterSession::setPasueCast(qint64 status)
{
    book->journal->append(QStringLiteral("master.pause %1").arg(status));
    return book->masterResult;
}

bool FakeMasterSession::fullScreenOperator(qint64 status)
{
    book->journal->append(QStringLiteral("master.fullScreen %1").arg(status));
    return book->masterResult;
}

void FakeMasterSession::disconnectOperator(qint64 reason)
{
    book->journal->append(QStringLiteral("master.disconnect %1").arg(reason));
    // The delegate hears of a disconnect only while the flag is set, and the flag is cleared
    // before the callback. Two disconnects in a row, or one made from inside the callback,
    // therefore journal twice but report once.
    if (!TavlinGlobal::getIsConnecting())
        return;
    TavlinGlobal::setIsConnecting(false);
    delegate->masterControlPack_deviceDidDisconnectWithError(TavlinGlobal::errorForDisconnectReason(reason));
}

void RecordingDelegate::note(const QString &event)
{
    journal->append(event);
    // The event is journaled before the hook runs, so a hook that inspects the journal already
    // finds it there.
    if (during)
        during(event);
}

void RecordingDelegate::deviceListChanged(const QList<DeviceInformation> &devices)
{
    QStringList entries;
    // Entries keep the facade's order; an empty list still records an empty entry and journals
    // "app.list []".
    for (const DeviceInformation &device : devices)
        entries.append(device.deviceName() + QLatin1Char('@') + device.deviceIP());
    lists.append(entries);
    note(QStringLiteral("app.list [%1]").arg(entries.join(QStringLiteral(", "))));
}

void RecordingDelegate::connectDeviceSuccess(ServerInfo serverInfo)
{
    note(QStringLiteral("app.success %1@%2").arg(serverInfo.deviceName, serverInfo.deviceIP));
}

void RecordingDelegate::connectDeviceWithError(const TavlinError &error)
{
    note(QStringLiteral("app.connectError ") + describe(error));
}

void RecordingDelegate::deviceDidDisconnectWithError(const OptionalTavlinError &error)
{
    note(QStringLiteral("app.disconnected ") + describe(error));
}

void RecordingDelegate::castStopWithError(const OptionalTavlinError &error)
{
    note(QStringLiteral("app.castStop ") + describe(error));
}

void RecordingDelegate::allowFullScreenStateChanged(qint64 state)
{
    note(QStringLiteral("app.allowFullScreen %1").arg(state));
}

void RecordingDelegate::fullScreenStateChanged(qint64 state)
{
    note(QStringLiteral("app.fullScreen %1").arg(state));
}

void RecordingDelegate::replyCastRequest(qint64 reply)
{
    note(QStringLiteral("app.replyCastRequest %1").arg(reply));
}
