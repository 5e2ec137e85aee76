// The compiled-in bundle and the files beside the program: ":/InitConfig.ini" reads back its
// version (CR LF kept), every picture, animation and sound listed in the bundle's name list is
// there and loads (placeholders in their name's colour, ":Image/..." read as ":/Image/..."),
// and the translation catalogue lands in bin/translations and loads.
#include "Jurisline/KVDefine.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

namespace {

QStringList bundleNames()
{
    QFile list(QString::fromUtf8(JURISLINE_SOURCE_DIR) + QStringLiteral("/resources/names.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).section(QLatin1Char('#'), 0, 0).trimmed();
        if (!line.isEmpty())
            names << line;
    }
    return names;
}

} // namespace

class TestKVResources : public QObject {
    Q_OBJECT
private slots:
    void initConfigReadsBackItsVersion()
    {
        QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
        QCOMPARE(init.value(QStringLiteral("System/VersionInfo")).toString(),
                 QStringLiteral("V100R001B29_20210207_150000"));
        QFile raw(QStringLiteral(":/InitConfig.ini"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll().contains("[System]\r\n"));
        QCOMPARE(QString::fromLatin1(KV_APPLICATION_NAME), QStringLiteral("Jurisline"));
    }

    void everyListedFileIsInTheBundle()
    {
        const QStringList names = bundleNames();
        QVERIFY(names.contains(QStringLiteral("Sound/calling.wav")));
        int pictures = 0;
        for (const QString &name : names) {
            const QString path = QStringLiteral(":/") + name;
            QVERIFY2(QFile::exists(path), qPrintable(path));
            const QString suffix = QFileInfo(name).suffix().toLower();
            if (suffix == QLatin1String("png") || suffix == QLatin1String("gif") || suffix == QLatin1String("ico")) {
                QImageReader reader(path);
                const QImage image = reader.read();
                QVERIFY2(!image.isNull(), qPrintable(path + ": " + reader.errorString()));
                QCOMPARE(image.pixelColor(0, 0).rgb(), kvPlaceholderColour(name).rgb());
                if (suffix == QLatin1String("gif"))
                    QCOMPARE(QImageReader(path).imageCount(), 2);
                ++pictures;
            } else if (suffix == QLatin1String("wav")) {
                QFile wav(path);
                QVERIFY(wav.open(QIODevice::ReadOnly));
                const QByteArray head = wav.read(12);
                QVERIFY(head.startsWith("RIFF") && head.endsWith("WAVE"));
            }
        }
        QVERIFY(pictures >= 4);
    }

    void pathsWithoutTheSlashReachTheBundle()
    {
        QVERIFY(!QIcon(QStringLiteral(":Image/logo.ico")).pixmap(16, 16).isNull());
        QVERIFY(QFile::exists(QStringLiteral(":Sound/calling.wav")));
    }

    void catalogueLandsBesideTheProgram()
    {
        const QString folder = QString::fromUtf8(JURISLINE_BIN_DIR) + QStringLiteral("/translations");
        QVERIFY(QFile::exists(folder + QStringLiteral("/jurisLine_zh_CN.qm")));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral("jurisLine_zh_CN"), folder));
        QVERIFY(QFile::exists(QString::fromUtf8(JURISLINE_BIN_DIR) + QStringLiteral("/local/config/KVConfig.ini")));
        QVERIFY(QFile::exists(QString::fromUtf8(JURISLINE_BIN_DIR) + QStringLiteral("/local/web/index.html")));
    }
};

QTEST_MAIN(TestKVResources)
#include "tst_kvresources.moc"
