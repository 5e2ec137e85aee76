// KVMeetingAddUserWidget: the "Add meeting user" dialog of the meeting window. It embeds the
// contact picker in checkable mode, marks the hearing's users as added (not pickable) and keeps
// the users checked on any of the picker's lists, in the order they were checked; the meeting
// window reads them after the dialog finished and invites them. The QR-code side of the form is
// built and stays hidden. The meeting centre's closeAllMessageBox closes it (a rejection).
// Frameless, on top, draggable ("canMove"). Owned by whoever runs it; GUI thread only.
#ifndef JURISLINE_UI_MEETING_KVMEETINGADDUSERWIDGET_H_
#define JURISLINE_UI_MEETING_KVMEETINGADDUSERWIDGET_H_

#include "Jurisline/Model/KVUserInfo.h"

#include <QDialog>
#include <QModelIndex>

#include <memory>

namespace Ui {
class KVMeetingAddUserWidget;
}

class KVMeetingAddUserWidget : public QDialog {
    Q_OBJECT
public:
    KVMeetingAddUserWidget(KVKeyList addedUsers, QWidget *parent = nullptr);
    ~KVMeetingAddUserWidget() override;

    Ui::KVMeetingAddUserWidget *form() const { return ui.get(); }

    // The users checked so far, in the order of checking.
    KVUserList m_lstSelectedUsers;

public slots:
    void checkedStatusChanged(QModelIndex index);

private:
    std::unique_ptr<Ui::KVMeetingAddUserWidget> ui;
};

#endif // JURISLINE_UI_MEETING_KVMEETINGADDUSERWIDGET_H_
