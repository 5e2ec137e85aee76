// Helpers of the client's Qt Test programs: where screenshots go, and the bundle's own pictures
// to find in a widget or a screenshot.
#ifndef JURISLINE_SUPPORT_KVTEST_SUPPORT_H_
#define JURISLINE_SUPPORT_KVTEST_SUPPORT_H_

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// <build>/test-artefacts/screenshots/<name>.png (the folder is made).
QString kvScreenshotPath(const QString &name);
// Grabs the widget into kvScreenshotPath(name); false when it could not be written.
bool kvSaveScreenshot(QWidget *widget, const QString &name);
// The bundle's picture of a path ("Image/x.png"), as ARGB32; every frame of an animation.
QImage kvBundlePicture(const QString &bundlePath);
QList<QImage> kvBundleFrames(const QString &bundlePath);
// Whether `shot` shows the bundle's picture of the path unscaled (any frame of an animation) with
// its top-left corner at one of the points of `corners`: every opaque pixel of the picture is the
// same on the shot, every soft one is the picture laid on the ground seen under its clear
// top-left corner (within rounding).
bool kvShowsBundlePicture(const QImage &shot, const QRect &corners, const QString &bundlePath);

#endif // JURISLINE_SUPPORT_KVTEST_SUPPORT_H_
