/*
 * Encodes and decodes the messages by which two ends open, update, rotate and close a keyed link,
 * and seals the key-roll payload. One Xdr method per type serves both directions; the CXDR passed
 * in decides whether fields are written or read, so the order of its calls is the wire format.
 * Request::Encode puts the type number ahead of the body, while Decode expects that number to have
 * been taken off, typically to choose the object through Create. Sealing encrypts for the peer and
 * then signs; unsealing verifies and then decrypts.
 */
#include "pki/AsymLink.h"

#include <algorithm>
#include <cstring>

#include "messages/CXDR.h"
#include "pki/AsymIf.h"
#include "pki/KeyRecord.h"
#include "runtime/Print.h"

namespace Corvane {
namespace AsymLink {

namespace {

struct TypeName {
    int type;
    const char* name;
};

// The names are wire data as well as text for people: TaggedRequest copies them into the tag it
// sends and compares. Changing one breaks the exchange with a peer that has the old name.
const TypeName kTypeNames[] = {
    {kChannelOpenSolc, "CHANNEL_OPEN_SOLC"},
    {kChannelOpenReq, "CHANNEL_OPEN_REQ"},
    {kChannelOpenResp, "CHANNEL_OPEN_RESP"},
    {kChannelCloseCmmd, "CHANNEL_CLOSE_CMMD"},
    {kChannelUpdtReq, "CHANNEL_UPDT_REQ"},
    {kChannelUpdtCmmd, "CHANNEL_UPDT_CMMD"},
    {kChannelRotateNoti, "CHANNEL_ROTATE_NOTI"},
    {kChannelRotateUprq, "CHANNEL_ROTATE_UPRQ"},
    {kChannelRotateUpcm, "CHANNEL_ROTATE_UPCM"},
    {kV3Solicitation, "V3_SOLICITATION"},
    {kV3CertificatePresentation, "V3_CERTIFICATE_PRESENTATION"},
    {kV3KeyrollCommand, "V3_KEYROLL_COMMAND"},
};

// The words every tagged body starts with after its tag: W1 alone or W1 and W2, signed.
bool XdrWords(CXDR* xdr, int32_t* w1, int32_t* w2)
{
    // Bodies with a single word pass null for w2, and then nothing is read or written for it.
    return xdr->XdrInt(w1) && (!w2 || xdr->XdrInt(w2));
}

// A list of elements behind a signed count; decoding drops what the list held and appends
// one element per count, so a forged count allocates only as far as the stream carries.
template <typename T, typename Code>
bool XdrOwnedList(CXDR* xdr, std::vector<std::unique_ptr<T>>& items, Code code)
{
    if (xdr->IsDecoding()) {
        int32_t count = 0;
        if (!xdr->XdrInt(&count))
            return false;
        // Nothing is dropped until the count has been read. If an element fails later, the list
        // keeps those decoded so far and the failed one, so a caller must not use it after false.
        items.clear();
        for (int32_t i = 0; i < count; ++i) {
            items.push_back(std::make_unique<T>());
            if (!code(*items.back()))
                return false;
        }
        return true;
    }
    int32_t count = static_cast<int32_t>(items.size());
    if (!xdr->XdrInt(&count))
        return false;
    for (auto& item : items)
        if (!code(*item))
            return false;
    return true;
}

}  // namespace

// An unknown type gets a fixed text and not null, so the result can be passed to strlen, as the
// TaggedRequest constructor does.
const char* RequestTypeName(int type)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.type == type)
            return entry.name;
    return "UnknownReqType   ";
}

const char* LinkStateName(int state)
{
    switch (state) {
    case kLinkUp:
        return "UP";
    case kLinkDown:
        return "DOWN";
    case kLinkOpening:
        return "OPENING";
    // States in a solicitation are plain integers off the wire, so values outside the enum do
    // arrive here.
    default:
        return "UNKNOWN";
    }
}

Request::~Request() = default;

