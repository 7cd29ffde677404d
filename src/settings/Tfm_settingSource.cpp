#include "settings/Tfm_setting.h"

#include "core/AppContext.h"
#include "engines/suite/AudioRecord2.h"
#include "settings/SettingsStore.h"

#include <QComboBox>
#include <QSlider>

// The recording-source controls: the device list, the input-line list and the volume bar
// drive the recorder component the main window hands over.

void Tfm_setting::WireRecordingSource() {
    connect(cb_rd, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || !AudioRecord1 || index < 0)
            return;
        AudioRecord1->SetDevice(index);
        m_filling = true;
        FillLines();
        m_filling = false;
    });
    connect(cb_rdson, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || !AudioRecord1 || index < 0)
            return;
        AudioRecord1->SetLine(index + 1);
        AudioRecord1->SetLineSelected(true);
        tb_rd->setValue(AudioRecord1->GetLineVolume());
    });
    connect(tb_rd, &QSlider::valueChanged, this, [this](int value) {
        if (!m_filling && AudioRecord1)
            AudioRecord1->SetLineVolume(value);
    });
}

void Tfm_setting::FillRecordingControls() {
    if (!AudioRecord1)
        return;
    m_filling = true;
    cb_rd->clear();
    cb_rdson->clear();
    const int deviceCount = AudioRecord1->GetDeviceCount();
    for (int i = 0; i <= deviceCount; ++i) {
        AudioRecord1->SetDevice(i);
        cb_rd->addItem(AudioRecord1->GetDeviceName());
    }
    const int rd = m_context.settings
                       ? m_context.settings->ReadInteger(QStringLiteral("rd"), QStringLiteral("rd"),
                                                         deviceCount)
                       : deviceCount;
    // A stored device that is not in the list leaves the list without a selection.
    cb_rd->setCurrentIndex(rd >= 0 && rd < cb_rd->count() ? rd : -1);
    // The device shown is the one recorded from.
    if (cb_rd->currentIndex() >= 0)
        AudioRecord1->SetDevice(cb_rd->currentIndex());
    FillLines();
    m_filling = false;
}

void Tfm_setting::FillLines() {
    cb_rdson->clear();
    const int lineCount = AudioRecord1->GetLineCount();
    int selected = -1;
    for (int line = 1; line <= lineCount; ++line) {
        AudioRecord1->SetLine(line);
        cb_rdson->addItem(AudioRecord1->GetLineName());
        if (AudioRecord1->GetLineSelected())
            selected = line - 1;
    }
    cb_rdson->setCurrentIndex(selected);
    AudioRecord1->SetLine(cb_rdson->currentIndex() + 1);
    tb_rd->setValue(AudioRecord1->GetLineVolume());
}
