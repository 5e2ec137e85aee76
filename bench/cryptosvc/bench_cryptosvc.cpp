// Frames of a 1080p call (I frames of 150 KB, P frames of 20 KB, Opus packets of 80 bytes)
// encrypted, and I frames decrypted, through the crypto-module service and the local software
// device, blocks of 4000 and 10000 bytes, the replies taken by a probe task that releases
// their output. Beside it, OpenSSL's AES-256-GCM sealing the same blocks with a fresh nonce
// each, in one loop in the same process. Bytes per second are the input frame's bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"

namespace {

enum { kSinkType = 15257, kSinkId = 92 };

struct Rig {
    Rig()
    {
        orx_test::TestNode();
        hooks.onMsg = [this](COrxMsg *m) {
            CCmMsgEncryptRsp rsp;  // 45440 has the same layout
            if (QVF_MSG::DecodeBinary(rsp, m->GetMessageBodyPtr(), static_cast<uint32_t>(m->GetBodyLen())) == 0 &&
                rsp.m_pData.m_ptr) {
                if (m->GetMsgType() == CCmMsgEncryptRsp::kMsgType) {
                    auto *b = static_cast<unsigned char *>(rsp.m_pData.m_ptr);
                    std::lock_guard<std::mutex> g(lock);
                    lastFrame.assign(b, b + rsp.m_nDataLen);
                }
                RcRelease(rsp.m_pData.m_ptr);
            }
            ++replies;
            return 0;
        };
        task = new orx_test::CProbeMqTask(&hooks);
        task->SetTaskType(kSinkType);
        CDispatcherCenter::LazyInstance()->RegistOrxTask(task, kSinkType, kSinkId, true);
        state = dir / "device.state";
        cmsim_enrol_user(state.c_str(), "alice", "pass-1234");
        svc.SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
        svc.SetTaskID(QVF_CRYPTO_MODULE_SERVICE_ID);
        svc.AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
        CCmMsgInitReq init;
        init.m_nDevType = 2;
        init.m_strUserId = "alice";
        init.m_strText = "pass-1234";
        init.m_strDevPath = state.c_str();
        init.m_nParam = 1;
        svc.OnOrxService(init, Addr());
        CCmMsgStartSessionReq start;
        start.m_nSessionId = 7;
        start.m_nNetworkMode = 2;
        start.m_nCallType = 2;
        svc.OnOrxService(start, Addr());
    }
    COrxMsgAddr Addr() const { return COrxMsgAddr(1831, 1, kSinkType, kSinkId); }
    void UseBlocks(uint32_t size)
    {
        if (svc.GetBlockSize() == size || size != 10000)
            return;
        CCmMsgCtrlReq ctrl;
        ctrl.m_nCtrlId = 4;  // the wake-up answer (2304) moves the block size to 10000
        svc.OnOrxService(ctrl, Addr());
    }
    // Waits until the probe has taken every reply sent so far.
    void Drain(long sent)
    {
        orx_test::WaitFor([&] { return replies.load() >= sent; });
    }

