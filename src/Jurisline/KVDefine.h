// Program-wide constants of the client and the registrations made when the program is loaded:
// the compiled-in resource bundle (registered first) and the event type that carries SDK
// messages to the GUI thread. Everything here is set on the main thread before main() and is
// read-only afterwards, so any thread may read it without a lock.
#ifndef JURISLINE_KVDEFINE_H_
#define JURISLINE_KVDEFINE_H_

#include <QEvent>

// Application identity (the native login form's settings store).
extern const char *const KV_APPLICATION_NAME;
extern const char *const KV_ORGANIZATION_DOMAIN;

// Keys the native login form writes into its settings store.
extern const char *const KV_SETTINGS_LOGIN_AUTO;
extern const char *const KV_SETTINGS_TQ_IP;
extern const char *const KV_SETTINGS_LOGIN_IP_HISTORY;
extern const char *const KV_SETTINGS_TQ_PORT;
extern const char *const KV_SETTINGS_LOGIN_PASSWORD;
extern const char *const KV_SETTINGS_REMEMBER_PASSWORD;
extern const char *const KV_SETTINGS_LOGIN_USERNAME;
extern const char *const KV_SETTINGS_LOGIN_HISTORY;

// Suffix of the file the update downloader writes while a download runs.
extern const char *const KV_DOWNLOAD_PART_SUFFIX;

// The one custom event type of the client: SDK messages (KVMessageEvent).
extern const QEvent::Type KVMessageEventType;

#endif // JURISLINE_KVDEFINE_H_
