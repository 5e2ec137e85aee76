/*
 * Lays out items in equal shares of the bar, finds the chosen one by hit test and slides a
 * highlight to it. Choices by index, key or mouse go through moveTo(QPointF), which stores the
 * item, emits currentItemChanged, works out target, direction and first step, and starts the
 * timer. Each tick then runs slide(), which moves m_barRect with a shrinking step until it meets
 * the target and stops the timer. Painting and hit tests both read the rectangles that
 * layoutItems() stored, so new items, a new size or a new axis need a new layout.
 */
#include "Jurisline/UI/widgets/UISliderBar.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

// The sign of the distance plays no part, only its whole pixels. For 100 pixels k stops at 11,
// since 10 * 10 is not above 100, and 11 * 1.4 = 15.4 gives 15. The steps 14, 13 and so on down to
// 4 then cover 99 pixels in eleven ticks, and the twelfth reaches the target.
int uiSliderBarStartStep(double distance)
{
    const int d = static_cast<int>(std::fabs(distance));
    int k = 1;
    if (d >= 1) {
        k = 2;
        while (k * k <= d)
            ++k;
    }
    return static_cast<int>(k * 1.4);
}

UISliderBar::UISliderBar(QWidget *parent) : QFrame(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &UISliderBar::slide);
}

UISliderBar::~UISliderBar() = default;

QRectF UISliderBar::itemRect(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].rect : QRectF();
}

QSize UISliderBar::sizeHint() const
{
    const QFontMetrics fm(font());
    int along = 0;
    int across = fm.height() + m_space;
    for (const Item &item : m_items) {
        const int len = (m_horizontal ? fm.horizontalAdvance(item.text) : fm.height()) + m_space;
        along += len;
    }
    // A column does not measure its texts: its width is three times the text height with spacing,
    // at least 100, so a font 15 high with a space of 25 asks for 120.
    return m_horizontal ? QSize(qMax(along, 100), across) : QSize(qMax(100, across * 3), qMax(along, 30));
}

QSize UISliderBar::minimumSizeHint() const { return QSize(30, 20); }

// Items share the bar's length equally; the highlight keeps the current item's length.
void UISliderBar::layoutItems()
{
    const int n = m_items.size();
    if (n == 0)
        return;
    // A bar 300 long with three items gives 100 each: they start at 0, 100 and 200 and are 99
    // long. The return above keeps an empty list from dividing by zero.
    const double len = (m_horizontal ? width() : height()) / static_cast<double>(n);
    // One pixel short of the next item: hit tests include the edges, so touching rectangles
    // would hand an item's left edge to its neighbour.
    for (int i = 0; i < n; ++i)
        m_items[i].rect = m_horizontal ? QRectF(i * len, 0, len - 1, height()) : QRectF(0, i * len, width(), len - 1);
    if (!m_timer.isActive()) {
        const int cur = (m_currentIndex >= 0 && m_currentIndex < n) ? m_currentIndex : -1;
        // Before any choice the bar rests on the first item.
        m_barRect = m_items[cur >= 0 ? cur : 0].rect;
    } else if (m_horizontal) {
        m_barRect = QRectF(m_barRect.left(), 0, len - 1, height());
    } else {
        m_barRect = QRectF(0, m_barRect.top(), width(), len - 1);
    }
}

void UISliderBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutItems();
}

void UISliderBar::clearItem()
{
    m_items.clear();
    update();
}

#define KV_SET_IF_CHANGED(member, value) \
    do {                                 \
        if ((member) != (value)) {       \
            (member) = (value);          \
            update();                    \
        }                                \
    } while (0)

void UISliderBar::setBgColorStart(QColor c) { KV_SET_IF_CHANGED(m_bgColorStart, c); }
void UISliderBar::setBarColorStart(QColor c) { KV_SET_IF_CHANGED(m_barColorStart, c); }
void UISliderBar::setTextNormalColor(QColor c) { KV_SET_IF_CHANGED(m_textNormalColor, c); }
void UISliderBar::setTextSelectColor(QColor c) { KV_SET_IF_CHANGED(m_textSelectColor, c); }
void UISliderBar::setLineColor(QColor c) { KV_SET_IF_CHANGED(m_lineColor, c); }
void UISliderBar::setBgRadius(int v) { KV_SET_IF_CHANGED(m_bgRadius, v); }
void UISliderBar::setBarRadius(int v) { KV_SET_IF_CHANGED(m_barRadius, v); }
void UISliderBar::setSpace(int v) { KV_SET_IF_CHANGED(m_space, v); }
void UISliderBar::setLineWidth(int v) { KV_SET_IF_CHANGED(m_lineWidth, v); }
void UISliderBar::setBarLineStyle(BarLineStyle s) { KV_SET_IF_CHANGED(m_barLineStyle, s); }
void UISliderBar::setBarItemStyle(BarItemStyle s) { KV_SET_IF_CHANGED(m_barItemStyle, s); }

