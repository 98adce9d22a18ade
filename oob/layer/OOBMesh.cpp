#include "oob/layer/OOBMesh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "messages/MssgBuf.h"
#include "net/core/RmtMeshArp.h"
#include "oob/RemoteAcquisitionState.h"
#include "oob/layer/OOBRemote.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

// --- OOBTrailer -----------------------------------------------------------------------

int32_t OOBTrailer::SignExtend24(uint32_t value)
{
    value &= 0xFFFFFFu;
    return (value & 0x800000u) ? static_cast<int32_t>(value | 0xFF000000u)
                               : static_cast<int32_t>(value);
}

void OOBTrailer::Normalise()
{
    word[0] &= 0xFFFFFF00u;
    word[1] &= 0xFFFFFFu;
    word[2] &= 0xFFFu;
    word[3] &= 0xFFFFFFu;
    word[4] &= 0x3Fu;
    word[5] &= 0x3FFu;
    word[7] &= 0xFFFu;
    word[8] &= 0xFC000001u;
}

void OOBTrailer::Write(uint8_t* out) const
{
    for (uint32_t k = 0; k < kWords; ++k)
        StoreBe32(out + 4 * k, word[k]);
}

OOBTrailer OOBTrailer::Read(const uint8_t* in)
{
    OOBTrailer trailer;
    for (uint32_t k = 0; k < kWords; ++k)
        trailer.word[k] = LoadBe32(in + 4 * k);
    return trailer;
}

namespace OOB {
namespace {

constexpr const char kName[] = "mesh";
constexpr uint32_t kMaskConsole = Console::kMaskAnyLevel;
constexpr uint32_t kSeconds = 1000;

enum MeshParam : unsigned {
    kParamMinBurstsIn,
    kParamMinBurstsStay,
    kParamBringDown,
    kParamCheckTimeout,
    kParamCheckCountdown,
};

const ParamDefinition kParamDefinitions[] = {
    {"min_bursts_to_get_into_mesh", ParamValue::Integer(3)},
    {"min_bursts_to_stay_in_mesh", ParamValue::Integer(1)},
    {"bring_down_mesh", ParamValue::Integer(0)},
    {"mesh_check_timeout", ParamValue::Integer(1)},
    {"in_mesh_check_countdown", ParamValue::Integer(20)},
};

const char kMeshUcpUsage[] = "Usage: mesh_ucp stats|params|samples\r\n";
const char kMeshUsage[] =
    "Usage: mesh on|off|toggle\r\nWARNING: THIS COMMAND AFFECTS THE TRAFFIC!!!\r\n"
    "THIS COMMAND FORCES A REMOTE OUT OF MESH\r\nUSE AT YOUR OWN RISK!!!\r\n";
const char kDumpbUsage[] =
    "Usage: dumpb <n> <options> - dumps trailer and first 4 words of n rxd bursts on hub\n\r"
    "  -t        traffic bursts\n\r"
    "  -m        mesh traffic bursts\n\r"
    "  -S        star data bursts\n\r"
    "  -a        acquisition bursts\n\r"
    "  -c        bursts with CRC errors\n\r"
    "  -s <size> data bytes to dump\n\r"
    "  -r <rmt>  bursts of one remote\n\r";

// Fill codes of the link control word (sequence-numbered fills).
bool IsFillCode(uint16_t code)
{
    return (code & 0xFFFCu) == kCodeFill;
}

// A decimal number with nothing after it.
bool ParseNumber(const char* text, long* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != '\0')
        return false;
    *out = value;
    return true;
}

int16_t ClampSize(long value)
{
    if (value < 0)
        return 0;
    return value > 0x7FFF ? int16_t{0x7FFF} : static_cast<int16_t>(value);
}

template <class T, void (T::*Method)(Console::Session*, int, char**)>
int SessionHandler(void* context, Console::Session* session, int argc, char** argv)
{
    (static_cast<T*>(context)->*Method)(session, argc, argv);
    return 0;
}

int MeshUcpHandler(void* context, Console::Session* session, int argc, char** argv)
{
    if (Console::RefuseWriteBelowAdmin(session, argc, argv))
        return 0;
    static_cast<Mesh*>(context)->MeshUcpCommand(session, argc, argv);
    return 0;
}

}  // namespace

