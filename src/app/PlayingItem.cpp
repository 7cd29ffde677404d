#include "app/PlayingItem.h"

#include "app/Tfm_main.h"
#include "convert/CdPane.h"
#include "convert/CdRipper.h"
#include "engines/suite/AudioFile2.h"
#include "library/LibraryPane.h"
#include "library/TrackPlayer.h"
#include "radio/RadioPane.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QUrl>

namespace {
// lv2's columns: title, artist, album, genre and the hidden path.
constexpr int kLibraryPathColumn = 4;

// "m:ss:ff" with frames of 1/75 s, as the CD list shows a track's time.
qint64 CdTimeUs(const QString &time) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = pattern.match(time.trimmed());
    if (!m.hasMatch())
        return 0;
    const qint64 frames = (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 75 +
                          m.captured(3).toLongLong();
    return frames * 1000000 / 75;
}
} // namespace

PlayingItem PlayingItemReader::Read() {
    const AppState &s = m_main.State();
    if (s.StationPlaying)
        return ReadRadio();
    if (s.PlayerActive)
        return ReadLibrary();
    if (s.CdPlaying)
        return ReadCd();
    return {};
}

PlayingItem PlayingItemReader::ReadLibrary() {
    const AppContext &context = m_main.Context();
    const QString path = context.commands.PlayingFilePath ? context.commands.PlayingFilePath() : QString();
    PlayingItem now;
    now.source = PlayingItem::Source::Library;
    now.paused = context.state.PlayerPaused;
    now.item = path;
    now.url = path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    TrackPlayer &player = m_main.Library()->Player();
    if (player.IsOpen())
        now.lengthUs = player.File().GetDurationMs() * 1000;

    const QTreeWidget *list = m_main.Library()->lv2;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        if (row->text(kLibraryPathColumn) != path)
            continue;
        now.title = row->text(0);
        now.artist = row->text(1);
        now.album = row->text(2);
        m_lastLibrary = now;
        return now;
    }
    if (m_lastLibrary.item == path) {
        now.title = m_lastLibrary.title;
        now.artist = m_lastLibrary.artist;
        now.album = m_lastLibrary.album;
    } else {
        // A recording played from the recordings list has no library row.
        now.title = QFileInfo(path).completeBaseName();
    }
    return now;
}

PlayingItem PlayingItemReader::ReadRadio() {
    const AppState &s = m_main.State();
    RadioPane *radio = m_main.Radio();
    PlayingItem now;
    now.source = PlayingItem::Source::Radio;
    now.paused = s.StationPaused;
    const QString address = radio->url->text().trimmed();
    now.item = address;
    const QUrl url(address);
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        now.url = url.toString(QUrl::FullyEncoded);

    QString station;
    const int playingRow = radio->PlayingStationRow();
    if (playingRow >= 0 && playingRow < radio->LV->topLevelItemCount())
        station = radio->LV->topLevelItem(playingRow)->text(0).trimmed();
    if (station.isEmpty() && m_lastRadio.item == address)
        station = m_lastRadio.album;
    if (station.isEmpty())
        station = radio->ename->text().trimmed(); // the stream's own name header
    now.artist = station;
    now.album = station;
    now.title = s.CurrentStationTitle.isEmpty() ? station : s.CurrentStationTitle;
    m_lastRadio = now;
    return now;
}

PlayingItem PlayingItemReader::ReadCd() {
    CdRipper &ripper = m_main.Cd()->Ripper();
    const int row = ripper.CurrentCdTrack();
    PlayingItem now;
    now.source = PlayingItem::Source::Cd;
    if (row < 0 || row >= int(ripper.Rows().size()))
        return now;
    const CdRow &cd = ripper.Rows()[row];
    now.item = QStringLiteral("cd:%1").arg(row + 1);
    now.title = cd.fileName;
    now.artist = cd.artist;
    now.album = cd.album;
    now.lengthUs = CdTimeUs(cd.time);
    return now;
}

qint64 PlayingItemReader::PositionUs() const {
    const AppState &s = m_main.State();
    if (s.StationPlaying)
        return m_main.Radio()->Player().ElapsedMs() * 1000;
    if (s.PlayerActive) {
        TrackPlayer &player = m_main.Library()->Player();
        const int rate = player.IsOpen() ? player.File().GetSampleRate() : 0;
        return rate > 0 ? player.PositionFrames() * 1000000 / rate : 0;
    }
    return 0;
}