void UISliderBar::setHorizontal(bool horizontal)
{
    if (m_horizontal != horizontal) {
        m_horizontal = horizontal;
        // The stored rectangles run along the old axis until the items are laid out again.
        layoutItems();
        update();
    }
}

void UISliderBar::setBgColorEnd(QColor c)
{
    if (m_bgColorEnd != c) {
        m_bgColorEnd = c;
        // setFlat(false) restores from this copy, so it follows the end colour.
        m_savedBgColorEnd = c;
        update();
    }
}

void UISliderBar::setBarColorEnd(QColor c)
{
    if (m_barColorEnd != c) {
        m_barColorEnd = c;
        m_savedBarColorEnd = c;
        update();
    }
}

// Turning flat on gives both gradients an end equal to their start colour; the saved copies bring
// the end colours back when it is turned off.
void UISliderBar::setFlat(bool flat)
{
    if (m_flat == flat)
        return;
    if (flat) {
        m_bgColorEnd = m_bgColorStart;
        m_barColorEnd = m_barColorStart;
    } else {
        m_bgColorEnd = m_savedBgColorEnd;
        m_barColorEnd = m_savedBarColorEnd;
    }
    m_flat = flat;
    update();
}

void UISliderBar::setKeyMove(bool keyMove)
{
    if (m_keyMove != keyMove) {
        m_keyMove = keyMove;
        // Key events reach only a widget with focus; StrongFocus lets it take focus by Tab and by
        // click.
        setFocusPolicy(keyMove ? Qt::StrongFocus : Qt::NoFocus);
    }
}

void UISliderBar::addItem(QString text) { addItem(text, QIcon()); }

void UISliderBar::addItem(QString text, QIcon icon)
{
    m_items.append(Item{text, icon, QRectF()});
    layoutItems();
    update();
}

void UISliderBar::insertItem(int index, QString text) { insertItem(index, text, QIcon()); }

void UISliderBar::insertItem(int index, QString text, QIcon icon)
{
    // An index equal to the size is a valid insert at the end; a negative or larger one is
    // appended as well, so with three items -1, 3 and 7 all do the same.
    if (index < 0 || index > m_items.size())
        m_items.append(Item{text, icon, QRectF()});
    else
        m_items.insert(index, Item{text, icon, QRectF()});
    layoutItems();
    update();
}

void UISliderBar::setCurrentIndex(int index) { moveTo(index); }

void UISliderBar::moveFirst()
{
    if (m_currentIndex != 0)
        moveTo(0);
}

void UISliderBar::moveLast()
{
    if (m_currentIndex != m_items.size() - 1)
        moveTo(m_items.size() - 1);
}

void UISliderBar::moveNext()
{
    // Before any choice the index is -1, so the first move leads to item 0; at the last item
    // nothing happens.
    if (m_currentIndex < m_items.size() - 1)
        moveTo(m_currentIndex + 1);
}

void UISliderBar::movePrevious()
{
    if (m_currentIndex > 0)
        moveTo(m_currentIndex - 1);
}

void UISliderBar::moveTo(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    const QRectF r = m_items[index].rect;
    moveTo(QPointF(static_cast<int>(r.left()), static_cast<int>(r.top())));
}

static bool containsWithEdges(const QRectF &r, const QPointF &p)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// Choosing the current item again emits the signal again. A point outside every item changes
// nothing.
void UISliderBar::moveTo(QPointF point)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (!containsWithEdges(m_items[i].rect, point))
            continue;
        m_currentIndex = i;
        m_currentItem = m_items[i].text;
        // Slots run before the slide is set up, so they see the new index and text while barRect()
        // is still at the old place.
        emit currentItemChanged(i, m_currentItem);
        m_targetRect = m_items[i].rect;
        m_targetPos = m_horizontal ? m_targetRect.left() : m_targetRect.top();
        // The bar's present place is the start, so a choice made during a slide carries on from
        // where the bar is.
        m_barPos = m_horizontal ? m_barRect.left() : m_barRect.top();
        // A distance of 0 counts as backward and ends on the first tick.
        m_forward = m_targetPos > m_barPos;
        m_step = uiSliderBarStartStep(m_targetPos - m_barPos);
        m_timer.start();
        return;
    }
}

