// The Wayland road end to end, on the headless GNOME compositor of the test
// run: the desktop portal asks its dialog (answered by the suite's answerer
// through mutter's remote-desktop interface), the picture comes through
// PipeWire, is coded by the cast's video sender and decoded by the receiver
// emulator, whose pictures must carry the changing numbers the suite's
// client paints. Then the refused dialog, and a stream the desktop takes
// back. The compositor is one for the whole run: the suite's cases hold it
// one at a time (a ctest resource lock).

#include <QDBusConnection>
#include <QDBusError>
#include <QSet>
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "Mirror/MediaThread.h"
#include "Mirror/VideoSenderBase.h"
#include "Mirror/VideoSizing.h"
#include "Platform/LinuxPlatform.h"
#include "PortalScreenCaptureAccess.h"
#include "PortalScreenSource.h"
#include "TestSupport.h"
#include "VideoTestTools.h"
#include "WaylandDesktop.h"

using Platform::Linux::PortalScreenCaptureAccess;
using Platform::Linux::PortalScreenCastGrant;
using Platform::Linux::PortalScreenSource;
using WaylandTest::ConsentAnswer;
using WaylandTest::StampClient;

namespace {

class WaylandCast : public VideoReceiverTest {
protected:
    void SetUp() override
    {
        if (!WaylandTest::requireDesktop(desktop)) {
            // Under CI the missing compositor is a failure: nothing else runs.
            if (HasFailure())
                FAIL();
            GTEST_SKIP();
        }
        VideoReceiverTest::SetUp();
        bus = std::make_unique<QDBusConnection>(desktop.bus(QStringLiteral("wayland-cast")));
        ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
        grant = std::make_shared<PortalScreenCastGrant>(store);
        ASSERT_TRUE(client.start()) << client.log();
    }

    void TearDown() override
    {
        VideoReceiverTest::TearDown();
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("wayland-cast"));
    }

    void startCast(Road road)
    {
        TavlinGlobal::setMacCpuChipBrand(road == Road::Apple ? QStringLiteral("Apple") : QStringLiteral("Intel"));
        VideoSenderServices s;
        s.makeScreenSource = [this] { return std::make_unique<PortalScreenSource>(grant, *bus); };
        s.makeEncoder = [] { return Platform::Linux::makeH264Encoder(); };
        sender = makeVideoSenderForCpuBrand(device, s, media);
        sender->setMonitorCallback([this](qint32 status) { statuses.append(status); });
        sender->startMrror();
    }

    // The numbers of the decoded pictures seen until `count` different ones
    // came (a number read twice alike, so that a picture decoded between two
    // reads does not count).
    QSet<int> stampsSeen(int count, int timeoutMs = 60000)
    {
        QSet<int> seen;
        TestSupport::waitFor(
            [&] {
                const QSize size = receiver->decodedSize();
                const int stamp = WaylandTest::stampOf(*receiver, size);
                if (stamp >= 0 && stamp == WaylandTest::stampOf(*receiver, size))
                    seen.insert(stamp);
                return seen.size() >= count || !statuses.isEmpty();
            },
            timeoutMs);
        return seen;
    }

    void restartReceiver()
    {
        receiver = std::make_unique<VideoReceiver>(address);
        ASSERT_TRUE(receiver->start());
    }

    WaylandTest::Desktop desktop;
    std::unique_ptr<QDBusConnection> bus;
    std::shared_ptr<Platform::Fake::FakeKeyValueStore> store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    std::shared_ptr<PortalScreenCastGrant> grant;
    StampClient client{desktop};
    QList<qint32> statuses;
};

} // namespace

// The first cast asks (and is granted, with "Remember this selection" on);
// the second, on the other road, starts from the kept token without a dialog.
TEST_F(WaylandCast, EachRoadCastsTheDesktopThroughThePortalAndTheGrantIsAskedOnce)
{
    for (Road road : {Road::Intel, Road::Apple}) {
        SCOPED_TRACE(roadName(road));
        const bool first = road == Road::Intel;
        ConsentAnswer answer(desktop);
        if (first) {
            ASSERT_TRUE(answer.start(QStringLiteral("share")));
        }
        startCast(road);
        const QSet<int> stamps = stampsSeen(3);
        EXPECT_GE(stamps.size(), 3) << "stamps seen: " << stamps.size() << "\n" << answer.log() << client.log();
        EXPECT_TRUE(statuses.isEmpty());
        EXPECT_EQ(receiver->decodeErrors(), 0);
        EXPECT_TRUE(receiver->headerErrors().isEmpty());
        // The encoder's size follows the stream's (the monitor's 1920x1080).
        EXPECT_EQ(grant->streamSize(), QSize(1920, 1080));
        EXPECT_EQ(receiver->decodedSize(), VideoSizing::startSize(QSize(1920, 1080), road == Road::Apple ? 8 : 2));
        if (first) {
            EXPECT_TRUE(answer.waitForExit(10000));
            EXPECT_TRUE(answer.succeeded()) << answer.log();
            EXPECT_FALSE(grant->restoreToken().isEmpty());
        }
        sender->stopMirror();
        ASSERT_TRUE(TestSupport::waitFor([&] { return !sender->isBusy(); }));
        sender.reset();
        restartReceiver();
    }
    EXPECT_FALSE(grant->refused());
}

TEST_F(WaylandCast, ARefusedDialogIsTheNoPermissionRoad)
{
    PortalScreenCaptureAccess access(grant, *bus, [] { return true; });
    ConsentAnswer answer(desktop);
    ASSERT_TRUE(answer.start(QStringLiteral("refuse")));
    startCast(Road::Intel);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !statuses.isEmpty(); }, 60000)) << answer.log();
    TestSupport::spin(200); // for a second status that must not come
    EXPECT_EQ(statuses, QList<qint32>{VideoSenderBase::kStatusOther});
    EXPECT_TRUE(answer.waitForExit(10000));
    EXPECT_TRUE(answer.succeeded()) << answer.log();
    EXPECT_TRUE(grant->refused());
    EXPECT_FALSE(access.canRecordScreen());
    EXPECT_TRUE(grant->restoreToken().isEmpty());
    EXPECT_EQ(receiver->decodedFrames(), 0);
    // Asking again lets the next cast put the question again.
    access.requestAccess();
    EXPECT_FALSE(grant->refused());
}

TEST_F(WaylandCast, AStreamTheDesktopTakesBackEndsTheCastAsACaptureFailure)
{
    ConsentAnswer answer(desktop);
    ASSERT_TRUE(answer.start(QStringLiteral("share")));
    startCast(Road::Intel);
    ASSERT_GE(stampsSeen(2).size(), 2) << answer.log();
    ASSERT_TRUE(answer.waitForExit(10000));
    ASSERT_GE(desktop.endCompositorStreams(), 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !statuses.isEmpty(); }, 30000));
    TestSupport::spin(200); // for a second status that must not come
    EXPECT_EQ(statuses, QList<qint32>{VideoSenderBase::kStatusOther});
    EXPECT_FALSE(sender->isCapturing());
    EXPECT_TRUE(TestSupport::waitFor([&] { return !receiver->isConnected(); }));
}
