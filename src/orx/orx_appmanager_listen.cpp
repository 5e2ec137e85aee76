/*
 * Turns the node's T_LISTEN and T_CONNECT rows into one listening acceptor and one client service
 * per peer row. The record classes name the columns to select and receive their values; the
 * criterion classes supply the WHERE clause from the identity in COrxNodeState. Init calls Listen
 * before OnInit and Connect after it, so an identity that a host sets in OnInit reaches the
 * T_CONNECT query but not the T_LISTEN one.
 */
#include "orx/orx_appmanager_listen.h"

#include "orx/configure/orx_configure.h"
#include "orx/orx_appmanager.h"
#include "orx/base/orx_node_state.h"
#include "orx/protocol/long_connect/long_connect_acceptor.h"
#include "orx/protocol/long_connect/orx_long_connect_service.h"

#include <new>

COrxPerListen::COrxPerListen() : CPerRecord<COrxPerListen>("T_LISTEN"), m_strIpAddr("IP_ADDR"), m_nPort("PORT") {}

int COrxPerListen::BindSelect(CPerSelect &helper) { return PerBindSelectFields(helper, m_strIpAddr, m_nPort); }

// Names the fields in the same order as BindSelect; keep the two in step when adding a column.
int COrxPerListen::PerBind(CDBReader &reader) { return PerBindFields(reader, m_strIpAddr, m_nPort); }

// The peer's address and port come from its own T_LISTEN row, and only the local end is stored in
// T_CONNECT. Each column carries its table because the query joins both.
COrxConnect::COrxConnect()
    : m_strIpAddr("IP_ADDR", "T_LISTEN"), m_nPort("PORT", "T_LISTEN"), m_strLocalIpAddr("LOCAL_IP_ADDR", "T_CONNECT"),
      m_nLocalPort("LOCAL_PORT", "T_CONNECT")
{
}

int COrxConnect::BindSelect(CPerSelect &helper)
{
    return PerBindSelectFields(helper, m_strIpAddr, m_nPort, m_strLocalIpAddr, m_nLocalPort);
}

int COrxConnect::PerBind(CDBReader &reader)
{
    return PerBindFields(reader, m_strIpAddr, m_nPort, m_strLocalIpAddr, m_nLocalPort);
}

COrxPerListenCriterion::COrxPerListenCriterion()
    : m_nNodeType(COrxNodeState::NodeType()), m_nNodeID(COrxNodeState::NodeID())
{
}

void COrxPerListenCriterion::ApplyTo(CPerSelect &helper)
{
    // Members are passed by address, so the criterion object has to stay alive while the query
    // uses it.
    CDBCriterion criterion = (helper["NODE_TYPE"] == &m_nNodeType);
    criterion & (helper["NODE_ID"] == &m_nNodeID);
    helper.Selector().Where(criterion);
}

COrxPerConnectCriterion::COrxPerConnectCriterion()
    : m_nNodeType(COrxNodeState::NodeType()), m_nNodeID(COrxNodeState::NodeID()),
      m_nEvery(0)
{
}

void COrxPerConnectCriterion::ApplyTo(CPerSelect &helper)
{
    CDBTable connect = helper.Table("T_CONNECT");
    CDBTable listen = helper.Table("T_LISTEN");
    // Joins each connection to the T_LISTEN row of the node it points at; a peer without such a
    // row yields no result.
    CDBCriterion criterion = (connect["CONNECT_NODE_TYPE"] == listen["NODE_TYPE"]);
    criterion & (connect["CONNECT_NODE_ID"] == listen["NODE_ID"]);
    criterion & (connect["NODE_TYPE"] == &m_nNodeType);
    // Built apart so that the OR is grouped before it joins the AND chain. Node 3-7 takes rows of
    // NODE_TYPE 3 with NODE_ID 7 or 0, where 0 addresses every node of that type.
    CDBCriterion byId = (connect["NODE_ID"] == &m_nNodeID);
    byId || (connect["NODE_ID"] == &m_nEvery);
    criterion & byId;
    helper.Selector().Where(criterion);
}

int COrxAppManager::Listen()
{
    // Read as a collection: no row means no listener, a failed read stops the boot (a node
    // that says it is up must be listening where its configuration says).
    CPerCollection<COrxPerListen> rows;
    COrxPerListenCriterion criterion;
    if (COrxConfigure::LazyInstance()->PerSelect(rows, &criterion) != 0) {
        // Init calls Refuse again on this -1, but the first reason is kept, so this more precise
        // text survives.
        return Refuse("failed to read the T_LISTEN rows of node %d-%d", GetNodeType(), GetNodeID());
    }
    // Only the first row is used; further rows for the same node have no effect.
    const COrxPerListen *row = rows.GetFirst();
    if (!row)
        return 0; // no listener for this node
    CLongConnectAcceptor<CServerOrxOtpService> *acceptor =
        new (std::nothrow) CLongConnectAcceptor<CServerOrxOtpService>;
    if (!acceptor)
        return 0;
    int ret = acceptor->open(static_cast<unsigned short>(row->m_nPort.m_value), row->m_strIpAddr.m_value.c_str());
    if (ret != 0)
        delete acceptor; // not hosted: its socket is closed and it is ours again
    return ret;
}

int COrxAppManager::Connect()
{
    CPerCollection<COrxConnect> rows;
    COrxPerConnectCriterion criterion;
    if (COrxConfigure::LazyInstance()->PerSelect(rows, &criterion) != 0) {
        return Refuse("failed to read the T_CONNECT rows of node %d-%d", GetNodeType(), GetNodeID());
    }
    for (COrxConnect *row = rows.GetFirst(); row; row = row->m_pNext) {
        CClientOtpService *service = new (std::nothrow) CClientOtpService;
        if (!service)
            continue;
        const uint16_t peerPort = static_cast<uint16_t>(row->m_nPort.m_value);
        // A LOCAL_PORT of -1 means no fixed local end: LOCAL_IP_ADDR is then ignored too, and the
        // service starts with an empty local address and port 0.
        if (row->m_nLocalPort.m_value != -1) {
            service->InitWithAddr(row->m_strIpAddr.m_value.c_str(), peerPort, row->m_strLocalIpAddr.m_value.c_str(),
                                  static_cast<uint16_t>(row->m_nLocalPort.m_value));
        } else {
            service->m_strPeerAddr = row->m_strIpAddr.m_value;
            service->m_nPeerPort = peerPort;
            service->m_strLocalAddr = "";
            service->m_nLocalPort = 0;
            service->Init();
        }
    }
    return 0;
}
