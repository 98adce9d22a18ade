// Fuzzes the remote transmit side: two remote distributors (VR 0 and 1) above the pull
// engine, the opportunistic-sending manager with a control requester and the statistics
// reporter. A stream of operations pushes packets into the distributors and the engine,
// pulls with any VR id, ticks, reloads the engine from option text made of the input,
// calls the engine's setters with any value and runs console words through the three
// dispatchers. Every buffer must come back: after the teardown the pool holds what it held.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "net/core/Mux.h"
#include "qos/PullEngine.h"
#include "qos/QoSDispatch.h"
#include "qos/SLStatsReporter.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "runtime/Timer.h"
#include "runtime/Writable.h"
#include "runtime/test/FakeTick.h"

using namespace Corvane;

namespace {

class Discard : public Writable {
public:
    int write(const char*, int len) override { return len; }
};

class QuietTimers : public Timer::Manager {
public:
    QuietTimers() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

class Below : public Protocol {
public:
    Below() : Protocol(string("below")) {}
    bool PushDown(MssgBuf* buf) override
    {
        if (refuse)
            return false;
        MssgBuf::Release(buf, "below");
        return true;
    }
    bool refuse = false;
};

class Control : public OpportunisticSending::Requester {
public:
    explicit Control(OpportunisticSending::Manager* m) : Requester("control", m)
    {
        m->AddRequester(this);
    }
    MssgBuf* CreateMessage(int32_t) override
    {
        MssgBuf* buf = MssgBuf::Allocate("control", 32);
        if (buf && size)
            buf->AddTrailer(size);
        if (again)
            RequestActive();
        return buf;
    }
    int GetDemand(int32_t) override { return 1; }
    uint32_t size = 10;
    bool again = false;
};

const char* const kWords[] = {
    "params", "gparams", "stats", "gstats", "status", "gstatus", "alloc", "NMSGQoSstats",
    "debug", "off", "5", "reset", "opmgr", "vr", "*", "0", "1", "300", "-1", "requester",
    "list", "control", "SL_STATS_REPORTER", "op_stats", "proxy_stats", "trace", "active",
    "demand", "chop", "assembler", "pkt_id_mgr", "sl", "dumpb", "up", "down", "->", "x",
    "show", "set", "num_pulldown", "40", "warning",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

const char* const kKeys[] = {
    "local_qos_control", "demand_request_vrid", "pushdown_restricted", "cross_share_enabled",
    "max_num_share_try", "stats_flush_timeout", "flush_frame_factor", "max_bps", "cir_bps",
    "is_mesh", "devoted_inroute_id", "priority",
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

std::string OptionsFrom(FuzzReader& in)
{
    std::string text = "[PULL_ENGINE]\n";
    const int keys = in.U8() % 6;
    for (int i = 0; i < keys; ++i)
        text += std::string(kKeys[in.U8() % kKeyCount]) + " = " + std::to_string(in.I32() % 400) +
                "\n";
    const int vrs = in.U8() % 4;
    for (int i = 0; i < vrs; ++i) {
        text += "[UPSTREAM_VR_" + std::to_string(i) + "]\n";
        if (in.U8() % 8)
            text += "virtual_remote_id = " + std::to_string(int(in.U8()) - 8) + "\n";
        if (in.U8() % 2)
            text += std::string(kKeys[in.U8() % kKeyCount]) + " = " +
                    std::to_string(in.I32() % 100000) + "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SilenceLogs(), true);
    (void)quiet;
    const uint32_t before = BuffersInUse();
    FuzzReader in(data, size);
    Discard sink;
    {
        FakeTick clock(1000);
        QuietTimers timers;
        QoS::Distributor::PacketIdMgr ids;
        MUX::Distributor::Down down;
        MUX::Distributor::Up up;
        Below below;
        OpportunisticSending::Manager manager("opmgr");
        QoS::PullEngine engine(&manager);
        SLStatsReporter reporter(&manager, &timers);
        Control control(&manager);
        std::vector<std::unique_ptr<QoS::Distributor::Core>> cores;
        Options base;
        base.Parse("[UPSTREAM_VR_0]\nvirtual_remote_id = 0\n[UPSTREAM_VR_1]\n"
                   "virtual_remote_id = 1\n[SERVICE_LEVEL_1]\nvirtual_remote_id = 1\n"
                   "service_level_id = 0\n[SERVICE_LEVEL_2]\nvirtual_remote_id = 0\n"
                   "service_level_id = 0\n[NMS]\nsl_stats_report_enabled = 1\n"
                   "fastest_sl_stats_report_interval_sec = 1\n"
                   "slowest_sl_stats_report_interval_sec = 2\nslowest_grace_period_timeout = 300\n",
                   true);
        for (uint32_t vr : {0u, 1u}) {
            cores.push_back(std::make_unique<QoS::Distributor::Core>(
                &ids, QoS::Distributor::Core::kRemoteDistributor, vr, false));
            QoS::Distributor::Core* core = cores.back().get();
            core->SetTimerManager(&timers);
            core->SetUpper(&down);
            core->SetLower(&up);
            core->Reload(&base);
            core->SetPayloadSize(100);
            down.AddMapping(uint16_t(vr), core);
            up.AddMapping(uint16_t(vr), core);
            reporter.AddSource(core);
        }
        up.SetLower(&engine);
        engine.SetUpper(&up);
        engine.SetLower(&below);
        engine.SetManager(&timers);
        engine.Reload(&base, "UPSTREAM_VR", "UPSTREAM_PR_QOS");
        engine.SetDefaultVR(0);
        manager.AddRequester(&reporter);
        reporter.SetHDLCAddress(0x0123);
        reporter.Reload(base.FindGroup("NMS", false));
        uint32_t now = 0;

        int steps = 0;
        while (in.More() && steps++ < 300) {
            switch (in.U8() % 12) {
            case 0: {
                MssgBuf* buf = MssgBuf::Allocate("fuzz", 128);
                if (!buf)
                    break;
                buf->AddTrailer(1 + in.U8() * 6);
                buf->m_dist_key = in.U8() % 3;
                buf->m_vrid = buf->m_dist_key;
                buf->m_key = in.U8() % 3;
                buf->m_flags = in.U8() & 1;
                if (!down.PushDown(buf))
                    MssgBuf::Release(buf, "fuzz");
                break;
            }
            case 1: {
                MssgBuf* buf = MssgBuf::Allocate("fuzz", 128);
                if (!buf)
                    break;
                buf->AddTrailer(20);
                if (in.U8() % 2)
                    buf->m_flags |= MssgBuf::kFlagForceToGo;
                below.refuse = in.U8() % 4 == 0;
                if (!engine.PushDown(buf))
                    MssgBuf::Release(buf, "fuzz");
                break;
            }
            case 2: {
                PullRequest request = PullRequest::ForVr(uint16_t(in.U8() | (in.U8() % 3) << 8));
                request.SetInrouteId(in.U8() % 4);
                request.SetMeshPermit(in.U8() % 2);
                MssgBuf* buf = engine.PullDown(in.U8() % 8 ? &request : nullptr);
                if (buf)
                    MssgBuf::Release(buf, "fuzz");
                break;
            }
            case 3:
                clock.Advance(in.U8() * 40u);
                now = GetTick();
                timers.FireExpired();
                engine.Tick(now);
                for (auto& core : cores)
                    core->Tick(now);
                break;
            case 4: {
                Options options;
                if (options.Parse(OptionsFrom(in).c_str(), true))
                    engine.Reload(&options, in.U8() % 4 ? "UPSTREAM_VR" : nullptr,
                                  "UPSTREAM_PR_QOS");
                break;
            }
            case 5:
            case 6:
            case 7: {
                std::vector<const char*> words = {"cmd"};
                const int n = in.U8() % 6;
                for (int i = 0; i < n; ++i)
                    words.push_back(kWords[in.U8() % kWordCount]);
                const int target = in.U8() % 4;
                if (target == 0)
                    DispatchPullEngineCommand(&engine, &sink, int(words.size()), words.data());
                else if (target == 3)
                    DispatchClassifierCommand(nullptr, &sink, int(words.size()), words.data());
                else
                    DispatchDistributorCommand(cores[target - 1].get(), &sink, int(words.size()),
                                               words.data());
                break;
            }
            case 8:
                switch (in.U8() % 6) {
                case 0:
                    engine.SetTickFrames(in.U32() % 100000);
                    break;
                case 1:
                    engine.SetDefaultVR(int32_t(in.U8()) - 8 + (in.U8() % 2) * 300);
                    break;
                case 2:
                    engine.SetSlotSpan(int32_t(in.U8()) - 8);
                    break;
                case 3:
                    engine.SetShareDisabledByTimeplan(in.U8() % 2);
                    break;
                case 4:
                    engine.SetMaxSlots(int32_t(in.U8()) * 8 - 16);
                    break;
                default:
                    engine.ActivateVR(int32_t(in.U8()) - 8);
                    break;
                }
                break;
            case 9:
                control.size = in.U8() * 8;
                control.again = in.U8() % 2;
                if (in.U8() % 2)
                    control.RequestActive();
                else
                    control.RequestOpportunistic();
                break;
            case 10: {
                // The reporter asked directly, at any room.
                const int32_t room = int32_t(in.U8()) * 8 - 8;
                MssgBuf* buf = reporter.CreateMessage(room);
                if (buf)
                    MssgBuf::Release(buf, "fuzz");
                reporter.GetDemand(room);
                break;
            }
            default: {
                uint8_t a = 0, b = 0;
                int32_t rt = 0;
                engine.GetDemand(in.U8(), &a, &rt, &b);
                for (auto& core : cores)
                    core->GetDemand(in.U8() % 3, &a, &rt, &b);
                break;
            }
            }
            Check(engine.AllLayers().size() ==
                  engine.ActiveLayers().size() + engine.IdleLayers().size());
        }
        control.again = false;
        reporter.ClearSources();
        for (auto& core : cores)
            for (QoS::Distributor::ServiceLevel* level : core->GetActiveServiceLevels())
                level->ClearAll();
        engine.SetUpper(nullptr);
        while (MssgBuf* buf = manager.GetActiveMessage())
            MssgBuf::Release(buf, "fuzz");
    }
    Check(BuffersInUse() == before);
    return 0;
}
