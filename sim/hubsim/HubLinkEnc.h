// HubLinkEnc: the hub's side of a remote's link encryption, on the program's own layers: the
// link encryption session controller in its master role and the link encryption layer it
// keys, with the hub network authority as the hub's credentials and trust.
//
// The authority is a directory (CertificateAuthority): "ca_local_cert" and "ca_private_key"
// are the hub's certificate and key pair and the only trusted certificate, "ca_serial" numbers
// what it issues, "rmt_local_crl" is its revocation list. Remotes must present a certificate
// the authority issued, naming their DID ("DID_<n>"). In mode 5 (link encryption with the fast
// path) the hub also holds the fast path's two network keys (its TRANSEC transmit and receive
// keys, made at Start) and delivers them with the link key; in modes 1 (TRANSEC) and 3
// (TRANSEC with link encryption) the ACC key too, and in mode 1 no link key: its encryption
// layer passes the packets through.
//
// In the hub's data end (HubDataEnd::InsertLinkEnc) the encryption layer sits between the IP
// side and the distributor: IP packets to the remote are encrypted before they are queued,
// the remote's are decrypted once reassembled. The controller sits between the DFOE master
// and the side channel, where its frames travel, with a tap below it that keeps a copy of the
// last certificate the remote presented (taken or refused), for "cert".
//
// Operator commands (HubLinkEnc::Command, each answering lines starting with "enc "):
//   state    overall, tx, rx and peer states, the peer certificate's serial, the link key ids
//            (and the network key ids in modes 1, 3 and 5)
//   stats    packets encrypted and decrypted, failures
//   keyroll  rolls the link transmit key and the network keys now and delivers them
//   revoke   the authority revokes the certificate the session holds and issues its list: the
//            session ends (keys cleared) and stays refused until another certificate comes
//   cert     the authority issues a certificate for the key the remote last presented, written
//            to "issued-<serial>.pem" of the directory, for the CA protocol to deliver
//
// Single-threaded; the caller drives the timer manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/linkenc/EncLayer.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "net/core/Protocol.h"
#include "pki/CertificateAuthority.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"

namespace Corvane {

namespace Timer {
class Manager;
}

class HubLinkEnc {
public:
    // mode: the remote's enc_mode (1, 2, 3 or 5).
    HubLinkEnc(Timer::Manager* timers, const std::string& authority, uint32_t hub_did,
               uint32_t remote_did, uint16_t remote_hdlc, int mode = 2);
    ~HubLinkEnc();
    HubLinkEnc(const HubLinkEnc&) = delete;
    HubLinkEnc& operator=(const HubLinkEnc&) = delete;

    // Opens the authority and loads both layers; false (GetError says why) on a failure.
    bool Start();
    const std::string& GetError() const { return m_error; }

    ::Protocol& PacketLayer() { return m_enc; }
    ::Protocol& ControlTop() { return m_session; }
    ::Protocol& ControlBottom() { return m_tap; }

    // The words of an "enc ..." line; the answer lines (empty when the words are not known).
    std::vector<std::string> Command(const std::vector<std::string>& words);
    // A line for each change of the overall session state since the last call.
    std::vector<std::string> Changes();

    V3EncryptionSessionController& Session() { return m_session; }
    EncLayer& Layer() { return m_enc; }
    MemoryKeyrollMgr& FastPathKeys() { return m_fastpath; }

private:
    // Below the controller: keeps the certificate of every presentation coming up.
    class CertTap : public ::Protocol {
    public:
        explicit CertTap(HubLinkEnc* owner) : Protocol("hubsim-cert-tap"), m_owner(owner) {}
        bool PushUp(MssgBuf* buf) override;

    private:
        HubLinkEnc* m_owner;
    };

    std::string StateLine();
    std::string StatsLine();
    // " net_tx_key N net_rx_key N acc_key N" in the modes with network keys, else "".
    std::string NetworkKeyIds();
    std::string KeyRoll();
    std::string Revoke();
    std::string IssueCert();
    void EndSession();
    bool LoadKey();
    // Link keys in modes 2, 3 and 5; network keys in 1, 3 and 5, the ACC key in 1 and 3.
    bool LinkKeys() const { return m_mode == 2 || m_mode == 3 || m_mode == 5; }
    bool NetworkKeys() const { return m_mode != 2; }
    bool AccKey() const { return m_mode == 1 || m_mode == 3; }

    CertTap m_tap;
    EncLayer m_enc;
    MemoryKeyrollMgr m_fastpath;  // the network keys of mode 5
    V3EncryptionSessionController m_session;
    std::string m_directory;
    uint32_t m_hub_did;
    uint32_t m_remote_did;
    int m_mode;
    Group m_group;
    CertificateAuthority m_authority;
    HostCert m_host;
    CustomerCert m_checker;
    RSAkey m_key;
    Certificate m_presented;  // the remote's last presentation
    Certificate m_held;       // the one the session took last
    int m_reported_state = -1;
    bool m_reported_cert = false;
    std::string m_error;
};

}  // namespace Corvane
