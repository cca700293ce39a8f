/* The plain C program the command line's many small files are timed against:
 *   copy_peer DIR FILE...   copies each FILE to DIR/its last name with one read and one write
 *   (files of up to 1 MiB). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char bytes[1 << 20];

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int i = 2; i < argc; ++i) {
    const char* slash = strrchr(argv[i], '/');
    char to[4096];
    snprintf(to, sizeof to, "%s/%s", argv[1], slash ? slash + 1 : argv[i]);
    int in = open(argv[i], O_RDONLY);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) return 2;
    ssize_t count = read(in, bytes, sizeof bytes);
    if (count < 0 || write(out, bytes, (size_t)count) != count) return 2;
    close(in);
    close(out);
  }
  return 0;
}
