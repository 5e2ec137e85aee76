// The capture chain's way to the process's RTC service.
#include <new>

#include "qvf/plugin/rtcsvc/rtcsvc.h"
#include "qvf/plugin_api/capture_chain_services.h"

namespace {

// A thin forwarder that borrows the service pointer; destroying a face leaves the service running.
class CRtcFace : public IChainRtc {
public:
    explicit CRtcFace(CRtcsvc *rtc) : m_pRtc(rtc) {}
    IOrxTask *Task() override { return m_pRtc; }
    void SetCaptureActived(bool active, int chainId) override { m_pRtc->SetCaptureActived(active, chainId); }
    bool IsCaptureActived(int chainId) const override { return m_pRtc->IsCaptureActived(chainId); }

private:
    CRtcsvc *m_pRtc;
};

} // namespace

IChainRtc *QvfGetChainRtc()
{
    CRtcsvc *rtc = CRtcsvc::GetInstance();
    // Each call allocates a fresh face that is not kept here; null means no service or no memory.
    return rtc ? new (std::nothrow) CRtcFace(rtc) : nullptr;
}
