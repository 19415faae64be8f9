/*
 * Lists the sound server's output and capture devices, reads and changes the default output, and
 * loads server modules, always over the connection PulseLink hands out. Each query fills a small
 * request struct on the caller's stack, whose callback runs on the loop thread and signals the
 * loop while PulseConnection::run waits for the operation to end. Devices are shown by ids that
 * stay stable within this object, keyed by kind and name ("sink:" or "source:" plus the server's
 * name), because server indexes change across restarts.
 */
#include <pulse/pulseaudio.h>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "Platform/LinuxSoundPlatform.h"
#include "PulseConnection.h"

namespace Platform::Linux {
namespace {

constexpr const char *kUniqueIdProperty = "device.unique_id";

struct DeviceRecord {
    QString name;
    QString description;
    QString uniqueId;
    quint32 serverIndex = PA_INVALID_INDEX;
};

struct ListRequest {
    pa_threaded_mainloop *loop = nullptr;
    QList<DeviceRecord> records;
};

DeviceRecord recordFrom(const char *name, const char *description, pa_proplist *properties, quint32 index)
{
    DeviceRecord record;
    record.name = QString::fromUtf8(name ? name : "");
    record.description = QString::fromUtf8(description ? description : "");
    const char *unique = properties ? pa_proplist_gets(properties, kUniqueIdProperty) : nullptr;
    // Without the property, the device's name serves as its unique id.
    record.uniqueId = unique ? QString::fromUtf8(unique) : record.name;
    record.serverIndex = index;
    return record;
}

void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *request = static_cast<ListRequest *>(userdata);
    // The list callback runs once per device with eol 0, then once more with eol nonzero (end or
    // error); only that last call wakes the waiter.
    if (eol == 0 && info)
        request->records.append(recordFrom(info->name, info->description, info->proplist, info->index));
    if (eol != 0)
        pa_threaded_mainloop_signal(request->loop, 0);
}

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *request = static_cast<ListRequest *>(userdata);
    if (eol == 0 && info)
        request->records.append(recordFrom(info->name, info->description, info->proplist, info->index));
    if (eol != 0)
        pa_threaded_mainloop_signal(request->loop, 0);
}

struct ServerInfoRequest {
    pa_threaded_mainloop *loop = nullptr;
    QString defaultSink;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *request = static_cast<ServerInfoRequest *>(userdata);
    // When the server reports no default sink, defaultSink stays empty.
    if (info && info->default_sink_name)
        request->defaultSink = QString::fromUtf8(info->default_sink_name);
    pa_threaded_mainloop_signal(request->loop, 0);
}

struct SinkInputsRequest {
    pa_threaded_mainloop *loop = nullptr;
    QList<QPair<quint32, quint32>> inputs; // (input index, sink index)
};

void onSinkInputInfo(pa_context *, const pa_sink_input_info *info, int eol, void *userdata)
{
    auto *request = static_cast<SinkInputsRequest *>(userdata);
    if (eol == 0 && info)
        request->inputs.append({info->index, info->sink});
    if (eol != 0)
        pa_threaded_mainloop_signal(request->loop, 0);
}

struct SuccessRequest {
    pa_threaded_mainloop *loop = nullptr;
    bool success = false;
};

void onSuccess(pa_context *, int success, void *userdata)
{
    auto *request = static_cast<SuccessRequest *>(userdata);
    request->success = success != 0;
    pa_threaded_mainloop_signal(request->loop, 0);
}

struct LoadRequest {
    pa_threaded_mainloop *loop = nullptr;
    quint32 index = PA_INVALID_INDEX;
    int error = 0;
};

void onModuleLoaded(pa_context *context, uint32_t index, void *userdata)
{
    auto *request = static_cast<LoadRequest *>(userdata);
    request->index = index;
    // The error is read inside the callback, while the context still holds the failure's code.
    if (index == PA_INVALID_INDEX)
        request->error = pa_context_errno(context);
    pa_threaded_mainloop_signal(request->loop, 0);
}

// Every call goes through the link's one connection, which is opened again
// when the server was restarted in between.
class PulseSoundDevices final : public SoundDevices {
public:
    explicit PulseSoundDevices(std::shared_ptr<PulseLink> link)
        : m_link(std::move(link))
    {
    }

    int listOutputDevices(QList<SoundDevice> *devices) override
    {
        QList<DeviceRecord> records;
        const int status = listRecords(true, &records);
        // The list is written even when the query failed (then empty), and the status is returned
        // alongside it.
        if (devices)
            *devices = toDevices(QStringLiteral("sink:"), records);
        return status;
    }

    int listCaptureDevices(QList<SoundDevice> *devices) override
    {
        QList<DeviceRecord> records;
        const int status = listRecords(false, &records);
        if (devices)
            *devices = toDevices(QStringLiteral("source:"), records);
        return status;
    }

    quint32 defaultOutputDevice() override
    {
        const std::shared_ptr<PulseConnection> connection = m_link->connection();
        if (!connection)
            return 0;
        const QString sink = defaultSinkName(*connection);
        // Ids start at 1, so 0 means no connection or no default sink.
        return sink.isEmpty() ? 0 : idFor(QStringLiteral("sink:") + sink);
    }

