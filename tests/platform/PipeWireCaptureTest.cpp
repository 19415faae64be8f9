// The portal capture's PipeWire side against a real PipeWire server and
// WirePlumber of the test's own: a video source made here plays the
// desktop's stream, the fake portal hands out a connection to that server.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "FakePlatform.h"
#include "FakePortal.h"
#include "PortalScreenSource.h"
#include "PrivateSessionBus.h"
#include "TestSupport.h"

using namespace Platform::Linux;
using TestSupport::PrivateSessionBus;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kStride = kWidth * 4 + 32; // rows padded, as desktops may do

// PipeWire and WirePlumber in a runtime folder, home and bus of their own.
class PrivatePipeWire {
public:
    explicit PrivatePipeWire(const QString &busAddress)
    {
        const QString pipewire = QStandardPaths::findExecutable(QStringLiteral("pipewire"));
        const QString wireplumber = QStandardPaths::findExecutable(QStringLiteral("wireplumber"));
        if (pipewire.isEmpty() || wireplumber.isEmpty() || !m_dir.isValid())
            return;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            env.insert(QString::fromLatin1(name), path);
        }
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath("no-bus"));
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (QProcess *p : {&m_server, &m_manager}) {
            p->setProcessEnvironment(env);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
        }
        m_server.start(pipewire, {});
        if (!TestSupport::waitFor([&] { return QFileInfo(socketPath()).exists(); }, 10000))
            return;
        m_manager.start(wireplumber, {});
        m_ready = m_manager.waitForStarted(10000);
    }
    ~PrivatePipeWire()
    {
        for (QProcess *p : {&m_manager, &m_server}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    bool ready() const { return m_ready; }
    QString runtimeDir() const { return m_dir.filePath(QStringLiteral("XDG_RUNTIME_DIR")); }
    QString socketPath() const { return runtimeDir() + QStringLiteral("/pipewire-0"); }

    // A new connection to the server, as the portal's OpenPipeWireRemote gives.
    int connect() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath().toLocal8Bit();
        if (fd < 0 || size_t(path.size()) >= sizeof(address.sun_path))
            return -1;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_manager;
    bool m_ready = false;
};

// A video source node that paints a picture on request: red carries the
// picture's stamp, green the column, blue the row, in RGBx (or BGRx) with
// padded rows.
class VideoProducer {
public:
    ~VideoProducer() { stop(); }

    bool start(const QString &socketPath)
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("test-producer", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        if (!m_context || pw_thread_loop_start(m_loop) < 0)
            return false;
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect(
            m_context, pw_properties_new(PW_KEY_REMOTE_NAME, socketPath.toLocal8Bit().constData(), nullptr), 0);
        if (m_core) {
            m_stream = pw_stream_new(m_core, "test screen",
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                       PW_KEY_MEDIA_CATEGORY, "Source", nullptr));
        }
        if (m_stream) {
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.param_changed = [](void *data, uint32_t id, const spa_pod *param) {
                    static_cast<VideoProducer *>(data)->paramChanged(id, param);
                };
                e.process = [](void *data) { static_cast<VideoProducer *>(data)->process(); };
                e.add_buffer = [](void *data, pw_buffer *b) { static_cast<VideoProducer *>(data)->addBuffer(b); };
                e.remove_buffer = [](void *, pw_buffer *b) { removeBuffer(b); };
                return e;
            }();
            pw_stream_add_listener(m_stream, &m_listener, &events, this);
            uint8_t buffer[512];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            spa_rectangle size{kWidth, kHeight};
            spa_fraction rate{0, 1};
            spa_pod_frame object;
            spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
            spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                                SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                                SPA_POD_Id(bgrx ? SPA_VIDEO_FORMAT_BGRx : SPA_VIDEO_FORMAT_RGBx), SPA_FORMAT_VIDEO_size,
                                SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
            // As a compositor does: any highest rate up to its refresh rate.
            if (highestRateOffered > 0) {
                spa_fraction highest{uint32_t(highestRateOffered), 1}, lowest{1, 1};
                spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_maxFramerate,
                                    SPA_POD_CHOICE_RANGE_Fraction(&highest, &lowest, &highest), 0);
            }
            const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_pop(&b, &object))};
            pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                                              (bgrx ? PW_STREAM_FLAG_ALLOC_BUFFERS : 0)),
                              params, 1);
        }
        pw_thread_loop_unlock(m_loop);
        return m_stream != nullptr;
    }

    uint32_t nodeId()
    {
        pw_thread_loop_lock(m_loop);
        const uint32_t id = pw_stream_get_node_id(m_stream);
        pw_thread_loop_unlock(m_loop);
        return id;
    }

    // Paints the picture `stamp` into the next buffer, when one is free and
    // the graph runs; true once a buffer carries it. Each call runs the
    // graph once, which also moves the painted buffer on and takes back one
    // that the capture has given back.
    bool paint(int stamp)
    {
        pw_thread_loop_lock(m_loop);
        m_stamp = stamp;
        pw_stream_trigger_process(m_stream);
        const bool painted = m_painted == stamp;
        pw_thread_loop_unlock(m_loop);
        return painted;
    }

    void stop()
    {
        if (!m_loop)
            return;
        pw_thread_loop_stop(m_loop);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        if (m_context)
            pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
        m_loop = nullptr;
    }

