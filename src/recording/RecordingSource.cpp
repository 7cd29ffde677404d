#include "recording/RecordingSource.h"

#include "core/AppContext.h"
#include "engines/suite/AudioRecord2.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"

#include <QComboBox>
#include <QSlider>

RecordingSource::RecordingSource(AppContext &context, Tfm_setting &options, AudioRecord2 &record,
                                 QObject *parent)
    : QObject(parent), m_context(context), m_options(options), m_record(record) {
    connect(m_options.cb_rd, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0)
            return;
        m_record.SetDevice(index);
        m_filling = true;
        FillLines();
        m_filling = false;
    });
    connect(m_options.cb_rdson, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0)
            return;
        m_record.SetLine(index + 1);
        m_record.SetLineSelected(true);
        m_options.tb_rd->setValue(m_record.GetLineVolume());
    });
    connect(m_options.tb_rd, &QSlider::valueChanged, this, [this](int value) {
        if (!m_filling)
            m_record.SetLineVolume(value);
    });
}

void RecordingSource::Fill() {
    QComboBox *devices = m_options.cb_rd;
    m_filling = true;
    devices->clear();
    m_options.cb_rdson->clear();
    const int deviceCount = m_record.GetDeviceCount();
    for (int i = 0; i <= deviceCount; ++i) {
        m_record.SetDevice(i);
        devices->addItem(m_record.GetDeviceName());
    }
    const int rd = m_context.settings
                       ? m_context.settings->ReadInteger(QStringLiteral("rd"), QStringLiteral("rd"),
                                                         deviceCount)
                       : deviceCount;
    // A stored device that is not in the list leaves the list without a selection.
    devices->setCurrentIndex(rd >= 0 && rd < devices->count() ? rd : -1);
    // The device shown is the one recorded from.
    if (devices->currentIndex() >= 0)
        m_record.SetDevice(devices->currentIndex());
    FillLines();
    m_filling = false;
}

void RecordingSource::FillLines() {
    QComboBox *lines = m_options.cb_rdson;
    lines->clear();
    const int lineCount = m_record.GetLineCount();
    int selected = -1;
    for (int line = 1; line <= lineCount; ++line) {
        m_record.SetLine(line);
        lines->addItem(m_record.GetLineName());
        if (m_record.GetLineSelected())
            selected = line - 1;
    }
    lines->setCurrentIndex(selected);
    m_record.SetLine(lines->currentIndex() + 1);
    m_options.tb_rd->setValue(m_record.GetLineVolume());
}