// Returns the bytes written, type number included, or 0 when something fails, such as a buffer
// that is too small.
uint32_t Request::Encode(uint8_t* buffer, uint32_t capacity)
{
    CXDR xdr(CXDR::XDR_ENCODE, buffer, capacity);
    int32_t type = GetType();
    if (!xdr.XdrInt(&type) || !Xdr(&xdr))
        return 0;
    return xdr.GetPosition();
}

// The buffer must start after the type number. Passing the whole output of Encode would read the
// type as the start of the body. The result is the number of bytes used, which may be less than
// length; 0 means failure.
uint32_t Request::Decode(const uint8_t* buffer, uint32_t length)
{
    CXDR xdr(CXDR::XDR_DECODE, const_cast<uint8_t*>(buffer), length);
    if (!Xdr(&xdr))
        return 0;
    return xdr.GetPosition();
}

// The caller must test for null: the V3 types have names but no case here, so they give null just
// as an unknown number does.
std::unique_ptr<Request> Request::Create(int type)
{
    switch (type) {
    case kChannelOpenSolc:
        return std::make_unique<OpenSolicitation>();
    case kChannelOpenReq:
        return std::make_unique<OpenReq>();
    case kChannelOpenResp:
        return std::make_unique<OpenResp>();
    case kChannelCloseCmmd:
        return std::make_unique<CloseCommand>();
    case kChannelUpdtReq:
        return std::make_unique<UpdateRequest>();
    case kChannelUpdtCmmd:
        return std::make_unique<UpdateCommand>();
    case kChannelRotateNoti:
        return std::make_unique<RotateNotification>();
    case kChannelRotateUprq:
        return std::make_unique<RotateUpdateRequest>();
    case kChannelRotateUpcm:
        return std::make_unique<RotateUpdateCommand>();
    default:
        return nullptr;
    }
}

// ---- transport command list ----

TransportCmmd& TransportCmmdList::Add()
{
    // The list holds pointers, so the reference returned stays valid when later additions move the
    // vector's storage.
    m_items.push_back(std::make_unique<TransportCmmd>());
    return *m_items.back();
}

bool TransportCmmdList::Xdr(CXDR* xdr)
{
    return XdrOwnedList(xdr, m_items, [xdr](TransportCmmd& item) {
        return xdr->XdrInt(&item.m_transport) && item.m_command.Xdr(xdr);
    });
}

// ---- tagged requests ----

TaggedRequest::TaggedRequest(int type, bool any_tag) : m_type(type), m_any_tag(any_tag)
{
    // The tag is a fixed field, not a C string: the name fills it, padded with zeros.
    std::memset(m_tag, 0, sizeof m_tag);
    const char* name = RequestTypeName(type);
    // strlen leaves out the terminator and min cuts a name longer than the field, so a full tag
    // has no zero at its end and must not be handled as a C string.
    std::memcpy(m_tag, name, std::min(std::strlen(name), sizeof m_tag));
}

bool TaggedRequest::XdrTag(CXDR* xdr)
{
    if (!xdr->IsDecoding())
        return xdr->XdrRaw(m_tag, kTagLength);
    // The tag is read into a local array first, so a failed read or a mismatch leaves m_tag, the
    // value expected and sent, unchanged.
    char tag[kTagLength];
    if (!xdr->XdrRaw(tag, kTagLength))
        return false;
    // With any tag allowed, the received one is kept, so encoding the object again sends the same
    // tag back.
    if (m_any_tag) {
        std::memcpy(m_tag, tag, kTagLength);
        return true;
    }
    // All bytes are compared, the zero padding too, so a tag that merely begins with the right
    // name is refused.
    return std::memcmp(tag, m_tag, kTagLength) == 0;
}

bool OpenSolicitation::Xdr(CXDR* xdr)
{
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, nullptr);
}

