#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

// The object list of an ASF (WMA) header over bytes in memory: each object is a 16-byte GUID,
// a 64-bit little-endian size that counts its 24-byte head too, and its body.
namespace AsfObjects {

constexpr int kHeadSize = 24;

// A GUID in text form ("{75B22630-...}") as ASF stores it: the first three groups
// little-endian.
QByteArray Guid(const char *text);

const QByteArray &Header();             // the top-level header object
const QByteArray &ContentDescription();
const QByteArray &ExtendedContent();
const QByteArray &HeaderExtension();
const QByteArray &Metadata();
const QByteArray &MetadataLibrary();

struct Object {
    QByteArrayView id;   // 16 bytes
    qint64 at = 0;       // offset of the object's head in the walked bytes
    quint64 size = 0;    // head included; at + size never passes the walk's end
    QByteArrayView body; // the bytes after the head
};

enum class End {
    Complete, // every object walked, or maxCount reached
    Fragment, // fewer than kHeadSize bytes were left over at the end
    Broken,   // an object's size was below its head or past the end; the walk stopped there
    Stopped,  // the visitor asked to stop
};

// Walks the objects in bytes [from, end) of `bytes`, at most maxCount of them, and hands
// each whole one to `visit` (return false to stop). An end past the bytes is Broken.
End Walk(const QByteArray &bytes, qint64 from, qint64 end, quint32 maxCount,
         const std::function<bool(const Object &)> &visit);

} // namespace AsfObjects
