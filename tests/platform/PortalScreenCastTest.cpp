/*
 * Checks the screen-capture path that runs through the desktop portal, from pure helpers up to the
 * whole capture. The first cases feed hand-painted pictures to frame conversion, cursor blending
 * and the frame pacer, with no bus. The rest publish a FakePortal on a private session bus and
 * drive PortalScreenCastSession through its ScreenCast and RemoteDesktop calls, checking the order
 * of calls, the options sent, the signals emitted and the session's closing.
 * PortalScreenCaptureAccess and PortalScreenSource are then checked over the same fake; they share
 * a PortalScreenCastGrant and a fake key-value store that keeps the restore token. A last case
 * checks which backend the session's environment selects.
 */
#include <QScopeGuard>
#include <QSignalSpy>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "FakePlatform.h"
#include "FakePortal.h"
#include "LinuxScreenCaptureAccess.h"
#include "Platform/LinuxDisplayPlatform.h"
#include "PortalFrameConversion.h"
#include "PortalFramePacing.h"
#include "PortalScreenCaptureAccess.h"
#include "PortalScreenCastSession.h"
#include "PortalScreenSource.h"
#include "PrivateSessionBus.h"
#include "TestSupport.h"

using namespace Platform::Linux;
using TestSupport::PrivateSessionBus;

namespace {

// ---------------------------------------------------------------------------
// Pictures

// A 3x2 picture whose pixel (x, y) has blue 10x+y, green 100+10x+y, red
// 200+10x+y, laid out in `format` with `stride` bytes a row (the padding
// filled with 0xEE, which must never show).
std::vector<uchar> paint(PortalPixelFormat format, int stride, int width = 3, int height = 2)
{
    // Every byte starts as 0xEE, so reading the padding through a wrong stride or offset yields
    // 0xEE and fails expectPixel.
    std::vector<uchar> bytes(size_t(stride) * size_t(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For example, pixel (2, 1) has blue 21, green 121 and red 221; alpha is 0x80 even in
            // the x formats, and for the 3x2 default every value stays below 256.
            const uchar b = uchar(10 * x + y), g = uchar(100 + 10 * x + y), r = uchar(200 + 10 * x + y), a = 0x80;
            uchar *p = bytes.data() + y * stride + x * 4;
            // Each case writes the same colour in its format's byte order, so every format
            // converted correctly yields the same BGRA bytes.
            switch (format) {
            case PortalPixelFormat::BGRx:
            case PortalPixelFormat::BGRA:
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = a;
                break;
            case PortalPixelFormat::RGBx:
            case PortalPixelFormat::RGBA:
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = a;
                break;
            case PortalPixelFormat::xRGB:
            case PortalPixelFormat::ARGB:
                p[0] = a;
                p[1] = r;
                p[2] = g;
                p[3] = b;
                break;
            case PortalPixelFormat::xBGR:
            case PortalPixelFormat::ABGR:
                p[0] = a;
                p[1] = b;
                p[2] = g;
                p[3] = r;
                break;
            }
        }
    }
    return bytes;
}

void expectPixel(const uchar *frame, int stride, int x, int y, int sourceX, int sourceY)
{
    // Only blue, green and red are compared, at bytes 0, 1 and 2 of the BGRA output; the alpha
    // byte is not checked.
    const uchar *p = frame + y * stride + x * 4;
    EXPECT_EQ(p[0], 10 * sourceX + sourceY) << x << "," << y;
    EXPECT_EQ(p[1], 100 + 10 * sourceX + sourceY) << x << "," << y;
    EXPECT_EQ(p[2], 200 + 10 * sourceX + sourceY) << x << "," << y;
}

} // namespace

TEST(PortalFrames, EveryLayoutBecomesBgraWithItsStrideAndCrop)
{
    for (PortalPixelFormat format : {PortalPixelFormat::BGRx, PortalPixelFormat::BGRA, PortalPixelFormat::RGBx,
                                     PortalPixelFormat::RGBA, PortalPixelFormat::xRGB, PortalPixelFormat::xBGR}) {
        SCOPED_TRACE(int(format));
        // Twenty bytes a row, of which three pixels take 12, leaves 8 bytes of padding.
        const int stride = 3 * 4 + 8; // rows padded
        const std::vector<uchar> bytes = paint(format, stride);
        // The empty crop means the picture carries none, so the whole picture is expected.
        PortalPicture picture{bytes.data(), bytes.size(), QSize(3, 2), stride, format, {}};

        const QRect whole = portalFrameArea(picture);
        ASSERT_EQ(whole, QRect(0, 0, 3, 2));
        // The output is packed: 12 bytes a row for three pixels.
        std::vector<uchar> frame(3 * 4 * 2, 0);
        ASSERT_TRUE(convertPortalPicture(picture, whole, frame.data(), 12));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                expectPixel(frame.data(), 12, x, y, x, y);

        // The crop region picks the part that is the screen.
        picture.crop = QRect(1, 1, 2, 1);
        // Crop (1, 1, 2, 1) lies inside 3x2 and is taken as it is; the output's first pixel is
        // source (1, 1), with blue 11.
        const QRect cropped = portalFrameArea(picture);
        ASSERT_EQ(cropped, QRect(1, 1, 2, 1));
        std::vector<uchar> part(2 * 4, 0);
        ASSERT_TRUE(convertPortalPicture(picture, cropped, part.data(), 8));
        expectPixel(part.data(), 8, 0, 0, 1, 1);
        expectPixel(part.data(), 8, 1, 0, 2, 1);
    }
}

