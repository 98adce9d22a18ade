#include "messages/MnC_Handler_API.h"

#include <gtest/gtest.h>

#include "messages/SecureStatusMsg.h"

using Corvane::MNCCallback;
using Corvane::MNCCallbackFunction;
using Corvane::MNCCallbackParams;

namespace {

void Answer(MNCCallbackParams* params)
{
    params->answer = new SecureStatusMsg(true);
}

TEST(MnCHandlerApiTest, ARegistrationHoldsOneReferenceToItsCallback)
{
    MNCCallbackFunction* callback = new Corvane::GlobalCallback1<MNCCallbackParams*>(&Answer);
    {
        MNCCallback registration(113, 48, callback);
        EXPECT_EQ(callback->RefCount(), 2);
        EXPECT_TRUE(registration.Is(113, 48));
        EXPECT_FALSE(registration.Is(113, 2));
        EXPECT_FALSE(registration.Is(114, 48));

        SecureStatusMsg request;
        MNCCallbackParams params{&request, nullptr};
        registration.GetCallback()->Invoke(&params);
        ASSERT_NE(params.answer, nullptr);
        EXPECT_EQ(params.answer->GetType(), 16);
        delete params.answer;
    }
    EXPECT_EQ(callback->RefCount(), 1);
    callback->Release();
}

}  // namespace
