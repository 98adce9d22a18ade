/*
 * Register tables, field rules, value texts and the FPGA sequence of the cpld
 * module. Built into the module and, unchanged, into the user-space tests.
 */
#ifdef __KERNEL__
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/stdarg.h>
#include <linux/string.h>
#else
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#endif

#include "cpld_fields.h"

#define ELEMENTS(a) (sizeof(a) / sizeof((a)[0]))

/* Registers: access pair, offset, cache, read mask, write mask. */
static struct cpld_register reg_fpga_ctrl = { &funcs, 0x00, 0, 0x07, 0x07 };
static struct cpld_register reg_fpga_cnfg_tx = { &funcs, 0x01, 0, 0x00, 0xff };
static struct cpld_register reg_fpga_cnfg_rx1 = { &funcs, 0x02, 0, 0x00, 0xff };
static struct cpld_register reg_fpga_cnfg_fec = { &funcs, 0x03, 0, 0x00, 0xff };
static struct cpld_register reg_fpga_done = { &funcs, 0x04, 0, 0x07, 0x07 };
static struct cpld_register reg_fpga_rset = { &funcs, 0x05, 0, 0x7f, 0x7f };
static struct cpld_register reg_options = { &funcs, 0x06, 0, 0x3f, 0x00 };
static struct cpld_register reg_tx = { &funcs, 0x07, 0, 0x7f, 0x4f };
static struct cpld_register reg_rx = { &funcs, 0x08, 0, 0x07, 0x03 };
static struct cpld_register reg_led1 = { &funcs, 0x09, 0, 0x00, 0xff };
static struct cpld_register reg_led2 = { &funcs, 0x0a, 0, 0x00, 0xff };
static struct cpld_register reg_misc1 = { &funcs, 0x0b, 0, 0xff, 0x3f };
static struct cpld_register reg_misc2 = { &funcs, 0x0c, 0, 0x3f, 0x3f };
static struct cpld_register reg_bpln_id = { &funcs, 0x0d, 0, 0x3f, 0x00 };
static struct cpld_register reg_bpln_ctrl = { &funcs, 0x0f, 0, 0x7f, 0x7f };
static struct cpld_register reg_bpln_ctrl_2 = { &funcs, 0x10, 0, 0x03, 0x03 };
static struct cpld_register reg_dc_ctrl = { &dc_funcs, 0xfe, 0, 0x03, 0x03 };
static struct cpld_register reg_dc_cnfg = { &dc_funcs, 0xff, 0, 0xff, 0xff };

struct cpld_register *const cpld_registers[] = {
	&reg_fpga_ctrl, &reg_fpga_cnfg_tx, &reg_fpga_cnfg_rx1, &reg_fpga_cnfg_fec,
	&reg_fpga_done, &reg_fpga_rset, &reg_options, &reg_tx, &reg_rx, &reg_led1,
	&reg_led2, &reg_misc1, &reg_misc2, &reg_bpln_id, &reg_bpln_ctrl,
	&reg_bpln_ctrl_2, &reg_dc_ctrl, &reg_dc_cnfg, NULL,
};

/* Fields: register, mask, shift. */
#define FIELD(name, reg, mask, shift) \
	static const struct cpld_field name = { &reg, mask, shift }

