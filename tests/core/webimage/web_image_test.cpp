// The image a generation run writes: the worked examples, byte for byte and line for line.
#include "support/recording_dialogs.h"
#include "support/temp_folder.h"
#include "webimage/web_generation.h"
#include "webimage/web_image_header.h"
#include "webimage/write_web_image.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

namespace kx7l {
namespace {

using test::ReadFileBytes;
using test::ReadFileText;
using test::tRecordingDialogs;
using test::tTempFolder;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// What one generation run leaves behind: its result, the names it passed to ShowFileList (`memo`),
// and how many times it asked for the output path.
struct tRun
{
    tWebGenerationResult result;
    Texts memo;
    int iOutputAsked = 0;
};

// Runs one generation of `folder` under the limits made from `settings` and `moduleHeader`,
// answering the output-path question with `output` each time it is asked. The hooks capture `run`
// by reference and are only used during the synchronous RunWebGeneration call, so returning `run`
// afterwards is fine.
tRun Generate(const std::string& folder, const GeneratorSettings& settings, bool moduleHeader,
              const std::string& output)
{
    tRun run;
    tWebGenerationHooks hooks;
    hooks.OutputPath = [&] {
        // Counted so a test can check that the path was asked for exactly once per run.
        ++run.iOutputAsked;
        return output;
    };
    hooks.ShowFileList = [&](const Texts& names) { run.memo = names; };
    // Every test that generates fills one tRun through this call.
    run.result = RunWebGeneration(folder, tWebImageLimits::From(settings, moduleHeader), hooks);
    return run;
}

// index.html (20 bytes), 404.html (10 bytes) and img/logo.gif (100 bytes).
void MakeSmallSite(const tTempFolder& tree)
{
    // "<html>index</html>\r\n" is 6 + 5 + 7 + 2 = 20 bytes, which is the length the expected
    // images use.
    tree.File("site/index.html", "<html>index</html>\r\n");
    tree.File("site/404.html", "not found!");
    // The logo holds the bytes 0 to 99, starting with a NUL, so any text-style handling that
    // stopped at a zero byte would show up as a mismatch.
    std::string logo(100, '\0');
    for (int i = 0; i < 100; ++i)
        logo[static_cast<std::size_t>(i)] = static_cast<char>(i);
    tree.File("site/img/logo.gif", logo);
}

// Little-endian, low byte first. For example, 0x08017014 gives 14 70 01 08, which is the second
// word of the module image.
Bytes Le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    // Joins the byte pieces in the order listed. Each expected image is built this way, field by
    // field.
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s, bool zero = false)
{
    Bytes b(s.begin(), s.end());
    // With `zero`, a trailing NUL is added, matching the NUL-terminated names stored ahead of each
    // file's data.
    if (zero)
        b.push_back(0);
    return b;
}

// The expected image of the small site, written out field by field from the layout.
Bytes SmallSiteImage(std::uint32_t flash, bool header)
{
    // `r` is the address of the first record. The module form puts 4 header bytes in front of the
    // records.
    const std::uint32_t r = flash + (header ? 4 : 0);
    // Three records of 16 bytes each (next, name, data, len), so the payload starts 48 bytes after
    // `r`.
    const std::uint32_t payload = r + 48;
    // Each file's payload is its NUL-terminated name followed by its data: "/index.html\0" is 12
    // plus 20, "/404.html\0" is 10 plus 10, and "/img/logo.gif\0" is 14 plus 100.
    const std::uint32_t name0 = payload, name1 = name0 + 12 + 20, name2 = name1 + 10 + 10;
    std::string logo(100, '\0');
    for (int i = 0; i < 100; ++i)
        logo[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return Concat({
        header ? Bytes{0x03, 0x00, 0x01, 0x00} : Bytes{},
        Le32(r + 16),
        Le32(name0),
        Le32(name0 + 12),
        Le32(20),
        Le32(r + 32),
        Le32(name1),
        Le32(name1 + 10),
        Le32(10),
        Le32(0),
        Le32(name2),
        Le32(name2 + 14),
        Le32(100),
        Text("/index.html", true),
        Text("<html>index</html>\r\n"),
        Text("/404.html", true),
        Text("not found!"),
        Text("/img/logo.gif", true),
        Text(logo),
    });
}

TEST(WebImage, ModulePresetImageOfTheSmallSite)
{
    tTempFolder tree;
    MakeSmallSite(tree);
    tRecordingDialogs dialogs;
    // Uses the module preset with the 4-byte header. The path "site Web.Bin" also decides where
    // the .h goes.
    const auto run = Generate(tree.Path("site"), kModulePagesPreset, true, tree.Path("site Web.Bin"));

    ASSERT_TRUE(run.result.bWritten);
    const Bytes image = ReadFileBytes(tree.Path("site Web.Bin"));
    // With flash 0x08017000, `r` is 0x08017004 and the payload starts at 0x08017034.
    const Bytes expected = SmallSiteImage(0x08017000, true);
    EXPECT_EQ(image, expected);
    // The figures of the worked example, spelled out: three records from 0x08017004, payload from
    // 0x08017034, the third record's len 100.
    ASSERT_GE(image.size(), 52U);
    // After the 4 header bytes, the first record's next field points 16 bytes past `r`, which is
    // 0x08017014.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), (Bytes{0x03, 0x00, 0x01, 0x00, 0x14, 0x70, 0x01, 0x08}));
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 12), Le32(0x08017034));
    EXPECT_EQ(Bytes(image.begin() + 48, image.begin() + 52), Le32(100));