private:
    void paramChanged(uint32_t id, const spa_pod *param)
    {
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) >= 0 && info.max_framerate.denom > 0)
            highestRateAgreed = int(info.max_framerate.num / info.max_framerate.denom);
        const int buffers = bgrx ? 10 : 6;
        uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(buffers, 2, buffers + 2), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(kStride * kHeight), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(kStride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)))};
        pw_stream_update_params(m_stream, params, 1);
    }

    // As GNOME's compositor does: each buffer a memory file of its own.
    void addBuffer(pw_buffer *b)
    {
        if (!bgrx || b->buffer->n_datas < 1)
            return;
        spa_data &d = b->buffer->datas[0];
        const size_t bytes = size_t(kStride) * kHeight;
        const int fd = memfd_create("test-screen", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(shortFiles ? bytes / 2 : bytes)) < 0)
            return;
        // Short files are painted in memory of the producer's own, which the
        // capture never sees.
        void *pixels = shortFiles ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            ::close(fd);
            return;
        }
        d.type = SPA_DATA_MemFd;
        d.flags = SPA_DATA_FLAG_READWRITE;
        d.fd = fd;
        d.mapoffset = 0;
        d.maxsize = uint32_t(bytes);
        d.data = pixels;
    }

    static void removeBuffer(pw_buffer *b)
    {
        spa_data &d = b->buffer->datas[0];
        if (d.type != SPA_DATA_MemFd || d.fd < 0)
            return;
        munmap(d.data, d.maxsize);
        ::close(int(d.fd));
        d.fd = -1;
        d.data = nullptr;
    }

    void process()
    {
        if (m_painted == m_stamp)
            return;
        pw_buffer *b = pw_stream_dequeue_buffer(m_stream);
        if (!b)
            return;
        spa_data &d = b->buffer->datas[0];
        if (d.data && d.maxsize >= uint32_t(kStride * kHeight)) {
            auto *pixels = static_cast<uchar *>(d.data);
            std::memset(pixels, 0xEE, size_t(kStride) * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    uchar *p = pixels + y * kStride + x * 4;
                    p[bgrx ? 2 : 0] = uchar(m_stamp);
                    p[1] = uchar(x);
                    p[bgrx ? 0 : 2] = uchar(y);
                    p[3] = 0x55;
                }
            }
            d.chunk->offset = 0;
            d.chunk->stride = kStride;
            d.chunk->size = uint32_t(kStride * kHeight);
            m_painted = m_stamp;
        }
        pw_stream_queue_buffer(m_stream, b);
    }

public:
    int highestRateOffered = 0;             // set before start(); 0: none offered
    bool bgrx = false;                      // set before start(): BGRx in buffers of its own
    bool shortFiles = false;                // with bgrx: each buffer's file half the size it claims
    std::atomic<int> highestRateAgreed{-1}; // the format's highest rate once agreed

private:
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    spa_hook m_listener{};
    int m_stamp = 0;
    int m_painted = 0;
};

