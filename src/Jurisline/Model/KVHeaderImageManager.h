// KVHeaderImage and KVHeaderImageManager: users' head images (and the meeting menu's pictures)
// downloaded over HTTP into documentsPath()/headerImages, and the per-user store's table that
// maps a user to the local file of its image.
//
// Each request with a URL ends in exactly one downloadHeaderResult: the network error code (0 on
// success, the file then in strLocalPath), the record, and the request's session number (a fresh
// one from currentPlaySession for a negative number). A request without a URL is ignored. Only
// http and https are fetched; a body above kMaxImageBytes is refused; a failed or partial body
// leaves no file. The file is named by the SHA-256 of domain code, id and type (of the URL for
// an image asked for by URL alone) with the URL's extension when it is a picture's, so users'
// images never overwrite one another and a server cannot choose the name. The own user's image
// (domain code and id of KVMineInfo, type 0) also goes to KVMineInfo::setHeaderImagePath.
//
// GUI thread only: requests, replies and the signal. The manager lives until the process ends.
#ifndef JURISLINE_MODEL_KVHEADERIMAGEMANAGER_H_
#define JURISLINE_MODEL_KVHEADERIMAGEMANAGER_H_

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

class KVUserInfo;
class QNetworkAccessManager;
class QNetworkReply;

class KVHeaderImage : public QObject {
    Q_OBJECT
public:
    explicit KVHeaderImage(QObject *parent = nullptr);
    explicit KVHeaderImage(const QString &imageUrl, QObject *parent = nullptr);
    explicit KVHeaderImage(const KVUserInfo &user, QObject *parent = nullptr);
    KVHeaderImage(const KVHeaderImage &other);
    KVHeaderImage &operator=(const KVHeaderImage &other);

    QString strDomainCode;
    QString strID;
    // 0: a user's own head image, the only kind the client makes.
    int nType = 0;
    QString strImageUrl;
    // The downloaded file; stored in the table's headerUrl column.
    QString strLocalPath;
};
typedef QList<KVHeaderImage> KVHeaderImageList;
Q_DECLARE_METATYPE(KVHeaderImage)

class KVHeaderImageManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxImageBytes = 5 * 1024 * 1024;

    static KVHeaderImageManager *instance();

    // The folder the images go to.
    QString imageFolder() const { return m_strFolder; }
    // The file name a record's image gets (no folder).
    static QString localFileName(const KVHeaderImage &image);

signals:
    void downloadHeaderResult(int resultCode, KVHeaderImage image, int nSession);
    // Declared for listeners of uploads; the client uploads nothing.
    void uploadHeaderResult(int resultCode, KVHeaderImage image, int nSession);

public slots:
    void requestDownLoadHeaderImage(KVHeaderImage image, int nSession = -1);
    // The cached file of that user's image ("" for an empty id or without a row).
    QString getHeaderImage(QString strDomainCode, QString strID, int nType = 0);
    // Stores the record's row (the row of its id is replaced).
    void updateHeaderImage(KVHeaderImage image);
    // Appends every cached row of that type.
    void getLocalHeaderImage(KVHeaderImageList &list, int nType = 0);

protected slots:
    void downLoadFinished(QNetworkReply *reply);

private:
    struct Pending {
        KVHeaderImage image;
        int nSession = 0;
        QByteArray body;
        bool tooLarge = false;
    };

    KVHeaderImageManager();
    void readBody(QNetworkReply *reply);
    void refuseTooLarge(QNetworkReply *reply);
    void fail(KVHeaderImage image, int nSession, int resultCode);
    void save(Pending &pending);

    QNetworkAccessManager *m_network;
    // By reply, so two requests that share a session number each get their answer.
    QMap<QNetworkReply *, Pending> m_pending;
    QString m_strFolder;
};

#endif // JURISLINE_MODEL_KVHEADERIMAGEMANAGER_H_
