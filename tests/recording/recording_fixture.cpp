/*
 * Gives recording tests a private installation, a known tone to record and ways to measure the
 * result. The constructor redirects settings and data to temporary folders, so it must run before
 * a store or a window is opened. A test then stores its choices, starts the window and plays a
 * tone through the shared mixer. Afterwards Decode turns the recorded file into samples, and
 * Frequency tells from them whether the tone arrived.
 */
#include "recording_fixture.h"

#include "engines/suite/AudioFile2.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class ToneSource : public MixerSource {
public:
    // The step is the angle per frame: 440 Hz at 44100 frames a second gives about 0.063 radians.
    explicit ToneSource(double frequency) : m_step(2 * M_PI * frequency / DeviceMixer::Instance().SampleRate()) {}
    int Pull(float *out, int frames) override {
        for (int i = 0; i < frames; ++i) {
            const float v = float(0.4 * std::sin(m_phase));
            out[2 * i] = v;
            out[2 * i + 1] = v;
            // The phase carries over between calls, so blocks join without a jump, and wrapping it
            // keeps the sine exact over long runs.
            m_phase = std::fmod(m_phase + m_step, 2 * M_PI);
        }
        return frames;
    }

private:
    double m_step;
    double m_phase = 0;
};

} // namespace

RecordingInstallation::RecordingInstallation() {
    QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), m_program.filePath("mp3enc.dll"));
    // Set before DefaultPath is asked below. The variables hold for the whole process.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    SettingsStore store(SettingsStore::DefaultPath());
    store.WriteString("video", "path", m_out.path());
}

// The mixer is shared and outlives this object, so a tone left in it would sound in the next test.
RecordingInstallation::~RecordingInstallation() { StopTone(); }

void RecordingInstallation::Store(int format, int naming) {
    SettingsStore store(SettingsStore::DefaultPath());
    store.WriteInteger("set", "out_formt", format);
    store.WriteInteger("set", "out_name", naming);
}

std::unique_ptr<Tfm_main> RecordingInstallation::Start() {
    auto window = std::make_unique<Tfm_main>(QStringList{});
    window->State().ProgramFolder = m_program.path();
    // Nobody is there to answer, so each question gets a yes, except "Rescan", which gets a no.
    window->AnswerForTest = [](const QString &text) { return text != "Rescan"; };
    EXPECT_TRUE(window->FormCreate());
    window->show();
    return window;
}

void RecordingInstallation::PlayTone(double frequency) {
    // Keeps at most one tone in the mixer; two would spoil the frequency measured later.
    StopTone();
    m_tone = std::make_shared<ToneSource>(frequency);
    DeviceMixer::Instance().AddSource(m_tone);
}

void RecordingInstallation::StopTone() {
    if (!m_tone)
        return;
    DeviceMixer::Instance().RemoveSource(m_tone);
    m_tone.reset();
}

namespace RecordingCheck {

// Returns the first channel only, which is enough as ToneSource plays the same on both. A file
// that cannot be opened gives no samples and leaves sampleRate unset.
QVector<qint16> Decode(const QString &path, int *sampleRate) {
    AudioFile2 file;
    file.OpenForReading(path, 0, 1);
    QVector<qint16> samples;
    if (!file.IsOpen())
        return samples;
    const int channels = file.GetChannels();
    if (sampleRate)
        *sampleRate = file.GetSampleRate();
    for (;;) {
        const QByteArray block = file.ReadData(65536);
        if (block.isEmpty())
            break;
        const auto *s = reinterpret_cast<const qint16 *>(block.constData());
        // Counts in 16-bit samples and skips an incomplete frame at the end of a block.
        for (qsizetype i = 0; i + channels <= block.size() / 2; i += channels)
            samples.append(qFromLittleEndian(s[i]));
    }
    file.Close();
    return samples;
}

double Frequency(const QVector<qint16> &samples, int sampleRate) {
    // A rising crossing counts only after the signal was clearly negative, so silence before
    // the tone reached the line counts nothing.
    qsizetype first = -1, last = -1;
    // Counts whole periods: the first crossing only marks the start. 440 periods over 44100
    // samples at 44100 Hz give 440.
    int crossings = 0;
    bool armed = false;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (samples[i] < -200) {
            armed = true;
        } else if (armed && samples[i] >= 0) {
            armed = false;
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    // Under two periods there is too little to measure, and with none the division below would be
    // by zero.
    if (crossings < 2 || sampleRate <= 0)
        return 0;
    return crossings * double(sampleRate) / double(last - first);
}

bool WavHeaderComplete(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    // RIFF stores the file size less its first 8 bytes, so a file of 1044 bytes must say 1036. A
    // header not completed at the end of recording fails here.
    return qFromLittleEndian<quint32>(head.constData() + 4) == quint32(f.size() - 8);
}

} // namespace RecordingCheck