TEST(PortalFrames, BuffersThatLieAboutTheirPictureAreSkipped)
{
    const std::vector<uchar> bytes = paint(PortalPixelFormat::BGRx, 12);
    PortalPicture picture{bytes.data(), bytes.size(), QSize(3, 2), 12, PortalPixelFormat::BGRx, {}};
    // A crop beyond the picture is no crop.
    picture.crop = QRect(2, 1, 5, 5);
    // Crop (2, 1, 5, 5) would reach x 7 and y 6 of a 3x2 picture, so the whole picture is used
    // instead.
    EXPECT_EQ(portalFrameArea(picture), QRect(0, 0, 3, 2));
    // No stride given: rows packed.
    picture.stride = 0;
    // With stride 0 a row is taken as 3*4 = 12 bytes, and the 24 bytes still hold both rows.
    EXPECT_EQ(portalFrameArea(picture), QRect(0, 0, 3, 2));

    // Too few bytes for the rows, a stride shorter than a row, no data.
    picture.bytes = bytes.size() - 1;
    EXPECT_TRUE(portalFrameArea(picture).isEmpty());
    picture.bytes = bytes.size();
    // Eight bytes a row is less than the 12 that three pixels need.
    picture.stride = 8;
    EXPECT_TRUE(portalFrameArea(picture).isEmpty());
    std::vector<uchar> frame(12 * 2);
    EXPECT_FALSE(convertPortalPicture(picture, QRect(0, 0, 3, 2), frame.data(), 12));
    picture.stride = 12;
    // Area (1, 1, 3, 2) would reach x 4 and y 3 of the 3x2 picture.
    EXPECT_FALSE(convertPortalPicture(picture, QRect(1, 1, 3, 2), frame.data(), 12)); // outside
    picture.data = nullptr;
    EXPECT_TRUE(portalFrameArea(picture).isEmpty());
}

TEST(PortalFrames, ThePointerFromMetadataIsBlendedAtItsHotspotAndClipped)
{
    // A 2x2 pointer: opaque white, half-transparent red (premultiplied),
    // transparent, opaque black; its hotspot at (1, 1).
    const uchar straight[] = {255, 255, 255, 255, /**/ 255, 0, 0, 128, /**/ 9, 9, 9, 0, /**/ 0, 0, 0, 255};
    // Straight alpha goes in, and premultiplied BGRA comes out in cursor.bgra, four bytes a pixel
    // in row order.
    PortalCursor cursor;
    ASSERT_TRUE(
        readPortalCursorImage(PortalPixelFormat::RGBA, straight, sizeof straight, QSize(2, 2), 8, false, &cursor));
    // Pixel 1 has red 255 at alpha 128, which premultiplies to 255*128/255 = 128, at BGRA byte 2
    // of that pixel.
    EXPECT_EQ(cursor.bgra[4 + 2], 128); // red, premultiplied
    // Pixel 2 has colour 9 with alpha 0; premultiplied, it is all zero.
    EXPECT_EQ(cursor.bgra[8 + 0], 0);   // the transparent pixel carries nothing
    cursor.visible = true;
    cursor.hotspot = QPoint(1, 1);

    // The frame shows the stream's area from (10, 20), 4x3 pixels of grey 100.
    const QRect area(10, 20, 4, 3);
    std::vector<uchar> frame(4 * 4 * 3, 100);
    // Subtracting the hotspot (1, 1) puts the image's corner at stream (10, 20), the area's own
    // corner.
    cursor.position = QPoint(11, 21); // image's corner at frame (0, 0)
    drawPortalCursor(cursor, area, frame.data(), 16);
    const auto px = [&](int x, int y, int c) { return int(frame[y * 16 + x * 4 + c]); };
    EXPECT_EQ(px(0, 0, 0), 255);
    // Premultiplied source-over gives 128 + 100*(255-128)/255 ≈ 128 + 49.8, and the expectation
    // fixes this at 178; blue is 0 + 49.8, fixed at 50.
    EXPECT_EQ(px(1, 0, 2), 128 + 50); // half red over grey
    EXPECT_EQ(px(1, 0, 0), 50);
    EXPECT_EQ(px(0, 1, 1), 100); // transparent: unchanged
    EXPECT_EQ(px(1, 1, 0), 0);
    EXPECT_EQ(px(2, 2, 0), 100); // beyond the image

    // Partly off the frame's top left: only the black pixel lands, at (0, 0).
    std::fill(frame.begin(), frame.end(), 100);
    // The corner is now at (9, 19), one pixel up and left of the frame, so only the image's
    // bottom-right pixel, opaque black, falls inside.
    cursor.position = QPoint(10, 20);
    drawPortalCursor(cursor, area, frame.data(), 16);
    EXPECT_EQ(px(0, 0, 0), 0);
    EXPECT_EQ(px(1, 0, 0), 100);
    // Hidden, or wholly outside: nothing.
    std::fill(frame.begin(), frame.end(), 100);
    cursor.position = QPoint(100, 100);
    // Far outside the 4x3 area, nothing is drawn.
    drawPortalCursor(cursor, area, frame.data(), 16);
    cursor.position = QPoint(11, 21);
    cursor.visible = false;
    // Back over the frame but hidden, still nothing is drawn.
    drawPortalCursor(cursor, area, frame.data(), 16);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uchar v) { return v == 100; }));

    // Images beyond their bytes or of absurd size are refused.
    EXPECT_FALSE(
        readPortalCursorImage(PortalPixelFormat::RGBA, straight, sizeof straight - 1, QSize(2, 2), 8, false, &cursor));
    EXPECT_FALSE(
        readPortalCursorImage(PortalPixelFormat::RGBA, straight, sizeof straight, QSize(4096, 1), 0, false, &cursor));
}

