/* What the plain C yardsticks share: opening the one input file and writing
 * all of a buffer to standard output. */
#ifndef PLAIN_IO_H
#define PLAIN_IO_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* The file named by the one argument, open for reading; -1 after a message. */
static int open_input(int argc, char** argv, const char* program) {
  int fd;
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", program);
    return -1;
  }
  fd = open(argv[1], O_RDONLY);
  if (fd < 0) fprintf(stderr, "%s: %s: %s\n", program, argv[1], strerror(errno));
  return fd;
}

static int write_all(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    bytes += written;
    count -= (size_t)written;
  }
  return 0;
}

#endif
