// view_panel_demo: the panel library's demo program. One main window with its settings file
// beside the program; the process ends when the window closes, once the panel's node is down.
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel_demo/demo_dialog.h"

#include <QApplication>

namespace {

const int kNodeStopWaitMs = 30000;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int rc = 1;
    {
        CViewPanelDemoDlg dialog(QCoreApplication::applicationDirPath());
        if (dialog.Start()) {
            QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
            rc = app.exec();
        }
    }
    // The node's thread takes the node down (ACE's objects, the log daemon) before main returns.
    CViewPanel::StopOrx(kNodeStopWaitMs);
    return rc;
}
