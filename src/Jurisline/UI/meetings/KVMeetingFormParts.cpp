/*
 * Shared pieces of the meeting forms: captions, participant tags, a length limit for text edits,
 * and the removal of a page from its stack. A tag carries its participant as a property, so a
 * click can be traced back to the person without a separate table. Placing a tag and testing for
 * its close square depend on the same geometry and must change together.
 */
#include "Jurisline/UI/meetings/KVMeetingFormParts.h"

#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

namespace {

const char kUserProperty[] = "User";

} // namespace

// Tag widths are measured with this font, so its 14 px must match the style sheets below.
QFont kvMeetingTagFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(50);
    return font;
}

QLabel *kvMeetingFormCaption(const QString &text, QWidget *parent, const char *name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51); font-family: \"Microsoft YaHei UI\"; font-size: 14px;"));
    return label;
}

QLabel *kvMakeSelfLabel(QWidget *area)
{
    const QFont font = kvMeetingTagFont();
    const QString name = KVMineInfo::instance()->userInfo().strUserName;
    auto *label = new QLabel(name, area);
    label->setFont(font);
    label->setGeometry(0, 0, QFontMetrics(font).horizontalAdvance(name) + 10, 24);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("border: 1px solid rgb(102, 102, 102); border-radius: 4px; "
                                        "font-family: \"Microsoft YaHei UI\"; font-size: 14px;"));
    // A child made after its parent is shown stays hidden without this.
    label->show();
    return label;
}

QPushButton *kvPlaceParticipantTag(const KVMeetingUserInfo &user, QWidget *area, int &x, int &y)
{
    const QFont font = kvMeetingTagFont();
    const QString text = QStringLiteral("  ") + user.strUserName;
    auto *tag = new QPushButton(text, area);
    tag->setProperty(kUserProperty, QVariant::fromValue(user));
    tag->setCursor(Qt::PointingHandCursor);
    tag->setFont(font);
    const int width = QFontMetrics(font).horizontalAdvance(text) + 35;
    tag->setFixedSize(width, 24);
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Puts the icon at the right end, where kvCursorOnTagClose expects it.
    tag->setLayoutDirection(Qt::RightToLeft);
    tag->setIcon(QIcon(QStringLiteral(":/Image/meet_renyuanquxiao.png")));
    tag->setStyleSheet(QStringLiteral(
        "QPushButton{border: none; background: rgb(138, 138, 138); color: white; text-align: center; "
        "border-radius: 4px; font-family: \"Microsoft YaHei UI\"; font-size: 14px;}"
        "QPushButton:hover{background: rgb(147, 187, 255);}"));
    // In an area 368 wide, a tag of 115 at x 260 would reach 375, so it goes to x 0 one row down;
    // x then becomes 119 for the next tag.
    if (x + width >= area->frameGeometry().width()) {
        x = 0;
        y += 32;
    }
    tag->move(x, y);
    x += width + 4;
    tag->show();
    return tag;
}

KVMeetingUserInfo kvTagParticipant(const QPushButton *tag)
{
    return tag->property(kUserProperty).value<KVMeetingUserInfo>();
}

// The tag must be a direct child of the area, since its position is taken in the area's
// coordinates. The cursor is read now, not at the click.
bool kvCursorOnTagClose(const QPushButton *tag, const QWidget *area)
{
    const QPoint at = area->mapFromGlobal(QCursor::pos());
    return QRect(tag->x() + tag->width() - 20, tag->y() + 4, 16, 16).contains(at);
}

void kvLimitPlainText(QTextEdit *edit, int max)
{
    const QString text = edit->toPlainText();
    if (text.size() <= max)
        return;
    const int surplus = text.size() - max;
    // Cuts just before the cursor, where text was last entered: 5 characters pasted at 10 into 68
    // make 73 with the cursor at 15, so 12 to 14 go.
    const int from = std::max(0, edit->textCursor().position() - surplus);
    QString kept = text;
    kept.remove(from, surplus);
    edit->setPlainText(kept);
    // setPlainText moves the cursor to the start, so it is put back at the cut.
    QTextCursor at = edit->textCursor();
    at.setPosition(std::min(from, kept.size()));
    edit->setTextCursor(at);
}

// For other record types it returns false and leaves user untouched.
bool kvPickedUser(const QVariant &record, KVUserInfo &user)
{
    if (record.userType() == qMetaTypeId<KVUserInfo>())
        user = record.value<KVUserInfo>();
    else if (record.userType() == qMetaTypeId<KVTerminalInfo>())
        user = KVUserInfo(record.value<KVTerminalInfo>());
    else
        return false;
    return true;
}

void kvLeavePageStack(QWidget *page)
{
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    if (!stack || stack->currentWidget() != page)
        return;
    stack->removeWidget(page);
    // Deferred, because the caller can be one of the page's own slots.
    page->deleteLater();
}
