/* The yardstick for the hex view: an ordinary careful hex dumper in plain C,
 * built with -O2 and nothing clever. It writes the hex image's lines (the
 * address, 16 bytes in hex, 3 more blanks and the filtered text: 77
 * characters and CR LF) of the file FILE to standard output, reading 64 KiB
 * at a time and turning each byte into its digits through a table.
 *
 *   plain_hex_dump FILE
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "plain_io.h"

enum {
  READ_SIZE = 65536,
  LINE_BYTES = 16,
  LINE_LENGTH = 79, /* 77 characters, CR, LF */
  FIRST_BYTE_COLUMN = 10,
  FIRST_TEXT_COLUMN = 61,
  OUTPUT_SIZE = 1024 * LINE_LENGTH
};

static char digit_pairs[256][2];
static unsigned char input[READ_SIZE];
static char output[OUTPUT_SIZE];
static size_t output_fill;

static int put_line(const char* line) {
  if (output_fill + LINE_LENGTH > OUTPUT_SIZE) {
    if (write_all(output, output_fill) != 0) return -1;
    output_fill = 0;
  }
  memcpy(output + output_fill, line, LINE_LENGTH);
  output_fill += LINE_LENGTH;
  return 0;
}

static void put_address(char* line, unsigned long address) {
  int i;
  for (i = 0; i < 4; ++i) {
    const char* pair = digit_pairs[(address >> (24 - 8 * i)) & 0xFF];
    line[2 * i] = pair[0];
    line[2 * i + 1] = pair[1];
  }
}

int main(int argc, char** argv) {
  static const char digits[] = "0123456789ABCDEF";
  char line[LINE_LENGTH];
  unsigned long address = 0;
  int in_line = 0;
  int fd;
  int i;
  ssize_t got;

  fd = open_input(argc, argv, "plain_hex_dump");
  if (fd < 0) return 2;
  for (i = 0; i < 256; ++i) {
    digit_pairs[i][0] = digits[i >> 4];
    digit_pairs[i][1] = digits[i & 15];
  }
  memset(line, ' ', sizeof line);
  line[8] = ':';
  line[LINE_LENGTH - 2] = '\r';
  line[LINE_LENGTH - 1] = '\n';

  while ((got = read(fd, input, sizeof input)) != 0) {
    ssize_t at;
    if (got < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "plain_hex_dump: %s: %s\n", argv[1], strerror(errno));
      return 2;
    }
    for (at = 0; at < got; ++at) {
      unsigned char byte = input[at];
      char* cell = line + FIRST_BYTE_COLUMN + 3 * in_line;
      if (in_line == 0) put_address(line, address);
      cell[0] = digit_pairs[byte][0];
      cell[1] = digit_pairs[byte][1];
      line[FIRST_TEXT_COLUMN + in_line] = byte >= 0x20 && byte <= 0x7E ? (char)byte : ' ';
      if (++in_line == LINE_BYTES) {
        if (put_line(line) != 0) goto write_failed;
        in_line = 0;
        address = (address + LINE_BYTES) & 0xFFFFFFFFul;
      }
    }
  }
  if (in_line > 0) {
    for (i = in_line; i < LINE_BYTES; ++i) {
      memset(line + FIRST_BYTE_COLUMN + 3 * i, ' ', 2);
      line[FIRST_TEXT_COLUMN + i] = ' ';
    }
    if (put_line(line) != 0) goto write_failed;
  }
  if (write_all(output, output_fill) != 0) goto write_failed;
  close(fd);
  return 0;

write_failed:
  fprintf(stderr, "plain_hex_dump: standard output: %s\n", strerror(errno));
  return 2;
}
