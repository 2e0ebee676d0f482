// The web image generator on a folder built from the input: the scan, the checks and both
// outputs. Whatever the folder holds, every message is valid UTF-8, only regular files inside the
// folder are taken, and a written .bin is exactly its file list: a chain of records whose names
// and bytes are the files' own.
//
// Input: a limits byte, then entries, each a kind byte, a name and (for files) contents:
//   kind % 6: 0 file, 1 enter a new sub-folder, 2 leave the sub-folder, 3 a link to a file outside
//   the folder, 4 a link to the folder above, 5 an empty folder.
#include "common/byte_order.h"
#include "common/dialog_seam.h"
#include "fuzz_support.h"
#include "support/recording_dialogs.h"
#include "support/temp_folder.h"
#include "webimage/web_generation.h"
#include "webimage/web_image_bin.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace kx7l;
namespace fs = std::filesystem;

namespace {

// Name pieces: letters, digits, the characters names often carry, and a Chinese character.
const char* const kNamePieces[] = {"a", "b", "Z", "0", "9", ".", "_", "-", " ", "页", "#", "index", "404", ".html"};

std::string MakeName(std::span<const std::uint8_t> bytes)
{
    std::string name;
    for (const std::uint8_t b : bytes.first(std::min<std::size_t>(bytes.size(), 12)))
        name += kNamePieces[b % std::size(kNamePieces)];
    if (name.empty() || name == "." || name == "..")
        name = "x" + name;
    return name;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the .bin as a module would and checks it against the files it names.
void CheckImage(const std::vector<std::uint8_t>& image, const std::vector<std::string>& names,
                const tWebImageLimits& limits, const fs::path& source)
{
    std::size_t at = 0;
    if (limits.bModuleHeader)
    {
        FUZZ_CHECK(image.size() >= kImageHeaderSize);
        FUZZ_CHECK(ReadLe16(image, 0) == names.size() && image[2] == 0x01 && image[3] == 0x00);
        at = kImageHeaderSize;
    }
    const std::uint32_t base = limits.ulFlashAddress;
    std::size_t end = at + kImageRecordSize * names.size();
    FUZZ_CHECK(end <= image.size());
    for (std::size_t j = 0; j < names.size(); ++j)
    {
        const std::size_t record = at + kImageRecordSize * j;
        const std::uint32_t next = ReadLe32(image, record + kRecordNextOffset);
        FUZZ_CHECK(next == (j + 1 < names.size() ? static_cast<std::uint32_t>(base + record + kImageRecordSize) : 0u));
        const std::size_t nameAt = ReadLe32(image, record + kRecordNameOffset) - base;
        const std::size_t dataAt = ReadLe32(image, record + kRecordDataOffset) - base;
        const std::size_t length = ReadLe32(image, record + kRecordLenOffset);
        const std::string imageName = "/" + names[j];
        FUZZ_CHECK(nameAt == end && dataAt == nameAt + imageName.size() + 1);
        FUZZ_CHECK(dataAt + length <= image.size());
        FUZZ_CHECK(imageName.compare(0, std::string::npos, reinterpret_cast<const char*>(image.data()) + nameAt,
                                     imageName.size()) == 0);
        FUZZ_CHECK(image[nameAt + imageName.size()] == 0);
        // The bytes are the file's own, read from inside the folder and not through a link.
        const fs::path file = source / names[j];
        FUZZ_CHECK(!fs::is_symlink(fs::symlink_status(file)) && fs::is_regular_file(fs::symlink_status(file)));
        const std::vector<std::uint8_t> contents = ReadAll(file);
        FUZZ_CHECK(contents.size() == length);
        FUZZ_CHECK(std::equal(contents.begin(), contents.end(), image.begin() + static_cast<std::ptrdiff_t>(dataAt)));
        end = dataAt + length;
    }
    FUZZ_CHECK(end == image.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::tFuzzInput in(data, size);
    const std::uint8_t limitsByte = in.Byte();
    const test::tTempFolder run("kx7l-fuzz-web"); // a folder of its own for each run
    const fs::path root = run.Root();
    const fs::path source = root / "site";
    fs::create_directories(source);

    // Outside the folder: a file a link may point at, and where the outputs go.
    const fs::path outside = root / "outside.txt";
    std::ofstream(outside) << "not part of the site";

    fs::path folder = source;
    int depth = 0;
    int entries = 0;
    while (!in.Empty() && entries++ < 64)
    {
        const std::uint8_t kind = in.Byte() % 6;
        const fs::path path = folder / MakeName(in.ShortPiece());
        std::error_code ec;
        switch (kind)
        {
        case 0:
        {
            const auto contents = in.Bytes(in.Word() % 2048);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
            break;
        }
        case 1:
            if (depth < 8 && fs::create_directory(path, ec))
            {
                folder = path;
                ++depth;
            }
            break;
        case 2:
            if (depth > 0)
            {
                folder = folder.parent_path();
                --depth;
            }
            break;
        case 3:
            fs::create_symlink(outside, path, ec);
            break;
        case 4:
            fs::create_directory_symlink(folder.parent_path(), path, ec);
            break;
        case 5:
            fs::create_directory(path, ec);
            break;
        }
    }

    GeneratorSettings settings = g_sDefaultSettings;
    settings.MaxFiles = 1 + limitsByte % 24;
    settings.MaxFileSize = (limitsByte & 0x20) ? 512 : 4096;
    settings.MaxTotalFilesSize = (limitsByte & 0x40) ? 2048 : 65536;
    settings.BytesPerLine = 1 + (limitsByte >> 5);
    const tWebImageLimits limits = tWebImageLimits::From(settings, (limitsByte & 0x80) != 0);

    test::tRecordingDialogs dialogs;
    const std::string output = (root / "out" / "site.bin").string();
    std::vector<std::string> listed;
    tWebGenerationHooks hooks;
    hooks.OutputPath = [&] { return output; };
    hooks.ShowFileList = [&](const std::vector<std::string>& names) { listed = names; };
    const tWebGenerationResult result = RunWebGeneration(source.string(), limits, hooks);

    for (const test::tShownDialog& shown : dialogs.shown)
        FUZZ_CHECK(fuzz::IsValidUtf8(shown.sText) && fuzz::IsValidUtf8(shown.sCaption));
    if (!result.bWritten)
        return 0;
    FUZZ_CHECK(!listed.empty() && listed.size() <= limits.uiMaxFiles);
    FUZZ_CHECK(listed[0] == "index.html" && listed.size() >= 2 && listed[1] == "404.html");
    const std::vector<std::uint8_t> image = ReadAll(root / "out" / "site.bin");
    FUZZ_CHECK(image.size() == result.ulImageLength);
    CheckImage(image, listed, limits, source);
    const std::vector<std::uint8_t> header = ReadAll(root / "out" / "site.h");
    FUZZ_CHECK(!header.empty() &&
               fuzz::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(header.data()), header.size())));
    return 0;
}
