// The OOB control side-channel layer.
#include "net/oobc/Oobc.h"

#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

const char kName[] = "oobc";
const char kNewOwner[] = "New for oobc";
const char kDoneOwner[] = "oobc done";
const char kSendFailedOwner[] = "oobc Failed to send down pnew";
const char kQueueFullOwner[] = "oobc queue full";

const ParamDefinition kParams[] = {
    {"block_size", ParamValue::Integer(256)},
};
const ParamDefinition kCounters[] = {
    {"dummy", ParamValue::Integer(0)},
};

constexpr uint16_t kAddressBit = 0x8000;
constexpr uint32_t kLastDataByte = MssgBuf::kDataSize - 1;
constexpr uint32_t kCopiedFlags = MssgBuf::kFlagClearText | MssgBuf::kFlagForceToGo;

// Sets *in to true for the life of the guard.
class Within {
public:
    explicit Within(bool* in) : m_in(in), m_was(*in) { *in = true; }
    ~Within() { *m_in = m_was; }
    Within(const Within&) = delete;
    Within& operator=(const Within&) = delete;

private:
    bool* m_in;
    bool m_was;
};

int OobcHandler(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<oobc*>(context)->Command(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace

oobc::oobc(Timer::Manager* timers)
    : Protocol(string(kName, false)), OpportunisticSending::Manager(kName),
      m_params(1, m_param_values, kParams), m_counters(1, m_counter_values, kCounters)
{
    m_params.Reset();
    m_counters.Reset();
    m_sar.SetUpper(this);
    m_sar.SetLower(this);
    m_sar.SetManager(timers);
}

oobc::~oobc()
{
    m_sar.Deactivate();
}

bool oobc::PrependLength(MssgBuf* buf)
{
    uint32_t length = buf->m_length;
    uint8_t* prefix = buf->InsertHeader(kLengthBytes);
    if (!prefix)
        return false;
    StoreBe16(prefix, uint16_t(length));
    return true;
}

void oobc::RemoveLength(MssgBuf* buf, uint32_t key)
{
    buf->RemoveHeader(kLengthBytes);
    buf->m_key = key;
}

// Wraps the message into a new frame and sends or queues it by the message's key; the
// message is released whatever happens to the frame.
bool oobc::SendFrame(MssgBuf* message)
{
    MssgBuf* frame = MssgBuf::Allocate(kNewOwner, MssgBuf::kDefaultHeadroom);
    if (frame) {
        // The control word (frame bytes 2 to 5) on a 4-byte boundary.
        uint32_t offset = frame->m_offset + (4 - frame->m_offset % 4) % 4 + 2;
        if (offset <= kLastDataByte)
            frame->m_offset = offset;
        frame->m_flags |= message->m_flags & kCopiedFlags;
        uint8_t* header = frame->AddTrailer(kHeaderBytes);
        uint8_t* body = header ? frame->AddTrailer(message->m_length) : nullptr;
        if (!body) {
            MssgBuf::Release(frame, kSendFailedOwner);
        } else {
            StoreBe16(header, uint16_t(m_hdlc_address | kAddressBit));
            StoreBe32(header + 2, kControlWord);
            memcpy(body, message->Data(), message->m_length);
            if (message->m_key == kKeySend) {
                if (!Protocol::PushDown(frame))
                    MssgBuf::Release(frame, kSendFailedOwner);
            } else if (!Enqueue(frame)) {
                MssgBuf::Release(frame, kQueueFullOwner);
            }
        }
    }
    MssgBuf::Release(message, kDoneOwner);
    return true;
}

bool oobc::PushDown(MssgBuf* buf)
{
    uint32_t key = buf->m_key;
    if (key == kKeySend || key == kKeyQueue)
        return SendFrame(buf);
    if (key != kKeySegment)
        return Protocol::PushDown(buf);
    if (!PrependLength(buf))
        return false;
    buf->m_key = kKeySend;
    if (m_sar.PushDown(buf))
        return true;
    RemoveLength(buf, key);
    return false;
}

bool oobc::SendSegmented(MssgBuf* buf)
{
    uint32_t key = buf->m_key;
    if (!PrependLength(buf))
        return false;
    long size = m_sar.GetParam(SAR::Layer::kTxSegmentSize);
    uint32_t per_segment = size < 1 ? 1u : uint32_t(size);
    uint32_t segments = (buf->m_length + per_segment - 1) / per_segment;
    if (uint32_t(GetFreeDepth()) < segments) {
        RemoveLength(buf, key);
        return false;
    }
    buf->m_key = kKeyQueue;
    if (m_sar.PushDown(buf))
        return true;
    RemoveLength(buf, key);
    return false;
}

bool oobc::PushUp(MssgBuf* buf)
{
    if (!m_in_reassembly && buf->m_length >= kHeaderBytes &&
        IsSideChannelWord(LoadBe32(buf->Data() + 2))) {
        buf->m_key = kKeySegment;
        buf->RemoveHeader(kHeaderBytes);
        Within reassembly(&m_in_reassembly);
        return m_sar.PushUp(buf);
    }
    if (buf->m_key == kKeySegment) {
        if (buf->m_length < kLengthBytes)
            return false;
        uint32_t length = LoadBe16(buf->Data());
        buf->RemoveHeader(kLengthBytes);
        if (length < buf->m_length)
            buf->m_length = length;
    }
    // What goes up from here is no longer inside the reassembler's hand-up.
    bool was = m_in_reassembly;
    m_in_reassembly = false;
    bool taken = Protocol::PushUp(buf);
    m_in_reassembly = was;
    return taken;
}

bool oobc::Reload(const Group* group, uint32_t frame_size)
{
    Manager::Reload(group);
    m_params.Reset();
    if (group)
        m_params.Load(group);
    SAR::Layer& sar = m_sar;
    sar.GetParams().Reset();
    sar.SetParam(SAR::Layer::kRxPassthru, 0);
    sar.SetParam(SAR::Layer::kTxPassthru, 0);
    long frame = frame_size ? long(frame_size) : m_params.GetWord(0);
    sar.SetParam(SAR::Layer::kTxSegmentSize, frame - long(kSegmentOverhead));
    return sar.StartTimer();
}

void oobc::Command(Console::Session* session, int argc, const char* const* argv)
{
    if (!session || !session->RequireCSP())
        return;
    const char* word = argc > 0 ? argv[0] : "help";
    if (strcmp(word, "sar") == 0)
        SarCommand(session, argc - 1, argv + 1);
    else if (strcmp(word, "hdlc") == 0)
        HdlcCommand(session, argc - 1, argv + 1);
    else if (strcmp(word, "help") != 0)
        LayerCommand(session, argc, argv);
    else
        session->Printf("usage:\n stats|params|sar\n");
}

void oobc::SarCommand(Console::Session* session, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0)
        m_sar.GetStats().Command(session, argc - 1, argv + 1);
    else if (strcmp(word, "params") == 0)
        m_sar.GetParams().Command(session, argc - 1, argv + 1);
    else
        session->Printf("Usage: stats|params\n");
}

void oobc::HdlcCommand(Console::Session* session, int argc, const char* const* argv)
{
    if (argc == 0) {
        session->Printf("HDLC Address: 0x%04X\n", unsigned(m_hdlc_address));
    } else if (argc >= 2 && strcmp(argv[0], "set") == 0) {
        uint16_t address = uint16_t(strtoul(argv[1], nullptr, 0));
        session->Printf("Changing HDLC Address: 0x%04X to 0x%04X\n", unsigned(m_hdlc_address),
                        unsigned(address));
        m_hdlc_address = address;
    } else {
        session->Printf("oobc hdlc subcommand:\nShow HDLC address:  oobc hdlc\n"
                        "Change HDLC address: oobc hdlc set 0x1234\n");
    }
}

void oobc::LayerCommand(Console::Session* session, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0)
        m_counters.Command(session, argc - 1, argv + 1);
    else if (strcmp(word, "params") == 0)
        m_params.Command(session, argc - 1, argv + 1);
    else
        session->Printf("Usage: stats|params\n");
}

Console::Command* RegisterOobcConsole(oobc* layer)
{
    return Console::AddCommand(Console::kMaskAdmin, OobcHandler, layer, "oobc",
                               "OOBC layer stats and params", true);
}

}  // namespace Corvane
