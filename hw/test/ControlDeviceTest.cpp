/*
 * Checks that a ControlDevice hands its calls to the control object its MakeControl hook supplies,
 * and that no step succeeds without one. TestDevice chooses through two flags whether the hooks
 * deliver an object or null, and its LoggingControl writes each call into the device's log string,
 * which shows what arrived and in which order. Create has to run first, since it makes the control
 * and attaches the configuration to it.
 */
#include "hw/Device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/Options.h"

using namespace Corvane;

namespace {

// A control object that logs its calls and answers false to each, which the device's
// Init and Subscribe do not pass on.
class LoggingControl : public Interface {
public:
    explicit LoggingControl(std::string* log) : Interface(nullptr, 5), m_log(log) {}
    bool Init() override { return Note("Init"); }
    bool Subscribe() override { return Note("Subscribe"); }
    bool Reload(Options*) override { return Note("Reload"); }
    bool HandleEvent(int event, void*) override { return Note("Event" + std::to_string(event)); }

private:
    // Appends the call and a blank, so a sequence reads as one text, for example "Init Subscribe
    // ".
    bool Note(const std::string& call)
    {
        *m_log += call + " ";
        return false;
    }
    // Not owned: the string is a member of the TestDevice that made this control.
    std::string* m_log;
};

class Registers : public ProcIntf {
public:
    const char* GetPath() const override { return "/proc/fpga/test/"; }
};

class TestDevice : public ControlDevice {
public:
    TestDevice(bool control, bool config)
        : ControlDevice(nullptr, 5, 4), m_control(control), m_config(config)
    {}
    std::string log;

protected:
    // A null result makes the device's Create fail.
    std::unique_ptr<Interface> MakeControl() override
    {
        return m_control ? std::make_unique<LoggingControl>(&log) : nullptr;
    }
    // Null is allowed here: Create still succeeds and the control's configuration stays null.
    std::unique_ptr<ProcIntf> MakeConfig() override
    {
        return m_config ? std::make_unique<Registers>() : nullptr;
    }

private:
    bool m_control, m_config;
};

TEST(ControlDeviceTest, DelegatesToItsControlWhichHoldsTheConfiguration)
{
    Options options;
    TestDevice device(true, true);
    ASSERT_TRUE(device.Create(&options));
    ASSERT_NE(nullptr, device.GetControl());
    ASSERT_NE(nullptr, device.GetControl()->GetConfig());
    EXPECT_STREQ("/proc/fpga/test/", device.GetControl()->GetConfig()->GetPath());
    EXPECT_EQ(&options, device.GetOptions());
    EXPECT_TRUE(device.Init());
    EXPECT_TRUE(device.Subscribe());
    EXPECT_TRUE(device.Start());
    EXPECT_FALSE(device.Reload());  // the control's answer
    EXPECT_FALSE(device.HandleEvent(61, nullptr));
    // The whole text is compared, so each call must have arrived once and in this order. Start is
    // missing because LoggingControl does not record it.
    EXPECT_EQ("Init Subscribe Reload Event61 ", device.log);

    TestDevice plain(true, false);  // a block without registers
    ASSERT_TRUE(plain.Create(&options));
    EXPECT_EQ(nullptr, plain.GetControl()->GetConfig());
}

TEST(ControlDeviceTest, WithoutAControlEveryStepFails)
{
    Options options;
    // The configuration is available, which leaves the absent control as the one cause of the
    // failures.
    TestDevice device(false, true);
    EXPECT_FALSE(device.Create(&options));
    EXPECT_FALSE(device.Init());
    EXPECT_FALSE(device.Subscribe());
    EXPECT_FALSE(device.Start());
    EXPECT_FALSE(device.Reload());
    EXPECT_FALSE(device.HandleEvent(61, nullptr));
    EXPECT_TRUE(device.log.empty());
}

}  // namespace
