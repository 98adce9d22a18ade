// Package download sessions. A sender announces a package (name, length, checksum seed and
// the units that shall take it), sends it in numbered pieces and ends the session; the
// receiver collects the pieces in order, asks again for what it missed, confirms the
// complete package and hands it to its manager. The same messages arrive as UDP datagrams
// and inside management-stream messages.
//
// Messages start with a 4-byte header: version (2) and header length in words, the type,
// and a header checksum (0 for none, else the header sums to 0xFFFF); fields are
// big-endian. Types: 1 announce to address/mask targets, 64 announce to device
// identifiers, 2 data, 4 end, 8 end and reset (unit bound: from the sender); 16 status and
// 32 resend request (from the unit). Anything malformed, foreign (another sender or
// session) or of another type is ignored.
//
// `MCAST::Manager` is what a receiver reports to (the download manager implements it); it
// also sizes /tmp for a download: at every session start it reads the size of /tmp and,
// when it is at most what the board model needs, remounts it larger.
//
// Resend requests are sent at most once per second across all receivers of the process,
// unless data arrived since the last reply or the sender ended the session early.
//
// A session raises the flash hold (FlashHold) at its start and ends it with the session: the
// package handed over, its checksum failed, its receiver gone, or kSessionTimeoutMs without
// a message from its sender ("Failed! (timeout)"): a sender that stops keeps nothing
// waiting for good.
// Event-loop thread only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "messages/StreamSegment.h"
#include "mgmt/packages/Stream.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {
namespace MCAST {

enum MessageType : uint8_t {
    kAnnounceAddresses = 1,
    kData = 2,
    kEnd = 4,
    kEndAndReset = 8,
    kStatus = 16,
    kResendRequest = 32,
    kAnnounceDevices = 64,
};

enum StatusCode : uint16_t {
    kStatusReceived = 0,
    kStatusInstallFailed = 1,
    kStatusInstallCompleted = 2,
    kStatusResetFollows = 3,
};

constexpr uint8_t kVersion = 2;

// Stores the header checksum of a message whose header is headerWords words long.
void SealHeader(uint8_t* message, unsigned headerWords);

class Manager {
public:
    Manager();
    virtual ~Manager() = default;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Sends one message (the segment's used bytes) to address:port (host order).
    virtual void Send(StreamSegment* message, uint32_t address, uint16_t port) = 0;
    // The credential a session must announce.
    virtual uint32_t Credential() { return 0; }
    // A complete package: the manager may take segments off data; the rest is freed after.
    virtual void PushPackage(const std::string& name, SegmentList& data)
    {
        (void)name;
        (void)data;
    }
    virtual void RequestReset() {}
    virtual void Print(const char* text) { (void)text; }
    // Formats into 256 bytes (longer texts are cut) and passes the result to Print.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Reads the size of /tmp and remounts it larger when it is at most the required size.
    void CheckTmpSpace();
    // Remounts /tmp to the size recorded by the last check (nothing before a check).
    void RestoreTmpSize();

    uint32_t RequiredTmpKb() const { return m_requiredTmpKb; }
    uint64_t TmpBlocks() const { return m_tmpBlocks; }
    // The process-wide size of /tmp in MB from the last check; 6 until a first check.
    static int RecordedTmpMb();
    // The /tmp capacity in KB that a board model needs for a download.
    static uint32_t RequiredTmpKbFor(unsigned model);

protected:
    // The block count of /tmp (statfs of the board's /tmp/); false when it cannot be read.
    virtual bool ReadTmpBlocks(uint64_t* blocks);
    // Runs "mount -o size=<megabytes>M,remount /tmp" through the board's mount; the result
    // is not checked.
    virtual void Remount(long megabytes);

private:
    uint32_t m_requiredTmpKb;
    uint64_t m_tmpBlocks = 0;
};

class Service {
public:
    virtual ~Service() = default;
    // One received message; sender address in host order.
    virtual void Receive(StreamSegment* message, uint32_t address, uint16_t port) = 0;
    virtual bool SetContext(void* context) = 0;
};

class RxService : public Service {
public:
    static constexpr uint32_t kReplyCapacity = 1024;
    static constexpr uint32_t kResendSpacingMs = 1000;
    // Silence of the sender that ends a session.
    static constexpr long kSessionTimeoutMs = 60000;

    // ownAddress (host order) is read at each announce: the owner updates it in place.
    RxService(Manager* manager, const uint32_t& ownAddress, uint32_t ownDeviceId);
    RxService() = default;
    // Restores the size of /tmp unless an installation is under way; a session still
    // running ends (its hold is released on the next pass of the event loop).
    ~RxService() override;
    RxService(const RxService&) = delete;
    RxService& operator=(const RxService&) = delete;

    void Bind(Manager* manager, const uint32_t& ownAddress, uint32_t ownDeviceId);

    void Receive(StreamSegment* message, uint32_t address, uint16_t port) override;
    bool SetContext(void* context) override
    {
        m_context = context;
        return true;
    }
    virtual void NoteProgress() { m_replySent = false; }
    virtual void SendNak(bool force);
    virtual void SendComplete();

    bool SessionRunning() const { return m_data != nullptr; }
    uint32_t BytesReceived() const { return m_received; }

private:
    // Runs TimedOut once the session's sender has been silent for its time.
    class SessionTimer : public BaseTimer {
    public:
        explicit SessionTimer(RxService* owner) : BaseTimer("MCAST session"), m_owner(owner) {}
        ~SessionTimer() override = default;
        void Restart(long ms);
        void Stop();
        void OnExpiry(const timeval&) override;

    private:
        RxService* m_owner;
    };

    void TimedOut();
    void Announce(const uint8_t* m, uint32_t length, uint32_t address, uint16_t port);
    bool NamesThisUnit(uint8_t type, const uint8_t* targets, uint16_t count) const;
    void StartSession(const std::string& name, const uint8_t* m, uint32_t address, uint16_t port);
    bool FromSession(const uint8_t* m, uint32_t address, uint16_t port) const;
    void Data(const uint8_t* m, uint32_t length);
    void End(uint8_t type);
    void EndSession();
    void SessionLine(const char* prefix, const char* what);
    void Reply(uint8_t* message, uint32_t length, unsigned headerWords);

    Manager* m_manager = nullptr;
    const uint32_t* m_ownAddress = nullptr;
    uint32_t m_ownDeviceId = 0;

    SegmentList* m_data = nullptr;
    std::string m_name;
    uint16_t m_sessionId = 0;
    uint16_t m_seed = 0;
    uint32_t m_total = 0;
    uint32_t m_sender = 0;
    uint16_t m_senderPort = 0;
    uint32_t m_received = 0;

    StreamSegment* m_reply = nullptr;
    void* m_context = nullptr;
    bool m_replySent = false;
    SessionTimer m_timer{this};
};

}  // namespace MCAST
}  // namespace Corvane
