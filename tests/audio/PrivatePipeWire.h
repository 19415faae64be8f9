#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// PipeWire with WirePlumber and PipeWire's PulseAudio server, of the test's
// own (scripts/services/pipewire.sh in a temporary folder): restarting it
// or loading modules into it disturbs no other test. Its default output is a
// silent "TestOutput" that outlives a restart of the PulseAudio server.
class PrivatePipeWire {
public:
    PrivatePipeWire() = default;
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire &) = delete;
    PrivatePipeWire &operator=(const PrivatePipeWire &) = delete;

    static bool available();

    // False when the servers did not come up.
    bool start();
    // Starts the PulseAudio server again; it reads its drop-ins anew.
    bool restartPulseServer();
    void stop();
    // For PULSE_SERVER: "unix:<socket>".
    QByteArray serverAddress() const { return m_address; }
    // The PulseAudio server's folder of extra configuration.
    QString pulseDropInFolder() const;

private:
    bool script(const QString &command);

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_address;
};
