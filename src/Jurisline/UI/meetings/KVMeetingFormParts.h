// What the two meeting forms (start now, book for later) build alike: the field captions, the
// own label and the participants' tags in the participants area, the hit on a tag's close square,
// the description's length limit, the picked record read as a user, and leaving the page stack.
// A tag is a QPushButton with the user's name and carries its KVMeetingUserInfo in property
// "User"; the own label is a QLabel, so the forms tell tags by their non-empty text. Widgets
// made here belong to the parent given. GUI thread only.
#ifndef JURISLINE_UI_MEETINGS_KVMEETINGFORMPARTS_H_
#define JURISLINE_UI_MEETINGS_KVMEETINGFORMPARTS_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QFont>

class KVUserInfo;
class QLabel;
class QPushButton;
class QString;
class QTextEdit;
class QVariant;
class QWidget;

// The font of the tags and of the own label.
QFont kvMeetingTagFont();
// A caption above a field of the form, named for the tests.
QLabel *kvMeetingFormCaption(const QString &text, QWidget *parent, const char *name);
// The own user's framed name at the top left of the participants area, shown.
QLabel *kvMakeSelfLabel(QWidget *area);
// A participant's tag in the area at (x, y), wrapped to the next line (32 px lower) when it
// would reach the area's right edge; x moves past it. Shown, not yet connected.
QPushButton *kvPlaceParticipantTag(const KVMeetingUserInfo &user, QWidget *area, int &x, int &y);
// The participant a tag stands for.
KVMeetingUserInfo kvTagParticipant(const QPushButton *tag);
// Whether the mouse is on the tag's close square (its right end).
bool kvCursorOnTagClose(const QPushButton *tag, const QWidget *area);
// Cuts what was typed beyond max characters at the cursor, keeping the rest and the cursor.
void kvLimitPlainText(QTextEdit *edit, int max);
// The user a picked contact-picker row stands for (a user, or a terminal as a user); false for
// any other record.
bool kvPickedUser(const QVariant &record, KVUserInfo &user);
// Takes page off its page stack and deletes it later, while it is the page shown.
void kvLeavePageStack(QWidget *page);

#endif // JURISLINE_UI_MEETINGS_KVMEETINGFORMPARTS_H_
