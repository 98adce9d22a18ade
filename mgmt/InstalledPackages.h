// The installed-package inventory and the two messages that carry it.
//
// Installed packages leave a record under /pkg (through the system root): the list file
// /pkg/pkgList names one package per line, and each package's directory holds a version
// file /pkg/<name>/version. The inventory maps each name to its version text, ordered by
// byte-wise comparison of the names (strcmp order), one entry per name.
//
// - InstalledPackageQueryMessage (type 915, version 0): the header alone; a management peer
//   sends it to ask for the inventory.
// - InstalledPackageReportMessage (type 914, version 0, a TreeOptionsMessage): the answer.
//   Its option tree is the inventory: root "install_manifest", one "package" child per
//   entry with the children "name" and "version". Encoding rebuilds the tree from the
//   inventory; a successful decode rebuilds the inventory from the tree, skipping a package
//   without a name, a later package of a name replacing an earlier one.
//
// Version text: every line of the version file (at most 254 characters each; a longer one is
// cut and ends the reading) followed by two spaces, and two more for the read that meets
// the end of the file after a final line end: "1.0\n" gives "1.0    ". A missing version
// file gives "". The scan is done on request; nothing is cached.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "messages/Message.h"
#include "messages/compress/TreeOptionsMessage.h"
#include "runtime/String.h"

namespace Corvane {

class InstalledPackageQueryMessage : public Message {
public:
    enum : uint16_t { kType = 915, kVersion = 0 };

    InstalledPackageQueryMessage();
    InstalledPackageQueryMessage(const void* body, uint32_t length);
    // No fields: two queries are the same.
    bool operator==(const InstalledPackageQueryMessage&) const { return true; }
};

class InstalledPackageReportMessage : public TreeOptionsMessage {
public:
    using Inventory = std::map<std::string, std::string>;

    // The record's place on the board's file system.
    static const char kPackageDir[];  // "/pkg"
    // The longest line read from the list and version files.
    static constexpr size_t kMaxLine = 254;

    InstalledPackageReportMessage() = default;
    InstalledPackageReportMessage(const void* body, uint32_t length);

    // Refills the inventory from /pkg. Without a readable list file the inventory stays
    // empty and "ScanInstalledPackageInformation:96 read meta file (/pkg) failed\n" is
    // printed.
    void ScanInstalledPackageInformation();
    // One line per entry, "%-40s %20s\n" with name and version.
    string FormatList() const;
    // Appends the tree form of the inventory as XML text.
    void FormatXml(string& out) const;

    bool XdrProc(CXDR* xdr) override;

    const Inventory& GetInventory() const { return m_inventory; }
    Inventory& GetInventory() { return m_inventory; }

private:
    // The tree form of the inventory into tree (replaced), its root named root_name.
    void BuildTree(TreeOptions& tree, const char* root_name) const;

    Inventory m_inventory;
};

// Binds InstalledPackageQueryMessage into the message catalogue's row 915; start-up calls
// it once. False when the catalogue has no such row.
bool BindInstalledPackageMessages();

}  // namespace Corvane
