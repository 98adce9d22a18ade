/*
 * kio: the file operations of the kernel-module checks that a shell cannot observe
 * (exact texts, error numbers of open, write and close). Each command prints one
 * line: "ok", the text read, or the name of the error (with the failing step).
 *
 *   kio read PATH          the file's text, with \n and \xNN escapes
 *   kio write PATH TEXT    one write of TEXT (\n in TEXT is a line feed)
 *   kio open PATH [nonblock]
 *   kio load PATH HEX...   open, one write of the bytes, close: "ok" or step:ERROR
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fail(const char *step, int error)
{
	if (step)
		printf("%s:%s\n", step, strerrorname_np(error));
	else
		printf("%s\n", strerrorname_np(error));
	return 1;
}

static int do_read(const char *path)
{
	char text[4096];
	size_t length = 0;
	ssize_t n;
	int fd = open(path, O_RDONLY);

	if (fd < 0)
		return fail(NULL, errno);
	while ((n = read(fd, text + length, sizeof(text) - length)) > 0)
		length += (size_t)n;
	if (n < 0)
		return fail(NULL, errno);
	close(fd);
	for (size_t i = 0; i < length; i++) {
		unsigned char c = (unsigned char)text[i];

		if (c == '\n')
			fputs("\\n", stdout);
		else if (c == '\\')
			fputs("\\\\", stdout);
		else if (c < 0x20 || c >= 0x7f)
			printf("\\x%02x", c);
		else
			putchar(c);
	}
	putchar('\n');
	return 0;
}

static int do_write(const char *path, const char *arg)
{
	char text[4096];
	size_t length = 0;
	int fd;

	for (const char *p = arg; *p && length < sizeof(text); p++) {
		if (p[0] == '\\' && p[1] == 'n') {
			text[length++] = '\n';
			p++;
		} else {
			text[length++] = *p;
		}
	}
	fd = open(path, O_WRONLY);
	if (fd < 0)
		return fail("open", errno);
	if (write(fd, text, length) < 0)
		return fail(NULL, errno);
	if (close(fd) < 0)
		return fail("close", errno);
	puts("ok");
	return 0;
}

static int do_open(const char *path, int nonblock)
{
	int fd = open(path, O_WRONLY | (nonblock ? O_NONBLOCK : 0));

	if (fd < 0)
		return fail(NULL, errno);
	close(fd);
	puts("ok");
	return 0;
}

static int do_load(const char *path, int count, char **hex)
{
	unsigned char bytes[256];
	int fd;

	if (count > (int)sizeof(bytes))
		count = (int)sizeof(bytes);
	for (int i = 0; i < count; i++)
		bytes[i] = (unsigned char)strtoul(hex[i], NULL, 16);
	fd = open(path, O_WRONLY);
	if (fd < 0)
		return fail("open", errno);
	if (write(fd, bytes, (size_t)count) != count)
		return fail("write", errno);
	if (close(fd) < 0)
		return fail("close", errno);
	puts("ok");
	return 0;
}

int main(int argc, char **argv)
{
	if (argc >= 3 && strcmp(argv[1], "read") == 0)
		return do_read(argv[2]);
	if (argc == 4 && strcmp(argv[1], "write") == 0)
		return do_write(argv[2], argv[3]);
	if (argc >= 3 && strcmp(argv[1], "open") == 0)
		return do_open(argv[2], argc > 3 && strcmp(argv[3], "nonblock") == 0);
	if (argc >= 3 && strcmp(argv[1], "load") == 0)
		return do_load(argv[2], argc - 3, argv + 3);
	fprintf(stderr, "usage: kio read|write|open|load PATH ...\n");
	return 2;
}
