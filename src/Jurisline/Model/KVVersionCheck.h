// The client version check of the TQ window: the version file's answer, the comparison of two
// version texts and the update decision. Pure functions, any thread.
#ifndef JURISLINE_MODEL_KVVERSIONCHECK_H_
#define JURISLINE_MODEL_KVVERSIONCHECK_H_

#include <QByteArray>
#include <QString>

// The largest version file read; longer answers are refused.
constexpr int KV_VERSION_ANSWER_MAX = 64 * 1024;

struct KVVersionAnswer {
    QString versionName; // "versionName" when a string, else empty
    QString path;        // "path" when a string, else empty
    QString sha256;      // "sha256": the installer's digest, lower-case hex; empty when absent or malformed
    QString message;     // "message" when a string, else empty
    bool hasForced = false; // "isForcedUpdate" was a number
    bool forced = false;    // ... and greater than 0 (-1 is not forced)
};

// The digest text as lower-case hex when it is 64 hex digits (blanks around ignored), else empty.
QString kvNormalizedSha256(const QString &text);

// Reads the version file's JSON object. False (with error set) for a syntax error, a non-object
// or a text longer than KV_VERSION_ANSWER_MAX.
bool kvParseVersionAnswer(const QByteArray &body, KVVersionAnswer &out, QString *error = nullptr);

// Negative when a is older than b, 0 when equal, positive when newer. Both are split at '.';
// within a part, runs of digits compare as numbers ("B29" is newer than "B3") and other runs as
// text without regard to case. When the compared parts are equal, the one with more parts is newer.
int kvCompareVersion(const QString &a, const QString &b);

// An update is offered only when both versions are known, the download names an installer
// (".exe") and the running version is older.
bool kvUpdateOffered(const QString &running, const QString &announced, const QString &downloadUrl);

// True for a version name that can name a file: letters, digits, '.', '_' and '-', not starting
// with '.', at most 128 characters.
bool kvIsSafeVersionName(const QString &name);

#endif // JURISLINE_MODEL_KVVERSIONCHECK_H_
