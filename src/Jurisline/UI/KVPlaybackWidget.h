// KVPlaybackWidget: the recording and playback window. Stand-in of the playback code: its
// signals and what the main window hands it (the record page's address and title, the meeting),
// kept for the caller; it plays nothing. Top-level when made without a parent. GUI thread.
#ifndef JURISLINE_UI_KVPLAYBACKWIDGET_H_
#define JURISLINE_UI_KVPLAYBACKWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QList>
#include <QString>
#include <QWidget>

class KVPlaybackWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVPlaybackWidget(QWidget *parent = nullptr);

    void openRecordPage(QString strUrl, QString strTitle);
    void setMeetingInfo(KVMeetingInfo meeting);

    QString recordPageUrl() const { return m_strUrl; }
    QString recordPageTitle() const { return m_strTitle; }
    KVMeetingInfo meetingInfo() const { return m_meeting; }

signals:
    void playbackClosed();
    void meetingRecordDownload(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectory,
                               QList<QString> &lstRecord);
    void sigClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString m_strUrl;
    QString m_strTitle;
    KVMeetingInfo m_meeting;
};

#endif // JURISLINE_UI_KVPLAYBACKWIDGET_H_
