#include "Jurisline/Model/KVProgramUpdater.h"

#include "Jurisline/KVLog.h"

KVProgramUpdater *KVProgramUpdater::instance()
{
    static KVProgramUpdater updater;
    return &updater;
}

void KVProgramUpdater::checkForUpdates(QString versionCode, QString versionName, QString message, QString path,
                                       bool forced)
{
    KV_LOG(KV_LOG_INFO, "update announced: %s forced:%d", versionName.toUtf8().constData(), forced ? 1 : 0);
    m_announcements.append(Announcement{versionCode, versionName, message, path, forced});
}
