// Fuzzes the mesh receive layer: received bursts of any length and content through PushUp,
// reloads with fuzzed lengths and offsets, mesh checks, and the words of the "mesh",
// "dumpb", "mesh_ucp" and "meshdebug" commands. Input: records of an operation byte and its
// bytes:
//   0 len bytes   a received burst of len bytes (len 0: 1756 bytes of the input, padded);
//   1 word word   a reload with packet length and status offset (each % 2048);
//   2 state       the remote state (% 5), then a mesh check;
//   3 cmd len txt console words (cmd % 4: mesh, dumpb, mesh_ucp, meshdebug);
//   4 hdlc flags  debug counts of a peer.
// Every buffer is released exactly once: none is lost (checked) and none freed twice (ASan).
// A passed burst keeps its 36-byte trailer inside the data area (checked).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "messages/MssgBuf.h"
#include "oob/layer/OOBMesh.h"
#include "runtime/Timer.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

class NullWriter : public Writable {
public:
    int write(const char*, int length) override { return length; }
};

class Upper : public ::Protocol {
public:
    Upper() : Protocol(string("upper", false)) {}
    bool PushUp(MssgBuf* buf) override
    {
        Check(buf->m_offset + buf->m_length + OOBTrailer::kBytes <= MssgBuf::kDataSize);
        if ((++pushes & 1) == 0)
            return false;
        MssgBuf::Release(buf, "upper");
        return true;
    }
    unsigned pushes = 0;
};

class Stack : public OOB::MeshStack {
public:
    bool IsMeshRemote() override { return true; }
    MeshOtaStats* GetMeshOtaStats() override { return &ota; }
    MeshOtaStats ota;
};

class IdleManager : public Timer::Manager {
public:
    IdleManager() : Manager("fuzz", 0) {}
    bool Reschedule() override { return true; }
};

struct Rig {
    Rig() : mesh(&state)
    {
        SilenceLogs();
        mesh.SetManager(&manager);
        debug.SetManager(&manager);
        mesh.SetUpper(&upper);
        mesh.SetStackMgr(&stack);
        mesh.SetDebugStats(&debug);
        mesh.SetDebugOn(true);
        mesh.SetHDLCAddress(0x0123);
        mesh.SetMeshReady(true);
        mesh.Reload(nullptr, OOB::Mesh::kDefaultPacketLength, OOB::Mesh::kDefaultStatusOffset);
    }
    IdleManager manager;
    uint32_t state = 3;
    Upper upper;
    Stack stack;
    MeshDebugStats debug;
    OOB::Mesh mesh;
    NullWriter out;
};

std::vector<std::string> Words(const char* command, const std::string& text)
{
    std::vector<std::string> words{command};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    FuzzReader in(data, size);
    while (in.More()) {
        uint8_t op = in.U8() % 5;
        uint32_t in_use = BuffersInUse();
        if (op == 0) {
            uint32_t length = in.U8();
            if (length == 0)
                length = MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom;
            MssgBuf* buf = MssgBuf::Allocate("fuzz", MssgBuf::kDefaultHeadroom);
            Check(buf != nullptr);
            buf->m_length = length;
            for (uint32_t i = 0; i < length; ++i)
                buf->Data()[i] = in.U8();
            if (!rig->mesh.PushUp(buf))
                MssgBuf::Release(buf, "fuzz");
        } else if (op == 1) {
            uint32_t packet = in.U32() % 2048;
            uint32_t offset = in.U32() % 2048;
            rig->mesh.Reload(nullptr, packet, offset);
        } else if (op == 2) {
            rig->state = in.U8() % 5;
            rig->mesh.CheckMesh();
            rig->mesh.OnTimeout(0);
        } else if (op == 3) {
            static const char* const kCommands[] = {"mesh", "dumpb", "mesh_ucp", "meshdebug"};
            uint8_t which = in.U8() % 4;
            uint8_t length = in.U8();
            std::string text;
            for (uint8_t i = 0; i < length; ++i)
                text += static_cast<char>(in.U8());
            std::vector<std::string> words = Words(kCommands[which], text);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(&w[0]);
            int argc = static_cast<int>(argv.size());
            if (which == 0)
                rig->mesh.MeshSwitch(&rig->out, argc, argv.data());
            else if (which == 1)
                rig->mesh.Dumpb(&rig->out, argc, argv.data());
            else if (which == 2)
                rig->mesh.MeshUcpCommand(&rig->out, argc, argv.data());
            else
                rig->debug.MeshDebugCommand(&rig->out, argc, argv.data());
        } else {
            uint16_t hdlc = static_cast<uint16_t>(in.U8() << 8 | in.U8());
            uint8_t flags = in.U8();
            rig->debug.CountTx(hdlc, flags & 1);
            rig->debug.CountRx(hdlc, flags & 2);
            if (flags & 4)
                rig->debug.OnTimeout(0);
            Check(rig->debug.Count() <= MeshDebugStats::kSlots);
        }
        Check(BuffersInUse() == in_use);
    }
    return 0;
}
