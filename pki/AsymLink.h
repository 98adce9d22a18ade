// AsymLink: the request messages of the link key exchange between a remote and its hub, each
// with a type number and its own XDR body, and the sealed key-roll payload they carry.
//
// On the wire a request is its 4-byte type number and then its body (Encode); Decode reads a
// body only: the receiver reads the type number first and picks the class by it. Words are
// 32-bit big-endian; nothing is padded (raw runs, single bytes and the unpadded strings are
// followed directly by the next field).
//
//   1001-1009  an 18-byte tag (the type name cut to 18 characters, NUL-padded), then the
//              words and lists of the table in AsymLink.cpp. Decoding checks the tag, except
//              for 1005 and 1006, which accept any.
//   1010       V3_Solicitation: DID, reserved 0, flag word, rx state, rd, ptd, tx state, td,
//              prd, cert state, RC, host identifier, the identifier list (SharedArray), the
//              range list (signed count, each end one byte), the text (unpadded string).
//   1011       V3_Certificate_Presentation: one certificate's DER, raw.
//   1012       V3_Keyroll_Command: the protected block (SharedBytes), its signature record,
//              two words written as 0 and ignored when read.
//
// Lists decode element by element: a count allocates nothing ahead, and the first element
// that fails fails the whole decoding (the object may then hold what was read so far). A
// range whose low end is above its high end fails the decoding: the range-list operations
// assume ordered ranges.
//
// Sealing (V3_Keyroll_Command::Seal): the payload is coded into one RSA block of the
// receiver's key size, encrypted with the receiver's public key (PKCS#1 v1.5 type 2), and the
// cipher block signed with the sender's pair (RSA-SHA1). Unsealing checks the block size,
// then the signature, and only then uses the private key; it decrypts in place, so a command
// is not unsealed twice. Every failure is a false result with one error text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/PVDID.h"
#include "crypto/core/EncryptionKey.h"
#include "crypto/core/KeyRollCommandMssg.h"
#include "pki/Certificate.h"
#include "pki/SharedBytes.h"
#include "pki/SignatureRecord.h"
#include "runtime/RangeList.h"
#include "runtime/String.h"

class CXDR;

namespace Corvane {

class AsymIf;
class KeyRecord;

namespace AsymLink {

enum RequestType : int32_t {
    kChannelOpenSolc = 1001,
    kChannelOpenReq = 1002,
    kChannelOpenResp = 1003,
    kChannelCloseCmmd = 1004,
    kChannelUpdtReq = 1005,
    kChannelUpdtCmmd = 1006,
    kChannelRotateNoti = 1007,
    kChannelRotateUprq = 1008,
    kChannelRotateUpcm = 1009,
    kV3Solicitation = 1010,
    kV3CertificatePresentation = 1011,
    kV3KeyrollCommand = 1012,
};

enum LinkState : int32_t { kLinkUp = 0, kLinkDown = 1, kLinkOpening = 2 };
enum RxCertState : int32_t { kNoRdxCert = 0, kHaveRdxCert = 1 };

static const uint32_t kTagLength = 18;

// The type's name; "UnknownReqType   " for any other number.
const char* RequestTypeName(int type);
// 0 "UP", 1 "DOWN", 2 "OPENING", else "UNKNOWN".
const char* LinkStateName(int state);

class Request {
public:
    Request() = default;
    virtual ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    virtual int GetType() const = 0;
    virtual bool Xdr(CXDR* xdr) = 0;
    virtual string GetLastError() const { return string(); }

    // The type number and the body; bytes written, 0 when they do not fit.
    uint32_t Encode(uint8_t* buffer, uint32_t capacity);
    // The body only; bytes consumed, 0 on failure. Bytes after the body are not read.
    uint32_t Decode(const uint8_t* buffer, uint32_t length);

