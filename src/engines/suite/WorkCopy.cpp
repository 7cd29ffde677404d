/*
 * Copies a file to a temporary one beside it and later renames that over the original. The
 * constructor makes the whole copy, the caller edits it through Path(), and Commit() puts it in
 * place; failures on the way discard the copy and throw.
 */
#include "engines/suite/WorkCopy.h"

#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


WorkCopy::WorkCopy(const QString &path, const QByteArray &prefix) : m_shown(path) {
    const QFileInfo info(path);
    m_target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    // Same folder, so the final rename never crosses a file system; the hidden name fits the
    // file-name limit whatever the original's length.
    m_out = std::make_unique<OutputFile>(OutputFile::Kind::TagCopy, m_target);
    m_work = m_out->TempPath();
    QFile in(m_target);
    QFile out(m_work);
    if (!in.open(QIODevice::ReadOnly))
        Fail(in.errorString());
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        Fail(out.errorString());
    // The copy replaces the original, so it has to carry the original's permissions.
    out.setPermissions(in.permissions());
    if (!prefix.isEmpty() && out.write(prefix) != prefix.size())
        Fail(out.errorString());
    constexpr qint64 kBlock = 1 << 20;
    for (;;) {
        const QByteArray block = in.read(kBlock);
        // An empty block means either the end or a read error; only error() tells them apart, and
        // a truncated copy must not pass as complete.
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                Fail(in.errorString());
            break;
        }
        if (out.write(block) != block.size())
            Fail(out.errorString());
    }
    // Buffered bytes may fail only here, for example on a full disk.
    if (!out.flush())
        Fail(out.errorString());
}

WorkCopy::~WorkCopy() = default; // the OutputFile removes a copy not committed

void WorkCopy::Fail(const QString &why) {
    m_out->Discard();
    throw TunviraError(QStringLiteral("The tags could not be written into %1: %2")
                           .arg(QDir::toNativeSeparators(m_shown), why));
}

void WorkCopy::Commit() {
    try {
        m_out->Commit(true);
    } catch (const TunviraError &e) {
        m_out->Discard();
        throw TunviraError(QStringLiteral("The tags could not be written into %1: %2")
                               .arg(QDir::toNativeSeparators(m_shown), e.Message()));
    }
}
