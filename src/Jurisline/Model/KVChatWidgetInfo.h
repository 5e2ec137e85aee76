// KVChatWidgetInfo: the process-wide chat state, its chat sessions by key. clear() empties them
// (after every main window). Stand-in of the meeting chat: only what the run loop needs.
// GUI thread.
#ifndef JURISLINE_MODEL_KVCHATWIDGETINFO_H_
#define JURISLINE_MODEL_KVCHATWIDGETINFO_H_

#include <QMap>
#include <QString>
#include <QVariant>

class KVChatWidgetInfo {
public:
    static KVChatWidgetInfo *instance()
    {
        static KVChatWidgetInfo info;
        return &info;
    }

    QMap<QString, QVariant> m_mapChatSessions;

    void clear() { m_mapChatSessions.clear(); }

private:
    KVChatWidgetInfo() = default;
};

#endif // JURISLINE_MODEL_KVCHATWIDGETINFO_H_
