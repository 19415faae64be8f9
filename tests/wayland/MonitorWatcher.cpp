/*
 * Drives mutter's remote-desktop and screen-cast D-Bus sessions for a test and reads monitor
 * pictures from the PipeWire stream they produce. start() creates a remote-desktop session and a
 * screen-cast session tied to it by the session id, then records a monitor. Starting the remote
 * session makes mutter announce the stream's PipeWire node, which start() connects to on a
 * PipeWire thread loop. That thread's process callback turns the newest buffer into an RGB32
 * QImage and bumps a counter under a mutex, waking waiters; picture(), pictureCount() and
 * waitForPictureAfter() read that shared state from the test's thread. click() and pressKey() send
 * input through the remote session.
 */
#include "MonitorWatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

namespace {

const QString RemoteDesktopService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString ScreenCastService = QStringLiteral("org.gnome.Mutter.ScreenCast");
constexpr int LeftButton = 0x110; // evdev's BTN_LEFT

// Waits for the stream object's PipeWireStreamAdded signal.
class NodeCatcher : public QObject {
    Q_OBJECT
public:
    // PipeWire node id from PipeWireStreamAdded; it means something only once `seen` is true.
    uint node = 0;
    bool seen = false;
public slots:
    // Connected with an old-style SLOT string in start(), so it has to stay a slot with this exact
    // signature.
    void added(uint id)
    {
        node = id;
        seen = true;
    }
};

} // namespace

// PipeWire objects plus the latest frame, which is shared between the PipeWire thread and the
// test's thread; `mutex` guards only `latest` and `count`.
struct MonitorWatcher::Stream {
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    // Written by paramChanged and read by process; both run on the PipeWire loop thread.
    spa_video_info_raw format{};

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    QImage latest;
    quint64 count = 0;

    // The loop is stopped first so that no callback runs while the stream, core and context are
    // destroyed, in reverse order of creation. The null checks cover a Stream that start() left
    // half built.
    ~Stream()
    {
        if (loop)
            pw_thread_loop_stop(loop);
        if (stream)
            pw_stream_destroy(stream);
        if (core)
            pw_core_disconnect(core);
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }

    // Runs on the loop thread once a format is negotiated; it ignores other params and anything
    // but raw video. After recording the size and pixel format, it answers with a buffers param
    // that accepts memfd or plain memory, since process reads the data pointer directly.
    static void paramChanged(void *data, uint32_t id, const spa_pod *param)
    {
        auto *s = static_cast<Stream *>(data);
        if (!param || id != SPA_PARAM_Format)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_format_video_raw_parse(param, &s->format);
        uint8_t space[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof space);
        const spa_pod *params[] = {static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
                                       SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
        pw_stream_update_params(s->stream, params, 1);
    }

    // Drains every queued buffer and keeps only the newest, handing older ones straight back, so a
    // backlog never leaves `latest` behind the screen.
    static void process(void *data)
    {
        auto *s = static_cast<Stream *>(data);
        pw_buffer *newest = nullptr;
        while (pw_buffer *b = pw_stream_dequeue_buffer(s->stream)) {
            if (newest)
                pw_stream_queue_buffer(s->stream, newest);
            newest = b;
        }
        if (!newest)
            return;
        const spa_data &d = newest->buffer->datas[0];
        const int width = int(s->format.size.width), height = int(s->format.size.height);
        QImage::Format format = QImage::Format_Invalid;
        switch (s->format.format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            format = QImage::Format_RGB32; // BGRx bytes are 0xffRRGGBB words here
            break;
        case SPA_VIDEO_FORMAT_RGBx:
        // RGBx and RGBA byte order matches Format_RGBX8888; alpha is ignored either way.
        case SPA_VIDEO_FORMAT_RGBA: format = QImage::Format_RGBX8888; break;
        default: break;
        }
        // Accepts only mapped data, a non-empty chunk, a known format and a stride times height
        // that fits maxsize. For example, 1920x1080 BGRx with stride 7680 needs 8,294,400 bytes.
        // The product is taken in qint64 so it cannot overflow int.
        if (d.data && d.chunk && d.chunk->size > 0 && d.chunk->stride > 0 && format != QImage::Format_Invalid &&
            qint64(d.chunk->stride) * height <= qint64(d.maxsize)) {
            const auto *bits = static_cast<const uchar *>(d.data) + d.chunk->offset;
            QImage picture = QImage(bits, width, height, d.chunk->stride, format).convertToFormat(QImage::Format_RGB32);
            {
                // `count` rises under the same lock as `latest`, so a waiter that sees the new
                // count also sees its picture.
                std::lock_guard lock(s->mutex);
                s->latest = std::move(picture);
                ++s->count;
            }
            s->arrived.notify_all();
        }
        // The buffer goes back to the stream whether or not it was used.
        pw_stream_queue_buffer(s->stream, newest);
    }
};

MonitorWatcher::MonitorWatcher(const QString &busAddress, const QString &pipewireRuntimeDir)
    : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("monitor-watcher")))
    , m_runtimeDir(pipewireRuntimeDir)
{
}

