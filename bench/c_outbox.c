/* The least a Maildir writer does per message: write to tmp/, fsync, rename into new/,
 * fsync of new/. The yardstick of the outbox comparison.
 *   c_outbox <messages> <bytes per message> <folder> */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: c_outbox <messages> <bytes> <folder>\n");
        return 2;
    }
    const long n = atol(argv[1]);
    const size_t size = (size_t)atol(argv[2]);
    const char* base = argv[3];
    char path[4096], target[4096];
    char* body = malloc(size);
    memset(body, 'x', size);
    for (const char* sub = "tmp"; sub; sub = strcmp(sub, "tmp") == 0 ? "new" : NULL) {
        snprintf(path, sizeof path, "%s/%s", base, sub);
        mkdir(base, 0700);
        mkdir(path, 0700);
    }
    snprintf(path, sizeof path, "%s/new", base);
    const int folder = open(path, O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return 1;
    for (long i = 0; i < n; ++i) {
        snprintf(path, sizeof path, "%s/tmp/%ld.%d", base, i, (int)getpid());
        snprintf(target, sizeof target, "%s/new/%ld.%d", base, i, (int)getpid());
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || write(fd, body, size) != (ssize_t)size || fsync(fd) != 0 || close(fd) != 0 ||
            rename(path, target) != 0 || fsync(folder) != 0)
            return 1;
    }
    close(folder);
    free(body);
    return 0;
}
