#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "DeviceInformation.h"

// The receiver list's connect flow, without its views: the connect to a
// receiver, its casting code when the receiver asks for one (remembering the
// codes sent, per address), and each outcome through the process's share
// manager. Failures reach the user as the observable model's
// connectDeviceStatus (3: wrong code, 4: connect failed), which the main
// window turns into its tips. The page shows what the flow's signals say.
class QVConnectFlow : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,
        // A connect runs: the page waits, nothing on it takes a click.
        Connecting,
        // The receiver wants its casting code; a code sent stays in this
        // state until the receiver answers.
        CodeNeeded,
        Connected,
    };
    Q_ENUM(State)

    // The error domain of the library's own verdicts; with code 1 it is a
    // wrong casting code.
    static inline const QString TavlinErrorDomain = QStringLiteral("com.TavlinError.Domain");
    // From a connect click to giving up on an outcome that never comes.
    static constexpr int DefaultWatchdogMs = 20000;

    explicit QVConnectFlow(QObject *parent = nullptr);

    State state() const { return m_state; }
    // The library ends every connect within about ten seconds; this bound
    // only keeps the page from waiting for ever should it not. Whatever that
    // connect reports later is dropped, and a late success is ended.
    void setWatchdogMs(int ms) { m_watchdogMs = ms; }

    // A row's connect button.
    void connectToDevice(const DeviceInformation &model);
    // A code typed into the dialog.
    void sendCode(const DeviceInformation &model, const QString &code);
    // Whether the code dialog is up: a code typed there and still waiting
    // for the receiver's question goes only while it is; closing it drops
    // that code.
    void setCodeDialogShown(bool shown);

signals:
    void stateChanged(QVConnectFlow::State state);
    // The receiver asks for its casting code.
    void codeRequested(const DeviceInformation &model);
    // Connected to the receiver: the casting screen's turn.
    void connected(const DeviceInformation &model);

private:
    void startConnect(const DeviceInformation &model);
    void outcome(const DeviceInformation &model, qint64 status, quint64 generation);
    void timedOut();
    // A failure other than a wrong code.
    void connectFailed();
    void setState(State state);
    static void setConnectDeviceStatus(qint64 status);

    State m_state = State::Idle;
    int m_watchdogMs = DefaultWatchdogMs;
    QTimer m_watchdog;
    // Counts the connects this flow started and the ones its watchdog gave
    // up on: an outcome counts only while it names the newest.
    quint64 m_generation = 0;
    // Set when a connect failed other than by a wrong code: the receiver
    // may have closed the connection the code would travel on, so the next
    // code from the dialog starts a new connect and goes out when the
    // receiver asks for it again.
    bool m_reconnectBeforeCode = false;
    QString m_codeAwaitingRequest;
    bool m_codeDialogShown = false;
};
