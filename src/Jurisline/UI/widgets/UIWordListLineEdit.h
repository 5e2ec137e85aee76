// UIWordListLineEdit: a line edit that offers, in a popup list under it, the words of its list
// that contain the typed text (case-insensitive).
#ifndef JURISLINE_UI_WIDGETS_UIWORDLISTLINEEDIT_H_
#define JURISLINE_UI_WIDGETS_UIWORDLISTLINEEDIT_H_

#include <QLineEdit>
#include <QModelIndex>
#include <QStringList>

class QListView;
class QStringListModel;

class UIWordListLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit UIWordListLineEdit(QWidget *parent = nullptr);
    ~UIWordListLineEdit() override;

    void setWordList(const QStringList &words) { m_words = words; }
    QStringList wordList() const { return m_words; }
    QListView *listView() const { return m_view; }
    QStringListModel *model() const { return m_model; }

public slots:
    void showWordList(QString lineText);
    void clickedWordList(QModelIndex index);

private:
    QStringList m_words;
    QStringListModel *m_model;
    QListView *m_view;
};

#endif // JURISLINE_UI_WIDGETS_UIWORDLISTLINEEDIT_H_
