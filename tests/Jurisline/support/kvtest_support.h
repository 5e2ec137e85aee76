// Helpers of the client's Qt Test programs: where screenshots go, the colour a resource
// placeholder was made with, and the client work root a program with the real SDK runs in.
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

// Lays out a client work root in a new temporary folder as scripts/open_client.sh does
// (scripts/client_work_root.sh, with a copy of this program in bin/), puts its path into the
// environment variable rootVar and runs that copy in place of this process, so the SDK boots its
// node in that root. Returns (1) only when that failed.
int kvRunFromAClientWorkRoot(char **argv, const char *rootVar);
// The end of a run in such a root: a failed run (rc not 0) keeps the node's logs as
// <build>/test-artefacts/<name>_log; the root goes.
void kvLeaveClientWorkRoot(const char *root, int rc, const char *name);

#endif // JURISLINE_SUPPORT_KVTEST_SUPPORT_H_
