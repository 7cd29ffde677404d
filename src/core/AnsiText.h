#pragma once

#include <QByteArray>
#include <QString>

// Texts in record and tree files are stored in the system's 8-bit code page; on Linux that is
// UTF-8, so a cut to a field's capacity must not split a multi-byte character.
namespace AnsiText {

// Encodes text and cuts it to at most capacity bytes on a character boundary.
QByteArray Encode(const QString &text, int capacity);

// Decodes stored bytes; invalid UTF-8 (files written elsewhere) falls back to Latin-1.
QString Decode(const QByteArray &bytes);

// Cuts already encoded bytes to capacity without splitting a UTF-8 sequence.
QByteArray CutToCapacity(const QByteArray &bytes, int capacity);

} // namespace AnsiText