bool OpenReq::Xdr(CXDR* xdr)
{
    // The chain stops at the first field that fails; the fields after it keep their old values, so
    // an object whose decode returned false is only partly new.
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, &m_w2) && xdr->XdrInt(&m_w3) &&
           xdr->XdrULong(&m_w4) && m_key.Xdr(xdr);
}

bool OpenResp::Xdr(CXDR* xdr)
{
    // The words match those of OpenReq; a command list takes the place of the key.
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, &m_w2) && xdr->XdrInt(&m_w3) &&
           xdr->XdrULong(&m_w4) && m_commands.Xdr(xdr);
}

bool CloseCommand::Xdr(CXDR* xdr)
{
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, nullptr);
}

bool UpdateRequest::Xdr(CXDR* xdr)
{
    if (!XdrTag(xdr) || !XdrWords(xdr, &m_w1, &m_w2))
        return false;
    // When encoding this is the number sent; when decoding the value is overwritten by the one
    // received.
    int32_t count = static_cast<int32_t>(m_values.size());
    if (!xdr->XdrInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (int32_t& value : m_values)
            if (!xdr->XdrInt(&value))
                return false;
        return true;
    }
    m_values.clear();
    // The vector grows by one value per successful read and reserves nothing from the count, so a
    // huge count in a short message ends at the first missing value. A negative count gives an
    // empty list.
    for (int32_t i = 0; i < count; ++i) {
        int32_t value = 0;
        if (!xdr->XdrInt(&value))
            return false;
        m_values.push_back(value);
    }
    return true;
}

bool UpdateCommand::Xdr(CXDR* xdr)
{
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, &m_w2) && m_commands.Xdr(xdr);
}

bool RotateNotification::Xdr(CXDR* xdr)
{
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, &m_w2);
}

bool RotateUpdateRequest::Xdr(CXDR* xdr)
{
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, &m_w2) && m_key.Xdr(xdr);
}

bool RotateUpdateCommand::Xdr(CXDR* xdr)
{
    // The body has the same layout as UpdateCommand, so only the type number and the tag tell the
    // two apart.
    return XdrTag(xdr) && XdrWords(xdr, &m_w1, &m_w2) && m_commands.Xdr(xdr);
}

// ---- V3 solicitation ----

bool V3_Solicitation::XdrRanges(CXDR* xdr)
{
    int32_t count = m_ranges.Count();
    if (!xdr->XdrInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (range_t<int>& range : m_ranges) {
            uint32_t lo = static_cast<uint32_t>(range.lo);
            uint32_t hi = static_cast<uint32_t>(range.hi);
            if (!xdr->XdrPackedChar(&lo) || !xdr->XdrPackedChar(&hi))
                return false;
        }
        return true;
    }
    m_ranges.Clear();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t lo = 0, hi = 0;
        // A range with its ends reversed, such as 5 to 3, makes the whole message fail; equal ends
        // are one number and are accepted. Describe and other readers can thus count on lo <= hi
        // in decoded ranges.
        if (!xdr->XdrPackedChar(&lo) || !xdr->XdrPackedChar(&hi) || lo > hi)
            return false;
        if (!m_ranges.AddTail(range_t<int>{static_cast<int>(lo), static_cast<int>(hi)}))
            return false;
    }
    return true;
}

bool V3_Solicitation::Xdr(CXDR* xdr)
{
    // The DID goes through a plain word because it is read and set by methods. It is assigned only
    // when decoding, and before the other fields, so it has changed even if one of those fails.
    uint32_t did = m_did.getDID();
    // Sent as zero, and the received value is dropped. The word must still be read, or every field
    // after it would shift.
    int32_t reserved = 0;
    if (!xdr->XdrULong(&did))
        return false;
    if (xdr->IsDecoding())
        m_did.assignDID(did);
    if (!xdr->XdrInt(&reserved) || !xdr->XdrInt(&m_flags) || !xdr->XdrInt(&m_rx_state) ||
        !xdr->XdrULong(&m_rd) || !xdr->XdrULong(&m_ptd) || !xdr->XdrInt(&m_tx_state) ||
        !xdr->XdrULong(&m_td) || !xdr->XdrULong(&m_prd) || !xdr->XdrInt(&m_rx_cert_state) ||
        !xdr->XdrULong(&m_rc) || !xdr->XdrULong(&m_host_ident))
        return false;
    return XdrSharedArray(xdr, &m_ids, &CXDR::XdrULong) && XdrRanges(xdr) &&
           xdr->XdrStringUnpadded(&m_text);
}

