// The modem's status source reads the receive control's floats: a receive power of
// -45.5 dBm and an SNR of 12.25 dB reach the remote status report as they are.
#include "mgmt/stats/RemoteStatusSource.h"

#include <gtest/gtest.h>

#include "hw/MdmCtrl.h"
#include "hw/test/ExtIntfBoard.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "mgmt/stats/RemoteStatsCollector.h"

namespace Corvane {
namespace {

class ModemStatusSourceTest : public ExtIntfBoard {
protected:
    void TearDown() override
    {
        if (m_modem)
            m_modem->Release();
        ExtIntfBoard::TearDown();
    }
    MdmCtrl* m_modem = nullptr;
};

TEST_F(ModemStatusSourceTest, ReceiveReadingsReachTheReportAsTheWritersFloats)
{
    ASSERT_NE(nullptr, Program(128, kTdmaOptions));
    m_modem = MdmCtrl::Acquire();
    m_modem->SetExtIntf(ext);
    devices[DEV_RX1_RXCTRL]->On(E_Event_GetRxPwr, [](void* data) {
        EventBlock::Write(data, RxReadingEvent::kValue, -45.5f);
    });
    devices[DEV_RX1_RXCTRL]->On(E_Event_GetSnr, [](void* data) {
        EventBlock::Write(data, RxReadingEvent::kValue, 12.25f);
    });

    ModemStatusSource source;
    EXPECT_FLOAT_EQ(-45.5f, source.GetRxPower());
    EXPECT_FLOAT_EQ(12.25f, source.GetSnr());
    NmsNRDRemoteStatusMsg report;
    RemoteStatsCollector::Collect(&source, 1, &report);
    EXPECT_FLOAT_EQ(-45.5f, report.GetRxCompositePower());
    EXPECT_FLOAT_EQ(12.25f, report.GetSnr());
}

}  // namespace
}  // namespace Corvane
