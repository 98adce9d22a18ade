// The hub's end of the simulated FPGA's hub socket (sim/fpga/HubMessage.h), for the hub
// simulator and the tests: it connects to the board's socket, sends the hub's messages
// (packets the remote receives, start-of-frame and request signals, TDMA wake-ups, drains,
// counters) and hands on what the remote transmits.
//
// The frame path has two ends for a hub-side protocol layer to sit on:
// - SendFrameToRemote: where the hub sends a frame; the device receives it as a packet;
// - HubSimHandler::OnFrameFromRemote: where each frame the remote transmitted is handed on,
//   one SCPC write, one write of the write-only queue device (/dev/tx-hpq) or one packet of
//   a TDMA write (with its write's header);
// - HubSimHandler::OnWakeUpTime: how often the remote's transmit driver wants its TDMA
//   device woken in each frame.
// Each SCPC write is answered with a drain unless auto-drain is off, so the remote's
// transmit queue empties at the pace the hub takes it, or the device's drains are held for
// the carrier that paces them (HoldDrains).
//
// Single-threaded; Receive never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/fpga/HubMessage.h"

namespace Corvane {

struct RemoteFrame {
    std::string device;
    bool tdma = false;
    bool queue = false;               // a write of the write-only queue device
    const uint8_t* header = nullptr;  // the TDMA write's 20 header bytes; null for SCPC
    uint16_t index = 0;               // the packet's place in its TDMA write
    uint16_t count = 1;               // the packets of that write
    std::vector<uint8_t> bytes;
};

class HubSimHandler {
public:
    virtual ~HubSimHandler() = default;
    virtual void OnFrameFromRemote(const RemoteFrame& frame) = 0;
    // The start of a TDMA write: its header and the packets announced.
    virtual void OnTdmaWrite(const std::string& device, const uint8_t* header, uint16_t packets)
    {
        (void)device, (void)header, (void)packets;
    }
    // A TDMA write that ended before all its packets came (the board's socket was full).
    virtual void OnBrokenWrite(const std::string& device, uint16_t received, uint16_t announced)
    {
        (void)device, (void)received, (void)announced;
    }
    virtual void OnRefused(const FpgaHub::HubMessage& refusal) { (void)refusal; }
    // The transmit driver set the wake-up time of a TDMA device (milliseconds).
    virtual void OnWakeUpTime(const std::string& device, uint32_t ms) { (void)device, (void)ms; }
    // A message from the board that did not decode.
    virtual void OnMalformed(FpgaHub::Decoded result, size_t length) { (void)result, (void)length; }
};

// A handler that stands in front of the one the hub had before (a hub host taking over):
// every call is handed on to that one; a host overrides what it looks at and hands on too.
class HubSimRelay : public HubSimHandler {
public:
    explicit HubSimRelay(HubSimHandler* next = nullptr) : m_next_handler(next) {}

    void OnFrameFromRemote(const RemoteFrame& frame) override
    {
        if (m_next_handler)
            m_next_handler->OnFrameFromRemote(frame);
    }
    void OnTdmaWrite(const std::string& device, const uint8_t* header, uint16_t packets) override
    {
        if (m_next_handler)
            m_next_handler->OnTdmaWrite(device, header, packets);
    }
    void OnBrokenWrite(const std::string& device, uint16_t received, uint16_t announced) override
    {
        if (m_next_handler)
            m_next_handler->OnBrokenWrite(device, received, announced);
    }
    void OnRefused(const FpgaHub::HubMessage& refusal) override
    {
        if (m_next_handler)
            m_next_handler->OnRefused(refusal);
    }
    void OnWakeUpTime(const std::string& device, uint32_t ms) override
    {
        if (m_next_handler)
            m_next_handler->OnWakeUpTime(device, ms);
    }
    void OnMalformed(FpgaHub::Decoded result, size_t length) override
    {
        if (m_next_handler)
            m_next_handler->OnMalformed(result, length);
    }

protected:
    HubSimHandler* m_next_handler;
};

// The tool's text form of bytes: two lower-case hex digits each, nothing between. Parse
// takes the same form (either case) and fails on anything else.
std::string HexText(const uint8_t* data, size_t length);
bool ParseHexText(const std::string& text, std::vector<uint8_t>& out);

class HubSim {
public:
    explicit HubSim(HubSimHandler* handler);
    ~HubSim();
    HubSim(const HubSim&) = delete;
    HubSim& operator=(const HubSim&) = delete;

    // Connects to the socket at the host path, trying again every 20 ms for up to wait_ms.
    // False when no board answered (a board that has a hub already closes at once: the
    // first Receive then reports the hang-up).
    bool Connect(const std::string& path, int wait_ms);
    bool Connected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();

    bool SendFrameToRemote(const std::string& device, const uint8_t* data, size_t length);
    // Any message; false when it does not encode or the socket did not take it.
    bool Send(const FpgaHub::HubMessage& message);

    // Reads and hands on every message waiting; false once the board has hung up.
    bool Receive();

    void SetAutoDrain(bool on) { m_auto_drain = on; }
    bool AutoDrain() const { return m_auto_drain; }
    // The writes of device are not answered with a drain: whoever carries them drains the
    // queue (HubScpcCarrier); "" (at start) answers every SCPC write.
    void HoldDrains(const std::string& device) { m_held_drains = device; }
    // Each packet the board took for the remote (a kDeliver) is also written to fd as one
    // line, "DEVICE HEX", and each the board wrote for the hub (a TDMA write's packets, an
    // SCPC write, a queue write) as "up tdma|scpc|queue DEVICE HEX"; -1 (at start) writes
    // none; a write that fails ends the capture. The fd stays the caller's.
    void SetCapture(int fd) { m_capture_fd = fd; }
    // The handler that gets what the board sends (one taking over hands on to the old one).
    HubSimHandler* GetHandler() const { return m_handler; }
    void SetHandler(HubSimHandler* handler) { m_handler = handler; }

private:
    void Handle(const FpgaHub::HubMessage& message);
    void EndWrite();
    // A line of the capture; upstream names the kind of write the board made, null for a
    // packet to the board.
    void Capture(const std::string& device, const std::vector<uint8_t>& bytes,
                 const char* upstream = nullptr);

    HubSimHandler* m_handler;
    int m_fd = -1;
    bool m_auto_drain = true;
    std::string m_held_drains;
    int m_capture_fd = -1;
    std::vector<uint8_t> m_buffer;
    // The TDMA write whose packets are coming.
    std::string m_write_device;
    std::vector<uint8_t> m_write_header;
    uint16_t m_write_announced = 0;
    uint16_t m_write_received = 0;
};

}  // namespace Corvane
