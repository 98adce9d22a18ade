/*
 * Implements messages that can carry a signature and the signer's certificate, with a timestamp
 * message and a key message built on top. The base class owns both credentials, creates them
 * through the installed crypto provider, and does the signing and checking over a list of byte
 * pieces; the derived classes decide which of their fields form those pieces. Credentials are
 * coded and checked only in FIPS mode, so both ends must agree on that mode to read the same
 * layout. A receiver decodes first and then calls Verify.
 */
#include "messages/external/CertifiedMessage.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "crypto/core/FipsMode.h"
#include "runtime/ByteOrder.h"
#include "messages/MessageCatalogue.h"
#include "runtime/Print.h"

using Corvane::CertifiedMessageCrypto;
using Corvane::GetCertifiedMessageCrypto;
using Corvane::MessageAsymKey;
using Corvane::MessageCertificate;
using Corvane::Print;
using Corvane::SignedPiece;
using Corvane::string;

namespace {

const char kNoProvider[] = "no certificate support installed";

// Equal when both are empty (a missing object counts as empty) or both hold the same.
template <typename T>
bool SameItem(const T* a, const T* b)
{
    // Null and empty are folded together first, so Equals is reached only with two objects that
    // exist and hold something.
    bool a_empty = !a || a->IsEmpty();
    bool b_empty = !b || b->IsEmpty();
    if (a_empty || b_empty)
        return a_empty == b_empty;
    return a->Equals(*b);
}

}  // namespace

CertifiedMessage::CertifiedMessage(uint16_t type)
    : Message(type, 0), m_certificate(nullptr), m_signature(nullptr)
{}

CertifiedMessage::~CertifiedMessage()
{
    delete m_certificate;
    delete m_signature;
}

// Creates only what is still missing, so repeated calls keep the existing objects and their
// contents. It fails without a provider or when either object cannot be made; one that was made
// stays owned by the message.
bool CertifiedMessage::MakeCredentials()
{
    if (m_certificate && m_signature)
        return true;
    CertifiedMessageCrypto* crypto = GetCertifiedMessageCrypto();
    if (!crypto)
        return false;
    if (!m_certificate)
        m_certificate = crypto->NewCertificate();
    if (!m_signature)
        m_signature = crypto->NewSignatureRecord();
    return m_certificate && m_signature;
}

bool CertifiedMessage::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    // Outside FIPS mode the header is followed directly by the derived class's fields. In FIPS
    // mode the signature comes between them, then the certificate.
    if (!Corvane::IsFipsMode())
        return true;
    return MakeCredentials() && m_signature->Xdr(xdr) && m_certificate->Xdr(xdr);
}

// Works from the outside in: the certificate is checked against the customer certificates at the
// message's own time, its public key is imported, and that key then checks the signature through
// the virtual VerifySignature. Outside FIPS mode it returns true without looking at any
// credentials.
bool CertifiedMessage::Verify()
{
    if (!Corvane::IsFipsMode())
        return true;

    CertifiedMessageCrypto* crypto = GetCertifiedMessageCrypto();
    string store_error;
    string chain_error;
    if (!crypto || !MakeCredentials()) {
        store_error = string(kNoProvider);
    } else if (crypto->VerifyWithCustomerCerts(*m_certificate, GetVerifyTime(), &store_error,
                                               &chain_error)) {
        string error;
        std::unique_ptr<MessageAsymKey> key(crypto->NewRsaIf(&error));
        if (!key) {
            Print("failed to initialize RsaIf [%s]\n", error.Text());
            return false;
        }
        if (!crypto->ImportCertPublicKey(key.get(), *m_certificate, &error)) {
            Print("Failed to ApplyCertificatetoAsymIf [%s]\n", error.Text());
            return false;
        }
        if (!VerifySignature(*key)) {
            Print("Invalid signature\n");
            return false;
        }
        return true;
    }
    // Reached without a provider or credentials, and when the certificate check fails; in the
    // first case the chain text is empty.
    Print("failed CustomerCert::Check : %s, %s\n", store_error.Text(), chain_error.Text());
    return false;
}

// Stores the certificate before signing, so that it travels with the signature and the receiver
// can take the public key from it. It does not ask for FIPS mode, although XdrProc codes the
// result only in that mode.
bool CertifiedMessage::SignPieces(MessageAsymKey& key_pair, const MessageCertificate& certificate,
                                  const SignedPiece* pieces, uint32_t count)
{
    if (!MakeCredentials()) {
        Print("[%s]\n", kNoProvider);
        return false;
    }
    if (!m_certificate->Assign(certificate)) {
        Print("[%s]\n", m_certificate->GetLastError().Text());
        return false;
    }
    if (!m_signature->SignSha1(key_pair, pieces, count)) {
        Print("[%s]\n", m_signature->GetLastError().Text());
        return false;
    }
    return true;
}

