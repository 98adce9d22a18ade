// Packet field processors: the one object per packet field (predicate id 0 to 12) that reads
// the field out of a packet buffer (Extract) and tests the value it read against an interval
// (Evaluate) or against the branches of a rule set tree node (GetChild). A processor also
// reads its field's predicate from a rule's option group (Reload).
//
// Where the fields are: the data of a buffer starts with the 4-byte link prefix (16-bit tag:
// VLAN id in bits 11-0; 16-bit ethertype), the IP header follows at data + 4. Multi-byte
// fields are big-endian and read byte by byte. A processor never reads past the buffer's
// data: bytes beyond it read as 0, and the IPv6 extension-header walk ends there too. So a
// short packet still has a value for every field, and Extract fails only where a field is
// absent by its protocol: the general port processors for a protocol other than TCP and
// UDP, the IPv6 processors for a packet that is not IPv6, and the IPv6 TCP/UDP port
// processors when the walk finds no such header.
//
// Calling order on one packet: Extract, then any number of Evaluate or GetChild on the same
// processor, which use the stored value. The processors are shared singletons (see
// ProcessorTable); main thread only.
#pragma once

#include <cstdint>

#include "qos/classifier/Interval.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"
#include "runtime/UInt128.h"

namespace Corvane {

struct MssgBuf;
class Group;
class Rule;
class RuleSetTree;
class Writable;

// Predicate ids: the packet fields that rules test.
enum PredicateId {
    kPredSrcIPv4 = 0,
    kPredDestIPv4 = 1,
    kPredSrcIPv6 = 2,
    kPredDestIPv6 = 3,
    kPredSrcPort = 4,
    kPredDestPort = 5,
    kPredProtocol = 6,
    kPredDscp = 7,
    kPredTos = 8,
    kPredPrecedence = 9,
    kPredVlanId = 10,
    kPredIsMesh = 11,
    kPredIsIPv6 = 12,
    kPredicateCount = 13,
};

constexpr int kProtocolTcp = 6;
constexpr int kProtocolUdp = 17;

class MssgProcessor {
public:
    virtual ~MssgProcessor();

    // Reads the field into the processor's value; false when the packet has no such field.
    virtual bool Extract(const MssgBuf* buf) = 0;
    // Whether the value read last lies in the interval; the buffer is not looked at.
    virtual bool Evaluate(const MssgBuf* buf, const IntervalIntf* interval) = 0;
    // The option key of the predicate ("DEST_PORT").
    virtual const char* GetName() const = 0;
    // The class name, "(Fast)" appended for a fast variant.
    virtual string GetTraceName() const;
    // The branch of the node whose interval holds the value read last, or null.
    virtual RuleSetTree* GetChild(const RuleSetTree* node) const = 0;
    virtual int GetPredicateId() const = 0;
    // Whether a value given in a rule lies in the field's range.
    virtual bool InRange(uint32_t value) const;
    // Which exact-value index a fast variant's GetChild reads (plain processors: none).
    enum FastIndexKind { kNoFastIndex = 0, kHashIndex = 1, kDirectIndex = 2 };
    virtual int GetFastIndexKind() const { return kNoFastIndex; }

    int GetValueKind() const { return m_value_kind; }
    uint32_t Lowest() const { return m_lowest; }
    uint32_t Highest() const { return m_highest; }
    // The value operations given to the 32-bit intervals parsed for this field; null for
    // the IPv6 address processors.
    const UInt32* ValueOps() const { return m_value_ops; }

    // Reads the predicate keyed GetName from the rule's option group into the rule. An
    // absent key leaves the field unconstrained (true). Messages at level 0: "Rule is not
    // well defined" (false for a missing operator or item list; true, nothing added, for a
    // mask of the wrong kind), "syntax error in loop <key>" (false).
    bool Reload(Rule* rule, const Group* group);
    // Joins (on) or leaves the processor's trace set at level 5 and tells the writer; true
    // at once when the membership already is as asked. Otherwise the result is on.
    bool SetMemberTrace(Writable* writer, bool on);

    MemberSet& Trace() const { return m_trace; }

protected:
    MssgProcessor(const char* trace_name, int kind, uint32_t lowest, uint32_t highest,
                  const UInt32* value_ops);

