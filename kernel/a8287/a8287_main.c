// SPDX-License-Identifier: GPL-2.0
/*
 * a8287: the A8287 LNB supply regulator at I2C address 0x08. The driver is offered
 * every adapter, whatever its class, the ones there at load and those added later; on
 * each with the SMBus functions it needs it probes 0x08 and gives a device found there
 * sysfs attributes that set its control byte (one SMBus send-byte) and show its status
 * byte (one SMBus receive-byte per attribute read) and the fault-interrupt counts.
 */
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/notifier.h>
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
	.driver = {
		.name = "a8287",
	},
	.probe_new = a8287_probe,
	.remove = a8287_remove,
	.id_table = a8287_id,
};

/*
 * Offers the driver one adapter (data: the adapter number to take, or null for any).
 * There is no chip identification: a device answering at 0x08 of an adapter with the
 * SMBus functions is the regulator. The I2C core's own detection takes only adapters of
 * the driver's class; this one takes every adapter, as the core of old offered it each.
 * It runs under the core's lock (i2c_for_each_dev), as that detection does, so the client
 * goes on the driver's list of detected clients: the core removes those with their
 * adapter, and every one with the driver.
 */
static int a8287_attach_adapter(struct device *dev, void *data)
{
	struct i2c_adapter *adapter = i2c_verify_adapter(dev);
	const int *only = data;
	struct i2c_board_info info = { I2C_BOARD_INFO("a8287", 0) };
	struct i2c_client *client;

	if (!adapter || (only && adapter->nr != *only) || !a8287_functional(adapter))
		return 0;
	client = i2c_new_scanned_device(adapter, &info, normal_i2c, NULL);
	if (!IS_ERR(client))
		list_add_tail(&client->detected, &a8287_driver.clients);
	return 0;
}

/* An adapter added after the load is offered from the driver's work queue. */
struct a8287_scan {
	struct work_struct work;
	int nr;
};

static struct workqueue_struct *a8287_scans;

static void a8287_scan_work(struct work_struct *work)
{
	struct a8287_scan *scan = container_of(work, struct a8287_scan, work);

	i2c_for_each_dev(&scan->nr, a8287_attach_adapter);
	kfree(scan);
}

static int a8287_bus_event(struct notifier_block *block, unsigned long action, void *data)
{
	struct i2c_adapter *adapter = i2c_verify_adapter(data);
	struct a8287_scan *scan;

	if (action != BUS_NOTIFY_ADD_DEVICE || !adapter)
		return NOTIFY_DONE;
	scan = kzalloc(sizeof(*scan), GFP_KERNEL);
	if (!scan)
		return NOTIFY_DONE;
	scan->nr = adapter->nr;
	INIT_WORK(&scan->work, a8287_scan_work);
	queue_work(a8287_scans, &scan->work);
	return NOTIFY_OK;
}

static struct notifier_block a8287_bus_notifier = {
	.notifier_call = a8287_bus_event,
};

static int __init a8287_init(void)
{
	int err, i;

	for (i = 0; i < A8287_ATTRS; i++) {
		struct device_attribute *attr = &a8287_dev_attrs[i];

		attr->attr.name = a8287_attrs[i].name;
		attr->attr.mode = a8287_attrs[i].mode;
		attr->show = a8287_show;
		attr->store = (a8287_attrs[i].mode & 0200) ? a8287_store : NULL;
	}
	printk(KERN_NOTICE "Initializing I2C client driver for a8278\n");
	a8287_scans = alloc_ordered_workqueue("a8287", 0);
	if (!a8287_scans)
		return -ENOMEM;
	err = i2c_add_driver(&a8287_driver);
	if (err)
		goto no_driver;
	/* The notifier first, so that no adapter added meanwhile is missed. */
	err = bus_register_notifier(&i2c_bus_type, &a8287_bus_notifier);
	if (err)
		goto no_notifier;
	i2c_for_each_dev(NULL, a8287_attach_adapter);
	return 0;

no_notifier:
	i2c_del_driver(&a8287_driver);
no_driver:
	destroy_workqueue(a8287_scans);
	return err;
}

static void __exit a8287_exit(void)
{
	bus_unregister_notifier(&i2c_bus_type, &a8287_bus_notifier);
	destroy_workqueue(a8287_scans); /* runs the scans still queued */
	i2c_del_driver(&a8287_driver);
}

module_init(a8287_init);
module_exit(a8287_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("a8287 driver");
