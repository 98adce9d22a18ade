// The NMS-side query of the hub-side (HPB) configuration and its answer, time-stamped and
// at version 0; coded alike by every element of the network, neither built nor handled by
// the unit.
//
// NmsQueryHPBMsg (type 115): header, timestamp, query kind (s32); for kind 3 the remote
// identifier, the inroute id and the net id; for kind 2 the net id (s32 each). Kinds:
// 0 QUERY_VIEW, 1 QUERY_GLOBAL, 2 QUERY_NET, 3 QUERY_REMOTE, 4 QUERY_SAAVIEW,
// 5 QUERY_SYSTEM, 6 QUERY_PROCESS, 7 QUERY_GLOBAL_SMALL.
//
// NmsQueryHPBRspMsg (type 116): header, timestamp, the query answered (its own header,
// timestamp and fields), status (s32); with status 0 then, by the query's kind: 1 and 7
// the result text and a line count (s32) with that many NUL-terminated lines; 2, 3, 4 and
// 6 the result text; 0 the view tree (view word, network count, per network its id and
// inroute count, per inroute its id, remote count and remote identifiers; all s32). A
// response with status 0 to kind 5 or to a kind above 7 cannot be coded, and one to kind
// 0 needs a view. Decoding keeps what it decoded before a failure.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

class NmsQueryHPBMsg : public MessageTimeStamp {
public:
    enum : uint16_t { kType = 115, kVersion = 0 };
    enum QueryKind : int32_t {
        kQueryView = 0,
        kQueryGlobal = 1,
        kQueryNet = 2,
        kQueryRemote = 3,
        kQuerySaaView = 4,
        kQuerySystem = 5,
        kQueryProcess = 6,
        kQueryGlobalSmall = 7,
    };

    explicit NmsQueryHPBMsg(int32_t kind = kQueryView, int32_t net_id = 0, int32_t inroute_id = 0,
                            int32_t remote_did = 0, uint32_t timestamp = 0);
    NmsQueryHPBMsg(const void* body, uint32_t length);

    // Header, timestamp, then XdrBody.
    bool XdrProc(CXDR* xdr) override;
    // The fields after the timestamp.
    virtual bool XdrBody(CXDR* xdr);

    // "QUERY_VIEW", "QUERY_NET net 5", "QUERY_REMOTE net 5 remote <device id>", ...;
    // "UNKNOWN type: <kind>" for other kinds.
    Corvane::string ToString() const;

    bool operator==(const NmsQueryHPBMsg& other) const;
    bool operator!=(const NmsQueryHPBMsg& other) const { return !(*this == other); }

    int32_t m_query_type;
    int32_t m_net_id;
    int32_t m_inroute_id;
    int32_t m_remote_did;
};

class NmsQueryHPBRspMsg : public MessageTimeStamp {
public:
    enum : uint16_t { kType = 116, kVersion = 0 };
    enum Status : int32_t {
        kOk = 0,
        kNetNotExist = 1,
        kInrouteNotExist = 2,
        kRemoteNotExist = 3,
        kGlobalNotExist = 4,
    };

    // The view tree; every level owns the level below it.
    struct inroute {
        int32_t m_id = 0;
        Corvane::Dlist<int32_t> m_remotes;
    };
    struct network {
        network() = default;
        network(const network&) = delete;
        network& operator=(const network&) = delete;
        ~network();
        int32_t m_id = 0;
        Corvane::Dlist<inroute*> m_inroutes;
    };
    struct view {
        view() = default;
        view(const view&) = delete;
        view& operator=(const view&) = delete;
        ~view();
        int32_t m_view_word = 0;
        Corvane::Dlist<network*> m_networks;
    };

    // The answer to a default (QUERY_VIEW) query: status 0 and an empty view.
    NmsQueryHPBRspMsg();
    // Decodes body into a response whose query kind is preset to 8 (no valid kind).
    NmsQueryHPBRspMsg(const void* body, uint32_t length);
    // Each copies the query's header, timestamp and fields and leaves the response's own
    // timestamp 0. The first takes ownership of view (status 0); the second shares text;
    // the third copies the characters.
    NmsQueryHPBRspMsg(const NmsQueryHPBMsg& query, view* tree);
    NmsQueryHPBRspMsg(const NmsQueryHPBMsg& query, int32_t status, const Corvane::string& text);
    NmsQueryHPBRspMsg(const NmsQueryHPBMsg& query, int32_t status, const char* text);
    NmsQueryHPBRspMsg(const NmsQueryHPBRspMsg&) = delete;
    NmsQueryHPBRspMsg& operator=(const NmsQueryHPBRspMsg&) = delete;
    ~NmsQueryHPBRspMsg() override;

    bool XdrProc(CXDR* xdr) override;

    // "OK", "NET_NOT_EXIST", "INROUTE_NOT_EXIST", "REMOTE_NOT_EXIST", "GLOBAL_NOT_EXIST",
    // "UNKNOWN" for other values.
    Corvane::string StatusText() const;

    const NmsQueryHPBMsg& GetQuery() const { return m_query; }
    int32_t GetStatus() const { return m_status; }
    const Corvane::string& GetResultText() const { return m_result_text; }
    const view* GetView() const { return m_view; }
    const Corvane::Dlist<char*>& GetLines() const { return m_lines; }
    // Appends a copy of line; false when memory fails.
    bool AddLine(const char* line);

    bool operator==(const NmsQueryHPBRspMsg& other) const;
    bool operator!=(const NmsQueryHPBRspMsg& other) const { return !(*this == other); }

private:
    bool CodeLines(CXDR* xdr);
    bool CodeView(CXDR* xdr);
    void ClearLines();

    NmsQueryHPBMsg m_query;
    int32_t m_status;
    Corvane::string m_result_text;
    view* m_view;                   // owned; null when none
    Corvane::Dlist<char*> m_lines;  // owned MemMalloc texts
};
