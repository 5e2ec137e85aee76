// KVTranscriberListWidget: the list of transcript lines beside the meeting grid, one line widget
// a row, newest at the bottom, scrolled a row at a time. It carries the automatic-mode flag (on
// from construction). Only the rows in view are placed and shown, so a new or changed row costs
// the same in a long hearing as in a short one. Made by the meeting window's form. GUI thread.
#ifndef JURISLINE_UI_MEETING_KVTRANSCRIBERLISTWIDGET_H_
#define JURISLINE_UI_MEETING_KVTRANSCRIBERLISTWIDGET_H_

#include <QAbstractScrollArea>
#include <QHash>

#include <vector>

class KVSpeechTranscriberWidget;

class KVTranscriberListWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit KVTranscriberListWidget(QWidget *parent = nullptr);
    ~KVTranscriberListWidget() override;

    bool isAutoMode() const { return m_bAuto; }

    int count() const { return int(m_rows.size()); }
    KVSpeechTranscriberWidget *line(int row) const;
    // Appends the line as the last row; the list owns it. Its laid-out size is the row's.
    void addLine(KVSpeechTranscriberWidget *line);
    // The line was laid out again (a new text, hovered, handed over): its row takes its size.
    void lineChanged(KVSpeechTranscriberWidget *line);
    void scrollToBottom();

public slots:
    void slotAutoTranscriber(bool bAuto) { m_bAuto = bAuto; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBars();
    void placeRows();
    void forget(QObject *line);

    std::vector<KVSpeechTranscriberWidget *> m_rows;
    QHash<const QObject *, int> m_rowOf;
    int m_nWidest = 0; // the widest row's laid-out width
    int m_nShownFirst = 0, m_nShownEnd = 0; // the rows placed in the viewport
    bool m_bAuto = true;
};

#endif // JURISLINE_UI_MEETING_KVTRANSCRIBERLISTWIDGET_H_
