// The appearance settings read from local/config/KVConfig.ini of a program folder (a temporary
// one here), the file written by python3 in GBK as installations write it: colours as
// hexadecimal parts, the title height's floor, the size state's range, the size, the start page
// and home icon made absolute only when the file is there, a group without keys, a Chinese title,
// and no file at all.
#include "Jurisline/Model/KVLocalConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Alpha is left out, so a colour with a fourth part is compared only by its red, green and blue.
QString rgb(const QColor &c) { return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()); }

// Every field as text; paths under the program folder written as "<app>/...".
QVariantMap fields(const KVLocalConfig &config, const QString &appDir)
{
    // The temporary folder's name changes from run to run, so a fixed marker stands in for it. A
    // path that was not made absolute passes through unchanged, which keeps the two cases apart in
    // the result.
    auto path = [&](QString p) { return p.startsWith(appDir) ? QStringLiteral("<app>") + p.mid(appDir.size()) : p; };
    return {{"page", path(config.m_strLocalStaticPage)},
            {"title", config.m_strApplicationTitle},
            {"font", rgb(config.m_applicationTitleFontColor)},
            {"titleHeight", config.m_nApplicationTitleHeight},
            {"icon", path(config.m_strHomeIconPath)},
            {"size", QStringLiteral("%1x%2").arg(config.m_windowSize.width()).arg(config.m_windowSize.height())},
            {"state", config.m_nWindowSizeState},
            {"titleBk", rgb(config.m_applicationTitleBkColor)},
            {"appBk", rgb(config.m_applicationBkColor)}};
}

// Written in the same text form and with the same keys as fields(), because whole maps are
// compared. The page and icon here carry no "<app>" marker: a default is expected as it stands,
// not joined to the program folder.
const QVariantMap kDefaults = {{"page", "/local/web/index.html"}, {"title", "Jurislind"},
                               {"font", "255,255,255"},          {"titleHeight", 40},
                               {"icon", "/local/image/icon.png"}, {"size", "860x560"},
                               {"state", 3},                      {"titleBk", "100,99,108"},
                               {"appBk", "255,255,255"}};

} // namespace

// QtTest runs initTestCase() once before the rows, and a failed check there keeps them from
// running. Row number i links everything: its folder is "<root>/i", and readsTheIni() finds that
// folder again from the same number.
class TstKVLocalConfig : public QObject {
    Q_OBJECT
private slots:
    // One program folder per row, its ini written by one python3 run for them all.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QJsonArray files;
        for (int i = 0; i < rows().size(); ++i) {
            const Row &row = rows()[i];
            const QString app = m_root.filePath(QString::number(i));
            // Made for the row without an ini too, so there only the file is absent. The script's
            // open() would fail without this folder.
            QVERIFY(QDir().mkpath(app + "/local/config"));
            for (const QString &f : row.present) {
                QVERIFY(QDir().mkpath(QFileInfo(app + "/" + f).path()));
                QFile file(app + "/" + f);
                // Opening for writing creates an empty file, which is enough, since only its
                // presence matters.
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            // Hex keeps the ini text plain ASCII on its way through the pipe, whatever encoding
            // python3 assumes for its standard input.
            if (row.withFile)
                files.append(QJsonObject{{"path", app + "/local/config/KVConfig.ini"},
                                         {"hex", QString::fromLatin1(row.ini.toUtf8().toHex())}});
        }
        QProcess py;
        // The script turns each "\n" of a row into CRLF and encodes the text as GBK.
        py.start(QStringLiteral("python3"),
                 {"-c", "import sys, json\n"
                        "for f in json.load(sys.stdin):\n"
                        "    open(f['path'], 'w', encoding='gbk', newline='\\r\\n')"
                        ".write(bytes.fromhex(f['hex']).decode('utf-8'))\n"});
        QVERIFY(py.waitForStarted(10000));
        py.write(QJsonDocument(files).toJson());
        // json.load() reads to the end of its input, so without this the script would wait until
        // the timeout below.
        py.closeWriteChannel();
        QVERIFY(py.waitForFinished(30000));
        // A Python exception, such as a character GBK cannot hold, ends the script with a nonzero
        // code and stops the test here.
        QCOMPARE(py.exitCode(), 0);
    }