// --- Mesh -----------------------------------------------------------------------------

Mesh::Mesh(uint32_t* state_word)
    : Protocol(string(kName, false)),
      Periodic("mesh_check_timer"),
      m_params(5, m_param_values, kParamDefinitions),
      m_state_word(state_word ? state_word : &m_own_state),
      m_serial(static_cast<uint16_t>(GetSerialNumber() & 0xFFFF))
{
    m_params.Reset();
    m_check_timeout = static_cast<int32_t>(m_params.GetWord(kParamCheckTimeout));
    m_check_countdown = static_cast<int32_t>(m_params.GetWord(kParamCheckCountdown));
}

Mesh::~Mesh() = default;

bool Mesh::Reload(Options* options, uint32_t packet_length, uint32_t status_offset)
{
    m_packet_length = packet_length;
    m_status_offset = status_offset;
    if (!m_address_assigned)
        m_serial = static_cast<uint16_t>(GetSerialNumber() & 0xFFFF);

    const Group* inroute = options ? options->FindGroup("HOME_INROUTE", false) : nullptr;
    const Group* modem = options ? options->FindGroup("MODEM_PARAMETERS", false) : nullptr;
    const Group* ucp = options ? options->FindGroup("UCP", false) : nullptr;
    const Group* mesh = options ? options->FindGroup("OOB-Mesh", false) : nullptr;
    int value = 0;
    GetOptionInt(inroute, "aperture_acq", &value, 256);
    m_aperture_acq = value;
    GetOptionInt(inroute, "aperture_traffic", &value, 8);
    m_aperture_traffic = value;
    GetOptionInt(inroute, "num_traffic_slots", &value, 1);
    m_num_traffic_slots = value;
    unsigned number = 0;
    GetOptionUInt(modem, "rx2_modtype", &number, 1);
    m_rx2_modtype = number;
    GetOptionUInt(modem, "rx2_symrate", &number, 0);
    m_rx2_symrate = number;
    GetOptionUInt(modem, "rx2_spreading_factor", &number, 1);
    m_rx2_spreading = number;

    m_params.Reset();
    if (ucp)
        m_params.Load(ucp);
    GetOptionInt(mesh, "mesh_check_timeout", &value, 1);
    m_check_timeout = value;
    GetOptionInt(mesh, "in_mesh_check_countdown", &value, 20);
    m_check_countdown = value;

    if (m_rx2_symrate != 0)
        m_fo_scale = static_cast<float>(m_rx2_symrate / 1048576.0);
    m_fo_hz_factor = static_cast<uint32_t>((static_cast<uint64_t>(m_rx2_symrate) + 256) >> 9);
    if (m_rx2_modtype == 0) {
        switch (m_rx2_spreading) {
        case 2: m_demod_code = 5; break;
        case 4: m_demod_code = 6; break;
        case 8: m_demod_code = 7; break;
        case 16: m_demod_code = 8; break;
        default: m_demod_code = 2; break;
        }
    } else {
        m_demod_code = m_rx2_modtype == 2 ? 4 : 3;
    }

    if (GetManager() && m_check_timeout > 0) {
        if (IsActive())
            Deactivate();
        Start(static_cast<uint32_t>(m_check_timeout) * kSeconds);
    }
    return true;
}

OOBTrailer Mesh::BuildTrailer(const uint8_t* raw) const
{
    uint32_t in[OOBTrailer::kWords];
    for (uint32_t k = 0; k < OOBTrailer::kWords; ++k)
        in[k] = LoadBe32(raw + 4 * k);

    OOBTrailer t;
    t.word[0] = in[0] & 0xFFFFFF00u;
    // 16-bit two's complement, negated, in units of the symbol rate scale.
    int32_t fo = static_cast<int16_t>(in[1] & 0xFFFFu);
    t.word[1] = static_cast<uint32_t>(static_cast<int32_t>(-fo * m_fo_scale)) & 0xFFFFFFu;
    t.word[2] = in[2] & 0xFFFu;
    int32_t timing = t.word[2] == 0
                         ? static_cast<int32_t>(in[3] & 0xFFFFu) + m_aperture_acq / 2 - 65536
                         : static_cast<int32_t>(in[3] & 0xFFFu) + m_aperture_traffic / 2 - 4096;
    t.word[3] = static_cast<uint32_t>(timing) & 0xFFFFFFu;
    t.word[4] = in[4] & 0x3Fu;
    t.word[5] = in[5] & 0x3FFu;
    t.word[6] = in[6];
    t.word[7] = in[7] & 0xFFFu;
    uint32_t status = in[8] & 0xFFFFu;
    uint32_t crc = (status >> 10) & 1u;
    t.word[8] = ((status >> 11) << 27) | (crc << 26) | crc;
    return t;
}

