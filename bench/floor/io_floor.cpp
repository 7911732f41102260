// io_floor.cpp - the least file and memory work a run of subjsort must do, to time against it.
//
// Reads SUBJ.TXT of the current directory twice as the program does (once in
// blocks of 16384 bytes, counting the line feeds; once in pieces of 256 KiB,
// copied into fresh memory as the lines must be held) and writes what it
// holds to SUBJ.WRK, emptied first, in pieces of 256 KiB. No lines, no sort,
// no strings: what is left of a run's time beyond this is the program's own.
//
//   g++ -std=c++20 -O3 -o io_floor bench/floor/io_floor.cpp
//   cd <workload directory> && hyperfine -N ./io_floor ...
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

int main() {
    int input = open("SUBJ.TXT", O_RDONLY);
    struct stat facts {};
    if (input < 0 || fstat(input, &facts) != 0) {
        std::perror("io_floor: SUBJ.TXT");
        return 1;
    }
    const auto size = static_cast<std::size_t>(facts.st_size);
    static unsigned char block[256 * 1024];

    long lineFeeds = 0;
    for (off_t at = 0; at < facts.st_size;) {
        ssize_t got = pread(input, block, 16384, at);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) lineFeeds += block[i] == 10;
        at += got;
    }

    auto* held = static_cast<unsigned char*>(
        mmap(nullptr, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (held == MAP_FAILED) return 1;
    std::size_t kept = 0;
    for (off_t at = 0; at < facts.st_size;) {
        ssize_t got = pread(input, block, sizeof block, at);
        if (got <= 0) break;
        std::memcpy(held + kept, block, static_cast<std::size_t>(got));
        kept += static_cast<std::size_t>(got);
        at += got;
    }
    close(input);

    int output = open("SUBJ.WRK", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (output < 0) return 1;
    for (std::size_t at = 0; at < kept; at += sizeof block) {
        std::size_t piece = kept - at < sizeof block ? kept - at : sizeof block;
        if (pwrite(output, held + at, piece, static_cast<off_t>(at)) != static_cast<ssize_t>(piece)) return 1;
    }
    close(output);
    return lineFeeds >= 0 ? 0 : 1;
}