// The stamp of a frame as the source hands it over (BGRx: red third), or -1
// when a pixel is not where the producer painted it.
int stampOf(const Platform::VideoFrame &frame)
{
    if (frame.width != kWidth || frame.height != kHeight)
        return -1;
    const int stamp = frame.data[2];
    for (int y = 0; y < kHeight; y += 7) {
        for (int x = 0; x < kWidth; x += 5) {
            const uchar *p = frame.data + y * frame.stride + x * 4;
            if (p[0] != y || p[1] != x || p[2] != stamp)
                return -1;
        }
    }
    return stamp;
}

} // namespace

// A PipeWire server with the test's video source as the desktop's stream,
// and the fake portal handing out a connection to it.
class PipeWireCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::requireBus(bus))
            return;
        server = std::make_unique<PrivatePipeWire>(bus.address);
        if (!TestSupport::requireFacility("PipeWire and WirePlumber", server->ready()))
            return;
        ASSERT_TRUE(producer.start(server->socketPath()));
        ASSERT_TRUE(TestSupport::waitFor([&] { return producer.nodeId() != PW_ID_ANY; }));

        portalConnection.emplace(bus.connect(QStringLiteral("fake-portal")));
        portal = std::make_unique<FakePortal>(*portalConnection);
        portal->node = producer.nodeId();
        portal->size = {kWidth, kHeight};
        portal->remoteFd = server->connect();
        ASSERT_GE(portal->remoteFd, 0);
        ASSERT_TRUE(portal->publish());
        ready = true;
    }

    void TearDown() override
    {
        if (portalConnection)
            portalConnection->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                               QDBusConnection::UnregisterTree);
    }

    PrivateSessionBus bus{PrivateSessionBus::Activation::None};
    std::unique_ptr<PrivatePipeWire> server;
    VideoProducer producer;
    std::optional<QDBusConnection> portalConnection;
    std::unique_ptr<FakePortal> portal;
    std::shared_ptr<PortalScreenCastGrant> grant =
        std::make_shared<PortalScreenCastGrant>(std::make_shared<Platform::Fake::FakeKeyValueStore>());
    bool ready = false;
};

TEST_F(PipeWireCapture, NewestPictureWithinTheBoundThenTheStreamsEndFailsTheCaptureOnce)
{
    if (!ready)
        return;
    PortalScreenSource source(grant, bus.connect(QStringLiteral("capture")));
    std::mutex mutex;
    QList<Platform::VideoFramePtr> held;
    QList<int> stamps;
    QStringList failures;
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return stamps.size();
    };
    Platform::ScreenCaptureOptions options;
    options.maxFramesHeld = 2;
    ASSERT_TRUE(source.start(
        options,
        [&](Platform::VideoFramePtr frame) {
            std::lock_guard lock(mutex);
            stamps.append(stampOf(*frame));
            held.append(frame);
        },
        [&](const QString &reason) {
            std::lock_guard lock(mutex);
            failures.append(reason);
        }));

    // The link comes up on its own time: paint until a picture arrives,
    // then start afresh with nothing held.
    int warmUp = 0;
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
            producer.paint(1 + warmUp++ % 100);
            return count() > 0;
        },
        15000));
    TestSupport::spin(300);
    {
        std::lock_guard lock(mutex);
        EXPECT_GE(stamps.first(), 1); // RGBx with padded rows read right
        held.clear();
        stamps.clear();
    }
    const auto paint = [&](int stamp) { return TestSupport::waitFor([&] { return producer.paint(stamp); }); };
    const auto stampsNow = [&] {
        std::lock_guard lock(mutex);
        return stamps;
    };
    // Pictures reach the capture a graph cycle after they are painted.
    int stamp = 200;
    while (count() < 2 && stamp < 240) {
        ASSERT_TRUE(paint(++stamp));
        TestSupport::waitFor([&] { return count() >= 2; }, 100);
    }
    ASSERT_EQ(count(), 2);

    // Downstream holds its bound: new pictures wait, and only the newest
    // one that came meanwhile follows the release of a frame.
    const int held2 = stampsNow().last();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(paint(++stamp));
        TestSupport::spin(50);
    }
    TestSupport::spin(200);
    EXPECT_EQ(count(), 2);
    {
        std::lock_guard lock(mutex);
        held.removeFirst();
    }
    ASSERT_TRUE(TestSupport::waitFor([&] { return count() == 3; }));
    TestSupport::spin(100);
    const QList<int> seen = stampsNow();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_GT(seen[0], 0); // the last of the warm-up may come first
    EXPECT_LT(seen[0], seen[1]);
    EXPECT_EQ(seen[1], held2);
    EXPECT_GT(seen[2], held2 + 1); // not the first of those that waited
    EXPECT_LE(seen[2], stamp);
    EXPECT_EQ(grant->streamSize(), QSize(kWidth, kHeight));

    // The desktop's node goes away, with a picture still waiting for room
    // (the stream takes its buffer back): the capture fails, once.
    ASSERT_TRUE(paint(++stamp));
    ASSERT_TRUE(paint(++stamp));
    TestSupport::spin(100);
    EXPECT_EQ(count(), 3);
    producer.stop();
    ASSERT_TRUE(TestSupport::waitFor([&] {
        std::lock_guard lock(mutex);
        return !failures.isEmpty();
    }));
    TestSupport::spin(100);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(failures.size(), 1) << failures.join(QStringLiteral(" | ")).toStdString();
    }
    source.stop();
}

