// The cpld module's register rules, value texts and FPGA sequence, run over a
// register file that journals every access in order.
#include "kernel/cpld/cpld_fields.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Replaces the two hardware windows with byte arrays and the delay with a log entry, so the
// register code runs in user space. Its calls arrive through funcs, dc_funcs and cpld_delay_us,
// defined here under the names the module code links to. Each access is appended to journal, which
// lets a test compare the exact order of reads, writes and waits as well as the final bytes. The
// arrays, the journal and the register caches are global, so the CpldFields fixture clears them
// before each test.
uint8_t mainWindow[256];
uint8_t dcWindow[256];
std::vector<std::string> journal;  // "main[0c]?" read, "main[0c]=15" write, "wait 4"

// A read format uses only window and offset; printf ignores the surplus value argument, so one
// helper serves both kinds of access.
void Note(const char* format, const char* window, unsigned offset, unsigned value = 0) {
  char line[32];
  std::snprintf(line, sizeof line, format, window, offset, value);
  journal.push_back(line);
}

uint8_t MainGet(uint32_t offset) {
  Note("%s[%02x]?", "main", offset);
  // The mask keeps a stray offset inside the array, while the journal line above shows the offset
  // as it was passed.
  return mainWindow[offset & 0xff];
}
void MainPut(uint32_t offset, uint8_t value) {
  Note("%s[%02x]=%02x", "main", offset, value);
  mainWindow[offset & 0xff] = value;
}
uint8_t DcGet(uint32_t offset) {
  Note("%s[%02x]?", "dc", offset);
  return dcWindow[offset & 0xff];
}
void DcPut(uint32_t offset, uint8_t value) {
  Note("%s[%02x]=%02x", "dc", offset, value);
  dcWindow[offset & 0xff] = value;
}

}  // namespace

extern "C" {
const struct cpld_port_ops funcs = {MainGet, MainPut};
const struct cpld_port_ops dc_funcs = {DcGet, DcPut};
void cpld_delay_us(unsigned int us) { journal.push_back("wait " + std::to_string(us)); }
}

namespace {

using Journal = std::vector<std::string>;

const cpld_proc_entry* Row(const std::string& path) {
  for (const cpld_proc_entry* row = proc_entries; row->ops; ++row)
    if (path == row->path) return row;
  return nullptr;
}

class CpldFields : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(mainWindow, 0, sizeof mainWindow);
    std::memset(dcWindow, 0, sizeof dcWindow);
    // The caches live in the module's own register objects and would carry over from test to test.
    // Write-only registers are composed from them, so a leftover bit would show up in the next
    // write.
    for (cpld_register* const* reg = cpld_registers; *reg; ++reg) (*reg)->cache = 0;
    journal.clear();
  }

  static std::string Read(const std::string& path) {
    const cpld_proc_entry* row = Row(path);
    if (!row) return "no entry " + path;
    char page[64];
    int length = row->ops->get(page, sizeof page, row->field);
    return std::string(page, length);
  }

  static int Write(const std::string& path, const std::string& text) {
    const cpld_proc_entry* row = Row(path);
    // -999 is no errno the code returns, so a missing row or write function can't be mistaken for
    // a refused value.
    if (!row || !row->ops->put) return -999;
    return row->ops->put(text.c_str(), text.size(), row->field);
  }

  // Hands over the journal and leaves it empty, so each expectation covers just the accesses since
  // the previous call.
  static Journal Take() {
    Journal taken;
    taken.swap(journal);
    return taken;
  }
};

