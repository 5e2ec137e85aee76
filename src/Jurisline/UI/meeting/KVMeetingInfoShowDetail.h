// KVMeetingInfoShowDetail: the read-only card with the current hearing as an invitation text (who
// invites, the meeting's id, theme, start time and presiding user), to read out or copy. It reads
// the meeting centre and the logged-in user each time it becomes the active window and hides as
// soon as another window becomes active, so it behaves like a popup; it keeps no meeting state.
//
// Made hidden without a parent by the meeting window, which places and shows it. GUI thread only.
#ifndef JURISLINE_UI_MEETING_KVMEETINGINFOSHOWDETAIL_H_
#define JURISLINE_UI_MEETING_KVMEETINGINFOSHOWDETAIL_H_

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class KVMeetingInfoShowDetail;
}

class KVMeetingInfoShowDetail : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingInfoShowDetail(QWidget *parent = nullptr);
    ~KVMeetingInfoShowDetail() override;

protected:
    bool event(QEvent *event) override;

private:
    void refill();

    std::unique_ptr<Ui::KVMeetingInfoShowDetail> ui;
    QString m_strInviteText;
};

#endif // JURISLINE_UI_MEETING_KVMEETINGINFOSHOWDETAIL_H_
