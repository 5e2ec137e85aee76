/*
 * Sets up a frameless 1280x720 window marked movable through a dynamic property; showing it is
 * left to the caller.
 */
#include "Jurisline/UI/KVJurislineMainWindow.h"

#include <QVariant>

KVJurislineMainWindow::KVJurislineMainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVJurislineMainWindow"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setProperty("canMove", true);
    resize(1280, 720);
}