// A leading 0x means hexadecimal and a leading 0 octal, so 017 is 15 and 08 is refused. Parsing
// ends at a line feed, and a text without digits, even a bare 0x, counts as 0. Signs, spaces and
// values above 32 bits are refused.
TEST(CpldValueText, ParsesNumbersInTheirBase) {
  struct Case {
    const char* text;
    int result;
    uint32_t value;
  } cases[] = {
      {"0x1F", 0, 31},   {"0X1f", 0, 31},         {"017", 0, 15},
      {"15\n", 0, 15},   {"15", 0, 15},           {"", 0, 0},
      {"\n", 0, 0},      {"0", 0, 0},             {"0x", 0, 0},
      {"0x\n", 0, 0},    {"4294967295", 0, ~0u},  {"0xffffffff", 0, ~0u},
      {"12\nxyz", 0, 12},
      {"12abc", -EINVAL, 0}, {"08", -EINVAL, 0},  {"09", -EINVAL, 0},
      {"-1", -EINVAL, 0},    {"+1", -EINVAL, 0},  {" 1", -EINVAL, 0},
      {"1 ", -EINVAL, 0},    {"0x1g", -EINVAL, 0}, {"00x1", -EINVAL, 0},
      {"1.5", -EINVAL, 0},   {"4294967296", -EINVAL, 0},
      {"0x100000000", -EINVAL, 0},
  };
  for (const Case& c : cases) {
    // A marker value: after a refused text it must still be there, which shows that the output is
    // written on success only.
    uint32_t value = 12345;
    EXPECT_EQ(common_proc_ston(c.text, &value), c.result) << '"' << c.text << '"';
    EXPECT_EQ(value, c.result == 0 ? c.value : 12345u) << '"' << c.text << '"';
  }
}

TEST_F(CpldFields, LedsComposeTheirWriteOnlyRegisterInTheCache) {
  EXPECT_EQ(Read("led/front/status"), "0\n");
  EXPECT_EQ(Write("led/front/status", "3\n"), 2);
  EXPECT_EQ(Take(), Journal({"main[09]=03"}));
  // network sits two bits up, so 2 becomes 0x08 and joins the 0x03 of status from the cache to
  // give 0x0b. No read appears in the journal.
  EXPECT_EQ(Write("led/front/network", "2"), 1);
  EXPECT_EQ(Take(), Journal({"main[09]=0b"}));
  EXPECT_EQ(Read("led/front/status"), "3\n");
  EXPECT_EQ(Read("led/front/network"), "2\n");
  EXPECT_TRUE(Take().empty()) << "write-only registers are read from the cache";

  // led/back/rx and led/front/crypto are two names for the same bits, so a write through one is
  // seen through the other.
  EXPECT_EQ(Write("led/back/rx", "1"), 1);
  EXPECT_EQ(Read("led/front/crypto"), "1\n");
  EXPECT_EQ(mainWindow[0x0a], 0x01);
  // 4 has no bits within the two-bit status field, so status becomes 0 and only the 0x08 of
  // network remains.
  EXPECT_EQ(Write("led/front/status", "4"), 1) << "bits beyond the field are dropped";
  EXPECT_EQ(mainWindow[0x09], 0x08);
}

TEST_F(CpldFields, RefusedTextChangesNothing) {
  ASSERT_EQ(Write("led/front/status", "3"), 1);
  Take();
  for (const char* text : {"12abc", "08", "-1", " 3"}) {
    EXPECT_EQ(Write("led/front/status", text), -EINVAL) << text;
    EXPECT_EQ(Write("misc2/tx-amps-en", text), -EINVAL) << text;
  }
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(Read("led/front/status"), "3\n");
}

TEST_F(CpldFields, FieldWriteKeepsTheOtherFieldsAsTheHardwareHasThem) {
  mainWindow[0x0c] = 0x05;  // rx-adc-a and usb power, set behind the module's back
  EXPECT_EQ(Write("misc2/tx-amps-en", "1"), 1);
  EXPECT_EQ(Take(), Journal({"main[0c]?", "main[0c]=15"}));

  mainWindow[0x07] = 0x31;  // both status bits and ifl power
  EXPECT_EQ(Write("tx/external-disable", "1"), 1);
  EXPECT_EQ(mainWindow[0x07], 0x71);
  // The cache may still hold the 0x01 seen by the previous write. The register must be read again
  // before writing, or clearing 0x40 would switch that power bit back on and give 0x31 instead of
  // 0x30.
  mainWindow[0x07] = 0x30;  // ifl power switched off since
  EXPECT_EQ(Write("tx/external-disable", "0"), 1);
  EXPECT_EQ(mainWindow[0x07], 0x30);
}

