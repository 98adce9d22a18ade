#include "mgmt/packages/Package.h"

#include "runtime/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Corvane {
namespace {

typedef std::vector<uint8_t> Bytes;

// The checksum as a plain sum of 16-bit words folded at the end.
uint16_t ModelChecksum(const Bytes& bytes, uint16_t seed)
{
    uint64_t sum = seed;
    for (size_t i = 0; i < bytes.size(); i += 2)
        sum += (static_cast<uint32_t>(bytes[i]) << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A stream over a byte vector, whose Remaining may be told to under-report.
class BytesStream : public Stream {
public:
    explicit BytesStream(Bytes bytes) : m_bytes(std::move(bytes)) {}
    int Flush() override { return 0; }
    int Read(uint8_t* dst, int n) override
    {
        int count = std::min<int>(n, static_cast<int>(m_bytes.size() - position));
        if (count > 0)
            memcpy(dst, m_bytes.data() + position, count);
        position += count;
        return count;
    }
    int Write(const uint8_t* src, int n) override
    {
        m_bytes.insert(m_bytes.end(), src, src + n);
        return n;
    }
    int64_t Remaining() override
    {
        return underReport ? Stream::kUnknown : static_cast<int64_t>(m_bytes.size() - position);
    }
    const Bytes& bytes() const { return m_bytes; }

    size_t position = 0;
    bool underReport = false;

private:
    Bytes m_bytes;
};

PackageObject* MakeObject(const std::string& name, const std::string& data, uint32_t word)
{
    PackageObject* object = new PackageObject(name);
    object->data_length = static_cast<uint32_t>(data.size());
    object->full_length = object->data_length + word;
    object->opaque1 = 0x01020304 + word;
    object->opaque2 = 0xA0B0C0D0 - word;
    object->data_checksum =
        PackageChecksumSeed(reinterpret_cast<const uint8_t*>(data.data()), object->data_length);
    StreamSegment* s = new StreamSegment;
    s->Init(object->data_length);
    if (!data.empty())
        memcpy(s->Data(), data.data(), data.size());
    s->SetLength(object->data_length);
    object->data.Append(s);
    return object;
}

Bytes Written(const Package& package)
{
    BytesStream out{Bytes()};
    EXPECT_TRUE(Package::Write(out, package));
    return out.bytes();
}

std::string DataOf(const PackageObject& object)
{
    uint32_t length = 0;
    const uint8_t* data = object.Data(&length);
    return std::string(reinterpret_cast<const char*>(data), length);
}

TEST(PackageChecksumTest, KnownValuesAndTheModel)
{
    const struct {
        Bytes bytes;
        uint16_t seed;
        uint16_t sum;
    } cases[] = {
        {B("abc"), 0, 0xC462},
        {B("abc"), 0x3B9D, 0xFFFF},
        {{}, 0x1234, 0x1234},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 0xFFFF},
        {{0x80, 0x00}, 0x8000, 0x0001},  // a carry out of the top folds back in
        {{0x12}, 0, 0x1200},              // a last odd byte is a word's high byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageChecksum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.seed),
                  c.sum);

    std::mt19937 random(39);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes(random() % 70);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random() % 4 ? 0xFF : random());
        uint16_t seed = static_cast<uint16_t>(random());
        ASSERT_EQ(PackageChecksum(bytes.data(), static_cast<uint32_t>(bytes.size()), seed),
                  ModelChecksum(bytes, seed));
        uint16_t valid = PackageChecksumSeed(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(PackageChecksum(bytes.data(), static_cast<uint32_t>(bytes.size()), valid), 0xFFFF);
    }
    EXPECT_EQ(PackageChecksumSeed(B("abc").data(), 3), 0x3B9D);
    EXPECT_EQ(PackageChecksumSeed(nullptr, 0), 0xFFFF);  // the complement of 0 is stored as 0xFFFF
}

TEST(PackageWriteTest, HeaderAndObjectLayout)
{
    Package empty("p");
    EXPECT_EQ(Written(empty), (Bytes{0x11, 0x00, 0xEE, 0xFF}));

    Package two("p");
    two.Append(MakeObject("a.bin", "abc", 0));
    two.Append(MakeObject("b", "", 1));
    Bytes bytes = Written(two);
    const Bytes expected = {
        0x11, 0x02, 0xEE, 0xFD,                              // header
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03,      // full, data length
        0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0,      // opaque words
        0x3B, 0x9D, 0x05, 0x00, 'a', '.', 'b', 'i', 'n',     // seed, lengths, name
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x02, 0x03, 0x05, 0xA0, 0xB0, 0xC0, 0xCF,
        0xFF, 0xFF, 0x01, 0x00, 'b',
        'a', 'b', 'c',                                       // data, no trailer
    };
    EXPECT_EQ(bytes, expected);
}

TEST(PackageWriteTest, LimitsFailAtTheirPlace)
{
    Package many("p");
    for (int i = 0; i < 256; ++i)
        many.Append(new PackageObject("o"));
    BytesStream none{Bytes()};
    EXPECT_FALSE(Package::Write(none, many));
    EXPECT_TRUE(none.bytes().empty());
    std::unique_ptr<PackageObject> first(many.First());
    Package::Remove(first.get());  // 255 objects are fine
    EXPECT_EQ(Written(many).size(), 4u + 255 * 21);

    Package longName("p");
    longName.Append(new PackageObject(std::string(255, 'n')));
    EXPECT_EQ(Written(longName).size(), 4u + 20 + 255);
    longName.First()->name += "n";
    BytesStream part{Bytes()};
    EXPECT_FALSE(Package::Write(part, longName));
    EXPECT_EQ(part.bytes().size(), 4u + 18);
}

TEST(PackageReadTest, RoundTripWithAndWithoutData)
{
    Package original("p");
    original.Append(MakeObject("first", "hello, world", 0));
    original.Append(MakeObject("empty", "", 7));
    original.Append(MakeObject("odd", std::string(1025, 'x'), 9));
    Bytes bytes = Written(original);
    bytes.insert(bytes.end(), {0xDE, 0xAD});  // trailing bytes are not read

    BytesStream full(bytes);
    std::unique_ptr<Package> read(Package::Read(full, "SavePackageContents", false));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Name(), "SavePackageContents");
    EXPECT_EQ(full.position, bytes.size() - 2);
    ASSERT_EQ(read->Count(), 3);
    EXPECT_EQ(read->CountSegments(), 3);  // the empty object too has its (empty) segment
    for (PackageObject *a = original.First(), *b = read->First(); a;
         a = original.Next(a), b = read->Next(b)) {
        EXPECT_EQ(b->name, a->name);
        EXPECT_EQ(b->full_length, a->full_length);
        EXPECT_EQ(b->data_length, a->data_length);
        EXPECT_EQ(b->opaque1, a->opaque1);
        EXPECT_EQ(b->opaque2, a->opaque2);
        EXPECT_EQ(b->data_checksum, a->data_checksum);
        EXPECT_EQ(DataOf(*b), DataOf(*a));
        EXPECT_EQ(b->data.Count(), 1);
    }
    EXPECT_EQ(Written(*read), Bytes(bytes.begin(), bytes.end() - 2));

