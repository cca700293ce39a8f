/* The plain C programs the whole tool is timed against.
 *   plain_peer copy FROM TO   copies FROM to TO in 512-byte read()/write() blocks.
 *   plain_peer run WRITES     does what a redirected run of the tool does with its files and
 *     streams, with none of its logic: reads the two answers from standard input, opens the
 *     input, reads it in 512-byte blocks, creates the output and writes the bytes it keeps (a
 *     crude filter: no CR or LF), closes both and writes a transcript of the tool's length to
 *     standard output in WRITES writes. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void copy(const char* from, const char* to) {
  int in = open(from, O_RDONLY);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char block[512];
  ssize_t count;
  if (in < 0 || out < 0) exit(2);
  while ((count = read(in, block, sizeof block)) > 0)
    if (write(out, block, (size_t)count) != count) exit(2);
  close(in);
  close(out);
}

static void run(int writes) {
  char answers[4096];
  size_t have = 0;
  int lines = 0;
  while (lines < 2 && have < sizeof answers) {
    ssize_t got = read(0, answers + have, sizeof answers - have);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i)
      if (answers[have + (size_t)i] == '\r') ++lines;
    have += (size_t)got;
  }
  char* second = memchr(answers, '\r', have);
  if (second == NULL) exit(2);
  *second++ = '\0';
  char* end = memchr(second, '\r', have - (size_t)(second - answers));
  if (end == NULL) exit(2);
  *end = '\0';

  int in = open(answers, O_RDONLY);
  int out = open(second, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) exit(2);
  char block[512];
  char kept[512];
  ssize_t count;
  while ((count = read(in, block, sizeof block)) > 0) {
    size_t n = 0;
    for (ssize_t i = 0; i < count; ++i)
      if (block[i] != '\r' && block[i] != '\n') kept[n++] = block[i];
    if (write(out, kept, n) != (ssize_t)n) exit(2);
  }
  close(out);
  close(in);

  static char transcript[860];
  memset(transcript, 'x', sizeof transcript);
  size_t piece = sizeof transcript / (size_t)writes;
  for (int i = 0; i < writes; ++i) {
    size_t length = i + 1 == writes ? sizeof transcript - piece * (size_t)i : piece;
    if (write(1, transcript + piece * (size_t)i, length) < 0) exit(2);
  }
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "copy") == 0) {
    copy(argv[2], argv[3]);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "run") == 0 && atoi(argv[2]) > 0) {
    run(atoi(argv[2]));
    return 0;
  }
  return 2;
}