FIELD(fld_cpld_fpga_ctrl_tx, reg_fpga_ctrl, 0x01, 0);
FIELD(fld_cpld_fpga_ctrl_rx1, reg_fpga_ctrl, 0x02, 1);
FIELD(fld_cpld_fpga_ctrl_fec, reg_fpga_ctrl, 0x04, 2);
FIELD(fld_cpld_fpga_cnfg_tx, reg_fpga_cnfg_tx, 0xff, 0);
FIELD(fld_cpld_fpga_cnfg_rx1, reg_fpga_cnfg_rx1, 0xff, 0);
FIELD(fld_cpld_fpga_cnfg_fec, reg_fpga_cnfg_fec, 0xff, 0);
FIELD(fld_cpld_fpga_done_tx, reg_fpga_done, 0x01, 0);
FIELD(fld_cpld_fpga_done_rx1, reg_fpga_done, 0x02, 1);
FIELD(fld_cpld_fpga_done_fec, reg_fpga_done, 0x04, 2);
FIELD(fld_cpld_fpga_rset_tx, reg_fpga_rset, 0x01, 0);
FIELD(fld_cpld_fpga_rset_rx1, reg_fpga_rset, 0x02, 1);
FIELD(fld_cpld_fpga_rset_fec, reg_fpga_rset, 0x04, 2);
FIELD(fld_cpld_fpga_rset_fec_pll, reg_fpga_rset, 0x20, 5);
FIELD(fld_cpld_rset_gige0, reg_fpga_rset, 0x04, 2);
FIELD(fld_cpld_rset_gige1, reg_fpga_rset, 0x20, 5);
FIELD(fld_cpld_fpga_rset_dc, reg_fpga_rset, 0x40, 6);
FIELD(fld_cpld_fpga_rset_pci, reg_fpga_rset, 0x08, 3);
FIELD(fld_cpld_fpga_rset_srs, reg_fpga_rset, 0x10, 4);
FIELD(fld_cpld_options_sdram, reg_options, 0x07, 0);
FIELD(fld_cpld_options_flash, reg_options, 0x18, 3);
FIELD(fld_cpld_options_phy, reg_options, 0x20, 5);
FIELD(fld_cpld_tx_ifl_pwr_en, reg_tx, 0x01, 0);
FIELD(fld_cpld_tx_ifl_10m_en, reg_tx, 0x02, 1);
FIELD(fld_cpld_tx_ifl_pwr_sts, reg_tx, 0x10, 4);
FIELD(fld_cpld_tx_ap_pwr_sts, reg_tx, 0x20, 5);
FIELD(fld_cpld_tx_external_disable, reg_tx, 0x40, 6);
FIELD(fld_cpld_rx_ifl_pwr_sts, reg_rx, 0x04, 2);
FIELD(fld_cpld_rx_ifl_10m_en, reg_rx, 0x02, 1);
FIELD(fld_cpld_led1_1, reg_led1, 0x03, 0);
FIELD(fld_cpld_led1_2, reg_led1, 0x0c, 2);
FIELD(fld_cpld_led1_3, reg_led1, 0x30, 4);
FIELD(fld_cpld_led1_4, reg_led1, 0xc0, 6);
FIELD(fld_cpld_led2_1, reg_led2, 0x03, 0);
FIELD(fld_cpld_led2_2, reg_led2, 0x0c, 2);
FIELD(fld_cpld_led2_3, reg_led2, 0x30, 4);
FIELD(fld_cpld_led2_4, reg_led2, 0xc0, 6);
FIELD(fld_cpld_misc1_vin_level, reg_misc1, 0x01, 0);
FIELD(fld_cpld_misc1_flash_vpen, reg_misc1, 0x02, 1);
FIELD(fld_cpld_misc1_rs232_led, reg_misc1, 0x0c, 2);
FIELD(fld_cpld_misc1_10m_gps_en, reg_misc1, 0x10, 4);
FIELD(fld_cpld_misc1_rx1_pll_reset, reg_misc1, 0x10, 4);
FIELD(fld_cpld_misc1_tx_pll_reset, reg_misc1, 0x20, 5);
FIELD(fld_cpld_misc1_1_5_dc, reg_misc1, 0x40, 6);
FIELD(fld_cpld_misc1_2_5_dc, reg_misc1, 0x80, 7);
FIELD(fld_cpld_misc2_rx_a_pwr_en, reg_misc2, 0x01, 0);
FIELD(fld_cpld_misc2_rx_b_pwr_en, reg_misc2, 0x02, 1);
FIELD(fld_cpld_misc2_usb_pwr_en, reg_misc2, 0x04, 2);
FIELD(fld_cpld_misc2_rx_tx_pwr_en, reg_misc2, 0x08, 3);
FIELD(fld_cpld_misc2_tx_amps_en, reg_misc2, 0x10, 4);
FIELD(fld_cpld_misc2_ref_usb_pwr_en, reg_misc2, 0x20, 5);
FIELD(fld_cpld_bpln_ctrl_refclk_out_en, reg_bpln_ctrl, 0x01, 0);
FIELD(fld_cpld_bpln_ctrl_bp_refclk_en, reg_bpln_ctrl, 0x02, 1);
FIELD(fld_cpld_bpln_ctrl_sof_in_en, reg_bpln_ctrl, 0x04, 2);
FIELD(fld_cpld_bpln_ctrl_sof1_out_en, reg_bpln_ctrl, 0x08, 3);
FIELD(fld_cpld_bpln_ctrl_sof2_out_en, reg_bpln_ctrl, 0x10, 4);
FIELD(fld_cpld_bpln_ctrl_bp_sof_en, reg_bpln_ctrl, 0x20, 5);
FIELD(fld_cpld_bpln_ctrl_bp_i2c_en, reg_bpln_ctrl, 0x40, 6);
FIELD(fld_cpld_bpln_ctrl_pps_out_en, reg_bpln_ctrl_2, 0x01, 0);
FIELD(fld_cpld_bpln_ctrl_bp_pps_en, reg_bpln_ctrl_2, 0x02, 1);
FIELD(fld_cpld_bpln_id_slot, reg_bpln_id, 0x07, 0);
FIELD(fld_cpld_bpln_id_group, reg_bpln_id, 0x38, 3);
FIELD(fld_dc_ctrl, reg_dc_ctrl, 0x01, 0);
FIELD(fld_dc_cnfg, reg_dc_cnfg, 0xff, 0);
FIELD(fld_dc_done, reg_dc_ctrl, 0x02, 1);