    // The total is 4 + 48 + 32 + 20 + 114 = 218, the same figure the success dialog reports.
    EXPECT_EQ(run.result.ulImageLength, 4U + 48U + (12 + 20) + (10 + 10) + (14 + 100));
    EXPECT_EQ(run.result.ulImageLength, image.size());
    // The list handed to ShowFileList has index.html first and 404.html second, ahead of the other
    // files.
    EXPECT_EQ(run.memo, (Texts{"index.html", "404.html", "img/logo.gif"}));
    EXPECT_EQ(run.iOutputAsked, 1);
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].sText, "文件生成成功, 编译后占用FLASH空间长度: 218 Bytes");
    EXPECT_EQ(dialogs.shown[0].sCaption, "系统提示");
    EXPECT_EQ(dialogs.shown[0].eIcon, tMessageIcon::Information);
    // "x Web.Bin" names the .bin itself; the .h is "x Web.h".
    EXPECT_FALSE(ReadFileText(tree.Path("site Web.h")).empty());
}

TEST(WebImage, UserPresetImageHasNoHeaderAndStartsAtTheFlashAddress)
{
    tTempFolder tree;
    MakeSmallSite(tree);
    tRecordingDialogs dialogs;
    GeneratorSettings user = g_sDefaultSettings;
    // The user preset has no header, so the same site takes 218 − 4 = 214 bytes.
    user.FlashAddress = 0x08017000;
    const auto run = Generate(tree.Path("site"), user, false, tree.Path("out.bin"));
    ASSERT_TRUE(run.result.bWritten);
    EXPECT_EQ(ReadFileBytes(tree.Path("out.bin")), SmallSiteImage(0x08017000, false));
    EXPECT_EQ(dialogs.Texts(), Texts{"文件生成成功, 编译后占用FLASH空间长度: 214 Bytes"});

    // The default flash address lies in the upper half of the 32-bit range.
    const auto high = Generate(tree.Path("site"), g_sDefaultSettings, false, tree.Path("high.bin"));
    ASSERT_TRUE(high.result.bWritten);
    // 0x80000000 has the top bit set, so the addresses must be handled as unsigned 32-bit values.
    EXPECT_EQ(ReadFileBytes(tree.Path("high.bin")), SmallSiteImage(0x80000000u, false));
}