    orx_test::ProbeHooks hooks;
    orx_test::CProbeMqTask *task = nullptr;
    orxtest::TempDir dir;
    std::string state;
    CCryptosvc svc;
    std::atomic<long> replies{0};
    std::mutex lock;
    std::vector<unsigned char> lastFrame;
};

Rig &TheRig()
{
    static Rig *rig = new Rig;  // never freed: the probe task may run while the program ends
    return *rig;
}

void ServiceEncrypt(benchmark::State &st)
{
    Rig &rig = TheRig();
    const uint32_t block = static_cast<uint32_t>(st.range(1));
    if (block == 10000 && rig.svc.GetBlockSize() != 10000)
        rig.UseBlocks(10000);
    if (rig.svc.GetBlockSize() != block) {
        st.SkipWithError("block size cannot go back to 4000 in one device start");
        return;
    }
    std::vector<unsigned char> frame(static_cast<size_t>(st.range(0)), 0x5a);
    long sent = rig.replies.load();
    for (auto _ : st) {
        if (rig.svc.EncryptFrame(rig.svc.GetSession(7), 2, frame.data(), static_cast<unsigned>(frame.size()), 32,
                                 nullptr, 0, rig.Addr()) != 0) {
            st.SkipWithError("encrypt failed");
            return;
        }
        ++sent;
        if ((sent & 63) == 0)
            rig.Drain(sent - 32);  // keep the probe's queue short
    }
    rig.Drain(sent);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void ServiceDecrypt(benchmark::State &st)
{
    Rig &rig = TheRig();
    const uint32_t block = static_cast<uint32_t>(st.range(1));
    if (block == 10000 && rig.svc.GetBlockSize() != 10000)
        rig.UseBlocks(10000);
    if (rig.svc.GetBlockSize() != block) {
        st.SkipWithError("block size cannot go back to 4000 in one device start");
        return;
    }
    std::vector<unsigned char> frame(static_cast<size_t>(st.range(0)), 0x5a);
    long sent = rig.replies.load();
    rig.svc.EncryptFrame(rig.svc.GetSession(7), 2, frame.data(), static_cast<unsigned>(frame.size()), 0, nullptr, 0,
                         rig.Addr());
    rig.Drain(++sent);
    std::vector<unsigned char> sealed;
    {
        std::lock_guard<std::mutex> g(rig.lock);
        sealed = rig.lastFrame;
    }
    for (auto _ : st) {
        if (rig.svc.DecryptFrame(rig.svc.GetSession(7), 2, sealed.data(), static_cast<unsigned>(sealed.size()), 32,
                                 nullptr, 0, rig.Addr()) != 0) {
            st.SkipWithError("decrypt failed");
            return;
        }
        ++sent;
        if ((sent & 63) == 0)
            rig.Drain(sent - 32);
    }
    rig.Drain(sent);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// The peer: the same blocks sealed with AES-256-GCM, a fresh random nonce each, output into
// one buffer per frame.
void OpensslSeal(benchmark::State &st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    const size_t block = static_cast<size_t>(st.range(1));
    std::vector<unsigned char> frame(n, 0x5a), out(n + (n / block + 1) * 64);
    unsigned char key[32], nonce[12], tag[16];
    RAND_bytes(key, sizeof key);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : st) {
        size_t o = 0;
        for (size_t off = 0; off < n; off += block) {
            const int len = static_cast<int>(n - off < block ? n - off : block);
            int w = 0, f = 0;
            RAND_bytes(nonce, sizeof nonce);
            EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
            EVP_EncryptUpdate(ctx, out.data() + o, &w, frame.data() + off, len);
            EVP_EncryptFinal_ex(ctx, out.data() + o + w, &f);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
            o += static_cast<size_t>(w + f);
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// Frame sizes: Opus packet, P frame, I frame; block sizes 4000 then 10000 (the device's block
// size only grows within one start, so every 4000 case runs first).
void Args(benchmark::internal::Benchmark *b)
{
    for (int64_t size : {80, 20 * 1024, 150 * 1024})
        b->Args({size, 4000});
}
void Args10k(benchmark::internal::Benchmark *b)
{
    for (int64_t size : {80, 20 * 1024, 150 * 1024})
        b->Args({size, 10000});
}

BENCHMARK(OpensslSeal)->Apply(Args);
BENCHMARK(ServiceEncrypt)->Apply(Args)->UseRealTime();
BENCHMARK(ServiceDecrypt)->Apply(Args)->UseRealTime();
BENCHMARK(OpensslSeal)->Apply(Args10k);
BENCHMARK(ServiceEncrypt)->Apply(Args10k)->UseRealTime();
BENCHMARK(ServiceDecrypt)->Apply(Args10k)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