namespace {

// Runs the pacer as the capture does, on a clock of its own: pictures arrive
// at `arrivals` (microseconds), the newest one waits, and a timer hands it on
// when its time comes. Gives (hand-out, arrival) of each picture that went.
std::vector<std::pair<qint64, qint64>> pace(int fps, const std::vector<qint64> &arrivals)
{
    // One pacer for each run; it is told of every hand-out and sets later ready times from them.
    PortalFramePacer pacer(fps);
    std::vector<std::pair<qint64, qint64>> out;
    // -1 means no picture is waiting; only the newest picture ever waits, because each arrival
    // replaces it.
    qint64 waiting = -1;
    const auto handOut = [&](qint64 now) {
        out.emplace_back(now, waiting);
        pacer.handedOut(now);
        waiting = -1;
    };
    for (const qint64 arrival : arrivals) {
        // If the waiting picture's ready time passed by this arrival, the timer would have fired
        // at that time, so the picture goes then, before the new one takes its place.
        if (waiting >= 0 && pacer.readyAtUs(waiting) <= arrival)
            handOut(pacer.readyAtUs(waiting)); // the timer came first
        waiting = arrival;
        // A picture whose turn has already come goes on arrival, with no wait.
        if (pacer.readyAtUs(waiting) <= arrival)
            handOut(arrival);
    }
    // The last picture of a burst goes when its timer fires.
    if (waiting >= 0)
        handOut(pacer.readyAtUs(waiting));
    return out;
}

} // namespace

TEST(PortalFrames, PicturesOnTimeGoAtOnceAndTheAverageNeverPassesTheAskedRate)
{
    // 20 fps: a turn every 50 ms. A picture a little before its turn, or
    // after it, goes as it comes.
    auto out = pace(20, {0, 40000, 400000});
    ASSERT_EQ(out.size(), 3u);
    for (const auto &[handedOut, arrival] : out)
        EXPECT_EQ(handedOut, arrival);

    // One well before its turn waits, and is let go for a newer one that
    // comes in time; the last one of a burst still goes.
    out = pace(20, {0, 20000, 45000, 60000});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], std::make_pair(qint64(45000), qint64(45000)));
    EXPECT_EQ(out[2], std::make_pair(qint64(112500), qint64(60000)));

    // After a late hand-out the turns start from it: no burst to catch up.
    out = pace(20, {0, 400000, 420000});
    ASSERT_EQ(out.size(), 3u);
    // The late hand-out at 400000 restarts the turns, so 420000 waits until 400000 + 50000.
    EXPECT_EQ(out[2].first, 450000);

    // A desktop sending at 36 a second: every other one or so goes, on
    // arrival, at 20 a second.
    std::vector<qint64> arrivals;
    // Arrivals 27777 us apart make 36 a second; ten seconds of them at 20 a second should give
    // about 200 pictures.
    for (qint64 t = 0; t < 10000000; t += 27777)
        arrivals.push_back(t);
    out = pace(20, arrivals);
    EXPECT_GE(out.size(), 199u);
    EXPECT_LE(out.size(), 201u);
    for (const auto &[handedOut, arrival] : out)
        EXPECT_EQ(handedOut, arrival);

    // A picture every millisecond: 20 a second, never two within half a turn.
    arrivals.clear();
    // 10000 arrivals in ten seconds must still give about 200 pictures.
    for (qint64 t = 0; t < 10000000; t += 1000)
        arrivals.push_back(t);
    out = pace(20, arrivals);
    EXPECT_GE(out.size(), 199u);
    EXPECT_LE(out.size(), 202u);
    // No gap may fall below 25000 us, half of a 50000 us turn.
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_GE(out[i].first - out[i - 1].first, 25000) << i;

    // No rate asked: everything goes.
    EXPECT_EQ(pace(0, {0, 1, 2}).size(), 3u);
}

