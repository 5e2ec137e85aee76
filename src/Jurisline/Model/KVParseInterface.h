// The records the main window reads from a page message's "msg" text: the network test, the
// update notice, the window-size command and the web login. Each parses in its constructor,
// leniently: a key counts only when it is present with the stated JSON type, otherwise its field
// keeps what it held. bValid tells whether the text was a JSON document at all.
#ifndef JURISLINE_MODEL_KVPARSEINTERFACE_H_
#define JURISLINE_MODEL_KVPARSEINTERFACE_H_

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>

// A page message's text longer than this is refused as it comes (never parsed).
constexpr int kKVPageTextMaxBytes = 4 * 1024 * 1024;

// A JSON number as a 32-bit signed integer: a whole number in range as it is, any other number
// 0. Returns false (and leaves out) when the value is not a number.
bool kvReadJsonInt(const QJsonValue &v, int &out);
// Writes out only from a string value.
bool kvReadJsonString(const QJsonValue &v, QString &out);

// Parses text (capped at kKVPageTextMaxBytes) as a JSON document: on success the top-level
// object (empty for any other top level) in obj; on failure the parser's error text in error.
bool kvParsePageText(const QByteArray &text, QJsonObject &obj, QString &error);

class KVParseInterface : public QObject {
    Q_OBJECT
public:
    explicit KVParseInterface(QObject *parent = nullptr) : QObject(parent) {}

    // Reads the text into the fields; fields of absent keys keep their values.
    virtual void parse(const QByteArray &text) = 0;

    bool bValid = false;
};

class KVNetTestJsToCsParse : public KVParseInterface {
    Q_OBJECT
public:
    explicit KVNetTestJsToCsParse(const QByteArray &text, QObject *parent = nullptr);
    void parse(const QByteArray &text) override;

    QUrl url;
};

class KVClientUpdateJsToCsParse : public KVParseInterface {
    Q_OBJECT
public:
    explicit KVClientUpdateJsToCsParse(const QByteArray &text, QObject *parent = nullptr);
    void parse(const QByteArray &text) override;

    QString strVersionCode;
    QString strVersionName;
    QString strMessage;
    QString strPath;
    bool bForcedUpdate = false;
    // "sha256": the package's digest (64 hex digits, kept lower-case); empty when absent or malformed.
    QString strSha256;
};

class KVWndSizeJsToCsParse : public KVParseInterface {
    Q_OBJECT
public:
    explicit KVWndSizeJsToCsParse(const QByteArray &text, QObject *parent = nullptr);
    void parse(const QByteArray &text) override;

    // 0..3; 3 is a fixed size of nWidth x nHeight.
    int nWinType = 0;
    int nWidth = 0;
    int nHeight = 0;
};

class KVLoginJsToCsParse : public KVParseInterface {
    Q_OBJECT
public:
    explicit KVLoginJsToCsParse(const QByteArray &text, QObject *parent = nullptr);
    void parse(const QByteArray &text) override;

    QString strDomainCode;
    QString strName;
    QString strImgUrl;
    QString strUserCode;
    QString strSessionId;
    int nIpcPermission = 0;
    QString strQelIP;
    int nQelPort = 0;
    QString strQelHttpUrl;
    QString strPhoneNum;
    QString strQELDomainCode;
};

// Only the argument type of KVWebView::loginUserInfo, which nothing emits.
class KVWebLoginUserInfo : public QObject {
    Q_OBJECT
public:
    explicit KVWebLoginUserInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVWebLoginUserInfo(const KVWebLoginUserInfo &) : QObject(nullptr) {}
    KVWebLoginUserInfo &operator=(const KVWebLoginUserInfo &) { return *this; }
};

#endif // JURISLINE_MODEL_KVPARSEINTERFACE_H_
