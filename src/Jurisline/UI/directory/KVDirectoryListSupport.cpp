/*
 * Stateless helpers that serve two paths. A load goes out through kvPostListRequest, its finished
 * reply is read by kvReadListReply, and kvShowLoadStatus turns load states into a shown or hidden
 * spinner. A row is tested by kvUserPassesFilter and drawn from small painting pieces, which
 * kvPaintNameRow combines. Text is measured with the painter's current font, so the font must be
 * set before a piece that measures.
 */
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QModelIndex>
#include <QNetworkReply>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>

bool kvKeywordsMatch(const QString &keywords, const QString &name, const QString &pinyin)
{
    return keywords.isEmpty() || name.contains(keywords, Qt::CaseInsensitive) ||
           pinyin.contains(keywords, Qt::CaseInsensitive);
}

void kvApplyUserStatus(KVUserInfo &user, const KVUserStatusNotify &notify)
{
    // Fields not assigned here, such as the pinyin and the department name, keep their values. No
    // ids are compared, so matching the notice to the user is up to the caller.
    user.strUserTokenID = notify.strUserTokenID;
    user.strUserName = notify.strUserName;
    user.nStatus = notify.nStatus;
    user.nSpeaking = notify.nSpeaking;
    user.nDevType = notify.nDevType;
}

bool kvUserPassesFilter(const KVUserInfo &user, bool filterOnline, const QString &keywords)
{
    if (filterOnline && user.nStatus <= 0)
        return false;
    return kvKeywordsMatch(keywords, user.strUserName, user.strUserNamePinYin);
}

QNetworkReply *kvPostListRequest(QNetworkAccessManager *manager, KVCommonRequest &request, const QUrl &url)
{
    QNetworkReply *reply = kvPostRequest(manager, request, url, kKVListContentType);
    // The reader refuses a text beyond the cap; the download stops there too, so a server cannot
    // fill the memory first.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // A reply of exactly the cap still passes. After abort() the reply carries an error, so
        // kvReadListReply rejects it before parsing.
        if (received > kKVDirectoryReplyMaxBytes)
            reply->abort();
    });
    return reply;
}

bool kvReadListReply(QNetworkReply *reply, KVCommonResponse &response, const char *what)
{
    // The transport is checked first, so the body of a failed reply is never parsed.
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "%s get http error: %s", what, reply->errorString().toUtf8().constData());
        return false;
    }
    // readAll drains the reply, so it can be read this way only once.
    response.parse(reply->readAll());
    if (response.nResultCode != 0) {
        KV_LOG(KV_LOG_ERROR, "%s get error: %s(%d)", what, response.strResultDescribe.toUtf8().constData(),
               response.nResultCode);
        return false;
    }
    return true;
}

UIActivityIndicator *kvMakeListSpinner(QWidget *list)
{
    auto *spinner = new UIActivityIndicator(list);
    spinner->resize(40, 40);
    spinner->setColor(QColor(0, 0, 0));
    spinner->hide();
    return spinner;
}

void kvShowLoadStatus(UIActivityIndicator *spinner, int status)
{
    // Requests are not counted: with several out, the first status other than KV_LOAD_SENT hides
    // the spinner.
    if (status == KV_LOAD_SENT) {
        spinner->startAnimation();
        spinner->show();
    } else {
        spinner->stopAnimation();
        spinner->hide();
    }
}

void kvPaintListRowGround(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option)
{
    painter->fillRect(rect, QColor(245, 247, 249));
    if (option.state & QStyle::State_Selected)
        painter->fillRect(rect, QColor(227, 238, 255));
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, QColor(255, 255, 255));
}

namespace {

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    // An option without a widget falls back to the application's style.
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

void kvPaintListIcon(QPainter *painter, const QStyleOptionViewItem &option, const QPoint &topLeft,
                     const QString &resource)
{
    const QPixmap pixmap(resource);
    styleOf(option)->drawItemPixmap(painter, QRect(topLeft, QSize(16, 16)), 0, pixmap);
}

int kvPaintAddedMark(QPainter *painter, const QRect &row, const QString &text)
{
    const int width = painter->fontMetrics().horizontalAdvance(text);
    // For a row spanning x 0 to 399 and a text 40 px wide, the box starts at 399 - 30 - 40 = 329,
    // which is also the value returned.
    const QRect box(row.right() - 30 - width, row.top(), width, row.height());
    painter->save();
    painter->setPen(QColor(0, 195, 76));
    painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    painter->restore();
    return box.left();
}

void kvPaintListCheckBox(QPainter *painter, const QStyleOptionViewItem &option, const QRect &row, int x,
                         int checkState)
{
    QStyleOptionButton button;
    button.rect = QRect(x, row.top() + (row.height() - 16) / 2, 16, 16);
    // Always enabled, so the box does not grey out with its list.
    button.state = QStyle::State_Enabled;
    button.state |= checkState == Qt::Checked            ? QStyle::State_On
                    : checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                         : QStyle::State_Off;
    // The style reads the control's own settings from a widget; a passing one is enough.
    QCheckBox widget;
    styleOf(option)->drawControl(QStyle::CE_CheckBox, &button, painter, &widget);
}

void kvPaintNameRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                    const QPoint &iconAt, const QString &icon, const QString &name, bool online,
                    const QString &addedText, int nameGap, int checkedNameGap)
{
    // Font and pen stay changed on return, so the caller brackets the call with save and restore.
    const QRect rect = option.rect;
    kvPaintListIcon(painter, option, iconAt, icon);
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(50);
    // Set before the mark is painted, because kvPaintAddedMark measures its text with this font.
    painter->setFont(font);
    const int iconRight = iconAt.x() + 16;
    // With a row spanning x 0 to 399, the icon at 20 and nameGap 20, iconRight is 36 and the box
    // runs from 46 to 389.
    QRect box(iconRight + 10, rect.top(), rect.width() - nameGap - iconRight, rect.height());
    const QVariant check = index.data(Qt::CheckStateRole);
    // Being added wins over a check state: such a row shows the mark and no check box, and its
    // name ends where the mark begins.
    if (index.data(KV_ROLE_ADDED).toBool()) {
        box.setRight(kvPaintAddedMark(painter, rect, addedText));
    } else if (check.isValid()) {
        box.setRight(rect.right() - checkedNameGap);
        kvPaintListCheckBox(painter, option, rect, rect.right() - 46, check.toInt());
    }
    painter->setPen(online ? QColor(51, 51, 51) : QColor(153, 153, 153));
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
}
