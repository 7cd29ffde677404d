#pragma once

#include <QString>

// The Options dialog's controls that other subsystems read at the moment they act. They hold
// what the user last chose, Ok or not, until the dialog is shown again. Tfm_setting is the one
// implementation; logic classes take this interface so they are tested without the window.
// User-interface thread only.
class LiveOptions {
public:
    virtual ~LiveOptions() = default;

    virtual bool AutoOpenFolder() const = 0;   // cb_auto
    virtual QString CommandLine() const = 0;   // txtCommLine, never stored
    virtual int RecordFormat() const = 0;      // scmb position, -1 when none
    virtual int RecordNaming() const = 0;      // set_cb_name position
    virtual int RipperNaming() const = 0;      // cb_name position

    // The OGG check reads these from the controls, the rest from the store.
    virtual int OggChannelPosition() const = 0;
    virtual bool OggVbr() const = 0;
    virtual bool OggQuality() const = 0;
    virtual QString OggQualityText() const = 0;
};
