#include "Jurisline/Model/KVServerCfgInfo.h"

KVServerCfgInfo *KVServerCfgInfo::instance()
{
    static KVServerCfgInfo info;
    return &info;
}
