// Parameter files, the record's fields by name, the read-back comparison and the list export.
#include "common/system_error_text.h"
#include "model/factory_parameters.h"
#include "model/module_list_export.h"
#include "model/parameter_file.h"
#include "model/record_fields.h"
#include "tcp/write_verify.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kx7l {
namespace {

namespace fs = std::filesystem;
using test::tTempFolder;

// A balanced record in which every byte differs from the factory record's.
tConfigParameters EveryByteChanged()
{
    tConfigParameters record = g_sParametersFactory;
    // Adding 1 + i % 7 changes each byte by 1 to 7, never by a multiple of 256, so every byte
    // differs before balancing.
    for (std::size_t i = 0; i < kRecordSize; ++i)
        record.Bytes()[i] = static_cast<std::uint8_t>(record.Bytes()[i] + 1 + i % 7);
    // Balancing may land the check byte back on the factory value; move another byte then.
    BalanceRecordCrc(record);
    // After balancing, only ucCRC can equal the factory byte again. Bumping ucSequenceNum and
    // balancing once more changes it; the save test then asserts that every byte differs.
    if (record.ucCRC == g_sParametersFactory.ucCRC)
    {
        record.ucSequenceNum = static_cast<std::uint8_t>(record.ucSequenceNum + 1);
        BalanceRecordCrc(record);
    }
    return record;
}

// Writes bytes exactly as given, so the read tests can plant files of any length or content.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ParameterFile, SaveThenLoadGivesBackEveryByteInAFileOnlyItsOwnerReads)
{
    tTempFolder folder("kx7l-param");
    const std::string path = folder.Path("Param.dat");
    const tConfigParameters saved = EveryByteChanged();
    // Checked before saving, so a round trip that kept any factory byte would show.
    for (std::size_t i = 0; i < kRecordSize; ++i)
        ASSERT_NE(saved.Bytes()[i], g_sParametersFactory.Bytes()[i]) << "byte " << i;

    ASSERT_TRUE(WriteParameterFile(path, saved));
    EXPECT_EQ(fs::file_size(path), kRecordSize);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file, since the record carries the user password field.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Param.dat"}); // no temporary file left

    // Starting from the factory record means a read that skipped bytes would leave factory values
    // behind and fail the comparison.
    tConfigParameters loaded = g_sParametersFactory;
    ASSERT_TRUE(ReadParameterFile(path, loaded));
    EXPECT_TRUE(std::ranges::equal(loaded.Bytes(), saved.Bytes()));
    // The field-by-field comparison agrees with the byte comparison above.
    EXPECT_TRUE(DifferingFields(loaded, saved).empty());
}

TEST(ParameterFile, WrongLengthsAndAnUnbalancedCheckByteAreRefusedAndChangeNothing)
{
    tTempFolder folder("kx7l-param");
    const tConfigParameters good = EveryByteChanged();
    std::vector<std::uint8_t> bytes(good.Bytes().begin(), good.Bytes().end());
    struct tCase
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        tParameterFileError error;
        std::string detail;
    };
    // The cases are one byte short, one byte long, empty, and a changed byte at offset 1, which is
    // ucCRC after the one-byte sequence number.
    std::vector<std::uint8_t> shortFile(bytes.begin(), bytes.end() - 1);
    std::vector<std::uint8_t> longFile = bytes;
    longFile.push_back(0);
    std::vector<std::uint8_t> badCheck = bytes;
    badCheck[1] = static_cast<std::uint8_t>(badCheck[1] + 1);
    // For a length error, sDetail is the file's length in bytes (511, 513 or 0); a check byte
    // error carries no detail.
    const tCase cases[] = {
        {"short", shortFile, tParameterFileError::Length, "511"},
        {"long", longFile, tParameterFileError::Length, "513"},
        {"empty", {}, tParameterFileError::Length, "0"},
        {"check", badCheck, tParameterFileError::CheckByte, ""},
    };
    for (const tCase& c : cases)
    {
        const std::string path = folder.Path(std::string(c.name) + ".dat");
        WriteBytes(path, c.bytes);
        tConfigParameters record = g_sParametersFactory;
        const tParameterFileResult result = ReadParameterFile(path, record);
        EXPECT_EQ(result.eError, c.error) << c.name;
        EXPECT_EQ(result.sDetail, c.detail) << c.name;
        // A refused file must leave the caller's record exactly as it was, here the factory
        // record.
        EXPECT_TRUE(std::ranges::equal(record.Bytes(), g_sParametersFactory.Bytes())) << c.name;
        // Every error must still yield a message for the user.
        EXPECT_FALSE(ParameterFileErrorText(result, path).empty());
    }
    tConfigParameters record = g_sParametersFactory;
    // A missing file is reported as an Open error, not as a Length error.
    EXPECT_EQ(ReadParameterFile(folder.Path("missing.dat"), record).eError, tParameterFileError::Open);
}

