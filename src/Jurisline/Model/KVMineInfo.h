// KVMineInfo: the logged-in user's context (GUI thread only). This is the stand-in the client
// shell needs before the user context lands: the identity fields and clear().
#ifndef JURISLINE_MODEL_KVMINEINFO_H_
#define JURISLINE_MODEL_KVMINEINFO_H_

#include <QString>

class KVMineInfo {
public:
    static KVMineInfo *instance();

    // Empties the context (the logout answer, a new login).
    void clear();
    bool isEmpty() const;

    QString strUserID;
    QString strUserName;
    QString strUserDomainCode;
    QString strUserTokenID;
    QString sessionCookie;
};

#endif // JURISLINE_MODEL_KVMINEINFO_H_