    // A new request of type 1001 to 1009 with an empty body; null for any other number.
    static std::unique_ptr<Request> Create(int type);
};

// One element of a transport command list: the transport number and its key-roll command.
struct TransportCmmd {
    int32_t m_transport = 0;
    KeyRollCommandMssg m_command;
};

// The transport command list of types 1003, 1006 and 1009: a signed count, then per element
// the transport number and the key-roll command body.
class TransportCmmdList {
public:
    bool Xdr(CXDR* xdr);
    TransportCmmd& Add();
    size_t Count() const { return m_items.size(); }
    TransportCmmd& operator[](size_t i) { return *m_items[i]; }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TransportCmmd>> m_items;
};

// The tagged requests 1001-1009: the tag and the words W1 to W4 every one of them holds.
class TaggedRequest : public Request {
public:
    int GetType() const override { return m_type; }
    const char* Tag() const { return m_tag; }
    int32_t m_w1 = 0;
    int32_t m_w2 = 0;
    int32_t m_w3 = 0;
    uint32_t m_w4 = 0;

protected:
    TaggedRequest(int type, bool any_tag);
    // The tag; on decoding it must equal this type's own unless any tag is accepted.
    bool XdrTag(CXDR* xdr);

private:
    int m_type;
    bool m_any_tag;
    char m_tag[kTagLength];
};

class OpenSolicitation : public TaggedRequest {
public:
    OpenSolicitation() : TaggedRequest(kChannelOpenSolc, false) {}
    bool Xdr(CXDR* xdr) override;
};

class OpenReq : public TaggedRequest {
public:
    OpenReq() : TaggedRequest(kChannelOpenReq, false) {}
    bool Xdr(CXDR* xdr) override;
    EncryptionKey m_key;
};

class OpenResp : public TaggedRequest {
public:
    OpenResp() : TaggedRequest(kChannelOpenResp, false) {}
    bool Xdr(CXDR* xdr) override;
    int32_t m_uncoded = 0;  // held, never coded
    TransportCmmdList m_commands;
};

class CloseCommand : public TaggedRequest {
public:
    CloseCommand() : TaggedRequest(kChannelCloseCmmd, false) {}
    bool Xdr(CXDR* xdr) override;
};

class UpdateRequest : public TaggedRequest {
public:
    UpdateRequest() : TaggedRequest(kChannelUpdtReq, true) {}
    bool Xdr(CXDR* xdr) override;
    std::vector<int32_t> m_values;
};

class UpdateCommand : public TaggedRequest {
public:
    UpdateCommand() : TaggedRequest(kChannelUpdtCmmd, true) {}
    bool Xdr(CXDR* xdr) override;
    TransportCmmdList m_commands;
};

class RotateNotification : public TaggedRequest {
public:
    RotateNotification() : TaggedRequest(kChannelRotateNoti, false) {}
    bool Xdr(CXDR* xdr) override;
};

class RotateUpdateRequest : public TaggedRequest {
public:
    RotateUpdateRequest() : TaggedRequest(kChannelRotateUprq, false) {}
    bool Xdr(CXDR* xdr) override;
    EncryptionKey m_key;
};

class RotateUpdateCommand : public TaggedRequest {
public:
    RotateUpdateCommand() : TaggedRequest(kChannelRotateUpcm, false) {}
    bool Xdr(CXDR* xdr) override;
    TransportCmmdList m_commands;
};

class V3_Solicitation : public Request {
public:
    V3_Solicitation() = default;
    int GetType() const override { return kV3Solicitation; }
    bool Xdr(CXDR* xdr) override;

    // "rx:UP rd:5 ptd:7 tx:OPENING td:9 NC 3-7 S(9,12)" and the like.
    static string Describe(const V3_Solicitation& solicitation);

