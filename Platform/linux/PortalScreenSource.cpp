#include "PortalScreenSource.h"

#include <QDebug>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/utils/result.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "PortalFrameConversion.h"
#include "PortalFramePacing.h"
#include "PortalScreenCastSession.h"

namespace Platform::Linux {

namespace {

const QSize kUnknownDisplaySize(1920, 1080);

qint64 monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool formatFromSpa(uint32_t spa, PortalPixelFormat *format)
{
    switch (spa) {
    case SPA_VIDEO_FORMAT_BGRx: *format = PortalPixelFormat::BGRx; return true;
    case SPA_VIDEO_FORMAT_BGRA: *format = PortalPixelFormat::BGRA; return true;
    case SPA_VIDEO_FORMAT_RGBx: *format = PortalPixelFormat::RGBx; return true;
    case SPA_VIDEO_FORMAT_RGBA: *format = PortalPixelFormat::RGBA; return true;
    case SPA_VIDEO_FORMAT_xRGB: *format = PortalPixelFormat::xRGB; return true;
    case SPA_VIDEO_FORMAT_ARGB: *format = PortalPixelFormat::ARGB; return true;
    case SPA_VIDEO_FORMAT_xBGR: *format = PortalPixelFormat::xBGR; return true;
    case SPA_VIDEO_FORMAT_ABGR: *format = PortalPixelFormat::ABGR; return true;
    default: return false;
    }
}

constexpr int cursorMetaSize(int w, int h)
{
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

// Frame memory, reused picture after picture, and the count of frames still
// held downstream. Frames may outlive the capture: they keep this alive and
// wake the capture only while it exists.
struct FrameShelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<uchar[]>> spare;
    size_t size = 0;
    std::atomic<int> held{0};
    std::function<void()> wake; // under `mutex`; empty once the capture ends
    // The stream's buffers whose frames have gone, by serial, for the
    // capture to give back to the stream on its own thread.
    std::vector<quint64> returned; // under `mutex`

    std::unique_ptr<uchar[]> take(size_t bytes)
    {
        std::lock_guard lock(mutex);
        if (bytes != size) {
            spare.clear();
            size = bytes;
        }
        if (!spare.empty()) {
            auto memory = std::move(spare.back());
            spare.pop_back();
            return memory;
        }
        return std::unique_ptr<uchar[]>(new uchar[bytes]);
    }
    void giveBack(uchar *memory, size_t bytes)
    {
        std::unique_ptr<uchar[]> owned(memory);
        // Under the lock: the capture clears `wake` before its loop goes.
        std::lock_guard lock(mutex);
        if (bytes == size && spare.size() < 2)
            spare.push_back(std::move(owned));
        --held;
        if (wake)
            wake();
    }
    void giveBackBuffer(quint64 serial)
    {
        std::lock_guard lock(mutex);
        --held;
        if (wake) {
            returned.push_back(serial);
            wake();
        }
    }
    std::vector<quint64> takeReturned()
    {
        std::lock_guard lock(mutex);
        return std::exchange(returned, {});
    }
};

// A stream buffer's shared memory, mapped by the capture itself rather than
// by PipeWire: a frame that shows the buffer keeps the mapping, so its
// pixels stay readable after the stream takes the buffer back or ends.
struct BufferMapping {
    void *base = MAP_FAILED;
    size_t length = 0;
    const uchar *plane = nullptr; // the plane's first byte, inside the mapping
    ~BufferMapping()
    {
        if (base != MAP_FAILED)
            munmap(base, length);
    }
};

struct BufferSlot {
    quint64 serial = 0;
    std::shared_ptr<BufferMapping> mapping; // shared memory only
    const uchar *pixels = nullptr;          // the first plane's bytes, or null
    bool downstream = false;                // a frame shows it
};

// A PipeWire stream of the portal's node, on a thread loop of its own. Every
// callback runs on that thread with the loop's lock held.
class PipeWireCapture {
public:
    PipeWireCapture(ScreenCaptureOptions options, ScreenSource::FrameHandler handler,
                    std::function<void(const QString &)> fail, std::shared_ptr<PortalScreenCastGrant> grant)
        : m_options(options)
        , m_handler(std::move(handler))
        , m_fail(std::move(fail))
        , m_grant(std::move(grant))
        , m_shelf(std::make_shared<FrameShelf>())
        , m_pacer(m_options.fps)
    {
    }
    ~PipeWireCapture() { close(); }

