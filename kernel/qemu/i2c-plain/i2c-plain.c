// SPDX-License-Identifier: GPL-2.0
/*
 * i2c-plain, for the kernel-module tests only: an SMBus adapter of no class, as a board's
 * own bus adapter may be, with one chip at 0x08 that takes quick commands, send-byte and
 * write-byte-data transfers and answers a receive-byte with the module parameter status.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/slab.h>

#define PLAIN_CHIP 0x08

static ushort status;
module_param(status, ushort, 0644);

static struct i2c_adapter *plain_adapter;

static s32 plain_xfer(struct i2c_adapter *adapter, u16 addr, unsigned short flags,
		      char read_write, u8 command, int size, union i2c_smbus_data *data)
{
	if (addr != PLAIN_CHIP)
		return -ENXIO;
	switch (size) {
	case I2C_SMBUS_QUICK:
		return 0;
	case I2C_SMBUS_BYTE:
		if (read_write == I2C_SMBUS_READ)
			data->byte = (u8)status;
		return 0;
	case I2C_SMBUS_BYTE_DATA:
		return read_write == I2C_SMBUS_WRITE ? 0 : -EOPNOTSUPP;
	default:
		return -EOPNOTSUPP;
	}
}

static u32 plain_functionality(struct i2c_adapter *adapter)
{
	return I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE_DATA;
}

static const struct i2c_algorithm plain_algorithm = {
	.smbus_xfer = plain_xfer,
	.functionality = plain_functionality,
};

static int __init plain_init(void)
{
	int err;

	plain_adapter = kzalloc(sizeof(*plain_adapter), GFP_KERNEL);
	if (!plain_adapter)
		return -ENOMEM;
	plain_adapter->owner = THIS_MODULE;
	plain_adapter->class = 0;
	plain_adapter->algo = &plain_algorithm;
	strscpy(plain_adapter->name, "plain SMBus adapter", sizeof(plain_adapter->name));
	err = i2c_add_adapter(plain_adapter);
	if (err)
		kfree(plain_adapter);
	return err;
}

static void __exit plain_exit(void)
{
	i2c_del_adapter(plain_adapter);
	kfree(plain_adapter);
}

module_init(plain_init);
module_exit(plain_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("SMBus adapter of no class for the kernel-module tests");
