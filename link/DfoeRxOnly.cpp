// The receive-only records of the features exchange on the remote.
#include "link/DfoeRxOnly.h"

#include <cstdlib>
#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "link/mcastfilter/McastFilter.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kOwner[] = "DfoeRxOnly::ProcessRxOnlyMessage";
const uint32_t kLinkHeader = 6;
const uint32_t kPrefix = 5;  // byte not read, DID
const uint32_t kRecord = 5;  // option, base, bitmap

const ParamDefinition kStats[DfoeRxOnly::kStatCount] = {
    {"packets_received", ParamValue::Integer(0)},
    {"packets_rejected", ParamValue::Integer(0)},
    {"packets_errors", ParamValue::Integer(0)},
};

}  // namespace

DfoeRxOnly::DfoeRxOnly(const char* name, uint32_t own_did)
    : m_stats(kStatCount, m_stat_values, kStats), m_name(name), m_own_did(own_did)
{
    m_stats.Reset();
}

DfoeRxOnly::~DfoeRxOnly() = default;

bool DfoeRxOnly::ProcessRxOnlyMessage(MssgBuf* buf)
{
    if (!buf)
        return true;
    Process(buf);
    MssgBuf::Release(buf, kOwner);
    return true;
}

void DfoeRxOnly::Process(MssgBuf* buf)
{
    if (!buf->RemoveHeader(kLinkHeader)) {
        PrintLevel(1, "DfoeRxOnly::ProcessRxOnlyMessage() -- failed to RemoveHeader: LLHeader\n");
        m_stats.Increment(kPacketsErrors);
        return;
    }
    if (buf->m_length < kPrefix) {
        PrintLevel(1,
                   "DfoeRxOnly::ProcessRxOnlyMessage() -- failed to RemoveHeader: DfoeRxOnlyMsg\n");
        m_stats.Increment(kPacketsErrors);
        return;
    }
    const uint32_t did = LoadBe32(buf->Data() + 1);
    if (did != m_own_did) {
        TracePrintf(this, 9, "DFOE RX-ONLY -- Rejected: DID=%u\n", did);
        m_stats.Increment(kPacketsRejected);
        return;
    }
    buf->RemoveHeader(kPrefix);
    while (buf->m_length > 0) {
        const uint8_t* p = buf->Data();
        if (p[0] != 0) {
            PrintLevel(1,
                       "DfoeRxOnly::ProcessRxOnlyMessage() -- encountered unknown Rx-Only "
                       "option: %d\n",
                       p[0]);
            break;
        }
        if (buf->m_length < kRecord) {
            PrintLevel(1, "DfoeRxOnly::ProcessRxOnlyMessage() -- invalid message size: "
                          "DfoeRxOnlyMulticast\n");
            m_stats.Increment(kPacketsErrors);
            return;
        }
        const uint16_t base = LoadBe16(p + 1);
        const uint16_t bitmap = LoadBe16(p + 3);
        TracePrintf(this, 7, "DFOE RX-ONLY -- Received: DID=%u Base=0x%04x Bitmap=0x%04x\n",
                    m_own_did, base, bitmap);
        if (m_filter)
            m_filter->UpdateMcastConfig(base, bitmap);
        buf->RemoveHeader(kRecord);
    }
    m_stats.Increment(kPacketsReceived);
}

void DfoeRxOnly::RejectInNetwork()
{
    TracePrintf(this, 9, "DFOE RX-ONLY -- Rejected: Remote already in network\n");
    m_stats.Increment(kPacketsRejected);
}

void DfoeRxOnly::Command(Writable* out, int argc, char** argv)
{
    if (!out)
        return;
    if (argc >= 1 && std::strcmp(argv[0], "stats") == 0) {
        m_stats.Command(out, argc - 1, argv + 1);
        return;
    }
    if (argc == 2 && std::strcmp(argv[0], "debug") == 0) {
        if (std::strcmp(argv[1], "off") == 0) {
            out->Printf("Quenching %s Debug output\n", m_name.Text());
            RemoveMember(out);
            return;
        }
        const int level = std::strcmp(argv[1], "on") == 0
                              ? 3
                              : static_cast<int>(std::strtol(argv[1], nullptr, 10));
        out->Printf("Enabling %s Debug output (DebugLevel:%d)\n", m_name.Text(), level);
        AddMember(level, out);
        return;
    }
    out->Printf("Usage: stats|debug [on|off|level]\n");
}

int DfoeRxOnlyConsoleCommand(void* context, Console::Session* session, int argc, char** argv)
{
    DfoeRxOnly* handler = static_cast<DfoeRxOnly*>(context);
    if (handler && session && argc >= 1 && session->RequireCSP())
        handler->Command(session, argc - 1, argv + 1);
    return 0;
}

Console::Command* RegisterDfoeRxOnlyConsole(DfoeRxOnly* handler)
{
    return Console::AddCommand(Console::kMaskAdmin, DfoeRxOnlyConsoleCommand, handler, "dfoerxonly",
                        "Rx-Only Dynamic Features and Options exchange", false);
}

}  // namespace Corvane
