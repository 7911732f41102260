// job_floor.cpp - the whole job of subjsort done the cheapest way this machine allows, to time against it.
//
// Reads SUBJ.TXT of the current directory twice as the program does, each
// time straight into memory (once counting the line feeds, once to hold the
// lines), splits it at CR LF, sorts the lines descending by their first 32
// bytes with a radix sort on an 8-byte prefix (a byte at a time from the
// first, small runs by insertion; ties by the whole key, in no particular
// order), gathers them with their CR LF in one buffer and writes it to
// SUBJ.WRK, emptied at the open, in one request. The lines and the output
// share one block of fresh memory. What the program
// takes beyond this is the price of its exact rules: strings of their own,
// the Shell sort's order of equal keys, the channel requests.
//
//   g++ -std=c++20 -O3 -o job_floor bench/floor/job_floor.cpp
//   cd <workload directory> && hyperfine -N ./job_floor ...
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The whole file at `held`, read in as few requests as the system allows.
bool ReadAll(int input, unsigned char* held, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
        ssize_t got = pread(input, held + at, size - at, static_cast<off_t>(at));
        if (got <= 0) return false;
        at += static_cast<std::size_t>(got);
    }
    return true;
}

// Fresh memory, in huge pages where the system gives them (as the program
// takes its first blocks), mapped in at once rather than page by page.
void* Fresh(std::size_t bytes) {
    constexpr std::size_t kHuge = 2u << 20;
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* range = mmap(nullptr, rounded + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return nullptr;
    auto* block = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(range) + kHuge - 1) / kHuge * kHuge);
    madvise(block, rounded, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(block, rounded, MADV_POPULATE_WRITE);
#endif
    return block;
}

struct Line {
    std::uint64_t prefix;   // the first 8 key bytes, big-endian, complemented (descending first)
    std::uint32_t start;
    std::uint32_t length;
};

int CompareKeys(const unsigned char* text, const Line& a, const Line& b) {
    std::uint32_t la = a.length < 32 ? a.length : 32, lb = b.length < 32 ? b.length : 32;
    int bytes = std::memcmp(text + a.start, text + b.start, la < lb ? la : lb);
    if (bytes != 0) return bytes;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Output order: the smaller prefix (complemented) first, then the greater key.
bool Before(const unsigned char* text, const Line& a, const Line& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return CompareKeys(text, a, b) > 0;
}

void InsertionSort(const unsigned char* text, Line* lines, std::size_t n) {
    for (std::size_t k = 1; k < n; ++k) {
        Line line = lines[k];
        std::size_t j = k;
        for (; j > 0 && Before(text, line, lines[j - 1]); --j) lines[j] = lines[j - 1];
        lines[j] = line;
    }
}

// Lines that agree in the prefix bytes above `shift`, by the byte at `shift` on.
void Distribute(const unsigned char* text, Line* lines, Line* other, std::size_t n, int shift) {
    if (n < 32 || shift < 0) {
        InsertionSort(text, lines, n);
        return;
    }
    std::size_t counts[257] = {};
    for (std::size_t k = 0; k < n; ++k) ++counts[((lines[k].prefix >> shift) & 0xFF) + 1];
    for (int v = 0; v < 256; ++v) counts[v + 1] += counts[v];
    std::size_t starts[257];
    std::memcpy(starts, counts, sizeof starts);
    for (std::size_t k = 0; k < n; ++k) other[counts[(lines[k].prefix >> shift) & 0xFF]++] = lines[k];
    std::memcpy(lines, other, n * sizeof *lines);
    for (int v = 0; v < 256; ++v)
        if (starts[v + 1] - starts[v] > 1)
            Distribute(text, lines + starts[v], other + starts[v], starts[v + 1] - starts[v], shift - 8);
}

}  // namespace

int main() {
    int input = open("SUBJ.TXT", O_RDONLY);
    struct stat facts {};
    if (input < 0 || fstat(input, &facts) != 0) {
        std::perror("job_floor: SUBJ.TXT");
        return 1;
    }
    const auto size = static_cast<std::size_t>(facts.st_size);
    // The file, and behind it the lines with their CR LF for the output.
    const std::size_t outputRoom = size + size / 2 + 16;
    auto* held = static_cast<unsigned char*>(Fresh(size + outputRoom));
    if (held == nullptr) return 1;
    unsigned char* gathered = held + size;

    // The count: one read straight into memory.
    if (!ReadAll(input, held, size)) return 1;
    std::size_t lineFeeds = 0;
    for (const unsigned char* at = held; (at = static_cast<const unsigned char*>(std::memchr(at, 10, held + size - at)));
         ++at)
        ++lineFeeds;
    // The load: the second read, into the same memory.
    if (!ReadAll(input, held, size)) return 1;
    close(input);

    std::vector<Line> lines;
    lines.reserve(lineFeeds);
    std::size_t output = 0;
    for (std::size_t at = 0; lines.size() < lineFeeds && at < size;) {
        const auto* cr = static_cast<const unsigned char*>(std::memchr(held + at, 13, size - at));
        std::size_t end = cr != nullptr ? static_cast<std::size_t>(cr - held) : size;
        Line line{0, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at)};
        for (std::uint32_t k = 0; k < 8; ++k) line.prefix = line.prefix << 8 | (k < line.length ? held[at + k] : 0u);
        line.prefix = ~line.prefix;
        lines.push_back(line);
        output += line.length + 2;
        at = end + 1;
        if (at < size && held[at] == 10) ++at;
    }

    std::vector<Line> other(lines.size());
    Distribute(held, lines.data(), other.data(), lines.size(), 56);

    if (output > outputRoom) return 1;   // more line ends than a CR LF file has
    std::size_t filled = 0;
    for (const Line& line : lines) {
        std::memcpy(gathered + filled, held + line.start, line.length);
        filled += line.length;
        gathered[filled++] = 13;
        gathered[filled++] = 10;
    }
    int work = open("SUBJ.WRK", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (work < 0) return 1;
    for (std::size_t at = 0; at < filled;) {
        ssize_t put = pwrite(work, gathered + at, filled - at, static_cast<off_t>(at));
        if (put <= 0) return 1;
        at += static_cast<std::size_t>(put);
    }
    close(work);
    return 0;
}
