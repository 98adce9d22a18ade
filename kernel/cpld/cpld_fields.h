/*
 * The CPLD's registers and bit fields, the /proc/cpld tree that shows them and the
 * FPGA configuration sequence over them.
 *
 * Shared by the cpld module and its user-space tests: everything here works on the
 * register caches and reaches the hardware only through the two access pairs `funcs`
 * (main window) and `dc_funcs` (dc window) and the busy wait `cpld_delay_us`, which
 * the module defines over its mapped windows and a test over a register file. None
 * of it locks: the caller serialises every call that touches a register.
 */
#ifndef KERNEL_CPLD_CPLD_FIELDS_H
#define KERNEL_CPLD_CPLD_FIELDS_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One register window: read and write the byte at an offset. */
struct cpld_port_ops {
	uint8_t (*get)(uint32_t offset);
	void (*put)(uint32_t offset, uint8_t value);
};

extern const struct cpld_port_ops funcs;    /* main window */
extern const struct cpld_port_ops dc_funcs; /* dc window */
void cpld_delay_us(unsigned int us);

/*
 * A register and its cache. The read mask names the bits a hardware read refreshes
 * (0: write-only, answered from the cache), the write mask the bits a write may
 * change (0: read-only, never written).
 */
struct cpld_register {
	const struct cpld_port_ops *ops;
	uint32_t offset;
	uint32_t cache;
	uint32_t read_mask;
	uint32_t write_mask;
};

/* A bit field of a register: its value is (register & mask) >> shift. */
struct cpld_field {
	struct cpld_register *reg;
	uint32_t mask;
	uint32_t shift;
};

/* Every register of the module, ended by NULL (their caches are 0 at load). */
extern struct cpld_register *const cpld_registers[];

/*
 * Reads a field: the field's readable bits come from the hardware into the cache,
 * the rest from the cache.
 */
uint32_t port_get(const struct cpld_field *field);

/*
 * Writes a field and then the whole cached register. The other readable bits of the
 * register are refreshed from the hardware first, so the write keeps the other
 * fields as the hardware has them; a write-only register is composed in the cache.
 * Returns -EINVAL, writing nothing, when none of the field's bits is writable.
 */
int port_put(const struct cpld_field *field, uint32_t value);

/*
 * Parses a value text (terminated): decimal, "0" and octal digits or "0x"/"0X" and
 * hexadecimal digits, ending at the terminator or a line feed; no digits read as 0.
 * Returns -EINVAL for anything else and for a value beyond 32 bits.
 */
int common_proc_ston(const char *text, uint32_t *value);

/* Value format of a /proc entry: get writes the text (its length is returned),
 * put parses a written text and sets the field (count or a negative error). */
struct cpld_proc_ops {
	int (*get)(char *page, size_t size, const struct cpld_field *field);
	int (*put)(const char *text, size_t count, const struct cpld_field *field);
};

extern const struct cpld_proc_ops funcs_byte, funcs_led, funcs_sdram, funcs_flash,
	funcs_phy, funcs_volts;

int proc_get_byte(char *page, size_t size, const struct cpld_field *field);
int proc_get_word(char *page, size_t size, const struct cpld_field *field);
int proc_get_long(char *page, size_t size, const struct cpld_field *field);
int proc_get_sdram(char *page, size_t size, const struct cpld_field *field);
int proc_get_flash(char *page, size_t size, const struct cpld_field *field);
int proc_get_phy(char *page, size_t size, const struct cpld_field *field);
int proc_get_volts(char *page, size_t size, const struct cpld_field *field);
int proc_put_byte(const char *text, size_t count, const struct cpld_field *field);
int proc_put_word(const char *text, size_t count, const struct cpld_field *field);
int proc_put_long(const char *text, size_t count, const struct cpld_field *field);

/* One file of /proc/cpld; proc_entries ends with a row whose ops is NULL. */
struct cpld_proc_entry {
	const struct cpld_proc_ops *ops;
	const struct cpld_field *field;
	const char *path; /* relative to /proc/cpld */
};

extern const struct cpld_proc_entry proc_entries[];

/* The entry's file mode: 0444 with a read function, 0220 more with a write one. */
unsigned int cpld_proc_mode(const struct cpld_proc_entry *row);

#define CPLD_PATH_MAX 128 /* "/proc/cpld/" and the row's path, terminator included */
#define CPLD_PATH_PARTS 16

/*
 * Splits "/proc/cpld/" + the row's path at every '/' into buf (CPLD_PATH_MAX bytes)
 * and drops the leading "proc": parts[] gets the components to walk from the proc
 * root, "cpld" first. Returns their number, -ENAMETOOLONG for a path that does not
 * fit, -ENOMEM for more than CPLD_PATH_PARTS components.
 */
int cpld_path_split(const char *path, char *buf, const char *parts[CPLD_PATH_PARTS]);

/* The four fields through which one FPGA is configured. */
struct cpld_fpga_port {
	const struct cpld_field *control;
	const struct cpld_field *config;
	const struct cpld_field *done;
	const struct cpld_field *reset;
};

#define CPLD_FPGA_PORTS 4 /* minors 0 transmit, 1 receive, 2 FEC, 3 dc */
extern const struct cpld_fpga_port cpld_port_flds[CPLD_FPGA_PORTS];

/* Pulses the program line: control 1, 4 us, control 0, 1 us. */
void cpld_fpga_start(const struct cpld_fpga_port *port);

/* Writes each configuration byte, in order, as one register write. */
void cpld_fpga_write(const struct cpld_fpga_port *port, const uint8_t *bytes, size_t count);

/* After the image: 0 and a reset pulse when the FPGA reports done, else -ENODEV. */
int cpld_fpga_finish(const struct cpld_fpga_port *port);

#ifdef __cplusplus
}
#endif

#endif
