#include "Jurisline/UI/widgets/KVMenu.h"

#include <QApplication>
#include <QEvent>

KVMenu::KVMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("KVMenu"));
    QFont f = QApplication::font();
    f.setPixelSize(12);
    setFont(f);
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

bool KVMenu::event(QEvent *event)
{
    // A native window id change is where a shadow would be asked of the window manager; X11
    // has no class style bit nor frame extension for it, so the menu stays as Qt draws it.
    return QMenu::event(event);
}
