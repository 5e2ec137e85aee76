#include "Jurisline/UI/widgets/KVWindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The reference size of a placement: the parent's size when there is one (and, where asked,
// it is visible), else the available area of the primary screen, taken by size only.
QSize referenceSize(const QWidget *widget, bool parentMustBeVisible)
{
    QWidget *parent = widget->parentWidget();
    if (parent && (!parentMustBeVisible || parent->isVisible()))
        return parent->size();
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}

void placeAt(QWidget *widget, QPoint point)
{
    QWidget *parent = widget->parentWidget();
    // A window of its own (window bit 0x1, or the popup bit 0x8) is placed in screen terms.
    const int flags = static_cast<int>(widget->windowFlags());
    if (parent && (flags & 0x1 || flags & 0x8))
        point = parent->mapToGlobal(point);
    widget->move(point);
}

} // namespace

void moveToBottomRight(QWidget *widget)
{
    const QSize area = referenceSize(widget, false);
    placeAt(widget, QPoint(area.width() - widget->width() - 10, area.height() - widget->height() - 10));
}

void moveToTopRight(QWidget *widget)
{
    const QSize area = referenceSize(widget, false);
    placeAt(widget, QPoint(area.width() - widget->width() - 10, 10));
}

void moveToCenter(QWidget *widget)
{
    const QSize area = referenceSize(widget, true);
    placeAt(widget, QPoint((area.width() - widget->width()) / 2, (area.height() - widget->height()) / 2));
}

bool kvDragWindow(QWidget *window, const QPoint &press, const QPoint &global)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry().adjusted(4, 4, -4, -4) : QRect();
    if (!area.contains(global))
        return false;
    // Only the pointer's place on the screen: while a move is on its way, X gives the pointer
    // against where the window was, and Qt's place of it may already be ahead or set back.
    const QPoint corner = global - press;
    if (corner.manhattanLength() > QApplication::startDragDistance())
        window->move(corner);
    return true;
}
