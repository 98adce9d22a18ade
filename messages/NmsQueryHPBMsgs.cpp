/*
 * Codes the NMS configuration query and its response, using one routine per message for both
 * directions. The response embeds the complete query it answers, and that query's kind, once
 * coded, selects what follows the status: a text, a text with lines, or a tree of networks,
 * inroutes and remotes. The response owns its tree and its lines; decoding replaces them, and the
 * destructors free the tree level by level. Equality walks the same structures in order, so two
 * responses match only if their lists have the same sequence.
 */
#include "messages/NmsQueryHPBMsgs.h"

#include <new>

#include "config/PVDID.h"
#include "runtime/Mem.h"

using Corvane::Dlist;
using Corvane::string;

NmsQueryHPBMsg::NmsQueryHPBMsg(int32_t kind, int32_t net_id, int32_t inroute_id, int32_t remote_did,
                               uint32_t timestamp)
    : MessageTimeStamp(kType, kVersion), m_query_type(kind), m_net_id(net_id),
      m_inroute_id(inroute_id), m_remote_did(remote_did)
{
    // The timestamp belongs to the base class, so it cannot be set in this class's initializer
    // list.
    m_timestamp = timestamp;
}

NmsQueryHPBMsg::NmsQueryHPBMsg(const void* body, uint32_t length) : NmsQueryHPBMsg()
{
    Decode(body, length);
}

// XdrBody is virtual, so a derived query can change the fields while keeping the header and
// timestamp in front of them.
bool NmsQueryHPBMsg::XdrProc(CXDR* xdr)
{
    return MessageTimeStamp::XdrProc(xdr) && XdrBody(xdr);
}

bool NmsQueryHPBMsg::XdrBody(CXDR* xdr)
{
    // The kind goes first because on decoding it decides which fields are still to be read.
    if (!xdr->XdrInt(&m_query_type))
        return false;
    // The order here is remote, inroute, net, the reverse of the constructor's parameters.
    if (m_query_type == kQueryRemote)
        return xdr->XdrInt(&m_remote_did) && xdr->XdrInt(&m_inroute_id) && xdr->XdrInt(&m_net_id);
    if (m_query_type == kQueryNet)
        return xdr->XdrInt(&m_net_id);
    // Other kinds, unknown ones included, consist of the kind alone. The identifiers are neither
    // sent nor reset, so a decoding object keeps the values it had.
    return true;
}

string NmsQueryHPBMsg::ToString() const
{
    switch (m_query_type) {
    case kQueryView:
        return string("QUERY_VIEW");
    case kQueryGlobal:
        return string("QUERY_GLOBAL");
    case kQueryNet:
        return string::Format("QUERY_NET net %d", m_net_id);
    // The braces give the local string its own scope; without them the later case labels would
    // jump past its initialization, which C++ rejects.
    case kQueryRemote: {
        string device;
        Corvane::PVDID(static_cast<uint32_t>(m_remote_did)).toString(device);
        return string::Format("QUERY_REMOTE net %d remote %s", m_net_id, device.Text());
    }
    case kQuerySaaView:
        return string("QUERY_SAAVIEW");
    case kQuerySystem:
        return string("QUERY_SYSTEM");
    case kQueryProcess:
        return string("QUERY_PROCESS");
    case kQueryGlobalSmall:
        return string("QUERY_GLOBAL_SMALL");
    default:
        return string::Format("UNKNOWN type: %i", m_query_type);
    }
}

bool NmsQueryHPBMsg::operator==(const NmsQueryHPBMsg& other) const
{
    return MessageTimeStamp::operator==(other) && m_query_type == other.m_query_type &&
           m_net_id == other.m_net_id && m_inroute_id == other.m_inroute_id &&
           m_remote_did == other.m_remote_did;
}

// The list stores bare pointers, so each inroute is deleted before the node that leads to it is
// removed. Taking First again on each pass avoids stepping from a removed node.
NmsQueryHPBRspMsg::network::~network()
{
    while (Dlist<inroute*>::Node* node = m_inroutes.First()) {
        delete node->Value();
        m_inroutes.Remove(node);
    }
}

// Deleting a network runs its own destructor, so this loop releases the whole tree.
NmsQueryHPBRspMsg::view::~view()
{
    while (Dlist<network*>::Node* node = m_networks.First()) {
        delete node->Value();
        m_networks.Remove(node);
    }
}

// If the allocation fails the view stays null, and encoding this response then fails in CodeView.
NmsQueryHPBRspMsg::NmsQueryHPBRspMsg()
    : MessageTimeStamp(kType, kVersion), m_status(kOk), m_view(new (std::nothrow) view)
{}

// A default query would have kind 0, so a body that ends before the kind is read would pass for an
// answer to QUERY_VIEW; the preset 8 prevents that.
NmsQueryHPBRspMsg::NmsQueryHPBRspMsg(const void* body, uint32_t length)
    : MessageTimeStamp(kType, kVersion), m_query(8), m_status(kOk), m_view(nullptr)
{
    Decode(body, length);
}

