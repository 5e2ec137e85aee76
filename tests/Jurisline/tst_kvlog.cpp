// The client's one logging statement: a level's line goes to the SDK's log (the fake's journal)
// with its file and line and never to Qt's output; a trace category's line goes to Qt's debug
// output under that category and never to the log file, and nothing of it is evaluated while the
// category is off; a trace reads as the debug-stream statement it stands for did, value for value
// (texts and byte arrays quoted with their escapes, enums by name, numbers, bools, spacing).
#include "Jurisline/KVLog.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

struct Message {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QVector<Message> g_messages;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages.append({type, QByteArray(context.category ? context.category : ""), text});
}

// Qt's messages while it lives.
struct Captured {
    Captured()
    {
        g_messages.clear();
        m_previous = qInstallMessageHandler(capture);
    }
    ~Captured() { qInstallMessageHandler(m_previous); }
    QtMessageHandler m_previous;
};

} // namespace

class TstKVLog : public QObject {
    Q_OBJECT
private slots:
    void init() { kvfake::Reset(); }

    void aLevelWritesTheLogFileOnly()
    {
        Captured qt;
        const int line = __LINE__ + 1;
        KV_LOG(KV_LOG_WARNING, "lost %d of %s", 3, "7");
        int runtimeLevel = KV_LOG_ERROR;
        KV_LOG(runtimeLevel, "second");
        QVERIFY(g_messages.isEmpty());
        const auto lines = kvfake::LogLines();
        QCOMPARE(int(lines.size()), 2);
        QCOMPARE(lines[0].type, 1);
        QCOMPARE(lines[0].level, int(KV_LOG_WARNING));
        QCOMPARE(QString::fromStdString(lines[0].text), QStringLiteral(", tst_kvlog.cpp,%1: lost 3 of 7").arg(line));
        QCOMPARE(lines[1].level, int(KV_LOG_ERROR));
    }

    void aCategoryWritesQtsDebugOutputOnly()
    {
        Captured qt;
        KV_LOG(lcJurislineWeb, "dataMsg_j2c: %s", "{\"a\":1}");
        QVERIFY(kvfake::LogLines().empty());
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages[0].type, QtDebugMsg);
        QCOMPARE(g_messages[0].category, QByteArray("jurisline.web"));
        QCOMPARE(g_messages[0].text, QStringLiteral("dataMsg_j2c: {\"a\":1}"));
    }

    void aSwitchedOffCategoryEvaluatesNothing()
    {
        Captured qt;
        QLoggingCategory::setFilterRules(QStringLiteral("jurisline.model.debug=false"));
        int evaluated = 0;
        KV_LOG(lcJurislineModel, "%d", ++evaluated);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(evaluated, 0);
        QVERIFY(g_messages.isEmpty());
        KV_LOG(lcJurislineModel, "%d", ++evaluated);
        QCOMPARE(evaluated, 1);
        QCOMPARE(g_messages.size(), 1);
    }

    // Each row: a trace as it is written now, and the debug-stream statement it replaced.
    void tracesReadAsTheStreamStatementsDid_data()
    {
        QTest::addColumn<std::function<void()>>("now");
        QTest::addColumn<std::function<void()>>("before");
        // A quote and a backslash inside (moc reads no raw strings with escapes in them).
        const QByteArray datagram = "{\"strUserTokenID\":\"***\",\"s\":\"a\\\"b\\\\c\"}";
        const QString text = QStringLiteral("C:\\x \"y\" \u00e9");
        using Statement = std::function<void()>;
        QTest::newRow("sdk echo, numbers")
            << Statement([] { KV_LOG(lcJurislineApp, "=========qel sdk msgType: %d  session: %d", 54447, 7); })
            << Statement([] { qCDebug(lcJurislineApp) << "=========qel sdk msgType:" << 54447 << " session:" << 7; });
        QTest::newRow("sdk echo, a byte array")
            << Statement([datagram] { KV_LOG(lcJurislineApp, "=========qel sdk: %s", kvDebugText(datagram).constData()); })
            << Statement([datagram] { qCDebug(lcJurislineApp) << "=========qel sdk:" << datagram; });
        QTest::newRow("a text")
            << Statement([text] { KV_LOG(lcJurislineApp, "Install language  %s  failed.", kvDebugText(text).constData()); })
            << Statement([text] { qCDebug(lcJurislineApp) << "Install language " << text << " failed."; });
        QTest::newRow("an enum and a text")
            << Statement([text] {
                   KV_LOG(lcJurislineApp, "event type: %s  object name: %s", kvDebugText(QEvent::MouseMove).constData(),
                          kvDebugText(text).constData());
               })
            << Statement([text] { qCDebug(lcJurislineApp) << "event type:" << QEvent::MouseMove << " object name:" << text; });
        QTest::newRow("a bool and spacing")
            << Statement([text] {
                   const bool shown = false;
                   KV_LOG(lcJurislineApp, "index:   %d  name:   %s   streamindex:  %d   show:  %s", 2,
                          kvDebugText(text).constData(), 1, shown ? "true" : "false");
               })
            << Statement([text] {
                   const bool shown = false;
                   qCDebug(lcJurislineApp) << "index:  " << 2 << " name:  " << text << "  streamindex: " << 1
                                           << "  show: " << shown;
               });
        QTest::newRow("no spaces")
            << Statement([] { KV_LOG(lcJurislineApp, "winid:%d,x:%d,y:%d,w:%d,h:%d", 1, -2, 3, 40, 50); })
            << Statement([] {
                   qCDebug(lcJurislineApp).nospace()
                       << "winid:" << 1 << ",x:" << -2 << ",y:" << 3 << ",w:" << 40 << ",h:" << 50;
               });
        QTest::newRow("big numbers")
            << Statement([] {
                   KV_LOG(lcJurislineApp, "WebDownloadWork::on_downloadProgress bytesReceived: %lld   bytesTotal: %lld",
                          qlonglong(5000000000), qlonglong(-1));
               })
            << Statement([] {
                   qCDebug(lcJurislineApp) << "WebDownloadWork::on_downloadProgress bytesReceived:" << qlonglong(5000000000)
                                           << "  bytesTotal:" << qlonglong(-1);
               });
    }

    void tracesReadAsTheStreamStatementsDid()
    {
        QFETCH(std::function<void()>, now);
        QFETCH(std::function<void()>, before);
        Captured qt;
        now();
        before();
        QCOMPARE(g_messages.size(), 2);
        QCOMPARE(g_messages[0].text, g_messages[1].text);
        QCOMPARE(g_messages[0].category, g_messages[1].category);
    }
};

QTEST_GUILESS_MAIN(TstKVLog)
#include "tst_kvlog.moc"
