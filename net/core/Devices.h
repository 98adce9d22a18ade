// The packet driver framework: the pair of interface classes through which a packet driver
// (an FPGA character device, the LAN port's packet socket) and the stack's device shim for
// it meet without knowing each other's concrete class.
//
// - Devices::Driver is the base of every driver. The driver asks its bound interface for
//   receive buffers, hands received packets to it, asks it for the next packet to send and
//   returns sent or unused buffers, through the forwarding operations below; each does
//   nothing (or gives null) while no interface is bound.
// - Devices::Interface is the base of the device shim, which owns the packet buffers and the
//   transmit queue. It implements the four callbacks, and asks its driver to start writing
//   (EnableDriverWrite) when it has queued a packet or the layer above has data to be pulled.
// - Devices::RxControl and Devices::TxControl are data-less control interfaces mixed into
//   the receive and transmit FPGA drivers.
//
// Neither side owns the other. The stack manager binds a pair with
// Driver::SetInterface (shim) then Interface::SetDriver (driver), and before it destroys the
// driver unbinds with Interface::SetDriver (null).
//
// Receive pass of a driver: AllocateRxBuffer with the device's largest packet size until it
// gives null; read one packet into the area; ReceivePacket with the length read on success,
// FreeRxBuffer otherwise. Transmit pass, once EnableWrite made the descriptor writable:
// DequeueTxPacket until it gives null; write the packet; FreeRxBuffer once it is written or
// has failed for good (a packet whose write would block stays with the driver and goes first
// in the next pass).
//
// Main event-loop thread only.
#pragma once

#include <cstdint>

namespace Corvane {

class PullRequest;

namespace Devices {

class Interface;
// A manager a driver can be handed to; opaque to the framework, which only stores it.
class Manager;

class Driver {
public:
    static constexpr int kDefaultPriority = 16;

    Driver() = default;
    virtual ~Driver() = default;

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    virtual Manager* GetManager() const { return m_manager; }
    virtual void SetManager(Manager* manager) { m_manager = manager; }
    virtual Interface* GetInterface() const { return m_interface; }
    // Binds (or with null unbinds) the interface the driver delivers to and takes from.
    virtual void SetInterface(Interface* iface) { m_interface = iface; }
    virtual int GetPriority() const { return m_priority; }
    virtual void SetPriority(int priority) { m_priority = priority; }
    // Called when the interface has a packet to send; the base does nothing and returns its
    // argument. A driver that writes through a descriptor asks the event loop for write
    // readiness here.
    virtual int EnableWrite(int value) { return value; }
    // The base claims nothing and returns 0.
    virtual int HandleMask(uint32_t mask);

    // The callbacks of the bound interface; without one: null, or nothing done.
    uint8_t* AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t offset);
    void FreeRxBuffer(uint8_t* data);
    void ReceivePacket(uint8_t* data, uint32_t length);
    uint8_t* DequeueTxPacket(PullRequest* request, uint32_t* length);

private:
    Manager* m_manager = nullptr;      // not owned
    Interface* m_interface = nullptr;  // not owned
    int m_priority = kDefaultPriority;
};

class Interface {
public:
    Interface() = default;
    virtual ~Interface() = default;

    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    virtual Driver* GetDriver() const { return m_driver; }
    // Binds the driver; null unbinds.
    virtual void SetDriver(Driver* driver) { m_driver = driver; }

    // A data area of at least size bytes inside a fresh packet buffer: the buffer's data
    // start moved up to the next multiple of alignment, then on by offset bytes. Null when no
    // buffer is free or the buffer has no room for size bytes behind that start (no buffer is
    // kept then). The driver writes only from the returned pointer on, at most size bytes.
    virtual uint8_t* AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t offset) = 0;
    // Returns to the pool the buffer that holds data, whether it came from AllocateRxBuffer
    // or from DequeueTxPacket.
    virtual void FreeRxBuffer(uint8_t* data) = 0;
    // Takes the buffer that holds data, sets its length and passes it up the stack
    // (releasing it when the layer above refuses it).
    virtual void ReceivePacket(uint8_t* data, uint32_t length) = 0;
    // The next packet to transmit with its length stored through length, or null. The
    // buffer stays the interface's and comes back with FreeRxBuffer. request is what the
    // shim hands to the layer above when its own queue is empty.
    virtual uint8_t* DequeueTxPacket(PullRequest* request, uint32_t* length) = 0;

    // The bound driver's EnableWrite (value); nothing without a driver.
    void EnableDriverWrite(int value);

private:
    Driver* m_driver = nullptr;  // not owned
};

// Control interface of a receive FPGA driver; no component calls it, and the receive
// drivers implement both operations as doing nothing.
class RxControl {
public:
    virtual ~RxControl() = default;
    virtual void SetControl(uint32_t value) = 0;
    virtual void SetParameter(uint32_t value) = 0;
};

// Control interface of a transmit FPGA driver: two operations that the drivers implement as
// doing nothing, and the number of packets the driver still holds (the transmit shim adds it
// to its own queue length).
class TxControl {
public:
    virtual ~TxControl() = default;
    virtual void SetControl(uint32_t value) = 0;
    virtual void SetParameter(uint32_t value) = 0;
    virtual int GetQueueDepth() = 0;
};

}  // namespace Devices
}  // namespace Corvane