    // Takes `fd` in any case.
    bool open(int fd, quint32 node, quint32 cursorMode, QString *error)
    {
        static std::once_flag init;
        std::call_once(init, [] { pw_init(nullptr, nullptr); });
        m_metadataCursor = cursorMode == PortalScreenCastSession::kCursorMetadata && m_options.showCursor;

        m_loop = pw_thread_loop_new("tavlin-capture", nullptr);
        if (!m_loop) {
            ::close(fd);
            *error = QStringLiteral("no PipeWire loop");
            return false;
        }
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        if (!m_context || pw_thread_loop_start(m_loop) < 0) {
            ::close(fd);
            *error = QStringLiteral("no PipeWire context");
            return false;
        }
        pw_thread_loop_lock(m_loop);
        const bool ok = connectStream(fd, node, error);
        pw_thread_loop_unlock(m_loop);
        return ok;
    }

    // No frame and no failure after this returns.
    void halt()
    {
        if (!m_loop) {
            m_halted = true;
            return;
        }
        pw_thread_loop_lock(m_loop);
        m_halted = true;
        pw_thread_loop_unlock(m_loop);
    }

    void close()
    {
        {
            std::lock_guard lock(m_shelf->mutex);
            m_shelf->wake = nullptr;
        }
        if (!m_loop)
            return;
        pw_thread_loop_lock(m_loop);
        m_halted = true;
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        if (m_stream) {
            if (m_pending)
                pw_stream_queue_buffer(m_stream, m_pending);
            m_pending = nullptr;
            spa_hook_remove(&m_streamListener);
            pw_stream_destroy(m_stream);
            m_stream = nullptr;
        }
        // Frames still out keep their mappings; their buffers are gone.
        m_slots.clear();
        m_downstream.clear();
        if (m_registry) {
            spa_hook_remove(&m_registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_registry));
            m_registry = nullptr;
        }
        if (m_core) {
            spa_hook_remove(&m_coreListener);
            pw_core_disconnect(m_core);
            m_core = nullptr;
        }
        if (m_wake)
            pw_loop_destroy_source(pw_thread_loop_get_loop(m_loop), m_wake);
        m_wake = nullptr;
        if (m_paceTimer)
            pw_loop_destroy_source(pw_thread_loop_get_loop(m_loop), m_paceTimer);
        m_paceTimer = nullptr;
        if (m_context)
            pw_context_destroy(m_context);
        m_context = nullptr;
        pw_thread_loop_destroy(m_loop);
        m_loop = nullptr;
    }

private:
    bool connectStream(int fd, quint32 node, QString *error)
    {
        m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
        if (!m_core) {
            *error = QStringLiteral("PipeWire refused the portal's connection");
            return false;
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = [](void *data, uint32_t id, int, int res, const char *message) {
                auto *self = static_cast<PipeWireCapture *>(data);
                if (id == PW_ID_CORE)
                    self->failInLoop(QStringLiteral("PipeWire connection lost (%1: %2)")
                                         .arg(QString::fromUtf8(spa_strerror(res)), QString::fromUtf8(message)));
            };
            return e;
        }();
        pw_core_add_listener(m_core, &m_coreListener, &coreEvents, this);

        // A desktop that drops its node leaves this stream merely unlinked:
        // the node's removal is what tells that the picture is gone.
        m_node = node;
        m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
        if (m_registry) {
            static const pw_registry_events registryEvents = [] {
                pw_registry_events e{};
                e.version = PW_VERSION_REGISTRY_EVENTS;
                e.global_remove = [](void *data, uint32_t id) {
                    auto *self = static_cast<PipeWireCapture *>(data);
                    if (id == self->m_node)
                        self->failInLoop(QStringLiteral("the desktop's screen stream went away"));
                };
                return e;
            }();
            pw_registry_add_listener(m_registry, &m_registryListener, &registryEvents, this);
        }

        m_wake = pw_loop_add_event(
            pw_thread_loop_get_loop(m_loop),
            [](void *data, uint64_t) { static_cast<PipeWireCapture *>(data)->deliver(); }, this);
        // The compositor sends a picture whenever the screen changes, which
        // may be far more often than the capture was asked for: what comes
        // well before its turn waits (newest only), see PortalFramePacer.
        m_paceTimer = pw_loop_add_timer(
            pw_thread_loop_get_loop(m_loop),
            [](void *data, uint64_t) { static_cast<PipeWireCapture *>(data)->deliver(); }, this);
        {
            std::lock_guard lock(m_shelf->mutex);
            pw_loop *loop = pw_thread_loop_get_loop(m_loop);
            spa_source *wake = m_wake;
            m_shelf->wake = [loop, wake] { pw_loop_signal_event(loop, wake); };
        }

        m_stream = pw_stream_new(m_core, "Quavdesk screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!m_stream) {
            *error = QStringLiteral("no PipeWire stream");
            return false;
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void *data, pw_stream_state, pw_stream_state state, const char *message) {
                static_cast<PipeWireCapture *>(data)->stateChanged(state, message);
            };
            e.param_changed = [](void *data, uint32_t id, const spa_pod *param) {
                static_cast<PipeWireCapture *>(data)->paramChanged(id, param);
            };
            e.process = [](void *data) { static_cast<PipeWireCapture *>(data)->process(); };
            e.add_buffer = [](void *data, pw_buffer *b) { static_cast<PipeWireCapture *>(data)->addBuffer(b); };
            // A buffer the stream takes back (its node went away, or the
            // format changed) is freed: it must never be queued again.
            e.remove_buffer = [](void *data, pw_buffer *b) { static_cast<PipeWireCapture *>(data)->removeBuffer(b); };
            return e;
        }();
        pw_stream_add_listener(m_stream, &m_streamListener, &streamEvents, this);

