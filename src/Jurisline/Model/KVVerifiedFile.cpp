/*
 * Takes one download through begin, a series of write calls and a closing finish, with the open
 * state of m_part deciding whether write and finish may go ahead. An accepted chunk goes to the
 * partial file, the byte count and the running hash, so finish can judge the result without
 * reading the file back.
 */
#include "Jurisline/Model/KVVerifiedFile.h"

#include "Jurisline/KVDefine.h"

#include <openssl/evp.h>

void KVVerifiedFile::FreeDigest::operator()(evp_md_ctx_st *context) const { EVP_MD_CTX_free(context); }

KVVerifiedFile::KVVerifiedFile() : m_hash(EVP_MD_CTX_new()) {}

KVVerifiedFile::~KVVerifiedFile() { discard(); }

bool KVVerifiedFile::begin(const QString &target, const QString &sha256)
{
    discard();
    m_target = target;
    // Lowered because finish compares it as text with the output of toHex, which is lower case.
    m_sha256 = sha256.toLower();
    m_written = 0;
    if (!m_hash || EVP_DigestInit_ex(m_hash.get(), EVP_sha256(), nullptr) != 1)
        return false;
    m_part.setFileName(target + QLatin1String(KV_DOWNLOAD_PART_SUFFIX));
    return m_part.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool KVVerifiedFile::write(const QByteArray &chunk)
{
    if (!m_part.isOpen())
        return false;
    // A file of exactly kMaxBytes still passes, and a short write counts as a failure.
    if (m_written + chunk.size() > kMaxBytes || m_part.write(chunk) != chunk.size()) {
        discard();
        return false;
    }
    m_written += chunk.size();
    if (EVP_DigestUpdate(m_hash.get(), chunk.constData(), size_t(chunk.size())) != 1) {
        discard();
        return false;
    }
    return true;
}

KVVerifiedFile::Result KVVerifiedFile::finish(qint64 expectedSize)
{
    auto fail = [this](Result why) {
        discard();
        return why;
    };
    // Writes are buffered, so a full disk may show up only at this flush.
    if (!m_part.isOpen() || !m_part.flush())
        return fail(WriteFailed);
    m_part.close();
    // A negative expectedSize means the size is unknown, and the digest alone decides.
    if (expectedSize >= 0 && m_written != expectedSize)
        return fail(Incomplete);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestBytes = 0;
    if (EVP_DigestFinal_ex(m_hash.get(), digest, &digestBytes) != 1)
        return fail(WriteFailed);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest), int(digestBytes)).toHex();
    if (QString::fromLatin1(hex) != m_sha256)
        return fail(DigestMismatch);
    // QFile::rename does not overwrite, so the old target has to go first, and it goes only after
    // the new file's digest has matched.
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
    // After a successful rename m_part carries the final name, so this suffix test keeps the next
    // begin or the destructor from deleting the finished file.
    if (m_part.fileName().endsWith(QLatin1String(KV_DOWNLOAD_PART_SUFFIX)))
        m_part.remove();
    m_part.setFileName(QString());
}