uint32_t port_get(const struct cpld_field *field)
{
	struct cpld_register *reg = field->reg;
	uint32_t raw = reg->read_mask ? reg->ops->get(reg->offset) : reg->cache;
	uint32_t fresh = reg->read_mask & field->mask;

	reg->cache = (reg->cache & ~fresh) | (raw & fresh);
	return (reg->cache & field->mask) >> field->shift;
}

int port_put(const struct cpld_field *field, uint32_t value)
{
	struct cpld_register *reg = field->reg;
	uint32_t writable = reg->write_mask & field->mask;

	if (!writable)
		return -EINVAL;
	/* Other fields of the register keep what the hardware holds, not a stale cache. */
	if (reg->read_mask & ~field->mask) {
		uint32_t raw = reg->ops->get(reg->offset);

		reg->cache = (reg->cache & ~reg->read_mask) | (raw & reg->read_mask);
	}
	reg->cache = (reg->cache & ~writable) | ((value << field->shift) & writable);
	reg->ops->put(reg->offset, (uint8_t)reg->cache);
	return 0;
}

static int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return 99;
}

int common_proc_ston(const char *text, uint32_t *value)
{
	const char *p = text;
	unsigned int base = 10;
	uint64_t result = 0;

	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
		base = 16;
		p += 2;
	} else if (p[0] == '0') {
		base = 8;
		p += 1;
	}
	for (; *p != '\0' && *p != '\n'; p++) {
		unsigned int digit = (unsigned int)digit_value(*p);

		if (digit >= base)
			return -EINVAL;
		result = result * base + digit;
		if (result > 0xffffffffu)
			return -EINVAL;
	}
	*value = (uint32_t)result;
	return 0;
}

/* A bounded formatted print: the length of the text in page, never more than fits. */
static int common_proc_ntos(char *page, size_t size, const char *format, ...)
	__attribute__((format(printf, 3, 4)));

static int common_proc_ntos(char *page, size_t size, const char *format, ...)
{
	va_list args;
	int length;

	if (size == 0)
		return 0;
	va_start(args, format);
	length = vsnprintf(page, size, format, args);
	va_end(args);
	if (length < 0)
		return 0;
	return (size_t)length >= size ? (int)(size - 1) : length;
}