        // Plain shared-memory layouts only: without modifiers the desktop
        // never hands over GPU buffers. The first layout asks the desktop to
        // send no more often than the capture's rate: a compositor that
        // honours it records the screen at the capture's turns, so no
        // picture comes early and waits for its turn here. The second, for
        // one that offers no highest rate, is the same without it.
        uint8_t buffer[2048];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[2];
        uint32_t paramCount = 0;
        if (m_options.fps > 0)
            params[paramCount++] = screenFormat(&b, m_options.fps);
        params[paramCount++] = screenFormat(&b, 0);
        const int result = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
                                             pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT), params, paramCount);
        if (result < 0) {
            *error = QStringLiteral("the screen's PipeWire stream cannot connect (%1)")
                         .arg(QString::fromUtf8(spa_strerror(result)));
            return false;
        }
        return true;
    }

    // A raw picture in any of the layouts this program reads; with
    // `maxFps` > 0, sent at most that many times a second.
    static const spa_pod *screenFormat(spa_pod_builder *b, int maxFps)
    {
        spa_rectangle defaultSize{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
        spa_fraction defaultRate{0, 1}, minRate{0, 1}, maxRate{1000, 1};
        spa_pod_frame object;
        spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                            SPA_POD_CHOICE_ENUM_Id(7, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
                                                   SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_xBGR),
                            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
                            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate),
                            0);
        if (maxFps > 0) {
            spa_fraction highest{uint32_t(maxFps), 1}, lowest{1, 1};
            spa_pod_builder_add(b, SPA_FORMAT_VIDEO_maxFramerate,
                                SPA_POD_CHOICE_RANGE_Fraction(&highest, &lowest, &highest), 0);
        }
        return static_cast<const spa_pod *>(spa_pod_builder_pop(b, &object));
    }

    void stateChanged(pw_stream_state state, const char *message)
    {
        if (state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_PAUSED) {
            m_connected = true;
        } else if (state == PW_STREAM_STATE_ERROR) {
            failInLoop(QStringLiteral("the screen's stream failed (%1)")
                           .arg(message ? QString::fromUtf8(message) : QStringLiteral("no reason given")));
        } else if (state == PW_STREAM_STATE_UNCONNECTED && m_connected) {
            failInLoop(QStringLiteral("the screen's stream ended"));
        }
    }

    void paramChanged(uint32_t id, const spa_pod *param)
    {
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0 || !formatFromSpa(info.format, &m_format)) {
            failInLoop(QStringLiteral("the desktop offers the screen in no layout this program reads"));
            return;
        }
        m_size = QSize(int(info.size.width), int(info.size.height));
        const QString highest =
            info.max_framerate.num > 0 && info.max_framerate.denom > 0
                ? QStringLiteral(", at most %1/%2 a second").arg(info.max_framerate.num).arg(info.max_framerate.denom)
                : QString();
        qInfo().noquote() << QStringLiteral("screen capture: the desktop streams %1x%2%3")
                                 .arg(m_size.width())
                                 .arg(m_size.height())
                                 .arg(highest);

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[4];
        params[0] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
                                       SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
        params[2] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_region)))));
        params[3] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64, 64), cursorMetaSize(1, 1), cursorMetaSize(256, 256))));
        pw_stream_update_params(m_stream, params, 4);
    }

    // Maps a buffer's memory file for reading. A file shorter than the
    // stream says is left unmapped: reading past its end would kill the
    // process.
    static std::shared_ptr<BufferMapping> mapPlane(const spa_data &d)
    {
        struct stat file {};
        if (fstat(int(d.fd), &file) < 0 || quint64(file.st_size) < quint64(d.mapoffset) + d.maxsize) {
            qWarning().noquote() << "screen capture: a buffer of the desktop's stream is shorter than it claims; its "
                                    "pictures are skipped";
            return nullptr;
        }
        // mmap wants a page-aligned offset; the plane starts `lead` bytes
        // into the mapping.
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t lead = d.mapoffset % page;
        auto mapping = std::make_shared<BufferMapping>();
        mapping->length = lead + d.maxsize;
        mapping->base = mmap(nullptr, mapping->length, PROT_READ, MAP_SHARED, int(d.fd), off_t(d.mapoffset - lead));
        if (mapping->base == MAP_FAILED) {
            qWarning().noquote() << "screen capture: a buffer of the desktop's stream cannot be mapped:"
                                 << QString::fromLocal8Bit(strerror(errno));
            return nullptr;
        }
        mapping->plane = static_cast<const uchar *>(mapping->base) + lead;
        return mapping;
    }

    void addBuffer(pw_buffer *b)
    {
        auto slot = std::make_unique<BufferSlot>();
        slot->serial = ++m_lastSerial;
        if (b->buffer->n_datas >= 1) {
            const spa_data &d = b->buffer->datas[0];
            if (d.type == SPA_DATA_MemFd && d.fd >= 0 && d.maxsize > 0) {
                slot->mapping = mapPlane(d);
                if (slot->mapping)
                    slot->pixels = slot->mapping->plane;
            } else if (d.type == SPA_DATA_MemPtr) {
                slot->pixels = static_cast<const uchar *>(d.data);
            }
        }
        b->user_data = slot.get();
        m_slots[b] = std::move(slot);
    }

    void removeBuffer(pw_buffer *b)
    {
        if (m_pending == b)
            m_pending = nullptr;
        const auto it = m_slots.find(b);
        if (it == m_slots.end())
            return;
        if (it->second->downstream)
            m_downstream.erase(it->second->serial);
        b->user_data = nullptr;
        m_slots.erase(it);
    }

    static const uchar *pixelsOf(pw_buffer *b)
    {
        const auto *slot = static_cast<const BufferSlot *>(b->user_data);
        return slot ? slot->pixels : nullptr;
    }

    // Gives the buffers of frames that have gone back to the stream.
    void takeBackBuffers()
    {
        for (const quint64 serial : m_shelf->takeReturned()) {
            const auto it = m_downstream.find(serial);
            if (it == m_downstream.end())
                continue; // taken back by the stream meanwhile
            pw_buffer *b = it->second;
            m_downstream.erase(it);
            static_cast<BufferSlot *>(b->user_data)->downstream = false;
            if (m_stream)
                pw_stream_queue_buffer(m_stream, b);
        }
    }

    // Updates the pointer from a buffer's metadata; true when it changed.
    bool readCursor(spa_buffer *buffer)
    {
        if (!m_metadataCursor)
            return false;
        auto *cursor =
            static_cast<spa_meta_cursor *>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!cursor)
            return false;
        spa_meta *meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        if (!spa_meta_cursor_is_valid(cursor)) {
            const bool changed = m_cursor.visible;
            m_cursor.visible = false;
            return changed;
        }
        m_cursor.visible = true;
        m_cursor.position = QPoint(cursor->position.x, cursor->position.y);
        if (cursor->bitmap_offset >= sizeof(spa_meta_cursor) && meta &&
            size_t(cursor->bitmap_offset) + sizeof(spa_meta_bitmap) <= meta->size) {
            const auto *bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, const spa_meta_bitmap);
            PortalPixelFormat format;
            if (bitmap->format != 0 && formatFromSpa(bitmap->format, &format)) {
                if (bitmap->offset == 0) {
                    m_cursor.size = QSize(); // an invisible pointer
                } else if (size_t(cursor->bitmap_offset) + bitmap->offset <= meta->size) {
                    const size_t room = meta->size - cursor->bitmap_offset - bitmap->offset;
                    readPortalCursorImage(format, SPA_PTROFF(bitmap, bitmap->offset, const uchar), room,
                                          QSize(int(bitmap->size.width), int(bitmap->size.height)), bitmap->stride,
                                          true, &m_cursor);
                }
                m_cursor.hotspot = QPoint(cursor->hotspot.x, cursor->hotspot.y);
            }
        }
        return true;
    }

    static bool hasPicture(pw_buffer *b)
    {
        spa_buffer *buffer = b->buffer;
        if (buffer->n_datas < 1)
            return false;
        const spa_data &d = buffer->datas[0];
        if (d.type != SPA_DATA_MemFd && d.type != SPA_DATA_MemPtr) {
            static std::once_flag told;
            std::call_once(told, [] {
                qWarning().noquote() << "screen capture: the desktop sent a buffer outside shared memory; skipped";
            });
            return false;
        }
        if (!pixelsOf(b) || !d.chunk || d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return false;
        auto *header =
            static_cast<spa_meta_header *>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        return !header || !(header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    }

    void process()
    {
        pw_buffer *newest = nullptr;
        bool cursorChanged = false;
        while (pw_buffer *b = pw_stream_dequeue_buffer(m_stream)) {
            cursorChanged |= readCursor(b->buffer);
            if (hasPicture(b)) {
                if (newest)
                    pw_stream_queue_buffer(m_stream, newest);
                newest = b;
            } else {
                pw_stream_queue_buffer(m_stream, b);
            }
        }
        if (newest) {
            // Only the newest picture matters; one still waiting for room
            // downstream is replaced.
            if (m_pending)
                pw_stream_queue_buffer(m_stream, m_pending);
            m_pending = newest;
            m_pendingArrivalUs = monotonicUs();
        } else if (cursorChanged) {
            m_cursorMoved = true;
            m_pendingArrivalUs = monotonicUs();
        }
        deliver();
    }

    // Hands the waiting picture (or a moved pointer over the last one) on,
    // when the frames held downstream leave room.
    void deliver()
    {
        takeBackBuffers();
        if (m_halted) {
            if (m_pending && m_stream)
                pw_stream_queue_buffer(m_stream, m_pending);
            m_pending = nullptr;
            return;
        }
        if (!m_pending && !(m_cursorMoved && !m_clean.empty()))
            return;
        const int maxHeld = std::max(0, m_options.maxFramesHeld);
        if (maxHeld > 0 && m_shelf->held.load() >= maxHeld)
            return; // the release of a frame wakes this again
        if (m_paceTimer) {
            const qint64 wait = m_pacer.readyAtUs(m_pendingArrivalUs) - monotonicUs();
            if (wait > 0) {
                timespec value{time_t(wait / 1000000), long(wait % 1000000) * 1000};
                timespec none{0, 0};
                pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_paceTimer, &value, &none, false);
                return;
            }
        }

        QRect area = m_cleanArea;
        if (m_pending) {
            spa_buffer *buffer = m_pending->buffer;
            const spa_data &d = buffer->datas[0];
            PortalPicture picture;
            const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            picture.data = pixelsOf(m_pending) + offset;
            picture.bytes = std::min<size_t>(d.maxsize - offset, d.chunk->size);
            picture.size = m_size;
            picture.stride = d.chunk->stride;
            picture.format = m_format;
            if (auto *crop = static_cast<spa_meta_region *>(
                    spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
                crop && spa_meta_region_is_valid(crop)) {
                picture.crop = QRect(crop->region.position.x, crop->region.position.y, int(crop->region.size.width),
                                     int(crop->region.size.height));
            }
            area = portalFrameArea(picture);
            if (!area.isEmpty() && canLend(m_pending, picture.format)) {
                lend(area, picture);
                m_cursorMoved = false;
                return;
            }
            bool converted = false;
            if (!area.isEmpty()) {
                // With the pointer beside the picture, the picture is kept
                // clean so that a moved pointer can be drawn over it again.
                if (m_metadataCursor) {
                    m_clean.resize(size_t(area.width()) * size_t(area.height()) * 4);
                    converted = convertPortalPicture(picture, area, m_clean.data(), area.width() * 4);
                    m_cleanArea = converted ? area : QRect();
                    if (!converted)
                        m_clean.clear();
                } else {
                    converted = true;
                }
            }
            if (!converted || !handOut(area, &picture))
                area = QRect();
            pw_stream_queue_buffer(m_stream, m_pending);
            m_pending = nullptr;
        } else {
            handOut(area, nullptr);
        }
        m_cursorMoved = false;
    }

    // Whether the waiting picture can go downstream in the stream's own
    // buffer rather than as a copy: it must be in shared memory mapped here,
    // already in the frames' layout, with no pointer to draw over it, and
    // the desktop must keep enough buffers to go on drawing into. A desktop
    // without a free buffer draws nothing, and a stream gives the buffers it
    // is handed back to the desktop only one per picture that comes, so as
    // many again as are lent may still be on their way back; with the
    // waiting picture and one the desktop draws into, a stream of few
    // buffers is copied.
    bool canLend(pw_buffer *b, PortalPixelFormat format) const
    {
        const auto *slot = static_cast<const BufferSlot *>(b->user_data);
        if (!slot || !slot->mapping || m_metadataCursor || !portalLayoutIsFrameLayout(format))
            return false;
        const size_t lentAfter = m_downstream.size() + 1;
        return 2 * lentAfter + 3 <= m_slots.size();
    }

    // Hands the waiting picture on in its own buffer, which goes back to the
    // stream when the frame has gone.
    void lend(const QRect &area, const PortalPicture &picture)
    {
        pw_buffer *b = std::exchange(m_pending, nullptr);
        auto *slot = static_cast<BufferSlot *>(b->user_data);
        slot->downstream = true;
        m_downstream[slot->serial] = b;
        const int stride = picture.stride > 0 ? picture.stride : picture.size.width() * 4;
        send(area.size(), stride, picture.data + size_t(area.y()) * size_t(stride) + size_t(area.x()) * 4,
             std::shared_ptr<void>(slot->mapping.get(),
                                   [shelf = m_shelf, mapping = slot->mapping, serial = slot->serial](void *) {
                                       shelf->giveBackBuffer(serial);
                                   }));
    }

    // Makes a frame of `area`, from `picture` or else from the clean copy,
    // with the pointer drawn in when it comes beside the picture.
    bool handOut(const QRect &area, const PortalPicture *picture)
    {
        const int stride = area.width() * 4;
        const size_t bytes = size_t(stride) * size_t(area.height());
        std::unique_ptr<uchar[]> memory = m_shelf->take(bytes);
        if (m_metadataCursor) {
            std::memcpy(memory.get(), m_clean.data(), std::min(bytes, m_clean.size()));
            drawPortalCursor(m_cursor, area, memory.get(), stride);
        } else if (!picture || !convertPortalPicture(*picture, area, memory.get(), stride)) {
            return false;
        }
        const uchar *data = memory.get();
        send(area.size(), stride, data, std::shared_ptr<void>(memory.release(), [shelf = m_shelf, bytes](void *p) {
                 shelf->giveBack(static_cast<uchar *>(p), bytes);
             }));
        return true;
    }

    // Hands a frame of `data` on; `storage` keeps it and, once let go, gives
    // it back to the shelf.
    void send(const QSize &size, int stride, const uchar *data, std::shared_ptr<void> storage)
    {
        auto frame = std::make_shared<VideoFrame>();
        frame->width = size.width();
        frame->height = size.height();
        frame->stride = stride;
        frame->data = data;
        frame->timestampMs = m_pendingArrivalUs / 1000;
        ++m_shelf->held;
        frame->storage = std::move(storage);
        if (size != m_lastFrameSize) {
            m_lastFrameSize = size;
            m_grant->setStreamSize(size);
        }
        m_pacer.handedOut(monotonicUs());
        m_handler(std::move(frame));
    }

    void failInLoop(const QString &reason)
    {
        if (m_halted)
            return;
        m_halted = true;
        m_fail(reason);
    }

    const ScreenCaptureOptions m_options;
    ScreenSource::FrameHandler m_handler;
    std::function<void(const QString &)> m_fail;
    std::shared_ptr<PortalScreenCastGrant> m_grant;
    std::shared_ptr<FrameShelf> m_shelf;

    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    spa_source *m_wake = nullptr;
    spa_source *m_paceTimer = nullptr;
    PortalFramePacer m_pacer;
    spa_hook m_coreListener{};
    spa_hook m_streamListener{};
    pw_registry *m_registry = nullptr;
    spa_hook m_registryListener{};
    uint32_t m_node = 0;

    bool m_halted = false;
    bool m_connected = false;
    bool m_metadataCursor = false;
    PortalPixelFormat m_format = PortalPixelFormat::BGRx;
    QSize m_size;
    QSize m_lastFrameSize;
    pw_buffer *m_pending = nullptr;
    qint64 m_pendingArrivalUs = 0;
    std::unordered_map<pw_buffer *, std::unique_ptr<BufferSlot>> m_slots;
    std::unordered_map<quint64, pw_buffer *> m_downstream; // by serial
    quint64 m_lastSerial = 0;
    bool m_cursorMoved = false;
    PortalCursor m_cursor;
    std::vector<uchar> m_clean;
    QRect m_cleanArea;
};

// The capture's thread: the portal's conversation runs in its event loop,
// the stream on PipeWire's own thread beside it.
class PortalCaptureThread final : public QThread {
public:
    PortalCaptureThread(std::shared_ptr<PortalScreenCastGrant> grant, QDBusConnection bus, ScreenCaptureOptions options,
                        ScreenSource::FrameHandler handler, ScreenSource::FailureHandler onFailure,
                        std::shared_ptr<std::atomic<bool>> running)
        : m_grant(std::move(grant))
        , m_bus(std::move(bus))
        , m_options(options)
        , m_handler(std::move(handler))
        , m_onFailure(std::move(onFailure))
        , m_running(std::move(running))
    {
        setObjectName(QStringLiteral("tavlin-capture"));
    }

protected:
    void run() override
    {
        std::atomic<bool> failed{false};
        bool told = false; // the session's start was told
        PipeWireCapture *capture = nullptr;
        const auto failOnce = [&](const QString &reason) {
            if (failed.exchange(true))
                return;
            qWarning().noquote() << "screen capture ended:" << reason;
            *m_running = false;
            if (m_onFailure)
                m_onFailure(reason);
        };
        PortalScreenCastSession session(m_bus);
        PipeWireCapture pipeWire(m_options, m_handler, failOnce, m_grant);
        capture = &pipeWire;

        QObject::connect(&session, &PortalScreenCastSession::started, &session, [&] {
            const QString token = session.restoreToken();
            if (!token.isEmpty())
                m_grant->keepRestoreToken(token);
            m_grant->setRefused(false);
            m_grant->setOffer(PortalScreenCastGrant::Offer::Offered);
            const PortalScreenCastSession::Stream stream = session.stream();
            if (!stream.size.isEmpty())
                m_grant->setStreamSize(stream.size);
            told = true;
            m_grant->tellSession({true, session.sessionHandle(), stream.nodeId, stream.size, session.devices()});
            QString error;
            if (!capture->open(session.takePipeWireFd(), stream.nodeId, session.cursorMode(), &error))
                failOnce(error);
        });
        QObject::connect(&session, &PortalScreenCastSession::failed, &session,
                         [&](PortalScreenCastSession::Failure failure, const QString &reason) {
                             if (failure == PortalScreenCastSession::Failure::Refused) {
                                 // The grant is gone: the next cast asks again.
                                 m_grant->setRefused(true);
                                 m_grant->keepRestoreToken(QString());
                             } else if (failure == PortalScreenCastSession::Failure::NoPortal) {
                                 m_grant->setOffer(PortalScreenCastGrant::Offer::Missing);
                             }
                             failOnce(reason);
                         });
        QObject::connect(&session, &PortalScreenCastSession::closed, &session, [&](const QString &reason) {
            capture->halt();
            if (std::exchange(told, false))
                m_grant->tellSession({});
            failOnce(reason);
        });

        PortalScreenCastSession::Options options;
        options.remoteInput = m_grant->remoteInputWanted();
        options.restoreToken = m_grant->restoreToken();
        options.showCursor = m_options.showCursor;
        session.start(options);
        exec();

        // No frame and no failure once stop() has begun.
        failed = true;
        pipeWire.close();
        session.close();
        if (told)
            m_grant->tellSession({});
        *m_running = false;
    }

private:
    std::shared_ptr<PortalScreenCastGrant> m_grant;
    QDBusConnection m_bus;
    ScreenCaptureOptions m_options;
    ScreenSource::FrameHandler m_handler;
    ScreenSource::FailureHandler m_onFailure;
    std::shared_ptr<std::atomic<bool>> m_running;
};

} // namespace