// ---------------------------------------------------------------------------
// The portal's conversation

namespace {

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a private bus the case is skipped. The fake is made here but not published,
        // because some cases need no portal on the bus.
        if (!TestSupport::requireBus(bus))
            GTEST_SKIP();
        portalConnection = bus.connect(QStringLiteral("fake-portal"));
        portal = std::make_unique<FakePortal>(portalConnection);
        client = bus.connect(QStringLiteral("portal-client"));
    }
    void TearDown() override
    {
        // Removes the fake's objects from its connection when SetUp got as far as making the fake.
        if (portal)
            portalConnection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QDBusConnection::UnregisterTree);
    }

    // A descriptor for OpenPipeWireRemote, and the end the test keeps.
    int socketPair()
    {
        int fds[2];
        // Returns -1 when no pair can be made; SOCK_CLOEXEC keeps the descriptors out of child
        // processes.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return -1;
        // The fake hands fds[0] to the client in its OpenPipeWireRemote reply; the fixture closes
        // its own copy when it is destroyed.
        portal->remoteFd = fds[0];
        m_fds.push_back(fds[0]);
        // The other end belongs to the test: bytes written to the client's descriptor come out
        // here, and closing this end leaves nothing behind the client's descriptor.
        return fds[1];
    }
    ~PortalTest() override
    {
        for (int fd : m_fds)
            ::close(fd);
    }

    // No real portal may start on it: the cases choose when there is one.
    PrivateSessionBus bus{PrivateSessionBus::Activation::None};
    QDBusConnection portalConnection{QStringLiteral("none")};
    QDBusConnection client{QStringLiteral("none")};
    std::unique_ptr<FakePortal> portal;

private:
    std::vector<int> m_fds;
};

} // namespace

TEST_F(PortalTest, AScreenCastIsGrantedWithItsStreamTokenAndPipeWireConnection)
{
    ASSERT_TRUE(portal->publish());
    const int kept = socketPair();
    ASSERT_GE(kept, 0);
    for (bool early : {false, true}) {
        SCOPED_TRACE(early ? "response before the reply" : "response after the reply");
        portal->calls.clear();
        // The portal's Response signal may arrive before or after the reply to the call that made
        // the request, and the session must reach started either way.
        portal->responseBeforeReply = early;
        PortalScreenCastSession session(client);
        QSignalSpy started(&session, &PortalScreenCastSession::started);
        QSignalSpy failed(&session, &PortalScreenCastSession::failed);
        PortalScreenCastSession::Options options;
        options.restoreToken = QStringLiteral("token-old");
        session.start(options);
        // Waits for either outcome, so a failure ends the wait and its message is printed.
        ASSERT_TRUE(TestSupport::waitFor([&] { return started.count() + failed.count() > 0; }));
        ASSERT_EQ(started.count(), 1) << (failed.isEmpty() ? "" : failed.first().at(1).toString().toStdString());

        // Exactly these four calls in this order, and no others.
        EXPECT_EQ(portal->members(), (QStringList{"ScreenCast.CreateSession", "ScreenCast.SelectSources",
                                                  "ScreenCast.Start", "ScreenCast.OpenPipeWireRemote"}));
        const QVariantMap select = portal->optionsOf(QStringLiteral("ScreenCast.SelectSources"));
        EXPECT_EQ(select.value("types").toUInt(), 1u);
        EXPECT_EQ(select.value("multiple").toBool(), false);
        EXPECT_EQ(select.value("cursor_mode").toUInt(), PortalScreenCastSession::kCursorEmbedded);
        // Persistence is asked for and the old token is sent; the fake answers with token-new,
        // which restoreToken() then reports.
        EXPECT_EQ(select.value("persist_mode").toUInt(), 2u);
        EXPECT_EQ(select.value("restore_token").toString(), "token-old");

        EXPECT_EQ(session.stream().nodeId, 57u);
        EXPECT_EQ(session.stream().size, QSize(1280, 800));
        EXPECT_EQ(session.restoreToken(), "token-new");
        EXPECT_EQ(session.sessionHandle().path(), portal->lastSession);
        // The descriptor is the portal's connection: what goes in comes out.
        const int fd = session.takePipeWireFd();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(session.takePipeWireFd(), -1);
        // A byte written to the session's descriptor comes out of the kept end, which shows it is
        // the fake's socket.
        ASSERT_EQ(::write(fd, "x", 1), 1);
        char c = 0;
        EXPECT_EQ(::read(kept, &c, 1), 1);
        ::close(fd);

        // Closing calls Close on the session's handle, which the fake records in closedPaths.
        session.close();
        EXPECT_TRUE(TestSupport::waitFor([&] { return portal->closedPaths.contains(portal->lastSession); }));
    }
    ::close(kept);
}

