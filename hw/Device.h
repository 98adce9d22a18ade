// The device framework. Every hardware block of the board is three objects:
// - a Device: the block's entry in the board control's table (hw/BoardCtrl.h), known by its
//   device id (hw/DeviceIds.h) and the target of device events;
// - its control object, an Interface: the block's logic; it handles the numbered events sent
//   to the device through its event table and sends events to other devices;
// - its configuration object, a ProcIntf (hw/ProcEntry.h): the block's register files.
//
// Life cycle, driven by the board control in a fixed order: Create on every device, Init on
// every device, Subscribe on every device (programming); later Reload on every device and
// Start on every device (the modem control's Init); ActivateTimer after each modem-control
// reload. The board control deletes the devices when its last reference goes; a device
// deletes its control object and then its configuration object.
//
// Event dispatch: Interface::HandleEvent looks the id up in the control's table: absent gives
// false (the sender counts a failed send); present calls the member with the data pointer
// and gives true, whatever the member did: results travel in the data block
// (hw/EventBlock.h). A derived control keeps a table of its own: its Init runs the base
// Init first and then fills its table; its HandleEvent tries its own table first and then
// the base's (EventTable::Dispatch || Base::HandleEvent).
//
// Main thread only; a handler may send further events before it returns.
#pragma once

#include <map>
#include <memory>

#include "hw/ProcEntry.h"

namespace Corvane {

class BoardCtrl;
class Options;

// The control object of a device.
class Interface {
public:
    Interface(BoardCtrl* owner, int device_id) : m_owner(owner), m_device_id(device_id) {}
    virtual ~Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    virtual bool Init() = 0;
    virtual bool Subscribe() = 0;
    virtual bool Reload(Options* options) = 0;
    virtual bool HandleEvent(int event, void* data) = 0;

    BoardCtrl* GetOwner() const { return m_owner; }
    int GetDeviceId() const { return m_device_id; }
    // The configuration object (the device owns it; null for a block without registers).
    ProcIntf* GetConfig() const { return m_config; }
    void SetConfig(ProcIntf* config) { m_config = config; }

protected:
    // BoardCtrl::SendEvent with this control's device as the sender. False when no handler
    // ran (also without an owner).
    bool SendEvent(int event, int receiver, void* data) const;

private:
    BoardCtrl* m_owner;
    int m_device_id;
    ProcIntf* m_config = nullptr;
};

// A control class's event table: event id -> member taking the data pointer.
template <class C>
class EventTable {
public:
    using Handler = void (C::*)(void* data);

    void Add(int event, Handler handler) { m_handlers[event] = handler; }
    bool Has(int event) const { return m_handlers.count(event) != 0; }
    bool IsEmpty() const { return m_handlers.empty(); }
    // Calls the member for the event; false when the table has none.
    bool Dispatch(C* self, int event, void* data) const
    {
        auto it = m_handlers.find(event);
        if (it == m_handlers.end())
            return false;
        (self->*(it->second))(data);
        return true;
    }

private:
    std::map<int, Handler> m_handlers;
};

class Device {
public:
    Device(BoardCtrl* owner, int device_id, int board_type)
        : m_owner(owner), m_device_id(device_id), m_board_type(board_type)
    {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual bool Create(Options* options) = 0;
    virtual bool Reload() = 0;
    virtual bool Start() = 0;
    virtual bool Init() = 0;
    virtual bool Subscribe() = 0;
    virtual bool HandleEvent(int event, void* data) = 0;
    // Starts the control's periodic work; the base has none and answers false.
    virtual bool ActivateTimer() { return false; }
    // Prints the configuration's registers; the base does nothing.
    virtual void DumpRegisters() {}

    BoardCtrl* GetOwner() const { return m_owner; }
    int GetDeviceId() const { return m_device_id; }
    int GetBoardType() const { return m_board_type; }

private:
    BoardCtrl* m_owner;
    int m_device_id;
    int m_board_type;
};

// The delegation every concrete device shares: Create stores the options, makes the control
// (MakeControl) and the configuration (MakeConfig; null for a block without registers)
// and hands the configuration to the control; Reload is the control's Reload with the
// stored options (false without either); Start is true when the control exists; Init and
// Subscribe call the control's and are true when it exists; HandleEvent is the control's.
class ControlDevice : public Device {
public:
    using Device::Device;
    ~ControlDevice() override;

    bool Create(Options* options) override;
    bool Reload() override;
    bool Start() override;
    bool Init() override;
    bool Subscribe() override;
    bool HandleEvent(int event, void* data) override;

    Interface* GetControl() const { return m_control.get(); }
    Options* GetOptions() const { return m_options; }

protected:
    virtual std::unique_ptr<Interface> MakeControl() = 0;
    virtual std::unique_ptr<ProcIntf> MakeConfig();

private:
    Options* m_options = nullptr;
    std::unique_ptr<Interface> m_control;
    std::unique_ptr<ProcIntf> m_config;
};

// A control whose events are a table: C is the concrete control and its
// Fill(EventTable<C>&) names its events at Init; Reload stores the options; Subscribe is
// true.
template <class C>
class TableCtrl : public Interface {
public:
    using Interface::Interface;

    bool Init() override
    {
        static_cast<C*>(this)->Fill(m_table);
        return true;
    }
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override
    {
        m_options = options;
        return true;
    }
    bool HandleEvent(int event, void* data) override
    {
        return m_table.Dispatch(static_cast<C*>(this), event, data);
    }

protected:
    Options* m_options = nullptr;

private:
    EventTable<C> m_table;
};

// A ControlDevice whose Create also fails when the board family has no configuration for
// the block (the board control goes on with Init and Subscribe regardless; the control
// then finds no configuration and writes nothing).
class ConfiguredDevice : public ControlDevice {
public:
    using ControlDevice::ControlDevice;
    bool Create(Options* options) override
    {
        return ControlDevice::Create(options) && GetControl()->GetConfig() != nullptr;
    }
};

// The stand-in for a device class whose real one is not registered (hw/DeviceFactory.h):
// its control answers no event (every send to it fails and is counted), its Reload is true.
class StubDevice : public ControlDevice {
public:
    using ControlDevice::ControlDevice;
    bool Reload() override;

protected:
    std::unique_ptr<Interface> MakeControl() override;
};

}  // namespace Corvane
