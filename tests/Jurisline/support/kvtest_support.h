// Helpers of the client's Qt Test programs: where screenshots go, the bundle's own pictures to
// find in a widget or a screenshot, activating a window, and running a real-SDK program from a work
// root of its own.
#ifndef JURISLINE_SUPPORT_KVTEST_SUPPORT_H_
#define JURISLINE_SUPPORT_KVTEST_SUPPORT_H_

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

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

// Asks the window manager to activate the window until it is the active window (a request made
// while the window is still being mapped can be dropped); false when it was not within timeoutMs.
bool kvActivateWindow(QWidget *window, int timeoutMs);

// Takes the catalogues the application object installed (the English one on every desktop but
// a Chinese one) out again, so a program that checks behaviour reads the forms' source texts;
// tst_kvwindowwords reads the translated ones.
void kvShowSourceTexts();

// The tool buttons shown in window whose words do not fit them (the style elides such words in
// the middle, "Mi…ne"), each as "button NAME "TEXT" needs N px, has M".
QStringList kvClippedButtons(QWidget *window);

// For a program linked with the real SDK, which boots its node in the parent of the program's
// folder. Without the environment variable rootVar: lays out a client work root in a new
// temporary folder (scripts/client_work_root.sh, a copy of this program in its bin/), sets rootVar
// to that folder and runs the copy in place of this process; returns 1 only when that failed.
// With rootVar set (the copy running) it returns 0 at once. Call it first thing in main; the copy
// ends with kvLeaveWorkRoot.
int kvRunFromAWorkRoot(char **argv, const char *rootVar);

// The end of the copy's run in such a root: a failed run (rc not 0) keeps the node's logs as
// <build>/test-artefacts/<name>_log; the root goes.
void kvLeaveWorkRoot(const char *root, int rc, const char *name);

#endif // JURISLINE_SUPPORT_KVTEST_SUPPORT_H_