TEST_F(PortalTest, CursorModeFollowsWhatTheDesktopOffers)
{
    ASSERT_TRUE(portal->publish());
    struct Case {
        uint offered;
        bool showCursor;
        uint version;
        QVariant expected;
    };
    for (const Case &c :
         {Case{4, true, 4, 4u}, Case{1, true, 4, 1u}, Case{7, false, 4, 1u}, Case{7, true, 1, QVariant()}}) {
        SCOPED_TRACE(c.offered);
        portal->calls.clear();
        portal->cursorModes = c.offered;
        portal->version = c.version;
        // A refused Start ends each case with failed, after SelectSources has already been
        // recorded.
        portal->responses.insert(QStringLiteral("Start"), 1);
        PortalScreenCastSession session(client);
        QSignalSpy failed(&session, &PortalScreenCastSession::failed);
        PortalScreenCastSession::Options options;
        options.showCursor = c.showCursor;
        session.start(options);
        ASSERT_TRUE(TestSupport::waitFor([&] { return failed.count() == 1; }));
        const QVariantMap select = portal->optionsOf(QStringLiteral("ScreenCast.SelectSources"));
        EXPECT_EQ(select.value("cursor_mode"), c.expected);
        // Version 1 portals know neither cursors nor grants to keep.
        EXPECT_EQ(select.contains("persist_mode"), c.version >= 4);
    }
}

