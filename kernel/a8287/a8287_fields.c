/*
 * Attribute table and rules of the a8287 module. Built into the module and,
 * unchanged, into the user-space tests.
 */
#ifdef __KERNEL__
#include <linux/errno.h>
#include <linux/kernel.h>
#else
#include <errno.h>
#include <stdio.h>
#endif

#include "a8287_fields.h"

#define STATUS_TSD 0x01
#define STATUS_OCP 0x02
#define STATUS_VUV 0x80

/* Indexed by enum a8287_attr; the designated initialisers tie each row to its attribute whatever
   the order here. The mask of 0 for interrupts is not used, since that row prints counters instead
   of bits. */
const struct a8287_attr_desc a8287_attrs[A8287_ATTRS] = {
	[A8287_TSD] = { "tsd", 0444, A8287_STATUS_BIT, STATUS_TSD },
	[A8287_OCP] = { "ocp", 0444, A8287_STATUS_BIT, STATUS_OCP },
	[A8287_PNG] = { "png", 0444, A8287_STATUS_BIT, 0x10 },
	[A8287_DIS] = { "dis", 0444, A8287_STATUS_BIT, 0x20 },
	[A8287_VUV] = { "vuv", 0444, A8287_STATUS_BIT, STATUS_VUV },
	[A8287_INTERRUPTS] = { "interrupts", 0444, A8287_COUNTERS, 0 },
	[A8287_VSEL] = { "vsel", 0644, A8287_CONTROL_BITS, 0x0f },
	[A8287_ODT] = { "odt", 0644, A8287_CONTROL_BITS, 0x10 },
	[A8287_ENB] = { "enb", 0644, A8287_CONTROL_BITS, A8287_CONTROL_ENB },
	[A8287_ILIMIT] = { "ilimit", 0644, A8287_CONTROL_BITS, 0x40 },
	[A8287_ENT] = { "ent", 0644, A8287_CONTROL_BITS, 0x80 },
};

/* The value of the bits of mask in byte, shifted down to bit 0. */
static int bits_of(uint8_t byte, uint8_t mask)
{
	int value = byte & mask;

	/* The mask must have a bit set, or the loop would not end. Byte 0x30 with mask 0x10 leaves
	   0x10, which four shifts bring down to 1. */
	while (!(mask & 1)) {
		mask >>= 1;
		value >>= 1;
	}
	return value;
}

static int bounded(int length, size_t size)
{
	/* snprintf returns the length the whole text needs, which may exceed the buffer: 7 for a size
	   of 4 becomes 3, the characters really stored before the terminator. An error or an empty
	   buffer counts as 0. */
	if (length < 0 || size == 0)
		return 0;
	return (size_t)length >= size ? (int)(size - 1) : length;
}

int a8287_show_text(enum a8287_attr attr, int status, uint8_t shadow,
		    const struct a8287_counters *counters, char *buf, size_t size)
{
	const struct a8287_attr_desc *desc = &a8287_attrs[attr];

	/* A failed status read fails every attribute, even the control bits that come from shadow. */
	if (status < 0)
		return -EIO;
	switch (desc->kind) {
	case A8287_STATUS_BIT:
		return bounded(snprintf(buf, size, "%d\n", bits_of((uint8_t)status, desc->mask)),
			       size);
	case A8287_CONTROL_BITS:
		return bounded(snprintf(buf, size, "%d\n", bits_of(shadow, desc->mask)), size);
	case A8287_COUNTERS:
	default:
		return bounded(snprintf(buf, size, "TSD:%d\nOCP:%d\nVUV:%d\n",
					(int)counters->tsd, (int)counters->ocp,
					(int)counters->vuv),
			       size);
	}
}

int a8287_control_byte(enum a8287_attr attr, unsigned int value, uint8_t shadow,
		       uint8_t *control)
{
	const struct a8287_attr_desc *desc = &a8287_attrs[attr];

	if (desc->kind != A8287_CONTROL_BITS)
		return -EINVAL;
	/* vsel carries a number in the low four bits, so shadow 0x35 with value 9 gives 0x39. The
	   other controls are switches that any nonzero value turns on. */
	if (attr == A8287_VSEL) {
		if (value > 15)
			return -EINVAL;
		*control = (uint8_t)((shadow & 0xf0) | value);
	} else {
		*control = value ? (uint8_t)(shadow | desc->mask) : (uint8_t)(shadow & ~desc->mask);
	}
	return 0;
}

void a8287_count_faults(struct a8287_counters *counters, int status)
{
	/* A negative status is an error code, whose bits would otherwise be counted as faults. */
	if (status < 0)
		return;
	counters->tsd += (status & STATUS_TSD) ? 1 : 0;
	counters->ocp += (status & STATUS_OCP) ? 1 : 0;
	counters->vuv += (status & STATUS_VUV) ? 1 : 0;
}
