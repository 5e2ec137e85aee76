// The logged-in own user and hearing that the client's login tests start from, and handing
// them SDK messages the way the SDK does.
#ifndef JURISLINE_SUPPORT_KVLOGIN_FIXTURE_H_
#define JURISLINE_SUPPORT_KVLOGIN_FIXTURE_H_

#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPendingAnswers.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QString>

#include <string>

namespace kvlogin {

// Hands an SDK message over the way the SDK does (from the fake's thread through the dispatch
// centre) and returns once it was handled.
inline void deliver(long type, long seq, const std::string &json)
{
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json);
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    while (handled.isEmpty() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The answer to a registration the client made under seq (awaited, as after its Regist call).
inline void deliverRegisterAnswer(long seq, const std::string &json)
{
    KVPendingAnswers::instance()->expect(54003, int(seq));
    deliver(54003, seq, json);
}

// The arguments of the index-th call of that name in the fake SDK's journal, or "<none>".
inline QString callArgs(const char *name, int index = 0)
{
    const auto calls = kvfake::CallsNamed(name);
    return index < int(calls.size()) ? QString::fromStdString(calls[size_t(index)].args) : QStringLiteral("<none>");
}

// The own user "me" of D1, logged in at the integration server 10.0.0.5:9000.
inline void logIn()
{
    KVMineInfo *mine = KVMineInfo::instance();
    mine->clear();
    mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    mine->strQelIP = QStringLiteral("10.0.0.5");
    mine->nQelPort = 9000;
    mine->strToken = QStringLiteral("tok");
}

inline KVMeetingUserInfo person(const char *id)
{
    KVMeetingUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strUserDomainCode = QStringLiteral("D1");
    return user;
}

// The own user joined in meeting 4401 of D1, chaired by chair.
inline void enterMeeting(const char *chair)
{
    KVMeetingInfo &m = KVMeetingCenter::instance()->meetingInfo();
    m.strDomainCode = QStringLiteral("D1");
    m.strMeetingID = QStringLiteral("4401");
    m.strMainUserID = QString::fromLatin1(chair);
    m.strMainUserDomainCode = QStringLiteral("D1");
    m.lstJoinUser = {person("me"), person("chair")};
}

} // namespace kvlogin

#endif // JURISLINE_SUPPORT_KVLOGIN_FIXTURE_H_