    int m_value_kind;
    uint32_t m_lowest;
    uint32_t m_highest;
    const UInt32* m_value_ops;
    string m_trace_name;
    mutable MemberSet m_trace;  // written by the const GetChild too
};

// Every field with a 32-bit value.
class IntProcessor : public MssgProcessor {
public:
    bool Evaluate(const MssgBuf* buf, const IntervalIntf* interval) override;
    RuleSetTree* GetChild(const RuleSetTree* node) const override;
    bool InRange(uint32_t value) const override;
    const char* GetName() const override { return m_name; }
    int GetPredicateId() const override { return m_predicate; }

    uint32_t Value() const { return m_value; }

protected:
    IntProcessor(const char* trace_name, int predicate, const char* name, uint32_t lowest,
                 uint32_t highest, int kind);
    // For the address processors, which print dotted addresses.
    IntProcessor(const char* trace_name, int predicate, const char* name, const UInt32* ops);

    uint32_t m_value;

private:
    int m_predicate;
    const char* m_name;
    UInt32 m_own_ops;
};

// The IPv6 source and destination addresses.
class IPv6AddrProcessor : public MssgProcessor {
public:
    // False for a 32-bit interval (an IPv4 predicate on an IPv6 packet).
    bool Evaluate(const MssgBuf* buf, const IntervalIntf* interval) override;
    RuleSetTree* GetChild(const RuleSetTree* node) const override;
    const char* GetName() const override { return m_name; }
    int GetPredicateId() const override { return m_predicate; }

    const UInt128& Value() const { return m_value; }

protected:
    IPv6AddrProcessor(const char* trace_name, int predicate, const char* name);