PortalScreenCastGrant::PortalScreenCastGrant(std::shared_ptr<KeyValueStore> store)
    : m_store(std::move(store))
{
}

QString PortalScreenCastGrant::restoreToken() const
{
    std::lock_guard lock(m_mutex);
    return m_store ? m_store->value(kScreenCastRestoreTokenKey).toString() : QString();
}

void PortalScreenCastGrant::keepRestoreToken(const QString &token)
{
    std::lock_guard lock(m_mutex);
    if (!m_store)
        return;
    if (token.isEmpty())
        m_store->remove(kScreenCastRestoreTokenKey);
    else if (m_store->value(kScreenCastRestoreTokenKey).toString() != token)
        m_store->setValue(kScreenCastRestoreTokenKey, token);
}

QSize PortalScreenCastGrant::streamSize() const
{
    std::lock_guard lock(m_mutex);
    return m_streamSize;
}

void PortalScreenCastGrant::setStreamSize(QSize size)
{
    std::lock_guard lock(m_mutex);
    m_streamSize = size;
}

void PortalScreenCastGrant::setSessionObserver(SessionObserver observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void PortalScreenCastGrant::tellSession(const LiveSession &session) const
{
    SessionObserver observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_observer;
    }
    if (observer)
        observer(session);
}

