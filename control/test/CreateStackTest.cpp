// The operating-mode selection over the modem-type and model tables: which type codes a
// board allows, which label, modem control and stack manager each mode gets.
#include "control/CreateStack.h"

#include <climits>
#include <set>
#include <unistd.h>

#include "config/Options.h"
#include "control/SorvikStackMgr.h"
#include "control/test/ControlFixture.h"

namespace Corvane {
namespace {

using testing_support::ControlTest;
using testing_support::Token;

TEST(ModemTypeTable, NamesMapToTypeCodesWithoutRegardToCase)
{
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"Boot", 8},
        {"Hub_RxTx_Solo", 1},
        {"hub_rxtx_master", 1},
        {"Hub_Rx_Slave", 1},
        {"HUB_RX_SLAVE_WITH_TXNOISE", 1},
        {"Hub_Tx_Master", 1},
        {"Hub_Rx_Slave_FS_Repeater", 1},
        {"Hub_Standby", 1},
        {"remote", 2},
        {"Remote_Rx", 2},
        {"Pnt_To_Pnt", 4},
        {"Loopback", 16},
        {"Error", 0},
        {"Remote ", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, FindModemType(c.name)) << (c.name ? c.name : "(absent)");

    // The transmit and receive columns travel with the table.
    const ModemType* table = ModemTypeTable();
    EXPECT_STREQ("Hub_Tx_Master", table[5].name);
    EXPECT_TRUE(table[5].transmit);
    EXPECT_FALSE(table[5].receive);
    EXPECT_STREQ("Remote_Rx", table[9].name);
    EXPECT_FALSE(table[9].transmit);
    EXPECT_TRUE(table[9].receive);
}

TEST(ModelTable, EachModelAllowsItsTypeCodes)
{
    struct Row {
        std::vector<int> models;
        std::set<int> allowed;
    } rows[] = {
        {{0, 20, 21, 23, 24, 25, 26, 29, 40, 49, 104, 105, 129, 132, 133, 146}, {2, 4}},
        {{1}, {1, 2, 4}},
        {{18}, {}},
        {{19, 31, 44, 45, 128}, {2}},
        {{22, 32, 33, 34, 35, 36, 42, 47, 50, 100, 101, 102, 134, 135}, {1, 4}},
        {{37}, {4}},
        // No row: nothing is allowed (99 ends the table).
        {{2, 99, 103, 139}, {}},
    };
    for (const Row& row : rows)
        for (int model : row.models)
            for (int code : {0, 1, 2, 4, 8, 16})
                EXPECT_EQ(row.allowed.count(code) == 1, IsModemTypeAllowed(model, code))
                    << "model " << model << " code " << code;
}

class CreateStackTest : public ControlTest {
protected:
    // Runs CreateStack on the options text; the outcome in the members.
    int Create(const std::string& text, bool recovery = false)
    {
        Options options;
        EXPECT_TRUE(options.Parse(text.c_str(), true)) << text;
        return CreateStack(&options, &m_manager, &m_modem, &m_label, &m_code, recovery);
    }
    // The program works in the board's run folder (a heartbeat goes nowhere else).
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_NE(nullptr, getcwd(m_cwd, sizeof m_cwd));
        ASSERT_EQ(0, chdir(BoardPath("var/run").c_str()));
    }
    void TearDown() override
    {
        delete m_manager;
        EXPECT_EQ(0, chdir(m_cwd));
        ControlTest::TearDown();
    }

    char m_cwd[PATH_MAX];
    SorvikStackMgr* m_manager = nullptr;
    MdmCtrl* m_modem = nullptr;
    const char* m_label = "???";
    int m_code = -1;
};

