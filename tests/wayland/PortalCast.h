#pragma once

// A screen cast asked of the desktop portal, as any program asks it: a
// session, the monitor chosen in the portal's dialog, a grant kept across
// sessions (persist_mode 2). The test set-up uses it to make the grant once
// and to see what the portal answers. Test-only.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class PortalCast : public QObject {
    Q_OBJECT
public:
    explicit PortalCast(const QString &busAddress);
    ~PortalCast() override;

    // Runs the whole request, `restoreToken` offered when not empty, waiting
    // up to `timeoutMs` for the dialog's answer. Returns the portal's
    // response code (0 granted, 1 refused, 2 ended otherwise), or -1 with
    // error() when it gave none.
    int run(const QString &restoreToken, int timeoutMs);
    QString error() const { return m_error; }
    // From a granted request.
    QString restoreToken() const { return m_restoreToken; }
    uint nodeId() const { return m_nodeId; }
    // Ends the portal session (as the desktop's indicator would).
    void close();

private slots:
    void onResponse(uint code, const QVariantMap &results);

private:
    int request(const QString &method, const QVariantList &args, int timeoutMs);

    QDBusConnection m_bus;
    QString m_session;
    QString m_restoreToken;
    uint m_nodeId = 0;
    QString m_error;
    bool m_answered = false;
    uint m_code = 0;
    QVariantMap m_results;
    int m_counter = 0;
};
