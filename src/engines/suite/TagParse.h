#pragma once

#include "engines/suite/TagScan.h"

#include <QByteArrayView>
#include <optional>

// The tag scan's parsers over tag bytes already in memory, for title, artist, album and genre
// only. A folder scan reads thousands of tags, and a general tag library builds a whole frame
// model for each; these read the four texts and nothing else. Bytes from outside: every length
// is checked against what is there, and a cut tag keeps what came before the cut.
namespace TagParse {

// A whole ID3v2 block, its 10-byte header first. Nothing when the tag uses a feature left to
// the general reader (compressed or encrypted frames of the wanted texts) or is no ID3v2.
std::optional<TagScan::Tags> Id3v2(QByteArrayView block);

// A Vorbis comment body (vendor, count, "NAME=value" entries), as FLAC and Opus store it.
TagScan::Tags VorbisComment(QByteArrayView body);

// The children of an MP4 "udta" atom (its own header excluded), perhaps cut short: the item
// list under meta/ilst. Found false without one.
TagScan::Tags Mp4Items(QByteArrayView udtaBody);

} // namespace TagParse
