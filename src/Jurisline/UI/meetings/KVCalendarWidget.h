// A small pop-up dialog that picks a date range: a begin and an end date edit above a month
// calendar, with OK and Cancel. One edit is the current one (the one focused last, begin at
// first): a click in the calendar sets its date, and the two dates are kept in order. The range
// covers whole days: begin at 00:00:00, end at 23:59:59; by default the month up to today (the
// client's clock, kvNow).
//
// The caller runs it with exec and reads beginDateTime and endDateTime when it is accepted. The
// dialog owns its form. GUI thread only.
#ifndef JURISLINE_UI_MEETINGS_KVCALENDARWIDGET_H_
#define JURISLINE_UI_MEETINGS_KVCALENDARWIDGET_H_

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>

class QCalendarWidget;
class QDateTimeEdit;
class QPushButton;

class KVCalendarWidget : public QDialog {
    Q_OBJECT
public:
    explicit KVCalendarWidget(QWidget *parent = nullptr);

    QDateTime beginDateTime() const;
    QDateTime endDateTime() const;

    QDateTimeEdit *beginEdit() const { return m_begDatetime; }
    QDateTimeEdit *endEdit() const { return m_endDatetime; }
    QCalendarWidget *calendar() const { return m_calendarWidget; }

protected slots:
    void dateEditChanged(QDate date);
    void calendarClicked(QDate date);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    bool isCurrent(const QDateTimeEdit *edit) const;
    // Sets the "checked" property of the current edit and restyles both.
    void makeCurrent(QDateTimeEdit *edit);

    QWidget *m_centralWidget = nullptr;
    QDateTimeEdit *m_begDatetime = nullptr;
    QDateTimeEdit *m_endDatetime = nullptr;
    QCalendarWidget *m_calendarWidget = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QString m_editStyle;
};

#endif // JURISLINE_UI_MEETINGS_KVCALENDARWIDGET_H_