static const unsigned int SDRAM[8] = { 16, 32, 32, 64, 64, 128, 128, 256 };
static const unsigned int FLASH[8] = { 0, 32, 64, 96, 0, 0, 0, 0 };
static const unsigned int PHY[2] = { 0, 8 };

static unsigned int lookup(const unsigned int *table, size_t count, uint32_t index)
{
	return index < count ? table[index] : 0;
}

int proc_get_byte(char *page, size_t size, const struct cpld_field *field)
{
	return common_proc_ntos(page, size, "%u\n", (unsigned int)(port_get(field) & 0xff));
}

int proc_get_word(char *page, size_t size, const struct cpld_field *field)
{
	return common_proc_ntos(page, size, "%u\n", (unsigned int)(port_get(field) & 0xffff));
}

int proc_get_long(char *page, size_t size, const struct cpld_field *field)
{
	return common_proc_ntos(page, size, "%u\n", (unsigned int)port_get(field));
}

int proc_get_sdram(char *page, size_t size, const struct cpld_field *field)
{
	return common_proc_ntos(page, size, "%u Mbyte\n",
				lookup(SDRAM, ELEMENTS(SDRAM), port_get(field)));
}

int proc_get_flash(char *page, size_t size, const struct cpld_field *field)
{
	return common_proc_ntos(page, size, "%u Mbyte\n",
				lookup(FLASH, ELEMENTS(FLASH), port_get(field)));
}

int proc_get_phy(char *page, size_t size, const struct cpld_field *field)
{
	return common_proc_ntos(page, size, "%u\n", lookup(PHY, ELEMENTS(PHY), port_get(field)));
}

int proc_get_volts(char *page, size_t size, const struct cpld_field *field)
{
	return common_proc_ntos(page, size, "%u\n", port_get(field) == 1 ? 24u : 48u);
}

int proc_put_byte(const char *text, size_t count, const struct cpld_field *field)
{
	uint32_t value;
	int err = common_proc_ston(text, &value);

	if (!err)
		err = port_put(field, value);
	return err ? err : (int)count;
}

int proc_put_word(const char *text, size_t count, const struct cpld_field *field)
{
	return proc_put_byte(text, count, field);
}

int proc_put_long(const char *text, size_t count, const struct cpld_field *field)
{
	return proc_put_byte(text, count, field);
}

const struct cpld_proc_ops funcs_byte = { proc_get_byte, proc_put_byte };
const struct cpld_proc_ops funcs_led = { proc_get_byte, proc_put_byte };
const struct cpld_proc_ops funcs_sdram = { proc_get_sdram, NULL };
const struct cpld_proc_ops funcs_flash = { proc_get_flash, NULL };
const struct cpld_proc_ops funcs_phy = { proc_get_phy, NULL };
const struct cpld_proc_ops funcs_volts = { proc_get_volts, NULL };

