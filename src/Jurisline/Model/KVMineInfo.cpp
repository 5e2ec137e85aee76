#include "Jurisline/Model/KVMineInfo.h"

KVMineInfo *KVMineInfo::instance()
{
    static KVMineInfo mine;
    return &mine;
}

void KVMineInfo::clear()
{
    strUserID.clear();
    strUserName.clear();
    strUserDomainCode.clear();
    strUserTokenID.clear();
    sessionCookie.clear();
}

bool KVMineInfo::isEmpty() const
{
    return strUserID.isEmpty() && strUserName.isEmpty() && strUserDomainCode.isEmpty() && strUserTokenID.isEmpty() &&
           sessionCookie.isEmpty();
}
