// UIRoundProgressBar: a ring that fills clockwise from the top with the value's share of the
// range, the percentage in its middle.
#ifndef JURISLINE_UI_WIDGETS_UIROUNDPROGRESSBAR_H_
#define JURISLINE_UI_WIDGETS_UIROUNDPROGRESSBAR_H_

#include <QWidget>

class UIRoundProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit UIRoundProgressBar(QWidget *parent = nullptr);

    double value() const { return m_value; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }

public slots:
    void setValue(int value);
    void setValue(double value);
    void setValueRange(double min, double max);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    double m_min = 0;
    double m_max = 100;
    bool m_rebuild = true;
};

#endif // JURISLINE_UI_WIDGETS_UIROUNDPROGRESSBAR_H_
