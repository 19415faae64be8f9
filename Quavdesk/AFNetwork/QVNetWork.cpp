/*
 * Keeps the reachability flag current from the platform's interface watch. shareNetWork hands back
 * an installed instance when there is one, else a default made once. Every change the watch
 * reports triggers takeReading, which recomputes the verdict and stores it through setIsConnect;
 * observers are signalled only when the value flips.
 */
#include "QVNetWork.h"

#include "PublicManager/QVPlatform.h"

#include <algorithm>

namespace {

QVNetWork *&installedNetWork()
{
    static QVNetWork *installed = nullptr;
    return installed;
}

} // namespace

QVNetWork *QVNetWork::shareNetWork()
{
    // An installed instance wins on every call, even after the default has been made.
    if (QVNetWork *installed = installedNetWork())
        return installed;
    // Lives for the process, like the monitoring it runs.
    static QVNetWork *instance = new QVNetWork(QVPlatform::services().networkInterfaceWatch);
    return instance;
}

void QVNetWork::setShareNetWork(QVNetWork *network)
{
    installedNetWork() = network;
}

QVNetWork::QVNetWork(std::shared_ptr<Platform::NetworkInterfaceWatch> watch, QObject *parent)
    : QObject(parent)
    , m_watch(std::move(watch))
{
    openNetMonitoring();
}

void QVNetWork::setIsConnect(bool connected)
{
    // exchange stores the new value and returns the old one atomically, so repeating the same
    // verdict emits nothing.
    if (m_isConnect.exchange(connected) != connected)
        emit isConnectChanged(connected);
}

bool QVNetWork::verdictFor(const QList<Platform::NetworkInterface> &interfaces)
{
    return std::any_of(interfaces.begin(), interfaces.end(), [](const Platform::NetworkInterface &interface) {
        if (!interface.up || interface.loopback)
            return false;
        return std::any_of(interface.ipv4Addresses.begin(), interface.ipv4Addresses.end(), [](const QString &address) {
            return !address.isEmpty() && !address.startsWith(QLatin1String("127."));
        });
    });
}

void QVNetWork::takeReading()
{
    setIsConnect(verdictFor(m_watch->interfaces()));
}

void QVNetWork::openNetMonitoring()
{
    // Set before the watch check, so an object without a watch keeps YES.
    setIsConnect(true);
    if (!m_watch)
        return;
    // Guards against a second connect, which would run takeReading twice per change if this method
    // is called again.
    if (!m_following) {
        m_following = true;
        connect(m_watch.get(), &Platform::NetworkInterfaceWatch::changed, this, &QVNetWork::takeReading);
    }
    m_watch->start();
    // Reads at once rather than waiting for the watch's first change.
    takeReading();
}
