// The one row painter of the directory and search lists. What a row paints follows from the
// record it holds (KV_ROLE_RECORD): a user, a conference terminal, a meeting, a department, or a
// heading (a section letter, a title). The list's look says how tall each kind of row is, what
// ground it stands on and how a user or terminal row is laid out:
//   PickerUsers      the contact picker's user lists: 40 px name rows with check box or "Added"
//                    mark, 20 px section letters
//   PickerTerminals  the picker's terminal list: 40 px name rows, the terminal icons
//   PickerTree       the organisation tree: 40 px department and user rows, the ground under the
//                    indentation too, a line under each department and under a department's last
//                    user when another department follows
//   SearchResults    the search panel's lists: 90 px meetings, 70 px user cards, 44 px terminal
//                    lines, 30 px titles, all on the hover highlight
//   SearchTerminals  the search panel's Terminal tab: 40 px terminal lines
//   MeetingList      the meeting list: 90 px meeting rows on white
// GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVDIRECTORYRECORDDELEGATE_H_
#define JURISLINE_UI_DIRECTORY_KVDIRECTORYRECORDDELEGATE_H_

#include <QStyledItemDelegate>

class KVDirectoryRecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Look { PickerUsers, PickerTerminals, PickerTree, SearchResults, SearchTerminals, MeetingList };

    explicit KVDirectoryRecordDelegate(Look look, QObject *parent = nullptr);

    Look look() const { return m_look; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintPickerRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                        const QVariant &record) const;
    void paintTreeRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                      const QVariant &record) const;
    void paintSearchRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                        const QVariant &record) const;

    const Look m_look;
};

#endif // JURISLINE_UI_DIRECTORY_KVDIRECTORYRECORDDELEGATE_H_
