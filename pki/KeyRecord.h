// KeyRecord: a named RSA public key or key pair with a free comment, and its text form:
//
//   --CORVANE_KEY_BEGIN--
//   Name: <name>                (only when not empty)
//   Comment: <piece>            (one line per "\n"-separated piece; only when not empty)
//   Type: <type>
//   <key bytes in radix-64, 79 characters a line, the last shorter>
//   <empty line>
//   --CORVANE_KEY_END--
//
// Reading is lenient: blank lines, extra whitespace, carriage returns and "#" comments are
// skipped, header lines come in any order, data words may be cut anywhere. The data of a
// record must stay below 64,000 characters (the word that ends it counted too on reading).
// A record parsed from a text leaves the cursor after its end line, so records written one
// after another are read one by one. The token reader and the data codec are shared with
// the signature records.
#pragma once

#include <cstdio>
#include <string>

#include "crypto/core/EncryptionKey.h"
#include "runtime/String.h"

namespace Corvane {

class AsymIf;
class Certificate;
class RSAkey;

extern const char kKeyTypeRsaPublic[];   // "CORVANE_KEY_RSA_PUBKEY"
extern const char kKeyTypeRsaPrivate[];  // "CORVANE_KEY_RSA_PRIVKEY"
extern const char kKeyType3Des[];        // "CORVANE_KEY_3DES_SYMKEY"

// Skips whitespace (blank, tab, CR, LF) and "#" comments, then reads a word (rest_of_line
// false) or the rest of the line without trailing whitespace. False at the end of the text.
bool ReadRecordToken(const char*& cursor, string& out, bool rest_of_line);
// Reads the radix-64 data words into key; the cursor stops in front of the first word that
// is not data.
bool ReadRecordData(const char*& cursor, EncryptionKey& key, string& error);
// The data lines of key (each ended by "\n") and one empty line.
bool WriteRecordData(string& out, const EncryptionKey& key, string& error);

// One header line of a record: its keyword (colon included), where its value goes, and the
// error when the value is missing. A word value is one word (the type); a line value is the
// rest of the line (replacing an earlier one); a lines value gathers every line, joined by
// "\n" (the comment).
struct RecordField {
    enum Kind { kWord, kLine, kLines };
    const char* keyword;
    Kind kind;
    string* value;
    const char* missing;
};
// Reads header lines in any order until a word that is no keyword, leaving the cursor in
// front of it; false with the error when the text ends (truncated) or a value is missing.
bool ReadRecordHeader(const char*& cursor, const RecordField* fields, size_t count,
                      const char* truncated, string& error);
// "<keyword><piece>\n" for each "\n"-separated piece of the value.
void AppendRecordLines(std::string& text, const char* keyword, const char* value);

class KeyRecord {
public:
    KeyRecord() = default;
    explicit KeyRecord(const char* text);
    KeyRecord(const KeyRecord& other);
    KeyRecord& operator=(const KeyRecord& other);

    bool Parse(const char** cursor);
    bool Parse(const char* text);
    bool Format(string& out);
    bool ReadFromFile(FILE* file);
    bool WriteToFile(FILE* file);
    bool operator==(const KeyRecord& other) const;

    bool IsSet() const { return m_type.Length() > 0 && m_key.GetLength() > 0; }
    const EncryptionKey& GetKey() const { return m_key; }
    string GetLastError() const { return m_error; }
    void Clear();
    void Zeroize();

    bool FromAsymIf(AsymIf& asym, bool public_only);
    bool FromCertificate(Certificate& certificate);
    bool FromRSAkey(const char* name, const RSAkey& key);
    bool ApplyTo(AsymIf& asym);

    string m_name;
    string m_comment;
    string m_type;

private:
    EncryptionKey m_key;
    string m_error;
};

// Loads the certificate's RSA public key into asym.
bool ImportCertPublicKey(AsymIf& asym, Certificate& certificate, string& error);

// Reads the whole file (blocks of 1,024 bytes) into text; false on a read error.
bool ReadWholeFile(FILE* file, string& text);
// Writes the text in one write; false with strerror's text on a short write.
bool WriteWholeText(FILE* file, const string& text, string& error);

}  // namespace Corvane
