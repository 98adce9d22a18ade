// The fixture of the FPGA drivers' suites: a device shim that owns real buffers (receive
// areas handed out, packets received, transmit packets queued per VR with the mesh mark the
// shim writes back into the pull request), and the simulated FPGA installed as the
// character-device opener with its devices forgotten before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "hw/fpga/TxFPGADriver.h"
#include "net/core/PullRequest.h"
#include "net/core/Devices.h"
#include "runtime/ByteOrder.h"
#include "sim/fpga/SimFpga.h"

namespace Corvane {

class FpgaTestShim : public Devices::Interface {
public:
    struct TxPacket {
        std::vector<uint8_t> bytes;  // the whole buffer, transmit header included
        bool mesh = false;
    };

    ~FpgaTestShim() override { EXPECT_TRUE(m_live.empty()) << "buffers not returned"; }

    uint8_t* AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t extra) override
    {
        if (allocations_left == 0)
            return nullptr;
        if (allocations_left > 0)
            --allocations_left;
        last_request_size = size;
        last_alignment = alignment;
        last_extra = extra;
        return NewBuffer(size);
    }
    void FreeRxBuffer(uint8_t* data) override
    {
        ASSERT_TRUE(m_live.count(data)) << "freeing a buffer the shim did not give";
        m_live.erase(data);
        ++freed;
    }
    void ReceivePacket(uint8_t* data, uint32_t length) override
    {
        ASSERT_TRUE(m_live.count(data));
        ASSERT_LE(length, m_live[data].size);
        received.emplace_back(data, data + length);
        m_live.erase(data);
    }
    uint8_t* DequeueTxPacket(PullRequest* request, uint32_t* length) override
    {
        uint16_t vr = request ? request->VrId() : 0;
        pulls.push_back(request ? *request : PullRequest());
        auto& queue = tx[vr];
        if (queue.empty())
            return nullptr;
        TxPacket packet = std::move(queue.front());
        queue.pop_front();
        uint8_t* data = NewBuffer(uint32_t(packet.bytes.size()));
        memcpy(data, packet.bytes.data(), packet.bytes.size());
        *length = uint32_t(packet.bytes.size());
        if (request)
            request->SetMesh(packet.mesh ? 1 : 0);
        return data;
    }

    // A packet with the 10-byte transmit header (length + 6, then six bytes) for vr.
    void Queue(uint16_t vr, std::vector<uint8_t> payload, bool mesh = false)
    {
        std::vector<uint8_t> bytes(10 + payload.size(), 0xEE);
        StoreBe32(bytes.data(), uint32_t(payload.size() + 6));
        std::copy(payload.begin(), payload.end(), bytes.begin() + 10);
        tx[vr].push_back({std::move(bytes), mesh});
    }

    size_t Live() const { return m_live.size(); }

    int allocations_left = -1;  // negative: no limit
    uint32_t last_request_size = 0;
    uint32_t last_alignment = 0;
    uint32_t last_extra = 0;
    int freed = 0;
    std::vector<std::vector<uint8_t>> received;
    std::map<uint16_t, std::deque<TxPacket>> tx;
    std::vector<PullRequest> pulls;

private:
    struct Held {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t size;
    };
    uint8_t* NewBuffer(uint32_t size)
    {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]());
        uint8_t* data = bytes.get();
        m_live[data] = Held{std::move(bytes), size};
        return data;
    }
    std::map<uint8_t*, Held> m_live;
};

class SimFpgaTest : public ::testing::Test {
protected:
    SimFpgaTest()
    {
        SimFpga::Instance().Reset();
        SimFpga::Instance().Install();
        TxFPGADriver::ResetRegisteredGatherCount();
    }
    ~SimFpgaTest() override
    {
        SimFpga::Instance().Uninstall();
        SimFpga::Instance().Reset();
    }
    SimFpga& fpga = SimFpga::Instance();
};

// Binds a driver to a shim both ways and unbinds on destruction.
class Binding {
public:
    Binding(Devices::Driver& driver, Devices::Interface& shim) : m_driver(driver), m_shim(shim)
    {
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
    }
    ~Binding()
    {
        m_shim.SetDriver(nullptr);
        m_driver.SetInterface(nullptr);
    }

private:
    Devices::Driver& m_driver;
    Devices::Interface& m_shim;
};

inline std::unique_ptr<Group>
MakeGroup(const char* name, std::initializer_list<std::pair<const char*, const char*>> keys)
{
    auto group = std::make_unique<Group>(name);
    for (const auto& key : keys)
        group->SetValue(key.first, key.second);
    return group;
}

}  // namespace Corvane
