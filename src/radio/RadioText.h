#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The texts a radio server sends (ICY header values, stream titles) come in whatever
// character set the station uses. Pure functions, any thread.
namespace RadioText {

// UTF-8 when the bytes are valid UTF-8, else Windows-1252 (Latin-1 plus the 0x80..0x9F
// punctuation most Western stations actually send).
QString Decode(const QByteArray &bytes);

// What the station's ICY headers say; a field stays unset when its header is absent.
struct IcyFields {
    std::optional<QString> Name;
    std::optional<QString> Genre;
    std::optional<QString> Url;
};

// Header names are matched as sent, lower case only ("icy-name:", "icy-genre:", "icy-url:");
// the value is taken unchanged, a leading blank included. A later line wins.
IcyFields ParseIcyHeaders(const QList<QByteArray> &lines);

// The song title in a metadata text such as StreamTitle='Artist - Song';StreamUrl='';
// nullopt when the text holds no "StreamTitle=" (the title then stays as it was).
std::optional<QString> TitleFromMeta(const QByteArray &meta);

} // namespace RadioText