MonitorWatcher::~MonitorWatcher()
{
    // The PipeWire stream is torn down before the session that feeds it is stopped.
    m_stream.reset();
    if (!m_remoteSession.isEmpty())
        call(m_remoteSession, RemoteDesktopService + QStringLiteral(".Session"), QStringLiteral("Stop"), {});
    QDBusConnection::disconnectFromBus(QStringLiteral("monitor-watcher"));
}

// Blocks for up to 10 s. A failure leaves "interface.method: message" in m_error, and `result`
// gets the reply's first argument.
bool MonitorWatcher::call(const QString &path, const QString &interface, const QString &method,
                          const QVariantList &args, QVariant *result)
{
    // For example, "org.gnome.Mutter.ScreenCast.Session" goes to the screen-cast service; every
    // other interface goes to the remote-desktop service.
    const QString service = interface.startsWith(ScreenCastService) ? ScreenCastService : RemoteDesktopService;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("%1.%2: %3").arg(interface, method, reply.errorMessage());
        return false;
    }
    if (result)
        *result = reply.arguments().value(0);
    return true;
}

bool MonitorWatcher::start(int timeoutMs)
{
    if (!m_bus.isConnected()) {
        m_error = QStringLiteral("no connection to the compositor's bus: ") + m_bus.lastError().message();
        return false;
    }
    QVariant result;
    if (!call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), RemoteDesktopService, QStringLiteral("CreateSession"),
              {}, &result))
        return false;
    m_remoteSession = result.value<QDBusObjectPath>().path();
    QDBusMessage get =
        QDBusMessage::createMethodCall(RemoteDesktopService, m_remoteSession,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The screen-cast CreateSession needs this SessionId to attach itself to the remote-desktop
    // session, which is why it is read through Properties.Get first.
    get.setArguments({RemoteDesktopService + QStringLiteral(".Session"), QStringLiteral("SessionId")});
    const QDBusReply<QDBusVariant> id = m_bus.call(get, QDBus::Block, 10000);
    if (!id.isValid()) {
        m_error = QStringLiteral("no remote-desktop session id: ") + id.error().message();
        return false;
    }
    QVariantMap castProperties{{QStringLiteral("remote-desktop-session-id"), id.value().variant()}};
    if (!call(QStringLiteral("/org/gnome/Mutter/ScreenCast"), ScreenCastService, QStringLiteral("CreateSession"),
              {castProperties}, &result))
        return false;
    m_castSession = result.value<QDBusObjectPath>().path();
    // The pointer stays out of the picture: only the windows count.
    QVariantMap streamProperties{{QStringLiteral("cursor-mode"), QVariant::fromValue(uint(0))}};
    // An empty connector name leaves the choice of monitor to mutter; the reply is the stream's
    // object path.
    if (!call(m_castSession, ScreenCastService + QStringLiteral(".Session"), QStringLiteral("RecordMonitor"),
              {QString(), streamProperties}, &result))
        return false;
    m_streamPath = result.value<QDBusObjectPath>().path();

    // The catcher is connected before Start, because the signal is sent once the session starts
    // and could be missed otherwise.
    NodeCatcher catcher;
    m_bus.connect(ScreenCastService, m_streamPath, ScreenCastService + QStringLiteral(".Stream"),
                  QStringLiteral("PipeWireStreamAdded"), &catcher, SLOT(added(uint)));
    if (!call(m_remoteSession, RemoteDesktopService + QStringLiteral(".Session"), QStringLiteral("Start"), {}))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // Spins the event loop in 20 ms slices so the D-Bus signal can reach the catcher on this
    // thread.
    while (!catcher.seen && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!catcher.seen) {
        m_error = QStringLiteral("mutter announced no PipeWire stream for the monitor");
        return false;
    }

    // Must be set before the context connects, so the client finds the compositor's PipeWire
    // socket rather than the default one.
    qputenv("PIPEWIRE_RUNTIME_DIR", m_runtimeDir.toLocal8Bit());
    pw_init(nullptr, nullptr);
    m_stream = std::make_unique<Stream>();
    Stream *s = m_stream.get();
    s->loop = pw_thread_loop_new("monitor-watcher", nullptr);
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context || pw_thread_loop_start(s->loop) < 0) {
        m_error = QStringLiteral("PipeWire did not start");
        return false;
    }
    // The loop thread is already running, so the core and stream must be created under the loop
    // lock.
    pw_thread_loop_lock(s->loop);
    s->core = pw_context_connect(s->context, nullptr, 0);
    if (!s->core) {
        pw_thread_loop_unlock(s->loop);
        m_error = QStringLiteral("no PipeWire daemon in ") + m_runtimeDir;
        return false;
    }
    s->stream = pw_stream_new(s->core, "monitor-watcher",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    // pw_stream_add_listener keeps a pointer to this table, so it is static to outlive the stream.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.param_changed = &Stream::paramChanged;
        e.process = &Stream::process;
        return e;
    }();
    pw_stream_add_listener(s->stream, &s->listener, &events, s);
    uint8_t space[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(space, sizeof space);
    // Offers any size from 1 to 16384 and rates from 0 to 1000 fps, with 1080p at 30 as the
    // default. The enum's 5 entries are the default BGRx and then the four accepted formats.
    spa_rectangle defaultSize{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
    spa_fraction defaultRate{30, 1}, minRate{0, 1}, maxRate{1000, 1};
    const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)))};
    // Connects to the node that mutter announced. MAP_BUFFERS makes memfd data readable through
    // the data pointer that process uses.
    const int connected = pw_stream_connect(
        s->stream, PW_DIRECTION_INPUT, catcher.node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s->loop);
    if (connected < 0) {
        m_error = QStringLiteral("the monitor's PipeWire stream did not connect");
        return false;
    }
    // A count above 0 means the first picture. The rest of start()'s deadline is used, but never
    // less than 1 s.
    if (!waitForPictureAfter(0, int(qMax<qint64>(deadline.remainingTime(), 1000)))) {
        m_error = QStringLiteral("no picture of the monitor came");
        return false;
    }
    return true;
}

