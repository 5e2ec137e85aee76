// view_panel_demo: the panel library's demo program. One main window with its settings file
// beside the program; the process ends when the window closes.
#include "qvf/win32/view_panel_demo/demo_dialog.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    CViewPanelDemoDlg dialog(QCoreApplication::applicationDirPath());
    if (!dialog.Start())
        return 1;
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
