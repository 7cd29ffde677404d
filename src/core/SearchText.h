#pragma once

#include <QString>

// Text as searches compare it: case folded and accents dropped, so that "cafe" finds "Café"
// and "ANGSTROM" finds "Ångström". Letters without a plain form stay as they are.
QString SearchForm(const QString &text);

// What the user typed into a search, ready to test many fields.
class SearchQuery {
public:
    explicit SearchQuery(const QString &text) : m_needle(SearchForm(text.trimmed())) {}
    // Whether the field contains the trimmed text in SearchForm. A blank text matches nothing:
    // a search for nothing lists nothing.
    bool Matches(const QString &field) const { return !m_needle.isEmpty() && SearchForm(field).contains(m_needle); }

private:
    QString m_needle;
};
