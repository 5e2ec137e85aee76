// KVServerCfgInfo: the process-wide store of the configuration parameters the video-service
// server hands out (name to value). Emptied after every main window (the run loop). Stand-in
// of the records layer: only what the run loop and its tests need. GUI thread.
#ifndef JURISLINE_MODEL_KVSERVERCFGINFO_H_
#define JURISLINE_MODEL_KVSERVERCFGINFO_H_

#include <QMap>
#include <QString>

class KVServerCfgInfo {
public:
    static KVServerCfgInfo *instance();

    QString param(const QString &name) const { return m_params.value(name); }
    void setParam(const QString &name, const QString &value) { m_params.insert(name, value); }
    bool isEmpty() const { return m_params.isEmpty(); }
    void clear() { m_params.clear(); }

private:
    KVServerCfgInfo() = default;
    QMap<QString, QString> m_params;
};

#endif // JURISLINE_MODEL_KVSERVERCFGINFO_H_
