/*
 * Turns key records into text and back, and moves key bytes between records, certificates, RSAkey
 * and AsymIf objects. Parse walks one cursor through begin marker, header lines, radix-64 data and
 * end marker, each step leaving it where the next one starts; Format builds the same layout from
 * the members. m_type says how the bytes in m_key are to be understood, so the two must change
 * together. m_error keeps the text of the last failure, and a later success does not clear it.
 */
#include "pki/KeyRecord.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <openssl/evp.h>
#include <vector>

#include "pki/AsymIf.h"
#include "pki/Certificate.h"
#include "pki/RSAkey.h"
#include "pki/RsaKeyBytes.h"
#include "runtime/Radix64.h"

namespace Corvane {

const char kKeyTypeRsaPublic[] = "CORVANE_KEY_RSA_PUBKEY";
const char kKeyTypeRsaPrivate[] = "CORVANE_KEY_RSA_PRIVKEY";
const char kKeyType3Des[] = "CORVANE_KEY_3DES_SYMKEY";

namespace {

const char kBegin[] = "--CORVANE_KEY_BEGIN--";
const char kEnd[] = "--CORVANE_KEY_END--";
const int kLineLength = 79;
const size_t kMaxCharacters = 64000;  // the data holds fewer characters than this

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Neither '-' nor ':' belongs to this set, which lets ReadRecordData stop at an end marker and
// keeps a data word from matching a header keyword.
bool IsRadix64(char c)
{
    return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

}  // namespace

// On "  # note\nType: X" a word read gives "Type:" and leaves the cursor on "X". A '#' starts a
// comment only where a token would begin, so "a#b" is one word.
bool ReadRecordToken(const char*& cursor, string& out, bool rest_of_line)
{
    out.Clear();
    const char* p = cursor;
    for (;;) {
        // Loops because a comment can be followed by blank lines and further comments.
        while (*p && IsSpace(*p))
            ++p;
        if (*p != '#')
            break;
        while (*p && *p != '\n')
            ++p;
    }
    if (!*p) {
        cursor = p;
        return false;
    }
    const char* start = p;
    if (rest_of_line) {
        while (*p && *p != '\n')
            ++p;
        const char* end = p;
        // Trimming the end also drops the CR of a CR LF line end, so marker comparisons work on
        // such texts.
        while (end > start && IsSpace(end[-1]))
            --end;
        out = string(start, static_cast<int>(end - start));
    } else {
        while (*p && !IsSpace(*p))
            ++p;
        out = string(start, static_cast<int>(p - start));
    }
    // Stepping over the line feed puts the cursor at the start of the next line, which is where a
    // following record is read from.
    if (*p)
        ++p;  // the whitespace or line feed that ended the token
    cursor = p;
    return true;
}

bool ReadRecordData(const char*& cursor, EncryptionKey& key, string& error)
{
    std::string text;
    size_t total = 0;
    string word;
    for (;;) {
        const char* before = cursor;
        if (!ReadRecordToken(cursor, word, false))
            break;
        // The word that ends the data is counted before it is recognized. With the 19-character
        // end marker of a key record, up to 63,980 data characters pass.
        total += static_cast<size_t>(word.Length());
        if (total >= kMaxCharacters) {
            error = "too much b64 data";
            return false;
        }
        // Only the first character decides whether a word is data. Restoring the cursor hands the
        // end marker back to the caller, which checks it.
        if (!IsRadix64(word.Text()[0])) {
            cursor = before;
            break;
        }
        text.append(word.Text(), static_cast<size_t>(word.Length()));
    }
    // The words were joined first, so line breaks may fall anywhere in the data. The key is sized
    // before decoding because the decoder writes straight into its buffer.
    if (!key.SetLength(static_cast<uint32_t>(Radix64DecodedSize(text.size())))) {
        error = "Failed to reset key";
        return false;
    }
    if (!text.empty() &&
        !Radix64Decode(key.GetData(), text.c_str(), key.GetLength(), text.size())) {
        error = "Failed to parse b64 data";
        return false;
    }
    return true;
}

bool WriteRecordData(string& out, const EncryptionKey& key, string& error)
{
    out.Clear();
    size_t n = key.GetLength();
    // Rounds up to whole 6-bit characters without padding: 128 bytes are 1024 bits, (1024 + 5) / 6
    // = 171 characters, written as lines of 79, 79 and 13. The buffer has one more for the NUL.
    size_t c = (8 * n + 5) / 6;
    if (c >= kMaxCharacters) {
        error = "too much b64 data";
        return false;
    }
    std::vector<char> text(c + 1);
    if (!Radix64Encode(text.data(), key.GetData(), c + 1, n)) {
        error =
            string::Format("Failed to convert to b64, tob64(ptr,ptr,%d,%d)", int(c + 1), int(n));
        return false;
    }
    std::string lines;
    lines.reserve(c + c / kLineLength + 3);
    for (size_t i = 0; i < c; i += kLineLength) {
        lines.append(text.data() + i, std::min<size_t>(kLineLength, c - i));
        lines += '\n';
    }
    lines += '\n';
    out = string(lines.c_str());
    return true;
}

// Works on a copy of the cursor and commits it only after a keyword and its value were both read.
// The first word that is no keyword therefore stays unread for ReadRecordData.
bool ReadRecordHeader(const char*& cursor, const RecordField* fields, size_t count,
                      const char* truncated, string& error)
{
    for (;;) {
        const char* peek = cursor;
        string word;
        if (!ReadRecordToken(peek, word, false)) {
            error = truncated;
            return false;
        }
        const RecordField* field = nullptr;
        for (size_t i = 0; i < count && !field; ++i) {
            if (CStrEqual(word.Text(), fields[i].keyword))
                field = &fields[i];
        }
        if (!field)
            return true;
        string value;
        if (!ReadRecordToken(peek, value, field->kind != RecordField::kWord)) {
            error = field->missing;
            return false;
        }
        // "Comment: a" and "Comment: b" give "a\nb". Since this appends to what is there, the
        // caller has to empty the value before reading a record.
        if (field->kind == RecordField::kLines && field->value->Length() > 0) {
            field->value->Append("\n");
            field->value->Append(value.Text());
        } else {
            *field->value = value;
        }
        cursor = peek;
    }
}

// The body runs at least once, so an empty value still yields a line with the bare keyword; Format
// checks the length first to avoid that.
void AppendRecordLines(std::string& text, const char* keyword, const char* value)
{
    for (;;) {
        const char* end = strchr(value, '\n');
        text += keyword;
        text.append(value, end ? size_t(end - value) : strlen(value));
        text += "\n";
        if (!end)
            return;
        value = end + 1;
    }
}

bool ReadWholeFile(FILE* file, string& text)
{
    std::string all;
    char block[1024];
    size_t n;
    while ((n = fread(block, 1, sizeof block, file)) > 0)
        all.append(block, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    if (ferror(file))
        return false;
    // Built from a C string, so the text ends at the first NUL byte in the file.
    text = string(all.c_str());
    return true;
}

// Success means that stdio took the bytes; they may still sit in its buffer until the caller
// flushes or closes the file.
bool WriteWholeText(FILE* file, const string& text, string& error)
{
    size_t n = static_cast<size_t>(text.Length());
    if (fwrite(text.Text(), 1, n, file) != n) {
        error = string(strerror(errno));
        return false;
    }
    return true;
}

// The result of Parse is dropped here; ask IsSet() whether the text held a key.
KeyRecord::KeyRecord(const char* text)
{
    Parse(text);
}

// m_error is not copied, here or in the assignment: it describes what happened to the other
// object.
KeyRecord::KeyRecord(const KeyRecord& other)
    : m_name(other.m_name), m_comment(other.m_comment), m_type(other.m_type)
{
    m_key.Assign(other.m_key);
}

KeyRecord& KeyRecord::operator=(const KeyRecord& other)
{
    if (this != &other) {
        m_name = other.m_name;
        m_comment = other.m_comment;
        m_type = other.m_type;
        m_key.Assign(other.m_key);
    }
    return *this;
}

// A null text is read as an empty one and fails on the begin marker. How far the parse got is not
// reported; use the other overload for several records in one text.
bool KeyRecord::Parse(const char* text)
{
    const char* cursor = text ? text : "";
    return Parse(&cursor);
}

bool KeyRecord::Parse(const char** position)
{
    // A reference to the caller's pointer, so it advances as tokens are consumed, also when the
    // parse fails.
    const char*& cursor = *position;
    m_name.Clear();
    m_comment.Clear();
    m_type.Clear();
    string line;
    if (!ReadRecordToken(cursor, line, true) || !CStrEqual(line.Text(), kBegin)) {
        m_error = "Key begin marker not found";
        return false;
    }
    const RecordField fields[] = {
        {"Type:", RecordField::kWord, &m_type, "Missing type record"},
        {"Comment:", RecordField::kLines, &m_comment, "Missing comment record"},
        {"Name:", RecordField::kLine, &m_name, "Missing name record"},
    };
    if (!ReadRecordHeader(cursor, fields, 3, "Key record truncated", m_error))
        return false;
    // The type is the one required header; name and comment may be absent.
    if (m_type.Length() == 0) {
        m_error = "Missing Type record";
        return false;
    }
    bool ok = ReadRecordData(cursor, m_key, m_error);
    if (ok && (!ReadRecordToken(cursor, line, true) || !CStrEqual(line.Text(), kEnd))) {
        m_error = "Key end marker not found";
        ok = false;
    }
    // Clearing the type makes IsSet() false, so a record with bad data or no end marker cannot
    // pass for a loaded key.
    if (!ok) {
        m_name.Clear();
        m_comment.Clear();
        m_type.Clear();
        m_key.Zero();
    }
    return ok;
}

bool KeyRecord::Format(string& out)
{
    out.Clear();
    if (m_key.GetLength() == 0) {
        m_error = "Key is empty";
        return false;
    }
    if (m_type.Length() == 0) {
        m_error = "No type set";
        return false;
    }
    // The data is encoded before any text is assembled, so a failure leaves out empty. It already
    // ends with the blank line that precedes the end marker.
    string data;
    if (!WriteRecordData(data, m_key, m_error))
        return false;
    std::string text = std::string(kBegin) + "\n";
    if (m_name.Length() > 0)
        text += std::string("Name: ") + m_name.Text() + "\n";
    if (m_comment.Length() > 0)
        AppendRecordLines(text, "Comment: ", m_comment.Text());
    text += std::string("Type: ") + m_type.Text() + "\n";
    text += data.Text();
    text += std::string(kEnd) + "\n";
    out = string(text.c_str());
    return true;
}

bool KeyRecord::ReadFromFile(FILE* file)
{
    string text;
    if (!file || !ReadWholeFile(file, text)) {
        m_error = string(strerror(errno));
        return false;
    }
    return Parse(text.Text());
}

bool KeyRecord::WriteToFile(FILE* file)
{
    string text;
    if (!Format(text))
        return false;
    return WriteWholeText(file, text, m_error);
}

// Compares the text forms, so name and comment count as well as type and key. Format is not const
// because it sets m_error, hence the copies. A record that cannot be formatted equals nothing,
// itself included.
bool KeyRecord::operator==(const KeyRecord& other) const
{
    string a, b;
    KeyRecord left(*this), right(other);
    return left.Format(a) && right.Format(b) && CStrEqual(a.Text(), b.Text());
}

void KeyRecord::Clear()
{
    m_name.Clear();
    m_comment.Clear();
    m_type.Clear();
    m_key.Zero();
}

// Unlike Clear, keeps the name and comment; without a type the record no longer counts as set.
void KeyRecord::Zeroize()
{
    m_key.Zero();
    m_type.Clear();
}

// A key pair exports its private key, or the public one when public_only is set. An interface
// holding just a public key works only with public_only. Name and comment are left as they are.
bool KeyRecord::FromAsymIf(AsymIf& asym, bool public_only)
{
    int status = asym.GetStatus();
    bool ok;
    if (status == AsymIf::kKeyPair && !public_only) {
        m_type = kKeyTypeRsaPrivate;
        ok = asym.ExportPrivateKey(m_key);
    } else if (status == AsymIf::kKeyPair || (status == AsymIf::kPublicKey && public_only)) {
        m_type = kKeyTypeRsaPublic;
        ok = asym.ExportPublicKey(m_key);
    } else if (status == AsymIf::kPublicKey) {
        m_error = "Asym i/f has no priavte key";
        return false;
    } else {
        m_error = "Asym i/f has no keys";
        return false;
    }
    if (!ok)
        m_error = asym.GetLastError();
    return ok;
}

bool KeyRecord::FromCertificate(Certificate& certificate)
{
    if (!certificate.GetSubjectName(m_name)) {
        m_error =
            string::Format("Failed to get cert subject: %s", certificate.GetLastError().Text());
        return false;
    }
    string issuer;
    if (!certificate.GetIssuerName(issuer)) {
        m_error =
            string::Format("Failed to get cert issuer: %s", certificate.GetLastError().Text());
        return false;
    }
    m_comment = string::Join("Certificate, Issuer: ", issuer.Text());
    EVP_PKEY* key = certificate.GetRsaPublicKey();
    if (!key) {
        m_error = string::Format("Failed to get RSA object: %s", certificate.GetLastError().Text());
        return false;
    }
    m_type = kKeyTypeRsaPublic;
    bool ok = RsaPublicKeyToBytes(key, m_key);
    // The key from GetRsaPublicKey is released here; doing it before looking at ok covers both
    // outcomes.
    EVP_PKEY_free(key);
    if (!ok)
        m_error = "Failed to get store RSA key internally";
    return ok;
}

bool KeyRecord::FromRSAkey(const char* name, const RSAkey& key)
{
    if (!key.Get()) {
        m_error = "Cannot load uninitialized rsa key";
        return false;
    }
    m_name = string(name ? name : "");
    // key.Get() is only borrowed, so nothing is freed here, unlike in FromCertificate. A null name
    // becomes empty, and Format then leaves out the name line.
    if (key.IsPrivate()) {
        m_type = kKeyTypeRsaPrivate;
        m_comment = "RSAkey - Private";
        if (!RsaPrivateKeyToBytes(key.Get(), m_key)) {
            m_error = "Failed to setup rsa private key";
            return false;
        }
    } else {
        m_type = kKeyTypeRsaPublic;
        m_comment = "RSAkey - Public";
        if (!RsaPublicKeyToBytes(key.Get(), m_key)) {
            m_error = "Failed to setup rsa public key";
            return false;
        }
    }
    return true;
}

// The type string selects the import call; the 3DES type, like every other non-RSA one, is
// refused.
bool KeyRecord::ApplyTo(AsymIf& asym)
{
    if (m_key.GetLength() == 0) {
        m_error = "Key is empty";
        return false;
    }
    bool ok;
    if (CStrEqual(m_type.Text(), kKeyTypeRsaPrivate)) {
        ok = asym.ImportPrivateKey(m_key);
    } else if (CStrEqual(m_type.Text(), kKeyTypeRsaPublic)) {
        ok = asym.ImportPublicKey(m_key);
    } else {
        m_error = "I am not an asymmetric key, cannot apply";
        return false;
    }
    if (!ok)
        m_error = asym.GetLastError();
    return ok;
}

// Takes the same certificate-to-bytes route as FromCertificate, but needs no names and no record,
// and reports through the caller's error string.
bool ImportCertPublicKey(AsymIf& asym, Certificate& certificate, string& error)
{
    EVP_PKEY* key = certificate.GetRsaPublicKey();
    if (!key) {
        error = "failed to get pubkey from cert";
        return false;
    }
    EncryptionKey bytes;
    bool converted = RsaPublicKeyToBytes(key, bytes);
    EVP_PKEY_free(key);
    if (!converted) {
        error = "failed to serialize rsa key, out of memory";
        return false;
    }
    if (!asym.ImportPublicKey(bytes)) {
        error = asym.GetLastError();
        return false;
    }
    return true;
}

}  // namespace Corvane