// The tree must come from new, because the destructor and a later decode both delete it.
NmsQueryHPBRspMsg::NmsQueryHPBRspMsg(const NmsQueryHPBMsg& query, view* tree)
    : MessageTimeStamp(kType, kVersion), m_query(query), m_status(kOk), m_view(tree)
{}

NmsQueryHPBRspMsg::NmsQueryHPBRspMsg(const NmsQueryHPBMsg& query, int32_t status,
                                     const string& text)
    : MessageTimeStamp(kType, kVersion), m_query(query), m_status(status), m_result_text(text),
      m_view(nullptr)
{}

NmsQueryHPBRspMsg::NmsQueryHPBRspMsg(const NmsQueryHPBMsg& query, int32_t status, const char* text)
    : MessageTimeStamp(kType, kVersion), m_query(query), m_status(status), m_result_text(text),
      m_view(nullptr)
{}

NmsQueryHPBRspMsg::~NmsQueryHPBRspMsg()
{
    delete m_view;
    ClearLines();
}

// The texts come from the Corvane allocator, so they are returned with MemFree and not with
// delete.
void NmsQueryHPBRspMsg::ClearLines()
{
    while (Dlist<char*>::Node* node = m_lines.First()) {
        Corvane::MemFree(node->Value());
        m_lines.Remove(node);
    }
}

// A null line is stored as an empty one. The list takes ownership only when AddTail succeeds;
// otherwise the copy is released here and the list is unchanged.
bool NmsQueryHPBRspMsg::AddLine(const char* line)
{
    char* copy = Corvane::MemStrdup(line ? line : "");
    if (copy && m_lines.AddTail(copy))
        return true;
    Corvane::MemFree(copy);
    return false;
}

string NmsQueryHPBRspMsg::StatusText() const
{
    switch (m_status) {
    case kOk:
        return string("OK");
    case kNetNotExist:
        return string("NET_NOT_EXIST");
    case kInrouteNotExist:
        return string("INROUTE_NOT_EXIST");
    case kRemoteNotExist:
        return string("REMOTE_NOT_EXIST");
    case kGlobalNotExist:
        return string("GLOBAL_NOT_EXIST");
    default:
        return string("UNKNOWN");
    }
}

bool NmsQueryHPBRspMsg::XdrProc(CXDR* xdr)
{
    if (!MessageTimeStamp::XdrProc(xdr) || !m_query.XdrProc(xdr) || !xdr->XdrInt(&m_status))
        return false;
    // A response with an error status ends here, so a result text given to its constructor stays
    // local and is not sent.
    if (m_status != kOk)
        return true;

    // As an unsigned value a negative kind becomes very large, so the single upper bound check
    // also rejects it: -1 turns into 4294967295.
    uint32_t kind = static_cast<uint32_t>(m_query.m_query_type);
    if (kind > NmsQueryHPBMsg::kQueryGlobalSmall || kind == NmsQueryHPBMsg::kQuerySystem)
        return false;
    switch (kind) {
    case NmsQueryHPBMsg::kQueryView:
        return CodeView(xdr);
    case NmsQueryHPBMsg::kQueryGlobal:
    case NmsQueryHPBMsg::kQueryGlobalSmall:
        return xdr->XdrString(&m_result_text) && CodeLines(xdr);
    default:
        return xdr->XdrString(&m_result_text);
    }
}

bool NmsQueryHPBRspMsg::CodeLines(CXDR* xdr)
{
    if (!xdr->IsDecoding()) {
        int32_t count = m_lines.Count();
        if (!xdr->XdrInt(&count))
            return false;
        for (char* line : m_lines) {
            if (!xdr->XdrCString(&line, UINT32_MAX))
                return false;
        }
        return true;
    }
    // Decoding replaces earlier lines instead of adding to them. If it fails midway, the lines
    // read so far remain.
    ClearLines();
    int32_t count = 0;
    if (!xdr->XdrInt(&count))
        return false;
    // Each line is read before it is stored, so the loop ends where the bytes do.
    for (int32_t n = 0; n < count; ++n) {
        char* line = nullptr;
        if (!xdr->XdrCString(&line, UINT32_MAX))
            return false;
        // Until AddTail succeeds the text belongs to this function, so it must be freed here on
        // failure.
        if (!m_lines.AddTail(line)) {
            Corvane::MemFree(line);
            return false;
        }
    }
    return true;
}

