/*
 * Builds the tag editor's form and moves tag values between its fields and the shared
 * AudioInformation1 object. Showing the window or pressing Reset runs FormShow, which reads the
 * file at TagFilePath into that object and then fills the fields. Apply goes the other way: fields
 * to object, object to file, and in the library view also to the OnLibraryApply callback.
 * TagFilePath has to be set before the window is shown, which ShowFor takes care of.
 */
#include "dialogs/Tfm_id3.h"

#include "core/AppContext.h"
#include "engines/suite/AudioInformation2.h"
#include "engines/platform/ChildProcess.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QUrl>

// Qt::Window makes this a top-level window even when it has a parent. The widgets made here belong
// to Qt's parent tree, so the raw pointers are never deleted by hand.
Tfm_id3::Tfm_id3(AppContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window), AudioInformation1(std::make_unique<AudioInformation2>()), m_context(context) {
    setWindowTitle(QStringLiteral("fm_id3"));
    auto *grid = new QGridLayout(this);
    int row = 0;
    // The caption names its field for screen readers.
    auto caption = [this](const char *text, QWidget *field) {
        auto *label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(field);
        return label;
    };
    // Adds one captioned line to the grid and advances `row`, so the order of the calls below is
    // the order on screen.
    auto edit = [&](const char *text, bool readOnly = false, bool disabled = false) {
        auto *e = new QLineEdit(this);
        e->setReadOnly(readOnly);
        e->setEnabled(!disabled);
        grid->addWidget(caption(text, e), row, 0);
        grid->addWidget(e, row++, 1);
        return e;
    };
    // The file name is shown, not edited: the tags are written to this file and the library
    // entry carries the same path.
    infoFileName = edit("File Name:", true);
    infoFormatString = edit("Format String:", true);
    infoTitle = edit("Title:");
    infoArtist = edit("Artist:");
    infoAlbum = edit("Album:");
    // Editable: a file's own genre that the standard list lacks ("J-Pop") is shown and written
    // back as it was, not dropped by an Apply that changed nothing.
    infoGenre = new QComboBox(this);
    infoGenre->setEditable(true);
    infoGenre->setInsertPolicy(QComboBox::NoInsert);
    infoGenre->setCompleter(nullptr); // a typed "rock" stays "rock", not the list's spelling
    grid->addWidget(caption("Genre:", infoGenre), row, 0);
    grid->addWidget(infoGenre, row++, 1);
    infoCopyright = edit("Copyright:");
    infoYear = edit("Year:");
    infoTrack = edit("Track:");
    infoURL = edit("URL:");
    infoComposer = edit("Composer:");
    infoEncodedBy = edit("EncodedBy:");
    infoComment = edit("Comment:");
    // From here to FormatTag the fields hold facts about the audio: FormShow fills them and Apply
    // never reads them back.
    infoFrequency = edit("Frequency:", true, true);
    infoBitrate = edit("Bitrate:", true, true);
    infoDuration = edit("Duration:", true, true);
    infoChannels = edit("Channels:", true, true);
    infoSamples = edit("Samples:", true, true);
    infoSize = edit("Size:", true, true);
    infoBitsPerSample = edit("BitsPerSample:", true, true);
    infoFormatTag = edit("FormatTag:", true, true);

    infoMTV = new QGroupBox(QStringLiteral("Mpeg Tag Version"), this);
    auto *mtv = new QHBoxLayout(infoMTV);
    m_versions = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto *b = new QRadioButton(i == 0 ? QStringLiteral("ID3v1") : QStringLiteral("ID3v2"), infoMTV);
        // The id given here, 0 for ID3v1 and 1 for ID3v2, is what infoMTVClick receives.
        m_versions->addButton(b, i);
        mtv->addWidget(b);
    }
    // idClicked reports user clicks only, so this preselection does not call infoMTVClick.
    m_versions->button(1)->setChecked(true);
    connect(m_versions, &QButtonGroup::idClicked, this, &Tfm_id3::infoMTVClick);
    grid->addWidget(infoMTV, row++, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    btn_open = new QPushButton(QStringLiteral("open"), this);
    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnReset = new QPushButton(QStringLiteral("Reset"), this);
    Button2 = new QPushButton(QStringLiteral("Exit"), this);
    for (QPushButton *b : {btn_open, btnApply, btnReset, Button2})
        buttons->addWidget(b);
    grid->addLayout(buttons, row++, 0, 1, 2);
    connect(btn_open, &QPushButton::clicked, this, &Tfm_id3::btn_openClick);
    connect(btnApply, &QPushButton::clicked, this, &Tfm_id3::btnApplyClick);
    connect(btnReset, &QPushButton::clicked, this, &Tfm_id3::btnResetClick);
    connect(Button2, &QPushButton::clicked, this, &QWidget::close);

    // Adds 148 names in number order, so a row's index in the list equals its genre number.
    for (int i = 0; i <= 147; ++i)
        infoGenre->addItem(AudioInformation2::GetGenreName(i));
    AudioInformation1->SetBooleanOption(true);
}

// Defined here because the header only forward-declares AudioInformation2, and unique_ptr needs
// the complete type to delete it.
Tfm_id3::~Tfm_id3() = default;

// The message box is modal and waits for the user; a set NoticeForTest takes the text instead and
// returns at once.
void Tfm_id3::Notice(const QString &text) {
    if (NoticeForTest) {
        NoticeForTest(text);
        return;
    }
    QMessageBox::information(this, QStringLiteral("friendly reminds"), text);
}

