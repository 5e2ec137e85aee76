#include "Jurisline/Model/KVLocalConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

QString existingFile(const QString &appDir, const QString &relative)
{
    const QString path = appDir + relative;
    return QFileInfo(path).isFile() ? path : QString();
}

// QSettings hands a value holding a comma back as a list.
QString textOf(const QVariant &v)
{
    return v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

} // namespace

QColor kvLocalConfigColour(const QString &value)
{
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
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("GBK");
    if (ini.status() != QSettings::NoError)
        return;

    if (ini.contains(QStringLiteral("Web/LocalStaticPage")))
        m_strLocalStaticPage = existingFile(appDir, textOf(ini.value(QStringLiteral("Web/LocalStaticPage"))));
    ini.beginGroup(QStringLiteral("Normal"));
    if (ini.contains(QStringLiteral("ApplicationTitle")))
        m_strApplicationTitle = textOf(ini.value(QStringLiteral("ApplicationTitle")));
    if (ini.contains(QStringLiteral("ApplicationTitleFontColor")))
        m_applicationTitleFontColor = kvLocalConfigColour(textOf(ini.value(QStringLiteral("ApplicationTitleFontColor"))));
    if (ini.contains(QStringLiteral("ApplicationTitleBkColor")))
        m_applicationTitleBkColor = kvLocalConfigColour(textOf(ini.value(QStringLiteral("ApplicationTitleBkColor"))));
    if (ini.contains(QStringLiteral("ApplicationBkColor")))
        m_applicationBkColor = kvLocalConfigColour(textOf(ini.value(QStringLiteral("ApplicationBkColor"))));
    if (ini.contains(QStringLiteral("ApplicationTitleHeight"))) {
        bool ok = false;
        const int h = textOf(ini.value(QStringLiteral("ApplicationTitleHeight"))).trimmed().toInt(&ok);
        m_nApplicationTitleHeight = ok && h >= 20 ? h : 20;
    }
    if (ini.contains(QStringLiteral("HomeIconPath")))
        m_strHomeIconPath = existingFile(appDir, textOf(ini.value(QStringLiteral("HomeIconPath"))));
    if (ini.contains(QStringLiteral("WindowPos"))) {
        const QStringList parts = textOf(ini.value(QStringLiteral("WindowPos"))).split(QLatin1Char(','));
        if (parts.size() >= 2)
            m_windowSize = QSize(parts[0].trimmed().toInt(), parts[1].trimmed().toInt());
    }
    if (ini.contains(QStringLiteral("WindowSizeState"))) {
        bool ok = false;
        const int s = textOf(ini.value(QStringLiteral("WindowSizeState"))).trimmed().toInt(&ok);
        m_nWindowSizeState = ok && s >= 0 && s <= 3 ? s : 0;
    }
    ini.endGroup();
}
