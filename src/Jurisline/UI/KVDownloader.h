// KVDownloader: the recording download window. Stand-in of the download code: a hidden window
// that subscribes to the dispatch centre when it is made (the first user of the centre, so the
// centre chain is up before the main window's page loads) and counts what it receives. GUI thread.
#ifndef JURISLINE_UI_KVDOWNLOADER_H_
#define JURISLINE_UI_KVDOWNLOADER_H_

#include <QByteArray>
#include <QWidget>

class KVDownloader : public QWidget {
    Q_OBJECT
public:
    explicit KVDownloader(QWidget *parent = nullptr);

    int receivedCount() const { return m_nReceived; }

public slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    int m_nReceived = 0;
};

#endif // JURISLINE_UI_KVDOWNLOADER_H_