    UInt128 m_value;

private:
    int m_predicate;
    const char* m_name;
};

// A processor whose GetChild reads a node's exact-value index: the hash (T uint32_t) or the
// direct table indexed by the value's low byte (T uint8_t).
template <typename P, typename T>
class FastMssgProcessor : public P {
public:
    string GetTraceName() const override;
    int GetFastIndexKind() const override;
    RuleSetTree* GetChild(const RuleSetTree* node) const override;
};

// --- The processors of the fields --------------------------------------------------------

// IPv4 addresses: bytes 12-15 and 16-19 of the IPv4 header.
class IPv4SrcAddrProcessor : public IntProcessor {
public:
    IPv4SrcAddrProcessor();
    bool Extract(const MssgBuf* buf) override;
};
class IPv4DestAddrProcessor : public IntProcessor {
public:
    IPv4DestAddrProcessor();
    bool Extract(const MssgBuf* buf) override;
};

// IPv6 addresses: 16 bytes at IP + 8 (IP + 24); for a packet that is not IPv6, the IPv4
// address as the low half.
class IPv6SrcAddrProcessor : public IPv6AddrProcessor {
public:
    IPv6SrcAddrProcessor();
    bool Extract(const MssgBuf* buf) override;
};
class IPv6DestAddrProcessor : public IPv6AddrProcessor {
public:
    IPv6DestAddrProcessor();
    bool Extract(const MssgBuf* buf) override;
};

// Ports behind the IPv4 header (IHL x 4): only for protocols 6 and 17.
class IPv4SrcPortProcessor : public IntProcessor {
public:
    IPv4SrcPortProcessor() : IPv4SrcPortProcessor("IPv4SrcPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4SrcPortProcessor(const char* trace_name);
};
class IPv4DestPortProcessor : public IntProcessor {
public:
    IPv4DestPortProcessor() : IPv4DestPortProcessor("IPv4DestPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4DestPortProcessor(const char* trace_name);
};
// The same without looking at the protocol byte (used where the tree fixed the protocol).
class IPv4TcpSrcPortProcessor : public IPv4SrcPortProcessor {
public:
    IPv4TcpSrcPortProcessor() : IPv4SrcPortProcessor("IPv4TcpSrcPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4TcpSrcPortProcessor(const char* trace_name) : IPv4SrcPortProcessor(trace_name) {}
};
class IPv4UdpSrcPortProcessor : public IPv4SrcPortProcessor {
public:
    IPv4UdpSrcPortProcessor() : IPv4SrcPortProcessor("IPv4UdpSrcPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4UdpSrcPortProcessor(const char* trace_name) : IPv4SrcPortProcessor(trace_name) {}
};
class IPv4TcpDestPortProcessor : public IPv4DestPortProcessor {
public:
    IPv4TcpDestPortProcessor() : IPv4DestPortProcessor("IPv4TcpDestPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4TcpDestPortProcessor(const char* trace_name) : IPv4DestPortProcessor(trace_name) {}
};
class IPv4UdpDestPortProcessor : public IPv4DestPortProcessor {
public:
    IPv4UdpDestPortProcessor() : IPv4DestPortProcessor("IPv4UdpDestPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4UdpDestPortProcessor(const char* trace_name) : IPv4DestPortProcessor(trace_name) {}
};

// IPv6 ports: the TCP or UDP header right behind the fixed header (next header 6 or 17).
class IPv6SrcPortProcessor : public IPv4SrcPortProcessor {
public:
    IPv6SrcPortProcessor() : IPv4SrcPortProcessor("IPv6SrcPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
class IPv6DestPortProcessor : public IPv4DestPortProcessor {
public:
    IPv6DestPortProcessor() : IPv4DestPortProcessor("IPv6DestPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
// IPv6 ports of the TCP or UDP header that the extension-header walk finds.
class IPv6TcpSrcPortProcessor : public IPv4TcpSrcPortProcessor {
public:
    IPv6TcpSrcPortProcessor() : IPv4TcpSrcPortProcessor("IPv6TcpSrcPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
class IPv6UdpSrcPortProcessor : public IPv4UdpSrcPortProcessor {
public:
    IPv6UdpSrcPortProcessor() : IPv4UdpSrcPortProcessor("IPv6UdpSrcPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
class IPv6TcpDestPortProcessor : public IPv4TcpDestPortProcessor {
public:
    IPv6TcpDestPortProcessor() : IPv4TcpDestPortProcessor("IPv6TcpDestPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
class IPv6UdpDestPortProcessor : public IPv4UdpDestPortProcessor {
public:
    IPv6UdpDestPortProcessor() : IPv4UdpDestPortProcessor("IPv6UdpDestPortProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};

// Protocol, DSCP, TOS bits and precedence of the IPv4 header (byte 9, TOS byte 1).
class IPv4ProtocolProcessor : public IntProcessor {
public:
    IPv4ProtocolProcessor() : IPv4ProtocolProcessor("IPv4ProtocolProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4ProtocolProcessor(const char* trace_name);
};
class IPv4DscpProcessor : public IntProcessor {
public:
    IPv4DscpProcessor() : IPv4DscpProcessor("IPv4DscpProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4DscpProcessor(const char* trace_name);
};
class IPv4TosProcessor : public IntProcessor {
public:
    IPv4TosProcessor() : IPv4TosProcessor("IPv4TosProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4TosProcessor(const char* trace_name);
};
class IPv4PrecedenceProcessor : public IntProcessor {
public:
    IPv4PrecedenceProcessor() : IPv4PrecedenceProcessor("IPv4PrecedenceProcessor") {}
    bool Extract(const MssgBuf* buf) override;

protected:
    explicit IPv4PrecedenceProcessor(const char* trace_name);
};

// The same fields of the IPv6 header (next header; traffic class).
class IPv6ProtocolProcessor : public IPv4ProtocolProcessor {
public:
    IPv6ProtocolProcessor() : IPv4ProtocolProcessor("IPv6ProtocolProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
class IPv6DscpProcessor : public IPv4DscpProcessor {
public:
    IPv6DscpProcessor() : IPv4DscpProcessor("IPv6DscpProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
class IPv6TosProcessor : public IPv4TosProcessor {
public:
    IPv6TosProcessor() : IPv4TosProcessor("IPv6TosProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};
class IPv6PrecedenceProcessor : public IPv4PrecedenceProcessor {
public:
    IPv6PrecedenceProcessor() : IPv4PrecedenceProcessor("IPv6PrecedenceProcessor") {}
    bool Extract(const MssgBuf* buf) override;
};

// The link prefix tag's low 12 bits.
class VlanIdProcessor : public IntProcessor {
public:
    VlanIdProcessor();
    bool Extract(const MssgBuf* buf) override;
};
// 1 when the buffer's distributor key is not 0.
class MeshProcessor : public IntProcessor {
public:
    MeshProcessor();
    bool Extract(const MssgBuf* buf) override;
};
// 1 when the IP version nibble is 6.
class IsIPv6Processor : public IntProcessor {
public:
    IsIPv6Processor();
    bool Extract(const MssgBuf* buf) override;
};

}  // namespace Corvane
