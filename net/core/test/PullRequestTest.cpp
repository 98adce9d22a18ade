#include "net/core/PullRequest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

namespace {

std::vector<uint8_t> BytesOf(const PullRequest& request)
{
    return std::vector<uint8_t>(request.Bytes(), request.Bytes() + PullRequest::kSize);
}

TEST(PullRequestTest, FieldsSitAtTheirBytesBigEndian)
{
    EXPECT_EQ(std::vector<uint8_t>(9, 0), BytesOf(PullRequest()));
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 0, 0x01, 0x02, 0, 0, 0, 0}),
              BytesOf(PullRequest::ForVr(0x0102)));

    PullRequest request;
    request.SetMarker(1);
    request.SetReliableAllowed(0);
    request.SetMesh(1);
    request.SetVrId(0xABCD);
    request.SetInrouteId(0x1234);
    request.SetMeshPermit(0xFF01);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 1, 0xAB, 0xCD, 0x12, 0x34, 0xFF, 0x01}),
              BytesOf(request));
    EXPECT_EQ(0xABCD, request.VrId());
    EXPECT_EQ(0x1234, request.InrouteId());
    EXPECT_EQ(0xFF01, request.MeshPermit());
    EXPECT_EQ(1, request.Mesh());
    EXPECT_EQ(0, request.ReliableAllowed());

    // A record written byte by byte by a driver reads the same way.
    PullRequest from_driver;
    const uint8_t wire[9] = {1, 1, 0, 0x00, 0x05, 0x00, 0x09, 0x00, 0x00};
    for (size_t i = 0; i < sizeof wire; ++i)
        from_driver.Bytes()[i] = wire[i];
    EXPECT_EQ(5, from_driver.VrId());
    EXPECT_EQ(9, from_driver.InrouteId());
}

}  // namespace
