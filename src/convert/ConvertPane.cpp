/*
 * Runs the conversion of one audio file at a time, from a menu entry to the finished output. An
 * entry fetches the selected row, ConvertTo sets up the encoder for its format, and ConvertFile
 * picks the folder and name, shows the panel and starts the Converter. The copy then runs in steps
 * from the event loop, so the window stays usable, and OnFinished closes the round. The shared
 * flag `Converting` marks the converter as busy, and clearing it is also how a stop is requested.
 */
#include "convert/ConvertPane.h"

#include "convert/SharedTagComponent.h"
#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/AudioInformation2.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_settingLive.h"
#include "settings/Tfm_settingPaths.h"
#include "engines/platform/ChildProcess.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

ConvertPane::ConvertPane(QWidget *surface, AppContext &context, AudioFile2 &reader,
                         AudioFile2 &writer)
    : QObject(surface), AudioFile(&reader), AudioFilew(&writer), m_context(context),
      m_encoder(context), m_converter(context.state), m_lame(std::make_unique<AudioFile2LameEnc>()) {
    Mp3LameEncoder = m_lame.get();

    mnu_converter = new QMenu(QStringLiteral("Converter "), surface);
    mi_to_mp3 = mnu_converter->addAction(QStringLiteral("To MP3"));
    mi_to_wav = mnu_converter->addAction(QStringLiteral("To WAV"));
    mi_to_wma = mnu_converter->addAction(QStringLiteral("To WMA"));
    mi_to_ogg = mnu_converter->addAction(QStringLiteral("To OGG"));
    QAction *entries[] = {mi_to_mp3, mi_to_wav, mi_to_wma, mi_to_ogg};
    for (int format = 0; format < 4; ++format) {
        // `format` is captured by value, so each entry keeps its own number, 0 for MP3 up to 3 for
        // OGG. Nothing happens while SelectedRow is unset or finds no row.
        connect(entries[format], &QAction::triggered, this, [this, format] {
            ConvertRow row;
            if (SelectedRow && SelectedRow(&row))
                ConvertTo(format, row);
        });
    }

    Panel_convert = new QWidget(surface);
    Panel_convert->setObjectName(QStringLiteral("Panel_convert"));
    Panel_convert->setGeometry(117, 327, 460, 40);
    // The panel lies over the list; without a filled background the list would show through it.
    Panel_convert->setAutoFillBackground(true);
    pb = new QProgressBar(Panel_convert);
    pb->setAccessibleName(QStringLiteral("Conversion progress"));
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(true);
    pb->setGeometry(4, 4, 360, 16);
    lab_convert_name = new QLabel(Panel_convert);
    lab_convert_name->setGeometry(4, 21, 360, 16);
    btn_convert_stop = new QPushButton(QStringLiteral("Stop"), Panel_convert);
    btn_convert_stop->setGeometry(372, 8, 80, 24);
    Panel_convert->hide();
    connect(btn_convert_stop, &QPushButton::clicked, this, &ConvertPane::btn_convert_stopClick);
    connect(&m_converter, &Converter::Progress, pb, &QProgressBar::setValue);
    connect(&m_converter, &Converter::Finished, this, &ConvertPane::OnFinished);

    Ask = [surface](const QString &question) {
        return QMessageBox::question(surface, QStringLiteral("friendly reminds"), question,
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    Notify = [surface](const QString &message) {
        QMessageBox::information(surface, QStringLiteral("friendly reminds"), message);
    };
    OpenFolder = [](const QString &folder) {
        ChildProcess::OpenUrl(QUrl::fromLocalFile(folder));
    };
    if (!m_context.commands.CheckOggSettings)
        m_context.commands.CheckOggSettings = [this] { CheckOggSettings(); };
}

ConvertPane::~ConvertPane() {
    // Stop the copy before the objects it borrows go away.
    if (m_converter.Running()) {
        // Stop only clears a flag that the next queued step would read, and that step dies with
        // the converter. The files are therefore closed here, while the converter and its hidden
        // output still exist.
        m_converter.Stop();
        AudioFilew->Close();
        AudioFile->Close();
        m_context.state.Converting = false;
    }
}

void ConvertPane::ConvertTo(int format, const ConvertRow &row) {
    if (m_context.state.Converting)
        return; // the entries are disabled meanwhile; the objects are in use
    try {
        m_encoder.ConfigureEncoder(format, EncoderTarget{AudioFilew, Mp3LameEncoder, false});
    } catch (const TunviraError &e) {
        // Nothing has been started yet, so the message is all there is to do.
        Notify(e.Message());
        return;
    }
    ConvertFile(row);
}

void ConvertPane::ConvertFile(const ConvertRow &row) {
    if (row.path.isEmpty() || m_context.state.Converting)
        return;
    // Asked before the folder, panel or files are touched, so a refusal leaves them as they were.
    if (m_context.state.PlayerActive) {
        if (!Ask(QStringLiteral("Stop playing")))
            return;
        SharedCommands::Run(m_context.commands.StopPlayback);
    }

    static const SettingsStore unopened{QString()};
    // Kept in a member because OnFinished opens this same folder later, whatever the settings say
    // by then.
    m_folder = Tfm_settingPaths::PrepareOutputFolder(m_context.settings ? *m_context.settings
                                                                        : unopened);
    m_context.state.RecordingFolder = m_folder;
    // With folder "D:/out/" and extension ".mp3", "D:/in/song.wav" becomes "D:/out/N_song.mp3".
    // The parts are simply joined, so the folder must end with its separator and the extension
    // must bring its dot.
    const QString output =
        Converter::OutputPath(m_folder, row.path, m_context.state.OutputExtension);
    lab_convert_name->setText(output + QStringLiteral("  "));
    pb->setValue(0);
    Panel_convert->show();
    Panel_convert->raise();
    try {
        // Start opens both files at once but only queues the first block. If it throws, Finished
        // is never emitted, so the panel has to be hidden here.
        m_converter.Start(row, output, Converter::Objects{AudioFile, AudioFilew, &TagComponent()});
    } catch (const TunviraError &e) {
        Panel_convert->hide();
        UpdateEntries();
        Notify(e.Message());
        return;
    }
    // Start has set `Converting`, so this call disables the entries.
    UpdateEntries();
}

// Only requests the stop: the next step ends the copy and keeps the part written. Panel and
// entries stay as they are until OnFinished.
void ConvertPane::btn_convert_stopClick() { m_converter.Stop(); }

void ConvertPane::StopForExit() {
    // Must be set first: FinishNow emits Finished before it returns, and OnFinished would
    // otherwise show a box.
    m_exiting = true;
    m_converter.FinishNow();
}

void ConvertPane::CheckOggSettings() {
    m_encoder.CheckOggSettings(*AudioFile, [this](const QString &message) { Notify(message); });
}

namespace {

// "m:ss", or "h:mm:ss" from an hour on.
QString Duration(qint64 frames, int rate) {
    // Whole seconds, rounded down; an unknown rate gives "0:00". At 44100 Hz, 5512500 frames are
    // 125 s, shown as "2:05", while 3725 s become "1:02:05" with the minutes padded.
    const qint64 s = rate > 0 ? frames / rate : 0;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg(s / 60 % 60, s >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
                                       .arg(s % 60, 2, 10, QLatin1Char('0'));
    return s >= 3600 ? QStringLiteral("%1:%2").arg(s / 3600).arg(minutesSeconds) : minutesSeconds;
}

} // namespace

void ConvertPane::OnFinished(const QString &outputPath, const QString &error) {
    Panel_convert->hide();
    // The converter clears `Converting` before it emits Finished, so the entries are enabled again
    // here.
    UpdateEntries();
    if (m_exiting) {
        // No one is left to answer a box; the reason still goes somewhere.
        if (!error.isEmpty())
            qWarning("%s", qUtf8Printable(error));
    } else if (!error.isEmpty()) {
        Notify(error);
    } else {
        // A stopped output looks like any other file; the user is told it is only a part.
        if (outputPath.isEmpty())
            Notify(QStringLiteral("The conversion was stopped before any audio was written; no file was made."));
        else if (m_converter.WasCut())
            Notify(QStringLiteral("The conversion was stopped: %1 is incomplete and holds %2 of the %3 of the source.")
                       .arg(QDir::toNativeSeparators(outputPath),
                            Duration(m_converter.Position(), m_converter.SampleRate()),
                            Duration(m_converter.Length(), m_converter.SampleRate())));
        // A stopped conversion that kept its part opens the folder too.
        if (!outputPath.isEmpty() && m_context.options && m_context.options->AutoOpenFolder())
            OpenFolder(m_folder);
    }
    emit ConversionFinished(outputPath);
}

void ConvertPane::UpdateEntries() {
    const bool idle = !m_context.state.Converting;
    for (QAction *a : {mi_to_mp3, mi_to_wav, mi_to_wma, mi_to_ogg})
        a->setEnabled(idle);
}

AudioInformation2 &ConvertPane::TagComponent() { return SharedTagComponent(m_context.commands, m_ownTags); }