TEST_F(CpldFields, EveryWritableEntryKeepsTheRestOfItsRegister) {
  for (const cpld_proc_entry* row = proc_entries; row->ops; ++row) {
    const cpld_field* field = row->field;
    const cpld_register* reg = field->reg;
    if (!row->ops->put || !(field->mask & reg->write_mask)) continue;
    // Every row starts from cleared windows and caches, because rows share registers.
    SetUp();
    uint8_t* window = reg->ops == &funcs ? mainWindow : dcWindow;
    // The worst case for a neighbour: all other readable bits are set and the field itself is
    // clear. Writing the field's largest value must then add its bits and lose none.
    window[reg->offset] = static_cast<uint8_t>(reg->read_mask & ~field->mask);
    std::string all = std::to_string(field->mask >> field->shift);

    ASSERT_EQ(Write(row->path, all), static_cast<int>(all.size())) << row->path;
    uint32_t expected = (reg->read_mask & ~field->mask) | field->mask;
    EXPECT_EQ(window[reg->offset], expected) << row->path;
    EXPECT_EQ(Read(row->path), all + "\n") << row->path;
  }
}

// These entries do have a write function; the refusal comes from a field mask that shares no bit
// with the register's write mask.
TEST_F(CpldFields, FieldsWithoutWritableBitsRefuseWrites) {
  const std::set<std::string> readOnly = {
      "tx/ifl-pwr-sts",     "tx/ap-pwr-sts",     "rx/ifl-pwr-en",     "misc1/pwr-on/1.5dc",
      "misc1/pwr-on/2.5dc", "backplane/slot-id", "backplane/group-id"};
  std::set<std::string> found;
  for (const cpld_proc_entry* row = proc_entries; row->ops; ++row)
    if (row->ops->put && !(row->field->mask & row->field->reg->write_mask)) found.insert(row->path);
  EXPECT_EQ(found, readOnly);

  mainWindow[0x07] = 0x30;
  // 0x2b is 5 shifted left by 3, plus 3: the group and the slot number expected below.
  mainWindow[0x0d] = 0x2b;
  for (const std::string& path : readOnly) {
    EXPECT_EQ(Write(path, "1"), -EINVAL) << path;
    EXPECT_EQ(Write(path, "0"), -EINVAL) << path;
  }
  EXPECT_TRUE(Take().empty()) << "a refused write reaches no register";
  EXPECT_EQ(Read("tx/ifl-pwr-sts"), "1\n");
  EXPECT_EQ(Read("backplane/slot-id"), "3\n");
  EXPECT_EQ(Read("backplane/group-id"), "5\n");
}

TEST_F(CpldFields, ReadRefreshesOnlyTheFieldsBits) {
  mainWindow[0x07] = 0x7f;
  EXPECT_EQ(Read("tx/ifl-pwr-en"), "1\n");
  EXPECT_EQ(Take(), Journal({"main[07]?"}));
  // The read returned 0x7f, but only the bit of this field may enter the cache.
  EXPECT_EQ(Row("tx/ifl-pwr-en")->field->reg->cache, 0x01u);
}

