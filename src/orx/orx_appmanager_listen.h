// The node's rows of T_LISTEN and T_CONNECT: where this node listens for peer nodes and
// which peers it connects to (COrxAppManager::Listen and Connect).
#ifndef ORX_ORX_APPMANAGER_LISTEN_H_
#define ORX_ORX_APPMANAGER_LISTEN_H_

#include "orx/base/orx_export.h"

#include "orx/db/per/persistence.h"
#include "orx/base/orx_string.h"

// This node's listening address.
class ORX_API COrxPerListen : public CPerRecord<COrxPerListen> {
public:
    COrxPerListen();
    int BindSelect(CPerSelect &helper);
    int PerBind(CDBReader &reader);

    CPerColumn<COrxString> m_strIpAddr;
    CPerColumn<int> m_nPort;
};

// One peer to connect to: its T_LISTEN address and the local address of T_CONNECT.
class ORX_API COrxConnect : public CPerRecord<COrxConnect> {
public:
    COrxConnect();
    int BindSelect(CPerSelect &helper);
    int PerBind(CDBReader &reader);

    CPerColumn<COrxString> m_strIpAddr;
    CPerColumn<int> m_nPort;
    CPerColumn<COrxString> m_strLocalIpAddr;
    CPerColumn<int> m_nLocalPort; // -1: no local binding
};

// T_LISTEN rows of this node's type and id.
class ORX_API COrxPerListenCriterion : public CSelectCriterion {
public:
    COrxPerListenCriterion();
    COrxPerListenCriterion(int nodeType, int nodeId) : m_nNodeType(nodeType), m_nNodeID(nodeId) {}
    void ApplyTo(CPerSelect &helper) override;

private:
    int m_nNodeType;
    int m_nNodeID;
};

// T_CONNECT rows of this node (its id or 0) joined with the peers' T_LISTEN rows.
class ORX_API COrxPerConnectCriterion : public CSelectCriterion {
public:
    COrxPerConnectCriterion();
    COrxPerConnectCriterion(int nodeType, int nodeId) : m_nNodeType(nodeType), m_nNodeID(nodeId), m_nEvery(0) {}
    void ApplyTo(CPerSelect &helper) override;

private:
    int m_nNodeType;
    int m_nNodeID;
    int m_nEvery;
};

#endif
