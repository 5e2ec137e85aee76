// KVTranscriberListWidget: the list of transcript lines beside the meeting grid. Stand-in of the
// transcript panel: a list that carries the automatic-mode flag (on from construction). Made by
// the meeting window's form. GUI thread.
#ifndef JURISLINE_UI_MEETING_KVTRANSCRIBERLISTWIDGET_H_
#define JURISLINE_UI_MEETING_KVTRANSCRIBERLISTWIDGET_H_

#include <QListWidget>

class KVTranscriberListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit KVTranscriberListWidget(QWidget *parent = nullptr);

    bool isAutoMode() const { return m_bAuto; }

public slots:
    void slotAutoTranscriber(bool bAuto) { m_bAuto = bAuto; }

private:
    bool m_bAuto = true;
};

#endif // JURISLINE_UI_MEETING_KVTRANSCRIBERLISTWIDGET_H_
