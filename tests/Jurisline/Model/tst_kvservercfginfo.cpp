// The server configuration store against the python3 fake server (request body and headers,
// replies that add and replace names, result codes, transport and syntax errors), the capture
// quality notice, and the checkable tree node's links and check propagation.
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QStringList logTexts()
{
    QStringList out;
    for (const kvfake::LogLine &l : kvfake::LogLines())
        out << QString::fromStdString(l.text);
    return out;
}

QJsonObject configReply(int code, const QJsonArray &params, const char *describe = "")
{
    return QJsonObject{{"nResultCode", code}, {"strResultDescribe", describe}, {"lstWmtConfigParaInfo", params}};
}

QJsonObject param(const QString &name, const QJsonValue &value)
{
    return QJsonObject{{"strWmtConfigParaName", name}, {"strWmtConfigParaValue", value}};
}

} // namespace

class TstKVServerCfgInfo : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<JlFakeServer> m_server;
    const QString kPath = QStringLiteral("/wmt/httpjson/get_wmt_config_para");

    // Posts the request and waits until the server has it; each test then waits (bounded) for
    // what the reply must change.
    void fetch()
    {
        const int before = m_server->requests().size();
        KVServerCfgInfo::instance()->GetFileServerCfgParams();
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() == before + 1, 10000);
    }