// Bit 0x08 adds 32 Mbyte of flash to the 64 of bit 0x10. phy looks at bit 0x20 alone, so 0x1f
// still gives 0, and vin-level looks at bit 0 alone, so 0xfe gives 48.
TEST_F(CpldFields, OptionAndVoltageTexts) {
  struct Case {
    const char* path;
    uint8_t offset;
    uint8_t value;
    const char* text;
  } cases[] = {
      {"options/sdram", 0x06, 0x00, "16 Mbyte\n"},  {"options/sdram", 0x06, 0x03, "64 Mbyte\n"},
      {"options/sdram", 0x06, 0x07, "256 Mbyte\n"}, {"options/sdram", 0x06, 0x05, "128 Mbyte\n"},
      {"options/flash", 0x06, 0x10, "64 Mbyte\n"},  {"options/flash", 0x06, 0x18, "96 Mbyte\n"},
      {"options/flash", 0x06, 0x00, "0 Mbyte\n"},   {"options/phy", 0x06, 0x20, "8\n"},
      {"options/phy", 0x06, 0x1f, "0\n"},           {"misc1/vin-level", 0x0b, 0x01, "24\n"},
      {"misc1/vin-level", 0x0b, 0xfe, "48\n"},
  };
  for (const Case& c : cases) {
    mainWindow[c.offset] = c.value;
    EXPECT_EQ(Read(c.path), c.text) << c.path << " with " << int(c.value);
    EXPECT_EQ(Write(c.path, "1"), -999) << c.path << " has no write function";
  }
}

// 0x12345 is 74565 in full, 0x2345 or 9029 as a word, and 0x45 or 69 as a byte.
TEST_F(CpldFields, WiderFormatsShowTheirLowBits) {
  cpld_register wide = {&funcs, 0x20, 0x12345, 0, 0xff};
  cpld_field all = {&wide, 0xffffffffu, 0};
  char page[16];
  EXPECT_EQ(std::string(page, proc_get_byte(page, sizeof page, &all)), "69\n");
  EXPECT_EQ(std::string(page, proc_get_word(page, sizeof page, &all)), "9029\n");
  EXPECT_EQ(std::string(page, proc_get_long(page, sizeof page, &all)), "74565\n");
  // Three bytes hold two digits and the terminator, and the result counts what was stored, not the
  // full length.
  EXPECT_EQ(proc_get_long(page, 3, &all), 2) << "a text is cut to the page";
  EXPECT_EQ(std::string(page), "74");
}

// The mode depends on whether the format has a write function, not on the masks, so
// backplane/slot-id is 0664 although its writes are refused. Paths must be unique, as each becomes
// a /proc file.
TEST_F(CpldFields, EntryModesFollowTheirFormats) {
  std::set<std::string> paths, readOnly;
  int rows = 0;
  for (const cpld_proc_entry* row = proc_entries; row->ops; ++row, ++rows) {
    paths.insert(row->path);
    unsigned mode = cpld_proc_mode(row);
    EXPECT_TRUE(mode == 0664 || mode == 0444) << row->path;
    if (mode == 0444) readOnly.insert(row->path);
  }
  EXPECT_EQ(rows, 64);
  EXPECT_EQ(paths.size(), 64u);
  EXPECT_EQ(readOnly, std::set<std::string>({"options/sdram", "options/flash", "options/phy",
                                             "misc1/vin-level"}));
}

// Each edge of the pulse is a read-modify-write of its own: 0x06 goes to 0x07, is held for 4
// microseconds, is read again and returns to 0x06. Minor 3 keeps its program and done bits in one
// register.
TEST_F(CpldFields, OpeningPulsesTheProgramLineKeepingTheOtherBits) {
  mainWindow[0x00] = 0x06;
  cpld_fpga_start(&cpld_port_flds[0]);
  EXPECT_EQ(Take(), Journal({"main[00]?", "main[00]=07", "wait 4", "main[00]?", "main[00]=06",
                             "wait 1"}));

  dcWindow[0xfe] = 0x02;  // done stays as the FPGA reports it
  cpld_fpga_start(&cpld_port_flds[3]);
  EXPECT_EQ(Take(),
            Journal({"dc[fe]?", "dc[fe]=03", "wait 4", "dc[fe]?", "dc[fe]=02", "wait 1"}));
}

