#include "mgmt/packages/Stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace Corvane {
namespace {

StreamSegment* SegmentOf(const std::string& bytes, uint32_t capacity)
{
    StreamSegment* s = new StreamSegment;
    EXPECT_TRUE(s->Init(capacity));
    memcpy(s->Data(), bytes.data(), bytes.size());
    EXPECT_TRUE(s->SetLength(static_cast<uint32_t>(bytes.size())));
    return s;
}

std::string Drain(Stream& stream, int chunk)
{
    std::string out;
    std::vector<uint8_t> buffer(chunk);
    int got;
    while ((got = stream.Read(buffer.data(), chunk)) > 0)
        out.append(reinterpret_cast<char*>(buffer.data()), got);
    EXPECT_EQ(got, 0);
    return out;
}

std::vector<uint32_t> Lengths(const SegmentList& list)
{
    std::vector<uint32_t> lengths;
    for (StreamSegment* s = list.First(); s; s = list.Next(s))
        lengths.push_back(s->Length());
    return lengths;
}

TEST(SegmentStreamTest, ReadsEverySegmentInOrderSkippingEmptyOnes)
{
    for (int chunk = 1; chunk <= 9; ++chunk) {
        SCOPED_TRACE(chunk);
        SegmentList list;
        list.Append(SegmentOf("abc", 3));
        list.Append(SegmentOf("", 4));
        list.Append(SegmentOf("defgh", 8));
        SegmentStream stream(&list);
        ASSERT_EQ(stream.Open(), 0);
        EXPECT_EQ(stream.Remaining(), 8);
        EXPECT_EQ(Drain(stream, chunk), "abcdefgh");
        EXPECT_EQ(stream.Remaining(), 0);
    }
}

TEST(SegmentStreamTest, RemainingCountsFromThePosition)
{
    SegmentList list;
    list.Append(SegmentOf("abc", 3));
    list.Append(SegmentOf("defgh", 5));
    SegmentStream stream(&list);
    EXPECT_EQ(stream.Remaining(), 0);  // not opened: nothing to read
    ASSERT_EQ(stream.Open(), 0);
    uint8_t buffer[4];
    ASSERT_EQ(stream.Read(buffer, 4), 4);
    EXPECT_EQ(stream.Remaining(), 4);
    EXPECT_EQ(stream.Read(buffer, 0), 0);
    ASSERT_EQ(stream.Close(), 0);
    EXPECT_EQ(stream.Read(buffer, 4), 0);
}

TEST(SegmentStreamTest, WriteFillsSegmentsOfTheFixedCapacity)
{
    std::string data(2500, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    SegmentList list;
    SegmentStream writer(&list);
    ASSERT_EQ(writer.Write(reinterpret_cast<const uint8_t*>(data.data()), 1000), 1000);
    ASSERT_EQ(writer.Write(reinterpret_cast<const uint8_t*>(data.data()) + 1000, 1500), 1500);
    EXPECT_EQ(Lengths(list), (std::vector<uint32_t>{1024, 1024, 452}));
    SegmentStream reader(&list);
    reader.Open();
    EXPECT_EQ(Drain(reader, 300), data);
}

TEST(SegmentStreamTest, WriteAfterOpenAppendsBehindTheFirstSegmentsUsedBytes)
{
    SegmentList list;
    list.Append(SegmentOf("ab", 4));
    SegmentStream stream(&list);
    stream.Open();
    ASSERT_EQ(stream.Write(reinterpret_cast<const uint8_t*>("cdef"), 4), 4);
    EXPECT_EQ(Lengths(list), (std::vector<uint32_t>{4, 2}));
    stream.Open();
    EXPECT_EQ(Drain(stream, 16), "abcdef");
}

TEST(SegmentStreamTest, WithoutAListEveryOperationFails)
{
    SegmentStream stream(nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(stream.Open(), -1);
    EXPECT_EQ(stream.Close(), -1);
    EXPECT_EQ(stream.Flush(), -1);
    EXPECT_EQ(stream.Read(&byte, 1), -1);
    EXPECT_EQ(stream.Write(&byte, 1), -1);
}

TEST(SegmentListTest, AppendMovesASegmentAndClearDeletesAll)
{
    SegmentList a, b;
    StreamSegment* s = SegmentOf("xy", 2);
    a.Append(s);
    a.Append(SegmentOf("z", 1));
    b.Append(s);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.First(), s);
    SegmentList::Unlink(s);
    EXPECT_TRUE(b.Empty());
    delete s;
    a.Clear();
    EXPECT_TRUE(a.Empty());
}

TEST(StreamSegmentTest, CloneCopiesTheUsedBytesAndCapacity)
{
    std::unique_ptr<StreamSegment> s(SegmentOf("abc", 10));
    std::unique_ptr<StreamSegment> copy(s->Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Capacity(), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->Data()), copy->Length()), "abc");
    EXPECT_NE(copy->Data(), s->Data());
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override { path = testing::TempDir() + "t39_stream_" + std::to_string(getpid()); }
    void TearDown() override { unlink(path.c_str()); }
    std::string path;
};

TEST_F(FileStreamTest, WritesThenReadsTheFile)
{
    {
        FileStream out(path);
        EXPECT_EQ(out.Flush(), -1);  // nothing open yet
        EXPECT_EQ(out.Open(), 0);
        ASSERT_EQ(out.Write(reinterpret_cast<const uint8_t*>("hello"), 5), 5);
        EXPECT_EQ(out.Open(), -1);
        EXPECT_EQ(out.Flush(), 0);
        EXPECT_EQ(out.Close(), 0);
        EXPECT_EQ(out.Close(), -1);
    }
    FileStream in(path);
    EXPECT_EQ(in.Remaining(), 5);
    uint8_t buffer[3];
    ASSERT_EQ(in.Read(buffer, 3), 3);
    EXPECT_EQ(in.Remaining(), 2);
    EXPECT_EQ(Drain(in, 8), "lo");
}

TEST_F(FileStreamTest, MissingFileOrPathFails)
{
    uint8_t byte = 0;
    FileStream missing(path + ".none");
    EXPECT_EQ(missing.Read(&byte, 1), -1);
    EXPECT_EQ(missing.Remaining(), -1);
    FileStream unnamed("");
    EXPECT_EQ(unnamed.Read(&byte, 1), -1);
    EXPECT_EQ(unnamed.Write(&byte, 1), -1);
}

}  // namespace
}  // namespace Corvane
