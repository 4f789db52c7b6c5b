/* The I/O of a conversion and nothing else: the input read in 64 KiB blocks, the blanks put
 * in front of each line, each 64 KiB block of the result written to the output file and, as
 * the echo, to standard output. What the machine allows a conversion to cost; bench/compare.sh
 * measures the program against it.
 *   floor IN OUT COUNT
 */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 65536 };
static char in[block], out[block];
static size_t used;
static int file;

static void writeAll(int fd, size_t n) {
  for (size_t done = 0; done < n;) {
    ssize_t wrote = write(fd, out + done, n - done);
    if (wrote <= 0) exit(1);
    done += (size_t)wrote;
  }
}

static void flush(void) {
  writeAll(file, used);
  writeAll(1, used);
  used = 0;
}

static void put(const char* bytes, size_t n) {
  while (n > 0) {
    size_t part = n < block - used ? n : block - used;
    memcpy(out + used, bytes, part);
    used += part;
    bytes += part;
    n -= part;
    if (used == block) flush();
  }
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int input = open(argv[1], O_RDONLY);
  file = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input < 0 || file < 0) return 1;
  size_t count = (size_t)atoi(argv[3]);
  char* blanks = malloc(count + 1);
  memset(blanks, ' ', count);
  int lineStart = 1;
  ssize_t n;
  while ((n = read(input, in, block)) > 0) {
    for (const char *at = in, *end = in + n; at < end;) {
      if (lineStart) put(blanks, count);
      const char* lf = memchr(at, '\n', (size_t)(end - at));
      const char* stop = lf ? lf + 1 : end;
      put(at, (size_t)(stop - at));
      lineStart = lf != NULL;
      at = stop;
    }
  }
  flush();
  return n < 0;
}