void Mesh::Drop(MssgBuf* buf)
{
    MssgBuf::Release(buf, kName);
}

void Mesh::SetState(int state)
{
    *m_state_word = static_cast<uint32_t>(state);
    SetRemoteAcquisitionState(state);
}

void Mesh::TakeFrequencySample(const OOBTrailer& trailer)
{
    ++m_samples;
    m_fo_sample_sum += trailer.FrequencyOffset();
}

bool Mesh::PushUp(MssgBuf* buf)
{
    if (!buf)
        return true;
    if (buf->m_length < kPrefixBytes) {
        Drop(buf);
        return true;
    }
    uint32_t received = buf->m_length;
    uint32_t room = MssgBuf::kDataSize - buf->m_offset;
    if (m_packet_length > room) {
        Print("OOB: Mesh: buffer too small!\n");
        Drop(buf);
        return true;
    }
    if (m_packet_length <= 1) {
        Print("OOB: Mesh: packet too small!\n");
        Drop(buf);
        return true;
    }
    buf->m_length = m_packet_length - kPrefixBytes;
    buf->m_offset += kPrefixBytes;
    uint8_t* data = buf->Data();

    // The status block must lie in what the receiver delivered, and the trailer must fit
    // behind the data; a burst without either cannot be judged and counts as a CRC error.
    uint32_t block = m_status_offset - kPrefixBytes;
    bool block_received = m_status_offset >= kPrefixBytes &&
                          static_cast<uint64_t>(m_status_offset) + OOBTrailer::kBytes <= received;
    bool trailer_fits = buf->m_length + OOBTrailer::kBytes <= room - kPrefixBytes;
    if (!block_received || !trailer_fits) {
        ++m_crc_errors;
        Drop(buf);
        return true;
    }
    OOBTrailer trailer = BuildTrailer(data + block);
    if (m_dump_count > 0 && m_num_traffic_slots > 0)
        DumpBurst(trailer, data, buf->m_length);
    trailer.Write(data + buf->m_length);
    buf->m_length += OOBTrailer::kBytes;
    if (!trailer.CrcGood()) {
        ++m_crc_errors;
        Drop(buf);
        return true;
    }
    if (buf->m_length <= 35) {
        Drop(buf);
        return true;
    }
    buf->m_length -= OOBTrailer::kBytes;
    if (buf->m_length < kLinkHeaderSize) {
        Drop(buf);
        return true;
    }

    uint16_t address = LoadBe16(data);
    uint16_t code = LoadBe16(data + 2);
    if ((address & 0x8000u) || IsFillCode(code)) {
        int state = RemoteState();
        if (state == kStateInNetwork || state == kStateMesh)
            TakeFrequencySample(trailer);
        Drop(buf);
        return true;
    }
    if ((address & kAddressMask) != (m_serial & kAddressMask)) {
        Drop(buf);
        return true;
    }

    if (m_stack_mgr)
        if (MeshOtaStats* ota = m_stack_mgr->GetMeshOtaStats())
            ota->CountRx(buf->m_length, data[4]);
    uint16_t source = code & kAddressMask;
    bool taken = m_upper ? m_upper->PushUp(buf) : false;
    if (m_debug_on && source != 0 && m_debug_stats)
        m_debug_stats->CountRx(source, taken);
    return taken;
}