TEST_F(PortalTest, RefusalsAndFailuresEndTheRequestOnceAndCloseTheSession)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        PortalScreenCastSession::Failure failure;
    };
    // Each case pairs an arrangement of the fake with the Failure it must produce; an offer of
    // source types 2 ends in NoPortal, just like an absent portal.
    const QList<Case> cases = {
        {"no portal", [] {}, PortalScreenCastSession::Failure::NoPortal},
        {"no monitors", [&] { portal->sourceTypes = 2; }, PortalScreenCastSession::Failure::NoPortal},
        {"dialog refused", [&] { portal->responses.insert(QStringLiteral("Start"), 1); },
         PortalScreenCastSession::Failure::Refused},
        {"selection failed", [&] { portal->responses.insert(QStringLiteral("SelectSources"), 2); },
         PortalScreenCastSession::Failure::Failed},
        {"call refused",
         [&] {
             portal->errors.insert(QStringLiteral("Start"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
         },
         PortalScreenCastSession::Failure::Failed},
        {"no stream",
         [&] {
             portal->node = 0;
             portal->size = {};
             portal->errors.insert(QStringLiteral("OpenPipeWireRemote"),
                                   QStringLiteral("org.freedesktop.DBus.Error.Failed"));
         },
         PortalScreenCastSession::Failure::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for every case, so the previous case's responses and errors do not carry
        // over.
        portal = std::make_unique<FakePortal>(portalConnection);
        // Left unpublished, the portal is absent and the session must fail with NoPortal.
        if (std::string(c.name) != "no portal") {
            ASSERT_TRUE(portal->publish());
        }
        c.arrange();
        PortalScreenCastSession session(client);
        QSignalSpy started(&session, &PortalScreenCastSession::started);
        QSignalSpy failed(&session, &PortalScreenCastSession::failed);
        session.start({});
        ASSERT_TRUE(TestSupport::waitFor([&] { return failed.count() == 1; }));
        EXPECT_EQ(failed.first().at(0).value<PortalScreenCastSession::Failure>(), c.failure);
        EXPECT_FALSE(failed.first().at(1).toString().isEmpty());
        // When a session was created, the failure must also close it on the portal.
        if (!portal->lastSession.isEmpty()) {
            EXPECT_TRUE(TestSupport::waitFor([&] { return portal->closedPaths.contains(portal->lastSession); }));
        }
        // Spins the event loop a while so that any late signal would show: failed must stay at one
        // and started at zero.
        TestSupport::spin(50);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_EQ(started.count(), 0);
        // Unregisters and withdraws the fake, so the next case's fake can be published afresh.
        portalConnection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                          QDBusConnection::UnregisterTree);
        portal->withdraw();
    }
}

TEST_F(PortalTest, RemoteInputTakesTheRemoteDesktopRoadWithoutAGrantToKeep)
{
    ASSERT_TRUE(portal->publish());
    const int kept = socketPair();
    PortalScreenCastSession session(client);
    QSignalSpy started(&session, &PortalScreenCastSession::started);
    PortalScreenCastSession::Options options;
    // With remote input the session is created through RemoteDesktop, and screen sources are
    // selected on that same session.
    options.remoteInput = true;
    options.restoreToken = QStringLiteral("token-old");
    session.start(options);
    ASSERT_TRUE(TestSupport::waitFor([&] { return started.count() == 1; }));
    EXPECT_EQ(portal->members(),
              (QStringList{"RemoteDesktop.CreateSession", "RemoteDesktop.SelectDevices", "ScreenCast.SelectSources",
                           "RemoteDesktop.Start", "ScreenCast.OpenPipeWireRemote"}));
    // SelectDevices asks for types 3, and the session then reports the same 3 devices.
    EXPECT_EQ(portal->optionsOf(QStringLiteral("RemoteDesktop.SelectDevices")).value("types").toUInt(), 3u);
    const QVariantMap select = portal->optionsOf(QStringLiteral("ScreenCast.SelectSources"));
    // On this path the old token is not sent and no persistence is asked for.
    EXPECT_FALSE(select.contains("persist_mode"));
    EXPECT_FALSE(select.contains("restore_token"));
    EXPECT_EQ(session.devices(), 3u);
    EXPECT_EQ(session.sessionHandle().path(), portal->lastSession);
    EXPECT_EQ(session.stream().nodeId, 57u);
    ::close(kept);

    // A desktop without a remote desktop (wlroots' portal) still casts.
    portal->calls.clear();
    // The fake now offers no device types, so the session falls back to a plain ScreenCast session
    // and reports devices 0.
    portal->deviceTypes = 0;
    const int keptAgain = socketPair();
    PortalScreenCastSession screenOnly(client);
    QSignalSpy startedAgain(&screenOnly, &PortalScreenCastSession::started);
    screenOnly.start(options);
    ASSERT_TRUE(TestSupport::waitFor([&] { return startedAgain.count() == 1; }));
    EXPECT_EQ(portal->members(), (QStringList{"ScreenCast.CreateSession", "ScreenCast.SelectSources",
                                              "ScreenCast.Start", "ScreenCast.OpenPipeWireRemote"}));
    EXPECT_EQ(screenOnly.devices(), 0u);
    ::close(keptAgain);
}

TEST_F(PortalTest, TheDesktopEndingTheSessionOrThePortalGoingIsReported)
{
    for (bool portalGoes : {false, true}) {
        SCOPED_TRACE(portalGoes ? "portal goes" : "session closed");
        portal = std::make_unique<FakePortal>(portalConnection);
        ASSERT_TRUE(portal->publish());
        const int kept = socketPair();
        PortalScreenCastSession session(client);
        QSignalSpy started(&session, &PortalScreenCastSession::started);
        QSignalSpy closed(&session, &PortalScreenCastSession::closed);
        session.start({});
        ASSERT_TRUE(TestSupport::waitFor([&] { return started.count() == 1; }));
        // Either the fake leaves the bus or it signals the session's close; either way, closed
        // must be emitted once.
        if (portalGoes)
            portal->withdraw();
        else
            portal->closeSession();
        ASSERT_TRUE(TestSupport::waitFor([&] { return closed.count() == 1; }));
        EXPECT_FALSE(session.isStarted() && closed.isEmpty());
        // Cleanup for the next round: unregister the objects, and withdraw the fake if this round
        // has not already done so.
        portalConnection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                          QDBusConnection::UnregisterTree);
        if (!portalGoes)
            portal->withdraw();
        ::close(kept);
    }
}

// ---------------------------------------------------------------------------
// The permission and the capture over the fake portal

