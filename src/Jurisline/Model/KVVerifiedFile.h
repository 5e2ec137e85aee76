// KVVerifiedFile: writes a downloaded file as "<target>.part", hashing it (SHA-256) as it is
// written, and gives it its final name only when its size and digest match what was announced.
// Anything that fails (a write, the cap, the size, the digest, the rename) removes the partial
// file, so nothing half-done is kept. Shared by the update downloads of both main windows. One
// owner, one thread. The digest is OpenSSL's: QCryptographicHash's own SHA-256 is about ten times
// slower and was most of a package's download time.
#ifndef JURISLINE_MODEL_KVVERIFIEDFILE_H_
#define JURISLINE_MODEL_KVVERIFIEDFILE_H_

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

class KVVerifiedFile {
public:
    // The largest file accepted.
    static constexpr qint64 kMaxBytes = 1024LL * 1024 * 1024;

    KVVerifiedFile();
    ~KVVerifiedFile();
    KVVerifiedFile(const KVVerifiedFile &) = delete;
    KVVerifiedFile &operator=(const KVVerifiedFile &) = delete;

    // Starts a new file (an earlier one is discarded); sha256 is lower-case hex. False when the
    // partial file cannot be made.
    bool begin(const QString &target, const QString &sha256);
    // Appends and hashes; false (and the file is discarded) when the write fails or the cap is passed.
    bool write(const QByteArray &chunk);
    enum Result { Done, WriteFailed, Incomplete, DigestMismatch, RenameFailed };
    // Ends the file: with expectedSize >= 0 the size must equal it; the digest must match; then the
    // partial file replaces the target. Anything but Done keeps nothing.
    Result finish(qint64 expectedSize);
    static const char *describe(Result result);
    // Drops the partial file, if any.
    void discard();

    bool isOpen() const { return m_part.isOpen(); }
    qint64 written() const { return m_written; }
    QString target() const { return m_target; }
    QString partPath() const { return m_part.fileName(); }

private:
    QFile m_part;
    QString m_target;
    QString m_sha256;
    struct FreeDigest {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeDigest> m_hash;  // null when OpenSSL gave none
    qint64 m_written = 0;
};

#endif // JURISLINE_MODEL_KVVERIFIEDFILE_H_
