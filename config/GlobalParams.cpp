#include "config/GlobalParams.h"

#include "config/DefaultPassword.h"
#include "runtime/Print.h"
#include "runtime/Version.h"

namespace Corvane {

namespace {

template <typename T, unsigned N>
constexpr unsigned CountOf(const T (&)[N])
{
    return N;
}

const int kDefaultTraceLevel = 3;

const ParamDefinition s_global_definitions[] = {
    {"debug_level", ParamValue::Integer(kDefaultTraceLevel)},
    {"initial_mssg_bufs", ParamValue::Integer(30000)},
    {"max_mssg_bufs", ParamValue::Integer(300000)},
    {"pp_id", ParamValue::Integer(0)},
    {"app_id", ParamValue::Integer(0)},
    {"blade_id", ParamValue::Integer(0)},
    {"SIGPIPE_count", ParamValue::Integer(0)},
    {"num_of_rmts_reload_per_call", ParamValue::Integer(1)},
    {"pp_distributor_flush_timeout", ParamValue::Integer(0)},
    {"remote_distributor_flush_timeout", ParamValue::Integer(0)},
};
const unsigned kDebugLevelIndex = 0;

const ParamDefinition s_security_definitions[] = {
    {"password", ParamValue(SORVIK_DEFAULT_PASSWORD_HASH)},
    {"admin_password", ParamValue(SORVIK_DEFAULT_PASSWORD_HASH)},
    {"os_password", ParamValue(SORVIK_DEFAULT_PASSWORD_HASH)},
    {"sorvik_console_from_localhost_only", ParamValue::Integer(0)},
};

const ParamDefinition s_spoof_definitions[] = {
    {"spoof_debug_level", ParamValue::Integer(0)},
    {"spoof_passthru", ParamValue::Integer(0)},
    {"spoof_timeout", ParamValue::Integer(5)},
    {"spoof_oos_buffer_size", ParamValue::Integer(32240)},
    {"spoof_window_size_shift", ParamValue::Integer(4)},
    {"spoof_inactivity_secs", ParamValue::Integer(300)},
    {"spoof_inact_timeout_ack_count", ParamValue::Integer(100)},
    {"spoof_compression_on", ParamValue::Integer(1)},
    {"spoof_compression_threshold", ParamValue::Integer(6000)},
    {"spoof_max_compression_fail", ParamValue::Integer(5)},
    {"spoof_max_compression_sessions", ParamValue::Integer(5)},
};

const ParamDefinition s_tunnel_definitions[] = {
    {"tunnel_port", ParamValue::Integer(1301)},
    {"max_tunnels_per_hdlc_message", ParamValue::Integer(10)},
    {"max_rmts_per_hdlc_message", ParamValue::Integer(100)},
};

const ParamDefinition s_ll_definitions[] = {
    {"ll_tx_window", ParamValue::Integer(1024)},   {"ll_rx_window", ParamValue::Integer(1024)},
    {"ll_t1_timeout", ParamValue::Integer(4000)},  {"ll_t2_timeout", ParamValue::Integer(1000)},
    {"ll_t3_timeout", ParamValue::Integer(5000)},  {"ll_t4_timeout", ParamValue::Integer(1500)},
    {"ll_t1_retry_limit", ParamValue::Integer(5)},
};

const ParamDefinition s_pad_definitions[] = {
    {"pad_tdma_payload", ParamValue::Integer(402)},
};

const ParamDefinition s_mobile_definitions[] = {
    {"is_mobile", ParamValue::Integer(0)},
};

const ParamDefinition s_telnet_definitions[] = {
    {"telnet_negotiation_mode", ParamValue::Integer(0)},
};

const ParamDefinition s_packet_socket_definitions[] = {
    {"rx_bytes", ParamValue::Integer(0)},
    {"tx_bytes", ParamValue::Integer(0)},
};

ParamValue s_global_values[CountOf(s_global_definitions)];
ParamValue s_security_values[CountOf(s_security_definitions)];
ParamValue s_spoof_values[CountOf(s_spoof_definitions)];
ParamValue s_tunnel_values[CountOf(s_tunnel_definitions)];
ParamValue s_ll_values[CountOf(s_ll_definitions)];
ParamValue s_pad_values[CountOf(s_pad_definitions)];
ParamValue s_mobile_values[CountOf(s_mobile_definitions)];
ParamValue s_telnet_values[CountOf(s_telnet_definitions)];
ParamValue s_packet_socket_values[CountOf(s_packet_socket_definitions)];

#define SORVIK_PARAM_SET(name)                                                                     \
    ParamSet(CountOf(s_##name##_definitions), s_##name##_values, s_##name##_definitions)

ParamSet s_global_sets[] = {
    SORVIK_PARAM_SET(global), SORVIK_PARAM_SET(security), SORVIK_PARAM_SET(spoof),
    SORVIK_PARAM_SET(tunnel), SORVIK_PARAM_SET(ll),       SORVIK_PARAM_SET(pad),
    SORVIK_PARAM_SET(mobile), SORVIK_PARAM_SET(telnet),
};
const char* const s_global_names[] = {
    "GLOBAL", "SECURITY", "SPOOF", "TUNNEL", "LL", "PAD", "MOBILE", "TELNET",
};
static_assert(CountOf(s_global_sets) == CountOf(s_global_names), "one name per set");

ParamSet s_stats_sets[] = {SORVIK_PARAM_SET(packet_socket)};
const char* const s_stats_names[] = {"PACKET_SOCKET"};

#undef SORVIK_PARAM_SET

ParamRegistry s_global_registry(CountOf(s_global_sets), s_global_sets, s_global_names);
ParamRegistry s_stats_registry(CountOf(s_stats_sets), s_stats_sets, s_stats_names);

// False before the tables above are built and after they are destroyed at exit, when the
// trace-level hook falls back to the default level.
bool s_tables_alive = false;

// Defined after the tables, so it is built after them and destroyed before them.
struct TablesLifetime {
    TablesLifetime()
    {
        s_global_registry.ResetAll();
        s_stats_registry.ResetAll();
        s_tables_alive = true;
        SetPrintLevelHook(GlobalTraceLevelHook);
        SetSparePrintLevelHook(GlobalTraceLevelHook);
        GetSoftwareVersion();
    }
    ~TablesLifetime() { s_tables_alive = false; }
};
TablesLifetime s_tables_lifetime;

}  // namespace

ParamRegistry& GetGlobalParams()
{
    return s_global_registry;
}

ParamRegistry& GetGlobalStats()
{
    return s_stats_registry;
}

int GetGlobalTraceLevel()
{
    if (!s_tables_alive)
        return kDefaultTraceLevel;
    return static_cast<int>(s_global_values[kDebugLevelIndex].GetInteger());
}

void SetGlobalTraceLevel(int level)
{
    s_global_values[kDebugLevelIndex] = ParamValue::Integer(level);
}

int GlobalTraceLevelHook(int level, const char* fmt, va_list args)
{
    if (level > GetGlobalTraceLevel())
        return 0;
    return StderrPrintHook(fmt, args);
}

string GetSoftwareVersion()
{
    static const string s_version = [] {
        string text;
        for (int i = 0; i < GetVersionNumberCount(); ++i)
            text.AppendFormat(i == 0 ? "%d" : ".%d", GetVersionNumber(i));
        return text;
    }();
    return s_version;
}

}  // namespace Corvane