TEST_F(CreateStackTest, TypesTheBoardDoesNotAllowAreRefusedUnlessInvalidConfigIsAllowed)
{
    SetBoard(0);
    EXPECT_EQ(kStackNotAllowed, Create("[CONSOLE]\nlisten_port = 23\n"));
    EXPECT_EQ("sorvik Warning: This board is incapable of being a '<UNKNOWN_TYPE>'!\n",
              TakePrinted());
    EXPECT_EQ(0, m_code);
    EXPECT_STREQ("???", m_label);

    EXPECT_EQ(kStackNotAllowed, Create("[OPTIONS_FILE]\nmodem_type = Boot\n"));
    EXPECT_EQ("sorvik Warning: This board is incapable of being a 'Boot'!\n", TakePrinted());
    EXPECT_EQ(8, m_code);
    EXPECT_EQ(nullptr, m_manager);

    // Any value of allow_invalid_config lets the boot manager run.
    EXPECT_EQ(kStackDone, Create("[OPTIONS_FILE]\nmodem_type = boot\n"
                                 "[cause_problems]\nallow_invalid_config = no\n"));
    EXPECT_EQ("sorvik Warning: This board is incapable of being a 'boot'!\n"
              "sorvik Warning: Allowing three hour run with invalid config!\n",
              TakePrinted());
    EXPECT_NE(nullptr, dynamic_cast<BootSorvikStackMgr*>(m_manager));
    EXPECT_STREQ("DEV", m_label);
    EXPECT_TRUE(m_services.calls.empty());
}

TEST_F(CreateStackTest, TypesThatBuildNoStackAreInvalid)
{
    SetBoard(37);
    EXPECT_EQ(kStackInvalidType, Create("[OPTIONS_FILE]\nmodem_type = Pnt_To_Pnt\n"));
    EXPECT_EQ("", TakePrinted());
    EXPECT_STREQ("ERR", m_label);
    EXPECT_EQ(4, m_code);

    m_label = "???";
    EXPECT_EQ(kStackInvalidType, Create("[OPTIONS_FILE]\nmodem_type = Loopback\n"
                                        "[cause_problems]\nallow_invalid_config = 1\n"));
    EXPECT_STREQ("ERR", m_label);
    EXPECT_EQ(16, m_code);
    EXPECT_EQ(nullptr, m_manager);
}

TEST_F(CreateStackTest, RemotesGetTheModemControlOfTheirFamily)
{
    m_services.make_modem = true;
    m_services.make_manager = [](RemoteStackKind) { return new SorvikStackMgr(); };
    struct Case {
        int model;
        const char* options;
        std::vector<std::string> calls;
        int result;
        const char* printed;
    } cases[] = {
        // No DVB-S2 product mode: no modem control on any family.
        {0,
         "modem_type = Remote\n",
         {},
         kStackNoModemControl,
         "Failed to create Remote modem control\n"},
        {133,
         "modem_type = Remote\nproduct_mode = dvbs2\n",
         {"modem Pellam", "manager TdmaRemote"},
         kStackDone,
         ""},
        {104,
         "modem_type = Remote\nproduct_mode = dvbs2\n",
         {"modem Zenta", "manager TdmaRemote"},
         kStackDone,
         ""},
        {146,
         "modem_type = Remote\nproduct_mode = dvbs2\nupstream_product_mode = corvane_scpc\n",
         {"modem Ostro", "manager ScpcRemote"},
         kStackDone,
         ""},
        // The SCPC upstream needs the DVB-S2 product mode.
        {104,
         "modem_type = Remote\nupstream_product_mode = corvane_scpc\n",
         {},
         kStackNoModemControl,
         "Failed to create Remote modem control\n"},
        // A family without modem control.
        {0,
         "modem_type = Remote\nproduct_mode = dvbs2\n",
         {},
         kStackNoModemControl,
         "Failed to create Remote modem control\n"},
        // A hub line-card mode is a remote stack too.
        {1,
         "modem_type = Hub_Standby\nproduct_mode = dvbs2\n",
         {},
         kStackNoModemControl,
         "Failed to create Remote modem control\n"},
    };
    for (const Case& c : cases) {
        m_services.calls.clear();
        delete m_manager;
        m_manager = nullptr;
        m_modem = nullptr;
        m_label = "???";
        SetBoard(c.model);
        EXPECT_EQ(c.result, Create("[OPTIONS_FILE]\n" + std::string(c.options))) << c.options;
        EXPECT_EQ(c.calls, m_services.calls) << c.options;
        EXPECT_EQ(c.printed, TakePrinted()) << c.options;
        EXPECT_STREQ("RMT", m_label) << c.options;
        EXPECT_EQ(c.result == kStackDone, m_manager != nullptr) << c.options;
        EXPECT_EQ(c.result == kStackDone, m_modem != nullptr) << c.options;
    }
}

