#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/support/orx_test_paths.h"

#include <QDir>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

QString kvScreenshotPath(const QString &name)
{
    const QString folder = QString::fromStdString(orxtest::InBuild("test-artefacts/screenshots"));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool kvSaveScreenshot(QWidget *widget, const QString &name)
{
    return widget->grab().save(kvScreenshotPath(name), "PNG");
}

QImage kvBundlePicture(const QString &bundlePath)
{
    return QImage(QStringLiteral(":/") + bundlePath).convertToFormat(QImage::Format_ARGB32);
}

QList<QImage> kvBundleFrames(const QString &bundlePath)
{
    QImageReader reader(QStringLiteral(":/") + bundlePath);
    QList<QImage> frames;
    for (int i = 0; i < qMin(reader.imageCount(), 64); ++i) {
        if (i > 0)
            reader.jumpToImage(i); // an ICO's images by number; a GIF moves on as it is read
        frames << reader.read().convertToFormat(QImage::Format_ARGB32);
    }
    return frames;
}

namespace {

// Opaque pixels must be the same; soft ones the picture laid on the ground found under its
// top-left pixel (icons leave their corners clear), a step of rounding either way.
bool showsAt(const QImage &shot, const QImage &picture, const QPoint &at)
{
    const QRgb ground = shot.pixel(at);
    int compared = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb want = picture.pixel(x, y);
            const int a = qAlpha(want);
            if (a == 0)
                continue;
            const QRgb seen = shot.pixel(at.x() + x, at.y() + y);
            if (a == 255) {
                if ((seen & 0xffffff) != (want & 0xffffff))
                    return false;
            } else if (qAlpha(picture.pixel(0, 0)) == 0) {
                const auto laid = [&](int c, int g) { return (c * a + g * (255 - a) + 127) / 255; };
                if (qAbs(qRed(seen) - laid(qRed(want), qRed(ground))) > 3 ||
                    qAbs(qGreen(seen) - laid(qGreen(want), qGreen(ground))) > 3 ||
                    qAbs(qBlue(seen) - laid(qBlue(want), qBlue(ground))) > 3)
                    return false;
            } else {
                continue;
            }
            ++compared;
        }
    return compared > 0;
}

} // namespace

bool kvShowsBundlePicture(const QImage &shot, const QRect &corners, const QString &bundlePath)
{
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    for (const QImage &picture : kvBundleFrames(bundlePath)) {
        const QRect fits = corners & QRect(0, 0, screen.width() - picture.width() + 1, screen.height() - picture.height() + 1);
        for (int y = fits.top(); y <= fits.bottom(); ++y)
            for (int x = fits.left(); x <= fits.right(); ++x)
                if (showsAt(screen, picture, QPoint(x, y)))
                    return true;
    }
    return false;
}
