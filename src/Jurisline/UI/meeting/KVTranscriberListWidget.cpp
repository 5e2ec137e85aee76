#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"

#include "Jurisline/UI/meeting/KVSpeechTranscriberWidget.h"

#include <QScrollBar>

KVTranscriberListWidget::KVTranscriberListWidget(QWidget *parent) : QAbstractScrollArea(parent)
{
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
}

KVTranscriberListWidget::~KVTranscriberListWidget()
{
    // The lines go with the viewport after this object's members.
    for (KVSpeechTranscriberWidget *line : m_rows)
        disconnect(line, &QObject::destroyed, this, nullptr);
}

KVSpeechTranscriberWidget *KVTranscriberListWidget::line(int row) const
{
    return row >= 0 && row < count() ? m_rows[size_t(row)] : nullptr;
}

void KVTranscriberListWidget::addLine(KVSpeechTranscriberWidget *line)
{
    if (!line || m_rowOf.contains(line))
        return;
    line->hide();
    if (line->parentWidget() != viewport())
        line->setParent(viewport());
    m_rowOf.insert(line, count());
    m_rows.push_back(line);
    connect(line, &QObject::destroyed, this, &KVTranscriberListWidget::forget);
    lineChanged(line);
}

void KVTranscriberListWidget::lineChanged(KVSpeechTranscriberWidget *line)
{
    if (!m_rowOf.contains(line))
        return;
    m_nWidest = qMax(m_nWidest, line->rowSize().width());
    updateScrollBars();
    placeRows();
}

void KVTranscriberListWidget::scrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void KVTranscriberListWidget::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    placeRows();
}

void KVTranscriberListWidget::scrollContentsBy(int, int) { placeRows(); }

// A row at a time: the scroll value is the top row, and the last value shows the most rows of the
// end that fit whole. Only the rows of the last page are walked.
void KVTranscriberListWidget::updateScrollBars()
{
    const int n = count();
    const int height = viewport()->height();
    int top = n, used = 0;
    while (top > 0 && used + m_rows[size_t(top - 1)]->rowSize().height() <= height)
        used += m_rows[size_t(--top)]->rowSize().height();
    if (top == n && n > 0)
        top = n - 1; // the last row alone is higher than the view
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(qMax(1, n - 1 - top));
    vertical->setRange(0, top);
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, qMax(0, m_nWidest - viewport()->width()));
}

// Shows the rows from the top row down to the view's bottom and hides those placed before.
void KVTranscriberListWidget::placeRows()
{
    const int n = count();
    const int first = qBound(0, verticalScrollBar()->value(), n);
    const int x = -horizontalScrollBar()->value();
    const int height = viewport()->height();
    int end = first, y = 0;
    while (end < n && y < height) {
        KVSpeechTranscriberWidget *line = m_rows[size_t(end)];
        line->move(x, y);
        line->show();
        y += line->rowSize().height();
        ++end;
    }
    for (int row = m_nShownFirst; row < qMin(m_nShownEnd, n); ++row) {
        if (row < first || row >= end)
            m_rows[size_t(row)]->hide();
    }
    m_nShownFirst = first;
    m_nShownEnd = end;
}

// A line deleted from outside leaves its row.
void KVTranscriberListWidget::forget(QObject *line)
{
    const auto found = m_rowOf.constFind(line);
    if (found == m_rowOf.constEnd())
        return;
    const int row = found.value();
    m_rowOf.erase(found);
    m_rows.erase(m_rows.begin() + row);
    for (int i = row; i < count(); ++i)
        m_rowOf[m_rows[size_t(i)]] = i;
    m_nShownFirst = m_nShownEnd = 0;
    for (KVSpeechTranscriberWidget *shown : m_rows)
        shown->hide();
    updateScrollBars();
    placeRows();
}