TEST(WebImage, HeaderTextOfATwoFileSite)
{
    tTempFolder tree;
    // This file is 4 bytes, and 404.html is empty, to show how an empty file is written.
    tree.File("s/index.html", "<p>\n");
    tree.File("s/404.html", "");
    tRecordingDialogs dialogs;
    GeneratorSettings settings = g_sDefaultSettings;
    // With four values per line, the dump line breaks in the expected text are easy to trace by
    // hand.
    settings.BytesPerLine = 4;
    // Giving "o.h" writes the header there and the image to "o.bin".
    ASSERT_TRUE(Generate(tree.Path("s"), settings, false, tree.Path("o.h")).result.bWritten);

    // The separator line is "//" followed by 106 dashes and CRLF. It appears between each section
    // of the header.
    const std::string rule = "//" + std::string(106, '-') + "\r\n";
    // Each data array holds the 12 or 10 name bytes followed by the file's data. The record points
    // `+ 12` past the name, and its length is the array size minus the name. The records chain
    // index to 404 to 0. The 404 data dump is just "\t\r\n" because that file is empty.
    const std::string expected = "\r\n" + rule +
                                 "\r\n"
                                 "extern const struct fsdata_file file_index_html[];\r\n"
                                 "extern const struct fsdata_file file_404_html[];\r\n"
                                 "\r\n" +
                                 rule +
                                 "\r\n"
                                 "extern const unsigned char data_index_html[16];\r\n"
                                 "extern const unsigned char data_404_html[10];\r\n"
                                 "\r\n" +
                                 rule +
                                 "\r\n"
                                 "const struct fsdata_file file_index_html[] =\r\n"
                                 "{\r\n"
                                 "\t{\r\n"
                                 "\t\tfile_404_html,\r\n"
                                 "\t\tdata_index_html,\r\n"
                                 "\t\tdata_index_html + 12,\r\n"
                                 "\t\tsizeof(data_index_html) - 12\r\n"
                                 "\t}\r\n"
                                 "};\r\n"
                                 "\r\n"
                                 "const struct fsdata_file file_404_html[] =\r\n"
                                 "{\r\n"
                                 "\t{\r\n"
                                 "\t\t0,\r\n"
                                 "\t\tdata_404_html,\r\n"
                                 "\t\tdata_404_html + 10,\r\n"
                                 "\t\tsizeof(data_404_html) - 10\r\n"
                                 "\t}\r\n"
                                 "};\r\n"
                                 "\r\n"
                                 "\r\n" +
                                 rule +
                                 "\r\n"
                                 "const unsigned char data_index_html[16] = \r\n"
                                 "{\r\n"
                                 "\t/* /index.html */\r\n"
                                 "\t0x2f, 0x69, 0x6e, 0x64, \r\n"
                                 "\t0x65, 0x78, 0x2e, 0x68, \r\n"
                                 "\t0x74, 0x6d, 0x6c, 0x00, \r\n"
                                 "\t\r\n"
                                 "\r\n"
                                 "\t0x3c, 0x70, 0x3e, 0x0a, \r\n"
                                 "\t\r\n"
                                 "};\r\n"
                                 "\r\n"
                                 "const unsigned char data_404_html[10] = \r\n"
                                 "{\r\n"
                                 "\t/* /404.html */\r\n"
                                 "\t0x2f, 0x34, 0x30, 0x34, \r\n"
                                 "\t0x2e, 0x68, 0x74, 0x6d, \r\n"
                                 "\t0x6c, 0x00, \r\n"
                                 "\r\n"
                                 "\t\r\n"
                                 "};\r\n"
                                 "\r\n"
                                 "\r\n" +
                                 rule +
                                 "\r\n"
                                 "#define FS_ROOT file_index_html\r\n"
                                 "\r\n"
                                 "#define FS_NUMFILES 2\r\n"
                                 "\r\n";
    // The whole header is compared exactly, including every CRLF and tab.
    EXPECT_EQ(ReadFileText(tree.Path("o.h")), expected);
    // The .bin beside it: records, then "/index.html\0<p>\n/404.html\0".
    const Bytes bin = ReadFileBytes(tree.Path("o.bin"));
    // Two 16-byte records, then 12 + 4 bytes for index.html and 10 + 0 bytes for 404.html.
    ASSERT_EQ(bin.size(), 32U + 16U + 10U);
    // The second record starts at offset 16, and its len field is at 16 + 12 = 28.
    EXPECT_EQ(Bytes(bin.begin() + 28, bin.begin() + 32), Le32(0)); // the empty file's len
}