bool CertifiedMessage::VerifyPieces(MessageAsymKey& public_key, const SignedPiece* pieces,
                                    uint32_t count, const char* class_name)
{
    // The record is missing when the message was neither signed nor decoded in FIPS mode and
    // nothing else has called MakeCredentials.
    if (!m_signature) {
        Print("Failed %s::VerifySignature [%s]\n", class_name, "no signature record");
        return false;
    }
    if (!m_signature->VerifySha1(public_key, pieces, count)) {
        Print("Failed %s::VerifySignature [%s]\n", class_name, m_signature->GetLastError().Text());
        return false;
    }
    return true;
}

bool CertifiedMessage::SameCertification(const CertifiedMessage& other) const
{
    return Message::operator==(other) && SameItem(m_certificate, other.m_certificate) &&
           SameItem(m_signature, other.m_signature);
}

// The time stays -1 until a decode or SetTimestamp changes it; construction does not read the
// clock.
TimestampMsg::TimestampMsg(uint16_t type) : CertifiedMessage(type), m_timestamp(-1) {}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 4294967298.
TimestampMsg::TimestampMsg(uint32_t high, uint32_t low, uint16_t type)
    : CertifiedMessage(type),
      m_timestamp(static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low))
{}

// A virtual call made during construction reaches the class whose constructor is running, so
// NetKeyMsg needs its own body constructor to have its key decoded too.
TimestampMsg::TimestampMsg(uint16_t type, const void* body, uint32_t length) : TimestampMsg(type)
{
    Decode(body, length);
}

bool TimestampMsg::XdrProc(CXDR* xdr)
{
    return CertifiedMessage::XdrProc(xdr) && xdr->XdrHyper(&m_timestamp);
}

void TimestampMsg::SetTimestamp(int64_t value)
{
    // Any negative value asks for the current time, so -1 cannot be set this way.
    m_timestamp = value < 0 ? static_cast<int64_t>(time(nullptr)) : value;
}

uint32_t TimestampMsg::GetVerifyTime() const
{
    return static_cast<uint32_t>(m_timestamp);
}

// A fixed byte order makes signer and verifier work on the same eight bytes whatever the host's
// own order.
void TimestampMsg::TimestampBytes(uint8_t out[8]) const
{
    Corvane::StoreBe64(out, static_cast<uint64_t>(m_timestamp));
}

// Set the timestamp before signing; a later change no longer matches the signature.
bool TimestampMsg::Sign(MessageAsymKey& key_pair, const MessageCertificate& certificate)
{
    uint8_t stamp[8];
    TimestampBytes(stamp);
    SignedPiece pieces[] = {{stamp, sizeof stamp}};
    return SignPieces(key_pair, certificate, pieces, 1);
}

bool TimestampMsg::VerifySignature(MessageAsymKey& public_key)
{
    uint8_t stamp[8];
    TimestampBytes(stamp);
    SignedPiece pieces[] = {{stamp, sizeof stamp}};
    return VerifyPieces(public_key, pieces, 1, "TimestampMsg");
}

bool TimestampMsg::operator==(const TimestampMsg& other) const
{
    return SameCertification(other) && m_timestamp == other.m_timestamp;
}

NetKeyMsg::NetKeyMsg() : TimestampMsg(kType) {}

NetKeyMsg::NetKeyMsg(const string& key, uint32_t high, uint32_t low)
    : TimestampMsg(high, low, kType), m_net_key(key)
{}

NetKeyMsg::NetKeyMsg(const void* body, uint32_t length) : NetKeyMsg()
{
    Decode(body, length);
}

bool NetKeyMsg::XdrProc(CXDR* xdr)
{
    return TimestampMsg::XdrProc(xdr) && xdr->XdrString(&m_net_key);
}

// Signs the eight time bytes and then the key text without its terminator, so a key of five
// characters adds a piece of five bytes. VerifySignature must build the same pieces in the same
// order.
bool NetKeyMsg::Sign(MessageAsymKey& key_pair, const MessageCertificate& certificate)
{
    uint8_t stamp[8];
    TimestampBytes(stamp);
    SignedPiece pieces[] = {{stamp, sizeof stamp},
                            {m_net_key.Text(), static_cast<uint32_t>(m_net_key.Length())}};
    return SignPieces(key_pair, certificate, pieces, 2);
}

// Overriding this makes the base class's Verify cover the key as well as the time.
bool NetKeyMsg::VerifySignature(MessageAsymKey& public_key)
{
    uint8_t stamp[8];
    TimestampBytes(stamp);
    SignedPiece pieces[] = {{stamp, sizeof stamp},
                            {m_net_key.Text(), static_cast<uint32_t>(m_net_key.Length())}};
    return VerifyPieces(public_key, pieces, 2, "NetKeyMsg");
}

bool NetKeyMsg::operator==(const NetKeyMsg& other) const
{
    return TimestampMsg::operator==(other) && strcmp(m_net_key.Text(), other.m_net_key.Text()) == 0;
}

namespace Corvane {

bool BindCertifiedMessages()
{
    bool ok = MessageCatalogue::BindExternal("TimestampMsg", MessageOpsOf<::TimestampMsg>());
    // The call stands before ok, so the second row is bound even when the first failed.
    return MessageCatalogue::BindExternal("NetKeyMsg", MessageOpsOf<::NetKeyMsg>()) && ok;
}

}  // namespace Corvane
