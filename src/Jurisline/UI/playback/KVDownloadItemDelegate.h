// KVDownloadDelegate: paints a download task row (its file path, three 16-pixel buttons 78, 52
// and 26 pixels left of the row's last column, and a progress bar) and turns clicks on the
// buttons into PauseAndResume, OpenDownloadFolder and DeleteDownload with the row's index; the
// pause and delete buttons take the pointing hand, every button its tool tip. It only paints and
// hit-tests: the download window acts. Owned by the list view; GUI thread.
#ifndef JURISLINE_UI_PLAYBACK_KVDOWNLOADITEMDELEGATE_H_
#define JURISLINE_UI_PLAYBACK_KVDOWNLOADITEMDELEGATE_H_

#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>

class KVDownloadDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KVDownloadDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The parts of a row whose rectangle is r.
    static QRect titleRect(const QRect &r) { return QRect(r.left() + 10, r.top() + 12, r.right() - 88, 12); }
    static QRect progressRect(const QRect &r) { return QRect(r.left() + 10, r.top() + 40, r.right() - 20, 12); }
    static QRect pauseRect(const QRect &r) { return QRect(r.right() - 78, r.top() + 8, 16, 16); }
    static QRect folderRect(const QRect &r) { return QRect(r.right() - 52, r.top() + 8, 16, 16); }
    static QRect deleteRect(const QRect &r) { return QRect(r.right() - 26, r.top() + 8, 16, 16); }

signals:
    void PauseAndResume(const QModelIndex &index);
    void DeleteDownload(const QModelIndex &index);
    void OpenDownloadFolder(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QPoint m_ptMouse;
    // -1 nothing, 1 over a button, 2 a button was pressed.
    int m_nHover = 0;
};

#endif // JURISLINE_UI_PLAYBACK_KVDOWNLOADITEMDELEGATE_H_
