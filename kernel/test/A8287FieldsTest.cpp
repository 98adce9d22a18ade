// The a8287 module's attribute texts, control bytes and fault counting.
#include "kernel/a8287/a8287_fields.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Runs the a8287 text, control-byte and counting functions on plain numbers, with no chip behind
// them. Show formats one attribute from a status value, a shadow control byte and counters, and
// turns a negative result into an "error N" string, so texts and failures are compared in the same
// way. Several cases fill the input an attribute should ignore with contrary bits, which shows
// whether it reads the status or the shadow.
std::string Show(a8287_attr attr, int status, uint8_t shadow,
                 a8287_counters counters = {0, 0, 0}) {
  char buf[64];
  int length = a8287_show_text(attr, status, shadow, &counters, buf, sizeof buf);
  return length < 0 ? "error " + std::to_string(length) : std::string(buf, length);
}

TEST(A8287Fields, AttributesInCreationOrder) {
  std::vector<std::string> names;
  for (const a8287_attr_desc& desc : a8287_attrs) {
    names.push_back(desc.name);
    EXPECT_EQ(desc.mode, desc.kind == A8287_CONTROL_BITS ? 0644u : 0444u) << desc.name;
  }
  EXPECT_EQ(names, std::vector<std::string>({"tsd", "ocp", "png", "dis", "vuv", "interrupts",
                                             "vsel", "odt", "enb", "ilimit", "ent"}));
}

// The shadow supplies the bits an attribute doesn't own: vsel 5 over 0x20 gives 0x25, and enb 0
// over 0xff gives 0xdf. On/off attributes take any nonzero value as 1, so 256 sets enb, while vsel
// refuses everything above 15 rather than cutting 256 down to 0.
TEST(A8287Fields, ControlByteFromTheShadow) {
  struct Case {
    a8287_attr attr;
    unsigned value;
    uint8_t shadow;
    int result;
    uint8_t control;
  } cases[] = {
      {A8287_VSEL, 5, A8287_CONTROL_ENB, 0, 0x25},
      {A8287_VSEL, 15, 0xf0, 0, 0xff},
      {A8287_VSEL, 0, 0xff, 0, 0xf0},
      {A8287_VSEL, 16, 0x20, -EINVAL, 0},
      {A8287_VSEL, 256, 0x20, -EINVAL, 0},
      {A8287_VSEL, ~0u, 0x20, -EINVAL, 0},
      {A8287_ODT, 2, 0x05, 0, 0x15},
      {A8287_ODT, 0, 0x15, 0, 0x05},
      {A8287_ENB, 1, 0x05, 0, 0x25},
      {A8287_ENB, 256, 0x05, 0, 0x25},
      {A8287_ENB, 0, 0xff, 0, 0xdf},
      {A8287_ILIMIT, 7, 0x00, 0, 0x40},
      {A8287_ENT, 1, 0x25, 0, 0xa5},
      {A8287_ENT, 0, 0xa5, 0, 0x25},
      {A8287_TSD, 1, 0x00, -EINVAL, 0},
      {A8287_INTERRUPTS, 0, 0x00, -EINVAL, 0},
  };
  for (const Case& c : cases) {
    uint8_t control = 0;
    EXPECT_EQ(a8287_control_byte(c.attr, c.value, c.shadow, &control), c.result)
        << a8287_attrs[c.attr].name << " " << c.value;
    if (c.result == 0) {
      EXPECT_EQ(control, c.control) << a8287_attrs[c.attr].name << " " << c.value;
    }
  }
}

// 0x93 has bits 0, 1, 4 and 7 set; dis sits in bit 5, so it needs 0x20 to show 1.
TEST(A8287Fields, StatusAttributesShowTheBitsJustRead) {
  EXPECT_EQ(Show(A8287_TSD, 0x93, 0), "1\n");
  EXPECT_EQ(Show(A8287_OCP, 0x93, 0), "1\n");
  EXPECT_EQ(Show(A8287_PNG, 0x93, 0), "1\n");
  EXPECT_EQ(Show(A8287_DIS, 0x93, 0), "0\n");
  EXPECT_EQ(Show(A8287_VUV, 0x93, 0), "1\n");
  EXPECT_EQ(Show(A8287_DIS, 0x20, 0), "1\n");
  for (a8287_attr attr : {A8287_TSD, A8287_OCP, A8287_PNG, A8287_DIS, A8287_VUV})
    EXPECT_EQ(Show(attr, 0x4c, 0xff), "0\n") << "bits 2, 3 and 6 have no attribute";
}

TEST(A8287Fields, ControlAttributesShowTheShadow) {
  EXPECT_EQ(Show(A8287_VSEL, 0xff, 0xa5), "5\n");
  EXPECT_EQ(Show(A8287_ODT, 0xff, 0xa5), "0\n");
  EXPECT_EQ(Show(A8287_ENB, 0x00, 0xa5), "1\n");
  EXPECT_EQ(Show(A8287_ILIMIT, 0xff, 0xa5), "0\n");
  EXPECT_EQ(Show(A8287_ENT, 0x00, 0xa5), "1\n");
  EXPECT_EQ(Show(A8287_INTERRUPTS, 0, 0), "TSD:0\nOCP:0\nVUV:0\n");
  EXPECT_EQ(Show(A8287_INTERRUPTS, 0xff, 0, {4, 0, 12}), "TSD:4\nOCP:0\nVUV:12\n");
}

// Whatever error the status read gave, here -ENXIO, the result is -5, that is -EIO, even for
// control attributes whose text needs no status bit.
TEST(A8287Fields, FailedStatusReadFailsEveryAttribute) {
  for (int attr = 0; attr < A8287_ATTRS; ++attr)
    EXPECT_EQ(Show(static_cast<a8287_attr>(attr), -ENXIO, 0x25), "error -5")
        << a8287_attrs[attr].name;
}

// 0x83 raises all three counters, 0x01 raises tsd again and 0x7c raises none. Negative values are
// failed reads: taken as bits, -1 would have raised all three.
TEST(A8287Fields, FaultWorkCountsTheFaultBits) {
  a8287_counters counters = {0, 0, 0};
  a8287_count_faults(&counters, 0x83);
  a8287_count_faults(&counters, 0x01);
  a8287_count_faults(&counters, 0x7c);
  a8287_count_faults(&counters, -EIO);
  a8287_count_faults(&counters, -1);
  EXPECT_EQ(counters.tsd, 2u);
  EXPECT_EQ(counters.ocp, 1u);
  EXPECT_EQ(counters.vuv, 1u);
}

}  // namespace
