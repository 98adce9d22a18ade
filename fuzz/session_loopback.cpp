// Fuzzes a whole key exchange between two session controllers (a master and a slave in the
// mode byte 0 picks) with corrupted frames: the rest of the input is a list of
// (frame number, offset, xor) triples, each flipping bits of one carried frame. Whatever
// arrives, nothing crashes and every buffer comes back; the exchange runs a fixed stretch of
// fake time. The two key pairs and certificates are made once, in the process.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "messages/MssgBuf.h"
#include "pki/CredentialSets.h"
#include "pki/RSAkey.h"
#include "runtime/Clock.h"
#include "runtime/Tick.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

// Builds a master and a slave Side, each a controller whose outgoing frames queue on its own Wire,
// and carries the frames across by hand. The main loop takes them off one wire, applies the flips
// meant for them and pushes them into the other controller, then advances the manual clock and
// fires the timers both sides share. The credentials from MakeHost and the clock outlive an input,
// while controllers, key managers and timers are rebuilt for each.
typedef V3EncryptionSessionController Ctl;

// Owns a queued frame until the main loop pops it. The destructor releases those still waiting
// when the run ends, or the final buffer count would not match.
class Wire : public ::Protocol {
public:
    Wire() : ::Protocol("wire") {}
    ~Wire() override
    {
        for (MssgBuf* buf : sent)
            MssgBuf::Release(buf, "wire");
    }
    bool PushDown(MssgBuf* buf) override
    {
        sent.push_back(buf);
        return true;
    }
    std::deque<MssgBuf*> sent;
};

class Timers : public Timer::Manager {
public:
    Timers() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

// A key pair and a self-signed SHA-1 certificate for CN=DID_<did>.
bool MakeHost(uint32_t did, HostCert& host)
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // X.509 version numbers start at zero, so 2 means v3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), long(did));
        // Validity runs from a day before to ten years after the system time, which
        // X509_gmtime_adj reads itself; the manual clock plays no part.
        X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 3650);
        X509_NAME* name = X509_get_subject_name(cert);
        const std::string cn = "DID_" + std::to_string(did);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        ok = X509_sign(cert, key, EVP_sha1()) > 0 && host.m_certificate.Set(cert);
    }
    if (ok) {
        BIO* bio = BIO_new(BIO_s_mem());
        ok = bio && PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr,
                                                         nullptr) == 1;
        char* text = nullptr;
        long n = ok ? BIO_get_mem_data(bio, &text) : 0;
        // The text belongs to the BIO, so it is copied before BIO_free.
        std::string pem(text ? text : "", size_t(n > 0 ? n : 0));
        BIO_free(bio);
        RSAkey rsa;
        ok = ok && rsa.LoadPrivatePem(pem.c_str()) &&
             host.m_key.FromRSAkey(kLocalPrivateKeyName, rsa);
    }
    // The certificate holds its own reference to the key, and both calls accept null, so this also
    // serves a failed allocation.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

struct Side {
    Side(uint32_t did, uint32_t peer, int role, int mode, HostCert& credentials, Timers& timers)
    {
        string error;
        link.Init(508, 32, error, nullptr);
        transec.Init(507, 32, error, nullptr);
        if (role == Ctl::PEER_MASTER) {
            transec.GenerateTx();
            transec.GenerateRx();
            transec.GenerateAcc();
        }
        controller.SetLower(&wire);
        controller.SetTimerGroup(&timers);
        controller.SetKeyConsumer(0, &link);
        for (int index = 2; index <= 4; ++index)
            controller.SetKeyConsumer(index, &transec);
        controller.set_host_cert(&credentials);
        controller.SetEventSender([](uint32_t, const char*) {});
        Group group("ENC");
        group.SetValue("enc_enabled", "1");
        group.SetValue("enc_mode", std::to_string(mode).c_str());
        group.SetValue("peer_mode", std::to_string(role).c_str());
        group.SetValue("auth_level_required", "2");
        group.SetValue("my_did", std::to_string(did).c_str());
        group.SetValue("peer_did", std::to_string(peer).c_str());
        controller.Reload(&group);
    }
    // Members are destroyed in reverse order, so the controller goes first, while the wire and key
    // managers it points to still exist.
    Wire wire;
    MemoryKeyrollMgr link;
    MemoryKeyrollMgr transec;
    Ctl controller;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SilenceLogs(), true);
    static HostCert* hosts = nullptr;
    (void)quiet;
    if (!hosts) {
        hosts = new HostCert[2];
        Check(MakeHost(1, hosts[0]) && MakeHost(2, hosts[1]));
    }
    if (size == 0)
        return 0;
    // Static, so time is not reset between inputs: a run leaves it 2000 steps of 10 further on.
    static ManualClock clock(1800000000000LL);
    static Clock* previous = SetClock(&clock);
    (void)previous;

    struct Flip {
        uint32_t frame;
        uint32_t offset;
        uint8_t mask;
    };
    std::vector<Flip> flips;
    // An incomplete triple at the end is dropped: 9 bytes of input give flips from offsets 1 and 4
    // and leave the last two bytes unused.
    for (size_t at = 1; at + 3 <= size; at += 3)
        flips.push_back({data[at], data[at + 1], data[at + 2]});

    const uint32_t before = BuffersInUse();
    {
        const int mode = 1 + data[0] % 5;
        Timers timers;
        Side master(1, 2, Ctl::PEER_MASTER, mode, hosts[0], timers);
        Side slave(2, 1, Ctl::PEER_SLAVE, mode, hosts[1], timers);
        slave.controller.need_open_channel();
        uint32_t frame = 0;
        for (int step = 0; step < 2000; ++step) {
            for (Side* from : {&master, &slave}) {
                Side& to = from == &master ? slave : master;
                // The slave's answers to the master's frames cross in the same step, since its
                // wire is drained second; the master's answers wait for the next step.
                while (!from->wire.sent.empty()) {
                    MssgBuf* buf = from->wire.sent.front();
                    from->wire.sent.pop_front();
                    for (const Flip& f : flips) {
                        // Frame numbers count both directions together. The triple 0, 2, 0x80
                        // inverts the top bit of the third byte of the first frame carried; an
                        // offset past the frame's end does nothing.
                        if (f.frame == frame && f.offset < buf->m_length)
                            buf->Data()[f.offset] ^= f.mask;
                    }
                    ++frame;
                    if (!to.controller.PushUp(buf))
                        MssgBuf::Release(buf, "not taken");
                }
            }
            clock.Advance(10);
            timers.FireExpired();
        }
    }
    Check(BuffersInUse() == before);
    return 0;
}
