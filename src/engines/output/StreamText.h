#pragma once

#include <QByteArray>
#include <QString>

// Stream titles and ICY header values come in whatever character set the station uses. Valid
// UTF-8 is taken as UTF-8; anything else is read as Windows-1252 (Latin-1 with the printable
// 0x80..0x9F of that code page), which is what older stations send.
QString StreamText(const QByteArray &bytes);