    uint32_t GetDid() const { return m_did.getDID(); }
    void SetDid(uint32_t did) { m_did.assignDID(did); }
    void SetRxUp(uint32_t ptd) { m_rx_state = kLinkUp, m_ptd = ptd; }
    void SetRxOpening(uint32_t ptd) { m_rx_state = kLinkOpening, m_ptd = ptd; }
    void SetRxDown() { m_rx_state = kLinkDown; }
    void SetRd(uint32_t rd) { m_rd = rd; }
    void SetTxUp(uint32_t td, uint32_t prd) { m_tx_state = kLinkUp, m_td = td, m_prd = prd; }
    void SetTxOpening(uint32_t td) { m_tx_state = kLinkOpening, m_td = td; }
    void SetTxDown() { m_tx_state = kLinkDown; }
    void SetRxCert(uint32_t ident) { m_rx_cert_state = kHaveRdxCert, m_rc = ident; }
    void ClearRxCert() { m_rx_cert_state = kNoRdxCert; }
    void SetHostIdent(uint32_t ident) { m_host_ident = ident; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    void SetText(const string& text) { m_text = text; }
    const string& GetText() const { return m_text; }
    SharedArray& IdList() { return m_ids; }
    const SharedArray& IdList() const { return m_ids; }
    Corvane::RangeList& RangeList() { return m_ranges; }
    const Corvane::RangeList& RangeList() const { return m_ranges; }

    int32_t GetRxState() const { return m_rx_state; }
    uint32_t GetRd() const { return m_rd; }
    uint32_t GetPtd() const { return m_ptd; }
    int32_t GetTxState() const { return m_tx_state; }
    uint32_t GetTd() const { return m_td; }
    uint32_t GetPrd() const { return m_prd; }
    int32_t GetRxCertState() const { return m_rx_cert_state; }
    int32_t GetFlags() const { return m_flags; }
    uint32_t GetHostIdent() const { return m_host_ident; }
    // RC; prints a warning first when no receiver certificate is held.
    uint32_t GetRxCertSubjectIdent() const;

private:
    bool XdrRanges(CXDR* xdr);

    PVDID m_did{0u};
    int32_t m_flags = 0;
    int32_t m_rx_state = kLinkUp;
    uint32_t m_rd = 0;
    uint32_t m_ptd = 0;
    int32_t m_tx_state = kLinkUp;
    uint32_t m_td = 0;
    uint32_t m_prd = 0;
    int32_t m_rx_cert_state = kNoRdxCert;
    uint32_t m_rc = 0;
    uint32_t m_host_ident = 0;
    SharedArray m_ids;
    Corvane::RangeList m_ranges;
    string m_text;
};

class V3_Certificate_Presentation : public Request {
public:
    int GetType() const override { return kV3CertificatePresentation; }
    bool Xdr(CXDR* xdr) override;
    string GetLastError() const override { return m_certificate.GetLastError(); }
    Certificate& GetCertificate() { return m_certificate; }

private:
    Certificate m_certificate;
};

// One element of a sealed payload: transport number, algorithm number, key-roll command.
struct V3TransportCmmd {
    int32_t m_transport = 0;
    int32_t m_algorithm = 0;
    KeyRollCommandMssg m_command;
};

// The sealed content: tx session identifier, peer rx session identifier, the transport
// commands (signed count, elements) and a flag written as false and ignored when read.
class V3KeyrollPayload {
public:
    bool Xdr(CXDR* xdr);
    V3TransportCmmd& Add();
    size_t Count() const { return m_commands.size(); }
    V3TransportCmmd& operator[](size_t i) { return *m_commands[i]; }
    void Clear() { m_commands.clear(); }

    uint32_t m_tx_session = 0;
    uint32_t m_peer_rx_session = 0;
    bool m_flag = false;

private:
    std::vector<std::unique_ptr<V3TransportCmmd>> m_commands;
};

class V3_Keyroll_Command : public Request {
public:
    int GetType() const override { return kV3KeyrollCommand; }
    bool Xdr(CXDR* xdr) override;

    // Own pair signs, peer public key encrypts. A certificate, when given, is first loaded
    // into peer; a key record, when given, into own.
    bool Seal(AsymIf* own, AsymIf* peer, V3KeyrollPayload* payload, Certificate* peer_cert,
              KeyRecord* own_key, string& error);
    // Peer public key verifies, own pair decrypts into payload.
    bool Unseal(AsymIf* own, AsymIf* peer, V3KeyrollPayload* payload, Certificate* peer_cert,
                KeyRecord* own_key, string& error);

    SharedBytes& Block() { return m_block; }
    SignatureRecord& Signature() { return m_signature; }

private:
    friend bool SealAsymPayload(V3_Keyroll_Command*, AsymIf*, V3KeyrollPayload*, Certificate*,
                                KeyRecord*, string&);
    friend bool UnsealAsymPayload(V3_Keyroll_Command*, AsymIf*, V3KeyrollPayload*,
                                  Certificate*, KeyRecord*, string&);
    bool SealSteps(AsymIf& own, AsymIf& peer, V3KeyrollPayload& payload, Certificate* peer_cert,
                   KeyRecord* own_key, const char* cert_error, string& error);
    bool UnsealSteps(AsymIf& own, AsymIf& peer, V3KeyrollPayload& payload,
                     Certificate* peer_cert, KeyRecord* own_key, const char* cert_error,
                     string& error);

    SharedBytes m_block;
    SignatureRecord m_signature;
};

// The one-key forms: the certificate's key is loaded into asym for encrypting or verifying,
// then the key record's pair replaces it for signing or decrypting. All five are required.
bool SealAsymPayload(V3_Keyroll_Command* command, AsymIf* asym, V3KeyrollPayload* payload,
                     Certificate* peer_cert, KeyRecord* own_key, string& error);
bool UnsealAsymPayload(V3_Keyroll_Command* command, AsymIf* asym, V3KeyrollPayload* payload,
                       Certificate* peer_cert, KeyRecord* own_key, string& error);

}  // namespace AsymLink
}  // namespace Corvane