    bool setDefaultOutputDevice(quint32 id) override
    {
        // Only ids this object has already handed out can be resolved; an unknown id fails at
        // once.
        const QString name = nameFor(id, QStringLiteral("sink:"));
        if (name.isEmpty())
            return false;
        const std::shared_ptr<PulseConnection> link = m_link->connection();
        if (!link)
            return false;
        // Everything below reuses this one connection, so the indexes looked up stay valid for the
        // moves.
        PulseConnection &connection = *link;

        QList<DeviceRecord> sinks;
        if (listWith(connection, true, &sinks) != 0)
            return false;
        quint32 newIndex = PA_INVALID_INDEX;
        quint32 oldIndex = PA_INVALID_INDEX;
        const QString oldName = defaultSinkName(connection);
        for (const DeviceRecord &sink : sinks) {
            if (sink.name == name)
                newIndex = sink.serverIndex;
            if (sink.name == oldName)
                oldIndex = sink.serverIndex;
        }
        // A name that was once known but is no longer on the server fails here.
        if (newIndex == PA_INVALID_INDEX)
            return false;

        const QByteArray utf8 = name.toUtf8();
        SuccessRequest set{connection.loop(), false};
        if (!connection.run([&](pa_context *context) {
                return pa_context_set_default_sink(context, utf8.constData(), onSuccess, &set);
            }) ||
            !set.success)
            return false;

        // Servers that do not let streams follow the default on their own
        // would leave the sound where it was; move what played there.
        if (oldIndex != PA_INVALID_INDEX && oldIndex != newIndex) {
            // The moves are best-effort: failures in listing or moving are ignored, and true is
            // returned because the default itself was set.
            SinkInputsRequest inputs{connection.loop(), {}};
            connection.run([&](pa_context *context) {
                return pa_context_get_sink_input_info_list(context, onSinkInputInfo, &inputs);
            });
            for (const auto &input : std::as_const(inputs.inputs)) {
                if (input.second != oldIndex)
                    continue;
                SuccessRequest move{connection.loop(), false};
                connection.run([&](pa_context *context) {
                    return pa_context_move_sink_input_by_index(context, input.first, newIndex, onSuccess, &move);
                });
            }
        }
        return true;
    }

    int loadModule(const QString &name, const QString &arguments, QString *reason) override
    {
        int error = 0;
        bool loaded = false;
        // When no connection can be had, error holds the link's code and loaded stays false.
        if (const std::shared_ptr<PulseConnection> connection = m_link->connection(&error)) {
            const QByteArray module = name.toUtf8();
            const QByteArray argument = arguments.toUtf8();
            LoadRequest request{connection->loop(), PA_INVALID_INDEX, 0};
            const bool answered = connection->run([&](pa_context *context) {
                return pa_context_load_module(context, module.constData(), argument.constData(), onModuleLoaded,
                                              &request);
            });
            loaded = answered && request.index != PA_INVALID_INDEX;
            // If run succeeded, the callback ran and its own error counts; otherwise the
            // connection's timeout or context error does.
            error = answered ? request.error : connection->error();
        }
        if (loaded)
            return 0;
        // A failure must never return 0, which callers read as success.
        if (error == 0)
            error = PA_ERR_UNKNOWN;
        if (reason)
            *reason = QString::fromUtf8(pa_strerror(error));
        return error;
    }

private:
    int listRecords(bool sinks, QList<DeviceRecord> *records)
    {
        int error = 0;
        const std::shared_ptr<PulseConnection> connection = m_link->connection(&error);
        if (!connection)
            return error;
        return listWith(*connection, sinks, records);
    }

    // Takes a connection instead of the link so that setDefaultOutputDevice can run several steps
    // over the same one. On failure `records` is left untouched.
    static int listWith(PulseConnection &connection, bool sinks, QList<DeviceRecord> *records)
    {
        ListRequest request{connection.loop(), {}};
        const bool done = connection.run([&](pa_context *context) {
            return sinks ? pa_context_get_sink_info_list(context, onSinkInfo, &request)
                         : pa_context_get_source_info_list(context, onSourceInfo, &request);
        });
        if (!done)
            return connection.error();
        *records = request.records;
        return 0;
    }

    static QString defaultSinkName(PulseConnection &connection)
    {
        ServerInfoRequest request{connection.loop(), {}};
        if (!connection.run(
                [&](pa_context *context) { return pa_context_get_server_info(context, onServerInfo, &request); }))
            return {};
        return request.defaultSink;
    }

    QList<SoundDevice> toDevices(const QString &kind, const QList<DeviceRecord> &records)
    {
        QList<SoundDevice> devices;
        for (const DeviceRecord &record : records)
            devices.append({idFor(kind + record.name), record.name, record.description, record.uniqueId});
        return devices;
    }

    // Server indexes start at 0 and change when the server restarts; the
    // library's ids are numbered per name from 1 instead.
    quint32 idFor(const QString &key)
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_ids.constFind(key);
        if (it != m_ids.constEnd())
            return it.value();
        const quint32 id = ++m_lastId;
        m_ids.insert(key, id);
        return id;
    }

    // A linear scan over every id. The kind prefix keeps a source's id from naming a sink; an id 3
    // stored for "sink:hdmi" yields "hdmi".
    QString nameFor(quint32 id, const QString &kind)
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = m_ids.constBegin(); it != m_ids.constEnd(); ++it) {
            if (it.value() == id && it.key().startsWith(kind))
                return it.key().mid(kind.size());
        }
        return {};
    }

    std::shared_ptr<PulseLink> m_link;
    // Guards m_ids and m_lastId, because device calls may come from different threads.
    QMutex m_mutex;
    QHash<QString, quint32> m_ids;
    quint32 m_lastId = 0;
};

} // namespace

std::shared_ptr<SoundDevices> makeSoundDevices(std::shared_ptr<PulseLink> link)
{
    return std::make_shared<PulseSoundDevices>(std::move(link));
}

// Each call builds its own link, so devices made this way share no connection with others.
std::shared_ptr<SoundDevices> makeSoundDevices()
{
    return makeSoundDevices(std::make_shared<PulseLink>());
}

} // namespace Platform::Linux