TEST(ParameterFile, AFailedSaveLeavesTheOlderFileAndNoTemporaryFile)
{
    tTempFolder folder("kx7l-param");
    const tConfigParameters older = EveryByteChanged();
    const std::string path = folder.Path("Param.dat");
    ASSERT_TRUE(WriteParameterFile(path, older));

    // A name that is a folder: the rename fails after the temporary file was written.
    fs::create_directory(folder.Path("taken.dat"));
    const tParameterFileResult onFolder = WriteParameterFile(folder.Path("taken.dat"), g_sParametersFactory);
    EXPECT_EQ(onFolder.eError, tParameterFileError::Write);
    // Only the two names the test made remain, so the failed save removed its temporary file.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Param.dat", "taken.dat"}));

    // kept starts zeroed, so every byte that matches must have come from the file.
    tConfigParameters kept{};
    ASSERT_TRUE(ReadParameterFile(path, kept));
    EXPECT_TRUE(std::ranges::equal(kept.Bytes(), older.Bytes()));
}

// Drops the capabilities that let a privileged user (the test run's namespace maps us to root)
// write into a folder without write permission; false when that cannot be done.
bool DropFolderOverrides()
{
    // Version 3 uses two data words to cover capability numbers up to 63; pid 0 means the calling
    // thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(ParameterFile, ASaveIntoAReadOnlyFolderFailsAndLeavesTheOlderFile)
{
    tTempFolder folder("kx7l-param");
    const tConfigParameters older = EveryByteChanged();
    const std::string path = folder.Path("Param.dat");
    ASSERT_TRUE(WriteParameterFile(path, older));
    ::chmod(folder.Root().c_str(), 0500);

    // In a child: the dropped capabilities stay there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Exit code 77 tells the parent to skip: either the capabilities could not be dropped, or
        // the folder is still writable for this process.
        if (!DropFolderOverrides() || ::faccessat(AT_FDCWD, folder.Root().c_str(), W_OK, AT_EACCESS) == 0)
            ::_exit(77);
        const tParameterFileResult result = WriteParameterFile(path, g_sParametersFactory);
        // The user-facing text must carry the save-failed wording, not only the error code.
        const bool said = ParameterFileErrorText(result, path).find("无法保存参数文件") != std::string::npos;
        ::_exit(result.eError == tParameterFileError::Write && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Anything but a normal exit, such as a crash in the child, fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "a read-only folder cannot be made for this user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Only the older file is present, so the refused save made nothing.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Param.dat"});
    tConfigParameters kept{};
    ASSERT_TRUE(ReadParameterFile(path, kept));
    EXPECT_TRUE(std::ranges::equal(kept.Bytes(), older.Bytes()));
}

