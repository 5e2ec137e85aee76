// KVTrayHost: a real system tray (trayer) on the test's own X display, so the client's tray icon
// is embedded and Qt shows its notices as its own balloon widgets, which a test reads with
// balloons(). Without trayer, or off X, available() is false and the test skips; Qt drops
// notices when no tray exists. One host per program; GUI thread.
//
//   KVTrayHost tray;
//   if (!tray.start()) QSKIP(qPrintable(tray.reason()));
//   ... QTRY_COMPARE(KVTrayHost::balloons().size(), 1);
#ifndef JURISLINE_SUPPORT_KVTRAY_HOST_H_
#define JURISLINE_SUPPORT_KVTRAY_HOST_H_

#include <QString>
#include <QStringList>

class QProcess;

class KVTrayHost {
public:
    KVTrayHost();
    ~KVTrayHost();

    // Starts trayer and waits (bounded) until Qt sees a system tray.
    bool start();
    QString reason() const { return m_reason; }

    // The balloons Qt shows now, each as "title|text" (Qt keeps one at a time).
    static QStringList balloons();
    // Closes any balloon shown (the next notice then makes a fresh one).
    static void closeBalloons();

private:
    QProcess *m_process = nullptr;
    QString m_reason;
};

#endif // JURISLINE_SUPPORT_KVTRAY_HOST_H_
