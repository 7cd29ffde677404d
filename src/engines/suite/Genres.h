#pragma once

#include <QString>

// The 148 genre names by ID3v1 genre number.
namespace Genres {
int Count();
QString Name(int index); // empty outside 0..147
int IndexOf(const QString &name); // without regard to letter case; -1 when not a listed name
} // namespace Genres
