// SPDX-License-Identifier: GPL-2.0
/*
 * cpld: the board's CPLD control and status registers as /proc/cpld one-value files,
 * and the "cpld" character device through which the FPGAs are configured (one minor
 * per FPGA: open pulses its program line, write streams the image, close tells
 * whether the FPGA reports done).
 *
 * The register tables and rules live in cpld_fields.c; this file maps the two
 * register windows and wires the tables to the character device and to /proc.
 */
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/poll.h>
#include <linux/proc_fs.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#include "cpld_fields.h"

// Maps two byte-wide register windows and exposes them in two ways: FPGA images go in through the
// character device, single values through /proc/cpld. Both paths end in the accessor tables funcs
// and dc_funcs, which the field code calls with offsets relative to a window. Loading maps the
// windows, registers the device and then builds the /proc tree, since each step relies on the ones
// before it. cpld_lock covers register work, while cpld_open_lock and cpld_s_count keep the device
// to one holder; the two locks are never nested.
#define NAME "cpld"
#define CPLD_BASE_DEFAULT 0x5c000000UL
#define CPLD_DC_BASE_DEFAULT 0x5e000000UL
#define CPLD_WINDOW_SIZE 22
#define CPLD_DC_WINDOW_SIZE 256
#define CPLD_TEXT_SIZE 32      /* the longest value text is "256 Mbyte\n" */
#define CPLD_WRITE_MAX 63      /* a value text is a few characters */
#define CPLD_PROC_DIRS 32

static int major = 232;
module_param(major, int, 0444);
MODULE_PARM_DESC(major, "Major (default: 232)");

static unsigned long base_address;
module_param(base_address, ulong, 0444);
MODULE_PARM_DESC(base_address, "Physical address of the register window (default: 0x5c000000)");

static unsigned long dc_base_address;
module_param(dc_base_address, ulong, 0444);
MODULE_PARM_DESC(dc_base_address,
		 "Physical address of the dc register window (default: 0x5e000000)");

static void __iomem *base_pointer;
static void __iomem *dc_base_pointer;

/* Serialises every register access and cache update. */
static DEFINE_MUTEX(cpld_lock);

/* The character device has one holder at a time; openers wait on cpld_queue. */
static DEFINE_MUTEX(cpld_open_lock);
static DECLARE_WAIT_QUEUE_HEAD(cpld_queue);
// Holders of the device, 0 or 1. It changes under cpld_open_lock, but the wait condition in
// cpld_open reads it without the lock.
static int cpld_s_count;
static bool cpld_checked; /* the holder's done check has run (under cpld_lock) */

static u8 cpld_port_get(u32 offset)
{
	return readb(base_pointer + offset);
}

static void cpld_port_put(u32 offset, u8 value)
{
	writeb(value, base_pointer + offset);
}

static u8 dc_port_get(u32 offset)
{
	return readb(dc_base_pointer + offset);
}

static void dc_port_put(u32 offset, u8 value)
{
	writeb(value, dc_base_pointer + offset);
}

// Not static: each register points at one of these two tables, and that choice decides which
// window its offset applies to.
const struct cpld_port_ops funcs = { cpld_port_get, cpld_port_put };
const struct cpld_port_ops dc_funcs = { dc_port_get, dc_port_put };

// Spins instead of sleeping, with cpld_lock held by the caller, so it suits only delays of a few
// microseconds.
void cpld_delay_us(unsigned int us)
{
	udelay(us);
}

// Claims the physical range, then maps it. If mapping fails the claim is given back, so a failed
// call leaves the caller nothing to undo.
static int window_init(unsigned long base, unsigned long size, void __iomem **pointer)
{
	if (!request_mem_region(base, size, NAME))
		return -1;
	*pointer = ioremap(base, size);
	if (!*pointer) {
		release_mem_region(base, size);
		return -1;
	}
	return 0;
}

// Unmaps before releasing the range, so that nobody else can claim it while it is still mapped
// here.
static void window_cleanup(unsigned long base, unsigned long size, void __iomem **pointer)
{
	iounmap(*pointer);
	*pointer = NULL;
	release_mem_region(base, size);
}

static int platform_init(void)
{
	// Zero selects the default. It is stored back into the parameter because platform_cleanup
	// releases the range by that variable.
	if (!base_address)
		base_address = CPLD_BASE_DEFAULT;
	return window_init(base_address, CPLD_WINDOW_SIZE, &base_pointer);
}

static int platform_extra_init(void)
{
	if (!dc_base_address)
		dc_base_address = CPLD_DC_BASE_DEFAULT;
	return window_init(dc_base_address, CPLD_DC_WINDOW_SIZE, &dc_base_pointer);
}

static void platform_cleanup(void)
{
	window_cleanup(base_address, CPLD_WINDOW_SIZE, &base_pointer);
}

static void platform_extra_cleanup(void)
{
	window_cleanup(dc_base_address, CPLD_DC_WINDOW_SIZE, &dc_base_pointer);
}

