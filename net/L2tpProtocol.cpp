// The L2TP payload compression handler.
#include "net/L2tpProtocol.h"

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

// Both directions set the first 40 bytes aside, run the compressor over the rest and put the saved
// bytes back in front, so the compressor works on the payload alone. A passthru switch skips all
// of this. Reload reads the switch and must run for a configured value to take effect.
const ParamDefinition kParams[] = {
    {"passthru", ParamValue::Integer(1)},
};

const char kDownOwner[] = "L2tpProtocol::PushDown";
const char kUpOwner[] = "L2tpProtocol::PushUp";
const char kCompressionOwner[] = "Compression";
constexpr uint32_t kPrefix = MssgBuf::kLinkPrefix;
// Counted from the start of the buffer, link prefix included.
constexpr uint32_t kFragmentField = kPrefix + 6;  // flags and fragment offset
constexpr uint16_t kFragmentBits = 0x3FFF;

bool Release(MssgBuf* buf, const char* owner)
{
    MssgBuf::Release(buf, owner);
    return true;
}

}  // namespace

L2tpProtocol::L2tpProtocol()
    : Protocol(string("L2tpProtocol", false)), m_params(1, m_param_values, kParams)
{
    m_params.Reset();
}

bool L2tpProtocol::Reload(Options* options)
{
    m_params.Reset();
    Group* group = options ? options->GetGroup("L2TP") : nullptr;
    if (group) {
        // The switch is read only when the group exists, so without one the parameter table shows
        // its default while m_passthru may differ.
        m_params.Load(group);
        m_passthru = m_params.GetWord(0) != 0;
    }
    m_compression.Reload();
    return true;
}

bool L2tpProtocol::PushDown(MssgBuf* buf)
{
    if (m_passthru)
        return Protocol::PushDown(buf) || Release(buf, kDownOwner);
    if (buf->m_length < kKeptBytes)
        return Release(buf, kDownOwner);
    uint8_t kept[kKeptBytes];
    // Saved before RemoveHeader, as the compressor rewrites the buffer from its new start.
    memcpy(kept, buf->Data(), kKeptBytes);
    buf->RemoveHeader(kKeptBytes);
    if (!m_compression.CompressMssg(buf))
        return Release(buf, kDownOwner);
    // A null result means no room in front for the 40 bytes, and the packet is dropped.
    uint8_t* start = buf->InsertHeader(kKeptBytes);
    if (!start)
        return Release(buf, kDownOwner);
    memcpy(start, kept, kKeptBytes);
    return Protocol::PushDown(buf);
}

bool L2tpProtocol::PushUp(MssgBuf* buf)
{
    if (!m_passthru) {
        const uint8_t* data = buf->Data();
        if (buf->m_length <= kPrefix || (data[kPrefix] >> 4) != 4)
            return Release(buf, kUpOwner);
        // A fragment carries only part of the compressed data and cannot be expanded alone, so it
        // goes up unchanged. A packet too short to hold the field counts as whole and then fails
        // the 40-byte test below.
        bool fragment = buf->m_length >= kFragmentField + 2 &&
                        (LoadBe16(data + kFragmentField) & kFragmentBits) != 0;
        if (!fragment) {
            if (buf->m_length < kKeptBytes)
                return Release(buf, kUpOwner);
            uint8_t kept[kKeptBytes];
            memcpy(kept, data, kKeptBytes);
            buf->RemoveHeader(kKeptBytes);
            if (!m_compression.DecompressMssg(buf))
                return Release(buf, kCompressionOwner);
            uint8_t* start = buf->InsertHeader(kKeptBytes);
            if (!start)
                return Release(buf, kUpOwner);
            memcpy(start, kept, kKeptBytes);
        }
    }
    return Protocol::PushUp(buf) || Release(buf, kUpOwner);
}

}  // namespace Corvane