PortalScreenSource::PortalScreenSource(std::shared_ptr<PortalScreenCastGrant> grant, QDBusConnection bus,
                                       std::function<QSize()> outputSize)
    : m_grant(std::move(grant))
    , m_bus(std::move(bus))
    , m_outputSize(std::move(outputSize))
    , m_running(std::make_shared<std::atomic<bool>>(false))
{
}

PortalScreenSource::~PortalScreenSource()
{
    stop();
}

QRect PortalScreenSource::mainDisplayBounds()
{
    QSize size = m_grant->streamSize();
    if (size.isEmpty() && m_outputSize)
        size = m_outputSize();
    // Before any stream, with no output to ask, the commonest monitor: the
    // encoder scales whatever the stream brings to it, as it does after a
    // display change.
    if (size.isEmpty())
        size = kUnknownDisplaySize;
    return QRect(QPoint(0, 0), size);
}

bool PortalScreenSource::start(const ScreenCaptureOptions &options, FrameHandler handler, FailureHandler onFailure)
{
    stop();
    if (m_grant->offer() == PortalScreenCastGrant::Offer::Missing) {
        qWarning().noquote() << "screen capture: the desktop portal offers no screen cast";
        return false;
    }
    *m_running = true;
    m_thread = std::make_unique<PortalCaptureThread>(m_grant, m_bus, options, std::move(handler), std::move(onFailure),
                                                     m_running);
    m_thread->start();
    return true;
}

void PortalScreenSource::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    *m_running = false;
}

bool PortalScreenSource::isRunning() const
{
    return *m_running;
}

} // namespace Platform::Linux
