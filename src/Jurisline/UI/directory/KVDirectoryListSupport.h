// What the directory lists of the contact picker and the search panel share: their roles and
// load states, the record a row holds, the filter a row must pass, what a status notice writes
// into a user, the one way they post a request and read its answer, the busy spinner, and the
// pieces every row delegate paints alike (ground, status icon, the "Added" mark, the check box,
// the name row made of them). GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVDIRECTORYLISTSUPPORT_H_
#define JURISLINE_UI_DIRECTORY_KVDIRECTORYLISTSUPPORT_H_

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QString>
#include <QVariant>
#include <Qt>

#include <memory>

class KVCommonRequest;
class KVCommonResponse;
class KVUserInfo;
class KVUserStatusNotify;
class QNetworkAccessManager;
class QNetworkReply;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QUrl;
class QWidget;
class UIActivityIndicator;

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

// Whether a row's variant holds a record of type T.
template <class T>
bool kvHoldsRecord(const QVariant &record)
{
    return record.userType() == qMetaTypeId<T>();
}

// The record of type T a row's variant holds, null when it holds another (or none). The
// pointer points into that variant and lives as long as it: the caller holds the variant in a
// variable first; a temporary (a model's data()) does not compile.
template <class T>
const T *kvRecordOf(const QVariant &record)
{
    return kvHoldsRecord<T>(record) ? static_cast<const T *>(record.constData()) : nullptr;
}
template <class T>
const T *kvRecordOf(const QVariant &&record) = delete;

// Whether a name passes the keyword filter: no keywords, or the name or its pinyin holds them
// in any letter case.
bool kvKeywordsMatch(const QString &keywords, const QString &name, const QString &pinyin);
// A user row's filter: online (status above 0) when filterOnline, and the keywords.
bool kvUserPassesFilter(const KVUserInfo &user, bool filterOnline, const QString &keywords);

// Writes what a status notice tells of a user into it: token, name, state, speaking, device type.
void kvApplyUserStatus(KVUserInfo &user, const KVUserStatusNotify &notify);

// Posts a list request with the lists' content type (kvPostRequest does the rest); a reply
// growing beyond the directory's cap is aborted (a transport error for its owner).
QNetworkReply *kvPostListRequest(QNetworkAccessManager *manager, KVCommonRequest &request, const QUrl &url);
// Reads a finished list reply into response: false, with "<what> get http error: ..." or
// "<what> get error: text(code)" logged, when the transport failed or the result code is not 0.
bool kvReadListReply(QNetworkReply *reply, KVCommonResponse &response, const char *what);

// The 40 x 40 busy spinner of a list, hidden until a load is sent.
UIActivityIndicator *kvMakeListSpinner(QWidget *list);
// Spins while a request is out (status 1) and hides at any other load status.
void kvShowLoadStatus(UIActivityIndicator *spinner, int status);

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
// A user or terminal row past its ground: the status icon at iconAt, the name after it in the
// row font (grey when offline), and at the right the "Added" mark (addedText, given translated)
// when the row is added, else the check box 46 px from the right edge when the row has a check
// state. The name's box ends nameGap px short of the row's width past the icon, or
// checkedNameGap px left of the right edge beside a check box.
void kvPaintNameRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                    const QPoint &iconAt, const QString &icon, const QString &name, bool online,
                    const QString &addedText, int nameGap, int checkedNameGap);

#endif // JURISLINE_UI_DIRECTORY_KVDIRECTORYLISTSUPPORT_H_