QImage MonitorWatcher::picture() const
{
    if (!m_stream)
        return {};
    std::lock_guard lock(m_stream->mutex);
    return m_stream->latest;
}

quint64 MonitorWatcher::pictureCount() const
{
    if (!m_stream)
        return 0;
    std::lock_guard lock(m_stream->mutex);
    return m_stream->count;
}

// Take pictureCount() before an action and pass it here to wait for a frame produced after that
// action. The predicate also absorbs spurious wakeups. Without a stream, this is false at once.
bool MonitorWatcher::waitForPictureAfter(quint64 count, int timeoutMs) const
{
    if (!m_stream)
        return false;
    std::unique_lock lock(m_stream->mutex);
    return m_stream->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_stream->count > count; });
}

// Moves the pointer in the stream's own coordinates, then presses and releases the left button.
// The && chain stops at the first failed call.
bool MonitorWatcher::click(QPointF at)
{
    const QString session = RemoteDesktopService + QStringLiteral(".Session");
    return call(m_remoteSession, session, QStringLiteral("NotifyPointerMotionAbsolute"),
                {m_streamPath, at.x(), at.y()}) &&
           call(m_remoteSession, session, QStringLiteral("NotifyPointerButton"), {LeftButton, true}) &&
           call(m_remoteSession, session, QStringLiteral("NotifyPointerButton"), {LeftButton, false});
}

// Sends the keysym down and then up; the release is not sent if the press fails.
bool MonitorWatcher::pressKey(quint32 keysym)
{
    const QString session = RemoteDesktopService + QStringLiteral(".Session");
    return call(m_remoteSession, session, QStringLiteral("NotifyKeyboardKeysym"), {keysym, true}) &&
           call(m_remoteSession, session, QStringLiteral("NotifyKeyboardKeysym"), {keysym, false});
}

#include "MonitorWatcher.moc"
