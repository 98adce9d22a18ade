/*
 * Reads the package records into the name-to-version inventory and moves that inventory into and
 * out of the report message's option tree. A scan walks the list file line by line and opens each
 * named package's version file as it goes. The text, XML and encoded forms are all made from the
 * inventory, so a scan, a decode or the caller must have filled it first. When encoding, the
 * inventory replaces the tree; when decoding, the tree replaces the inventory.
 */
#include "mgmt/InstalledPackages.h"

#include <cstdio>
#include <memory>

#include "messages/CXDR.h"
#include "messages/MessageCatalogue.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char InstalledPackageReportMessage::kPackageDir[] = "/pkg";

namespace {

const char kRootName[] = "install_manifest";
const char kVersionSeparator[] = "  ";

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// What one read of a line gave.
enum class LineRead {
    Line,      // a line that ended with a line end
    LastLine,  // the end of the file was met (the text may be empty)
    Cut,       // the line was longer than the limit: its first kMaxLine characters
    Failed,    // a read error
};

// The line end is tested before the limit, so 254 characters followed by '\n' still give Line; a
// 255th character gives Cut and goes back to the stream.
LineRead ReadLine(FILE* file, std::string& line)
{
    line.clear();
    for (;;) {
        int c = getc(file);
        if (c == EOF)
            return ferror(file) ? LineRead::Failed : LineRead::LastLine;
        if (c == '\n')
            return LineRead::Line;
        if (line.size() == InstalledPackageReportMessage::kMaxLine) {
            ungetc(c, file);
            return LineRead::Cut;
        }
        line.push_back(static_cast<char>(c));
    }
}

File OpenBoardFile(const std::string& path)
{
    return File(fopen(SystemPath(path.c_str()).c_str(), "r"));
}

std::string ReadVersion(const std::string& name)
{
    std::string version;
    File file = OpenBoardFile(std::string(InstalledPackageReportMessage::kPackageDir) + "/" + name +
                              "/version");
    if (!file)
        return version;
    std::string line;
    for (;;) {
        LineRead read = ReadLine(file.get(), line);
        if (read == LineRead::Failed)
            break;
        // Added before the test for the end, so a file holding "1.0" without a line end gives "1.0
        // " and an empty file gives two spaces; a failed read adds nothing.
        version += line;
        version += kVersionSeparator;
        if (read != LineRead::Line)
            break;
    }
    return version;
}

}  // namespace

InstalledPackageQueryMessage::InstalledPackageQueryMessage() : Message(kType, kVersion) {}

InstalledPackageQueryMessage::InstalledPackageQueryMessage(const void* body, uint32_t length)
    : InstalledPackageQueryMessage()
{
    Decode(body, length);
}

bool BindInstalledPackageMessages()
{
    return MessageCatalogue::BindExternal("Corvane::InstalledPackageQueryMessage",
                                          MessageOpsOf<InstalledPackageQueryMessage>());
}

InstalledPackageReportMessage::InstalledPackageReportMessage(const void* body, uint32_t length)
{
    Decode(body, length);
}

void InstalledPackageReportMessage::ScanInstalledPackageInformation()
{
    m_inventory.clear();
    File list = OpenBoardFile(std::string(kPackageDir) + "/pkgList");
    if (!list) {
        Print("%s:%d read meta file (%s) failed\n", "ScanInstalledPackageInformation", 96,
              kPackageDir);
        return;
    }
    std::string name;
    for (;;) {
        LineRead read = ReadLine(list.get(), name);
        if (read == LineRead::Failed)
            break;
        // The read after a final line end is empty and names no package; a repeated name has its
        // version read again and keeps one entry.
        if (!name.empty())
            m_inventory[name] = ReadVersion(name);
        if (read != LineRead::Line)
            break;
    }
}

string InstalledPackageReportMessage::FormatList() const
{
    string out;
    for (const auto& entry : m_inventory)
        out.AppendFormat("%-40s %20s\n", entry.first.c_str(), entry.second.c_str());
    return out;
}

void InstalledPackageReportMessage::BuildTree(TreeOptions& tree, const char* root_name) const
{
    tree = TreeOptions(root_name);
    for (const auto& entry : m_inventory) {
        TreeOptions* package = tree.AddChild("package");
        package->AddChildText("name", entry.first.c_str());
        package->AddChildText("version", entry.second.c_str());
    }
}

void InstalledPackageReportMessage::FormatXml(string& out) const
{
    TreeOptions tree;
    BuildTree(tree, kRootName);
    out.Append(tree.Print(0).Text());
}

bool InstalledPackageReportMessage::XdrProc(CXDR* xdr)
{
    if (!xdr->IsDecoding()) {
        // The root keeps a name it was given (a decoded one, say).
        const string& name = GetTree().GetName();
        // Built aside and set afterwards, because name may still refer into the tree that SetTree
        // replaces.
        TreeOptions tree;
        BuildTree(tree, name.Length() > 0 ? name.Text() : kRootName);
        SetTree(tree);
    }
    if (!TreeOptionsMessage::XdrProc(xdr))
        return false;
    // Reached only once the base has decoded the tree, so a failed decode leaves the previous
    // inventory in place.
    if (xdr->IsDecoding()) {
        m_inventory.clear();
        TreeOptions& root = GetTree();
        for (int n = 0;; ++n) {
            const TreeOptions* package = root.GetChildNConst("package", n);
            if (!package)
                break;
            string name = package->GetPathText("name");
            if (name.IsNull() || name.Length() == 0)
                continue;
            string version = package->GetPathText("version");
            // A null version is stored as "", since std::string must not be built from a null
            // pointer.
            m_inventory[name.Text()] = version.IsNull() ? "" : version.Text();
        }
    }
    return true;
}

}  // namespace Corvane
