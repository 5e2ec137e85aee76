// What the directory lists of the contact picker share: their roles and load states, the filter
// a row must pass, the one way they post a request, and the pieces every row delegate paints
// alike (ground, status icon, the "Added" mark, the check box). GUI thread only.
#ifndef JURISLINE_UI_KVDIRECTORYLISTSUPPORT_H_
#define JURISLINE_UI_KVDIRECTORYLISTSUPPORT_H_

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QString>
#include <Qt>

#include <memory>

class KVCommonRequest;
class KVUserInfo;
class KVUserStatusNotify;
class QNetworkAccessManager;
class QNetworkReply;
class QPainter;
class QStyleOptionViewItem;
class QUrl;

// The roles of the list models.
constexpr int KV_ROLE_RECORD = Qt::UserRole; // the row's record (a section's letter)
constexpr int KV_ROLE_ADDED = Qt::UserRole + 1; // bool: the user or terminal is already added

// loadStatusChanged values.
enum KVLoadStatus {
    KV_LOAD_SENT = 1, // a request went out
    KV_LOAD_FAILED = 2,
    KV_LOAD_DONE = 3, // loaded, or nothing pending any more
    KV_LOAD_QUEUE_DONE = 4, // the last request of a queue was answered
};

// Whether a name passes the keyword filter: no keywords, or the name or its pinyin holds them
// in any letter case.
bool kvKeywordsMatch(const QString &keywords, const QString &name, const QString &pinyin);
// A user row's filter: online (status above 0) when filterOnline, and the keywords.
bool kvUserPassesFilter(const KVUserInfo &user, bool filterOnline, const QString &keywords);

// A status notice 54035 read once for all the lists that hear it: the last text's record is
// kept and handed out again while the same text comes (each list of a picker gets the notice
// in turn). The record stays valid for as long as the caller holds it.
std::shared_ptr<const KVUserStatusNotify> kvStatusNotifyOf(const QByteArray &datagram);

// Posts a list request with the lists' content type (kvPostRequest does the rest); a reply
// growing beyond the directory's cap is aborted (a transport error for its owner).
QNetworkReply *kvPostListRequest(QNetworkAccessManager *manager, KVCommonRequest &request, const QUrl &url);

// The row ground of the user and terminal rows: (245,247,249), selected (227,238,255), else
// hovered white.
void kvPaintListRowGround(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option);
// The 16 x 16 status icon drawn by the style at topLeft.
void kvPaintListIcon(QPainter *painter, const QStyleOptionViewItem &option, const QPoint &topLeft,
                     const QString &resource);
// The "Added" mark (text given translated) right-aligned in a box whose right side is 30 px left
// of the row's right edge; returns the box's left edge, where the name ends.
int kvPaintAddedMark(QPainter *painter, const QRect &row, const QString &text);
// A 16 x 16 check box at x, vertically centred in row, drawn by the style as a check-box control
// (2 on, 1 no change, 0 off).
void kvPaintListCheckBox(QPainter *painter, const QStyleOptionViewItem &option, const QRect &row, int x,
                         int checkState);

#endif // JURISLINE_UI_KVDIRECTORYLISTSUPPORT_H_