TEST_F(CreateStackTest, ReceiveSpreadSpectrumChoosesTheModemControl)
{
    m_services.make_modem = true;
    m_services.make_manager = [](RemoteStackKind) { return new SorvikStackMgr(); };
    struct Case {
        int model;
        const char* options;
        std::vector<std::string> calls;
        const char* printed;
    } cases[] = {
        {104,
         "product_mode = dvbs2\n[MODEM_PARAMETERS]\nrx_spreading_factor = 2\n",
         {"modem Zenta", "manager TdmaRemote"},
         ""},
        {133,
         "product_mode = dvbs2\n[MODEM_PARAMETERS]\nrx_spreading_factor = 2\n",
         {},
         "Failed to create Remote modem control\n"},
        {104,
         "[MODEM_PARAMETERS]\nrx_spread_enable = 1\n",
         {},
         "SCPC SS (Zenta Remote) - TDMA Mode\nFailed to create Remote modem control\n"},
        {133,
         "[MODEM_PARAMETERS]\nrx_spreading_factor = 4\n",
         {},
         "SCPC SS (Alvemura Remote) - TDMA Mode\nFailed to create Remote modem control\n"},
        // A factor of 1 leaves the enable flag to decide; 0 turns it off.
        {133,
         "product_mode = dvbs2\n[MODEM_PARAMETERS]\nrx_spreading_factor = 1\n"
         "rx_spread_enable = 0\n",
         {"modem Pellam", "manager TdmaRemote"},
         ""},
    };
    for (const Case& c : cases) {
        SetBoard(c.model);
        m_services.calls.clear();
        delete m_manager;
        m_manager = nullptr;
        m_modem = nullptr;
        Create("[OPTIONS_FILE]\nmodem_type = Remote\n" + std::string(c.options));
        EXPECT_EQ(c.calls, m_services.calls) << c.options;
        EXPECT_EQ(c.printed, TakePrinted()) << c.options;
    }
}

TEST_F(CreateStackTest, RecoveryBuildsTheRecoveryManagerAndKeepsTheModemControl)
{
    SetBoard(133);
    m_services.make_modem = true;
    m_services.make_manager = [](RemoteStackKind) { return new SorvikStackMgr(); };

    // An existing modem control stays in use; spread spectrum plays no part in recovery.
    MdmCtrl* existing = Token<MdmCtrl>(3);
    m_modem = existing;
    EXPECT_EQ(kStackDone, Create("[OPTIONS_FILE]\nmodem_type = Remote\n", true));
    EXPECT_EQ(std::vector<std::string>{"manager RemoteRecovery"}, m_services.calls);
    EXPECT_EQ(existing, m_modem);

    delete m_manager;
    m_manager = nullptr;
    m_modem = nullptr;
    m_services.calls.clear();
    EXPECT_EQ(kStackDone, Create("[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"
                                 "[MODEM_PARAMETERS]\nrx_spreading_factor = 2\n",
                                 true));
    EXPECT_EQ((std::vector<std::string>{"modem Pellam", "manager RemoteRecovery"}),
              m_services.calls);
}

TEST_F(CreateStackTest, AManagerThatCannotBeMadeIsReported)
{
    SetBoard(133);
    m_services.make_modem = true;
    EXPECT_EQ(kStackNoManager,
              Create("[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"));
    EXPECT_EQ(nullptr, m_manager);
    EXPECT_NE(nullptr, m_modem) << "the modem control made stays the caller's";
}

}  // namespace
}  // namespace Corvane