/* Character device */

static int cpld_open(struct inode *inode, struct file *filp)
{
	unsigned int minor = iminor(inode);
	const struct cpld_fpga_port *port;

	if (minor >= CPLD_FPGA_PORTS)
		return -EINVAL;
	port = &cpld_port_flds[minor];

	mutex_lock(&cpld_open_lock);
	// A wakeup only says that the device was free for a moment: several openers may wake and one
	// of them takes it, so each retakes the lock and tests again. The lock is dropped before
	// sleeping because cpld_release needs it to lower the count.
	while (cpld_s_count) {
		mutex_unlock(&cpld_open_lock);
		if (filp->f_flags & O_NONBLOCK)
			return -EAGAIN;
		if (wait_event_interruptible(cpld_queue, cpld_s_count == 0))
			return -ERESTARTSYS;
		mutex_lock(&cpld_open_lock);
	}
	cpld_s_count++;
	mutex_unlock(&cpld_open_lock);

	filp->private_data = (void *)port;
	mutex_lock(&cpld_lock);
	// Re-arms the done check for this holder. Left true by the previous one, it would make close
	// report success without asking the FPGA.
	cpld_checked = false;
	cpld_fpga_start(port);
	mutex_unlock(&cpld_lock);
	return 0;
}

static ssize_t cpld_write(struct file *filp, const char __user *buf, size_t count,
			  loff_t *ppos)
{
	const struct cpld_fpga_port *port = filp->private_data;
	u8 chunk[256];
	size_t written = 0;

	// Sends the image in pieces of at most 256 bytes: 600 bytes go as 256, 256 and 88. The user
	// copy may sleep on a page fault, so it stays outside the lock, and /proc access can get in
	// between pieces.
	while (written < count) {
		size_t n = min(count - written, sizeof(chunk));

		if (copy_from_user(chunk, buf + written, n))
			break;
		mutex_lock(&cpld_lock);
		cpld_fpga_write(port, chunk, n);
		mutex_unlock(&cpld_lock);
		written += n;
		cond_resched();
	}
	// A fault in the first piece gives -EFAULT. A later one gives the count already sent, for
	// example 256 when the second piece fails.
	if (written == 0 && count != 0)
		return -EFAULT;
	*ppos += written;
	return written;
}

/* The done check and reset pulse, once per holder. */
static int cpld_check_done(struct file *filp)
{
	int result = 0;

	mutex_lock(&cpld_lock);
	if (!cpld_checked) {
		// Set whatever the outcome, so an error is reported once and the FPGA is not reset a
		// second time by release.
		cpld_checked = true;
		result = cpld_fpga_finish(filp->private_data);
	}
	mutex_unlock(&cpld_lock);
	return result;
}

/*
 * close() reports what flush returns (release's result is discarded), so the done
 * check runs here, at the close of the last descriptor of the file.
 */
static int cpld_flush(struct file *filp, fl_owner_t id)
{
	// The closing descriptor still holds its reference here, so 1 means the last one; a duplicated
	// or inherited descriptor makes the count higher and postpones the check.
	if (file_count(filp) > 1)
		return 0;
	return cpld_check_done(filp);
}

static int cpld_release(struct inode *inode, struct file *filp)
{
	cpld_check_done(filp); /* when no flush ran it */

	mutex_lock(&cpld_open_lock);
	if (--cpld_s_count == 0)
		wake_up_interruptible(&cpld_queue);
	mutex_unlock(&cpld_open_lock);
	return 0;
}

static __poll_t cpld_poll(struct file *filp, struct poll_table_struct *wait)
{
	return EPOLLOUT | EPOLLWRNORM;
}

static const struct file_operations cpld_fops = {
	.owner = THIS_MODULE,
	.llseek = no_llseek,
	.open = cpld_open,
	.flush = cpld_flush,
	.release = cpld_release,
	.write = cpld_write,
	.poll = cpld_poll,
};

/* /proc/cpld */

static ssize_t proc_entry_read(struct file *file, char __user *buf, size_t count,
			       loff_t *ppos)
{
	const struct cpld_proc_entry *row = pde_data(file_inode(file));
	char text[CPLD_TEXT_SIZE];
	int length;

	// The value goes out in one read at position 0; any later position is end of file, which is
	// what stops a reader such as cat.
	if (*ppos != 0)
		return 0;
	mutex_lock(&cpld_lock);
	length = row->ops->get(text, sizeof(text), row->field);
	mutex_unlock(&cpld_lock);
	if (length < 0)
		return length;
	if ((size_t)length > count)
		length = count;
	if (copy_to_user(buf, text, length))
		return -EFAULT;
	*ppos += length;
	return length;
}

