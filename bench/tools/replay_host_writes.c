/* The floor under a run's writes: the writes of an --io-log replayed on a
 * scratch copy of the image with pwrite and nothing else, one call per run of
 * sectors that follow each other both in the log and on the disk (as the
 * machine hands them to the host). The bytes written are zeros: the copy is
 * spoilt, the cost is the same. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SECTOR_BYTES 512

static int write_run(int fd, const char* zeros, unsigned long first, unsigned long count) {
  size_t length = (size_t)count * SECTOR_BYTES;
  return pwrite(fd, zeros, length, (off_t)first * SECTOR_BYTES) == (ssize_t)length ? 0 : -1;
}

int main(int argc, char** argv) {
  FILE* log;
  int fd;
  char line[256];
  char* zeros;
  unsigned long run_first = 0, run_count = 0, writes = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: replay_host_writes SCRATCH_IMAGE IO_LOG\n");
    return 2;
  }
  fd = open(argv[1], O_RDWR);
  log = fopen(argv[2], "r");
  zeros = calloc(65536, SECTOR_BYTES);
  if (fd < 0 || log == NULL || zeros == NULL) {
    fprintf(stderr, "replay_host_writes: %s\n", strerror(errno));
    return 1;
  }
  while (fgets(line, sizeof line, log) != NULL) {
    unsigned long first, count;
    if (line[0] != 'W' || sscanf(line + 1, "%lu %lu", &first, &count) != 2) continue;
    if (count > 65536) continue;
    if (run_count > 0 && run_first + run_count == first && run_count + count <= 65536) {
      run_count += count;
      continue;
    }
    if (run_count > 0 && write_run(fd, zeros, run_first, run_count) != 0) goto failed;
    if (run_count > 0) ++writes;
    run_first = first;
    run_count = count;
  }
  if (run_count > 0 && write_run(fd, zeros, run_first, run_count) != 0) goto failed;
  if (run_count > 0) ++writes;
  fclose(log);
  close(fd);
  free(zeros);
  return writes > 0 ? 0 : 1;
failed:
  fprintf(stderr, "replay_host_writes: %s\n", strerror(errno));
  return 1;
}
