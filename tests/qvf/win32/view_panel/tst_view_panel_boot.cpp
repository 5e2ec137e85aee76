// The panel library booting its node, each case in a host of its own: this program copied into
// <root>/bin/ of a work root the test lays out, run with "--host <case>" (one node per process).
// The node boots once as "demo -t 1831 -n 1 -h <root>" with the debug-flag properties from its
// keys; a node type set before the boot is used, one set after changes only the getter; a second
// InitOrx, also on a second panel object, starts nothing; a root without a configuration database
// answers at once with m_bInit false, and a later InitOrx boots nothing.
#include "qvf/win32/view_panel/view_panel.h"

#include "orx/orx_appmanager.h"
#include "qvf/lib/common/tbasic.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

// The process's threads by kernel id.
QSet<QString> Threads()
{
    const QStringList ids = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

void Say(const std::string &key, const std::string &value)
{
    std::printf("%s %s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

void SayNode()
{
    COrxAppManager *app = COrxAppManager::Instance();
    Say("node", app ? std::to_string(app->GetNodeType()) + "/" + std::to_string(app->GetNodeID()) : "none");
    Say("root", app && app->GetWorkRoot() ? app->GetWorkRoot() : "none");
}

// One case as a host program: the lines it prints are "<key> <value>".
int RunHost(int argc, char **argv, const std::string &which)
{
    QApplication app(argc, argv);
    CViewPanel first;
    if (which == "type1401")
        CViewPanel::SetAppServiceType(1401);
    QElapsedTimer clock;
    clock.start();
    first.InitOrx();
    Say("init", std::to_string(CViewPanel::m_bInit));
    Say("boot-bounded", std::to_string(clock.elapsed() < 30000));
    SayNode();
    if (which == "type1401") {
        CViewPanel::SetAppServiceType(77);
        Say("getter", std::to_string(CViewPanel::GetAppServiceType()));
        SayNode();
    }
    if (which == "default") {
        std::string props;
        for (int id = 129; id <= 133; ++id)
            props += (id == 129 ? "" : " ") + std::to_string(tbasic_get_system_property(id));
        Say("props", props);
    }
    // Again on this object and on a second one: no thread, no second boot.
    // Threads of a node that failed may still be ending: only new ones count.
    const QSet<QString> before = Threads();
    clock.restart();
    first.InitOrx();
    CViewPanel second;
    second.InitOrx();
    Say("again-threads", std::to_string((Threads() - before).size()));
    Say("again-init", std::to_string(CViewPanel::m_bInit));
    Say("again-quick", std::to_string(clock.elapsed() < 5000));
    Say("end", "");
    // The node's loop runs until the process ends.
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

class TstViewPanelBoot : public QObject {
    Q_OBJECT

    // Lays out root (its database made from sql unless empty), copies this program into
    // root/bin/ and runs the case there; the host's lines as key -> value.
    std::map<std::string, std::string> Run(orxtest::WorkRoot &root, const std::string &sql, const char *which)
    {
        if (!sql.empty() && !root.MakeConfigDb(sql))
            return {};
        const std::string bin = root / "bin";
        std::filesystem::create_directories(bin);
        const std::string copy = bin + "/panel_host";
        std::filesystem::copy_file(QCoreApplication::applicationFilePath().toStdString(), copy);
        QProcess host;
        host.start(QString::fromStdString(copy), {"--host", which});
        std::map<std::string, std::string> out;
        if (!host.waitForFinished(60000)) {
            host.kill();
            host.waitForFinished(5000);
        }
        for (const QByteArray &line : host.readAllStandardOutput().split('\n')) {
            const int space = line.indexOf(' ');
            if (space > 0)
                out[line.left(space).toStdString()] = line.mid(space + 1).toStdString();
        }
        return out;
    }

    static std::string Canonical(const std::string &path) { return std::filesystem::canonical(path).string(); }

private slots:
    void theNodeBootsOnceInTheParentOfTheProgramsFolder()
    {
        orxtest::WorkRoot root("panel_boot");
        auto got = Run(root,
                       std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql() +
                           "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_CAPTURE_DEBUG_FLAG','3',0,0);"
                           "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_DS_DEBUG_FLAG','7',1831,1);"
                           "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_RS_DEBUG_FLAG','9',1831,2);",
                       "default");
        QCOMPARE(got.count("end"), size_t(1));
        QCOMPARE(got["init"], std::string("1"));
        QCOMPARE(got["node"], std::string("1831/1"));
        QCOMPARE(got["root"], Canonical(root.Path()));
        // 129 always -1; the keys of this node, 0 for the rest (another node's row does not count).
        QCOMPARE(got["props"], std::string("-1 3 0 7 0"));
        QCOMPARE(got["again-threads"], std::string("0"));
        QCOMPARE(got["again-quick"], std::string("1"));
        QVERIFY(std::filesystem::exists(root / "log/1831-1"));
    }

    void aNodeTypeCountsOnlyBeforeTheBoot()
    {
        orxtest::WorkRoot root("panel_boot_type");
        auto got = Run(root, std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql(),
                       "type1401");
        QCOMPARE(got["init"], std::string("1"));
        QCOMPARE(got["node"], std::string("1401/1"));
        QCOMPARE(got["getter"], std::string("77"));
        QVERIFY(std::filesystem::exists(root / "log/1401-1"));
    }

    void aRootWithoutDatabaseAnswersAtOnceAndIsNotBootedTwice()
    {
        orxtest::WorkRoot root("panel_noboot");
        auto got = Run(root, std::string(), "nodb");
        QCOMPARE(got.count("end"), size_t(1));
        QCOMPARE(got["init"], std::string("0"));
        QCOMPARE(got["boot-bounded"], std::string("1"));
        QCOMPARE(got["again-init"], std::string("0"));
        QCOMPARE(got["again-threads"], std::string("0"));
        QCOMPARE(got["again-quick"], std::string("1"));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--host")
        return RunHost(argc, argv, argv[2]);
    QApplication app(argc, argv);
    TstViewPanelBoot test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_view_panel_boot.moc"