void Tfm_id3::ShowFor(const QString &path) {
    // Stored before either branch, since both end in FormShow, which takes the path from the
    // state.
    m_context.state.TagFilePath = path;
    if (isVisible()) {
        // A window already on screen gets no new show event from show(), so the load is called
        // directly.
        FormShow();
        raise();
        activateWindow();
    } else {
        show(); // showEvent loads
    }
}

void Tfm_id3::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; reloading then would discard what the user has typed.
    if (!event->spontaneous())
        FormShow();
}

void Tfm_id3::FormShow() {
    const QString path = m_context.state.TagFilePath;
    infoFileName->setText(path);
    AudioInformation2 &a = *AudioInformation1;
    // Reads afresh on every load, so Reset drops both the typed text and values an earlier Apply
    // left in the object.
    a.ReadFrom(path);
    infoTitle->setText(a.infoTitle);
    infoArtist->setText(a.infoArtist);
    infoAlbum->setText(a.infoAlbum);
    ShowGenre(a.infoGenreS);
    infoCopyright->setText(a.infoCopyright);
    infoComment->setText(a.infoComments);
    // A file without a year or track shows an empty field, and Apply keeps it empty.
    infoYear->setText(a.GetYear() > 0 ? QString::number(a.GetYear()) : QString());
    infoTrack->setText(a.GetTrack() > 0 ? QString::number(a.GetTrack()) : QString());
    infoComposer->setText(a.infoComposer);
    infoURL->setText(a.infoURL);
    infoEncodedBy->setText(a.infoEncodedBy);
    infoFormatString->setText(a.GetFormatString());
    infoFrequency->setText(QString::number(a.GetFrequency()) + QStringLiteral(" Hz"));
    infoBitrate->setText(QString::number(a.GetBitrate()) + QStringLiteral(" bps"));
    infoDuration->setText(QString::number(a.GetDuration()) + QStringLiteral(" ms"));
    infoChannels->setText(QString::number(a.GetChannels()));
    infoSamples->setText(QString::number(a.GetSamples()));
    infoSize->setText(QString::number(a.GetFileSize()));
    infoBitsPerSample->setText(QString::number(a.GetBitsPerSample()));
    infoFormatTag->setText(QString::number(a.GetFormatTag()));
}

void Tfm_id3::ShowGenre(const QString &genre) {
    // Exactly as the file spells it: the list's "Rock" for a file's "rock" would be an edit.
    const int listed = infoGenre->findText(genre, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A genre not in the list gives -1, which clears the selection and the text. The edit text
    // must therefore be set afterwards: "J-Pop" ends up as free text with no row selected.
    infoGenre->setCurrentIndex(listed);
    if (listed < 0)
        infoGenre->setEditText(genre);
}

// Turns the button id into the version number: 0 becomes 1, 1 becomes 2. Nothing is written until
// Apply.
void Tfm_id3::infoMTVClick(int itemIndex) { AudioInformation1->SetTagVersion(itemIndex + 1); }

void Tfm_id3::btnApplyClick() {
    const AppState &s = m_context.state;
    // A paused player does not block the write.
    if (s.PlayerActive && !s.PlayerPaused) {
        // Silence here reads as "saved" to the user.
        Notice(QStringLiteral("The tags are not written while the player is playing. Pause or stop "
                              "it, then press Apply again."));
        return;
    }
    AudioInformation2 &a = *AudioInformation1;
    a.infoTitle = infoTitle->text();
    a.infoArtist = infoArtist->text();
    a.infoAlbum = infoAlbum->text();
    a.infoGenreS = infoGenre->currentText();
    a.infoCopyright = infoCopyright->text();
    a.infoComments = infoComment->text();
    // Empty means none; anything else must be a number.
    const auto number = [](const QLineEdit *edit, bool *ok) {
        const QString text = edit->text().trimmed();
        *ok = true;
        // Blank text gives 0 with ok still true, matching the empty field FormShow displays for 0.
        // " 2004 " gives 2004; "20a4" sets ok to false.
        return text.isEmpty() ? 0 : text.toInt(ok);
    };
    bool ok = false;
    const int year = number(infoYear, &ok);
    // Leaves before WriteTo, so the file is untouched; the next Apply copies every field again.
    if (!ok) {
        Notice(QStringLiteral("Invalid Year Value"));
        infoYear->setFocus();
        return;
    }
    a.SetYear(year);
    const int track = number(infoTrack, &ok);
    if (!ok) {
        Notice(QStringLiteral("Invalid Track Value"));
        infoTrack->setFocus();
        return;
    }
    a.SetTrack(track);
    a.infoURL = infoURL->text();
    a.infoComposer = infoComposer->text();
    a.infoEncodedBy = infoEncodedBy->text();
    a.WriteTo(s.TagFilePath);
    // The callback is tested first because calling an empty std::function throws.
    if (s.CurrentView == View::Library && OnLibraryApply)
        OnLibraryApply(infoTitle->text(), infoArtist->text(), infoAlbum->text(), infoGenre->currentText(),
                       s.TagFilePath);
}

void Tfm_id3::btn_openClick() {
    // Passes on the containing folder, not the file: /music/a/song.mp3 gives /music/a.
    // fromLocalFile also escapes characters that are special in a URL.
    ChildProcess::OpenUrl(QUrl::fromLocalFile(QFileInfo(infoFileName->text()).absolutePath()));
}