// A desktop that repaints far more often than the capture was asked for gets
// no more pictures through than the asked rate on average (a picture may go
// up to a quarter of a period before its turn, never two within half a
// period), and still the newest ones.
TEST_F(PipeWireCapture, PicturesComingFasterThanTheAskedRateArePacedToIt)
{
    if (!ready)
        return;
    PortalScreenSource source(grant, bus.connect(QStringLiteral("capture")));
    std::mutex mutex;
    QList<qint64> handedAtMs;
    QList<int> stamps;
    Platform::ScreenCaptureOptions options;
    options.fps = 4;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(source.start(
        options,
        [&](Platform::VideoFramePtr frame) {
            std::lock_guard lock(mutex);
            handedAtMs.append(clock.elapsed());
            stamps.append(stampOf(*frame));
        },
        [](const QString &) {}));

    int stamp = 0;
    while (clock.elapsed() < 15000) {
        producer.paint(1 + stamp++ % 200);
        TestSupport::spin(5);
        std::lock_guard lock(mutex);
        if (handedAtMs.size() >= 6)
            break;
    }
    source.stop();
    std::lock_guard lock(mutex);
    ASSERT_GE(handedAtMs.size(), 6);
    for (int i = 1; i < handedAtMs.size(); ++i)
        EXPECT_GE(handedAtMs[i] - handedAtMs[i - 1], 120) << "frame " << i;
    EXPECT_GE(handedAtMs.last() - handedAtMs.first(), (handedAtMs.size() - 1) * 250 - 130);
    // Each is a picture painted after the one before it was handed out.
    for (int i = 1; i < stamps.size(); ++i)
        EXPECT_NE(stamps[i], stamps[i - 1]);
}

class PipeWireCaptureOfARatedDesktop : public PipeWireCapture {
protected:
    PipeWireCaptureOfARatedDesktop() { producer.highestRateOffered = 60; }
};

// A desktop that can be asked for a highest rate is asked for the capture's,
// so that it records the screen at the capture's turns; one that offers none
// (the other cases here) still streams.
TEST_F(PipeWireCaptureOfARatedDesktop, IsAskedToSendNoMoreOftenThanTheCaptureRate)
{
    if (!ready)
        return;
    PortalScreenSource source(grant, bus.connect(QStringLiteral("capture")));
    std::atomic<int> frames{0};
    Platform::ScreenCaptureOptions options;
    options.fps = 12;
    ASSERT_TRUE(source.start(
        options, [&](Platform::VideoFramePtr) { ++frames; }, [](const QString &) {}));
    int stamp = 0;
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
            producer.paint(1 + stamp++ % 200);
            return frames.load() > 0;
        },
        15000));
    EXPECT_EQ(producer.highestRateAgreed.load(), 12);
    source.stop();
}

class PipeWireCaptureOfABgrxDesktop : public PipeWireCapture {
protected:
    PipeWireCaptureOfABgrxDesktop() { producer.bgrx = true; }
};

