/*
 * Answers every message sent under /org/freedesktop/portal/desktop in handleMessage rather than
 * through slots. Properties calls answer from the offered types and version, and Close calls are
 * logged by path. Any other call is logged in calls and then fails with a set error, has its
 * Notify reply sent or held, gets remoteFd, or gets a request path plus a Response signal on it
 * whose results depend on the method. FakePortalPair and FakePortalStream marshal the (ii) and
 * (ua{sv}) structures in Start's results. A test sets the public fields first and reads calls,
 * closedPaths and lastSession afterwards.
 */
#pragma once

// A stand-in for the desktop portal's screen cast and remote desktop on the
// test's private session bus. It answers raw messages, so that a case can
// choose each request's outcome, send the Response before the call's reply,
// or never answer.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

struct FakePortalPair {
    int a = 0;
    int b = 0;
};
Q_DECLARE_METATYPE(FakePortalPair)

struct FakePortalStream {
    uint node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(FakePortalStream)

inline QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalPair &pair)
{
    // Written as a two-int structure. The >> operator below must read the fields in the same
    // order.
    argument.beginStructure();
    argument << pair.a << pair.b;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalPair &pair)
{
    argument.beginStructure();
    argument >> pair.a >> pair.b;
    argument.endStructure();
    return argument;
}
inline QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalStream &stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalStream &stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

class FakePortal : public QDBusVirtualObject {
public:
    struct Call {
        QString member; // "Interface.Method", the interface's last word
        QVariantMap options;
        QVariantList arguments;
    };

    // What the portal offers.
    uint sourceTypes = 1 | 2;
    uint cursorModes = 1 | 2 | 4;
    uint version = 4;
    uint deviceTypes = 1 | 2; // RemoteDesktop's
    // Response codes by method ("CreateSession", "SelectSources", ...);
    // absent: 0. -1: the request is never answered.
    QMap<QString, int> responses;
    // D-Bus error names by method: the call itself fails.
    QMap<QString, QString> errors;
    QMap<QString, QString> errorMessages; // by method; absent: a stock text
    // When true, Response is signalled before the reply that tells the client the request path.
    bool responseBeforeReply = false;
    // The stream node that Start reports.
    uint node = 57;
    // Start reports this as the stream's "size". Its "position" is always (0, 0).
    FakePortalPair size{1280, 800};
    // When empty, Start's results carry no restore_token.
    QString restoreTokenOut = QStringLiteral("token-new");
    // Added as "devices" only to RemoteDesktop's Start results.
    uint devicesOut = 3;
    int remoteFd = -1; // handed out by OpenPipeWireRemote

    // Notify calls stay unanswered until answerHeld().
    bool holdNotifyReplies = false;
    // Replies to Notify calls made while holdNotifyReplies is true, kept in order.
    QList<QDBusMessage> heldReplies;
    void answerHeld()
    {
        // std::exchange empties the list before sending, so each held reply goes out once.
        for (const QDBusMessage &reply : std::exchange(heldReplies, {}))
            m_connection.send(reply);
    }

    QList<Call> calls;
    QStringList closedPaths; // Session.Close and Request.Close targets
    // Set by each CreateSession; closeSession signals on this path.
    QString lastSession;

    explicit FakePortal(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
        // These registrations let the structures be marshalled into Start's results, so they must
        // happen before any Start is answered.
        qDBusRegisterMetaType<FakePortalPair>();
        qDBusRegisterMetaType<FakePortalStream>();
        qDBusRegisterMetaType<QList<FakePortalStream>>();
    }

