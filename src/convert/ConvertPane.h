#pragma once

#include "convert/Converter.h"
#include "convert/EncoderConfig.h"

#include <QObject>
#include <functional>
#include <memory>

class AudioFile2;
class AudioFile2LameEnc;
class AudioInformation2;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QWidget;
struct AppContext;

// The converter as the main window shows it: the "Converter " submenu of the track menu and
// the progress panel over the lower part of the list area. One conversion at a time; the four
// entries are disabled while one runs. User-interface thread only.
class ConvertPane : public QObject {
    Q_OBJECT
public:
    // `reader` and `writer` are the main window's audio-file objects; they outlive the pane.
    ConvertPane(QWidget *surface, AppContext &context, AudioFile2 &reader, AudioFile2 &writer);
    ~ConvertPane() override;

    // Menu entry: configure the main output for `format` (0 MP3 .. 3 OGG), then ConvertFile.
    void ConvertTo(int format, const ConvertRow &row);
    // Converts `row` with the configuration in place; returns at once, the copy runs in steps.
    void ConvertFile(const ConvertRow &row);
    void btn_convert_stopClick();
    // The program is ending: the running conversion is stopped and its part removed (the next
    // start tells the user); no folder is opened and no box is shown.
    void StopForExit();
    // The OGG check of the Options dialog's Ok, on the object recordings are written with.
    void CheckOggSettings();

    // Hooks set by the main window. SelectedRow fills the row the menu entries convert
    // (the library list's clicked row) and returns false when there is none.
    std::function<bool(ConvertRow *row)> SelectedRow;
    // Tests replace these; by default they are message boxes and the system's file browser.
    std::function<bool(const QString &question)> Ask;
    std::function<void(const QString &message)> Notify;
    std::function<void(const QString &folder)> OpenFolder;

    // The component objects.
    AudioFile2 *const AudioFile;  // reader; also the recorder's writer (OGG check)
    AudioFile2 *const AudioFilew; // writer of conversions
    AudioFile2LameEnc *Mp3LameEncoder = nullptr;
    // The tag editor's component when the main window shares it, so that its tag version
    // applies to conversions.
    AudioInformation2 &TagComponent();

    QMenu *mnu_converter = nullptr; // "Converter "
    QAction *mi_to_mp3 = nullptr, *mi_to_wav = nullptr, *mi_to_wma = nullptr, *mi_to_ogg = nullptr;

    QWidget *Panel_convert = nullptr;
    QProgressBar *pb = nullptr;
    QLabel *lab_convert_name = nullptr;
    QPushButton *btn_convert_stop = nullptr;

    EncoderConfig &Encoder() { return m_encoder; }
    Converter &Engine() { return m_converter; }

signals:
    // A conversion ended (whole or stopped) and `outputPath` is closed and tagged; empty when
    // no output was kept.
    void ConversionFinished(const QString &outputPath);

private:
    void OnFinished(const QString &outputPath, const QString &error);
    void UpdateEntries();

    AppContext &m_context;
    EncoderConfig m_encoder;
    Converter m_converter;
    QString m_folder;
    bool m_exiting = false;
    std::unique_ptr<AudioFile2LameEnc> m_lame;
    std::unique_ptr<AudioInformation2> m_ownTags;
};
