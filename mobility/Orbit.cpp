/*
 * Drives the antenna dialogue from tables: a state's row gives a zero-ended program of action
 * codes for each event, and RunAction carries out one code at a time. An action branches by
 * returning another program, or by setting m_state itself. Replies do not name the query they
 * answer, so the current state decides which parser reads them. ParseStatus feeds the rest: it
 * sets the timer that paces the polling, blocks or allows transmission, and records the GPS
 * validity that the next position report uses. m_polarity_index is derived from m_satellite and
 * has to be recomputed whenever those settings change.
 */
#include "mobility/Orbit.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/Options.h"
#include "mobility/AntennaClientManager.h"
#include "runtime/Print.h"
#include "rx/rxctrl/LockNotifier.h"

namespace Corvane {
namespace Mobility {
namespace Orbit {

namespace {

// Action codes.
enum {
    // Zero ends a program, so codes start at 1; kStateBase lies above the last action, which lets
    // actions and state changes share one int array.
    kActConnect = 1,
    kActStartTimer = 2,
    kActStopTimer = 3,
    kActLost = 4,
    kActImuReady = 6,
    kActSatQuery = 7,
    kActCheck = 8,
    kActExitIfDone = 9,
    kActStatusQuery = 10,
    kActParseStatus = 11,
    kActGpsIfDue = 12,
    kActPositionQuery = 13,
    kActParsePosition = 14,
    kActNoFix = 15,
    kActClose = 16,
    kActTimer1ms = 17,
    kActPointingDone = 18,
    kActProtocolError = 19,
    kActInternalError = 20,
    kStateBase = 21,
};

// kInit is 0 and would end a program if written bare; TO(kInit) is 21 and TO(kConnect) is 22.
#define TO(state) (kStateBase + Orbit::state)

const int kNone[] = {0};
const int kERR[] = {kActProtocolError, 0};
const int kINT[] = {kActInternalError, 0};
const int kCLOSE[] = {kActClose, 0};
// Losing the controller (a close, or a reply that does not come in time) blocks transmission:
// nothing says the antenna still points at the satellite until a status reply does again.
const int kDISC[] = {TO(kInit), kActLost, kActStartTimer, 0};
// The timer started here runs out in Init, where a timeout means kCONN: with the default
// connect_timeout the next connection attempt comes 30 seconds later.
const int kTMO[] = {TO(kInit), kActLost, kActClose, kActStartTimer, kActNoFix, 0};
const int kCONN[] = {TO(kConnect), kActStartTimer, kActConnect, 0};
const int kIMU[] = {TO(kImuStat), kActStatusQuery, 0};
// A status query unanswered while the inertial unit aligns is asked again, each time with the
// timer running: a reply the controller dropped does not leave the client waiting for ever.
const int kIMURETRY[] = {TO(kImuStat), kActStartTimer, kActStatusQuery, 0};
// kActImuReady tests the flag that kActParseStatus sets, so the order matters. While the unit
// aligns, the state stays ImuStat and the timer set by ParseStatus leads to kIMURETRY.
const int kIMUDATA[] = {TO(kImuStat), kActParseStatus, kActImuReady, 0};
// Starts no timer: the one already running, such as the 1 second set by a ready status, also
// limits the wait for the satellite reply, and its expiry in Get drops the connection.
const int kGET[] = {TO(kGet), kActSatQuery, 0};
const int kCHECK[] = {kActCheck, 0};
const int kSTAT[] = {TO(kStat), kActStartTimer, kActStatusQuery, 0};
// The content of the set reply is not read; its arrival alone leads to the end of the run or to a
// status query.
const int kSETDONE[] = {TO(kStat), kActExitIfDone, kActStatusQuery, 0};
const int kSTATDATA[] = {TO(kIdle), kActParseStatus, kActGpsIfDue, 0};
const int kGPSPROG[] = {TO(kGPS), kActStartTimer, kActPositionQuery, 0};
const int kGPSDATA[] = {TO(kStat), kActParsePosition, kActStatusQuery, 0};
const int kNOFIX[] = {kActNoFix, 0};
// Used while a status or position reply is still due. PntWait drops that reply unread and then
// sends the satellite query, so CheckSettings is not handed the answer to another question.
const int kPNTWAIT[] = {TO(kPntWait), 0};
const int kEXITPROG[] = {TO(kEXIT), kActPointingDone, 0};

// Columns: Connected, Data, Disconnected, Timeout, GPSTime, PointToSat, RxStatus.
const int* const kInitRow[] = {kERR, kERR, kERR, kCONN, kNOFIX, kCONN, kNone};
const int* const kConnectRow[] = {kIMU, kERR, kDISC, kTMO, kNOFIX, kEXITPROG, kNone};
const int* const kImuStatRow[] = {kINT, kIMUDATA, kDISC, kIMURETRY, kNone, kEXITPROG, kNone};
const int* const kGetRow[] = {kINT, kCHECK, kDISC, kTMO, kNone, kEXITPROG, kNone};
const int* const kSetRow[] = {kINT, kSETDONE, kDISC, kTMO, kNone, kNone, kNone};
// No query is outstanding in Idle, so data is a protocol error here. A lock change asks for status
// at once because the query itself carries the value that depends on the lock.
const int* const kIdleRow[] = {kINT, kERR, kDISC, kSTAT, kSTAT, kGET, kSTAT};
const int* const kStatRow[] = {kINT, kSTATDATA, kDISC, kTMO, kNone, kPNTWAIT, kNone};
const int* const kGPSRow[] = {kINT, kGPSDATA, kDISC, kTMO, kNone, kPNTWAIT, kNone};
const int* const kPntWaitRow[] = {kINT, kGET, kDISC, kTMO, kNone, kERR, kNone};
// Ignoring Disconnected here keeps the close at the end of a run from starting a reconnect. A
// further PointToSat reports completion again without connecting.
const int* const kEXITRow[] = {kNone, kNone, kNone, kNone, kNone, kEXITPROG, kNone};
const int* const kDisconnectRow[] = {kINT, kNone, kDISC, kTMO, kNOFIX, kEXITPROG, kNone};

const ProtocolClient::StateRow kStates[] = {
    {"Init", kInitRow}, {"Connect", kConnectRow}, {"ImuStat", kImuStatRow},
    {"Get", kGetRow},   {"Set", kSetRow},         {"Idle", kIdleRow},
    {"Stat", kStatRow}, {"GPS", kGPSRow},         {"PntWait", kPntWaitRow},
    {"EXIT", kEXITRow}, {"Disconnect", kDisconnectRow},
};
static_assert(sizeof kStates / sizeof kStates[0] == Orbit::kStateCount, "one row per state");

const char* const kEvents[] = {"Connected", "Data",       "Disconnected", "Timeout",
                               "GPSTime",   "PointToSat", "RxStatus"};

const ProtocolClient::MachineTable kTable = {
    "Orbit",
    kStates,
    Orbit::kStateCount,
    kEvents,
    Orbit::kEventCount,
    kStateBase,
    "Orbit client protocol error,s=%s,e=%s\n",
    "Orbit client internal error: invalid state/event combo,s=%s,e=%s\n",
    true,
    true,
};

enum { kAddr, kPort, kConnectTimeout };
const ParamDefinition kConnectionDefinitions[] = {
    {"addr", ParamValue("127.0.0.1")},
    {"port", ParamValue::Integer(6001)},
    {"connect_timeout", ParamValue::Integer(30)},
};

enum { kName, kLongitude, kHuntFrequency, kPolarity, kTxPolarity, kPolSkew, kLnbVdc, kLnb22kHz,
       kNoiseReference };
const ParamDefinition kSatelliteDefinitions[] = {
    {"name", ParamValue("Unknown Satellite")},
    {"longitude", ParamValue::Real(0.0)},
    {"hunt_frequency", ParamValue::Real(1000.0)},
    {"polarity", ParamValue("V")},
    {"tx_polarity", ParamValue("H")},
    {"pol_skew", ParamValue("0.0")},
    {"lnb_vdc", ParamValue::Real(18.0)},
    {"lnb_22khz", ParamValue::Integer(0)},
    {"noise_reference_frequency", ParamValue::Real(1000.0)},
};

// A letter's position selects the command at the same position below: V is at 1 and gives "vl", H
// is at 2 and gives "hl". Both arrays must keep the same order.
const char kPolarityLetters[] = "NVHLR";
const char* const kPolarisationCommands[] = {"vl", "vl", "hl", "vl", "hl"};

const char kSatelliteQuery[] = "$0Ar(os(satset/lon,polcmd),ms/rcv(freq,lnbv))$\n";
const char kPositionQuery[] = "$0Ar(od/shipc(lat,lon),md/gps(year,mon,day,hour,min,sec))$\n";

// Bits of the status field.
const int kAntennaErrorBits[] = {33, 163};
const int kGpsBadBits[] = {3, 4};

// The reply's fields from offset on, split at commas; empty fields are skipped and a
// line's carriage return and line feed end a field.
std::vector<std::string> Fields(const char* reply, size_t offset)
{
    std::vector<std::string> fields;
    if (strlen(reply) <= offset)
        return fields;
    std::string field;
    for (const char* p = reply + offset;; ++p) {
        if (*p == ',' || *p == '\r' || *p == '\n' || *p == '\0') {
            // Skipping empty fields moves the later ones left: "19.2,,vl" gives "19.2" at index 0
            // and "vl" at index 1.
            if (!field.empty())
                fields.push_back(field);
            field.clear();
            if (*p == '\0')
                break;
            continue;
        }
        field += *p;
    }
    return fields;
}

bool ReadNumber(const std::string& text, double* value)
{
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    return end != text.c_str();
}

int ClampInt(long long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

}  // namespace

Orbit::Orbit(Timer::Manager* manager)
    : ProtocolClient(manager, "OrbitAntennaClientTimer", kTable, kLineFraming, "Orbit TCP"),
      m_connection(3, m_connection_values, kConnectionDefinitions),
      m_satellite(9, m_satellite_values, kSatelliteDefinitions),
      m_device("OrbitAntenna", "OrbitGPSDevice", manager)
{
    SetIdentityDefaults("Orbit-Marine", "AL-7104");
    m_connection.Reset();
    m_satellite.Reset();
    RecomputePolarity();
    m_device.on_expiry = [this] { OnDeviceTimer(); };
}

Orbit::~Orbit()
{
    if (m_lock_listener)
        ModemLockNotifier().Unsubscribe(m_lock_listener.Get());
}

AntennaClient* Orbit::Create(Timer::Manager* manager)
{
    Orbit* client = new Orbit(manager);
    client->m_device.Register();
    return client;
}

// The flag is stored before the event is raised, because the programs the event starts may already
// read it.
bool Orbit::PointToSat(bool exit_when_done)
{
    m_exit_when_done = exit_when_done;
    HandleEvent(kPointToSat);
    return true;
}

bool Orbit::SwitchSatellite(Options* options, int satellite, bool exit_when_done)
{
    m_satellite.Reset();
    if (options)
        m_satellite.Load(options->FindIndexedGroup("SATELLITE", satellite));
    RecomputePolarity();
    return PointToSat(exit_when_done);
}

bool Orbit::Init(Timer::Manager* manager)
{
    InitEngine(manager, "OrbitAntennaClient");
    // A repeated Init keeps the existing listener, so a lock change is not delivered twice.
    if (!m_lock_listener) {
        m_lock_listener = MakeCallback(this, &Orbit::OnRxLock);
        ModemLockNotifier().Subscribe(m_lock_listener.Get());
    }
    return true;
}

// Resetting before loading puts the defaults back, so a setting dropped from the options does not
// keep its old value. No event is raised here: the new satellite settings take effect when
// CheckSettings next compares a reply.
bool Orbit::Reload(Options* options)
{
    ReloadIdentity(options);
    m_connection.Reset();
    m_connection.LoadGroup(options, "ANTENNA");
    m_satellite.Reset();
    m_satellite.LoadGroup(options, "SATELLITE");
    RecomputePolarity();
    return true;
}

void Orbit::OnRxLock(bool locked)
{
    m_rx_lock = locked;
    HandleEvent(kRxStatus);
}

// The flag outlives the event. In Idle the event asks for status, whose reply leads to the
// position query; in states that ignore the event, the flag waits for the next status reply in
// Stat. In Init and Connect the device is told there is no fix.
void Orbit::OnDeviceTimer()
{
    m_device.poll_due = true;
    HandleEvent(kGPSTime);
}

void Orbit::RecomputePolarity()
{
    const char first = SettingText(m_satellite, kPolarity)[0];
    // strchr also finds the terminating zero, which would give index 5, past the last command;
    // hence the test for an empty setting. An unknown letter falls back to index 0.
    const char* at = first ? strchr(kPolarityLetters, first) : nullptr;
    m_polarity_index = at ? static_cast<int>(at - kPolarityLetters) : 0;
}

const char* Orbit::PolarisationCommand() const
{
    return kPolarisationCommands[m_polarity_index];
}

// The code is built from up to three parts. The defaults (V against H, 18.0 volts, 22 kHz off)
// give "1700"; equal polarities, 13 volts and 22 kHz on give "co1322". CheckSettings compares the
// whole text, so the parts must keep this order.
std::string Orbit::ExpectedLnbCode() const
{
    std::string code;
    if (strcmp(SettingText(m_satellite, kPolarity), SettingText(m_satellite, kTxPolarity)) == 0)
        code = "co";
    code += SettingReal(m_satellite, kLnbVdc) < 15.0 ? "13" : "17";
    code += m_satellite.GetInteger("lnb_22khz") != 0 ? "22" : "00";
    return code;
}

namespace {
// The skew field carries degrees with one decimal: the setting as a number, within a
// quarter turn either way (0 for what is no number), never its raw text.
double PolSkewDegrees(const char* text)
{
    char* end = nullptr;
    const double value = strtod(text, &end);
    if (end == text || !std::isfinite(value))
        return 0.0;
    return value < -90.0 ? -90.0 : value > 90.0 ? 90.0 : value;
}
}  // namespace

std::string Orbit::SetCommand() const
{
    char text[512];
    snprintf(text, sizeof text,
             "$0Aw/md/xrc/ird/256,w(os(satset/lon/%.3f,polcmd/%s),ms(rcv(freq/%.3f,lnbv/%s),"
             "algn/pol/%.1f),od/mode/acqs)$\n",
             SettingReal(m_satellite, kLongitude), PolarisationCommand(),
             SettingReal(m_satellite, kHuntFrequency), ExpectedLnbCode().c_str(),
             PolSkewDegrees(SettingText(m_satellite, kPolSkew)));
    return text;
}

// Bit 33 is the bit of value 2 in digit 8, and bit 163 the bit of value 8 in digit 40. A field too
// short to hold the digit, or a character that is not hexadecimal, reads as 0.
bool Orbit::StatusBit(const char* field, int n)
{
    const size_t digit = static_cast<size_t>(n / 4);
    if (n < 0 || digit >= strlen(field))
        return false;
    const char c = field[digit];
    int value = 0;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return (value >> (n % 4)) & 1;
}

void Orbit::SendStatusQuery()
{
    const bool low = !ModemLockNotifier().GetValue() || m_exit_when_done;
    char text[128];
    snprintf(text, sizeof text, "$0Aw/md/xrc/ird/%s,r/od(imus(st,ti),mode,sms/all)$\n",
             low ? "256" : "384");
    Send(text);
}

const int* Orbit::RunAction(int code, int event)
{
    switch (code) {
    case kActConnect:
        Connect(SettingText(m_connection, kAddr), m_connection.GetInteger("port"), false);
        return nullptr;
    case kActStartTimer:
        StartTimerSeconds(m_connection.GetInteger("connect_timeout"));
        return nullptr;
    case kActStopTimer:
        StopTimer();
        return nullptr;
    case kActImuReady:
        return m_imu_ready ? kGET : nullptr;
    case kActSatQuery:
        Send(kSatelliteQuery);
        return nullptr;
    case kActCheck:
        return CheckSettings();
    case kActExitIfDone:
        return m_exit_when_done ? kEXITPROG : nullptr;
    case kActStatusQuery:
        SendStatusQuery();
        return nullptr;
    case kActParseStatus:
        return ParseStatus();
    case kActGpsIfDue:
        return m_device.poll_due ? kGPSPROG : nullptr;
    case kActPositionQuery:
        Send(kPositionQuery);
        return nullptr;
    case kActParsePosition:
        ParsePosition();
        return nullptr;
    case kActLost:
        ApplyBlocked(1);
        return nullptr;
    case kActNoFix:
        m_device.ReportNoFix(static_cast<int>(time(nullptr)));
        return nullptr;
    case kActClose:
        Close();
        return nullptr;
    case kActTimer1ms:
        StartTimerMs(1);
        return nullptr;
    case kActPointingDone:
        PointingDone();
        return kCLOSE;
    case kActProtocolError:
        ProtocolError(event);
        return nullptr;
    default:
        InternalError(event);
    }
}

// Returning kERR early leaves the blocking state as it was, since ApplyBlocked comes last. The
// validity stored in m_gps_valid is from the status reply just before the position query, so
// ParsePosition must run after this.
const int* Orbit::ParseStatus()
{
    m_status = 1;
    const std::vector<std::string> fields = Fields(ReplyText(), 0);
    // Offset 0 keeps the three-character reply prefix in the first field, so index 3 is the first
    // character of the IMU status.
    m_imu_ready = !fields.empty() && fields[0].size() > 3 && fields[0][3] == 'l';
    if (fields.size() < 2)
        return kERR;
    // This timer sets the pace: once ready, it runs out in Idle after 1 second and causes the next
    // status query. While aligning, a delay field of 4 gives 5 seconds.
    if (m_imu_ready)
        StartTimerMs(1000);
    else
        StartTimerMs(DelaySecondsToMs(strtoll(fields[1].c_str(), nullptr, 10)));
    if (fields.size() < 3)
        return kERR;
    const bool tracking = fields[2] == "stept" || fields[2] == "satpr";
    const char* bits = fields.size() > 3 ? fields[3].c_str() : "";
    bool error = false;
    for (int bit : kAntennaErrorBits)
        error = error || StatusBit(bits, bit);
    bool gps_bad = false;
    for (int bit : kGpsBadBits)
        gps_bad = gps_bad || StatusBit(bits, bit);
    m_gps_valid = !gps_bad;
    // Transmission is allowed by just one combination, a tracking mode with no error bit; any
    // other mode blocks whatever the bits say.
    ApplyBlocked(tracking ? (error ? 1 : 0) : 1);
    return nullptr;
}

const int* Orbit::CheckSettings()
{
    m_status = 1;
    const std::vector<std::string> fields = Fields(ReplyText(), 3);
    double longitude = 0.0;
    bool differ = false;
    if (!fields.empty() && ReadNumber(fields[0], &longitude)) {
        differ = std::fabs(longitude - SettingReal(m_satellite, kLongitude)) > 0.01;
        if (fields.size() > 1) {
            differ = differ || fields[1] != PolarisationCommand();
            double frequency = 0.0;
            // Once a frequency has been read the LNB code has to follow; a reply that ends before
            // it counts as different.
            if (fields.size() > 2 && ReadNumber(fields[2], &frequency))
                differ = differ ||
                         std::fabs(frequency - SettingReal(m_satellite, kHuntFrequency)) > 0.01 ||
                         fields.size() < 4 || fields[3] != ExpectedLnbCode();
        }
    }
    if (differ) {
        Send(SetCommand().c_str());
        // kCHECK names no state of its own, so Set is entered here; left in Get, the answer to the
        // set command would be compared as settings.
        m_state = kSet;
        return nullptr;
    }
    return m_exit_when_done ? kEXITPROG : kSTAT;
}

void Orbit::ParsePosition()
{
    m_status = 1;
    float latitude = 0.0f, longitude = 0.0f;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char* reply = ReplyText();
    const int read = strlen(reply) > 3 ? sscanf(reply + 3, "%f,%f,%d,%d,%d,%d,%d,%d", &latitude,
                                                &longitude, &year, &month, &day, &hour,
                                                &minute, &second)
                                       : 0;
    if (read < 8 && layer2_global_debug_level >= 0)
        Print("Orbit: Bad response");
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2.
    // Subtracting in long long keeps a year near INT_MIN from overflowing.
    when.tm_year = ClampInt(static_cast<long long>(year) - 1900);
    when.tm_mon = ClampInt(static_cast<long long>(month) - 1);
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = 0;
    const time_t stamp = mktime(&when);
    // A time_t wider than int is held at the int limits, so a date past January 2038 reports
    // INT_MAX instead of wrapping.
    m_device.ReportFix(DegreesToMicro(latitude), DegreesToMicro(longitude),
                       ClampInt(static_cast<long long>(stamp)), m_gps_valid);
}

}  // namespace Orbit
}  // namespace Mobility
}  // namespace Corvane