// A save onto a symbolic link replaces the file behind it and leaves the link a link; a link that
// points nowhere gets its file made (as a shell's ">" would), with the same mode.
TEST(ParameterFile, SavingThroughALinkReplacesTheFileBehindItAtomically)
{
    struct tCase
    {
        const char* pLabel;
        // Makes the link (and whatever it points to) in `folder`; the path of the file behind it.
        std::string (*make)(const std::string& folder);
    };
    const tCase cases[] = {
        {"relative link",
         [](const std::string& f) {
             fs::create_directory(f + "/real");
             WriteBytes(f + "/real/Param.dat", std::vector<std::uint8_t>(512, 7));
             // A relative link target resolves against the link's own folder, so it points at the
             // folder's real/Param.dat.
             fs::create_symlink("real/Param.dat", f + "/link.dat");
             return f + "/real/Param.dat";
         }},
        {"absolute link",
         [](const std::string& f) {
             WriteBytes(f + "/Param.dat", std::vector<std::uint8_t>(512, 7));
             fs::create_symlink(f + "/Param.dat", f + "/link.dat");
             return f + "/Param.dat";
         }},
        {"chain of links, relative to each link's own folder",
         [](const std::string& f) {
             fs::create_directories(f + "/a/b");
             WriteBytes(f + "/a/b/Param.dat", std::vector<std::uint8_t>(512, 7));
             fs::create_symlink("b/Param.dat", f + "/a/second.dat");
             // link.dat leads to a/second.dat, which resolves b/Param.dat from inside a, ending at
             // a/b/Param.dat.
             fs::create_symlink("a/second.dat", f + "/link.dat");
             return f + "/a/b/Param.dat";
         }},
        {"dangling link",
         [](const std::string& f) {
             fs::create_directory(f + "/real");
             // The target does not exist yet, so the save has to create it.
             fs::create_symlink("real/New.dat", f + "/link.dat");
             return f + "/real/New.dat";
         }},
    };
    const tConfigParameters saved = EveryByteChanged();
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.pLabel);
        tTempFolder folder("kx7l-param");
        const std::string target = c.make(folder.Root());
        const std::string link = folder.Path("link.dat");
        // Read before the save, so the link's own content can be compared afterwards.
        const fs::path pointsTo = fs::read_symlink(link);

        ASSERT_TRUE(WriteParameterFile(link, saved));
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_EQ(fs::read_symlink(link), pointsTo);
        tConfigParameters loaded{};
        ASSERT_TRUE(ReadParameterFile(target, loaded));
        EXPECT_TRUE(std::ranges::equal(loaded.Bytes(), saved.Bytes()));
        struct stat info
        {
        };
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // The file behind the link gets mode 0600 as well, including the one made through the
        // dangling link.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Temporary files start with ".kx7l-". None may be left anywhere in the tree, including
        // the link target's folder.
        for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".kx7l-")) << entry.path();
    }

    // A loop of links has no file behind it: refused, nothing made.
    tTempFolder folder("kx7l-param");
    fs::create_symlink("b.dat", folder.Path("a.dat"));
    fs::create_symlink("a.dat", folder.Path("b.dat"));
    const tParameterFileResult loop = WriteParameterFile(folder.Path("a.dat"), saved);
    EXPECT_EQ(loop.eError, tParameterFileError::Write);
    // The detail is the system's text for ELOOP, the too-many-levels-of-links error.
    EXPECT_EQ(loop.sDetail, SystemErrorText(ELOOP));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.dat", "b.dat"}));
}

// A save killed outright leaves its temporary file (with the credentials in it); the next save into
// that folder removes it, but never one of a process that still runs.
TEST(ParameterFile, TheNextSaveRemovesTheTemporaryFileOfAKilledOne)
{
    tTempFolder folder("kx7l-param");
    // A child that exits at once yields a process id that is no longer running once waitpid has
    // reaped it.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // Temporary names carry pid@host and a suffix. The stale one uses the reaped child's pid; the
    // live one uses the test's parent process, which is still running.
    const std::string stale = ".kx7l-save-" + std::to_string(gone) + "@" + host + "-k1ll3d00";
    const std::string live = ".kx7l-save-" + std::to_string(::getppid()) + "@" + host + "-l1ve0000";
    WriteBytes(folder.Path(stale), std::vector<std::uint8_t>(512, 1));
    WriteBytes(folder.Path(live), std::vector<std::uint8_t>(512, 1));

    ASSERT_TRUE(WriteParameterFile(folder.Path("Param.dat"), EveryByteChanged()));
    // The stale file is removed and the live one is kept.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{live, "Param.dat"}));
}

