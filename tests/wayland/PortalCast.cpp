/*
 * Runs the desktop portal's ScreenCast flow: CreateSession, SelectSources and Start, each made
 * through request(), which waits for the matching Request Response signal. run() returns the first
 * non-zero response code, or -1 for a bus error or a missing response. On success it keeps the
 * session handle, the restore token and the first stream's node id. close() closes the session,
 * and the destructor also drops the named connection.
 */
#include "PortalCast.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString BusName = QStringLiteral("portal-cast");
} // namespace

PortalCast::PortalCast(const QString &busAddress)
    : m_bus(QDBusConnection::connectToBus(busAddress, BusName))
{
}

PortalCast::~PortalCast()
{
    close();
    QDBusConnection::disconnectFromBus(BusName);
}

void PortalCast::close()
{
    if (m_session.isEmpty())
        return;
    m_bus.call(QDBusMessage::createMethodCall(
                   PortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")),
               QDBus::Block, 5000);
    m_session.clear();
}

// Sets the flag that request()'s wait loop polls.
void PortalCast::onResponse(uint code, const QVariantMap &results)
{
    m_answered = true;
    m_code = code;
    m_results = results;
}

// One call of the portal's request pattern: the Response signal of the
// request's predicted path is listened to before the call is made.
int PortalCast::request(const QString &method, const QVariantList &args, int timeoutMs)
{
    // The counter gives each request its own token, so each predicted request path is different.
    const QString token = QStringLiteral("quavdesk_test_%1").arg(++m_counter);
    // The unique name without its colon and with dots turned to underscores, e.g. ":1.42" becomes
    // "1_42", as the portal builds the request path.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    m_bus.connect(PortalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                  this, SLOT(onResponse(uint, QVariantMap)));
    QVariantList withToken = args;
    // The last argument must be the options map; handle_token is added to it so the portal uses
    // the predicted path.
    QVariantMap options = withToken.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    withToken.append(options);
    QDBusMessage message = QDBusMessage::createMethodCall(PortalService, PortalPath, ScreenCast, method);
    message.setArguments(withToken);
    // Cleared before the call; the Response can only be delivered while the loop below spins.
    m_answered = false;
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = method + QStringLiteral(": ") + reply.errorMessage();
        return -1;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!m_answered && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Disconnected so that a late Response cannot mark a later request as answered.
    m_bus.disconnect(PortalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                     this, SLOT(onResponse(uint, QVariantMap)));
    if (!m_answered) {
        m_error = method + QStringLiteral(": no response");
        return -1;
    }
    // 0 means success; a non-zero code ends run() early.
    return int(m_code);
}

int PortalCast::run(const QString &restoreToken, int timeoutMs)
{
    if (!m_bus.isConnected()) {
        m_error = QStringLiteral("no connection to the portal's bus");
        return -1;
    }
    int code = request(QStringLiteral("CreateSession"),
                       {QVariantMap{{QStringLiteral("session_handle_token"), QStringLiteral("quavdesk_test")}}}, 10000);
    if (code != 0)
        return code;
    m_session = m_results.value(QStringLiteral("session_handle")).toString();
    // Asks for one monitor with the cursor embedded and a persistent grant, so Start returns a
    // restore_token that later runs can pass back.
    QVariantMap select{{QStringLiteral("types"), uint(1)},
                       {QStringLiteral("multiple"), false},
                       {QStringLiteral("cursor_mode"), uint(2)},
                       {QStringLiteral("persist_mode"), uint(2)}};
    if (!restoreToken.isEmpty())
        select.insert(QStringLiteral("restore_token"), restoreToken);
    code = request(QStringLiteral("SelectSources"), {QDBusObjectPath(m_session), select}, 10000);
    if (code != 0)
        return code;
    // Uses the caller's timeout, because Start waits for the consent dialog to be answered.
    code = request(QStringLiteral("Start"), {QDBusObjectPath(m_session), QString(), QVariantMap()}, timeoutMs);
    if (code != 0)
        return code;
    m_restoreToken = m_results.value(QStringLiteral("restore_token")).toString();
    // Reads only the first (node id, properties) entry of the streams array; if the array is
    // empty, m_nodeId keeps its earlier value.
    const QDBusArgument streams = m_results.value(QStringLiteral("streams")).value<QDBusArgument>();
    streams.beginArray();
    if (!streams.atEnd()) {
        streams.beginStructure();
        streams >> m_nodeId;
        QVariantMap properties;
        streams >> properties;
        streams.endStructure();
    }
    return 0;
}
