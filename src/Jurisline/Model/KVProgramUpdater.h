// KVProgramUpdater: the client update the start page announces. Stand-in of the updater: it
// keeps every announcement it is handed (no comparison, no prompt, no download yet). GUI thread.
#ifndef JURISLINE_MODEL_KVPROGRAMUPDATER_H_
#define JURISLINE_MODEL_KVPROGRAMUPDATER_H_

#include <QList>
#include <QObject>
#include <QString>

class KVProgramUpdater : public QObject {
    Q_OBJECT
public:
    static KVProgramUpdater *instance();

    struct Announcement {
        QString versionCode;
        QString versionName;
        QString message;
        QString path;
        bool forced;
    };
    const QList<Announcement> &announcements() const { return m_announcements; }
    void clearAnnouncements() { m_announcements.clear(); }

    void checkForUpdates(QString versionCode, QString versionName, QString message, QString path, bool forced);

private:
    KVProgramUpdater() = default;
    QList<Announcement> m_announcements;
};

#endif // JURISLINE_MODEL_KVPROGRAMUPDATER_H_
