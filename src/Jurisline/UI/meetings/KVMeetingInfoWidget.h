// The meeting list window, page 0 of the TQ window's meeting stack: the current hearings (under
// way or booked) and the past ones in two tabs, each list beside a detail panel (id, name, host,
// time, description, participant labels). It starts, joins (with the camera, the microphone or
// the desktop after the share right is granted), deletes booked hearings of which the user is
// the host, filters the past ones by a date range, asks for a past hearing's playback and
// downloads its recordings. The join, create and booking forms are pushed on the same stack.
//
// The share right asked is kept with its hearing under the request's sequence number, with a
// time-out (the interval table's ShareAuthTimeout); the answer joins that hearing. Recording
// downloads are named "<id>(<begin>~<end>).mp4" from the server's values reduced to safe
// characters, in the client's download folder.
//
// The window owns its lists, its date dialog (made on first use), its share timer and its
// download window (hidden). GUI thread only.
#ifndef JURISLINE_UI_MEETINGS_KVMEETINGINFOWIDGET_H_
#define JURISLINE_UI_MEETINGS_KVMEETINGINFOWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QByteArray>
#include <QMap>
#include <QWidget>

class KVCalendarWidget;
class KVDownloader;
class KVMeetingListView;
class QLabel;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QToolButton;

class KVMeetingInfoWidget : public QWidget {
    Q_OBJECT
public:
    // The status masks of the two lists: under way and booked; ended.
    static constexpr int kCurrentMask = 1 | 4;
    static constexpr int kHistoryMask = 2 | 8;

    explicit KVMeetingInfoWidget(QWidget *parent = nullptr);

    // Brings the meeting into view on the tab its status belongs to; otherwise nothing.
    void selectMeeting(const KVMeetingInfo &meeting);
    void showCurrentMeeting(const KVMeetingInfo &meeting);
    void showHistoryMeeting(const KVMeetingInfo &meeting);
    // The meeting of the checked tab's detail panel.
    const KVMeetingInfo &selectedMeeting() const;

    KVMeetingListView *currentList() const { return m_runList; }
    KVMeetingListView *historyList() const { return m_hisList; }
    KVDownloader *downloader() const { return m_pDownloader; }
    // Whether the logged-in user hosts the meeting.
    static bool isHost(const KVMeetingInfo &meeting);
    // The download file name of a recording span: "<id>(<begin>~<end>).mp4", each part reduced to
    // letters, digits, '-', '_', '(', ')' and '~' (times lose their '-', ':' and blanks first).
    static QString recordFileName(const QString &meetingId, const QString &begin, const QString &end);

signals:
    void startPlaybackMeeting(KVMeetingInfo meetingInfo);

public slots:
    void go2StartMeeting();
    void go2ReservedMeeting();
    void go2JoinMeeting();
    void meetingTabToggled(bool checked);
    void reloadMeetingList();
    void popupCalendar();
    void hideHisCalendarWidget();
    void videoJoinMeeting();
    void audioJoinMeeting();
    void desktopJoinMeeting();
    void meetingShare();
    void moreActions();
    void editMeeting();
    void deleteMeeting();
    void onPlaybackMeeting();
    void onShowDownload();
    void downloadMeeting();
    void runMeetingRowChanged();
    void hisMeetingRowChanged();
    void runCurrentMeetingChanged(KVMeetingInfo current);
    void hisCurrentMeetingChanged(KVMeetingInfo current);
    void onCheckTimeout();
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    struct DetailPanel {
        QWidget *frame = nullptr;
        QWidget *panel = nullptr;
        QLabel *id = nullptr;
        QLabel *name = nullptr;
        QLabel *host = nullptr;
        QLabel *time = nullptr;
        QTextEdit *description = nullptr;
        QWidget *participants = nullptr;
        QLabel *anchor = nullptr;
    };
    void buildForm();
    QWidget *buildDetail(DetailPanel &detail, QWidget *buttons);
    void fillDetail(DetailPanel &detail, const KVMeetingInfo &meeting);
    void startOrJoin(int source);
    void pushPage(QWidget *page);
    void showMessage(const QString &text);

    KVCalendarWidget *m_pCalendar = nullptr;
    KVDownloader *m_pDownloader = nullptr;
    KVMeetingInfo m_runMeetingInfo;
    KVMeetingInfo m_hisMeetingInfo;
    QMap<int, KVMeetingInfo> m_mapRecordQuery;
    int m_nShareAuthSession = -2;
    // The hearing the pending share right was asked for.
    KVMeetingInfo m_shareMeeting;
    QTimer *m_pCheckTimer = nullptr;

    QToolButton *m_createButton = nullptr;
    QToolButton *m_reserveButton = nullptr;
    QToolButton *m_joinButton = nullptr;
    QPushButton *m_currentTab = nullptr;
    QPushButton *m_historyTab = nullptr;
    QPushButton *m_calendarButton = nullptr;
    QPushButton *m_reloadButton = nullptr;
    QStackedWidget *m_listStack = nullptr;
    KVMeetingListView *m_runList = nullptr;
    KVMeetingListView *m_hisList = nullptr;
    DetailPanel m_run;
    DetailPanel m_his;
    QPushButton *m_primaryButton = nullptr;
    QPushButton *m_audioButton = nullptr;
    QPushButton *m_desktopButton = nullptr;
    QWidget *m_extraAction = nullptr;
    QPushButton *m_moreButton = nullptr;
    QWidget *m_dateBar = nullptr;
    QLabel *m_dateLabel = nullptr;
    QSpacerItem *m_hisSpacer = nullptr;
    QPushButton *m_playbackButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_downloaderButton = nullptr;
};

#endif // JURISLINE_UI_MEETINGS_KVMEETINGINFOWIDGET_H_