namespace {

// Whether `address` lies in a mapping of a memory file (the desktop's
// shared buffers), as this process's map lists it.
bool inMemoryFile(const void *address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const quintptr at = quintptr(address);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        if (range.size() != 2)
            continue;
        if (at >= range[0].toULongLong(nullptr, 16) && at < range[1].toULongLong(nullptr, 16))
            return line.contains("memfd:");
    }
    return false;
}

} // namespace

// Pictures already in the frames' layout go downstream in the desktop's own
// buffers, each given back to the stream when its frame goes; the desktop
// always keeps some to draw into (the rest come as copies), and a frame
// stays readable after the stream and the capture have ended.
TEST_F(PipeWireCaptureOfABgrxDesktop, FramesLieInTheDesktopsBuffersUntilTheyGo)
{
    if (!ready)
        return;
    PortalScreenSource source(grant, bus.connect(QStringLiteral("capture")));
    std::mutex mutex;
    QList<Platform::VideoFramePtr> held;
    QList<bool> lent; // of every frame, in order
    int lastStamp = -1;
    bool keep = true;
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return lent.size();
    };
    ASSERT_TRUE(source.start(
        Platform::ScreenCaptureOptions{},
        [&](Platform::VideoFramePtr frame) {
            const bool inBuffer = inMemoryFile(frame->data);
            const int stamp = stampOf(*frame);
            std::lock_guard lock(mutex);
            lent.append(inBuffer);
            lastStamp = stamp;
            if (keep)
                held.append(frame);
        },
        [](const QString &) {}));
    int warmUp = 0;
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
            producer.paint(1 + warmUp++ % 100);
            return count() > 0;
        },
        15000));
    const auto showNext = [&](int stamp) {
        return TestSupport::waitFor([&] {
            producer.paint(stamp);
            std::lock_guard lock(mutex);
            return lastStamp == stamp;
        });
    };
    // Starts afresh once a picture after the warm-up's has come.
    ASSERT_TRUE(showNext(200));
    {
        std::lock_guard lock(mutex);
        held.clear();
        lent.clear();
    }

    // The producer has ten buffers: three frames held in them (the rest
    // are kept for it to draw into and on their way back), the others
    // copies, and every held frame keeps its own picture.
    int stamp = 100;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(showNext(++stamp)) << i;
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(held.size(), 8);
        for (int i = 0; i < held.size(); ++i)
            EXPECT_EQ(stampOf(*held[i]), stamp - 7 + i) << i;
        EXPECT_EQ(lent, QList<bool>({true, true, true, false, false, false, false, false}));
        held.clear();
        lent.clear();
    }

    // Frames let go at once: the buffers go round, every frame lent.
    {
        std::lock_guard lock(mutex);
        keep = false;
    }
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(showNext(++stamp)) << i;
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(lent, QList<bool>(12, true));
        keep = true;
    }

    // One frame held across the stream's end and the capture's stop.
    ASSERT_TRUE(showNext(++stamp));
    Platform::VideoFramePtr last;
    {
        std::lock_guard lock(mutex);
        last = held.last();
        held.clear();
    }
    ASSERT_TRUE(inMemoryFile(last->data));
    producer.stop();
    source.stop();
    EXPECT_EQ(stampOf(*last), stamp);
}

// A desktop whose buffers claim more than their memory files hold gets its
// pictures skipped: reading past a file's end would kill the process.
class PipeWireCaptureOfAShortBufferedDesktop : public PipeWireCapture {
protected:
    PipeWireCaptureOfAShortBufferedDesktop()
    {
        producer.bgrx = true;
        producer.shortFiles = true;
    }
};

TEST_F(PipeWireCaptureOfAShortBufferedDesktop, PicturesAreSkippedNeverReadPastTheFilesEnds)
{
    if (!ready)
        return;
    PortalScreenSource source(grant, bus.connect(QStringLiteral("capture")));
    std::atomic<int> frames{0};
    ASSERT_TRUE(source.start(
        Platform::ScreenCaptureOptions{}, [&](Platform::VideoFramePtr) { ++frames; }, [](const QString &) {}));
    for (int stamp = 1; stamp <= 20; ++stamp)
        ASSERT_TRUE(TestSupport::waitFor([&] { return producer.paint(stamp); })) << stamp;
    EXPECT_EQ(frames.load(), 0);
    source.stop();
}
