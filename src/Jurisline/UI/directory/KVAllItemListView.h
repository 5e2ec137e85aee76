// The mixed result of one keyword search: meetings, users and conference terminals, each kind
// under its title row ("Meeting", "Contacts", "Terminal"), as the search panel's All tab.
//
// KVAllItemListModel queues three requests for a search (the meeting list, the user list, the
// terminal list) and sends them one after the other: the next goes out when the answer to the
// one before has arrived (or failed). An answer with results adds its section; the empty queue
// ends the search with load status 4. An answer that matches no queued request (one of a search
// cleared or replaced since) is dropped and sends nothing.
//
// Title rows are neither enabled nor selectable, and the view swallows double clicks on them.
// The view owns its model, delegate and spinner; the model owns its queued requests and its
// network access manager. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVALLITEMLISTVIEW_H_
#define JURISLINE_UI_DIRECTORY_KVALLITEMLISTVIEW_H_

#include <QAbstractListModel>
#include <QListView>

class KVCommonRequest;
class KVDirectoryRecordDelegate;
class KVTerminalInfo;
class QNetworkAccessManager;
class QNetworkReply;
class UIActivityIndicator;

class KVAllItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit KVAllItemListModel(QObject *parent = nullptr);
    ~KVAllItemListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QString keywords() const { return m_keywords; }

signals:
    void loadStatusChanged(int);

public slots:
    void reload();
    void setKeywords(QString keyWords, bool load = true);
    void clear();

protected slots:
    void finished(QNetworkReply *reply);

private:
    // The queue and the rows gone, without a signal besides the reset.
    void dropAll();
    void sendHead();
    // Appends a title and its rows as one insertion; nothing for no rows.
    void appendSection(const QString &title, const QList<QVariant> &rows);

    QNetworkAccessManager *m_network;
    QString m_keywords;
    QList<KVCommonRequest *> m_queue;
    QList<QVariant> m_rows;
};

class KVAllItemListView : public QListView {
    Q_OBJECT
public:
    explicit KVAllItemListView(QWidget *parent = nullptr);

    KVAllItemListModel *itemModel() const { return m_model; }
    UIActivityIndicator *spinner() const { return m_spinner; }
    QVariant itemAt(int row) const;

signals:
    void currentItemChanged(QVariant item);
    void currentRowChanged(int currentRow);

public slots:
    void scrollToItem(QVariant item, QAbstractItemView::ScrollHint hint = EnsureVisible);
    void clear();
    void setFilterKeywords(QString keyWords, bool load = true);
    void reload();
    void loadStatusChanged(int nStatus);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    KVAllItemListModel *m_model;
    KVDirectoryRecordDelegate *m_delegate;
    UIActivityIndicator *m_spinner;
};

#endif // JURISLINE_UI_DIRECTORY_KVALLITEMLISTVIEW_H_
