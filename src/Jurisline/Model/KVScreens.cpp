/*
 * Hands each request on to the function installed for it. When that function is empty, a window or
 * tip request ends as a log line and a question as 0, so callers need no check beforehand.
 */
#include "Jurisline/Model/KVScreens.h"

#include "Jurisline/KVLog.h"

KVScreens *KVScreens::instance()
{
    static KVScreens *screens = new KVScreens(); // lives as long as the program
    return screens;
}

void KVScreens::openMeetingWindow(const MeetingWindow &window) const
{
    if (m_windowMaker)
        m_windowMaker(window);
    else
        KV_LOG(KV_LOG_INFO, "No screens: no meeting window opens");
}

void KVScreens::showTip(const QString &title, const QString &text, int timeoutMs, int position) const
{
    // The log line keeps the title and text; the timeout and position have no use there.
    if (m_tipShower)
        m_tipShower(title, text, timeoutMs, position);
    else
        KV_LOG(KV_LOG_INFO, "%s: %s", title.toUtf8().constData(), text.toUtf8().constData());
}

int KVScreens::ask(const QString &title, const QString &text, const QString &okText, const QString &cancelText,
                   int timeoutMs, int position) const
{
    return m_asker ? m_asker(title, text, okText, cancelText, timeoutMs, position) : 0;
}