void Mesh::DumpBurst(const OOBTrailer& trailer, const uint8_t* data, uint32_t length)
{
    bool crc = trailer.CrcGood();
    bool acq = trailer.IsAcquisition();
    uint16_t address = length >= 2 ? LoadBe16(data) : 0x8000;
    bool mesh = !acq && !(address & 0x8000u);
    bool match = false;
    switch (m_dump_kind) {
    case kDumpTraffic: match = !acq; break;
    case kDumpMesh: match = mesh; break;
    case kDumpStar: match = !acq && !mesh; break;
    case kDumpAcq: match = acq; break;
    case kDumpCrc: match = !crc; break;
    default: match = true; break;
    }
    uint16_t remote = crc ? trailer.Address() : 0;
    if (!match || (m_dump_remote > 0 && remote != static_cast<uint16_t>(m_dump_remote)))
        return;

    // Data words are read only within the burst.
    auto word = [&](uint32_t index) -> uint32_t {
        return 4 * index + 4 <= length ? LoadBe32(data + 4 * index) : 0;
    };
    int32_t fo = trailer.FrequencyOffset();
    long fo_hz = static_cast<long>((static_cast<int64_t>(fo) * m_fo_hz_factor) >> 11);
    Print("%s%s r:%04d crc:%01X s#:%03X so:%08X fo:%08X %08ld snr:%08.2f %08X      "
          "%08X%08X%08X%08X\n",
          m_dump_first ? "\n" : "", acq ? "A" : (mesh ? "M" : "T"), remote, crc ? 1u : 0u,
          trailer.Slot() + 1, trailer.word[3], trailer.word[1], fo_hz, trailer.SnrDb(),
          (trailer.word[4] << 16) | trailer.word[5], word(0), word(1), word(2), word(3));
    m_dump_first = false;

    uint32_t limit = static_cast<uint32_t>(m_dump_size);
    if (limit > length)
        limit = length;
    uint32_t words = limit / 4;
    for (uint32_t i = 4; i < words; i += 4) {
        char line[64];
        int used = snprintf(line, sizeof line, "\t");
        for (uint32_t j = i; j < i + 4 && j < words; ++j)
            used += snprintf(line + used, sizeof line - used, "%08X", word(j));
        Print("%s\n", line);
    }
    if (--m_dump_count <= 0) {
        m_dump_count = 0;
        m_dump_kind = kDumpAll;
        m_dump_remote = 0;
        m_dump_size = 0;
        m_dump_first = true;
    }
}

void Mesh::OnTimeout(uint32_t)
{
    int state = RemoteState();
    if (state == kStateInNetwork || state == kStateMesh)
        CheckMesh();
}

bool Mesh::CheckMesh()
{
    m_check_elapsed += m_check_timeout;
    if (m_check_elapsed >= m_check_countdown) {
        m_in_mesh_check_cb.Invoke(&m_check);
        m_check_elapsed = 0;
    }
    m_trailer_cb.Invoke(&m_trailer_sum);
    m_trailer_sum.Normalise();
    ++m_samples;

    bool changed = false;
    int state = RemoteState();
    bool bring_down = m_params.GetWord(kParamBringDown) != 0;
    if (state == kStateInNetwork) {
        if (!IsActive() && GetManager() && m_check_timeout > 0)
            Start(static_cast<uint32_t>(m_check_timeout) * kSeconds);
        if (!bring_down && m_mesh_ready && m_check.good) {
            SetState(kStateMesh);
            changed = true;
        }
    } else if (state == kStateMesh) {
        if (bring_down || !m_mesh_ready || !m_check.good) {
            SetState(kStateInNetwork);
            if (RmtMeshArp* arp = RmtMeshArp::Instance())
                arp->Reload(0, true);
            changed = true;
        }
    }
    m_samples = 0;
    m_fo_sample_sum = 0;
    return changed;
}

// --- Mesh console ---------------------------------------------------------------------

