#include "Jurisline/Model/KVVerifiedFile.h"

#include "Jurisline/KVDefine.h"

bool KVVerifiedFile::begin(const QString &target, const QString &sha256)
{
    discard();
    m_target = target;
    m_sha256 = sha256.toLower();
    m_hash.reset();
    m_written = 0;
    m_part.setFileName(target + QLatin1String(KV_DOWNLOAD_PART_SUFFIX));
    return m_part.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool KVVerifiedFile::write(const QByteArray &chunk)
{
    if (!m_part.isOpen())
        return false;
    if (m_written + chunk.size() > kMaxBytes || m_part.write(chunk) != chunk.size()) {
        discard();
        return false;
    }
    m_written += chunk.size();
    m_hash.addData(chunk);
    return true;
}

KVVerifiedFile::Result KVVerifiedFile::finish(qint64 expectedSize)
{
    auto fail = [this](Result why) {
        discard();
        return why;
    };
    if (!m_part.isOpen() || !m_part.flush())
        return fail(WriteFailed);
    m_part.close();
    if (expectedSize >= 0 && m_written != expectedSize)
        return fail(Incomplete);
    if (QString::fromLatin1(m_hash.result().toHex()) != m_sha256)
        return fail(DigestMismatch);
    QFile::remove(m_target);
    if (!m_part.rename(m_target))
        return fail(RenameFailed);
    return Done;
}

const char *KVVerifiedFile::describe(Result result)
{
    switch (result) {
    case Done:
        return "done";
    case WriteFailed:
        return "the file could not be written";
    case Incomplete:
        return "the file is not complete";
    case DigestMismatch:
        return "the file does not match its digest";
    case RenameFailed:
        return "the file could not be renamed";
    }
    return "";
}

void KVVerifiedFile::discard()
{
    if (m_part.fileName().isEmpty())
        return;
    if (m_part.isOpen())
        m_part.close();
    if (m_part.fileName().endsWith(QLatin1String(KV_DOWNLOAD_PART_SUFFIX)))
        m_part.remove();
    m_part.setFileName(QString());
}