TEST(RecordFields, CoverEveryByteOnceAndReadTheFieldsTheWayTheEditorShowsThem)
{
    // owners[i] counts the fields that claim byte i; at() fails the test if a field reaches past
    // the record.
    std::vector<int> owners(kRecordSize, 0);
    for (const tRecordField& field : RecordFields())
        for (std::size_t i = field.uiOffset; i < field.uiOffset + field.uiLength; ++i)
            ++owners.at(i);
    EXPECT_TRUE(std::ranges::all_of(owners, [](int n) { return n == 1; }));

    const tConfigParameters& factory = g_sParametersFactory;
    // FindRecordField gives nullptr for an unknown name, as the last check shows.
    auto text = [&](const char* name) { return RecordFieldText(factory, *FindRecordField(name)); };
    EXPECT_EQ(text("ulStaticIP"), "192.168.3.200");
    // One-byte fields read as decimal: ucFlags in the factory record is 64.
    EXPECT_EQ(text("ucFlags"), "64");
    EXPECT_EQ(text("sPort[1].ulBaudRate"), "115200");
    // Four-byte addresses read dotted, most significant byte first.
    EXPECT_EQ(text("sPort[0].ulDNS_Server"), "208.67.222.222");
    EXPECT_EQ(text("ucModName"), "KX7L-520网络模块");
    EXPECT_EQ(text("ucReserved1"), "0000000cd3230001");
    EXPECT_EQ(text("ucUserPassword"), "(hidden)");
    EXPECT_EQ(FindRecordField("sPort[2].ulBaudRate"), nullptr);
}

TEST(WriteVerify, OnlyFieldsTheScopeWroteCountAndTheCheckByteNever)
{
    const tConfigParameters sent = EveryByteChanged();
    tConfigParameters module = sent;
    // The module stores its own check byte, so a differing ucCRC must not count in any scope.
    module.ucCRC = static_cast<std::uint8_t>(module.ucCRC + 1); // the module's own check byte
    for (const int scope : {1, 2, 3})
        EXPECT_TRUE(FieldsNotTaken(sent, module, scope).empty()) << scope;

    module.ucModName[0] = 'X';
    module.sPort[0].ulBaudRate.Set(9600);
    // Scope 1 ignores the module name and the port baud rate; scope 2 reports them and scope 3
    // reports both groups.
    EXPECT_TRUE(FieldsNotTaken(sent, module, 1).empty()); // scope 1 leaves these to the module
    EXPECT_EQ(FieldsNotTaken(sent, module, 2), (std::vector<std::string>{"sPort[0].ulBaudRate", "ucModName"}));
    module.ulGatewayIP.Set(1);
    EXPECT_EQ(FieldsNotTaken(sent, module, 1), std::vector<std::string>{"ulGatewayIP"});
    // Names come in record order: the gateway, then the port field, then the module name.
    EXPECT_EQ(FieldsNotTaken(sent, module, 3),
              (std::vector<std::string>{"ulGatewayIP", "sPort[0].ulBaudRate", "ucModName"}));
    // The first member marks that the record was read back; when it is false the text is "not read
    // back", whatever failure is given.
    EXPECT_EQ(VerifyResultText({true, {"ucModName"}, {}}), "differs: ucModName");
    EXPECT_EQ(VerifyResultText({true, {}, {}}), "verified");
    EXPECT_EQ(VerifyResultText({false, {}, {tTcpFailure::Refused}}), "not read back");
}

