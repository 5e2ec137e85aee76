// KVHeaderImage and its manager. Stand-in of the head-image downloads: the record and the
// manager's request, which is kept in a list (no download yet), and the answer signal its
// listeners connect to. GUI thread.
#ifndef JURISLINE_MODEL_KVHEADERIMAGEMANAGER_H_
#define JURISLINE_MODEL_KVHEADERIMAGEMANAGER_H_

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class KVUserInfo;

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
    int nType = 0;
    QString strImageUrl;
    QString strLocalPath;
};
typedef QList<KVHeaderImage> KVHeaderImageList;
Q_DECLARE_METATYPE(KVHeaderImage)

class KVHeaderImageManager : public QObject {
    Q_OBJECT
public:
    static KVHeaderImageManager *instance();

    struct Request {
        KVHeaderImage image;
        int nSession;
    };
    // Every request so far, oldest first.
    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

public slots:
    void requestDownLoadHeaderImage(KVHeaderImage image, int nSession = -1);

signals:
    // A download ended: result 0 with the picture in image.strLocalPath.
    void downloadHeaderResult(int resultCode, KVHeaderImage image, int nSession);

private:
    KVHeaderImageManager() = default;
    QList<Request> m_requests;
};

#endif // JURISLINE_MODEL_KVHEADERIMAGEMANAGER_H_
