/*
 * Both constructors share one setup by delegation, so the window flags are set before a screen's
 * geometry is applied.
 */
#include "Jurisline/UI/meeting/MirrorLayoutEx.h"

#include "ui_MirrorLayoutEx.h"

#include <QGuiApplication>
#include <QScreen>

MirrorLayoutEx::MirrorLayoutEx(QWidget *parent) : QWidget(parent), ui(new Ui::MirrorLayoutEx)
{
    ui->setupUi(this);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The form's style sheet paints the background of this plain widget.
    setAttribute(Qt::WA_StyledBackground);
}

MirrorLayoutEx::MirrorLayoutEx(int nScreen, QWidget *parent) : MirrorLayoutEx(parent)
{
    // Kept as passed, even when no screen has this index; only the geometry depends on the check
    // below.
    m_nScreen = nScreen;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (nScreen >= 0 && nScreen < screens.size())
        setGeometry(screens[nScreen]->geometry());
}

MirrorLayoutEx::~MirrorLayoutEx() { delete ui; }
