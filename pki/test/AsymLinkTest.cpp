// The link key-exchange requests: wire layouts, tags, names, the solicitation's lists and its
// text form.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "messages/CXDR.h"
#include "pki/AsymLink.h"

namespace Corvane {
namespace AsymLink {
namespace {

std::vector<uint8_t> Encode(Request& request)
{
    std::vector<uint8_t> buffer(1024);
    uint32_t n = request.Encode(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(n);
    return buffer;
}

// The body after the 4-byte type number.
std::vector<uint8_t> Body(Request& request)
{
    std::vector<uint8_t> wire = Encode(request);
    return std::vector<uint8_t>(wire.begin() + 4, wire.end());
}

// Expected wire bytes, field by field: 4-byte big-endian words, raw bytes, texts.
struct Wire {
    std::vector<uint8_t> bytes;
    Wire& W(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
        return *this;
    }
    Wire& B(std::initializer_list<uint8_t> raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    Wire& T(const std::string& raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
};

// A key-roll command message body with every field distinct: active index 2, roll time
// 0x1234, one entry (slot 3, present, the 5-byte key "ABCDE").
void FillCommand(KeyRollCommandMssg& command)
{
    command.m_active_index = 2;
    command.m_roll_time = 0x1234;
    KeyRollCommand entry;
    ASSERT_TRUE(entry.Set(3, true, "ABCDE", 5));
    ASSERT_TRUE(command.Add(entry));
}

Wire& CommandBody(Wire& wire)
{
    return wire.W(2).W(0x1234).W(1).W(3).W(1).W(5).T("ABCDE");
}

TEST(AsymLinkRequests, CloseCommandLayout)
{
    CloseCommand close;
    close.m_w1 = 5;
    std::vector<uint8_t> wire = Encode(close);
    ASSERT_EQ(26u, wire.size());
    std::string expect = std::string("\x00\x00\x03\xec", 4) + "CHANNEL_CLOSE_CMMD" +
                         std::string("\x00\x00\x00\x05", 4);
    EXPECT_EQ(expect, std::string(wire.begin(), wire.end()));
    // Too small a buffer fails whole.
    uint8_t small[25];
    EXPECT_EQ(0u, close.Encode(small, sizeof small));
}

// The key-roll command ends in two spare words, sent as 0 and read past whatever they hold.
TEST(AsymLinkRequests, KeyrollCommandEndsInTwoZeroSpares)
{
    V3_Keyroll_Command command;
    std::vector<uint8_t> body = Body(command);
    ASSERT_GE(body.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(body.end() - 8, body.end()));
    std::vector<uint8_t> spares = body;
    std::fill(spares.end() - 8, spares.end(), 0x5A);
    CXDR decoder(CXDR::XDR_DECODE, spares.data(), static_cast<uint32_t>(spares.size()));
    V3_Keyroll_Command back;
    EXPECT_TRUE(back.Xdr(&decoder));
    EXPECT_EQ(0u, decoder.GetRemaining());
}

// The certificate presentation's body is the certificate's DER and nothing else: no length,
// no fill; decoding takes exactly those bytes.
TEST(AsymLinkRequests, CertificatePresentationIsTheRawDer)
{
    std::ifstream in(std::string(getenv("SORVIK_SOURCE_DIR")) +
                     "/pki/test/fixtures/corporate_cert.pem");
    std::stringstream stream;
    stream << in.rdbuf();
    const std::string pem = stream.str();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(nullptr, x509);
    uint8_t* der = nullptr;
    const int n = i2d_X509(x509, &der);
    X509_free(x509);
    ASSERT_GT(n, 0);
    const std::vector<uint8_t> expect(der, der + n);
    OPENSSL_free(der);

    V3_Certificate_Presentation presentation;
    ASSERT_TRUE(presentation.GetCertificate().LoadPem(pem.c_str()));
    EXPECT_EQ(expect, Body(presentation));
    std::vector<uint8_t> longer = expect;
    longer.insert(longer.end(), {0xde, 0xad});
    V3_Certificate_Presentation back;
    EXPECT_EQ(expect.size(), back.Decode(longer.data(), uint32_t(longer.size())));
    EXPECT_EQ(expect, Body(back));
}

TEST(AsymLinkRequests, NamesAndCreation)
{
    struct Case {
        int type;
        const char* name;
        uint32_t tag_nuls;  // NUL bytes padding the tag
    };
    const Case cases[] = {
        {1001, "CHANNEL_OPEN_SOLC", 1},   {1002, "CHANNEL_OPEN_REQ", 2},
        {1003, "CHANNEL_OPEN_RESP", 1},   {1004, "CHANNEL_CLOSE_CMMD", 0},
        {1005, "CHANNEL_UPDT_REQ", 2},    {1006, "CHANNEL_UPDT_CMMD", 1},
        {1007, "CHANNEL_ROTATE_NOTI", 0}, {1008, "CHANNEL_ROTATE_UPRQ", 0},
        {1009, "CHANNEL_ROTATE_UPCM", 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, RequestTypeName(c.type));
        std::unique_ptr<Request> request = Request::Create(c.type);
        ASSERT_TRUE(request) << c.type;
        EXPECT_EQ(c.type, request->GetType());
        std::vector<uint8_t> body = Body(*request);
        ASSERT_GE(body.size(), kTagLength);
        // The tag is the name cut to 18 characters, padded with NULs.
        std::string tag(body.begin(), body.begin() + kTagLength);
        EXPECT_EQ(std::string(c.name).substr(0, kTagLength) + std::string(c.tag_nuls, '\0'), tag)
            << c.type;
        // Every prefix of the body fails; the whole body decodes into a fresh object.
        std::unique_ptr<Request> back = Request::Create(c.type);
        for (size_t n = 0; n < body.size(); ++n)
            EXPECT_EQ(0u, back->Decode(body.data(), static_cast<uint32_t>(n)))
                << c.type << " " << n;
        EXPECT_EQ(body.size(), back->Decode(body.data(), static_cast<uint32_t>(body.size())));
    }
    EXPECT_STREQ("V3_SOLICITATION", RequestTypeName(1010));
    EXPECT_STREQ("V3_CERTIFICATE_PRESENTATION", RequestTypeName(1011));
    EXPECT_STREQ("V3_KEYROLL_COMMAND", RequestTypeName(1012));
    EXPECT_STREQ("UnknownReqType   ", RequestTypeName(1013));
    EXPECT_STREQ("UnknownReqType   ", RequestTypeName(1000));
    for (int type : {1000, 1010, 1011, 1012, 1013})
        EXPECT_FALSE(Request::Create(type)) << type;
    EXPECT_STREQ("UP", LinkStateName(0));
    EXPECT_STREQ("DOWN", LinkStateName(1));
    EXPECT_STREQ("OPENING", LinkStateName(2));
    EXPECT_STREQ("UNKNOWN", LinkStateName(3));
}

TEST(AsymLinkRequests, TagChecks)
{
    // A 1002 body carrying the 1003 tag fails; 1005 and 1006 take any tag.
    OpenResp resp;
    std::vector<uint8_t> body = Body(resp);
    OpenReq req;
    EXPECT_EQ(0u, req.Decode(body.data(), static_cast<uint32_t>(body.size())));

    CloseCommand close;
    close.m_w1 = 3;
    std::vector<uint8_t> close_body = Body(close);
    std::vector<uint8_t> longer(close_body);
    longer.insert(longer.end(), {0, 0, 0, 4, 0, 0, 0, 0});  // W2, empty value list
    UpdateRequest update;
    EXPECT_EQ(longer.size(), update.Decode(longer.data(), static_cast<uint32_t>(longer.size())));
    EXPECT_EQ(0, std::memcmp("CHANNEL_CLOSE_CMMD", update.Tag(), kTagLength));
    EXPECT_EQ(3, update.m_w1);
    EXPECT_EQ(4, update.m_w2);
    UpdateCommand command;
    EXPECT_EQ(longer.size(), command.Decode(longer.data(), static_cast<uint32_t>(longer.size())));

    // A rotate notification's tag is its name without the last letter, and decodes.
    RotateNotification rotate;
    rotate.m_w1 = -1;
    rotate.m_w2 = 7;
    std::vector<uint8_t> rotate_body = Body(rotate);
    EXPECT_EQ("CHANNEL_ROTATE_NOT", std::string(rotate_body.begin(), rotate_body.begin() + 18));
    RotateNotification back;
    EXPECT_EQ(26u, back.Decode(rotate_body.data(), static_cast<uint32_t>(rotate_body.size())));
    EXPECT_EQ(-1, back.m_w1);
    EXPECT_EQ(7, back.m_w2);
    // One changed tag byte fails.
    rotate_body[3] ^= 0x20;
    EXPECT_EQ(0u, back.Decode(rotate_body.data(), static_cast<uint32_t>(rotate_body.size())));
}

TEST(AsymLinkRequests, BodiesWithKeysAndListsRoundTrip)
{
    OpenResp resp;
    resp.m_w1 = 1;
    resp.m_w2 = 2;
    resp.m_uncoded = 99;
    resp.m_w3 = -3;
    resp.m_w4 = 0xfffffff4u;
    TransportCmmd& item = resp.m_commands.Add();
    item.m_transport = 4;
    item.m_command.m_active_index = 1;
    item.m_command.m_roll_time = 77;
    KeyRollCommand entry;
    ASSERT_TRUE(entry.Set(1, true, "0123456789abcdef", 16));
    ASSERT_TRUE(item.m_command.Add(entry));
    std::vector<uint8_t> body = Body(resp);
    // Tag, four words (the uncoded one left out), count, transport, then the command body:
    // active, time, count, slot, present, key length, 16 key bytes.
    EXPECT_EQ(18u + 16 + 4 + 4 + 12 + 12 + 16, body.size());

    OpenResp back;
    back.m_commands.Add();  // decoding replaces what the list held
    back.m_commands.Add();
    ASSERT_EQ(body.size(), back.Decode(body.data(), static_cast<uint32_t>(body.size())));
    EXPECT_EQ(-3, back.m_w3);
    EXPECT_EQ(0xfffffff4u, back.m_w4);
    EXPECT_EQ(0, back.m_uncoded);
    ASSERT_EQ(1u, back.m_commands.Count());
    EXPECT_EQ(4, back.m_commands[0].m_transport);
    EXPECT_EQ(77u, back.m_commands[0].m_command.m_roll_time);
    ASSERT_EQ(1, back.m_commands[0].m_command.m_entries.Count());
    EXPECT_TRUE(back.m_commands[0].m_command.m_entries.First()->Value().m_key.Equals(entry.m_key));

    // A count of zero or less is an empty list; a count beyond the stream fails at its first
    // missing element.
    for (int32_t count : {0, -5}) {
        std::vector<uint8_t> cut(body.begin(), body.begin() + 34);
        uint8_t word[4] = {uint8_t(uint32_t(count) >> 24), uint8_t(uint32_t(count) >> 16),
                           uint8_t(uint32_t(count) >> 8), uint8_t(count)};
        cut.insert(cut.end(), word, word + 4);
        OpenResp empty;
        EXPECT_EQ(cut.size(), empty.Decode(cut.data(), static_cast<uint32_t>(cut.size())));
        EXPECT_EQ(0u, empty.m_commands.Count());
    }
    std::vector<uint8_t> forged(body.begin(), body.begin() + 34);
    forged.insert(forged.end(), {0x7f, 0xff, 0xff, 0xff});
    OpenResp huge;
    EXPECT_EQ(0u, huge.Decode(forged.data(), static_cast<uint32_t>(forged.size())));

    UpdateRequest update;
    update.m_values = {1, -2, 3};
    std::vector<uint8_t> update_body = Body(update);
    EXPECT_EQ(18u + 8 + 4 + 12, update_body.size());
    UpdateRequest update_back;
    ASSERT_EQ(update_body.size(),
              update_back.Decode(update_body.data(), static_cast<uint32_t>(update_body.size())));
    EXPECT_EQ(update.m_values, update_back.m_values);

    OpenReq req;
    ASSERT_TRUE(req.m_key.SetLength(3) && req.m_key.SetData(3, "key"));
    std::vector<uint8_t> req_body = Body(req);
    EXPECT_EQ(18u + 16 + 4 + 3, req_body.size());
    OpenReq req_back;
    ASSERT_EQ(req_body.size(), req_back.Decode(req_body.data(), uint32_t(req_body.size())));
    EXPECT_TRUE(req_back.m_key.Equals(req.m_key));
}

// Every tagged body against its field table, W1 to W4 distinct: a swapped, shifted or
// resized field changes the bytes, and the expected bytes decode back to the same fields.
TEST(AsymLinkRequests, TaggedBodiesHoldTheirFieldOrder)
{
    struct Case {
        int type;
        std::vector<uint8_t> after_tag;
    };
    Wire list;
    CommandBody(list.W(1).W(0x0A0B0C0D));  // one transport command: transport, command body
    const Case cases[] = {
        {1001, Wire().W(0x01020304).bytes},
        {1002, Wire().W(0x01020304).W(0x05060708).W(0xfffffffe).W(0x90a0b0c0).W(3).T("key").bytes},
        {1003, Wire().W(0x01020304).W(0x05060708).W(0xfffffffe).W(0x90a0b0c0).B({}).bytes},
        {1004, Wire().W(0x01020304).bytes},
        {1005, Wire().W(0x01020304).W(0x05060708).W(2).W(0xffffff00).W(0x7f).bytes},
        {1006, Wire().W(0x01020304).W(0x05060708).bytes},
        {1007, Wire().W(0x01020304).W(0x05060708).bytes},
        {1008, Wire().W(0x01020304).W(0x05060708).W(3).T("key").bytes},
        {1009, Wire().W(0x01020304).W(0x05060708).bytes},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Request> request = Request::Create(c.type);
        ASSERT_TRUE(request);
        TaggedRequest& tagged = static_cast<TaggedRequest&>(*request);
        tagged.m_w1 = 0x01020304;
        tagged.m_w2 = 0x05060708;
        tagged.m_w3 = -2;
        tagged.m_w4 = 0x90a0b0c0u;
        std::vector<uint8_t> expect(c.after_tag);
        TransportCmmdList* commands = nullptr;
        if (c.type == 1002 || c.type == 1008) {
            EncryptionKey& key = c.type == 1002 ? static_cast<OpenReq&>(tagged).m_key
                                                : static_cast<RotateUpdateRequest&>(tagged).m_key;
            ASSERT_TRUE(key.SetLength(3) && key.SetData(3, "key"));
        } else if (c.type == 1005) {
            static_cast<UpdateRequest&>(tagged).m_values = {-256, 127};
        } else if (c.type == 1003 || c.type == 1006 || c.type == 1009) {
            commands = c.type == 1003   ? &static_cast<OpenResp&>(tagged).m_commands
                       : c.type == 1006 ? &static_cast<UpdateCommand&>(tagged).m_commands
                                        : &static_cast<RotateUpdateCommand&>(tagged).m_commands;
            TransportCmmd& item = commands->Add();
            item.m_transport = 0x0A0B0C0D;
            FillCommand(item.m_command);
            expect.insert(expect.end(), list.bytes.begin(), list.bytes.end());
        }
        std::vector<uint8_t> body = Body(*request);
        ASSERT_GE(body.size(), kTagLength) << c.type;
        EXPECT_EQ(expect, std::vector<uint8_t>(body.begin() + kTagLength, body.end())) << c.type;

        std::unique_ptr<Request> back = Request::Create(c.type);
        ASSERT_EQ(body.size(), back->Decode(body.data(), uint32_t(body.size()))) << c.type;
        EXPECT_EQ(body, Body(*back)) << c.type;
        TaggedRequest& got = static_cast<TaggedRequest&>(*back);
        EXPECT_EQ(0x01020304, got.m_w1) << c.type;
        if (c.type != 1001 && c.type != 1004) {
            EXPECT_EQ(0x05060708, got.m_w2) << c.type;
        }
        if (c.type == 1002 || c.type == 1003) {
            EXPECT_EQ(-2, got.m_w3) << c.type;
            EXPECT_EQ(0x90a0b0c0u, got.m_w4) << c.type;
        }
    }
}

// The solicitation's twelve words in the table's order, then its lists and its text, every
// word distinct; and the same bytes decode to the same fields.
TEST(AsymLinkSolicitation, BodyHoldsTheFieldOrder)
{
    V3_Solicitation s;
    s.SetDid(0x0A0B0C0D);
    s.SetFlags(0x66);
    s.SetRxOpening(0x22);
    s.SetRd(0x11);
    s.SetTxUp(0x33, 0x44);
    s.SetRxCert(0x55);
    s.SetHostIdent(0x77);
    s.SetText("hi!");
    ASSERT_TRUE(s.IdList().Resize(2));
    *s.IdList().At(0) = 0x88;
    *s.IdList().At(1) = 0x99;
    s.RangeList().AddTail(range_t<int>{3, 7});
    s.RangeList().AddTail(range_t<int>{9, 12});
    // DID, reserved, flags, rx state (2 OPENING), rd, ptd, tx state (0 UP), td, prd, cert
    // state (1), RC, host identifier; identifiers; ranges; text.
    const std::vector<uint8_t> expect = Wire()
                                            .W(0x0A0B0C0D).W(0).W(0x66).W(2).W(0x11).W(0x22)
                                            .W(0).W(0x33).W(0x44).W(1).W(0x55).W(0x77)
                                            .W(2).W(0x88).W(0x99)
                                            .W(2).B({3, 7, 9, 12})
                                            .W(3).T("hi!")
                                            .bytes;
    EXPECT_EQ(expect, Body(s));

    V3_Solicitation back;
    ASSERT_EQ(expect.size(), back.Decode(expect.data(), uint32_t(expect.size())));
    EXPECT_EQ(0x0A0B0C0Du, back.GetDid());
    EXPECT_EQ(0x66, back.GetFlags());
    EXPECT_EQ(kLinkOpening, back.GetRxState());
    EXPECT_EQ(0x11u, back.GetRd());
    EXPECT_EQ(0x22u, back.GetPtd());
    EXPECT_EQ(kLinkUp, back.GetTxState());
    EXPECT_EQ(0x33u, back.GetTd());
    EXPECT_EQ(0x44u, back.GetPrd());
    EXPECT_EQ(kHaveRdxCert, back.GetRxCertState());
    EXPECT_EQ(0x55u, back.GetRxCertSubjectIdent());
    EXPECT_EQ(0x77u, back.GetHostIdent());
    ASSERT_EQ(2u, back.IdList().Count());
    EXPECT_EQ(0x88u, back.IdList().Get(0));
    EXPECT_EQ(0x99u, back.IdList().Get(1));
    ASSERT_EQ(2, back.RangeList().Count());
    EXPECT_EQ(3, back.RangeList().First()->Value().lo);
    EXPECT_EQ(7, back.RangeList().First()->Value().hi);
    EXPECT_EQ(9, back.RangeList().Last()->Value().lo);
    EXPECT_EQ(12, back.RangeList().Last()->Value().hi);
    EXPECT_STREQ("hi!", back.GetText().Text());
}

// The key-roll command: the block (length, bytes, no fill), the signature record (type as a
// padded text, signature as a counted run), two zero words; and the sealed payload.
TEST(AsymLinkRequests, KeyrollCommandAndPayloadHoldTheirFieldOrder)
{
    const std::vector<uint8_t> command_wire = Wire()
                                                  .W(5).B({1, 2, 3, 4, 5})
                                                  .W(20).T("CORVANE_SIG_RSA_SHA1")
                                                  .W(3).B({0xa1, 0xa2, 0xa3})
                                                  .W(0).W(0)
                                                  .bytes;
    V3_Keyroll_Command command;
    ASSERT_EQ(command_wire.size(),
              command.Decode(command_wire.data(), uint32_t(command_wire.size())));
    ASSERT_EQ(5u, command.Block().Length());
    EXPECT_EQ(0, std::memcmp("\x01\x02\x03\x04\x05", command.Block().Data(), 5));
    EXPECT_STREQ("CORVANE_SIG_RSA_SHA1", command.Signature().m_type.Text());
    ASSERT_EQ(3u, command.Signature().GetSignature().GetLength());
    EXPECT_EQ(0, std::memcmp("\xa1\xa2\xa3", command.Signature().GetSignature().GetData(), 3));
    EXPECT_EQ(command_wire, Body(command));

    V3KeyrollPayload payload;
    payload.m_tx_session = 0xA001;
    payload.m_peer_rx_session = 0xB002;
    payload.m_flag = true;  // sent as false whatever it holds
    V3TransportCmmd& item = payload.Add();
    item.m_transport = 4;
    item.m_algorithm = 507;
    FillCommand(item.m_command);
    Wire expect;
    CommandBody(expect.W(0xA001).W(0xB002).W(1).W(4).W(507)).W(0);
    uint8_t buffer[256];
    CXDR encoder(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    ASSERT_TRUE(payload.Xdr(&encoder));
    EXPECT_EQ(expect.bytes, std::vector<uint8_t>(buffer, buffer + encoder.GetPosition()));

    CXDR decoder(CXDR::XDR_DECODE, expect.bytes.data(), uint32_t(expect.bytes.size()));
    V3KeyrollPayload back;
    ASSERT_TRUE(back.Xdr(&decoder));
    EXPECT_EQ(0u, decoder.GetRemaining());
    EXPECT_EQ(0xA001u, back.m_tx_session);
    EXPECT_EQ(0xB002u, back.m_peer_rx_session);
    ASSERT_EQ(1u, back.Count());
    EXPECT_EQ(4, back[0].m_transport);
    EXPECT_EQ(507, back[0].m_algorithm);
    EXPECT_EQ(2, back[0].m_command.m_active_index);
    EXPECT_EQ(0x1234u, back[0].m_command.m_roll_time);
    ASSERT_EQ(1, back[0].m_command.m_entries.Count());
    const KeyRollCommand& entry = back[0].m_command.m_entries.First()->Value();
    EXPECT_EQ(3, entry.m_index);
    EXPECT_TRUE(entry.m_present);
    ASSERT_EQ(5u, entry.m_key.GetLength());
    EXPECT_EQ(0, std::memcmp("ABCDE", entry.m_key.GetData(), 5));
}

void Fill(V3_Solicitation& s)
{
    s.SetDid(0x01020304);
    s.SetRxUp(7);
    s.SetRd(5);
    s.SetTxOpening(9);
    s.SetHostIdent(44);
    s.SetFlags(6);
    s.SetText("hi");
    EXPECT_TRUE(s.IdList().Resize(2));
    *s.IdList().At(0) = 9;
    *s.IdList().At(1) = 12;
    s.RangeList().AddTail(range_t<int>{3, 7});
}

// A solicitation body cut anywhere, down to nothing, does not decode.
TEST(AsymLinkSolicitation, ACutBodyDoesNotDecode)
{
    V3_Solicitation s;
    Fill(s);
    std::vector<uint8_t> body = Body(s);
    for (size_t n = 0; n < body.size(); ++n) {
        CXDR decoder(CXDR::XDR_DECODE, body.data(), static_cast<uint32_t>(n));
        V3_Solicitation back;
        EXPECT_FALSE(back.Xdr(&decoder)) << n;
    }
}

TEST(AsymLinkSolicitation, ListsRoundTripAndTheRangeListTakesOneBytePerEnd)
{
    V3_Solicitation s;
    Fill(s);
    std::vector<uint8_t> body = Body(s);
    // Twelve words, the identifier list (count and two words), the range list (count and
    // two bytes), the text (length and two bytes).
    ASSERT_EQ(48u + 12 + 6 + 6, body.size());
    const uint8_t ranges[6] = {0, 0, 0, 1, 3, 7};
    EXPECT_EQ(0, std::memcmp(ranges, body.data() + 60, 6));
    EXPECT_EQ(0, std::memcmp("\x00\x00\x00\x02hi", body.data() + 66, 6));

    V3_Solicitation back;
    back.RangeList().AddTail(range_t<int>{100, 200});
    ASSERT_EQ(body.size(), back.Decode(body.data(), static_cast<uint32_t>(body.size())));
    EXPECT_EQ(0x01020304u, back.GetDid());
    EXPECT_EQ(6, back.GetFlags());
    EXPECT_EQ(kLinkUp, back.GetRxState());
    EXPECT_EQ(7u, back.GetPtd());
    EXPECT_EQ(kLinkOpening, back.GetTxState());
    EXPECT_EQ(9u, back.GetTd());
    EXPECT_EQ(44u, back.GetHostIdent());
    EXPECT_STREQ("hi", back.GetText().Text());
    ASSERT_EQ(2u, back.IdList().Count());
    EXPECT_EQ(9u, back.IdList().Get(0));
    EXPECT_EQ(12u, back.IdList().Get(1));
    ASSERT_EQ(1, back.RangeList().Count());
    EXPECT_EQ(3, back.RangeList().First()->Value().lo);
    EXPECT_EQ(7, back.RangeList().First()->Value().hi);
    for (size_t n = 0; n < body.size(); ++n) {
        V3_Solicitation cut;
        EXPECT_EQ(0u, cut.Decode(body.data(), static_cast<uint32_t>(n))) << n;
    }

    // A range with its low end above its high end fails the decoding.
    std::vector<uint8_t> reversed = body;
    reversed[64] = 8;
    EXPECT_EQ(0u, back.Decode(reversed.data(), static_cast<uint32_t>(reversed.size())));
    // An equal pair is a single number and decodes.
    reversed[64] = 7;
    EXPECT_EQ(body.size(), back.Decode(reversed.data(), static_cast<uint32_t>(reversed.size())));

    // Ends above 255 keep only their low byte.
    V3_Solicitation wide;
    wide.RangeList().AddTail(range_t<int>{2, 300});
    std::vector<uint8_t> wide_body = Body(wide);
    V3_Solicitation wide_back;
    ASSERT_EQ(wide_body.size(), wide_back.Decode(wide_body.data(), uint32_t(wide_body.size())));
    EXPECT_NE(300, wide_back.RangeList().First()->Value().hi);
}

TEST(AsymLinkSolicitation, Describe)
{
    struct Case {
        const char* expect;
        void (*set)(V3_Solicitation&);
    };
    const Case cases[] = {
        {"rx:UP rd:5 ptd:7 tx:OPENING td:9 NC 3-7 S(9,12)", [](V3_Solicitation&) {}},
        {"rx:DOWN rd:5 tx:DOWN RC:33 3-7 S(9,12)",
         [](V3_Solicitation& s) { s.SetRxDown(), s.SetTxDown(), s.SetRxCert(33); }},
        {"rx:OPENING rd:5 ptd:1 tx:UP td:2 prd:3 NC 3-7,10,12-13",
         [](V3_Solicitation& s) {
             s.SetRxOpening(1), s.SetTxUp(2, 3), s.IdList().Resize(0);
             s.RangeList().AddTail(range_t<int>{10, 10});
             s.RangeList().AddTail(range_t<int>{12, 13});
         }},
        {"rx:UP rd:5 ptd:7 tx:OPENING td:9 NC",
         [](V3_Solicitation& s) { s.IdList().Resize(0), s.RangeList().Clear(); }},
    };
    for (const Case& c : cases) {
        V3_Solicitation s;
        Fill(s);
        c.set(s);
        EXPECT_STREQ(c.expect, V3_Solicitation::Describe(s).Text());
    }
    V3_Solicitation s;
    Fill(s);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0u, s.GetRxCertSubjectIdent());
    s.SetRxCert(5);
    EXPECT_EQ(5u, s.GetRxCertSubjectIdent());
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, std::count(printed.begin(), printed.end(), '\n')) << printed;
}

}  // namespace
}  // namespace AsymLink
}  // namespace Corvane
