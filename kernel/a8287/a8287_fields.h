/*
 * The A8287 LNB supply regulator's control and status bytes and the sysfs attributes
 * that show and set them.
 *
 * Shared by the a8287 module and its user-space tests: the attribute table, the texts
 * an attribute reads, the control byte a write makes and the fault counting. The bus
 * transfers and the locking stay in the module.
 */
#ifndef KERNEL_A8287_A8287_FIELDS_H
#define KERNEL_A8287_A8287_FIELDS_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The attributes, in the order they are created. */
enum a8287_attr {
	A8287_TSD,
	A8287_OCP,
	A8287_PNG,
	A8287_DIS,
	A8287_VUV,
	A8287_INTERRUPTS,
	A8287_VSEL,
	A8287_ODT,
	A8287_ENB,
	A8287_ILIMIT,
	A8287_ENT,
	A8287_ATTRS
};

enum a8287_kind { A8287_STATUS_BIT, A8287_COUNTERS, A8287_CONTROL_BITS };

struct a8287_attr_desc {
	const char *name;
	unsigned int mode;
	enum a8287_kind kind;
	uint8_t mask; /* its bits in the status or the control byte */
};

extern const struct a8287_attr_desc a8287_attrs[A8287_ATTRS];

/* Control byte bit set by initialisation: the output enable. */
#define A8287_CONTROL_ENB 0x20

/* Faults counted from the status byte, one per interrupt whose status shows them. */
struct a8287_counters {
	unsigned int tsd;
	unsigned int ocp;
	unsigned int vuv;
};

/*
 * The text an attribute reads into buf (size bytes), given the status read that
 * precedes every attribute read (negative when it failed), the control shadow and
 * the counters. Returns the text's length, or -EIO when the status read failed.
 */
int a8287_show_text(enum a8287_attr attr, int status, uint8_t shadow,
		    const struct a8287_counters *counters, char *buf, size_t size);

/*
 * The control byte that writing value to a control attribute sends: vsel replaces
 * bits 0-3 (-EINVAL above 15), a one-bit attribute is set by any non-zero value and
 * cleared by 0. The other bits are the shadow's. -EINVAL for an attribute that is
 * not a control attribute.
 */
int a8287_control_byte(enum a8287_attr attr, unsigned int value, uint8_t shadow,
		       uint8_t *control);

/* Adds the fault bits of a status byte to the counters; a failed read adds nothing. */
void a8287_count_faults(struct a8287_counters *counters, int status);

#ifdef __cplusplus
}
#endif

#endif