TEST_F(PortalTest, PermissionFollowsThePortalPipeWireAndTheUsersLastAnswer)
{
    // The store is shared by every grant here, so a token written through one grant is seen by the
    // next.
    auto store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    std::atomic<bool> pipeWire{true};
    {
        // No portal on the bus.
        auto grant = std::make_shared<PortalScreenCastGrant>(store);
        PortalScreenCaptureAccess access(grant, client, [&] { return pipeWire.load(); });
        // With no portal on the bus the grant settles on Missing, recording is refused, and a
        // source will not start.
        ASSERT_TRUE(TestSupport::waitFor([&] { return grant->offer() == PortalScreenCastGrant::Offer::Missing; }));
        EXPECT_FALSE(access.canRecordScreen());
        PortalScreenSource source(grant, client);
        EXPECT_FALSE(source.start(
            {}, [](Platform::VideoFramePtr) {}, [](const QString &) {}));
    }
    ASSERT_TRUE(portal->publish());
    auto grant = std::make_shared<PortalScreenCastGrant>(store);
    PortalScreenCaptureAccess access(grant, client, [&] { return pipeWire.load(); });
    // Once the fake is published the offer is Offered; recording then depends on the PipeWire
    // check alone, with NoDisplay as the refusal when that check fails.
    ASSERT_TRUE(TestSupport::waitFor([&] { return grant->offer() == PortalScreenCastGrant::Offer::Offered; }));
    EXPECT_TRUE(access.canRecordScreen());
    EXPECT_EQ(access.refusal(), Platform::CaptureRefusal::None);
    pipeWire = false;
    EXPECT_FALSE(access.canRecordScreen());
    EXPECT_EQ(access.refusal(), Platform::CaptureRefusal::NoDisplay);
    pipeWire = true;

    // A refused dialog: the cast fails, the grant is forgotten, and the
    // permission says no until it is asked for again.
    store->setValue(kScreenCastRestoreTokenKey, QStringLiteral("token-old"));
    portal->responses.insert(QStringLiteral("Start"), 1);
    PortalScreenSource source(grant, client);
    std::atomic<int> failures{0};
    std::atomic<int> frames{0};
    ASSERT_TRUE(source.start(
        {}, [&](Platform::VideoFramePtr) { ++frames; }, [&](const QString &) { ++failures; }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return failures.load() == 1; }));
    EXPECT_EQ(portal->optionsOf(QStringLiteral("ScreenCast.SelectSources")).value("restore_token").toString(),
              "token-old");
    EXPECT_TRUE(grant->refused());
    // The refusal removes the stored token and marks the grant refused.
    EXPECT_FALSE(store->contains(kScreenCastRestoreTokenKey));
    EXPECT_FALSE(access.canRecordScreen());
    // The casting screen names the refused share, not a missing display.
    EXPECT_EQ(access.refusal(), Platform::CaptureRefusal::PortalRefused);
    source.stop();
    EXPECT_FALSE(source.isRunning());
    // Asking again lifts the refusal at once.
    access.requestAccess();
    EXPECT_TRUE(access.canRecordScreen());
    // The refused cast delivered no frame.
    EXPECT_EQ(frames.load(), 0);
}

