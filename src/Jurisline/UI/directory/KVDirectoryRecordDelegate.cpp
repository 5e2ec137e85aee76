/*
 * The view asks for a row in two separate calls, sizeHint for its height and paint for its
 * picture. Both choose by the look and then by the type of the record, so a new kind of row or a
 * changed height has to be followed through both. paint fetches the record once and hands it to
 * the picker, tree or search routine, or draws the looks that hold a single kind of record itself.
 * Inside a row, rectangles are derived from one another with fixed pixel sizes that suit the
 * heights sizeHint returns.
 */
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTreeView>

namespace {

// Status bit 1: the meeting is under way.
constexpr int kMeetingRunning = 1;

QStyle *recordStyle(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// A negative weight leaves the application font's own weight in place, as headings do by passing
// none.
QFont rowFont(int pixelSize, int weight = -1)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    if (weight >= 0)
        font.setWeight(weight);
    return font;
}

void paintSeparator(QPainter *painter, const QRect &r)
{
    // The pen stays changed, so callers draw the separator last, just before their restore.
    // bottomLeft and bottomRight lie on the row's own last pixel line, so the next row does not
    // paint over it.
    painter->setPen(QPen(QColor(228, 228, 228), 1, Qt::SolidLine));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
}

void paintHighlight(QPainter *painter, const QStyleOptionViewItem &option)
{
    // Selected and hovered rows look the same here, and a row in neither state gets no fill,
    // leaving the view's background visible.
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(option.rect, QColor(231, 240, 254));
}

// Centres a 16 px icon vertically: a 40 px row puts it 12 px below the top, a 44 px row 14 px.
// left may be negative, which the tree uses to place its arrow in the indentation.
QPoint iconTopLeft(const QRect &rect, int left) { return QPoint(rect.left() + left, rect.top() + (rect.height() - 16) / 2); }

// The meeting row from the title on (title, badge, id line, time line, separator), no ground.
void paintMeeting(QPainter *painter, const QStyleOptionViewItem &option, const KVMeetingInfo &meeting)
{
    const QRect r = option.rect;
    QStyle *style = recordStyle(option);
    const bool running = meeting.nStatus == kMeetingRunning;
    painter->save();

    // The font goes in before the title is elided and measured, since both use the painter's
    // current metrics.
    painter->setFont(rowFont(16, 63));
    const QString title =
        painter->fontMetrics().elidedText(meeting.strMeetingName, Qt::ElideRight, r.width() - (running ? 60 : 20));
    // The box is as wide as the elided title, so the badge follows the text. In a running row from
    // x 0 to 299 the title gets at most 240 px and ends at 249, and the badge takes 259 to 288.
    // Without the badge the title may use 280 px.
    const QRect t(r.left() + 10, r.top() + 10, painter->fontMetrics().horizontalAdvance(title), 18);
    painter->setPen(QColor(51, 51, 51));
    painter->drawText(t, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (running)
        style->drawItemPixmap(painter, QRect(t.right() + 10, t.top(), 30, 18), Qt::AlignCenter,
                              QPixmap(QStringLiteral(":/Image/meet_jinxinzhong.png")));

    painter->setFont(rowFont(14, 50));
    painter->setPen(QColor(102, 102, 102));
    const QRect i1(r.left() + 10, t.bottom() + 10, 16, 16);
    style->drawItemPixmap(painter, i1, Qt::AlignCenter, QPixmap(QStringLiteral(":/Image/meet_huiyihao.png")));
    const QString id = painter->fontMetrics().elidedText(meeting.strMeetingID, Qt::ElideRight, r.width() - 25 - i1.right());
    const QRect l1(i1.right() + 15, t.bottom() + 10, painter->fontMetrics().horizontalAdvance(id), 16);
    painter->drawText(l1, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, id);

    const QRect i2(r.left() + 10, l1.bottom() + 10, 16, 16);
    style->drawItemPixmap(painter, i2, Qt::AlignCenter, QPixmap(QStringLiteral(":/Image/meet_time.png")));
    const QString time =
        painter->fontMetrics().elidedText(meeting.strStartTime, Qt::ElideRight, r.width() - 25 - i2.right());
    painter->drawText(QRect(i2.right() + 15, l1.bottom() + 10, painter->fontMetrics().horizontalAdvance(time), 16),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, time);

    paintSeparator(painter, r);
    painter->restore();
}

// The user card: avatar, name over department, a check box when checkState is valid, separator.
void paintUserCard(QPainter *painter, const QStyleOptionViewItem &option, const KVUserInfo &user,
                   const QVariant &checkState)
{
    const QRect r = option.rect;
    painter->save();
    // Painted first, because the fill would cover whatever was drawn before it.
    paintHighlight(painter, option);
    const QRect avatar(r.left() + 20, r.top() + (r.height() - 60) / 2, 60, 60);
    recordStyle(option)->drawItemPixmap(painter, avatar, Qt::AlignCenter,
                                    QPixmap(QStringLiteral(":/Image/tongxunlu_touxiang60.png")));
    // In a 70 px card with its top at 0, the name box covers y 0 to 30 and the department box
    // starts at 38. The name is aligned to the bottom and the department to the top, so the two
    // lines meet around the middle of the card.
    QRect name(avatar.right() + 10, r.top(), r.width() - 10 - avatar.right(), r.height() / 2 - 4);
    QRect department(name.left(), name.bottom() + 8, name.width(), name.height());
    // Both texts give way to the check box: in a card from x 0 to 299 they end at 243 and the box
    // starts at 253. An invalid state means the row has no check box, and the texts run to the
    // right edge.
    if (checkState.isValid()) {
        name.setRight(r.right() - 56);
        department.setRight(r.right() - 56);
        kvPaintListCheckBox(painter, option, r, r.right() - 46, checkState.toInt());
    }
    painter->setFont(rowFont(14, 50));
    painter->setPen(QColor(51, 51, 51));
    painter->drawText(name, Qt::AlignLeft | Qt::AlignBottom, user.strUserName);
    painter->setPen(QColor(152, 153, 153));
    painter->drawText(department, Qt::AlignLeft | Qt::AlignTop, user.strDepName);
    painter->setPen(QPen(QBrush(QColor(228, 228, 228)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

// The terminal line: highlight, status icon, name, separator.
void paintTerminalLine(QPainter *painter, const QStyleOptionViewItem &option, const KVTerminalInfo &terminal)
{
    const QRect r = option.rect;
    const bool online = terminal.nStatus > 0;
    painter->save();
    paintHighlight(painter, option);
    const QPoint icon = iconTopLeft(r, 20);
    kvPaintListIcon(painter, option, icon,
                    online ? QStringLiteral(":/Image/tongxunlu_shebei.png")
                           : QStringLiteral(":/Image/tongxunlu_shebei_offline.png"));
    painter->setFont(rowFont(14, 50));
    // The icon's last pixel column rather than the one after it: an icon at 20 gives 35, so the
    // name starts at 45.
    const int iconRight = icon.x() + 15;
    painter->setPen(online ? QColor(51, 51, 51) : QColor(153, 153, 153));
    painter->drawText(QRect(iconRight + 10, r.top(), r.width() - 10 - iconRight, r.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, terminal.strClientName);
    paintSeparator(painter, r);
    painter->restore();
}

QString userIcon(bool online)
{
    return online ? QStringLiteral(":/Image/tongxunlu_user.png") : QStringLiteral(":/Image/tongxunlu_user_offline.png");
}

QString terminalIcon(bool online)
{
    return online ? QStringLiteral(":/Image/tongxunlu_shebei.png")
                  : QStringLiteral(":/Image/tongxunlu_shebei_offline.png");
}

// A section letter or a title.
bool isHeading(const QVariant &record) { return record.canConvert<QString>() && !record.isNull(); }

} // namespace

KVDirectoryRecordDelegate::KVDirectoryRecordDelegate(Look look, QObject *parent)
    : QStyledItemDelegate(parent), m_look(look)
{
}

QSize KVDirectoryRecordDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The record's type decides the height, so a model has to supply KV_ROLE_RECORD before the
    // view lays out its rows.
    const QVariant record = index.data(KV_ROLE_RECORD);
    const int width = option.rect.width();
    switch (m_look) {
    case PickerUsers:
        if (kvHoldsRecord<KVUserInfo>(record))
            return QSize(width, 40);
        if (isHeading(record))
            return QSize(width, 20);
        break;
    case PickerTerminals:
    case SearchTerminals:
        if (kvHoldsRecord<KVTerminalInfo>(record))
            return QSize(width, 40);
        break;
    case PickerTree:
        return QSize(width, 40);
    case SearchResults:
        // Whatever is not a meeting, user or terminal gets a title's height, even a record that
        // paintSearchRow leaves blank.
        return QSize(width, kvHoldsRecord<KVMeetingInfo>(record)    ? 90
                            : kvHoldsRecord<KVUserInfo>(record)     ? 70
                            : kvHoldsRecord<KVTerminalInfo>(record) ? 44
                                                                    : 30);
    case MeetingList:
        return QSize(width, 90);
    }
    // Reached when the record does not suit the look, for example a heading in a terminal list;
    // the row then takes the size of the option's rectangle.
    return option.rect.size();
}

void KVDirectoryRecordDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // Held in a local for the whole call, because the pointers kvRecordOf returns here and in the
    // routines below point into this variant.
    const QVariant record = index.data(KV_ROLE_RECORD);
    // A row without a value paints nothing, not even its ground.
    if (record.isNull())
        return;
    switch (m_look) {
    case PickerUsers:
    case PickerTerminals:
        paintPickerRow(painter, option, index, record);
        break;
    case PickerTree:
        paintTreeRow(painter, option, index, record);
        break;
    case SearchResults:
        paintSearchRow(painter, option, index, record);
        break;
    case SearchTerminals:
        if (const KVTerminalInfo *terminal = kvRecordOf<KVTerminalInfo>(record))
            paintTerminalLine(painter, option, *terminal);
        break;
    case MeetingList:
        if (const KVMeetingInfo *meeting = kvRecordOf<KVMeetingInfo>(record)) {
            painter->save();
            // The fills are opaque and lie over one another: white first, then the selection
            // colour or, failing that, the hover colour. paintMeeting draws no ground, so this
            // must come before it.
            painter->fillRect(option.rect, QColor(255, 255, 255));
            if (option.state & QStyle::State_Selected)
                painter->fillRect(option.rect, QColor(227, 238, 255));
            else if (option.state & QStyle::State_MouseOver)
                painter->fillRect(option.rect, QColor(245, 246, 247));
            paintMeeting(painter, option, *meeting);
            painter->restore();
        }
        break;
    }
}

void KVDirectoryRecordDelegate::paintPickerRow(QPainter *painter, const QStyleOptionViewItem &option,
                                               const QModelIndex &index, const QVariant &record) const
{
    const QRect rect = option.rect;
    painter->save();
    // The look takes part in the test, so a user record in a terminal list, or a terminal in a
    // user list, yields null and paints nothing.
    if (const KVUserInfo *user = m_look == PickerUsers ? kvRecordOf<KVUserInfo>(record) : nullptr) {
        const bool online = user->nStatus > 0;
        kvPaintListRowGround(painter, rect, option);
        kvPaintNameRow(painter, option, index, iconTopLeft(rect, 20), userIcon(online), user->strUserName, online,
                       tr("Added"), 20, 46);
    } else if (const KVTerminalInfo *terminal =
                   m_look == PickerTerminals ? kvRecordOf<KVTerminalInfo>(record) : nullptr) {
        const bool online = terminal->nStatus > 0;
        kvPaintListRowGround(painter, rect, option);
        // These gaps differ from those of the user rows. In a row from x 0 to 399 the name may run
        // to 399 when it stands alone, and ends at 343 beside a check box, 10 px before the box at
        // 353.
        kvPaintNameRow(painter, option, index, iconTopLeft(rect, 20), terminalIcon(online), terminal->strClientName,
                       online, tr("Added"), 10, 56);
    } else if (m_look == PickerUsers && record.canConvert<QString>()) {
        // A section letter.
        painter->fillRect(rect, QColor(233, 238, 243));
        painter->setFont(rowFont(12));
        painter->setPen(QColor(153, 153, 153));
        painter->drawText(QRect(rect.left() + 20, rect.top(), rect.width() - 20, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, record.toString());
    }
    painter->restore();
}

void KVDirectoryRecordDelegate::paintTreeRow(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index, const QVariant &record) const
{
    const QRect rect = option.rect;
    // The ground covers the indentation too.
    QRect ground = rect;
    // setLeft moves only the left edge, so the ground widens and keeps its right side. rect stays
    // as it was, because icons and text are placed from the indented position.
    ground.setLeft(0);
    painter->save();
    kvPaintListRowGround(painter, ground, option);
    painter->setFont(rowFont(14, 50));
    // Used by the department branch only; kvPaintNameRow reads the state of a user row itself.
    const QVariant check = index.data(Qt::CheckStateRole);
    bool bottomLine = false;

    if (const KVDepartmentInfo *department = kvRecordOf<KVDepartmentInfo>(record)) {
        // Stays null when the option has no widget or the view is not a QTreeView; the arrow is
        // then drawn closed.
        const auto *tree = qobject_cast<const QTreeView *>(option.widget);
        // A department without children gets no arrow, as there is nothing to expand.
        if (index.model()->rowCount(index) > 0) {
            const bool open = tree && tree->isExpanded(index);
            // Drawn left of the row's rectangle, in the indentation: with the rectangle starting
            // at x 40, the arrow covers 16 to 31.
            kvPaintListIcon(painter, option, iconTopLeft(rect, -24),
                            open ? QStringLiteral(":/Image/tongxunlu_yizhankai.png")
                                 : QStringLiteral(":/Image/tongxunlu_yishouqi.png"));
        }
        QRect name(rect.left() + 2, rect.top(), rect.width() - 20, rect.height());
        if (check.isValid()) {
            // The name gives up the right part of the row, where the check box starts at the same
            // 46 px offset.
            name.setRight(rect.right() - 46);
            kvPaintListCheckBox(painter, option, rect, rect.right() - 46, check.toInt());
        }
        painter->setPen(QColor(51, 51, 51));
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter, department->strName);
        bottomLine = true;
    } else if (const KVUserInfo *user = kvRecordOf<KVUserInfo>(record)) {
        const bool online = user->nStatus > 0;
        kvPaintNameRow(painter, option, index, iconTopLeft(rect, 2), userIcon(online), user->strUserName, online,
                       tr("Added"), 10, 56);
        // The last user of a department closes it when another department follows.
        const QModelIndex parent = index.parent();
        // With three children only row 2 can match. Sub-departments count as children too, so a
        // user followed by one is not last and draws no line.
        const bool last = index.row() == index.model()->rowCount(parent) - 1;
        // For a user at the top level parent is invalid, its sibling is invalid as well, and no
        // line is drawn.
        bottomLine = last && parent.sibling(parent.row() + 1, 0).isValid();
    }
    if (bottomLine) {
        painter->setPen(QPen(QColor(228, 228, 228), 1));
        // Drawn along the ground rather than rect, so the line spans the indentation too.
        painter->drawLine(ground.bottomLeft(), ground.bottomRight());
    }
    painter->restore();
}

void KVDirectoryRecordDelegate::paintSearchRow(QPainter *painter, const QStyleOptionViewItem &option,
                                               const QModelIndex &index, const QVariant &record) const
{
    // Each test asks for one exact type, so at most one branch runs and a record of any other type
    // leaves the row blank.
    if (const KVMeetingInfo *meeting = kvRecordOf<KVMeetingInfo>(record)) {
        painter->save();
        // paintMeeting leaves the ground to its caller, so the highlight goes under it here; the
        // user card and the terminal line paint their own.
        paintHighlight(painter, option);
        paintMeeting(painter, option, *meeting);
        painter->restore();
    } else if (const KVUserInfo *user = kvRecordOf<KVUserInfo>(record)) {
        // The check state is passed on even when invalid, which is how the card learns that it has
        // no check box.
        paintUserCard(painter, option, *user, index.data(Qt::CheckStateRole));
    } else if (const KVTerminalInfo *terminal = kvRecordOf<KVTerminalInfo>(record)) {
        paintTerminalLine(painter, option, *terminal);
    } else if (record.userType() == QMetaType::QString) {
        // A title.
        const QRect r = option.rect;
        painter->save();
        painter->fillRect(r, QColor(233, 238, 243));
        painter->setFont(rowFont(14));
        painter->setPen(QColor(153, 153, 153));
        // Only the left edge moves in by 10 px; the right edge stays at the row's end.
        painter->drawText(r.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          record.toString());
        paintSeparator(painter, r);
        painter->restore();
    }
}