// The CSV as another program reads it: Python's csv module, when python3 is there.
TEST(ModuleListExport, CsvOfAwkwardNamesReadsBackWithPythonsCsvModule)
{
    // std::system returns nonzero when python3 or its csv module is missing, and the test is then
    // skipped rather than failed.
    if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    tTempFolder folder("kx7l-param");
    const std::vector<std::string> captions = ModuleListCaptions();
    // The first name holds a comma, double quotes and a newline, all of which CSV quoting must
    // handle; the second row has Chinese text and empty cells.
    const std::vector<tExportRow> rows = {
        {"1", "02-4B-37-00-00-01", "0001", "a,b \"quoted\"\nnext line", "STATIC", "127.0.0.10", // test-net: allowed
         "255.255.255.0", "127.0.0.1", "1.02"},
        {"2", "02-4B-37-00-00-02", "0002", "模块 二", "DHCP", "", "", "", "1.02"},
    };
    const std::string csv = ModuleListCsv(captions, rows);
    {
        std::ofstream out(folder.Path("list.csv"), std::ios::binary);
        out << csv;
    }
    // The script prints each field as hex of its UTF-8 bytes, one row a line, so the comparison
    // here sees exactly what Python read.
    const std::string script = folder.Path("read.py");
    {
        std::ofstream out(script);
        // strict=True makes Python raise on malformed quoting, so the script exits nonzero and the
        // ASSERT below fails.
        out << "import csv, sys\n"
               "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
               "    for row in csv.reader(f, strict=True):\n"
               "        print(' '.join(cell.encode('utf-8').hex() or '-' for cell in row))\n";
    }
    const std::string command = "python3 " + script + " " + folder.Path("list.csv") + " > " + folder.Path("out.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(folder.Path("out.txt"));
    std::vector<std::vector<std::string>> read;
    for (std::string line; std::getline(in, line);)
    {
        std::vector<std::string> cells;
        std::size_t start = 0;
        // Cells are separated by single blanks, and a hex string never contains one.
        for (std::size_t blank; (blank = line.find(' ', start)) != std::string::npos; start = blank + 1)
            cells.push_back(line.substr(start, blank - start));
        cells.push_back(line.substr(start));
        for (std::string& cell : cells)
        {
            std::string text;
            // A "-" stands for an empty cell, whose hex would be empty and would break the
            // blank-separated split.
            for (std::size_t i = 0; cell != "-" && i + 1 < cell.size(); i += 2)
                text += static_cast<char>(std::stoi(cell.substr(i, 2), nullptr, 16));
            cell = text;
        }
        read.push_back(cells);
    }
    // One caption row plus two data rows; the embedded newline must not have split a record.
    ASSERT_EQ(read.size(), 3u) << csv;
    EXPECT_EQ(read[0], captions);
    EXPECT_EQ(read[1], rows[0]);
    EXPECT_EQ(read[2], rows[1]);
}

TEST(ModuleListExport, TheNameChoosesTheFormatAndJsonKeysAreTheCaptions)
{
    // The extension is matched regardless of case, and a bare name with no dot is not taken as an
    // extension.
    EXPECT_EQ(ExportFormatForPath("/tmp/a.JSON"), tExportFormat::Json);
    EXPECT_EQ(ExportFormatForPath("/tmp/a.csv"), tExportFormat::Csv);
    EXPECT_EQ(ExportFormatForPath("json"), tExportFormat::Csv);
    // Each row becomes an object keyed by caption, indented two blanks inside the array, with the
    // quote and the newline escaped.
    EXPECT_EQ(ModuleListJson({"Name", "IP"}, {{"a\"b\n", "1.2.3.4"}}),
              "[\n  {\"Name\": \"a\\\"b\\n\", \"IP\": \"1.2.3.4\"}\n]\n");
    // No rows give "[]" followed by a newline.
    EXPECT_EQ(ModuleListJson({"Name"}, {}), "[]\n");
}

} // namespace
} // namespace kx7l
