// Replays a harness's seed corpus without libFuzzer: `fuzz_replay HARNESS PATH...` sends every file
// in the folders (or the files) named on the command line through that harness's entry point once,
// in name order. A property that breaks aborts the run, so the test fails; an unknown harness or a
// corpus with no files fails too, so a renamed folder cannot turn the test into one that checks
// nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using tHarness = int (*)(const std::uint8_t* data, std::size_t size);

// Each harness's LLVMFuzzerTestOneInput, renamed by the build to kx7l_fuzz_<name>.
#define KX7L_FUZZ_HARNESS(name) extern "C" int kx7l_fuzz_##name(const std::uint8_t* data, std::size_t size);
#include "fuzz_harnesses.inc"
#undef KX7L_FUZZ_HARNESS

namespace {

struct tNamedHarness
{
    std::string_view name;
    tHarness run;
};

#define KX7L_FUZZ_HARNESS(name) {#name, kx7l_fuzz_##name},
constexpr tNamedHarness kHarnesses[] = {
#include "fuzz_harnesses.inc"
};
#undef KX7L_FUZZ_HARNESS

tHarness FindHarness(std::string_view name)
{
    for (const auto& h : kHarnesses)
        if (h.name == name)
            return h.run;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const tHarness harness = argc > 1 ? FindHarness(argv[1]) : nullptr;
    if (harness == nullptr)
    {
        std::fprintf(stderr, "usage: fuzz_replay HARNESS CORPUS...; harnesses:");
        for (const auto& h : kHarnesses)
            std::fprintf(stderr, " %.*s", static_cast<int>(h.name.size()), h.name.data());
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i)
    {
        const std::filesystem::path arg = argv[i];
        if (std::filesystem::is_directory(arg))
        {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        }
        else
        {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
    {
        std::fprintf(stderr, "no corpus files to replay\n");
        return 1;
    }
    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // An empty file still goes through, with a pointer that is not null, as libFuzzer does.
        static const std::uint8_t empty = 0;
        harness(bytes.empty() ? &empty : reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu corpus files\n", files.size());
    return 0;
}
