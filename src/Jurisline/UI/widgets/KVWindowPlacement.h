// Window placement shared by the client's windows: a widget moved to a corner or the centre of its
// parent (of the primary screen's available area without one), and a frameless window dragged
// by the point pressed in it. GUI thread only.
#ifndef JURISLINE_UI_WIDGETS_KVWINDOWPLACEMENT_H_
#define JURISLINE_UI_WIDGETS_KVWINDOWPLACEMENT_H_

#include <QPoint>

class QWidget;

void moveToBottomRight(QWidget *widget);
void moveToTopRight(QWidget *widget);
void moveToCenter(QWidget *widget);
// Drags a frameless window by the point pressed in it (press, in the window's coordinates) to
// the pointer's place on the screen (global) of a mouse move, while the pointer stays 4 px inside
// the primary screen's available area; a window corner within the drag distance of the screen's
// origin is not taken. True while the pointer is inside that area.
bool kvDragWindow(QWidget *window, const QPoint &press, const QPoint &global);

#endif // JURISLINE_UI_WIDGETS_KVWINDOWPLACEMENT_H_
