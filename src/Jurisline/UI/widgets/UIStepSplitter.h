// UIStepSplitter: a splitter with a step length for its handle's moves.
#ifndef JURISLINE_UI_WIDGETS_UISTEPSPLITTER_H_
#define JURISLINE_UI_WIDGETS_UISTEPSPLITTER_H_

#include <QSplitter>

class UIStepSplitter : public QSplitter {
    Q_OBJECT
    Q_PROPERTY(quint32 stepLength READ stepLength WRITE setStepLength)
public:
    explicit UIStepSplitter(QWidget *parent = nullptr) : QSplitter(parent) {}

    quint32 stepLength() const { return m_stepLength; }
    void setStepLength(quint32 stepLength) { m_stepLength = stepLength; }

private:
    quint32 m_stepLength = 0;
};

#endif // JURISLINE_UI_WIDGETS_UISTEPSPLITTER_H_
