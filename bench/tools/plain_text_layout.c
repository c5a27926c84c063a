/* The yardstick for the text view: an ordinary careful text layout in plain
 * C, built with -O2 and nothing clever. It lays the file FILE out in lines of
 * 80 columns as the view does (a CR stays and blanks the rest of its line, an
 * LF is dropped, a longer line wraps at column 80) and writes the lines to
 * standard output, reading 64 KiB at a time, one byte at a time.
 *
 *   plain_text_layout FILE
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "plain_io.h"

enum { READ_SIZE = 65536, COLUMNS = 80, OUTPUT_LINES = 1024 };

static unsigned char input[READ_SIZE];
static char output[OUTPUT_LINES * COLUMNS];

int main(int argc, char** argv) {
  size_t fill = 0; /* characters in output */
  size_t column = 0;
  int fd;
  ssize_t got;

  fd = open_input(argc, argv, "plain_text_layout");
  if (fd < 0) return 2;
  while ((got = read(fd, input, sizeof input)) != 0) {
    ssize_t at;
    if (got < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "plain_text_layout: %s: %s\n", argv[1], strerror(errno));
      return 2;
    }
    for (at = 0; at < got; ++at) {
      unsigned char byte = input[at];
      if (byte == '\n') continue;
      if (column == COLUMNS) {
        column = 0;
        if (fill == sizeof output) {
          if (write_all(output, fill) != 0) goto write_failed;
          fill = 0;
        }
      }
      output[fill++] = (char)byte;
      ++column;
      if (byte == '\r') {
        memset(output + fill, ' ', COLUMNS - column);
        fill += COLUMNS - column;
        column = COLUMNS;
      }
    }
  }
  if (column > 0) {
    memset(output + fill, ' ', COLUMNS - column);
    fill += COLUMNS - column;
  }
  if (write_all(output, fill) != 0) goto write_failed;
  close(fd);
  return 0;

write_failed:
  fprintf(stderr, "plain_text_layout: standard output: %s\n", strerror(errno));
  return 2;
}