uint32_t V3_Solicitation::GetRxCertSubjectIdent() const
{
    // The print only reports the wrong state; the stored value is returned all the same, so
    // callers should check m_rx_cert_state themselves.
    if (m_rx_cert_state != kHaveRdxCert)
        Print("V3_Solicitation::GetRxCertSubjectIdent called when "
              "m_rx_cert_state!=HAVE_RDX_CERT\n");
    return m_rc;
}

// Builds one line and leaves out the numbers that have no meaning in the current state. Receive up
// with rd 5 and ptd 6, transmit down, no certificate, ranges 1-3 and 7, ids 4 and 9 give "rx:UP
// rd:5 ptd:6 tx:DOWN NC 1-3,7 S(4,9)".
string V3_Solicitation::Describe(const V3_Solicitation& s)
{
    string text = string::Format("rx:%s rd:%lu", LinkStateName(s.m_rx_state),
                                 static_cast<unsigned long>(s.m_rd));
    if (s.m_rx_state != kLinkDown)
        text.AppendFormat(" ptd:%lu", static_cast<unsigned long>(s.m_ptd));
    text.AppendFormat(" tx:%s", LinkStateName(s.m_tx_state));
    if (s.m_tx_state != kLinkDown) {
        text.AppendFormat(" td:%lu", static_cast<unsigned long>(s.m_td));
        // td is shown as soon as the transmit side is not down, prd only when it is fully up, so
        // an opening link shows td alone.
        if (s.m_tx_state == kLinkUp)
            text.AppendFormat(" prd:%lu", static_cast<unsigned long>(s.m_prd));
    }
    if (s.m_rx_cert_state == kHaveRdxCert)
        text.AppendFormat(" RC:%lu", static_cast<unsigned long>(s.m_rc));
    else
        text.Append(" NC");
    // The first range follows a space and the later ones a comma; with no ranges neither is
    // written.
    const char* separator = " ";
    for (const range_t<int>& range : s.m_ranges) {
        if (range.lo == range.hi)
            text.AppendFormat("%s%d", separator, range.lo);
        else
            text.AppendFormat("%s%d-%d", separator, range.lo, range.hi);
        separator = ",";
    }
    for (uint32_t i = 0; i < s.m_ids.Count(); ++i)
        text.AppendFormat(i == 0 ? " S(%d" : ",%d", static_cast<int>(s.m_ids.Get(i)));
    if (s.m_ids.Count() > 0)
        text.Append(")");
    return text;
}

// ---- certificate presentation ----

bool V3_Certificate_Presentation::Xdr(CXDR* xdr)
{
    return m_certificate.Xdr(xdr);
}

// ---- sealed key-roll payload ----

V3TransportCmmd& V3KeyrollPayload::Add()
{
    m_commands.push_back(std::make_unique<V3TransportCmmd>());
    return *m_commands.back();
}

bool V3KeyrollPayload::Xdr(CXDR* xdr)
{
    // In a sealed command all of this, commands included, has to fit in one block of the peer's
    // key less the padding, so the number of commands is limited by the key size.
    if (!xdr->XdrULong(&m_tx_session) || !xdr->XdrULong(&m_peer_rx_session))
        return false;
    bool ok = XdrOwnedList(xdr, m_commands, [xdr](V3TransportCmmd& item) {
        return xdr->XdrInt(&item.m_transport) && xdr->XdrInt(&item.m_algorithm) &&
               item.m_command.Xdr(xdr);
    });
    bool flag = false;  // always false on the wire; the received value is not kept
    return ok && xdr->XdrBool(&flag);
}