// Both directions follow the same depth-first order. One network 5 with one inroute 2 holding
// remotes 10 and 11 travels as the view word, then 1, 5, 1, 2, 2, 10, 11: eight values in all.
bool NmsQueryHPBRspMsg::CodeView(CXDR* xdr)
{
    if (!xdr->IsDecoding()) {
        if (!m_view)
            return false;
        // Counts are copied into locals because XdrInt works through a pointer, in this direction
        // as well.
        int32_t networks = m_view->m_networks.Count();
        if (!xdr->XdrInt(&m_view->m_view_word) || !xdr->XdrInt(&networks))
            return false;
        for (network* net : m_view->m_networks) {
            int32_t inroutes = net->m_inroutes.Count();
            if (!xdr->XdrInt(&net->m_id) || !xdr->XdrInt(&inroutes))
                return false;
            for (inroute* in : net->m_inroutes) {
                int32_t remotes = in->m_remotes.Count();
                if (!xdr->XdrInt(&in->m_id) || !xdr->XdrInt(&remotes))
                    return false;
                for (int32_t& remote : in->m_remotes) {
                    if (!xdr->XdrInt(&remote))
                        return false;
                }
            }
        }
        return true;
    }

    delete m_view;
    // The member is overwritten even when the allocation fails, so it never keeps pointing at the
    // deleted tree.
    m_view = new (std::nothrow) view;
    int32_t networks = 0;
    if (!m_view || !xdr->XdrInt(&m_view->m_view_word) || !xdr->XdrInt(&networks))
        return false;
    // Every level reads its id and count before it is made, so no loop outruns the bytes.
    for (int32_t i = 0; i < networks; ++i) {
        int32_t net_id = 0;
        int32_t inroutes = 0;
        if (!xdr->XdrInt(&net_id) || !xdr->XdrInt(&inroutes))
            return false;
        network* net = new (std::nothrow) network;
        if (!net)
            return false;
        net->m_id = net_id;
        // From here failures set this flag instead of returning, so that the network and any
        // unfinished inroute reach the deletes below.
        bool ok = true;
        for (int32_t j = 0; ok && j < inroutes; ++j) {
            int32_t inroute_id = 0;
            int32_t remotes = 0;
            ok = xdr->XdrInt(&inroute_id) && xdr->XdrInt(&remotes);
            // A failed read and a failed allocation both leave the pointer null; the remotes loop
            // is then skipped, and deleting null does nothing.
            inroute* in = ok ? new (std::nothrow) inroute : nullptr;
            ok = in != nullptr;
            if (in)
                in->m_id = inroute_id;
            for (int32_t k = 0; ok && k < remotes; ++k) {
                int32_t remote = 0;
                ok = xdr->XdrInt(&remote) && in->m_remotes.AddTail(remote);
            }
            // The inroute joins the network only once its remotes are complete. Before that it has
            // one owner, this loop, so the delete below cannot clash with the one in the network's
            // destructor.
            if (ok)
                ok = net->m_inroutes.AddTail(in) != nullptr;
            if (!ok)
                delete in;
        }
        if (ok)
            ok = m_view->m_networks.AddTail(net) != nullptr;
        // The unfinished network goes together with the inroutes it already holds, while networks
        // completed earlier stay in the view.
        if (!ok) {
            delete net;
            return false;
        }
    }
    return true;
}

namespace {

// Equal counts are checked first, so the second iterator cannot run past its end while the loop
// follows the first list.
bool SameLines(const Dlist<char*>& a, const Dlist<char*>& b)
{
    if (a.Count() != b.Count())
        return false;
    auto y = b.begin();
    for (const char* x : a) {
        if (strcmp(x, *y) != 0)
            return false;
        ++y;
    }
    return true;
}

bool SameInroute(const NmsQueryHPBRspMsg::inroute& a, const NmsQueryHPBRspMsg::inroute& b)
{
    if (a.m_id != b.m_id || a.m_remotes.Count() != b.m_remotes.Count())
        return false;
    auto y = b.m_remotes.begin();
    for (int32_t x : a.m_remotes) {
        if (x != *y)
            return false;
        ++y;
    }
    return true;
}

bool SameNetwork(const NmsQueryHPBRspMsg::network& a, const NmsQueryHPBRspMsg::network& b)
{
    if (a.m_id != b.m_id || a.m_inroutes.Count() != b.m_inroutes.Count())
        return false;
    auto y = b.m_inroutes.begin();
    for (const NmsQueryHPBRspMsg::inroute* x : a.m_inroutes) {
        // The iterator yields a pointer, hence the double dereference: inroutes are compared by
        // content, not by address.
        if (!SameInroute(*x, **y))
            return false;
        ++y;
    }
    return true;
}

bool SameView(const NmsQueryHPBRspMsg::view* a, const NmsQueryHPBRspMsg::view* b)
{
    // Two missing views are equal, but a missing view differs from an empty one.
    if (!a || !b)
        return a == b;
    if (a->m_view_word != b->m_view_word || a->m_networks.Count() != b->m_networks.Count())
        return false;
    auto y = b->m_networks.begin();
    for (const NmsQueryHPBRspMsg::network* x : a->m_networks) {
        if (!SameNetwork(*x, **y))
            return false;
        ++y;
    }
    return true;
}

}  // namespace

bool NmsQueryHPBRspMsg::operator==(const NmsQueryHPBRspMsg& other) const
{
    return MessageTimeStamp::operator==(other) && m_query == other.m_query &&
           m_status == other.m_status &&
           strcmp(m_result_text.Text(), other.m_result_text.Text()) == 0 &&
           SameLines(m_lines, other.m_lines) && SameView(m_view, other.m_view);
}
