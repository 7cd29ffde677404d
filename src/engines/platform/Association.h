#pragma once

#include <QString>
#include <QStringList>

// Makes Tunvira the program that opens one audio file type, for the current user only.
// On Linux: one desktop entry "<app id>.desktop" under $XDG_DATA_HOME/applications (the
// installed launcher's own name, so the user's entry takes its place while it exists) and the
// type's defaults in $XDG_CONFIG_HOME/mimeapps.list. On Windows: the class-root keys under
// HKEY_CURRENT_USER\Software\Classes. The shared entry (class key) stays while any type still
// points at it and goes with the last one. Failures throw TunviraError.
// User-interface thread only.
class Association {
public:
    static constexpr const char *kClassName = "Tunvira";
    static constexpr const char *kDesktopFile = "org.tunvira.Tunvira.desktop";

    // Folders default to the XDG environment ($XDG_DATA_HOME, $XDG_CONFIG_HOME and their
    // fallbacks under the home folder); tests hand in temporary ones.
    Association();
    Association(QString dataHome, QString configHome);

    // extension: ".mp3", ".wav", ".ogg", ".wma", ".flac", ".m4a" or ".opus" (case ignored).
    void AssociateType(const QString &extension, const QString &programPath);
    void UnassociateType(const QString &extension);
    bool IsAssociated(const QString &extension) const;

    // The media types a file browser may report for the extension; empty when unknown.
    static QStringList MimeTypes(const QString &extension);
    // The desktop entry's Exec value starting programPath with one file; throws TunviraError
    // for a path no desktop entry can hold (control characters).
    static QString ExecLine(const QString &programPath);

    QString DesktopEntryPath() const;
    QString MimeAppsPath() const;

private:
    void WriteDesktopEntry(const QString &programPath) const;
    void NotifyChanged() const;

    QString m_dataHome;
    QString m_configHome;
};