// ---- key-roll command ----

bool V3_Keyroll_Command::Xdr(CXDR* xdr)
{
    // Both words are sent as zero and ignored on receipt. They lie outside the signed data, which
    // is m_block alone.
    uint32_t spare1 = 0, spare2 = 0;
    return XdrSharedBytes(xdr, &m_block) && m_signature.Xdr(xdr) && xdr->XdrULong(&spare1) &&
           xdr->XdrULong(&spare2);
}

bool V3_Keyroll_Command::SealSteps(AsymIf& own, AsymIf& peer, V3KeyrollPayload& payload,
                                   Certificate* peer_cert, KeyRecord* own_key,
                                   const char* cert_error, string& error)
{
    // Without a certificate, peer must already hold the public key to encrypt with.
    if (peer_cert) {
        string import_error;
        if (!ImportCertPublicKey(peer, *peer_cert, import_error)) {
            error = string::Join(cert_error, import_error.Text());
            return false;
        }
    }
    uint32_t n = static_cast<uint32_t>(peer.GetBlockSize());
    // The block is sized by the peer's modulus, since RSA output is one whole block. It must be
    // made writable before WritableData is used, as the bytes can be shared.
    if (!m_block.Resize(n) || !m_block.MakeWritable()) {
        error = "Failed to allocate memory for xdr";
        return false;
    }
    uint8_t* block = m_block.WritableData();
    // The payload is encoded straight into the block it will be encrypted in. A payload over n
    // bytes fails here, while one between n - 11 and n fails in PublicEncrypt: with a 256-byte
    // key, 250 bytes encode but cannot be padded.
    CXDR xdr(CXDR::XDR_ENCODE, block, n);
    if (!payload.Xdr(&xdr)) {
        error = string::Format("Failed to XDR payload into %u byte space", n);
        return false;
    }
    if (peer.PublicEncrypt(static_cast<int>(xdr.GetPosition()), block, block) < 0) {
        error = string::Format("Failed to rsa encrypt payload: %s", peer.GetLastError().Text());
        return false;
    }
    // The private key is applied only now because own and peer may be one object, as in
    // SealAsymPayload. Applied earlier, it would replace the peer's key and the payload would be
    // encrypted for this side.
    if (own_key && !own_key->ApplyTo(own)) {
        error = string::Format("Failed to apply private key to asym: %s",
                               own_key->GetLastError().Text());
        return false;
    }
    // Signing needs the private half. This also catches the case of no own_key where own was never
    // given a pair.
    if (own.GetStatus() != AsymIf::kKeyPair) {
        error =
            string::Format("Private key required for signing, asymif status: %d", own.GetStatus());
        return false;
    }
    // The signature covers the encrypted block, all n bytes, so the receiver can verify it before
    // decrypting.
    if (!m_signature.SignSha1Buffer(own, block, n)) {
        error = string::Format("Failed to sign: %s", m_signature.GetLastError().Text());
        return false;
    }
    return true;
}

