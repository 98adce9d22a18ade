// SPDX-License-Identifier: GPL-2.0
/*
 * a8287: the A8287 LNB supply regulator at I2C address 0x08. The driver detects it
 * on hardware-monitoring adapters and gives the device sysfs attributes that set its
 * control byte (one SMBus send-byte) and show its status byte (one SMBus
 * receive-byte per attribute read) and the fault-interrupt counts.
 */
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/workqueue.h>

#include "a8287_fields.h"

#define A8287_IRQ 19
#define A8287_FUNCTIONALITY \
	(I2C_FUNC_SMBUS_READ_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE_DATA)

static int use_irq;
module_param(use_irq, int, 0444);

struct a8287_data {
	struct i2c_client *client;
	struct mutex lock; /* the shadow and the control byte sent from it */
	u8 data;           /* shadow of the control byte */
	int irq;
	bool irq_requested;
	struct work_struct work;
};

/* Fault counts of every device; written by the fault work, read by attributes. */
static struct a8287_counters a8287_counts;
static DEFINE_MUTEX(a8287_count_lock);

static struct device_attribute a8287_dev_attrs[A8287_ATTRS];

static enum a8287_attr attr_index(const struct device_attribute *attr)
{
	return (enum a8287_attr)(attr - a8287_dev_attrs);
}

static ssize_t a8287_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct a8287_data *data = i2c_get_clientdata(to_i2c_client(dev));
	struct a8287_counters counts;
	int status = i2c_smbus_read_byte(data->client);
	u8 shadow;

	mutex_lock(&a8287_count_lock);
	counts = a8287_counts;
	mutex_unlock(&a8287_count_lock);
	mutex_lock(&data->lock);
	shadow = data->data;
	mutex_unlock(&data->lock);
	return a8287_show_text(attr_index(attr), status, shadow, &counts, buf, PAGE_SIZE);
}

static ssize_t a8287_store(struct device *dev, struct device_attribute *attr,
			   const char *buf, size_t count)
{
	struct a8287_data *data = i2c_get_clientdata(to_i2c_client(dev));
	unsigned int value;
	u8 control;
	int err;

	if (kstrtouint(buf, 0, &value))
		return -EINVAL;
	mutex_lock(&data->lock);
	err = a8287_control_byte(attr_index(attr), value, data->data, &control);
	if (!err) {
		if (i2c_smbus_write_byte(data->client, control) < 0)
			err = -EIO;
		else
			data->data = control;
	}
	mutex_unlock(&data->lock);
	return err ? err : count;
}

static irqreturn_t a8287_irq(int irq, void *dev_id)
{
	struct a8287_data *data = dev_id;

	disable_irq_nosync(irq);
	schedule_work(&data->work);
	return IRQ_HANDLED;
}

static void a8287_work(struct work_struct *work)
{
	struct a8287_data *data = container_of(work, struct a8287_data, work);
	int status = i2c_smbus_read_byte(data->client);

	mutex_lock(&a8287_count_lock);
	a8287_count_faults(&a8287_counts, status);
	mutex_unlock(&a8287_count_lock);
	enable_irq(data->irq);
}

/* Sends the enable bit; the shadow follows when the device took it. */
static void a8287_init_client(struct a8287_data *data)
{
	if (i2c_smbus_write_byte(data->client, A8287_CONTROL_ENB) < 0) {
		printk(KERN_ERR "%s: failed to enable output, irq will be disabled\n",
		       __func__);
		use_irq = 0;
	} else {
		data->data = A8287_CONTROL_ENB;
	}
	udelay(20);
}

static bool a8287_functional(struct i2c_adapter *adapter)
{
	return i2c_check_functionality(adapter, A8287_FUNCTIONALITY);
}

/* There is no chip identification: an answering address 0x08 is the regulator. */
static int a8287_detect(struct i2c_client *client, struct i2c_board_info *info)
{
	if (!a8287_functional(client->adapter))
		return -ENODEV;
	strscpy(info->type, "a8287", I2C_NAME_SIZE);
	return 0;
}

static int a8287_probe(struct i2c_client *client)
{
	struct a8287_data *data;
	int err, i;

	if (!a8287_functional(client->adapter))
		return -ENODEV;
	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->client = client;
	mutex_init(&data->lock);
	data->irq = A8287_IRQ;
	i2c_set_clientdata(client, data);

	a8287_init_client(data);

	if (use_irq) {
		INIT_WORK(&data->work, a8287_work);
		err = request_irq(data->irq, a8287_irq, 0, "a8287", data);
		if (err) {
			printk(KERN_ERR "failed to request irq %d\n", A8287_IRQ);
			kfree(data);
			return err;
		}
		data->irq_requested = true;
	}

	/* An attribute that cannot be made is left out; the others still work. */
	for (i = 0; i < A8287_ATTRS; i++)
		if (device_create_file(&client->dev, &a8287_dev_attrs[i]))
			dev_dbg(&client->dev, "no attribute %s\n", a8287_attrs[i].name);
	return 0;
}

static void a8287_remove(struct i2c_client *client)
{
	struct a8287_data *data = i2c_get_clientdata(client);
	int i;

	for (i = 0; i < A8287_ATTRS; i++)
		device_remove_file(&client->dev, &a8287_dev_attrs[i]);
	if (data->irq_requested) {
		/* No handler may queue the work, nor the work re-enable a freed line. */
		disable_irq(data->irq);
		cancel_work_sync(&data->work);
		free_irq(data->irq, data);
	}
	kfree(data);
}

static const unsigned short normal_i2c[] = { 0x08, I2C_CLIENT_END };

static const struct i2c_device_id a8287_id[] = {
	{ "a8287", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, a8287_id);

static struct i2c_driver a8287_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = "a8287",
	},
	.probe_new = a8287_probe,
	.remove = a8287_remove,
	.id_table = a8287_id,
	.detect = a8287_detect,
	.address_list = normal_i2c,
};

static int __init a8287_init(void)
{
	int i;

	for (i = 0; i < A8287_ATTRS; i++) {
		struct device_attribute *attr = &a8287_dev_attrs[i];

		attr->attr.name = a8287_attrs[i].name;
		attr->attr.mode = a8287_attrs[i].mode;
		attr->show = a8287_show;
		attr->store = (a8287_attrs[i].mode & 0200) ? a8287_store : NULL;
	}
	printk(KERN_NOTICE "Initializing I2C client driver for a8278\n");
	return i2c_add_driver(&a8287_driver);
}

static void __exit a8287_exit(void)
{
	i2c_del_driver(&a8287_driver);
}

module_init(a8287_init);
module_exit(a8287_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("a8287 driver");
