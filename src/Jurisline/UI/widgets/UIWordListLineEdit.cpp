/*
 * Filters the word list on each edit into a model shown in a popup view; a click there puts the
 * word into the line and hides the list.
 */
#include "Jurisline/UI/widgets/UIWordListLineEdit.h"

#include <QListView>
#include <QStringListModel>

UIWordListLineEdit::UIWordListLineEdit(QWidget *parent)
    : QLineEdit(parent), m_model(new QStringListModel(this)), m_view(new QListView(this))
{
    m_view->setWindowFlags(Qt::ToolTip);
    m_view->hide();
    // textEdited comes from the user's editing, not from setText(), so taking a word from the list
    // does not open it again.
    connect(this, &QLineEdit::textEdited, this, &UIWordListLineEdit::showWordList);
    connect(m_view, &QListView::clicked, this, &UIWordListLineEdit::clickedWordList);
}

UIWordListLineEdit::~UIWordListLineEdit() = default;

void UIWordListLineEdit::showWordList(QString lineText)
{
    if (lineText.isEmpty()) {
        m_view->hide();
        return;
    }
    const QString needle = lineText.toLower();
    QStringList matches;
    for (const QString &w : m_words)
        if (w.toLower().contains(needle))
            matches << w;
    if (matches.isEmpty()) {
        m_view->hide();
        return;
    }
    m_model->setStringList(matches);
    m_view->setModel(m_model);
    m_view->setMaximumWidth(width());
    // The tooltip flag makes the view a window of its own, placed in screen coordinates.
    m_view->move(mapToGlobal(rect().bottomLeft()) + QPoint(0, 1));
    m_view->show();
}

void UIWordListLineEdit::clickedWordList(QModelIndex index)
{
    setText(index.data(Qt::DisplayRole).toString());
    m_view->hide();
}