TEST(WebImageHeader, DumpLinesFollowBytesPerLine)
{
    std::string sixteen, empty;
    const Bytes bytes(16, 0xAB);
    // 16 bytes at 8 per line give two full lines. Each full line ends in "\r\n\t", so the dump
    // closes with a bare "\t\r\n".
    AppendHeaderDump(sixteen, bytes, 8);
    const std::string eight = "\t0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, \r\n";
    EXPECT_EQ(sixteen, eight + eight + "\t\r\n");
    // An empty dump is still the opening tab plus the closing CRLF.
    AppendHeaderDump(empty, {}, 8);
    EXPECT_EQ(empty, "\t\r\n");
    std::string one;
    // One value per line, and the values are in lowercase hex.
    AppendHeaderDump(one, Bytes{0x00, 0x0F, 0xF0}, 1);
    EXPECT_EQ(one, "\t0x00, \r\n\t0x0f, \r\n\t0xf0, \r\n\t\r\n");
}

TEST(WebImageHeader, IdentifiersKeepValidNamesAndMakeTheRestValidAndDistinct)
{
    // Names whose identifier was already valid keep it exactly.
    EXPECT_EQ(WebFileIdentifier("index.html"), "index_html");
    EXPECT_EQ(WebFileIdentifier("img/logo.gif"), "img_logo_gif");
    EXPECT_EQ(WebFileIdentifier("a\\b.c"), "a_b_c");
    EXPECT_EQ(WebFileIdentifier("404.html"), "404_html");
    // Every other character becomes an underscore, one per byte of the name.
    EXPECT_EQ(WebFileIdentifier("my-page.htm"), "my_page_htm");
    EXPECT_EQ(WebFileIdentifier("a b+c~d"), "a_b_c_d");
    EXPECT_EQ(WebFileIdentifier("dir*/x.htm"), "dir__x_htm");
    // A three-byte non-ASCII run becomes three underscores, one for each byte.
    EXPECT_EQ(WebFileIdentifier("\xE9\xA1\xB5.htm"), "____htm");

    // A repeated identifier gets the first free numeric suffix; no file loses its own to another's
    // suffix, and the list's first file (index.html) always keeps index_html.
    auto entry = [](const std::string& listName) { return tWebFileEntry{"", "/" + listName, listName, 0}; };
    const tWebFileList list = {entry("index.html"), entry("404.html"),    entry("a.b"),
                               entry("a_b"),        entry("a_b_2"),       entry("a-b"),
                               entry("index_html"), entry("my page.htm"), entry("my-page.htm")};
    // Traced: a.b takes a_b. The file a_b then skips a_b_2 because that is the file a_b_2's own
    // identifier, and lands on a_b_3. a-b gets a_b_4. The file index_html becomes index_html_2,
    // and my-page.htm becomes my_page_htm_2.
    EXPECT_EQ(WebFileIdentifiers(list),
              (std::vector<std::string>{"index_html", "404_html", "a_b", "a_b_3", "a_b_2", "a_b_4", "index_html_2",
                                        "my_page_htm", "my_page_htm_2"}));
}

