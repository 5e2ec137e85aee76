// The hearings that concern the logged-in user as a list of 90 px rows, loaded page by page.
//
// KVMeetingListModel asks the integration server for one page of the meeting list at a time
// (keywords, a date-time range and a status mask as filters), merges each page answer into its
// rows (a meeting already listed is replaced where it stands, the others are appended), keeps the
// rows current from the SDK's meeting pushes (54405, 54447, 54487), asks the SDK for the full
// record of a meeting (54455) and deletes reserved meetings through it (54459). A filter change
// forgets the pages in flight, so their answers are dropped. A hash from the meeting key to its
// row spares merges and pushes a scan.
//
// KVMeetingListView sizes the pages to its height (one row per 90 px, at least one) and asks the
// next page when scrolled to the end, one such request at a time. The directory's record delegate
// paints the rows.
//
// The view owns its model, delegate and spinner; the model owns its records and its network
// access manager. GUI thread only.
#ifndef JURISLINE_UI_MEETINGS_KVMEETINGLISTVIEW_H_
#define JURISLINE_UI_MEETINGS_KVMEETINGLISTVIEW_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QMap>

class KVDirectoryRecordDelegate;
class QNetworkAccessManager;
class QNetworkReply;
class UIActivityIndicator;

class KVMeetingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit KVMeetingListModel(QObject *parent = nullptr);
    ~KVMeetingListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int statusMask() const { return m_status; }
    int pageSize() const { return m_pageSize; }
    // The row of the meeting (domain code and id), -1 when not listed.
    int rowOf(const KVMeetingBaseInfo &meeting) const;
    // Stores the mask only.
    void storeStatus(int nStatus) { m_status = nStatus; }

signals:
    void rowCountChanged();
    void loadStatusChanged(int);

public slots:
    void clear();
    void reload(int nPage);
    void reload();
    void setMeetingKeywords(QString keyWords, bool load = true);
    void setMeetingDatetime(QString strBeg, QString strEnd, bool load = true);
    void setMeetingStatus(int nStatus, bool load = true);
    void setPageSize(int nSzie);
    // Asks the page after the last full one unless that page is in flight already.
    void requestNextPage();
    void requestMeetingInfo(KVMeetingInfo meetingInfo);
    void deleteMeeting(KVMeetingInfo meetingInfo);

protected slots:
    void finished(QNetworkReply *reply);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    // Pages forgotten, rows gone, page 1 asked.
    void restart();
    void resetRows();
    void insertAtTop(const KVMeetingInfo &meeting);
    void removeRowAt(int row);
    // The hash anew from row `from` on.
    void reindexFrom(int from);
    void merge(const QList<KVMeetingInfo> &meetings);
    static KVKey keyOf(const KVMeetingBaseInfo &meeting) { return KVKey(meeting.strDomainCode, meeting.strMeetingID); }

    QString m_keywords;
    QString m_begin;
    QString m_end;
    int m_status = 0;
    int m_pageSize = 5;
    QList<KVMeetingInfo *> m_rows;
    QHash<KVKey, int> m_rowOf;
    QNetworkAccessManager *m_network;
    QMap<int, KVMeetingListRequest> m_pendingLists;
    QMap<int, KVMeetingInfoRequest> m_pendingInfos;
    QMap<int, KVMeetingDelRequest> m_pendingDeletes;
};

class KVMeetingListView : public QListView {
    Q_OBJECT
public:
    explicit KVMeetingListView(QWidget *parent = nullptr);

    KVMeetingListModel *meetingModel() const { return m_model; }
    UIActivityIndicator *spinner() const { return m_spinner; }
    KVMeetingInfo currentMeetingInfo() const;
    int currentRow() const { return currentIndex().row(); }
    int filterStatus() const { return m_model->statusMask(); }
    KVMeetingInfo meetingAt(int row) const;
    int rowOfMeeting(const KVMeetingInfo &meeting) const { return m_model->rowOf(meeting); }
    void setCurrentRow(int row);
    void deleteMeeting(const KVMeetingInfo &meeting) { m_model->deleteMeeting(meeting); }

signals:
    void rowCountChanged();
    void currentDataChanged(KVMeetingInfo currentMeeting);
    void currentItemChanged(KVMeetingInfo currentMeeting);
    void currentRowChanged(int currentRow);

public slots:
    void scrollToItem(KVMeetingInfo item, QAbstractItemView::ScrollHint hint = EnsureVisible);
    void clear();
    void setFilterKeywords(QString keyWords, bool load = true);
    void setFilterDatetime(QString strBeg, QString strEnd, bool load = true);
    void setFilterStatus(int nStatus, bool load = true);
    void reload();
    void loadStatusChanged(int nStatus);
    void verticalScrollChanged(int value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    KVMeetingListModel *m_model;
    KVDirectoryRecordDelegate *m_delegate;
    UIActivityIndicator *m_spinner;
};

#endif // JURISLINE_UI_MEETINGS_KVMEETINGLISTVIEW_H_