    BytesStream headers(bytes);
    std::unique_ptr<Package> names(Package::Read(headers, "h", true));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->Count(), 3);
    EXPECT_EQ(names->CountSegments(), 0);
    EXPECT_EQ(headers.position, 4u + 3 * 20 + strlen("first") + strlen("empty") + strlen("odd"));
}

TEST(PackageReadTest, ExtraTextIsSkippedAndWrittenBackAsZero)
{
    Bytes bytes = {0x11, 0x01, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                   0xFF, 0xFF, 1, 3, 'n', 'x', 'y', 'z', 'h', 'i'};
    StoreBe16(bytes.data() + 2, PackageChecksumSeed(bytes.data(), 4));
    BytesStream in(bytes);
    std::unique_ptr<Package> read(Package::Read(in, "p", false));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->First()->name, "n");
    EXPECT_EQ(DataOf(*read->First()), "hi");
    Bytes again = Written(*read);
    EXPECT_EQ(again[4 + 19], 0);
    EXPECT_EQ(again.size(), bytes.size() - 3);
}

TEST(PackageReadTest, BadHeadersAndEveryTruncationReadAsNone)
{
    BytesStream empty(Bytes{0x11, 0x00, 0xEE, 0xFF});
    std::unique_ptr<Package> none(Package::Read(empty, "p", false));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Count(), 0);

    for (const Bytes& bad : {Bytes{0x12, 0x00, 0xED, 0xFF}, Bytes{0x11, 0x00, 0xEE, 0xFE}}) {
        BytesStream in(bad);
        EXPECT_EQ(Package::Read(in, "p", false), nullptr);
    }

    Package original("p");
    original.Append(MakeObject("one", "abcd", 0));
    original.Append(MakeObject("two", "efg", 1));
    const Bytes bytes = Written(original);
    for (size_t n = 0; n < bytes.size(); ++n) {
        BytesStream in(Bytes(bytes.begin(), bytes.begin() + n));
        EXPECT_EQ(Package::Read(in, "p", false), nullptr) << n;
    }
}

TEST(PackageReadTest, ALengthTheStreamDoesNotHoldIsRefusedBeforeAllocating)
{
    Package original("p");
    original.Append(MakeObject("one", "abcd", 0));
    Bytes bytes = Written(original);
    StoreBe32(bytes.data() + 8, 0xFFFFFFF0);  // data_length near 4 GiB
    BytesStream huge(bytes);
    EXPECT_EQ(Package::Read(huge, "p", false), nullptr);

    // The bytes are there, but a stream that cannot tell how many it holds gets no buffer.
    BytesStream unknown(Written(original));
    unknown.underReport = true;
    EXPECT_EQ(Package::Read(unknown, "p", false), nullptr);
    EXPECT_EQ(unknown.position, 4u + 20 + 3);
}

TEST(PackageTest, CopyRemoveAndSegmentCount)
{
    Package source("s");
    source.Append(MakeObject("a", "123", 0));
    PackageObject* b = MakeObject("b", "45", 1);
    b->data.Append(b->data.First()->Clone());
    source.Append(b);
    EXPECT_EQ(source.CountSegments(), 3);

    Package copy("c");
    copy.Append(new PackageObject("old"));
    ASSERT_TRUE(copy.Copy(source));
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.First()->name, "a");
    EXPECT_EQ(copy.CountSegments(), 3);
    EXPECT_NE(copy.First()->data.First()->Data(), source.First()->data.First()->Data());

    std::unique_ptr<PackageObject> headerOnly(source.First()->Copy(false));
    EXPECT_EQ(headerOnly->data_checksum, source.First()->data_checksum);
    EXPECT_TRUE(headerOnly->data.Empty());

    Package::Remove(b);
    EXPECT_EQ(source.Count(), 1);
    delete b;
    EXPECT_EQ(source.CountSegments(), 1);
}

}  // namespace
}  // namespace Corvane
