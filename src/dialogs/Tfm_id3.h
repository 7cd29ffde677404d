#pragma once

#include <QWidget>
#include <functional>
#include <memory>

struct AppContext;
class AudioInformation2;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The tag editor ("fm_id3"): shows the tags and audio facts of the file in
// context.state.TagFilePath and writes edited tags back through `AudioInformation1`.
// Created once, hidden when closed. User-interface thread.
class Tfm_id3 : public QWidget {
    Q_OBJECT
public:
    explicit Tfm_id3(AppContext &context, QWidget *parent = nullptr);
    ~Tfm_id3() override;

    std::unique_ptr<AudioInformation2> AudioInformation1;

    QLineEdit *infoFileName, *infoFormatString, *infoTitle, *infoArtist, *infoAlbum, *infoCopyright,
        *infoYear, *infoTrack, *infoURL, *infoComposer, *infoEncodedBy, *infoComment, *infoFrequency,
        *infoBitrate, *infoDuration, *infoChannels, *infoSamples, *infoSize, *infoBitsPerSample,
        *infoFormatTag;
    QComboBox *infoGenre;
    QGroupBox *infoMTV;
    QPushButton *btn_open, *btnApply, *btnReset, *Button2;

    // Sets TagFilePath and shows the window; a visible window reloads, so the fields shown
    // always belong to the file Apply writes.
    void ShowFor(const QString &path);
    void FormShow();   // loads TagFilePath into the fields
    void btnApplyClick();
    void btnResetClick() { FormShow(); }
    void btn_openClick();
    void infoMTVClick(int itemIndex);

    // Apply in the library view: the edited entry for the library (texts as typed; the
    // library applies its own cuts and fallbacks).
    std::function<void(const QString &title, const QString &artist, const QString &album,
                       const QString &genre, const QString &path)>
        OnLibraryApply;
    // Test seam in place of the message box.
    std::function<void(const QString &text)> NoticeForTest;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Notice(const QString &text);
    void ShowGenre(const QString &genre);
    AppContext &m_context;
    QButtonGroup *m_versions;
};