static ssize_t proc_entry_write(struct file *file, const char __user *buf, size_t count,
				loff_t *ppos)
{
	const struct cpld_proc_entry *row = pde_data(file_inode(file));
	char text[CPLD_WRITE_MAX + 1];
	int result;

	if (count > CPLD_WRITE_MAX)
		return -EINVAL;
	if (copy_from_user(text, buf, count))
		return -EFAULT;
	// count is at most 63 here, so the terminator fits at index 63. The bytes from user space need
	// not carry one.
	text[count] = '\0';
	mutex_lock(&cpld_lock);
	result = row->ops->put(text, count, row->field);
	mutex_unlock(&cpld_lock);
	return result;
}

static const struct proc_ops proc_entry_ro_ops = {
	.proc_read = proc_entry_read,
	.proc_lseek = default_llseek,
};

static const struct proc_ops proc_entry_rw_ops = {
	.proc_read = proc_entry_read,
	.proc_write = proc_entry_write,
	.proc_lseek = default_llseek,
};

/* The directories made so far, by their path from the proc root. */
static struct {
	char path[CPLD_PATH_MAX];
	struct proc_dir_entry *entry;
} cpld_dirs[CPLD_PROC_DIRS];
static int cpld_dir_count;

// Finds or makes the directory for path. Many rows share directories, and proc_mkdir fails for a
// name that already exists, hence the lookup. NULL means a full table or a failed proc_mkdir.
static struct proc_dir_entry *proc_dir_get(const char *path, const char *name,
					   struct proc_dir_entry *parent)
{
	struct proc_dir_entry *entry;
	int i;

	for (i = 0; i < cpld_dir_count; i++)
		if (strcmp(cpld_dirs[i].path, path) == 0)
			return cpld_dirs[i].entry;
	if (cpld_dir_count == CPLD_PROC_DIRS)
		return NULL;
	entry = proc_mkdir(name, parent);
	if (!entry)
		return NULL;
	strscpy(cpld_dirs[cpld_dir_count].path, path, CPLD_PATH_MAX);
	cpld_dirs[cpld_dir_count++].entry = entry;
	return entry;
}

static int proc_entry_create(const struct cpld_proc_entry *row)
{
	char buf[CPLD_PATH_MAX];
	char walked[CPLD_PATH_MAX] = "";
	const char *parts[CPLD_PATH_PARTS];
	struct proc_dir_entry *parent = NULL;
	const struct proc_ops *ops;
	int count, i;

	count = cpld_path_split(row->path, buf, parts);
	if (count < 0)
		return count;
	// Makes every component but the last: for fpga/fec/pll/reset, walked grows from cpld to
	// cpld/fpga, cpld/fpga/fec and cpld/fpga/fec/pll, and reset becomes the file.
	for (i = 0; i < count - 1; i++) {
		if (i > 0)
			strlcat(walked, "/", sizeof(walked));
		strlcat(walked, parts[i], sizeof(walked));
		parent = proc_dir_get(walked, parts[i], parent);
		if (!parent)
			return -ENOMEM;
	}
	ops = row->ops->put ? &proc_entry_rw_ops : &proc_entry_ro_ops;
	// The row travels as the entry's data, where the read and write handlers fetch it, so the
	// table must outlive the entries.
	if (!proc_create_data(parts[count - 1], cpld_proc_mode(row), parent, ops, (void *)row))
		return -ENODEV;
	return 0;
}

static void cpld_proc_remove(void)
{
	remove_proc_subtree(NAME, NULL);
	// The remembered entries were freed with the tree, so the lookup must forget them.
	cpld_dir_count = 0;
}

static int cpld_proc_create(void)
{
	const struct cpld_proc_entry *row;
	int err;

	for (row = proc_entries; row->ops; row++) {
		err = proc_entry_create(row);
		if (err) {
			cpld_proc_remove();
			return err;
		}
	}
	return 0;
}

static int __init cpld_init(void)
{
	int result;

	result = platform_init();
	if (result == 0) {
		result = platform_extra_init();
		if (result)
			platform_cleanup();
	}
	if (result) {
		printk(KERN_ERR "%s: can't initialize device(s)\n", NAME);
		return result;
	}

	result = register_chrdev(major, NAME, &cpld_fops);
	if (result < 0) {
		platform_extra_cleanup();
		platform_cleanup();
		printk(KERN_WARNING "%s: can't get major %d\n", NAME, major);
		return result;
	}
	// Asked for major 0, the kernel picks a number and returns it; unregister_chrdev needs that
	// number later.
	if (major == 0)
		major = result;

	result = cpld_proc_create();
	if (result) {
		platform_extra_cleanup();
		platform_cleanup();
		unregister_chrdev(major, NAME);
		printk(KERN_ERR "%s: can't register /proc/... entries\n", NAME);
		return result;
	}

	printk(KERN_INFO "%s: " __DATE__ " " __TIME__ "\n", NAME);
	return 0;
}

static void __exit cpld_exit(void)
{
	// Removal waits for handlers still running, and those use the windows, so it has to come
	// before the unmapping.
	cpld_proc_remove();
	platform_extra_cleanup();
	platform_cleanup();
	unregister_chrdev(major, NAME);
}

module_init(cpld_init);
module_exit(cpld_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Tessary CPLD Driver");