bool V3_Keyroll_Command::UnsealSteps(AsymIf& own, AsymIf& peer, V3KeyrollPayload& payload,
                                     Certificate* peer_cert, KeyRecord* own_key,
                                     const char* cert_error, string& error)
{
    if (peer_cert) {
        string import_error;
        if (!ImportCertPublicKey(peer, *peer_cert, import_error)) {
            error = string::Join(cert_error, import_error.Text());
            return false;
        }
    }
    // n is the size of the sender's key here, while the sender sized the block by this side's key.
    // The two keys must therefore have the same modulus size for a command to pass.
    uint32_t n = static_cast<uint32_t>(peer.GetBlockSize());
    if (m_block.Length() != n) {
        error = string::Format("Failed to verify signature: expected length %u obj, not %d", n,
                               static_cast<int>(m_block.Length()));
        return false;
    }
    // A peer without a key has block size 0, which an empty block would match above; the length
    // test stops that case here.
    if (!m_block.MakeWritable() || m_block.Length() == 0) {
        error = "Failed to get bufptr, out of memory";
        return false;
    }
    uint8_t* block = m_block.WritableData();
    // Verification has to come first for two reasons: the decryption below overwrites the signed
    // bytes, and with a shared key object the private key applied next replaces the peer's public
    // key.
    if (!m_signature.VerifySha1Buffer(peer, block, n)) {
        error = string::Format("Failed to verify signature: %s", m_signature.GetLastError().Text());
        return false;
    }
    if (own_key && !own_key->ApplyTo(own)) {
        error = string::Format("Failed to apply private key to asym: %s",
                               own_key->GetLastError().Text());
        return false;
    }
    if (own.GetStatus() != AsymIf::kKeyPair) {
        error = string::Format("Private key required for decryption, asymif status: %d",
                               own.GetStatus());
        return false;
    }
    // Decrypts in place, so m_block holds plain text afterwards and its signature no longer fits:
    // a command can be unsealed once.
    int m = own.PrivateDecrypt(static_cast<int>(n), block, block);
    if (m < 0) {
        error = string::Format("Failed to rsa decrypt payload: %s", own.GetLastError().Text());
        return false;
    }
    // Only the m decrypted bytes are given to the decoder; what follows them in the block is left
    // over from the cipher text.
    CXDR xdr(CXDR::XDR_DECODE, block, static_cast<uint32_t>(m));
    if (!payload.Xdr(&xdr)) {
        error = "Failed to XDR decode payload";
        return false;
    }
    return true;
}

bool V3_Keyroll_Command::Seal(AsymIf* own, AsymIf* peer, V3KeyrollPayload* payload,
                              Certificate* peer_cert, KeyRecord* own_key, string& error)
{
    // The certificate and own_key may be null here, which means that peer or own already has its
    // key loaded. The same holds for Unseal.
    if (!own || !peer || !payload) {
        error = "invalid arguments";
        return false;
    }
    return SealSteps(*own, *peer, *payload, peer_cert, own_key,
                     "Failed to apply certificate public key to asymif", error);
}

bool V3_Keyroll_Command::Unseal(AsymIf* own, AsymIf* peer, V3KeyrollPayload* payload,
                                Certificate* peer_cert, KeyRecord* own_key, string& error)
{
    if (!own || !peer || !payload) {
        error = "invalid arguments";
        return false;
    }
    return UnsealSteps(*own, *peer, *payload, peer_cert, own_key,
                       "Failed to apply certificate public key to peer asymif: ", error);
}

bool SealAsymPayload(V3_Keyroll_Command* command, AsymIf* asym, V3KeyrollPayload* payload,
                     Certificate* peer_cert, KeyRecord* own_key, string& error)
{
    // With one key object in both roles the certificate and the private key are both required,
    // since each is loaded in turn just before its use. After success asym is left with the own
    // key pair.
    if (!command || !asym || !payload || !peer_cert || !own_key) {
        error = "invalid arguments";
        return false;
    }
    return command->SealSteps(*asym, *asym, *payload, peer_cert, own_key,
                              "Failed to apply certificate public key to asymif", error);
}

bool UnsealAsymPayload(V3_Keyroll_Command* command, AsymIf* asym, V3KeyrollPayload* payload,
                       Certificate* peer_cert, KeyRecord* own_key, string& error)
{
    if (!command || !asym || !payload || !peer_cert || !own_key) {
        error = "invalid arguments";
        return false;
    }
    // The same object first verifies with the certificate's key and then decrypts with own_key, so
    // whatever key it held before the call is lost.
    return command->UnsealSteps(*asym, *asym, *payload, peer_cert, own_key,
                                "Failed to apply certificate public key to asymif: ", error);
}

}  // namespace AsymLink
}  // namespace Corvane