// The data register is written without a read or a wait in between, and equal or zero bytes are
// not skipped, since each write is what clocks a byte in.
TEST_F(CpldFields, EachConfigurationByteIsOneRegisterWrite) {
  const uint8_t image[] = {0xa5, 0x00, 0xff};
  cpld_fpga_write(&cpld_port_flds[1], image, sizeof image);
  EXPECT_EQ(Take(), Journal({"main[02]=a5", "main[02]=00", "main[02]=ff"}));
  cpld_fpga_write(&cpld_port_flds[3], image, sizeof image);
  EXPECT_EQ(Take(), Journal({"dc[ff]=a5", "dc[ff]=00", "dc[ff]=ff"}));
  cpld_fpga_write(&cpld_port_flds[2], image, 0);
  EXPECT_TRUE(Take().empty());
}

// 0x06 lacks bit 0, the done bit of minor 0, so the call stops after one read and leaves the reset
// register 0x05 alone. When done is set, the reset bit is raised and lowered with a wait after
// each edge. Minor 3 reports done in the dc window but is reset through bit 0x40 of the main one.
TEST_F(CpldFields, FinishResetsOnlyAnFpgaThatReportsDone) {
  mainWindow[0x04] = 0x06;  // the other FPGAs are done, the transmit one is not
  EXPECT_EQ(cpld_fpga_finish(&cpld_port_flds[0]), -ENODEV);
  EXPECT_EQ(Take(), Journal({"wait 1", "main[04]?"}));

  mainWindow[0x04] = 0x01;
  EXPECT_EQ(cpld_fpga_finish(&cpld_port_flds[0]), 0);
  EXPECT_EQ(Take(), Journal({"wait 1", "main[04]?", "main[05]?", "main[05]=01", "wait 1",
                             "main[05]?", "main[05]=00", "wait 1"}));

  dcWindow[0xfe] = 0x02;
  EXPECT_EQ(cpld_fpga_finish(&cpld_port_flds[3]), 0);
  EXPECT_EQ(Take(), Journal({"wait 1", "dc[fe]?", "main[05]?", "main[05]=40", "wait 1",
                             "main[05]?", "main[05]=00", "wait 1"}));
}

// The result counts the parts including the leading cpld, so a path of four components gives 5.
TEST(CpldPath, SplitsBelowTheProcRoot) {
  char buf[CPLD_PATH_MAX];
  const char* parts[CPLD_PATH_PARTS];
  ASSERT_EQ(cpld_path_split("fpga/fec/pll/reset", buf, parts), 5);
  EXPECT_EQ(std::vector<std::string>(parts, parts + 5),
            std::vector<std::string>({"cpld", "fpga", "fec", "pll", "reset"}));
  ASSERT_EQ(cpld_path_split("led//front/", buf, parts), 3) << "empty components are skipped";
  EXPECT_STREQ(parts[2], "front");

  // Fourteen components plus cpld make 15 parts, the most that is accepted; one more gives
  // -ENOMEM.
  std::string deepest = "a/b/c/d/e/f/g/h/i/j/k/l/m/n";  // 16 with proc and cpld
  EXPECT_EQ(cpld_path_split(deepest.c_str(), buf, parts), 15);
  EXPECT_EQ(cpld_path_split((deepest + "/o").c_str(), buf, parts), -ENOMEM);

  // sizeof counts the terminator as well, so the prefix, the name and the final zero together fill
  // CPLD_PATH_MAX exactly, and one more character is too long.
  std::string longest(CPLD_PATH_MAX - sizeof "/proc/cpld/", 'x');
  EXPECT_EQ(cpld_path_split(longest.c_str(), buf, parts), 2);
  EXPECT_EQ(cpld_path_split((longest + "x").c_str(), buf, parts), -ENAMETOOLONG);
}

}  // namespace