void Mesh::MeshUcpCommand(Writable* out, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : "";
    if (strcmp(word, "stats") == 0) {
        out->Printf("crc_errors = %u\nsamples = %u\nstate = %d\nhdlc_address = %u\n"
                    "demod_code = %u\nmesh_ready = %d\ncheck_elapsed = %d\n",
                    m_crc_errors, m_samples, RemoteState(), m_serial, m_demod_code,
                    m_mesh_ready ? 1 : 0, m_check_elapsed);
    } else if (strcmp(word, "params") == 0) {
        m_params.Command(out, argc - 2, argv + 2);
    } else if (strcmp(word, "samples") == 0) {
        out->Printf("samples = %u\nfo_sum = %lld\nfo_scale = %f\n", m_samples,
                    static_cast<long long>(m_fo_sample_sum), static_cast<double>(m_fo_scale));
    } else {
        out->Printf("%s", kMeshUcpUsage);
    }
}

void Mesh::MeshCommand(Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return;
    MeshSwitch(session, argc, argv);
}

void Mesh::MeshSwitch(Writable* out, int argc, char** argv)
{
    long bring_down = m_params.GetWord(kParamBringDown);
    const char* word = argc == 2 ? argv[1] : "";
    if (strcmp(word, "on") == 0)
        bring_down = 0;
    else if (strcmp(word, "off") == 0)
        bring_down = 1;
    else if (strcmp(word, "toggle") == 0)
        bring_down = bring_down ? 0 : 1;
    else {
        out->Printf("%s", kMeshUsage);
        return;
    }
    if (!IsMeshRemote()) {
        m_params.SetValue("bring_down_mesh", ParamValue::Integer(0));
        out->Printf("This is a non-mesh remote - mesh command is only supported on mesh "
                    "remotes!\n");
        return;
    }
    m_params.SetValue("bring_down_mesh", ParamValue::Integer(bring_down));
    if (bring_down)
        out->Printf("----------------Bringing down mesh ------------------------------\r\n");
    else
        out->Printf("----------------Enabled mesh ------------------------------\r\n");
}

void Mesh::DumpbCommand(Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return;
    Dumpb(session, argc, argv);
}

void Mesh::Dumpb(Writable* out, int argc, char** argv)
{
    long count = 0;
    if (argc < 2 || !ParseNumber(argv[1], &count)) {
        out->Printf("%s", kDumpbUsage);
        return;
    }
    int kind = kDumpAll;
    long size = 0;
    long remote = 0;
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        if (strcmp(option, "-t") == 0)
            kind = kDumpTraffic;
        else if (strcmp(option, "-m") == 0)
            kind = kDumpMesh;
        else if (strcmp(option, "-S") == 0)
            kind = kDumpStar;
        else if (strcmp(option, "-a") == 0)
            kind = kDumpAcq;
        else if (strcmp(option, "-c") == 0)
            kind = kDumpCrc;
        else if ((strcmp(option, "-s") == 0 || strcmp(option, "-r") == 0) && i + 1 < argc &&
                 ParseNumber(argv[i + 1], option[1] == 's' ? &size : &remote))
            ++i;
        else {
            out->Printf("%s", kDumpbUsage);
            return;
        }
    }
    m_dump_kind = kind;
    m_dump_size = ClampSize(size);
    m_dump_remote = ClampSize(remote);
    m_dump_count = count > 0x7FFFFFFF ? 0x7FFFFFFF : (count < 0 ? 0 : static_cast<int32_t>(count));
    m_dump_first = true;

    static const char* const kKindNames[] = {"", " Traffic", " MeshTraffic", " StarTraffic",
                                             " Acq", ""};
    char for_remote[32] = "";
    if (m_dump_remote > 0)
        snprintf(for_remote, sizeof for_remote, " for remote %d", m_dump_remote);
    out->Printf(" ----------------- Dumping %d%s Bursts%s -----------------\n\r", m_dump_count,
                kKindNames[kind], for_remote);
}

void Mesh::AddConsoleCommands(Console::CommandList& commands)
{
    commands.Add(kMaskConsole, MeshUcpHandler, this, "mesh_ucp",
                 "mesh UCP stats, params and samples", false);
    commands.Add(Console::kMaskAdmin, SessionHandler<Mesh, &Mesh::MeshCommand>, this, "mesh",
                 "mesh on|off|toggle", false);
    commands.Add(Console::kMaskAdmin, SessionHandler<Mesh, &Mesh::DumpbCommand>, this, "dumpb",
                 "dump received mesh bursts", false);
}

}  // namespace OOB
}  // namespace Corvane
