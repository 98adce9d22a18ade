// Certified messages: messages from the hub that must be proven to come from the
// operator's own network before the unit acts on them.
//
// In FIPS mode a certified message carries the signer's X.509 certificate and an RSA
// signature (SHA-1) over its payload; Verify checks the certificate against the customer
// certificate store at the message's verify time and the signature against the
// certificate's public key. Outside FIPS mode neither is carried and Verify accepts every
// message. Whether the two are coded follows the FIPS flag of the process that codes the
// message, on both sides; in FIPS mode a body without them does not decode. The
// certificate and signature record come from the certificates subsystem through the
// interfaces of messages/CertifiedMessageCrypto.h.
//
// - CertifiedMessage: header; in FIPS mode the signature record, then the certificate.
// - TimestampMsg (type 53 unless given; version 0): as CertifiedMessage, then the
//   timestamp (signed 64-bit seconds since 1970, 8 bytes; -1 after the plain
//   constructor). Signed payload: the 8 timestamp bytes, most significant first. Program
//   control's UDP query responder receives it and sets the clock from it.
// - NetKeyMsg (type 254, version 0): as TimestampMsg, then the network key (string).
//   Signed payload: the 8 timestamp bytes, then the key's bytes without a terminator.
//   The satellite control plane receives it from the hub.
// Receivers treat a timestamp outside 0 to 2147483646 as invalid and act only when Verify
// passes. Every verification failure prints its reason through Print.
//
// These classes are bound into the message catalogue by Corvane::BindCertifiedMessages.
#pragma once

#include <cstdint>

#include "messages/CertifiedMessageCrypto.h"
#include "messages/Message.h"
#include "runtime/String.h"

class CertifiedMessage : public Message {
public:
    explicit CertifiedMessage(uint16_t type);
    CertifiedMessage(const CertifiedMessage&) = delete;
    CertifiedMessage& operator=(const CertifiedMessage&) = delete;
    ~CertifiedMessage() override;

    // Header; in FIPS mode the signature record and the certificate (which fails without
    // a certificate provider).
    bool XdrProc(CXDR* xdr) override;

    // Copies the certificate into the message and signs the payload with the key pair.
    virtual bool Sign(Corvane::MessageAsymKey& key_pair,
                      const Corvane::MessageCertificate& certificate) = 0;
    // Checks the signature over the payload with the signer's public key.
    virtual bool VerifySignature(Corvane::MessageAsymKey& public_key) = 0;
    // The time at which the certificate must be valid; 0 means now.
    virtual uint32_t GetVerifyTime() const { return 0; }

    // True outside FIPS mode; in FIPS mode true only when the certificate verifies
    // against the customer store at GetVerifyTime and the signature verifies with its
    // public key.
    bool Verify();

    // The carried certificate and signature record; null until the message is coded or
    // signed in FIPS mode.
    const Corvane::MessageCertificate* GetCertificate() const { return m_certificate; }
    const Corvane::MessageSignatureRecord* GetSignatureRecord() const { return m_signature; }

protected:
    // The certificate and signature record, made through the provider when missing.
    bool MakeCredentials();
    // The common work of Sign and VerifySignature over the payload pieces.
    bool SignPieces(Corvane::MessageAsymKey& key_pair,
                    const Corvane::MessageCertificate& certificate,
                    const Corvane::SignedPiece* pieces, uint32_t count);
    bool VerifyPieces(Corvane::MessageAsymKey& public_key, const Corvane::SignedPiece* pieces,
                      uint32_t count, const char* class_name);
    // Header and credentials equal (a missing one counts as empty).
    bool SameCertification(const CertifiedMessage& other) const;

private:
    Corvane::MessageCertificate* m_certificate;    // owned
    Corvane::MessageSignatureRecord* m_signature;  // owned
};

class TimestampMsg : public CertifiedMessage {
public:
    enum : uint16_t { kType = 53, kVersion = 0 };

    // Timestamp -1.
    explicit TimestampMsg(uint16_t type = kType);
    // Timestamp (high << 32) | low.
    TimestampMsg(uint32_t high, uint32_t low, uint16_t type = kType);
    TimestampMsg(uint16_t type, const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;
    bool Sign(Corvane::MessageAsymKey& key_pair,
              const Corvane::MessageCertificate& certificate) override;
    bool VerifySignature(Corvane::MessageAsymKey& public_key) override;
    // The low 32 bits of the timestamp.
    uint32_t GetVerifyTime() const override;

    int64_t GetTimestamp() const { return m_timestamp; }
    // A negative value takes the current time.
    void SetTimestamp(int64_t value);

    bool operator==(const TimestampMsg& other) const;
    bool operator!=(const TimestampMsg& other) const { return !(*this == other); }

protected:
    // The 8 timestamp bytes, most significant first.
    void TimestampBytes(uint8_t out[8]) const;

    int64_t m_timestamp;
};

class NetKeyMsg : public TimestampMsg {
public:
    enum : uint16_t { kType = 254, kVersion = 0 };

    // Timestamp -1, empty key.
    NetKeyMsg();
    NetKeyMsg(const Corvane::string& key, uint32_t high, uint32_t low);
    NetKeyMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;
    bool Sign(Corvane::MessageAsymKey& key_pair,
              const Corvane::MessageCertificate& certificate) override;
    bool VerifySignature(Corvane::MessageAsymKey& public_key) override;

    const Corvane::string& GetNetKey() const { return m_net_key; }
    void SetNetKey(const Corvane::string& key) { m_net_key = key; }

    bool operator==(const NetKeyMsg& other) const;
    bool operator!=(const NetKeyMsg& other) const { return !(*this == other); }

    Corvane::string m_net_key;
};

namespace Corvane {

// Binds TimestampMsg and NetKeyMsg into the message catalogue; start-up calls it once
// before any message is received. False when the catalogue has no external row for one.
bool BindCertifiedMessages();

}  // namespace Corvane
