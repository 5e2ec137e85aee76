// Search popup over meetings, terminals and contacts. Its searching belongs to the directory
// code; this is the face the TQ window uses: a result list whose items hold a KVMeetingInfo,
// KVUserInfo or KVTerminalInfo under Qt::UserRole, and clicked(QModelIndex) for a chosen result.
#ifndef JURISLINE_UI_KVSEARCHWIDGET_H_
#define JURISLINE_UI_KVSEARCHWIDGET_H_

#include <QModelIndex>
#include <QWidget>

class QListView;
class QStandardItemModel;

class KVSearchWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVSearchWidget(QWidget *parent = nullptr);
    QStandardItemModel *model() const { return m_model; }

signals:
    void clicked(QModelIndex index);

private:
    QListView *m_view = nullptr;
    QStandardItemModel *m_model = nullptr;
};

#endif // JURISLINE_UI_KVSEARCHWIDGET_H_
