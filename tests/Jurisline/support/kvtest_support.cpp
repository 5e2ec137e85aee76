#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPixmap>
#include <QWidget>

QString kvScreenshotPath(const QString &name)
{
    const QString folder = QString::fromUtf8(JURISLINE_BUILD_ROOT) + QStringLiteral("/test-artefacts/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool kvSaveScreenshot(QWidget *widget, const QString &name)
{
    return widget->grab().save(kvScreenshotPath(name), "PNG");
}

QColor kvPlaceholderColour(const QString &bundlePath)
{
    const QByteArray digest = QCryptographicHash::hash(bundlePath.toUtf8(), QCryptographicHash::Md5);
    return QColor(static_cast<unsigned char>(digest[0]), static_cast<unsigned char>(digest[1]),
                  static_cast<unsigned char>(digest[2]));
}
