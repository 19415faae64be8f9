#pragma once

// What the Wayland input suites share: the test client that logs the input
// reaching it, the receiver emulator's records and the controller between
// them. Test-only; header-only.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>

#include "FakePlatform.h"
#include "Platform/LinuxInput.h"
#include "ReceiverEmulatorThread.h"
#include "RemoteControl/RemoteController.h"
#include "RemoteInputSender.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "Utils/TavlinGlobal/DynamicPortTable.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"

namespace WaylandInputTest {

// linux/input-event-codes.h
constexpr int kButtonLeft = 272;
constexpr int kButtonRight = 273;
constexpr int kKeyQ = 16;
constexpr int kKeyY = 21; // the German layout's Z
constexpr int kKeyA = 30;
constexpr int kKeyApostrophe = 40; // the German layout's Ä
constexpr int kKeyLeftShift = 42;
constexpr int kKeyZ = 44; // the German layout's Y

inline QByteArray rec(quint32 type, qint32 value)
{
    return RemoteInputSender::record(type, value, 1700000000, 5);
}

// The test client's lines, split into words.
class ClientLog {
public:
    ~ClientLog()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    bool start(const QByteArray &waylandDisplay)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(waylandDisplay));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(WAYLAND_INPUT_CLIENT), {});
        return m_process.waitForStarted(10000);
    }

    // The next line of `kind` (lines of other kinds before it are kept);
    // empty when none came in time.
    QStringList next(const QString &kind, int timeoutMs = 10000)
    {
        QStringList found;
        TestSupport::waitFor(
            [&] {
                read();
                for (qsizetype i = 0; i < m_lines.size(); ++i) {
                    if (m_lines[i].value(0) == kind) {
                        found = m_lines.takeAt(i);
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }

    // Whether a motion line within a pixel of `at` came; the moves before it go.
    bool motionTo(QPointF at)
    {
        for (;;) {
            const QStringList motion = next(QStringLiteral("motion"));
            if (motion.isEmpty())
                return false;
            const QPointF seen(motion.value(1).toDouble(), motion.value(2).toDouble());
            if (std::abs(seen.x() - at.x()) <= 1 && std::abs(seen.y() - at.y()) <= 1)
                return true;
        }
    }

    // Everything of `kind` that came within `ms`.
    QList<QStringList> collect(const QString &kind, int ms)
    {
        TestSupport::spin(ms);
        read();
        QList<QStringList> found;
        for (qsizetype i = 0; i < m_lines.size();) {
            if (m_lines[i].value(0) == kind)
                found.append(m_lines.takeAt(i));
            else
                ++i;
        }
        return found;
    }

private:
    void read()
    {
        m_process.waitForReadyRead(20);
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_lines.append(line.split(QLatin1Char(' ')));
        }
    }

    QProcess m_process;
    QList<QStringList> m_lines;
};

struct Key {
    int code; // -1: whichever key carries `keysym`
    bool down;
    QString text; // the character the client's keymap reads, "-" for none
    QString keysym = {};
};

// The modifier keys the layout tables use.
inline Key levelThree(bool down)
{
    return {-1, down, QStringLiteral("-"), QStringLiteral("0xfe03")};
}
inline Key shift(bool down)
{
    return {kKeyLeftShift, down, QStringLiteral("-"), QStringLiteral("0xffe1")};
}

class WaylandInputCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        TavlinGlobal::resetAll();
        receiver = std::make_unique<ReceiverEmulatorThread>(TestSupport::uniqueLoopbackAddress());
        sender = receiver->call([](ReceiverEmulator &e) { return e.addComponent<RemoteInputSender>(quint16(0)); });
        ASSERT_TRUE(receiver->start());
        DynamicPortTable::setDynamicPort_52020(sender->port());
        device->mHostIp = receiver->address().toString();
        consent->given = true;
    }

    void TearDown() override
    {
        controller.reset();
        receiver.reset();
        DynamicPortTable::resetToDefaults();
        TavlinGlobal::resetAll();
    }

    void startController(const Platform::Linux::InputBackend &backend)
    {
        RemoteControllerServices services;
        services.injector = backend.injector;
        services.keyboardLayout = backend.keyboardLayout;
        services.store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
        services.consent = consent;
        services.timings.connectTimeoutMs = 2000;
        controller = std::make_unique<RemoteController>(device, services);
        controller->startController();
        ASSERT_TRUE(TestSupport::waitFor([&] { return sender->connectionCount() == 1; }));
    }

    void send(const QByteArray &records)
    {
        receiver->call([&](ReceiverEmulator &) { sender->sendNow(records); });
    }

    void expectKeys(ClientLog &client, const QList<Key> &expected, const char *what)
    {
        for (const Key &key : expected) {
            const QStringList line = client.next(QStringLiteral("key"));
            ASSERT_FALSE(line.isEmpty()) << what << ": no key event for " << key.code;
            if (key.code >= 0) {
                EXPECT_EQ(line.value(1).toInt(), key.code) << what;
            }
            if (!key.keysym.isEmpty()) {
                EXPECT_EQ(line.value(3), key.keysym) << what;
            }
            EXPECT_EQ(line.value(2).toInt(), key.down ? 1 : 0) << what;
            EXPECT_EQ(line.value(4), key.text) << what << " key " << key.code;
        }
    }

    // The pointer to a quarter of the window and to its middle, then a click
    // of each button. False (the case failed) when the pointer never moved
    // or a button's event never came.
    bool moveAndClick(ClientLog &client, QSizeF size)
    {
        send(rec(8, 2750) + rec(9, 8250));
        const QPointF quarter(size.width() * 0.25, size.height() * 0.75);
        if (!client.motionTo(quarter)) {
            ADD_FAILURE() << "no motion to " << quarter.x() << "," << quarter.y();
            return false;
        }
        send(rec(8, 5500) + rec(9, 5500));
        EXPECT_TRUE(client.motionTo(QPointF(size.width() / 2, size.height() / 2)));

        send(rec(5, 0x100) + rec(4, 0x100) + rec(5, 0x101) + rec(4, 0x101));
        const QList<std::pair<int, int>> buttons = {
            {kButtonLeft, 1}, {kButtonLeft, 0}, {kButtonRight, 1}, {kButtonRight, 0}};
        for (const auto &[code, state] : buttons) {
            const QStringList line = client.next(QStringLiteral("button"));
            if (line.isEmpty()) {
                ADD_FAILURE() << "no event for button " << code;
                return false;
            }
            EXPECT_EQ(line.value(1).toInt(), code);
            EXPECT_EQ(line.value(2).toInt(), state);
        }
        return true;
    }

    // One road, start to end: the pointer, both buttons, the wheel both
    // ways, a key, and characters of the German layout.
    void driveTheClient(const QByteArray &waylandDisplay)
    {
        ClientLog client;
        ASSERT_TRUE(client.start(waylandDisplay));
        const QStringList ready = client.next(QStringLiteral("ready"));
        ASSERT_EQ(ready.size(), 3) << "the test client did not map its window";
        const QSizeF size(ready[1].toInt(), ready[2].toInt());

        Platform::Linux::InputBackendOptions options;
        options.waylandDisplay = waylandDisplay;
        const Platform::Linux::InputBackend backend = Platform::Linux::makeInputBackend(options);
        ASSERT_TRUE(backend.injector->isTrusted());
        EXPECT_EQ(backend.injector->mainDisplayBounds(), QRectF(QPointF(0, 0), size));
        // The keyboard arrives with the injector's; its focus follows.
        ASSERT_FALSE(client.next(QStringLiteral("focus")).isEmpty());
        startController(backend);

        // Without the user's word nothing reaches the desktop.
        consent->given = false;
        send(rec(8, 2750) + rec(9, 8250) + rec(5, 0x100) + rec(4, 0x100) + rec(2, 0) + rec(1, 0));
        EXPECT_TRUE(client.collect(QStringLiteral("button"), 300).isEmpty());
        EXPECT_TRUE(client.collect(QStringLiteral("key"), 0).isEmpty());
        consent->given = true;

        if (!moveAndClick(client, size))
            return;

        // Ten pixels a click: 25 up is two clicks up, the rest waits.
        send(rec(10, -25));
        QStringList wheel = client.next(QStringLiteral("discrete"));
        EXPECT_EQ(wheel, (QStringList{QStringLiteral("discrete"), QStringLiteral("0"), QStringLiteral("-2")}));
        send(rec(10, 15));
        wheel = client.next(QStringLiteral("discrete"));
        EXPECT_EQ(wheel, (QStringList{QStringLiteral("discrete"), QStringLiteral("0"), QStringLiteral("1")}));
        send(rec(14, -10) + rec(10, 0));
        wheel = client.next(QStringLiteral("discrete"));
        EXPECT_EQ(wheel, (QStringList{QStringLiteral("discrete"), QStringLiteral("1"), QStringLiteral("-1")}));

        // The key at A's place, pressed and let go.
        send(rec(2, 0) + rec(1, 0));
        expectKeys(client, {{kKeyA, true, QStringLiteral("a")}, {kKeyA, false, QStringLiteral("a")}}, "key A");

        // Characters as the German layout types them: Z and Y trade places,
        // Ä has a key of its own, @ is AltGr+Q, a capital takes Shift.
        send(rec(13, 'z') + rec(13, 'y') + rec(13, 0xE4));
        expectKeys(client,
                   {{kKeyY, true, QStringLiteral("z")},
                    {kKeyY, false, QStringLiteral("z")},
                    {kKeyZ, true, QStringLiteral("y")},
                    {kKeyZ, false, QStringLiteral("y")},
                    {kKeyApostrophe, true, QStringLiteral("ä")},
                    {kKeyApostrophe, false, QStringLiteral("ä")}},
                   "plain characters");
        send(rec(13, '@') + rec(13, 'Z'));
        expectKeys(client,
                   {levelThree(true),
                    {kKeyQ, true, QStringLiteral("@")},
                    {kKeyQ, false, QStringLiteral("@")},
                    levelThree(false),
                    shift(true),
                    {kKeyY, true, QStringLiteral("Z")},
                    {kKeyY, false, QStringLiteral("Z")},
                    shift(false)},
                   "characters with modifiers");
    }

    std::unique_ptr<ReceiverEmulatorThread> receiver;
    RemoteInputSender *sender = nullptr;
    DevicePtr device = std::make_shared<Device>();
    std::shared_ptr<Platform::Fake::FakeRemoteInputConsent> consent =
        std::make_shared<Platform::Fake::FakeRemoteInputConsent>();
    std::unique_ptr<RemoteController> controller;
};

} // namespace WaylandInputTest
