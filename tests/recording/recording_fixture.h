#pragma once

#include "app/Tfm_main.h"
#include "engines/mixer/DeviceMixer.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A fresh installation (program folder with the built skin, private XDG folders, an output
// folder of its own) and a started main window, plus a tone played into the device mixer so
// the loopback line has something to record.
class RecordingInstallation {
public:
    RecordingInstallation();
    ~RecordingInstallation();

    // Stores settings before the window reads them: "set" "out_formt" and "out_name".
    void Store(int format, int naming);
    std::unique_ptr<Tfm_main> Start();
    // Plays a sine of `frequency` Hz into the mixer until StopTone or destruction.
    void PlayTone(double frequency);
    void StopTone();

    QString OutputFolder() const { return m_out.path() + '/'; }
    QString DataFile(const QString &name) const { return m_program.filePath("record/" + name); }

private:
    QTemporaryDir m_program, m_config, m_data, m_out;
    std::shared_ptr<MixerSource> m_tone;
};

namespace RecordingCheck {
// The first channel of a decoded file as 16-bit samples, and its sample rate.
QVector<qint16> Decode(const QString &path, int *sampleRate = nullptr);
// The tone's frequency in Hz from rising zero crossings over the loud part of the samples.
double Frequency(const QVector<qint16> &samples, int sampleRate);
// True when a RIFF file's size field matches its length: the header was completed.
bool WavHeaderComplete(const QString &path);
} // namespace RecordingCheck