    bool publish()
    {
        // SubPath sends calls on request and session child paths here too, such as their Close.
        return m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                                  QDBusConnection::SubPath) &&
               m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Only the name is released, so a client looking it up fails while the object stays
    // registered.
    void withdraw() { m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")); }

    QStringList members() const
    {
        QStringList list;
        for (const Call &call : calls)
            list.append(call.member);
        return list;
    }
    // Returns the options of the first matching call, or an empty map if none matches, e.g. member
    // "ScreenCast.Start".
    QVariantMap optionsOf(const QString &member) const
    {
        for (const Call &call : calls) {
            if (call.member == member)
                return call.options;
        }
        return {};
    }

    // The desktop ends the session (the user stopped sharing).
    void closeSession()
    {
        m_connection.send(QDBusMessage::createSignal(lastSession, QStringLiteral("org.freedesktop.portal.Session"),
                                                     QStringLiteral("Closed"))
                          << QVariantMap());
    }

    // No introspection data is given, so clients must call members by name.
    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (interface == QLatin1String("org.freedesktop.DBus.Properties")) {
            // All four values are given whichever portal interface is asked.
            QVariantMap all{{QStringLiteral("AvailableSourceTypes"), sourceTypes},
                            {QStringLiteral("AvailableCursorModes"), cursorModes},
                            {QStringLiteral("version"), version},
                            {QStringLiteral("AvailableDeviceTypes"), deviceTypes}};
            // Get names the property in its second argument; the first is the interface.
            if (member == QLatin1String("GetAll"))
                connection.send(message.createReply(QVariant::fromValue(all)));
            else
                connection.send(
                    message.createReply(QVariant::fromValue(QDBusVariant(all.value(args.value(1).toString())))));
            return true;
        }
        // A Close on any interface is taken before logging, so it never shows in calls and never
        // fails through errors.
        if (member == QLatin1String("Close")) {
            closedPaths.append(message.path());
            connection.send(message.createReply());
            return true;
        }
        // "org.freedesktop.portal.ScreenCast" becomes "ScreenCast", so the member is logged as
        // "ScreenCast.Start".
        const QString shortInterface = interface.section(QLatin1Char('.'), -1);
        // The last argument is read as the call's options.
        calls.append({shortInterface + QLatin1Char('.') + member,
                      args.isEmpty() ? QVariantMap() : optionsArg(args.last()), args});
        // Errors are keyed by the bare method name and checked after logging, so a failed call
        // still shows in calls.
        if (errors.contains(member)) {
            connection.send(message.createErrorReply(
                errors.value(member), errorMessages.value(member, QStringLiteral("refused by the fake"))));
            return true;
        }
        // This catches every member whose name begins with "Notify".
        if (member.startsWith(QLatin1String("Notify"))) {
            if (holdNotifyReplies)
                heldReplies.append(message.createReply());
            else
                connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("OpenPipeWireRemote")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(remoteFd))));
            return true;
        }
        // A unique name ":1.42" becomes "1_42", giving ".../request/1_42/<handle_token>".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        // This is the call just appended above.
        const QVariantMap options = calls.last().options;
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            // The session path follows the request's pattern but uses session_handle_token.
            lastSession = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                              .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), lastSession);
        } else if (member == QLatin1String("Start")) {
            FakePortalStream stream{node,
                                    {{QStringLiteral("size"), QVariant::fromValue(size)},
                                     {QStringLiteral("position"), QVariant::fromValue(FakePortalPair{0, 0})}}};
            results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<FakePortalStream>{stream}));
            if (!restoreTokenOut.isEmpty())
                results.insert(QStringLiteral("restore_token"), restoreTokenOut);
            if (shortInterface == QLatin1String("RemoteDesktop"))
                results.insert(QStringLiteral("devices"), devicesOut);
        }
        // An absent method gives 0; -1 sends no Response, so the request stays open; any other
        // value is sent as the uint code.
        const int code = responses.value(member, 0);
        const auto respond = [&] {
            if (code >= 0)
                connection.send(QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"))
                                << uint(code) << results);
        };
        // The reply always carries the request path; only where the signal goes relative to it
        // changes.
        if (responseBeforeReply)
            respond();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (!responseBeforeReply)
            respond();
        return true;
    }

private:
    // Options may arrive as an unread D-Bus argument or already as a map.
    static QVariantMap optionsArg(const QVariant &value)
    {
        if (value.canConvert<QDBusArgument>())
            return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
        return value.toMap();
    }

    QDBusConnection m_connection;
};
