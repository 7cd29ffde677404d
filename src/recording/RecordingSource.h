#pragma once

#include <QObject>

class AudioRecord2;
class Tfm_setting;
struct AppContext;

// The Options dialog's recording-source controls over the recorder component: the device
// list `cb_rd`, the input-line list `cb_rdson` and the volume bar `tb_rd`. Choosing a line
// makes it the recorder's current, selected line and shows its volume; moving the bar sets
// that line's volume at once; choosing a device lists its lines. The dialog stores the device
// position on Ok. User-interface thread only.
class RecordingSource : public QObject {
public:
    RecordingSource(AppContext &context, Tfm_setting &options, AudioRecord2 &record,
                    QObject *parent = nullptr);

    // Run once at start-up: the device and line lists from the recorder, the device that
    // "rd" "rd" names (the last device when unset), its selected line and that line's volume.
    // Later showings of the dialog do not fill them again.
    void Fill();

private:
    void FillLines(); // the current device's input lines, its selected line current

    AppContext &m_context;
    Tfm_setting &m_options;
    AudioRecord2 &m_record;
    bool m_filling = false; // filling the lists drives nothing
};
