/*
 * Each class answers its platform query from a public field that the test sets, and counts or
 * records the calls it receives. A test can therefore steer the code under test and afterwards
 * check what that code asked for. FakeScreenLockMonitor, FakePrimaryIPv4Monitor and
 * FakeNetworkInterfaceWatch also emit their signals when the test calls lock(), setPresent() or
 * setInterfaces(). Only the key-value store guards its data with a mutex; the other classes keep
 * plain fields.
 */
#pragma once

// Test doubles of the platform interfaces. Each records what it was asked and
// answers what the test sets.

#include <QHash>
#include <QList>
#include <functional>
#include <mutex>

#include "Platform/ActivityInhibitor.h"
#include "Platform/CommandRunner.h"
#include "Platform/InterfaceAddresses.h"
#include "Platform/KeyValueStore.h"
#include "Platform/MachineInfo.h"
#include "Platform/NetworkInterfaceWatch.h"
#include "Platform/PrimaryIPv4Monitor.h"
#include "Platform/RemoteInputConsent.h"
#include "Platform/ScreenCaptureAccess.h"
#include "Platform/ScreenLockMonitor.h"
#include "Platform/UserInfo.h"

namespace Platform::Fake {

// Safe from any thread, as the program's store is (some of its writes run
// in the background).
class FakeKeyValueStore final : public KeyValueStore {
public:
    bool contains(const QString &key) const override
    {
        // Every access takes the mutex, so a background write and a read from the test never touch
        // the hash at the same time.
        std::lock_guard lock(mutex);
        return values.contains(key);
    }
    QVariant value(const QString &key) const override
    {
        std::lock_guard lock(mutex);
        // A missing key gives an invalid QVariant, so contains() is what tells absence apart from
        // a stored empty value.
        return values.value(key);
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        std::lock_guard lock(mutex);
        // insert() replaces any earlier value under the same key.
        values.insert(key, value);
    }
    void remove(const QString &key) override
    {
        std::lock_guard lock(mutex);
        values.remove(key);
    }

    // Mutable so the const readers can lock it; it is public, so a test can also lock it while it
    // reads `values`.
    mutable std::mutex mutex;
    QHash<QString, QVariant> values;
};

class FakeUserInfo final : public UserInfo {
public:
    QString accountName() const override { return name; }
    QString homeDirectory() const override { return home; }

    QString name = QStringLiteral("tester");
    QString home = QStringLiteral("/tmp");
};

// One call to FakeCommandRunner::run(), kept whole for later checks.
struct RecordedCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

class FakeCommandRunner final : public CommandRunner {
public:
    CommandResult run(const QString &program, const QStringList &arguments, const QString &workingDirectory) override
    {
        // The command is recorded before the answer is chosen, so it shows up in `commands` even
        // when the handler decides the result.
        commands.append({program, arguments, workingDirectory});
        // A set handler takes priority over `result`; it sees the program and arguments but not
        // the working directory.
        if (handler)
            return handler(program, arguments);
        return result;
    }

    // The default answer: started, exit status 0, no output.
    CommandResult result{true, 0, {}};
    std::function<CommandResult(const QString &, const QStringList &)> handler;
    QList<RecordedCommand> commands;
};

class FakeActivityInhibitor final : public ActivityInhibitor {
public:
    bool beginActivity(const QString &reason) override
    {
        // Every reason is kept, including those of calls answered false.
        reasons.append(reason);
        return available;
    }

    bool available = true;
    QStringList reasons;
};

class FakeScreenLockMonitor final : public ScreenLockMonitor {
public:
    void start() override { ++startCount; }
    // Emits locked() whether or not start() was called.
    void lock() { emit locked(); }

    int startCount = 0;
};

class FakePrimaryIPv4Monitor final : public PrimaryIPv4Monitor {
public:
    bool isPrimaryIPv4Present() override
    {
        // Every read is counted, whatever the answer.
        ++readCount;
        return present;
    }
    void start() override { ++startCount; }
    // Changes the answer and notifies as the real monitor would.
    void setPresent(bool value)
    {
        // The value changes before the signal, so a slot that calls isPrimaryIPv4Present() already
        // sees the new answer.
        present = value;
        emit changed();
    }

    bool present = true;
    int readCount = 0;
    int startCount = 0;
};

class FakeInterfaceAddresses final : public InterfaceAddresses {
public:
    QString mineIPv4Address() override { return ipv4; }
    QByteArray primaryMacAddress() override { return mac; }

    // Both start empty until the test sets them.
    QString ipv4;
    QByteArray mac;
};

class FakeNetworkInterfaceWatch final : public NetworkInterfaceWatch {
public:
    QList<NetworkInterface> interfaces() override
    {
        ++readCount;
        return list;
    }
    void start() override { ++startCount; }
    // Changes the interfaces and notifies as the real watch would.
    void setInterfaces(QList<NetworkInterface> value)
    {
        // The list is replaced before the signal, so a slot that calls interfaces() reads the new
        // list, and that read adds to readCount.
        list = std::move(value);
        emit changed();
    }

    // A meeting-room LAN: an address, no gateway needed.
    QList<NetworkInterface> list{
        NetworkInterface{QStringLiteral("lo"), true, true, {QStringLiteral("127.0.0.1")}},
        NetworkInterface{QStringLiteral("eth0"), true, false, {QStringLiteral("192.168.10.20")}},
    };
    int readCount = 0;
    int startCount = 0;
};

class FakeScreenCaptureAccess final : public ScreenCaptureAccess {
public:
    bool canRecordScreen() override { return allowed; }
    void requestAccess() override { ++requests; }
    // `reason` is reported only while access is refused; while `allowed` is true the answer is
    // None, whatever `reason` holds.
    CaptureRefusal refusal() const override { return allowed ? CaptureRefusal::None : reason; }

    bool allowed = true;
    CaptureRefusal reason = CaptureRefusal::NoDisplay;
    int requests = 0;
};

class FakeMachineInfo final : public MachineInfo {
public:
    QString cpuBrand() override
    {
        // Each brand read is counted; model() reads are not.
        ++cpuBrandReads;
        return brand;
    }
    QString model() override { return modelName; }

    QString brand = QStringLiteral("Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz");
    QString modelName;
    int cpuBrandReads = 0;
};

class FakeRemoteInputConsent final : public RemoteInputConsent {
public:
    bool isGiven() const override { return given; }
    void setGiven(bool value) override
    {
        given = value;
        // Counts every write, even one that stores the value already held.
        ++writes;
    }

    bool given = false;
    int writes = 0;
};

} // namespace Platform::Fake