TEST_F(PortalTest, ACaptureWhosePipeWireOrSessionEndsFailsOnceAndStopsQuietly)
{
    ASSERT_TRUE(portal->publish());
    auto store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    // Road 0 is a plain cast whose PipeWire end closes; road 1 uses remote input and is ended by
    // the desktop; road 2 is stopped while the dialog is still up.
    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(road);
        portal->calls.clear();
        portal->closedPaths.clear();
        // Start's response is reset each round, so only road 2 holds the dialog open.
        portal->responses.remove(QStringLiteral("Start"));
        if (road == 2)
            portal->responses.insert(QStringLiteral("Start"), -1); // the dialog stays up
        const int kept = socketPair();
        auto grant = std::make_shared<PortalScreenCastGrant>(store);
        // Remote input rides on the session the desktop ends.
        std::mutex sessionMutex;
        QList<PortalScreenCastGrant::LiveSession> told;
        grant->setRemoteInputWanted(road == 1);
        // Each LiveSession the grant announces is appended under sessionMutex, which the checks
        // below also take.
        grant->setSessionObserver([&](const PortalScreenCastGrant::LiveSession &session) {
            std::lock_guard lock(sessionMutex);
            told.append(session);
        });
        PortalScreenSource source(grant, client);
        // Before any stream: the commonest monitor.
        EXPECT_EQ(source.mainDisplayBounds(), QRect(0, 0, 1920, 1080));
        std::mutex mutex;
        QStringList reasons;
        ASSERT_TRUE(source.start(
            {}, [](Platform::VideoFramePtr) {},
            [&](const QString &reason) {
                std::lock_guard lock(mutex);
                reasons.append(reason);
            }));
        const auto reasonCount = [&] {
            std::lock_guard lock(mutex);
            return reasons.size();
        };
        if (road == 2) {
            // The user has not answered yet: stopping takes the dialog away.
            ASSERT_TRUE(TestSupport::waitFor([&] { return portal->members().contains("ScreenCast.Start"); }));
            // Stopping before the user answers closes the session on the portal and reports no
            // failure.
            source.stop();
            EXPECT_TRUE(TestSupport::waitFor([&] { return !portal->closedPaths.isEmpty(); }));
            EXPECT_EQ(reasonCount(), 0);
            ::close(kept);
            continue;
        }
        ASSERT_TRUE(TestSupport::waitFor([&] { return portal->members().contains("ScreenCast.OpenPipeWireRemote"); }));
        // The grant is kept for the next cast, with the stream's size.
        if (road == 0) {
            // Road 0 stores the token-new the fake returns; road 1 asks for remote input, which
            // keeps no grant.
            ASSERT_TRUE(TestSupport::waitFor(
                [&] { return store->value(kScreenCastRestoreTokenKey).toString() == "token-new"; }));
        }
        // Once the stream is known, its 1280x800 replaces the default bounds.
        ASSERT_TRUE(TestSupport::waitFor([&] { return source.mainDisplayBounds() == QRect(0, 0, 1280, 800); }));
        if (road == 1) {
            EXPECT_TRUE(portal->members().contains("RemoteDesktop.Start"));
            std::lock_guard lock(sessionMutex);
            // The observer has been told exactly once: a live session with the portal's handle,
            // node 57 and 3 devices.
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].live);
            EXPECT_EQ(told[0].handle.path(), portal->lastSession);
            EXPECT_EQ(told[0].nodeId, 57u);
            EXPECT_EQ(told[0].devices, 3u);
        }
        if (road == 0)
            ::close(kept); // no PipeWire behind the descriptor
        else
            portal->closeSession(); // the user stops sharing
        // Either ending must produce one failure reason; the spin then checks that no second one
        // follows.
        ASSERT_TRUE(TestSupport::waitFor([&] { return reasonCount() >= 1; }));
        TestSupport::spin(100);
        EXPECT_EQ(reasonCount(), 1);
        EXPECT_FALSE(source.isRunning());
        source.stop();
        {
            std::lock_guard lock(sessionMutex);
            // Ending the cast tells the observer a second time, now with a session that is no
            // longer live.
            ASSERT_EQ(told.size(), 2);
            EXPECT_FALSE(told[1].live);
        }
        // Road 1 kept its end open until the session had ended.
        if (road == 1)
            ::close(kept);
    }
}

TEST(ScreenCaptureRoad, WaylandSessionsTakeThePortalAndOthersX11)
{
    const QByteArray savedType = qgetenv("XDG_SESSION_TYPE");
    const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
    // Puts both variables back as they were, unsetting any that was absent.
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, value] :
             {std::pair{"XDG_SESSION_TYPE", savedType}, std::pair{"WAYLAND_DISPLAY", savedDisplay}}) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    });
    // A bus that starts no real portal: the road is chosen before it answers.
    PrivateSessionBus bus{PrivateSessionBus::Activation::None};
    // Without a bus the case returns early and counts as passed, not skipped.
    if (!TestSupport::requireBus(bus))
        return;
    const QDBusConnection connection = bus.connect(QStringLiteral("road"));
    auto store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
    // An x11 session type with no Wayland display takes the X11 access, and its source is not the
    // portal's.
    ScreenCaptureBackend x11 = makeScreenCaptureBackend(store, connection);
    EXPECT_NE(dynamic_cast<X11ScreenCaptureAccess *>(x11.access.get()), nullptr);
    EXPECT_EQ(dynamic_cast<PortalScreenSource *>(x11.makeSource().get()), nullptr);

    // Either marker alone picks the portal: XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set while
    // the type is tty.
    for (const auto &[name, value] :
         {std::pair{"XDG_SESSION_TYPE", "wayland"}, std::pair{"WAYLAND_DISPLAY", "wayland-9"}}) {
        SCOPED_TRACE(name);
        // tty first, so that in the second round only WAYLAND_DISPLAY marks Wayland.
        qputenv("XDG_SESSION_TYPE", "tty");
        qputenv(name, value);
        ScreenCaptureBackend wayland = makeScreenCaptureBackend(store, connection);
        EXPECT_NE(dynamic_cast<PortalScreenCaptureAccess *>(wayland.access.get()), nullptr);
        EXPECT_NE(dynamic_cast<PortalScreenSource *>(wayland.makeSource().get()), nullptr);
        // Unset so that no round leaves WAYLAND_DISPLAY behind.
        qunsetenv("WAYLAND_DISPLAY");
    }
}
