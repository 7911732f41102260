// make_workload.cpp - writes one deterministic benchmark input file (SUBJ.TXT) to standard output.
//
// Usage: make_workload W1|W2|W3|W4|W5 > SUBJ.TXT
//   W1  30,000 lines of 80 random printable bytes
//   W2  30,000 lines of 8,000 random printable bytes (240 MB)
//   W3  16,384 lines of 80 bytes, the worst case of the halving increments:
//       the smallest keys on the even positions (counted from 0), the greatest
//       on the odd ones, so that only the last pass (increment 1) mixes them
//   W4  20,000 lines of 20,000 random printable bytes (400 MB)
//   W5  30,000 lines of 80 bytes whose first 32 bytes are one of 300 keys,
//       the rest random, so lines of one key differ only after column 32
// Every line ends with CR LF. The same name always gives the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// Fills `out` with printable bytes 32..126, eight from each random word.
void Printable(Random& random, char* out, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        std::uint64_t word = random.Next();
        for (int k = 0; k < 8 && i < length; ++k, word >>= 8)
            out[i++] = static_cast<char>(32 + ((word & 0xFF) * 95 >> 8));
    }
}

class Output {
public:
    ~Output() { Flush(); }
    void Line(const char* bytes, std::size_t length) {
        if (buffer_.size() + length + 2 > kFlushAt) Flush();
        buffer_.append(bytes, length);
        buffer_.append("\r\n", 2);
    }
    void Flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
            std::perror("make_workload: write");
            std::exit(1);
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 22;
    std::string buffer_;
};

void RandomLines(std::uint64_t seed, int lines, std::size_t length) {
    Random random{seed};
    Output out;
    std::vector<char> line(length);
    for (int i = 0; i < lines; ++i) {
        Printable(random, line.data(), length);
        out.Line(line.data(), length);
    }
}

void WorstCaseOfHalving(std::uint64_t seed) {
    constexpr int kLines = 16384;
    constexpr std::size_t kLength = 80;
    Random random{seed};
    std::vector<std::string> lines(kLines, std::string(kLength, ' '));
    for (std::string& line : lines) Printable(random, line.data(), kLength);
    // Distinct keys: a key ties only by chance in 32 random bytes, but make
    // sure, so that "smallest half" and "greatest half" are well defined.
    std::sort(lines.begin(), lines.end(),
              [](const std::string& a, const std::string& b) { return a.compare(0, 32, b, 0, 32) < 0; });
    for (int i = 1; i < kLines; ++i)
        if (lines[i].compare(0, 32, lines[i - 1], 0, 32) == 0) {
            std::fprintf(stderr, "make_workload: W3 drew two equal keys; change the seed\n");
            std::exit(1);
        }
    // Each half in a random order of its own: the earlier increments sort each
    // half among itself, and the last pass has to interleave them.
    std::vector<std::string> small(lines.begin(), lines.begin() + kLines / 2);
    std::vector<std::string> great(lines.begin() + kLines / 2, lines.end());
    for (std::vector<std::string>* half : {&small, &great})
        for (std::size_t i = half->size() - 1; i > 0; --i)
            std::swap((*half)[i], (*half)[random.Next() % (i + 1)]);
    Output out;
    for (int i = 0; i < kLines / 2; ++i) {
        out.Line(small[i].data(), kLength);   // even position 2i
        out.Line(great[i].data(), kLength);   // odd position 2i + 1
    }
}

void GroupedKeys(std::uint64_t seed) {
    constexpr int kLines = 30000;
    constexpr int kGroups = 300;
    constexpr std::size_t kLength = 80;
    Random random{seed};
    std::vector<std::string> keys(kGroups, std::string(32, ' '));
    for (std::string& key : keys) Printable(random, key.data(), 32);
    Output out;
    std::vector<char> line(kLength);
    for (int i = 0; i < kLines; ++i) {
        std::memcpy(line.data(), keys[random.Next() % kGroups].data(), 32);
        Printable(random, line.data() + 32, kLength - 32);
        out.Line(line.data(), kLength);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc == 2 ? argv[1] : "";
    if (name == "W1") RandomLines(1, 30000, 80);
    else if (name == "W2") RandomLines(2, 30000, 8000);
    else if (name == "W3") WorstCaseOfHalving(3);
    else if (name == "W4") RandomLines(4, 20000, 20000);
    else if (name == "W5") GroupedKeys(5);
    else {
        std::fprintf(stderr, "usage: make_workload W1|W2|W3|W4|W5 > SUBJ.TXT\n");
        return 2;
    }
    return 0;
}
