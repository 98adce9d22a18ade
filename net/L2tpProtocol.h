// L2tpProtocol ("L2tpProtocol"), the L2TP handler of the IPv4 demultiplexer: it compresses
// the payload of L2TP packets (IPv4 protocol 115) on their way to the satellite and restores
// it on the way back, passing them to the demultiplexer's own neighbours.
//
// The first 40 bytes stay as they are both ways: the link prefix, a 20-byte IPv4 header
// (keeping the plain packet's total length and checksum) and the first 16 bytes of the L2TP
// header. Behind them, over the satellite: the 2-byte compression header and the payload,
// zlib-compressed (algorithm 1) or plain (0). Fragments coming up are not decompressed.
//
// passthru (group "L2TP", default 1) carries packets unchanged both ways; when the group is
// absent the switch keeps its value. Every drop releases the buffer and reports it taken;
// only a compressed packet that the lower layer refuses (or with no lower layer) is handed
// back. The compressor's console is "l2tp_compress". Event-loop thread only.
#pragma once

#include "config/ParamSet.h"
#include "net/CompressionLayer.h"
#include "net/core/Protocol.h"

namespace Corvane {

class Options;

class L2tpProtocol : public ::Protocol {
public:
    static constexpr uint32_t kKeptBytes = 40;

    L2tpProtocol();

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;
    // Defaults; with a group "L2TP" its values and the passthru switch; the compressor's
    // reload. True.
    virtual bool Reload(Options* options);

    bool IsPassthru() const { return m_passthru; }
    L2TPCompressionLayer& GetCompression() { return m_compression; }
    ParamSet& GetParams() { return m_params; }

private:
    ParamSet m_params;
    ParamValue m_param_values[1];
    L2TPCompressionLayer m_compression;
    bool m_passthru = true;
};

}  // namespace Corvane
