#include "Jurisline/KVDefine.h"

#include <QtGlobal>

// The bundle is compiled into this static library: register it here, ahead of the constants
// below in this unit, so it exists before anything of the client runs.
static int registerResources()
{
    Q_INIT_RESOURCE(jurisline);
    return 1;
}
static const int kResourcesRegistered = registerResources();

const char *const KV_APPLICATION_NAME = "Jurisline";
const char *const KV_ORGANIZATION_DOMAIN = "jurisline.example.org";

const char *const KV_SETTINGS_LOGIN_AUTO = "LoginAuto";
const char *const KV_SETTINGS_TQ_IP = "TQIP";
const char *const KV_SETTINGS_LOGIN_IP_HISTORY = "LoginIPHistory";
const char *const KV_SETTINGS_TQ_PORT = "TQPort";
const char *const KV_SETTINGS_LOGIN_PASSWORD = "LoginPassword";
const char *const KV_SETTINGS_REMEMBER_PASSWORD = "RemeberPassword";
const char *const KV_SETTINGS_LOGIN_USERNAME = "LoginUsername";
const char *const KV_SETTINGS_LOGIN_HISTORY = "LoginHistory";

const char *const KV_DOWNLOAD_PART_SUFFIX = ".part";

const QEvent::Type KVMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
