/*
 * A recording double for the casting library's facade, for share-manager tests that need no
 * network. fakeServices gives the manager a factory that, on each build, stores the manager's
 * delegate, counts the build and logs "made"; every FakeTavlin it makes writes into the same
 * Shared block. The test sets the answer fields beforehand to steer each result, then reads
 * Shared.calls to check which calls came and in what order. Destruction logs "destroyed" and
 * clears the stored delegate.
 */
#pragma once

#include "PublicManager/QVShareManager.h"
#include "PublicManager/QVTavlinInterface.h"

#include "FakePlatform.h"

#include <QStringList>

#include <functional>
#include <memory>

// A facade that records every call in order and answers what the test sets.
// The test plays the library through delegate().
class FakeTavlin final : public QVTavlinInterface {
public:
    // Outlives any one facade: the factory and every FakeTavlin it makes hold the same shared_ptr,
    // so a test can read the call log after the manager destroys its facade, and across rebuilds.
    struct Shared {
        QStringList calls;
        TavlinDelegate *delegate = nullptr;
        // The answer fields default to success; casting and connected start false and are returned
        // by isCasting and isConnected without any log entry.
        bool sonvaleInstalled = true;
        bool audioInstalled = true;
        bool canRecordScreen = true;
        bool connectAnswer = true;
        bool checkPwdAnswer = true;
        bool pauseAnswer = true;
        bool fullScreenAnswer = true;
        bool casting = false;
        bool connected = false;
        QString broadcast;
        // Runs inside startMirror, as a library that answers at once would.
        std::function<void()> onStartMirror;
        // Runs inside installSonvalePlugin, as while the password is asked.
        std::function<void()> onInstall;
        // Counted by the factory and by the destructor respectively.
        int made = 0;
        int destroyed = 0;
    };

    explicit FakeTavlin(std::shared_ptr<Shared> shared)
        : m(std::move(shared))
    {
    }
    ~FakeTavlin() override
    {
        // Clearing the delegate leaves the test no pointer to the delegate this facade was built
        // for once the facade is gone.
        m->calls.append(QStringLiteral("destroyed"));
        ++m->destroyed;
        m->delegate = nullptr;
    }

    bool isSonvaleInstalled() override { return record(QStringLiteral("isSonvaleInstalled"), m->sonvaleInstalled); }
    // Returns true whatever the fields say; onInstall runs after the call is logged, so anything
    // it logs comes after "installSonvalePlugin".
    bool installSonvalePlugin() override
    {
        m->calls.append(QStringLiteral("installSonvalePlugin"));
        if (m->onInstall)
            m->onInstall();
        return true;
    }
    bool isTavlinAudioInstalled() override
    {
        return record(QStringLiteral("isTavlinAudioInstalled"), m->audioInstalled);
    }
    bool isCanRecordScreen() override { return record(QStringLiteral("isCanRecordScreen"), m->canRecordScreen); }
    void takeAScreenShot() override { m->calls.append(QStringLiteral("takeAScreenShot")); }
    bool connectDeviceByIp(const QString &ip) override
    {
        return record(QStringLiteral("connectDeviceByIp ") + ip, m->connectAnswer);
    }
    bool connectDeviceByIpCheckPwd(const QString &code) override
    {
        return record(QStringLiteral("connectDeviceByIpCheckPwd ") + code, m->checkPwdAnswer);
    }
    void disconnectWithDevice() override { m->calls.append(QStringLiteral("disconnectWithDevice")); }
    // A const method can still log, because only the Shared block is changed, not the pointer to
    // it.
    QString getCustomBroadcastString() const override
    {
        m->calls.append(QStringLiteral("getCustomBroadcastString"));
        return m->broadcast;
    }
    void startMirror() override
    {
        m->calls.append(QStringLiteral("startMirror"));
        // onStartMirror runs inside the call and after its log entry, so its effects reach the
        // manager before startMirror returns.
        if (m->onStartMirror)
            m->onStartMirror();
    }
    void stopMirror() override { m->calls.append(QStringLiteral("stopMirror")); }
    bool setPauseCastStatus(qint64 status) override
    {
        return record(QStringLiteral("setPauseCastStatus %1").arg(status), m->pauseAnswer);
    }
    bool setFullScreenStatus(qint64 status) override
    {
        return record(QStringLiteral("setFullScreenStatus %1").arg(status), m->fullScreenAnswer);
    }
    bool isCasting() const override { return m->casting; }
    bool isConnected() const override { return m->connected; }

private:
    // Logs the call text, with its argument where there is one, then passes the preset answer
    // through; e.g. setPauseCastStatus(1) logs "setPauseCastStatus 1".
    bool record(const QString &call, bool answer)
    {
        m->calls.append(call);
        return answer;
    }

    std::shared_ptr<Shared> m;
};

// Services of a share manager over a FakeTavlin, with a short reset.
inline QVShareManagerServices fakeServices(const std::shared_ptr<FakeTavlin::Shared> &shared,
                                           const std::shared_ptr<Platform::ScreenCaptureAccess> &capture,
                                           int resetMs = 60)
{
    QVShareManagerServices services;
    // Captures shared by value, so every facade built, however often the manager rebuilds, writes
    // into the same block.
    services.tavlinFactory = [shared](TavlinDelegate *delegate) -> std::unique_ptr<QVTavlinInterface> {
        shared->delegate = delegate;
        ++shared->made;
        shared->calls.append(QStringLiteral("made"));
        return std::make_unique<FakeTavlin>(shared);
    };
    services.screenCaptureAccess = capture;
    // A short reset delay, 60 ms by default, keeps tests that wait for the post-disconnect reset
    // quick.
    services.timings.disconnectResetMs = resetMs;
    return services;
}