const struct cpld_proc_entry proc_entries[] = {
	{ &funcs_byte, &fld_cpld_fpga_ctrl_tx, "fpga/tx/control" },
	{ &funcs_byte, &fld_cpld_fpga_ctrl_rx1, "fpga/rx1/control" },
	{ &funcs_byte, &fld_cpld_fpga_ctrl_fec, "fpga/fec/control" },
	{ &funcs_byte, &fld_cpld_fpga_cnfg_tx, "fpga/tx/config" },
	{ &funcs_byte, &fld_cpld_fpga_cnfg_rx1, "fpga/rx1/config" },
	{ &funcs_byte, &fld_cpld_fpga_cnfg_fec, "fpga/fec/config" },
	{ &funcs_byte, &fld_cpld_fpga_done_tx, "fpga/tx/done" },
	{ &funcs_byte, &fld_cpld_fpga_done_rx1, "fpga/rx1/done" },
	{ &funcs_byte, &fld_cpld_fpga_done_fec, "fpga/fec/done" },
	{ &funcs_byte, &fld_cpld_fpga_rset_tx, "fpga/tx/reset" },
	{ &funcs_byte, &fld_cpld_fpga_rset_rx1, "fpga/rx1/reset" },
	{ &funcs_byte, &fld_cpld_fpga_rset_fec, "fpga/fec/reset" },
	{ &funcs_byte, &fld_cpld_fpga_rset_fec_pll, "fpga/fec/pll/reset" },
	{ &funcs_byte, &fld_cpld_rset_gige0, "gige-0/reset" },
	{ &funcs_byte, &fld_cpld_rset_gige1, "gige-1/reset" },
	{ &funcs_byte, &fld_cpld_fpga_rset_dc, "fpga/dc/reset" },
	{ &funcs_byte, &fld_cpld_fpga_rset_pci, "fpga/pci/reset" },
	{ &funcs_byte, &fld_cpld_fpga_rset_srs, "fpga/reset_sel" },
	{ &funcs_sdram, &fld_cpld_options_sdram, "options/sdram" },
	{ &funcs_flash, &fld_cpld_options_flash, "options/flash" },
	{ &funcs_phy, &fld_cpld_options_phy, "options/phy" },
	{ &funcs_byte, &fld_cpld_tx_ifl_pwr_en, "tx/ifl-pwr-en" },
	{ &funcs_byte, &fld_cpld_tx_ifl_10m_en, "tx/ifl-10m-en" },
	{ &funcs_byte, &fld_cpld_tx_ifl_pwr_sts, "tx/ifl-pwr-sts" },
	{ &funcs_byte, &fld_cpld_tx_ap_pwr_sts, "tx/ap-pwr-sts" },
	{ &funcs_byte, &fld_cpld_tx_external_disable, "tx/external-disable" },
	{ &funcs_byte, &fld_cpld_rx_ifl_pwr_sts, "rx/ifl-pwr-en" },
	{ &funcs_byte, &fld_cpld_rx_ifl_10m_en, "rx/ifl-10m-en" },
	{ &funcs_led, &fld_cpld_led1_1, "led/front/status" },
	{ &funcs_led, &fld_cpld_led1_2, "led/front/network" },
	{ &funcs_led, &fld_cpld_led1_3, "led/front/tx" },
	{ &funcs_led, &fld_cpld_led1_4, "led/front/rx1" },
	{ &funcs_led, &fld_cpld_led2_1, "led/front/crypto" },
	{ &funcs_led, &fld_cpld_led2_2, "led/front/fan" },
	{ &funcs_led, &fld_cpld_led2_3, "led/front/temperature" },
	{ &funcs_led, &fld_cpld_led2_1, "led/back/rx" },
	{ &funcs_led, &fld_cpld_led2_2, "led/back/tx" },
	{ &funcs_led, &fld_cpld_led2_3, "led/back/status" },
	{ &funcs_led, &fld_cpld_led2_4, "led/back/display" },
	{ &funcs_volts, &fld_cpld_misc1_vin_level, "misc1/vin-level" },
	{ &funcs_byte, &fld_cpld_misc1_flash_vpen, "misc1/flash-vpen" },
	{ &funcs_byte, &fld_cpld_misc1_rs232_led, "misc1/rs232-led" },
	{ &funcs_byte, &fld_cpld_misc1_10m_gps_en, "misc1/10m-gps-en" },
	{ &funcs_byte, &fld_cpld_misc1_rx1_pll_reset, "misc1/rx1-pll/reset" },
	{ &funcs_byte, &fld_cpld_misc1_tx_pll_reset, "misc1/tx-pll/reset" },
	{ &funcs_byte, &fld_cpld_misc1_1_5_dc, "misc1/pwr-on/1.5dc" },
	{ &funcs_byte, &fld_cpld_misc1_2_5_dc, "misc1/pwr-on/2.5dc" },
	{ &funcs_byte, &fld_cpld_misc2_rx_a_pwr_en, "misc2/rx-adc-a-pwr-en" },
	{ &funcs_byte, &fld_cpld_misc2_rx_b_pwr_en, "misc2/rx-adc-b-pwr-en" },
	{ &funcs_byte, &fld_cpld_misc2_usb_pwr_en, "misc2/usb-pwr-en" },
	{ &funcs_byte, &fld_cpld_misc2_rx_tx_pwr_en, "misc2/rx-tx-pwr-en" },
	{ &funcs_byte, &fld_cpld_misc2_tx_amps_en, "misc2/tx-amps-en" },
	{ &funcs_byte, &fld_cpld_misc2_ref_usb_pwr_en, "misc2/ref-usb-pwr-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_refclk_out_en, "backplane/refclk-out-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_bp_refclk_en, "backplane/bp-refclk-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_sof_in_en, "backplane/sof-in-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_sof1_out_en, "backplane/sof1-out-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_sof2_out_en, "backplane/sof2-out-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_bp_sof_en, "backplane/bp-sof-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_bp_i2c_en, "backplane/bp-i2c-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_pps_out_en, "backplane/pps-out-en" },
	{ &funcs_byte, &fld_cpld_bpln_ctrl_bp_pps_en, "backplane/bp-pps-en" },
	{ &funcs_byte, &fld_cpld_bpln_id_slot, "backplane/slot-id" },
	{ &funcs_byte, &fld_cpld_bpln_id_group, "backplane/group-id" },
	{ NULL, NULL, NULL },
};

