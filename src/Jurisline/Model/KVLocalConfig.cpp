/*
 * Settings pass through two layers: readIni turns the file's text into a flat map of "Group/Key"
 * entries for QSettings, and KVLocalConfig::read takes the keys it knows from that map and puts
 * them over the defaults. The defaults are set before the file is touched, so each early return
 * leaves a complete set. The first call of instance() needs an existing QCoreApplication, because
 * the constructor asks it for the program's folder.
 */
#include "Jurisline/Model/KVLocalConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTextCodec>

namespace {

// An installation's file is a few lines; anything far larger is not one.
const qint64 kMaxIniBytes = 1 << 20;

QString existingFile(const QString &appDir, const QString &relative)
{
    // The two parts are joined as they stand, so relative has to begin with a slash. An empty
    // value gives appDir itself, a folder and not a file, and so "".
    const QString path = appDir + relative;
    return QFileInfo(path).isFile() ? path : QString();
}

// The file as installations write it, in GBK: "[Group]" lines and "Key=Value" lines, every value
// the text after the first '=' as it stands (blanks around it dropped, one pair of enclosing
// double quotes removed). Qt's own ini reading would split a value at its commas and drop the
// blanks there, so a title "Court, Hall 1" would lose its blank. Lines beginning with ';' or '#'
// are comments.
bool readIni(QIODevice &device, QSettings::SettingsMap &map)
{
    if (device.size() > kMaxIniBytes)
        return false;
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    const QString text = gbk ? gbk->toUnicode(device.readAll()) : QString::fromLocal8Bit(device.readAll());
    QString group;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return false;
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Refuses a line without '=' (-1) and one with nothing before it (0). One such line
        // rejects the whole file: false gives QSettings an error status, on which read() keeps the
        // defaults.
        if (eq <= 0)
            return false;
        QString value = line.mid(eq + 1).trimmed();
        // The size check leaves a lone double quote as it is, since it both begins and ends with
        // one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        const QString key = line.left(eq).trimmed();
        // Under [Normal], the line ApplicationTitle="Court, Hall 1" is stored as
        // Normal/ApplicationTitle with the value Court, Hall 1. A repeated key keeps its last
        // value.
        map.insert(group.isEmpty() ? key : group + QLatin1Char('/') + key, value);
    }
    return true;
}

// The client never writes the file.
bool refuseWrite(QIODevice &, const QSettings::SettingsMap &) { return false; }

QSettings::Format iniFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), readIni, refuseWrite);
    return format;
}

} // namespace

QColor kvLocalConfigColour(const QString &value)
{
    // "FF, 80,1F0" gives (255, 128, 0), as 1F0 is 496 and out of range. Empty parts are kept so
    // that the later ones do not move up.
    const QStringList parts = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return QColor(0, 0, 0);
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int n = parts[i].trimmed().toInt(&ok, 16);
        rgb[i] = ok && n >= 0 && n <= 255 ? n : 0;
    }
    return QColor(rgb[0], rgb[1], rgb[2]);
}

KVLocalConfig *KVLocalConfig::instance()
{
    static KVLocalConfig config;
    return &config;
}

KVLocalConfig::KVLocalConfig() { read(QCoreApplication::applicationDirPath()); }

void KVLocalConfig::read(const QString &appDir)
{
    m_strLocalStaticPage = QStringLiteral("/local/web/index.html");
    m_strApplicationTitle = QStringLiteral("Jurislind");
    m_applicationTitleFontColor = QColor(255, 255, 255);
    m_nApplicationTitleHeight = 40;
    m_strHomeIconPath = QStringLiteral("/local/image/icon.png");
    m_windowSize = QSize(860, 560);
    m_nWindowSizeState = 3;
    m_applicationTitleBkColor = QColor(100, 99, 108);
    m_applicationBkColor = QColor(255, 255, 255);

    const QString path = appDir + QStringLiteral("/local/config/KVConfig.ini");
    if (!QFileInfo(path).isFile())
        return;
    QSettings ini(path, iniFormat());
    if (ini.status() != QSettings::NoError)
        return;
    auto text = [&ini](const char *key) { return ini.value(QLatin1String(key)).toString(); };

    if (ini.contains(QStringLiteral("Web/LocalStaticPage")))
        m_strLocalStaticPage = existingFile(appDir, text("Web/LocalStaticPage"));
    // From here keys are looked up inside this group by their bare names; the web key above needed
    // its full one.
    ini.beginGroup(QStringLiteral("Normal"));
    if (ini.contains(QStringLiteral("ApplicationTitle")))
        m_strApplicationTitle = text("ApplicationTitle");
    if (ini.contains(QStringLiteral("ApplicationTitleFontColor")))
        m_applicationTitleFontColor = kvLocalConfigColour(text("ApplicationTitleFontColor"));
    if (ini.contains(QStringLiteral("ApplicationTitleBkColor")))
        m_applicationTitleBkColor = kvLocalConfigColour(text("ApplicationTitleBkColor"));
    if (ini.contains(QStringLiteral("ApplicationBkColor")))
        m_applicationBkColor = kvLocalConfigColour(text("ApplicationBkColor"));
    if (ini.contains(QStringLiteral("ApplicationTitleHeight"))) {
        bool ok = false;
        const int h = text("ApplicationTitleHeight").toInt(&ok);
        m_nApplicationTitleHeight = ok && h >= 20 ? h : 20;
    }
    if (ini.contains(QStringLiteral("HomeIconPath")))
        m_strHomeIconPath = existingFile(appDir, text("HomeIconPath"));
    if (ini.contains(QStringLiteral("WindowPos"))) {
        // "1024, 768" gives 1024 by 768. Parts after the second are ignored, a part that is no
        // number counts 0, and a single part keeps the default size.
        const QStringList parts = text("WindowPos").split(QLatin1Char(','));
        if (parts.size() >= 2)
            m_windowSize = QSize(parts[0].trimmed().toInt(), parts[1].trimmed().toInt());
    }
    if (ini.contains(QStringLiteral("WindowSizeState"))) {
        bool ok = false;
        const int s = text("WindowSizeState").toInt(&ok);
        // A present but invalid value gives 0, while a missing key keeps the 3 set above.
        m_nWindowSizeState = ok && s >= 0 && s <= 3 ? s : 0;
    }
    ini.endGroup();
}