private slots:
    void initTestCase()
    {
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strWmtIP = QStringLiteral("127.0.0.1");
        mine->nWmtPort = m_server->port();
        mine->strToken = QStringLiteral("tok-1");
    }
    void cleanupTestCase() { m_server.reset(); }
    void init()
    {
        KVServerCfgInfo::instance()->clear();
        kvfake::Reset();
    }

    void aPortReplyAddsToWhatIsKnown()
    {
        KVServerCfgInfo *cfg = KVServerCfgInfo::instance();
        QCOMPARE(cfg->fileServicePort(), QString());
        cfg->setParam("FILE_SERVICE_IP", "10.1.1.1");
        m_server->answer(kPath, configReply(0, {param("FILE_SERVICE_PORT", "8090")}));
        QSignalSpy have(cfg, &KVServerCfgInfo::haveServerCfgInfo);
        fetch();
        QTRY_COMPARE_WITH_TIMEOUT(have.count(), 1, 10000);
        QCOMPARE(cfg->fileServicePort(), QStringLiteral("8090"));
        QCOMPARE(cfg->fileServiceIp(), QStringLiteral("10.1.1.1"));
        QCOMPARE(cfg->nResultCode, 0);
        QCOMPARE(logTexts(), QStringList());

        // The request as every client request: indented body, content type, token, address.
        const JlRecordedRequest r = m_server->requests().last();
        QCOMPARE(r.method, QStringLiteral("POST"));
        QCOMPARE(r.path, kPath);
        QCOMPARE(r.header("Content-Type"), QStringLiteral("application/json;charset=UTF-8"));
        QCOMPARE(r.header("X-Token"), QStringLiteral("tok-1"));
        QCOMPARE(r.body, QJsonDocument(QJsonObject{{"lstWmtConfigParaName",
                                                    QJsonArray{"FILE_SERVICE_IP", "FILE_SERVICE_PORT"}}})
                             .toJson());

        cfg->clear();
        QCOMPARE(cfg->fileServicePort(), QString());
        QCOMPARE(cfg->nResultCode, -1);
    }

    void resultCodesAndOddEntries()
    {
        KVServerCfgInfo *cfg = KVServerCfgInfo::instance();
        QSignalSpy have(cfg, &KVServerCfgInfo::haveServerCfgInfo);
        m_server->answer(kPath, configReply(3, {param("FILE_SERVICE_PORT", "8091"), param("FILE_SERVICE_IP", 5),
                                                QJsonObject{{"strWmtConfigParaValue", "nameless"}}},
                                            "denied"));
        fetch();
        QTRY_COMPARE_WITH_TIMEOUT(have.count(), 1, 10000);
        QCOMPARE(cfg->fileServicePort(), QStringLiteral("8091"));
        QCOMPARE(cfg->fileServiceIp(), QString());
        QCOMPARE(cfg->param(QString()), QStringLiteral("nameless"));
        QTRY_COMPARE_WITH_TIMEOUT(logTexts().size(), 1, 5000);
        QVERIFY2(logTexts()[0].endsWith(": Server Config error: denied"), qPrintable(logTexts()[0]));

        // No parameter array: the result fields change, the map and the signal do not.
        kvfake::Reset();
        m_server->answer(kPath, QJsonObject{{"nResultCode", 0}, {"lstWmtConfigParaInfo", "none"}});
        fetch();
        QTRY_COMPARE_WITH_TIMEOUT(cfg->nResultCode, 0, 10000);
        QCOMPARE(have.count(), 1);
        QCOMPARE(cfg->fileServicePort(), QStringLiteral("8091"));
        QCOMPARE(cfg->strResultDescribe, QString());
        QCOMPARE(logTexts(), QStringList());
    }

    void transportAndSyntaxErrorsKeepTheMap()
    {
        KVServerCfgInfo *cfg = KVServerCfgInfo::instance();
        cfg->setParam("FILE_SERVICE_PORT", "1");
        QSignalSpy have(cfg, &KVServerCfgInfo::haveServerCfgInfo);
        m_server->answer(kPath, configReply(0, {param("FILE_SERVICE_PORT", "2")}), 500);
        fetch();
        QTRY_COMPARE_WITH_TIMEOUT(logTexts().size(), 1, 10000);
        QVERIFY2(logTexts()[0].contains(": Server Config http error: "), qPrintable(logTexts()[0]));
        QCOMPARE(cfg->fileServicePort(), QStringLiteral("1"));

        kvfake::Reset();
        m_server->answer(kPath, QStringLiteral("{\"nResultCode\": 0,"));
        fetch();
        // The syntax error, then the unchanged result code (-1) is reported as well.
        QTRY_COMPARE_WITH_TIMEOUT(logTexts().size(), 2, 10000);
        QVERIFY2(logTexts()[0].contains(": Parse file server config get response({\"nResultCode\": 0,) error:"),
                 qPrintable(logTexts()[0]));
        QVERIFY(logTexts()[1].endsWith(": Server Config error: "));
        QCOMPARE(cfg->fileServicePort(), QStringLiteral("1"));
        QCOMPARE(have.count(), 0);
    }

    void captureQualityNotice()
    {
        KVCaptureQosNotify qos;
        qos.parse(R"({"m_nCurQuality": 3, "m_nMaxQuality": 5})");
        QCOMPARE(qos.m_nCurQuality, 3);
        QCOMPARE(qos.m_nMaxQuality, 5);
        qos.parse(R"({"m_nCurQuality": 2})");
        QCOMPARE(qos.m_nCurQuality, 2);
        QCOMPARE(qos.m_nMaxQuality, 5);
        qos.parse(R"({"m_nCurQuality": "1", "m_nMaxQuality": 4})");
        QCOMPARE(qos.m_nCurQuality, 2);
        QCOMPARE(qos.m_nMaxQuality, 4);
        QCOMPARE(logTexts(), QStringList());
        qos.parse("not json");
        QCOMPARE(qos.m_nCurQuality, 2);
        QCOMPARE(logTexts().size(), 1);
        QVERIFY(logTexts()[0].contains(": Parse sdk CaptureQos notify(not json) error:"));
    }

    void checkPropagation()
    {
        // R with A (a1, a2) and B.
        KVDataNode root;
        auto *a = new KVDataNode(1, QStringLiteral("A"), &root);
        auto *b = new KVDataNode(2, QStringLiteral("B"), &root);
        auto *a1 = new KVDataNode(3, QStringLiteral("a1"), a);
        auto *a2 = new KVDataNode(3, QStringLiteral("a2"), a);
        const auto states = [&] {
            QList<int> s;
            for (KVDataNode *n : {&root, a, b, a1, a2})
                s << n->checkState();
            return s;
        };
        QCOMPARE(a->row(), 0);
        QCOMPARE(b->row(), 1);
        QCOMPARE(root.row(), 0);

        a1->setCheckState(Qt::Checked, 0);
        QCOMPARE(states(), (QList<int>{0, 1, 0, 2, 0}));
        a2->setCheckState(Qt::Checked, 0);
        QCOMPARE(states(), (QList<int>{1, 2, 0, 2, 2}));
        root.setCheckState(Qt::Checked, 0);
        QCOMPARE(states(), (QList<int>{2, 2, 2, 2, 2}));
        a1->setCheckState(Qt::Unchecked, 0);
        QCOMPARE(states(), (QList<int>{2, 1, 2, 0, 2}));

        // Partly checked is stored and signalled only; the same state again does nothing.
        QSignalSpy bSignals(b, &KVDataNode::checkedStatusChanged);
        b->setCheckState(Qt::PartiallyChecked, 0);
        QCOMPARE(states(), (QList<int>{2, 1, 1, 0, 2}));
        b->setCheckState(Qt::PartiallyChecked, 0);
        QCOMPARE(bSignals.count(), 1);
        // Towards the children only, towards the parent only.
        a->setCheckState(Qt::Unchecked, 1);
        QCOMPARE(states(), (QList<int>{2, 0, 1, 0, 0}));
        a2->setCheckState(Qt::Checked, -1);
        QCOMPARE(states(), (QList<int>{2, 1, 1, 0, 2}));
    }

    void treeLinks()
    {
        auto *root = new KVDataNode;
        QPointer<KVDataNode> x = new KVDataNode(1, 1, root);
        QPointer<KVDataNode> y = new KVDataNode(2, 2, root);
        QPointer<KVDataNode> z = new KVDataNode(1, 3, root);
        auto *w = new KVDataNode(2, 4);
        root->insertChild(99, w);
        QCOMPARE(root->childCount(), 4);
        QCOMPARE(w->row(), 3);
        QCOMPARE(root->takeChild(4), nullptr);
        QCOMPARE(root->takeChild(-1), nullptr);

        // Kind 1 out, the rest in order.
        root->removeChildren(1);
        QVERIFY(x.isNull() && z.isNull());
        QCOMPARE(root->childCount(), 2);
        QCOMPARE(root->child(0)->payload().toInt(), 2);
        QCOMPARE(root->child(1)->payload().toInt(), 4);

        // Moving a listed node: it leaves the old list, so no node has two parents.
        KVDataNode other;
        other.insertChild(0, y);
        QCOMPARE(root->childCount(), 1);
        QCOMPARE(y->parentNode(), &other);
        QCOMPARE(y->parent(), nullptr);
        y->setParentNode(root);
        QCOMPARE(other.childCount(), 0);
        QCOMPARE(root->childCount(), 2);
        QCOMPARE(y->row(), 1);

        KVDataNode *taken = root->takeChild(0);
        QCOMPARE(taken, w);
        QCOMPARE(w->parentNode(), nullptr);
        QCOMPARE(w->row(), 0);
        delete w;

        // Deleting the root deletes its subtree, also the nodes that are its QObject children.
        auto *grand = new KVDataNode(5, 5, y);
        QPointer<KVDataNode> guard(grand);
        delete root;
        QVERIFY(y.isNull() && guard.isNull());

        KVDataNode all;
        new KVDataNode(1, 1, &all);
        new KVDataNode(2, 2, &all);
        all.removeChildren(0);
        QCOMPARE(all.childCount(), 0);
    }

    // A node under itself or under its own descendant would vanish from the tree and be deleted
    // twice: both links refuse it and leave everything as it was.
    void treeLinksRefuseCycles()
    {
        KVDataNode top;
        auto *a = new KVDataNode(2, QStringLiteral("a"), &top);
        auto *b = new KVDataNode(2, QStringLiteral("b"), a);
        auto *c = new KVDataNode(2, QStringLiteral("c"), b);
        const auto shape = [&] {
            return QList<const KVDataNode *>{a->parentNode(), b->parentNode(), c->parentNode()};
        };
        const auto before = shape();

        QVERIFY(!a->setParentNode(a));
        QVERIFY(!a->setParentNode(c));
        QVERIFY(!c->insertChild(0, a));
        QVERIFY(!b->insertChild(0, b));
        QCOMPARE(shape(), before);
        QCOMPARE(top.childCount(), 1);
        QCOMPARE(a->childCount(), 1);
        QCOMPARE(c->childCount(), 0);

        // Moving a node sideways or up is still allowed.
        QVERIFY(c->setParentNode(a));
        QVERIFY(top.insertChild(0, b));
        QCOMPARE(top.childCount(), 2);
        QCOMPARE(a->childCount(), 1);
        QCOMPARE(b->childCount(), 0);
        // The destructor of top deletes each node once (checked under ASan).
    }
};

QTEST_MAIN(TstKVServerCfgInfo)
#include "tst_kvservercfginfo.moc"