// The header of a folder holding names that used to give identifiers the compiler refuses (or the
// same identifier twice), and names that would end the comment above their data, compiles as C.
TEST(WebImageHeader, HeaderOfAFolderWithAwkwardNamesCompiles)
{
    tTempFolder tree;
    tree.File("site/index.html", "<html></html>");
    tree.File("site/404.html", "gone");
    // Each file holds its own name as content, so every array has distinct data.
    for (const char* name : {"my-page.htm", "my page.htm", "a.b", "a_b", "a_b_2", "1st.css", "x+y",
                             "\xE9\xA1\xB5\xE9\x9D\xA2.htm", "dir*/x.htm", "*star.js", "img/a.b", "img_a_b"})
        tree.File(std::string("site/") + name, name);
    tRecordingDialogs dialogs;
    const tRun run = Generate(tree.Path("site"), g_sDefaultSettings, false, tree.Path("web.bin"));
    // If the write fails, the dialog texts show why.
    ASSERT_TRUE(run.result.bWritten) << testing::PrintToString(dialogs.Texts());

    // The comments still show the names, with a backslash where "*/" or "/*" would have closed or
    // opened one.
    const std::string header = ReadFileText(tree.Path("web.h"));
    EXPECT_NE(header.find("\t/* /dir*\\/x.htm */\r\n"), std::string::npos);
    EXPECT_NE(header.find("\t/* /\\*star.js */\r\n"), std::string::npos);
    // FS_ROOT stays on index.html, whatever other names are in the folder.
    EXPECT_NE(header.find("#define FS_ROOT file_index_html\r\n"), std::string::npos);

    // A unit that declares the record type the header is written for and uses both its macros.
    tree.File("check.c", "struct fsdata_file\n"
                         "{\n"
                         "    const struct fsdata_file* next;\n"
                         "    const unsigned char* name;\n"
                         "    const unsigned char* data;\n"
                         "    int len;\n"
                         "};\n"
                         "#include \"web.h\"\n"
                         "const struct fsdata_file* root = FS_ROOT;\n"
                         "const int files = FS_NUMFILES;\n");
    // `-fsyntax-only` with `-Werror` checks the header without building anything. The path is
    // single-quoted because of spaces, and `2>&1` brings the diagnostics into the pipe.
    const std::string command = "cc -std=c99 -Wall -Werror -fsyntax-only '" + tree.Path("check.c") + "' 2>&1";
    FILE* compiler = popen(command.c_str(), "r");
    ASSERT_NE(compiler, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until fread returns 0, so all of the compiler's output is collected before pclose.
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, compiler))
        output.append(buffer, n);
    const int status = pclose(compiler);
    ASSERT_TRUE(WIFEXITED(status)) << command;
    // A shell exit code of 127 means the command was not found, so the run stops with a clear
    // message instead of reporting a false failure.
    ASSERT_NE(WEXITSTATUS(status), 127) << "no C compiler (cc) to check the header with";
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}

TEST(WebImageHeader, ARecordPastTheTextLimitIsRefused)
{
    // A name a quarter of kMaxHeaderRecordText long is already enough to push the records past the
    // limit.
    const std::string huge(kMaxHeaderRecordText / 4, 'n');
    tWebFileList list{{"", "/index.html", "index.html", 0}, {"", "/" + huge, huge, 0}};
    EXPECT_FALSE(WebHeaderRecordsFit(list));
    // Swapping in a short name brings the same list back under the limit.
    list[1] = {"", "/404.html", "404.html", 0};
    EXPECT_TRUE(WebHeaderRecordsFit(list));
}

TEST(WebImageOutput, NamesFollowTheEndingOfTheOutputPath)
{
    struct tCase
    {
        const char* pPath;
        const char* pHeader;
        const char* pBin;
    };
    // A .h ending in any case is used as the header, and a .bin ending in any case is used as the
    // image. The other file swaps only the extension. A path with no ending gets both extensions,
    // and any other ending, such as .html, is kept with both extensions added after it.
    const tCase cases[] = {
        {"/out/site.H", "/out/site.H", "/out/site.bin"},
        {"/out/site", "/out/site.h", "/out/site.bin"},
        {"/out/site.BIN", "/out/site.h", "/out/site.BIN"},
        {"/out/site Web.Bin", "/out/site Web.h", "/out/site Web.Bin"},
        {"/out/site.html", "/out/site.html.h", "/out/site.html.bin"},
    };
    for (const auto& c : cases)
    {
        const auto names = WebImageOutputNames(c.pPath);
        EXPECT_EQ(names.sHeader, c.pHeader) << c.pPath;
        EXPECT_EQ(names.sBin, c.pBin) << c.pPath;
    }
}

