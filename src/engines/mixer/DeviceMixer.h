#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// One mixer feeds the sound device: the stream output, both players and anything else that
// plays. Audio everywhere in the mixer is interleaved float32 stereo at the mixer's rate
// (44100 Hz unless opened otherwise); sources convert to it before they hand data over.
//
// The sound device itself is held only while something plays or records: Open chooses and
// checks it, the device starts when a source or tap is added or Nudge announces audio, and it
// stops once no source delivered a frame and no tap was attached for the idle grace. A desktop
// sound server and the machine's power saving then see Tunvira idle when it is.
//
// Threads: Open/Close/AddSource/RemoveSource/AddTap/Nudge run on any non-audio thread. Pull and
// tap callbacks run on the audio thread and must not block, allocate, lock or log.

// Something that plays: the mixer pulls frames from it on the audio thread.
class MixerSource {
public:
    virtual ~MixerSource() = default;
    // Fills up to `frames` stereo frames into `out` (2 * frames floats). Returns the frames
    // written; fewer means nothing more is ready now, and the rest is silence.
    virtual int Pull(float *out, int frames) = 0;
};

class DeviceMixer {
public:
    static constexpr int kChannels = 2;
    static constexpr int kDefaultRate = 44100;

    // The program-wide mixer.
    static DeviceMixer &Instance();

    // device: -1 = the system's default output; "null" device when the system has none or
    // when TUNVIRA_AUDIO_DEVICE=null (tests). Returns false with error text when the device
    // does not exist or refuses the format. Opening again with the same device and rate keeps
    // the running device; sources and taps stay across Close/Open.
    bool Open(int device = -1, int sampleRate = kDefaultRate, QString *error = nullptr);
    void Close();
    // Open: chosen and usable, whether or not the device runs at the moment.
    bool IsOpen() const;
    // The device runs (holds the sound card or clocks the null device).
    bool DeviceRunning() const;
    // How often the device was started since the program began.
    qint64 DeviceStarts() const;
    // Milliseconds without anything to play or record before the device stops; long enough
    // that the gap between two tracks does not restart it.
    void SetIdleGrace(int ms);
    bool IsNullDevice() const;
    int SampleRate() const;

    void AddSource(const std::shared_ptr<MixerSource> &source);
    // Returns once the audio thread no longer pulls from the source.
    void RemoveSource(const std::shared_ptr<MixerSource> &source);

    // Master gain 0..1 applied after mixing (the output volume); kept while the device is stopped.
    void SetMasterGain(float gain);
    float MasterGain() const;

    // A tap sees every mixed block after the master gain (the loopback recording line).
    // Returns an id for RemoveTap.
    using Tap = std::function<void(const float *frames, int count)>;
    int AddTap(Tap tap);
    void RemoveTap(int id); // returns once the tap is no longer called

    // Null device pacing: 1.0 = real time, 0 = as fast as the sources deliver (tests).
    void SetNullSpeed(double factor);
    // A source has new data or starts playing: starts a stopped device, wakes a null device that
    // runs as fast as the sources deliver and keeps the device from stopping for the grace.
    void Nudge();

    // Frames the device has consumed since Open (the device clock); it stands still while the
    // device is stopped.
    qint64 FramesPlayed() const;
    // Audio thread, inside Pull or a tap: the mixer frame (counted as FramesPlayed counts) of
    // the first frame of the block being mixed. Lets a source say where in the mix, and so in
    // a recording of it, something it plays is heard.
    qint64 BlockPosition() const;

private:
    DeviceMixer();
    ~DeviceMixer();
    struct Impl;
    std::unique_ptr<Impl> d;
};
