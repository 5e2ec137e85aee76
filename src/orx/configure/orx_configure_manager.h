// COrxConfigureManager: the platform service (task type 7, id 1, in the OAM container)
// that applies T_LOG_CONFIG to the log at start and on every configuration-change message
// (platform message type 24) naming it, and passes each change on to every task of the
// process as control code 24.
#ifndef ORX_CONFIGURE_ORX_CONFIGURE_MANAGER_H_
#define ORX_CONFIGURE_ORX_CONFIGURE_MANAGER_H_

#include "orx/base/orx_export.h"

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/db/per/persistence.h"
#include "orx/base/orx_string.h"
#include "orx/service/orx_service.h"

#include <cstdint>

// One configuration change as the tasks receive it with control code 24; the receiver
// deletes its copy. An empty name list means every table may have changed.
class ORX_API CConfigureChangeMessage {
public:
    CConfigureChangeMessage() : m_nValue(0) {}
    CConfigureChangeMessage(const CConfigureChangeMessage &other) = default;
    CConfigureChangeMessage &operator=(const CConfigureChangeMessage &other) = default;

    // True when a name equals table ignoring case.
    bool Names(const char *table) const;

    // Decodes the body of a type-24 message (network byte order: value, count, then count
    // length-and-name pairs). -1 when the body is shorter than its fields say.
    int Decode(const char *body, unsigned len);
    // The body for these names (used by senders and tests).
    static int Encode(int32_t value, const ORX_CODEC::COrxList<COrxString> &names, char *buf, unsigned cap);
    static unsigned EncodedSize(const ORX_CODEC::COrxList<COrxString> &names);

    int32_t m_nValue;
    ORX_CODEC::COrxList<COrxString> m_names;
};

class ORX_API COrxConfigureManager : public COrxService {
public:
    enum { CONFIGURE_MANAGER_TASK_TYPE = 7, CONFIGURE_MANAGER_TASK_ID = 1 };
    enum { ORX_CONFIGURE_CHANGE_MSG_TYPE = 24 };
    // Table names are short; a longer one marks a corrupt message.
    enum { MAX_TABLE_NAME_LEN = 1024 };

    // One row of T_LOG_CONFIG.
    class CLogConfigPara : public CPerRecord<CLogConfigPara> {
    public:
        CLogConfigPara();
        int BindSelect(CPerSelect &helper);
        int PerBind(CDBReader &reader);

        CPerColumn<COrxString> m_strLogTypeName;
        CPerColumn<int> m_nMaxFileSize;
        CPerColumn<int> m_nMaxBackupIndex;
        CPerColumn<int> m_nBufferedIoGrade;
        CPerColumn<int> m_nBufferSize;
        CPerColumn<int> m_nLogGrade;
    };

    // The rows for this node type (or every type) and this node id (or every id).
    class CLogConfigParaCriterion : public CSelectCriterion {
    public:
        CLogConfigParaCriterion();
        void ApplyTo(CPerSelect &helper) override;

    private:
        int m_nNodeType;
        int m_nNodeID;
        int m_nEvery;
    };

    COrxConfigureManager();
    ~COrxConfigureManager() override;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

    // MAX_FILE_SIZE in MiB to bytes: 20 MiB when the 32-bit product is 0 or negative.
    static uint32_t MaxFileSizeBytes(int mib);

private:
    void ApplyLogConfig();
    int HandleConfigChange(CConfigureChangeMessage *change);

    CPerCollection<CLogConfigPara> *m_pLogConfigs; // null until OnInit
};

class ORX_API COrxConfigureManagerFactory : public IOrxServiceFactory {
public:
    COrxConfigureManagerFactory() : m_bCreated(false) {}
    COrxService *CreateOrxService() override;
    // True once the container has asked for the manager (whatever its OnInit gave).
    bool IsCreated() const { return m_bCreated; }

private:
    bool m_bCreated;
};

#endif