unsigned int cpld_proc_mode(const struct cpld_proc_entry *row)
{
	return (row->ops->get ? 0444u : 0u) | (row->ops->put ? 0220u : 0u);
}

int cpld_path_split(const char *path, char *buf, const char *parts[CPLD_PATH_PARTS])
{
	static const char prefix[] = "/proc/cpld/";
	size_t length = strlen(path);
	int count = 0;
	char *p;

	if (sizeof(prefix) + length > CPLD_PATH_MAX)
		return -ENAMETOOLONG;
	memcpy(buf, prefix, sizeof(prefix) - 1);
	memcpy(buf + sizeof(prefix) - 1, path, length + 1);

	for (p = buf; *p != '\0';) {
		char *start;

		while (*p == '/')
			*p++ = '\0';
		if (*p == '\0')
			break;
		start = p;
		while (*p != '\0' && *p != '/')
			p++;
		if (count == CPLD_PATH_PARTS)
			return -ENOMEM;
		parts[count++] = start;
	}
	/* The first component is "proc": the walk starts at the proc root. */
	for (int i = 1; i < count; i++)
		parts[i - 1] = parts[i];
	return count - 1;
}

const struct cpld_fpga_port cpld_port_flds[CPLD_FPGA_PORTS] = {
	{ &fld_cpld_fpga_ctrl_tx, &fld_cpld_fpga_cnfg_tx, &fld_cpld_fpga_done_tx,
	  &fld_cpld_fpga_rset_tx },
	{ &fld_cpld_fpga_ctrl_rx1, &fld_cpld_fpga_cnfg_rx1, &fld_cpld_fpga_done_rx1,
	  &fld_cpld_fpga_rset_rx1 },
	{ &fld_cpld_fpga_ctrl_fec, &fld_cpld_fpga_cnfg_fec, &fld_cpld_fpga_done_fec,
	  &fld_cpld_fpga_rset_fec },
	{ &fld_dc_ctrl, &fld_dc_cnfg, &fld_dc_done, &fld_cpld_fpga_rset_dc },
};

void cpld_fpga_start(const struct cpld_fpga_port *port)
{
	port_put(port->control, 1);
	cpld_delay_us(4);
	port_put(port->control, 0);
	cpld_delay_us(1);
}

void cpld_fpga_write(const struct cpld_fpga_port *port, const uint8_t *bytes, size_t count)
{
	for (size_t i = 0; i < count; i++)
		port_put(port->config, bytes[i]);
}

int cpld_fpga_finish(const struct cpld_fpga_port *port)
{
	cpld_delay_us(1);
	if (port_get(port->done) != 1)
		return -ENODEV;
	port_put(port->reset, 1);
	cpld_delay_us(1);
	port_put(port->reset, 0);
	cpld_delay_us(1);
	return 0;
}
