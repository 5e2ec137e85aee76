// PlaybackListView: the playback window's floating record list. It lists a meeting's recorded
// spans under date headers (a header row holds a blank item), reports a double-clicked span with
// onSelected and collapses to a 10-pixel strip beside its parent window. stPlaybackItem is one
// playable span, carried by value. The list is a frameless top-level window owned by the playback
// window, which deletes it; GUI thread.
#ifndef JURISLINE_UI_PLAYBACK_PLAYBACKLISTVIEW_H_
#define JURISLINE_UI_PLAYBACK_PLAYBACKLISTVIEW_H_

#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

struct stPlaybackItem {
    // Empty in the blank items standing for date header rows.
    QString strPlaybackUrl;
    // Passed to the SDK unchanged.
    int nBeginOffset = 0;
    // "yyyy-MM-dd hh:mm:ss" as the server writes it.
    QString strStartTime;
    QString strEndTime;
};
Q_DECLARE_METATYPE(stPlaybackItem)

class PlaybackListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 210;
    static constexpr int kCollapsedWidth = 10;

    explicit PlaybackListView(QWidget *parent = nullptr);

    // Replaces the rows: a header per run of one date, a row per span; the first row current.
    void setItems(const QList<stPlaybackItem> &items);
    // Over the parent's left edge, its height; 210 px wide when expanded, 10 when collapsed.
    void followParent();

    const QList<stPlaybackItem> &items() const { return m_items; }
    bool isExpanded() const { return m_bExpanded; }
    QListWidget *listWidget() const { return m_pList; }
    QString titleText() const;

signals:
    void onSelected(stPlaybackItem item);

public slots:
    void itemDoubleClicked(QListWidgetItem *item);
    void onClickExpand();

private:
    QList<stPlaybackItem> m_items;
    bool m_bExpanded = true;
    QWidget *m_pShowList = nullptr;
    QLabel *m_pTitle = nullptr;
    QListWidget *m_pList = nullptr;
    QToolButton *m_pExpand = nullptr;
};

// Sets the normal picture of a tool button and, for hover and press, its "_press" or "_hover"
// variant: the pair the playback windows' buttons take.
void kvSetButtonIcons(QToolButton *button, const QString &normal, const QString &active);

#endif // JURISLINE_UI_PLAYBACK_PLAYBACKLISTVIEW_H_
