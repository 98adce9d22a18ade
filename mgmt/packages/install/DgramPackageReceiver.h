// DgramPackageReceiver: takes software packages pushed as UDP datagrams, to one unit or to
// many through a multicast group. Every datagram is one session message for its session
// receiver (mgmt/packages/McastSession.h); the session's replies (resend requests, the
// completion status) go back as datagrams from the bound port to the sender's address and
// port; the packages are installed by its own DownloadManager, which takes secure option
// files only (the carrier does not authenticate its senders).
//
// Options ([PACKAGE_RXER]): listen_address ("INET;0.0.0.0;9000"), download_group
// ("INET;239.192.0.0;0", joined when it is a multicast address), listen_interface ("":
// every interface). Status: RxPackets, filter_address, credential, my_DID,
// rx_buf_to_small (datagrams above 16000 bytes, dropped). Console "dgm_pkg_rx":
// "stats" | "params". Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "messages/StreamSegment.h"
#include "mgmt/packages/McastSession.h"
#include "mgmt/packages/install/DownloadManager.h"
#include "runtime/DatagramSocket.h"
#include "runtime/SocketAddr.h"

namespace Corvane {

class Group;
class Writable;

class DgramPackageReceiver {
public:
    static constexpr uint32_t kBufferSize = 16000;
    enum Option { kListenAddress, kDownloadGroup, kListenInterface, kOptionCount };
    enum Status { kRxPackets, kFilterAddress, kCredential, kMyDid, kRxBufToSmall, kStatusCount };

    explicit DgramPackageReceiver(const char* script_name = kInstallScriptName);
    ~DgramPackageReceiver();
    DgramPackageReceiver(const DgramPackageReceiver&) = delete;
    DgramPackageReceiver& operator=(const DgramPackageReceiver&) = delete;

    // Reopens the socket from the group (null: the defaults) for the unit's filter address
    // ("INET;<own address>;9000"); false, with the socket closed, on failure.
    bool Reload(const Group* group, const char* filter_address, uint32_t credential,
                Timer::Manager* stack_manager, int32_t device_id, bool require_signature);
    bool SetFilterAddress(const char* filter_address, int32_t device_id);

    void OnReceive(TxRx_buf* datagram);
    void TransmitMessage(Message* message, SocketAddr* address);
    void UpdateParams();

    void SetOptionsCallback(const CallbackRef<OptionsPackageCallback>& callback)
    {
        m_options_callback = callback;
    }
    void SetResetCallback(const Callback& callback) { m_reset_callback = callback; }

    // "stats", "params", else the usage line.
    void Command(Writable* out, int argc, char** argv);

    ParamSet& Options() { return m_options; }
    ParamSet& Stats() { return m_stats; }
    DownloadManager& Manager() { return m_manager; }
    datagram_sendto_socket& Socket() { return m_socket; }

private:
    bool TakeFilterAddress(const char* filter_address);

    ParamValue m_option_values[kOptionCount];
    ParamSet m_options;
    ParamValue m_status_values[kStatusCount];
    ParamSet m_stats;
    CallbackRef<OptionsPackageCallback> m_options_callback;
    Callback m_reset_callback;
    SocketAddr m_filter_address;
    DownloadManager m_manager;
    MCAST::RxService m_session;
    datagram_sendto_socket m_socket;
    StreamSegment m_buffer;
    uint32_t m_own_address = 0;
    uint16_t m_own_port = 0;
};

}  // namespace Corvane
