// KVSpeechTranscriberWidget: one line of the meeting window's transcript: the speaker's head
// image, name and role, the text, and for lines of the local transcription the button that hands
// the line to the court's page (page message 100400 through sigSpeechTranscriberToJs), replaced by
// a "done" label once handed over. Name, role and text are painted as plain text, so a line from
// another participant cannot add links, pictures or markup. The meeting window makes the lines
// and sets the fields after construction. GUI thread.
#ifndef JURISLINE_UI_MEETING_KVSPEECHTRANSCRIBERWIDGET_H_
#define JURISLINE_UI_MEETING_KVSPEECHTRANSCRIBERWIDGET_H_

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

class KVTranscriberListWidget;

class KVSpeechTranscriberWidget : public QWidget {
    Q_OBJECT
public:
    KVSpeechTranscriberWidget(const QString &strHeadImagePath, const QString &strName, const QString &strRole,
                              const QString &strText, int nWidth, int nIndex, KVTranscriberListWidget *parent,
                              bool bControllable);

    // Lays the line out for the width and returns its size (its row's in the list).
    QSize updateLayout(int nWidth);
    // The size the last layout returned.
    QSize rowSize() const { return QSize(m_nWidth, m_nHeight); }

    // What follows the name: the role in parentheses and a colon; a speaker without a role gets
    // the colon alone, not an empty pair of parentheses.
    static QString roleLabel(const QString &strRole);

    QString text() const { return m_strText; }
    QString userName() const { return m_strName; }
    QString userId() const { return m_strUserCode; }
    // Replaces the text and stamps the time; the caller lays the line out again.
    void setText(const QString &strText);

    // Set by the meeting window.
    void *m_pUser = nullptr;
    QString m_strUserCode;
    QString m_strServiceCode;
    QString m_strUserDomainCode;
    int m_nIndex = 0;
    bool m_bSent = false;

    // Observers for the window and its tests.
    bool isHovered() const { return m_bHovered; }
    bool isControllable() const { return m_bControllable; }
    // Made when the line first offers the button or shows the label (nullptr before).
    QPushButton *button() const { return m_pButton; }
    QLabel *doneLabel() const { return m_pLabel; }
    QRect textRect() const { return m_rcText; }
    QString timestamp() const { return m_strTimestamp; }

signals:
    void sigSpeechTranscriberToJs(QString strData);

public slots:
    void onClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void relayout();
    QPushButton *ensureButton();
    QLabel *ensureLabel();

    QString m_strName;
    QString m_strHeadImagePath;
    QString m_strRole;
    QString m_strText;
    QRect m_rcBubble, m_rcHead, m_rcName, m_rcRole, m_rcText, m_rcButton, m_rcLabel;
    QLabel *m_pHeadLabel = nullptr;
    QPixmap m_headImage;
    QPushButton *m_pButton = nullptr;
    QLabel *m_pLabel = nullptr;
    bool m_bNotLaidOutAsSent = true;
    bool m_bHovered = false;
    bool m_bControllable = false;
    KVTranscriberListWidget *m_pList = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    QString m_strButtonText;
    QString m_strLabelText;
    QString m_strTimestamp;
};

#endif // JURISLINE_UI_MEETING_KVSPEECHTRANSCRIBERWIDGET_H_