TEST(WebImageOutput, WritesBothFilesForEachForm)
{
    tTempFolder tree;
    MakeSmallSite(tree);
    tRecordingDialogs dialogs;
    // An output of "site.H" still writes the image to "site.bin" beside it. The default settings
    // add no header, so it is 214 bytes.
    ASSERT_TRUE(Generate(tree.Path("site"), g_sDefaultSettings, false, tree.Path("site.H")).result.bWritten);
    EXPECT_FALSE(ReadFileText(tree.Path("site.H")).empty());
    EXPECT_EQ(ReadFileBytes(tree.Path("site.bin")).size(), 214U);
    ASSERT_TRUE(Generate(tree.Path("site"), g_sDefaultSettings, false, tree.Path("plain")).result.bWritten);
    // The header text is the same whichever form of the path named it.
    EXPECT_EQ(ReadFileText(tree.Path("plain.h")), ReadFileText(tree.Path("site.H")));
    EXPECT_EQ(ReadFileBytes(tree.Path("plain.bin")).size(), 214U);
}

TEST(WebImageOutput, FilesLargerThanEveryBufferStreamIntoBothOutputsUnchanged)
{
    // Pieces of the files, of the .h text and of the .bin all end at odd places here: the files
    // are larger than the read and write buffers and 7 values a line never meet a piece's end.
    tTempFolder tree;
    // The file is 700001 bytes, an odd size, filled by a fixed-seed linear congruential sequence
    // so every run sees the same bytes. `seed >> 24` takes the top byte.
    std::string big(700001, '\0');
    std::uint32_t seed = 12345;
    for (char& c : big)
    {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    tree.File("site/index.html", big);
    // 99999 bytes taken from offset 1000, so neither file's length is a multiple of 7.
    tree.File("site/404.html", big.substr(1000, 99999));
    GeneratorSettings settings = g_sDefaultSettings;
    settings.BytesPerLine = 7;
    // The limits are raised to 1 MiB per file and 2 MiB in total, so 700001 and 99999 bytes plus
    // the names pass.
    settings.MaxFileSize = 1 << 20;
    settings.MaxTotalFilesSize = 1 << 21;
    tRecordingDialogs dialogs;
    // `.at(0)` prints the first dialog text and throws if there is none.
    ASSERT_TRUE(Generate(tree.Path("site"), settings, false, tree.Path("out.bin")).result.bWritten)
        << dialogs.Texts().at(0);

    const Bytes bin = ReadFileBytes(tree.Path("out.bin"));
    const Bytes payload =
        Concat({Text("/index.html", true), Text(big), Text("/404.html", true), Text(big.substr(1000, 99999))});
    // No header with the default settings, so the image is just the two 16-byte records followed
    // by the payload.
    ASSERT_EQ(bin.size(), 32 + payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bin.begin() + 32));

    // Each file's dump, made here the plain way, one value at a time.
    const auto dump = [](const std::string& bytes) {
        std::string out = "\t";
        // "0x%02x, " is 6 characters plus the NUL, so 8 bytes is enough.
        char cell[8];
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            std::snprintf(cell, sizeof cell, "0x%02x, ", static_cast<unsigned char>(bytes[i]));
            out += cell;
            // A line breaks after every seventh value. 700001 leaves one value on the last line,
            // and 99999 leaves four.
            if ((i + 1) % 7 == 0)
                out += "\r\n\t";
        }
        return out + "\r\n};\r\n";
    };
    const std::string header = ReadFileText(tree.Path("out.h"));
    // The leading blank line matches what comes right after the name's dump, so this finds the
    // data part of the array.
    EXPECT_NE(header.find("\r\n\r\n" + dump(big)), std::string::npos);
    EXPECT_NE(header.find("\r\n\r\n" + dump(big.substr(1000, 99999))), std::string::npos);
    // The header must end with FS_NUMFILES, so nothing was cut off after the large dumps.
    EXPECT_TRUE(header.ends_with("\r\n#define FS_NUMFILES 2\r\n\r\n"));
}

} // namespace
} // namespace kx7l
