#include "core/SearchText.h"

QString SearchForm(const QString &text) {
    // Compatibility decomposition splits "é" into "e" and its mark, and ligatures into letters.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}
