// Helpers of the client's Qt Test programs: where screenshots go and the colour a resource
// placeholder was made with.
#ifndef JURISLINE_SUPPORT_KVTEST_SUPPORT_H_
#define JURISLINE_SUPPORT_KVTEST_SUPPORT_H_

#include <QColor>
#include <QString>

class QWidget;

// <build>/test-artefacts/screenshots/<name>.png (the folder is made).
QString kvScreenshotPath(const QString &name);
// Grabs the widget into kvScreenshotPath(name); false when it could not be written.
bool kvSaveScreenshot(QWidget *widget, const QString &name);
// The fill colour of the placeholder made for a bundle path ("Image/x.png").
QColor kvPlaceholderColour(const QString &bundlePath);

#endif // JURISLINE_SUPPORT_KVTEST_SUPPORT_H_