void UISliderBar::slide()
{
    // The step falls by one per tick but never below 1, so the bar keeps moving until it arrives.
    if (m_step > 1)
        --m_step;
    double pos = m_horizontal ? m_barRect.left() : m_barRect.top();
    if (m_forward) {
        pos += m_step;
        // Passing the target is cut back to it, so the bar ends exactly on the item's edge.
        if (pos >= m_targetPos) {
            pos = m_targetPos;
            m_timer.stop();
        }
    } else {
        pos -= m_step;
        if (m_targetPos >= pos) {
            pos = m_targetPos;
            m_timer.stop();
        }
    }
    if (m_horizontal)
        m_barRect = QRectF(QPointF(pos, 0), QPointF(pos + m_barRect.width(), height()));
    else
        m_barRect = QRectF(QPointF(0, pos), QPointF(width(), pos + m_barRect.height()));
    update();
}

void UISliderBar::mousePressEvent(QMouseEvent *event)
{
    moveTo(QPointF(event->pos()));
    QFrame::mousePressEvent(event);
}

void UISliderBar::keyPressEvent(QKeyEvent *event)
{
    if (m_keyMove) {
        // Both arrow pairs work on either axis. A handled key returns without the base class, so
        // it stays accepted even at an end where nothing moves.
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: movePrevious(); return;
        case Qt::Key_Right:
        case Qt::Key_Down: moveNext(); return;
        case Qt::Key_Home: moveFirst(); return;
        case Qt::Key_End: moveLast(); return;
        default: break;
        }
    }
    QFrame::keyPressEvent(event);
}

void UISliderBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient bg(0, 0, m_horizontal ? 0 : width(), m_horizontal ? height() : 0);
    bg.setColorAt(0, m_bgColorStart);
    bg.setColorAt(1, m_bgColorEnd);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(rect(), m_bgRadius, m_bgRadius);

    if (!m_barRect.isEmpty()) {
        if (m_barLineStyle == BarStyleRect) {
            QLinearGradient bar(0, 0, m_horizontal ? 0 : width(), m_horizontal ? height() : 0);
            bar.setColorAt(0, m_barColorStart);
            bar.setColorAt(1, m_barColorEnd);
            p.setBrush(bar);
            p.drawRoundedRect(m_barRect, m_barRadius, m_barRadius);
        } else {
            QRectF line = m_barRect;
            switch (m_barLineStyle) {
            case BarStyleLineTop: line.setHeight(m_lineWidth); break;
            // setTop moves the upper edge alone: a bar 40 high with a line of 3 leaves 37 to 40.
            case BarStyleLineBottom: line.setTop(line.bottom() - m_lineWidth); break;
            case BarStyleLineLeft: line.setWidth(m_lineWidth); break;
            case BarStyleLineRight: line.setLeft(line.right() - m_lineWidth); break;
            default: break;
            }
            p.setBrush(m_lineColor);
            p.drawRect(line);
        }
    }

    for (int i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        p.setPen(i == m_currentIndex ? m_textSelectColor : m_textNormalColor);
        const bool showIcon = !item.icon.isNull() && m_barItemStyle != BarStyleTextOnly;
        // An item without an icon shows its text even in the icon-only style, so that it is not
        // blank.
        const bool showText = m_barItemStyle != BarStyleIconOnly || item.icon.isNull();
        QRectF r = item.rect;
        if (showIcon) {
            const int side = qMin(16, static_cast<int>(qMin(r.width(), r.height())));
            QRectF iconRect;
            if (!showText) {
                iconRect = QRectF(r.center().x() - side / 2.0, r.center().y() - side / 2.0, side, side);
            } else if (m_barItemStyle == BarStyleTextUnderIcon) {
                iconRect = QRectF(r.center().x() - side / 2.0, r.top() + 2, side, side);
                r.setTop(iconRect.bottom());
            } else {
                // BarStyleFollowStyle lands here too. A 16 pixel icon takes 4 to 20 from the left,
                // and the text area starts at 22.
                iconRect = QRectF(r.left() + 4, r.center().y() - side / 2.0, side, side);
                r.setLeft(iconRect.right() + 2);
            }
            item.icon.paint(&p, iconRect.toRect());
        }
        if (showText)
            p.drawText(r, Qt::AlignCenter, item.text);
    }
}