    void readsTheIni_data()
    {
        QTest::addColumn<int>("index");
        // Only the index travels through the test data, so Row needs no registration as a meta
        // type.
        for (int i = 0; i < rows().size(); ++i)
            QTest::newRow(rows()[i].name) << i;
    }
    void readsTheIni()
    {
        QFETCH(int, index);
        const Row &row = rows()[index];
        const QString app = m_root.filePath(QString::number(index));
        KVLocalConfig *config = KVLocalConfig::instance();
        // Nothing is reset between rows. If instance() returns the same object each time, read()
        // itself has to bring back the defaults, or the height 60 of one row would show up in the
        // next.
        config->read(app);
        QVariantMap expected = kDefaults;
        // insert() replaces the default under the same key; a key that fields() does not use would
        // make the maps differ.
        for (auto it = row.changed.cbegin(); it != row.changed.cend(); ++it)
            expected.insert(it.key(), it.value());
        // Comparing all fields also checks that one setting leaves the others alone.
        QCOMPARE(fields(*config, app), expected);
    }

private:
    struct Row {
        const char *name;
        bool withFile;
        // Kept with "\n" line ends and as Unicode; the script makes the bytes on disk.
        QString ini;
        QStringList present; // files made in the program folder
        QVariantMap changed; // fields that differ from the defaults
    };

    static const QList<Row> &rows()
    {
        // Hexadecimal 64,63,6c is 100,99,108. Read the same way, "100,99,108" is 256,153,264, and
        // the two parts above 255 become 0. A bad value does not always mean the default: the
        // height "tall" gives the floor 20, not 40, and state 7 gives 0, not 3, while a size of
        // one part keeps 860x560. A page or icon that is named but not there gives an empty path.
        static const QList<Row> table = {
            {"hexadecimal parts", true, "[Normal]\nApplicationTitleBkColor=64,63,6c\n",
             {}, {{"titleBk", "100,99,108"}}},
            {"parts read as hexadecimal, out of range 0", true, "[Normal]\nApplicationTitleBkColor=100,99,108\n",
             {}, {{"titleBk", "0,153,0"}}},
            {"two parts: black", true, "[Normal]\nApplicationBkColor=ff,ff\n",
             {}, {{"appBk", "0,0,0"}}},
            {"alpha and a bad part", true, "[Normal]\nApplicationTitleFontColor=10,zz,30,40\n",
             {}, {{"font", "16,0,48"}}},
            {"title height below 20", true, "[Normal]\nApplicationTitleHeight=12\n",
             {}, {{"titleHeight", 20}}},
            {"title height 60", true, "[Normal]\nApplicationTitleHeight=60\n",
             {}, {{"titleHeight", 60}}},
            {"title height not a number", true, "[Normal]\nApplicationTitleHeight=tall\n",
             {}, {{"titleHeight", 20}}},
            {"size state 7", true, "[Normal]\nWindowSizeState=7\n",
             {}, {{"state", 0}}},
            {"size state 2", true, "[Normal]\nWindowSizeState=2\n",
             {}, {{"state", 2}}},
            {"fixed size", true, "[Normal]\nWindowPos=1024,768\nWindowSizeState=3\n",
             {}, {{"size", "1024x768"}, {"state", 3}}},
            {"size of one part", true, "[Normal]\nWindowPos=1024\n",
             {}, {}},
            {"start page and icon present", true,
             "[Web]\nLocalStaticPage=/local/web/index.html\n[Normal]\nHomeIconPath=/local/image/court.png\n",
             {"local/web/index.html", "local/image/court.png"},
             {{"page", "<app>/local/web/index.html"}, {"icon", "<app>/local/image/court.png"}}},
            {"start page and icon absent", true,
             "[Web]\nLocalStaticPage=/local/web/index.html\n[Normal]\nHomeIconPath=/local/image/court.png\n",
             {}, {{"page", ""}, {"icon", ""}}},
            {"a folder is no page", true, "[Web]\nLocalStaticPage=/local/web\n",
             {"local/web/index.html"}, {{"page", ""}}},
            {"group without keys", true, "[Web]\n[Normal]\n",
             {}, {}},
            {"Chinese title through GBK", true,
             QString::fromUtf8("[Normal]\nApplicationTitle=\xe6\xb3\x95\xe9\x99\xa2\xe5\xba\xad\xe5\xae\xa1\n"),
             {}, {{"title", QString::fromUtf8("\xe6\xb3\x95\xe9\x99\xa2\xe5\xba\xad\xe5\xae\xa1")}}},
            {"title with a comma", true, "[Normal]\nApplicationTitle=Court, Hall 1\n",
             {}, {{"title", "Court, Hall 1"}}},
            {"malformed: all defaults", true, "[Normal\nApplicationTitle=Hall\n",
             {}, {}},
            {"no file", false, "",
             {}, {}},
        };
        return table;
    }

    // Deletes the folders and files of all rows when the test object is destroyed.
    QTemporaryDir m_root;
};

// The moc output is included after the class because Q_OBJECT stands in a source file and the
// generated code needs the full definition.
QTEST_MAIN(TstKVLocalConfig)
#include "tst_kvlocalconfig.moc"
