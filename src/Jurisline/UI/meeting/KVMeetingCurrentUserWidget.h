// The participant panel of the meeting window and the list behind it.
//
// KVMeetingUserItemModel keeps the hearing's participants in two sections: those in the meeting,
// in display order (the keynote speaker first, the initiator next, the rest by their sequence
// number, the logged-in user kept at row 1), then, after a separator row, those invited who are
// not in it, in arrival order. It follows the meeting centre's meetingUserInfoChanged, one
// insert, remove, move or change a call (a reset only when the search words change, rebuilt
// from the centre's lists), so a view keeps its scroll position and current row. A raised hand
// blinks (the hand and the device icon take turns) while a manager is asked whether the
// participant may speak; the answer "Agree" lets the participant speak through the centre.
//
// KVMeetingUserItemDelegate paints a row (device icon or hand, name and role mark, microphone,
// camera, the manager's buttons, the calling band) and turns a click on the more, call or
// hang-up button into a signal with the row's index.
//
// KVMeetingCurrentUserWidget is the panel: title, search field (filters on every keystroke), the
// list, and the lock, mute-all and unmute-all buttons, which the meeting window connects through
// form(). Installed as an event filter on the meeting window's main area, it hides when that
// window is activated.
//
// Everything lives on the GUI thread; the panel owns the model and the delegate.
#ifndef JURISLINE_UI_MEETING_KVMEETINGCURRENTUSERWIDGET_H_
#define JURISLINE_UI_MEETING_KVMEETINGCURRENTUSERWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QStyledItemDelegate>
#include <QVector>
#include <QWidget>

#include <memory>

namespace Ui {
class KVMeetingCurrentUserWidget;
}

class KVMeetingUserItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    // A participant row's value under Qt::UserRole is its KVMeetingUserInfo, the separator's its
    // text; this role tells whether the row shows the raised hand now.
    enum { HandShownRole = Qt::UserRole + 4 };
    // The bits of nRoleFlags the list reads.
    enum RoleFlag { MainUserFlag = 0x1, InitiatorFlag = 0x10, KeynoteSpeakerFlag = 0x100000 };

    explicit KVMeetingUserItemModel(QObject *parent = nullptr);
    ~KVMeetingUserItemModel() override;

    // The rows of the root: the joined section, then (when there are invited participants) the
    // separator and the invited section. A row has no children.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int joinedCount() const { return m_lstJoinedUsers.size(); }
    int unjoinedCount() const { return m_lstUnjoinedUsers.size(); }
    QString filterWords() const { return m_strFilterWords; }
    // Case-sensitive: the words within the name, the token id or the user id; empty words match
    // everyone.
    static bool matches(const KVMeetingUserInfo &who, const QString &words);

public slots:
    void setFilterWords(QString strKeyWords);
    void meetingUserInfoChanged(const KVMeetingUserInfo &who);
    void meetingUserRaiseHand(const KVMeetingUserInfo &who);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Hashes of a participant's identity texts: two participants whose domain hashes differ, or
    // whose user id and token id hashes both differ, are not the same, without comparing texts.
    struct Fingerprint {
        uint domain;
        uint id;
        uint token;
    };
    static Fingerprint fingerprintOf(const KVMeetingUserInfo &who);
    // The participant's row in the joined section (the first equal one), -1 when not there.
    int joinedIndexOf(const KVMeetingUserInfo &who) const;
    // The joined section's rows and their fingerprints change together here.
    void insertJoined(int row, const KVMeetingUserInfo &who);
    void removeJoined(int row);
    void changeUnjoined(const KVMeetingUserInfo &who);
    void changeJoined(const KVMeetingUserInfo &who);
    // The joined participant at row `from` to row `to` (both in the joined section).
    void moveJoined(int from, int to);
    void placeNew(const KVMeetingUserInfo &who);
    void placeUpdated(int row);
    void placeSelf();
    // The participant's row (joined, else invited), -1 when listed in neither.
    int rowOf(const KVMeetingUserInfo &who) const;
    void reportChanged(const KVMeetingUserInfo &who);
    void endRaisedHand(const KVMeetingUserInfo &who);
    // The separator shows the number of invited; it changes after the rows did.
    void recountInvited();

    QString m_strFilterWords{QStringLiteral("")};
    QList<KVMeetingUserInfo> m_lstJoinedUsers;
    QVector<Fingerprint> m_joinedFingerprints;
    QList<KVMeetingUserInfo> m_lstUnjoinedUsers;
    int m_nInvitedShown = 0;
    QMap<int, KVMeetingUserInfo> m_mapHandTimers;
    QMap<int, int> m_mapHandTicks;
    QList<KVMeetingUserInfo> m_lstHandShown;
};

class KVMeetingUserItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KVMeetingUserItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The name line of a name area `width` pixels wide in `font`: the name and the role's mark
    // (" (Speaker)", " (Host)", " (Organizer)"), each elided to its place, and the places' widths;
    // the name gives way first, the mark keeps its own width.
    struct NameLine {
        QString name;
        QString mark;
        int nameWidth;
        int markWidth;
    };
    static NameLine nameLine(const KVMeetingUserInfo &who, const QFont &font, int width);

signals:
    void moreClicked(QModelIndex index);
    void callClicked(QModelIndex index);
    void handUpClicked(QModelIndex index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct HitAreas {
        QRect more;
        QRect call;
        QRect hangUp;
    };
    HitAreas hitAreas(const KVMeetingUserInfo &who, const QRect &row, bool manager) const;
    void drawButton(QPainter *painter, const QRect &rect, const QIcon &icon, int iconSide) const;

    QPoint m_ptMouse{0, 0};
    QIcon m_more, m_microOn, m_microOff, m_cameraOn, m_cameraOff, m_call, m_hangUp;
};

class KVMeetingCurrentUserWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingCurrentUserWidget(QWidget *parent = nullptr);
    ~KVMeetingCurrentUserWidget() override;

    // The panel's form: joinTitle, LockButton, microButton, unmuteButton, btnMenuClose, ...
    Ui::KVMeetingCurrentUserWidget *form() const { return ui.get(); }
    KVMeetingUserItemModel *model() const { return m_pModel; }
    KVMeetingUserItemDelegate *delegate() const { return m_pDelegate; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void toggled(bool checked);
    void moreClicked(QModelIndex index);
    void callClicked(QModelIndex index);
    void handUpClicked(QModelIndex index);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::unique_ptr<Ui::KVMeetingCurrentUserWidget> ui;
    KVMeetingUserItemModel *m_pModel;
    KVMeetingUserItemDelegate *m_pDelegate;
};

#endif // JURISLINE_UI_MEETING_KVMEETINGCURRENTUSERWIDGET_H_
