/*
 * Operates the antenna controller through its text menus: log in, walk four settings, then watch
 * the status screen. The state tables choose a program for each event and RunAction executes its
 * codes; each request names the text that starts and ends the awaited answer, and the part between
 * them is what the parsers read. PointToSat fills m_targets, and the walk compares one menu row at
 * a time with it, writing and rereading a value that differs. When a value cannot be read or does
 * not take, the walk goes back to the logout and starts over. Position requests are fitted in
 * between status lines.
 */
#include "mobility/Schlumberger.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/Options.h"
#include "mobility/AntennaClientManager.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Mobility {
namespace Schlumberger {

namespace {

enum {
    kActConnect = 1,
    kActStartTimer = 2,
    kActLost = 4,
    kActLogout = 5,
    kActLogin = 6,
    kActFirstRow = 7,
    kActOpenRow = 8,
    kActDecide = 9,
    kActParseValue = 10,
    kActNextRow = 11,
    kActReshow = 12,
    kActStatusScreen = 14,
    kActStatusLine = 15,
    kActParsePosition = 18,
    kActClose = 19,
    kActProtocolError = 21,
    kActInternalError = 22,
    kStateBase = 23,
};

typedef SchlumbergerAntennaClient Client;
#define TO(state) (kStateBase + Client::state)

const int kNone[] = {0};
const int kERR[] = {kActProtocolError, 0};
const int kINT[] = {kActInternalError, 0};
const int kCLOSE[] = {kActClose, 0};
// Losing the controller (a close, or a screen that does not come in time) blocks
// transmission: nothing says the antenna still tracks until a status line does again.
const int kDISC[] = {TO(kInit), kActLost, kActStartTimer, 0};
const int kTMO[] = {TO(kInit), kActLost, kActClose, kActStartTimer, 0};
// Connecting, login and the walk through the settings share this one timer, as no program starts
// it again before StatusLine does. With the default of 30 seconds, a walk that keeps starting over
// through kLOGOUT is cut off after that time.
const int kCONN[] = {TO(kConnect), kActStartTimer, kActConnect, 0};
const int kLOGOUT[] = {TO(kLogout), kActLogout, 0};
const int kLOGIN[] = {TO(kLogin), kActLogin, kActFirstRow, 0};
const int kGET[] = {TO(kGet), kActOpenRow, 0};
const int kSET[] = {TO(kSet), kActParseValue, kActDecide, 0};
const int kCONFIRM[] = {TO(kConfirm), kActReshow, 0};
// Entered with a fresh reply from Confirm, or directly from Decide with the reply it has just
// judged; parsing that one again gives the same result.
const int kFIND[] = {TO(kFind), kActParseValue, kActNextRow, 0};
const int kISLOCKED[] = {TO(kIsLocked), kActStatusScreen, 0};
const int kSTATUS[] = {TO(kIsLocked), kActStatusLine, 0};
const int kGPSDATA[] = {TO(kIsLocked), kActStatusScreen, kActParsePosition, 0};
// Sends nothing. The reply still due arrives in Get and is parsed as row 0; when no number can be
// read from it, Decide goes through kLOGOUT to a new login and a full walk.
const int kREPOINT[] = {TO(kGet), kActFirstRow, 0};

// Columns: Connected, Data, Disconnected, Timeout, PtToSat.
const int* const kInitRow[] = {kERR, kERR, kERR, kCONN, kCONN};
const int* const kConnectRow[] = {kLOGOUT, kERR, kDISC, kTMO, kNone};
const int* const kLogoutRow[] = {kINT, kLOGIN, kDISC, kTMO, kNone};
const int* const kLoginRow[] = {kINT, kGET, kDISC, kTMO, kNone};
const int* const kGetRow[] = {kINT, kSET, kDISC, kTMO, kREPOINT};
const int* const kSetRow[] = {kINT, kCONFIRM, kDISC, kTMO, kREPOINT};
const int* const kConfirmRow[] = {kINT, kFIND, kDISC, kTMO, kREPOINT};
const int* const kFindRow[] = {kINT, kISLOCKED, kDISC, kTMO, kREPOINT};
const int* const kIsLockedRow[] = {kINT, kSTATUS, kDISC, kTMO, kREPOINT};
const int* const kGpsRow[] = {kINT, kGPSDATA, kDISC, kTMO, kREPOINT};
const int* const kDisconnectRow[] = {kINT, kNone, kDISC, kTMO, kNone};
const int* const kExitRow[] = {kNone, kNone, kNone, kNone, kNone};

const ProtocolClient::StateRow kStates[] = {
    {"Init", kInitRow},         {"Connect", kConnectRow}, {"Logout", kLogoutRow},
    {"Login", kLoginRow},       {"Get", kGetRow},         {"Set", kSetRow},
    {"Confirm", kConfirmRow},   {"Find", kFindRow},       {"IsLocked", kIsLockedRow},
    {"Gps", kGpsRow},           {"Disconnect", kDisconnectRow}, {"Exit", kExitRow},
};
static_assert(sizeof kStates / sizeof kStates[0] == Client::kStateCount, "one row per state");

const char* const kEvents[] = {"Connected", "Data", "Disconnected", "Timeout", "PtToSat"};

const ProtocolClient::MachineTable kTable = {
    "Schlumberger",
    kStates,
    Client::kStateCount,
    kEvents,
    Client::kEventCount,
    kStateBase,
    "SchlumbergerAntennaClient protocol error,s=%d,e=%d",
    "SchlumbergerAntennaClient internal error: invalid state/event combo,s=%d,e=%d",
    false,
    false,
};

enum { kAddr, kPort, kConnectTimeout, kServiceLogin };
const ParamDefinition kConnectionDefinitions[] = {
    {"addr", ParamValue("192.168.6.18")},
    {"port", ParamValue::Integer(23)},
    {"connect_timeout", ParamValue::Integer(30)},
    {"service_login", ParamValue("HARBOUR TRIMS")},
};

enum { kName, kLongitude, kHuntFrequency, kPolarity };
const ParamDefinition kSatelliteDefinitions[] = {
    {"name", ParamValue("Unknown Satellite")},
    {"longitude", ParamValue::Real(0.0)},
    {"hunt_frequency", ParamValue::Real(1000.0)},
    {"polarity", ParamValue("V")},
};

// One setting of the walk: code opens its screen, key selects the item when a value is written or
// shown again, and prompt is the text just before the current value. yes_no marks a switch, which
// is read as a word and written as Y or N.
struct MenuItem {
    const char* code;
    char key;
    bool yes_no;
    const char* prompt;
};
// The order must match m_targets, since m_row indexes both: frequency, the switch, polarisation
// angle, longitude.
const MenuItem kItems[Client::kRowCount] = {
    {"1111", '1', false, "Current value is "},
    {"231", '1', true, "Currently "},
    {"2341", '1', false, "Current value is "},
    {"41", '1', false, "Current value is "},
};

const char kPrompt[] = "> ";
const char kMenuLogout[] = "\\M9\r\n";
const char kMenuAfterChange[] = "\\M62\r\n";
const char kMenuStatus[] = "\\M66\r\n";
const char kMenuPosition[] = "\\M17\r\n";
const char kLoginPrompt[] = "Log in :";
const char kLoggedIn[] = "Spacetrack";
const char kImbalance[] = "Imbalance";
const char kStatusStart[] = "\033[03;16H";
const char kStatusEnd[] = "\033[04;16H";
const char kPositionStart[] = "System Time - ";

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Reads a number with "%f" at text; skips the digits, blanks and dots from there. True
// when a number was read; *negative when the letter right after them is the one given.
bool ReadCoordinate(const char*& text, char negative_letter, float* value, bool* negative)
{
    if (sscanf(text, "%f", value) != 1)
        return false;
    // The caller's pointer moves on with the skip, so the search for the latitude starts behind
    // the longitude. "5.32 W" gives 5.32 and stops at the W, which sets the flag when W is the
    // letter asked for.
    while (*text && ((*text >= '0' && *text <= '9') || *text == ' ' || *text == '.'))
        ++text;
    *negative = *text == negative_letter;
    return true;
}

}  // namespace

SchlumbergerAntennaClient::SchlumbergerAntennaClient(Timer::Manager* manager)
    : ProtocolClient(manager, "SchlumbergerAntennaClientTimer", kTable, kExpectFraming,
                     "Schlumberger TCP"),
      m_connection(4, m_connection_values, kConnectionDefinitions),
      m_satellite(4, m_satellite_values, kSatelliteDefinitions),
      m_device("SchlumbergerAntenna", "SchlumbergerAntennaGPSDevice", manager)
{
    SetIdentityDefaults("Schlumberger", "Spacetrack 4000");
    m_connection.Reset();
    m_satellite.Reset();
    // Both callbacks just change the flag and raise no event; StatusLine looks at it when the next
    // status line arrives.
    m_device.on_activate = [this](bool on) { m_device.poll_due = on; };
    m_device.on_expiry = [this] { m_device.poll_due = m_device.active; };
}

SchlumbergerAntennaClient::~SchlumbergerAntennaClient()
{
    m_connection.Wipe();
}

AntennaClient* SchlumbergerAntennaClient::Create(Timer::Manager* manager)
{
    return new SchlumbergerAntennaClient(manager);
}

// Takes a snapshot of the settings: a later Reload changes m_satellite but not m_targets, so new
// values count from the next call here. A polarity starting with H asks for -90 degrees, any other
// for 0.
bool SchlumbergerAntennaClient::PointToSat(bool exit_when_done)
{
    if (mobility_global_debug_level > 6)
        Print("Schlumberger:Point to sat\n");
    const char polarity = SettingText(m_satellite, kPolarity)[0];
    m_targets[0] = SettingReal(m_satellite, kHuntFrequency);
    m_targets[1] = 1.0;
    m_targets[2] = polarity == 'H' ? -90.0 : 0.0;
    m_targets[3] = SettingReal(m_satellite, kLongitude);
    if (exit_when_done) {
        PrintLevel(0, "Point to Satellite before resetting... \n");
        m_exit_when_done = true;
        HandleEvent(kPtToSat);
    } else {
        // A made-up timeout gets the targets applied through a new session. In Init it connects at
        // once; in the other states except Exit it closes the connection, and the timer started
        // then brings the reconnect.
        HandleEvent(kTimeout);
    }
    return true;
}

bool SchlumbergerAntennaClient::SwitchSatellite(Options* options, int satellite,
                                                bool exit_when_done)
{
    m_satellite.Reset();
    if (options)
        m_satellite.Load(options->FindIndexedGroup("SATELLITE", satellite));
    return PointToSat(exit_when_done);
}

bool SchlumbergerAntennaClient::Init(Timer::Manager* manager)
{
    if (mobility_global_debug_level > 6)
        Print("Schlumberger:Init\n");
    InitEngine(manager, "SchlumbergerAntennaClient");
    return true;
}

bool SchlumbergerAntennaClient::Reload(Options* options)
{
    ReloadIdentity(options);
    m_connection.Reset();
    m_connection.LoadGroup(options, "ANTENNA");
    m_satellite.Reset();
    m_satellite.LoadGroup(options, "SATELLITE");
    m_device.poll_due = GetGPS().AddDevice(&m_device);
    m_status = 0;
    return true;
}

long SchlumbergerAntennaClient::ConnectTimeout() const
{
    return m_connection.GetInteger("connect_timeout");
}

void SchlumbergerAntennaClient::OpenRow(const char* text)
{
    SendExpect(text, kItems[m_row].prompt, kPrompt);
}

const int* SchlumbergerAntennaClient::RunAction(int code, int event)
{
    char text[160];
    switch (code) {
    case kActConnect:
        // A position request cannot be met before login and the walk are over, so a pending one is
        // answered with no fix now.
        if (m_device.poll_due) {
            m_device.ReportNoFix(0);
            m_device.poll_due = false;
        }
        Connect(SettingText(m_connection, kAddr), m_connection.GetInteger("port"), false);
        return nullptr;
    case kActStartTimer:
        StartTimerSeconds(ConnectTimeout());
        return nullptr;
    case kActLost:
        ApplyBlocked(1);
        return nullptr;
    case kActLogout:
        SendExpect(kMenuLogout, kLoginPrompt, "");
        return nullptr;
    case kActLogin: {
        std::string login = std::string(SettingText(m_connection, kServiceLogin)) + "\r\n";
        SendExpect(login.c_str(), kLoggedIn, kPrompt, true);
        std::fill(login.begin(), login.end(), '\0');
        return nullptr;
    }
    case kActFirstRow:
        m_row = 0;
        m_changed = false;
        return nullptr;
    case kActOpenRow:
        snprintf(text, sizeof text, "\\M%s\r\n", kItems[m_row].code);
        OpenRow(text);
        return nullptr;
    case kActDecide:
        return Decide();
    case kActParseValue:
        ParseValue();
        return nullptr;
    case kActNextRow:
        return NextRow();
    case kActReshow:
        snprintf(text, sizeof text, "%c\r\n", kItems[m_row].key);
        OpenRow(text);
        return nullptr;
    case kActStatusScreen:
        // The reply is copied before the next request goes out because ParsePositionScreen, which
        // follows in kGPSDATA, reads m_screen and not the reply.
        m_screen = ReplyText();
        SendExpect(kMenuStatus, kStatusStart, kStatusEnd);
        // The walk is complete when this is reached, so a pointing run ends here. Exit ignores all
        // events, so the close that follows starts no reconnect.
        if (m_exit_when_done) {
            m_state = kExit;
            m_exit_when_done = false;
            PointingDone();
            return kCLOSE;
        }
        return nullptr;
    case kActStatusLine:
        StatusLine();
        return nullptr;
    case kActParsePosition:
        ParsePositionScreen();
        return nullptr;
    case kActClose:
        Close();
        return nullptr;
    case kActProtocolError:
        ProtocolError(event);
        return nullptr;
    default:
        InternalError(event);
    }
}

// Clears both results first, so a reply without a number leaves m_parsed false and Decide restarts
// the login. For a target of 1000, "1000.004 " counts as equal and "1000.02 " does not.
void SchlumbergerAntennaClient::ParseValue()
{
    m_status = 1;
    m_parsed = false;
    m_equal = false;
    const char* value = ReplyText();
    // Being enabled is what counts as equal here, whatever the target is; m_targets[1] must
    // therefore stay nonzero, or Decide would write N and the check would fail.
    if (kItems[m_row].yes_no) {
        m_equal = strncmp(value, "enabled", 7) == 0;
        m_parsed = true;
        return;
    }
    float number = 0.0f;
    if (sscanf(value, "%f ", &number) != 1)
        return;
    m_equal = std::fabs(number - m_targets[m_row]) < 0.01;
    m_parsed = true;
}

// A value that already matches goes straight on to the next row. Otherwise the new one is sent and
// the state stays Set, whose next reply makes kCONFIRM show the item again for checking.
const int* SchlumbergerAntennaClient::Decide()
{
    if (!m_parsed)
        return kLOGOUT;
    if (m_equal)
        return kFIND;
    m_changed = true;
    const MenuItem& item = kItems[m_row];
    // Key 1 and a target of 1000 give "11000.000000". Even the largest double, with 309 digits
    // before the point, fits in 400 characters.
    char text[400];
    if (item.yes_no)
        snprintf(text, sizeof text, "%c%c\r\n", item.key,
                 static_cast<float>(m_targets[m_row]) != 0.0f ? 'Y' : 'N');
    else
        snprintf(text, sizeof text, "%c%f\r\n", item.key, m_targets[m_row]);
    OpenRow(text);
    return nullptr;
}

// A mismatch at this point means the written value did not take, so the walk begins again from the
// logout. After the last row, a walk that wrote something waits in Find for one more screen, and
// one that wrote nothing goes on to the status at once.
const int* SchlumbergerAntennaClient::NextRow()
{
    if (!m_equal)
        return kLOGOUT;
    ++m_row;
    if (m_row < kRowCount)
        return kGET;
    // m_row still indexes kItems, so it must not stay at kRowCount.
    m_row = kRowCount - 1;  // stays on the last item while the change settles
    if (!m_changed)
        return kISLOCKED;
    SendExpect(kMenuAfterChange, kImbalance, "");
    return nullptr;
}

// Restarting the timer makes each status line prove that the controller is alive; if none comes
// within connect_timeout, the connection is closed and transmission blocked.
void SchlumbergerAntennaClient::StatusLine()
{
    m_status = 1;
    StartTimerSeconds(ConnectTimeout());
    m_locked = strncmp(ReplyText(), "Track", 5) == 0;
    ApplyBlocked(m_locked ? 0 : 1);
    if (m_device.poll_due) {
        SendExpect(kMenuPosition, kPositionStart, kPrompt);
        // Overrides the IsLocked state that kSTATUS has just set, so that the next reply is taken
        // as the position screen.
        m_state = kGps;
    } else {
        // Nothing is sent: the status screen is still open, and the next redraw of the line is
        // awaited.
        ArmExpect(kStatusStart, kStatusEnd);
    }
}

// Reads the time, the date and then the coordinates from the saved screen. The early returns leave
// poll_due set, so the next status line asks for the position screen again.
void SchlumbergerAntennaClient::ParsePositionScreen()
{
    m_status = 1;
    const char* text = m_screen.c_str();
    const size_t length = m_screen.size();
    struct tm when = {};
    if (sscanf(text, "%02d:%02d:%02d", &when.tm_hour, &when.tm_min, &when.tm_sec) != 3 ||
        length < 10)
        return;
    // The time fills the first eight characters. With two blanks after it the month starts at 10;
    // in "12:34:56 UTC March 05 2024" the blank at 12 puts it at 13.
    size_t at = 10;
    if (text[9] != ' ') {
        const char* blank = strchr(text + 9, ' ');
        if (!blank)
            return;
        at = static_cast<size_t>(blank - text) + 1;
    }
    int month = -1;
    for (int m = 0; m < 12 && month < 0; ++m)
        if (strncmp(text + at, kMonths[m], strlen(kMonths[m])) == 0)
            month = m;
    if (month < 0)
        return;
    at += strlen(kMonths[month]);
    int day = 0, year = 0, used = 0;
    // %n is not counted in the result, so 2 means both numbers were read and used is set.
    if (sscanf(text + at, " %02d %04d%n", &day, &year, &used) < 2)
        return;
    at += static_cast<size_t>(used);
    when.tm_mday = day;
    when.tm_mon = month;
    when.tm_year = year - 1900;
    when.tm_isdst = 0;
    const time_t stamp = mktime(&when);

    float longitude = 0.0f, latitude = 0.0f;
    bool west = false, south = false, have_longitude = false, have_latitude = false;
    const char* rest = text + at;
    if (const char* lng = strstr(rest, "Vessel LNG - ")) {
        rest = lng + strlen("Vessel LNG - ");
        have_longitude = ReadCoordinate(rest, 'W', &longitude, &west);
    }
    // Latitude is looked for only behind a longitude that was read. A missing coordinate is
    // reported as 0 with the fix marked not valid.
    if (have_longitude) {
        if (const char* lat = strstr(rest, "LAT - ")) {
            rest = lat + strlen("LAT - ");
            have_latitude = ReadCoordinate(rest, 'S', &latitude, &south);
        }
    }
    if (!have_longitude)
        longitude = 0.0f;
    if (!have_latitude)
        latitude = 0.0f;
    const double lat = south ? -static_cast<double>(latitude) : latitude;
    const double lng = west ? -static_cast<double>(longitude) : longitude;
    const long long stamp_value = static_cast<long long>(stamp);
    m_device.ReportFix(DegreesToMicro(lat), DegreesToMicro(lng),
                       stamp_value > INT_MAX ? INT_MAX
                       : stamp_value < INT_MIN ? INT_MIN
                                               : static_cast<int>(stamp_value),
                       have_longitude && have_latitude);
    m_device.poll_due = false;
}

}  // namespace Schlumberger
}  // namespace Mobility
}  // namespace Corvane
