/*
 * Tests the journal of module writes. AppendJournalEntry writes a tJournalEntry as one JSON line
 * into the file named by KX7L_JOURNAL_FILE, stamping program, version, user and time. ReadJournal
 * parses the file back, lists the lines it cannot read and filters by MAC and time.
 * JournalParameterWrite builds entries from parameter records, so credential fields appear only as
 * changed. Each test first points the variable at its own temporary file through tJournalHere,
 * then appends or writes the file, then reads it back.
 */
#include "journal/journal.h"
#include "journal/journal_read.h"
#include "journal/module_journal.h"

#include "editors/text_rules.h"
#include "model/factory_parameters.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kx7l {
namespace {

using test::ReadFileText;
using test::tTempFolder;

// Points the journal at a file of the test's own for as long as it lives.
class tJournalHere
{
public:
    // Saves any earlier value so that the destructor can restore it. The override applies to the
    // whole process, including children forked later.
    explicit tJournalHere(const std::string& path)
    {
        if (const char* old = std::getenv("KX7L_JOURNAL_FILE"))
            m_old = old;
        ::setenv("KX7L_JOURNAL_FILE", path.c_str(), 1);
    }
    ~tJournalHere()
    {
        // With no saved value the variable is removed, so it is not left naming a deleted
        // temporary file.
        if (m_old.empty())
            ::unsetenv("KX7L_JOURNAL_FILE");
        else
            ::setenv("KX7L_JOURNAL_FILE", m_old.c_str(), 1);
    }

private:
    std::string m_old;
};

// The address the journal entries name: a value written to a file, never contacted.
const std::string kModuleAddress = "127.50.0.10"; // test-net: allowed (a value in the journal)

// Builds a write entry with one plain field change and one secret field that carries no values.
// JournalChangesText renders the secret field as "changed".
tJournalEntry Entry(const std::string& mac, const std::string& detail = {})
{
    tJournalEntry entry;
    entry.sOperation = journal_op::kWrite;
    entry.sChannel = "tcp";
    entry.sMac = mac;
    entry.sAddress = kModuleAddress;
    entry.fields = {{"ucModName", "A", "B", false}, {"ucUserPassword", std::nullopt, std::nullopt, true}};
    entry.sOutcome = journal_outcome::kOk;
    entry.sDetail = detail;
    return entry;
}

TEST(Journal, AnEntryGoesToItsOwnFileReadableByItsOwnerOnly)
{
    tTempFolder folder("kx7l-journal");
    const std::string path = folder.Path("state/kx7l-tools/journal.jsonl");
    const tJournalHere here(path);
    // Sets the program name and version stamped on every later entry.
    SetJournalProgram("kx7l-test", "9.99");
    ASSERT_TRUE(AppendJournalEntry(Entry("02-4B-37-4C-00-0A")));
    ASSERT_TRUE(AppendJournalEntry(Entry("02-4B-37-4C-00-0B")));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The journal file must allow owner read and write only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const tJournalRead read = ReadJournal(path);
    ASSERT_EQ(read.entries.size(), 2u);
    const tJournalEntry& e = read.entries[0];
    EXPECT_EQ(e.sProgram, "kx7l-test");
    EXPECT_EQ(e.sVersion, "9.99");
    EXPECT_FALSE(e.sUser.empty());
    // The stamped time must parse back into milliseconds.
    EXPECT_TRUE(JournalTimeMs(e.sTime)) << e.sTime;
    EXPECT_EQ(e.sMac, "02-4B-37-4C-00-0A");
    ASSERT_EQ(e.fields.size(), 2u);
    EXPECT_EQ(*e.fields[0].oldValue, "A");
    EXPECT_EQ(*e.fields[0].newValue, "B");
    EXPECT_TRUE(e.fields[1].bSecret);
    EXPECT_EQ(JournalChangesText(e), "ucModName: A → B; ucUserPassword: changed");
}

TEST(Journal, CredentialValuesNeverReachTheJournal)
{
    tTempFolder folder("kx7l-journal");
    const std::string path = folder.Path("journal.jsonl");
    const tJournalHere here(path);
    tModuleInfo before{};
    before.sParameters = g_sParametersFactory;
    tConfigParameters sent = g_sParametersFactory;
    // Stores a new credential token in sent. Neither the user and password given here nor the old
    // factory token may then appear in the journal text.
    ASSERT_EQ(UpdateCredentialField(sent, "plant", "Secret-77"), tCredentialOutcome::Stored);
    SetModuleName(sent, "Renamed");
    const std::string sentToken(reinterpret_cast<const char*>(sent.ucUserPassword));
    const std::string oldToken(reinterpret_cast<const char*>(g_sParametersFactory.ucUserPassword));
    const std::array<std::uint8_t, 6> mac{2, 0x4B, 0x37, 0x4C, 0, 0x0A};
    // With the record before and without it, over TCP and UDP.
    JournalParameterWrite("tcp", mac, kModuleAddress, sent, 3, before, true);
    JournalParameterWrite("udp", mac, kModuleAddress, sent, 3, std::nullopt, true);
    const std::string text = ReadFileText(path);
    for (const std::string& secret : {sentToken, oldToken, std::string("Secret-77"), std::string("plant")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    const tJournalRead read = ReadJournal(path);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].sOutcome, "ok");
    // The old name comes from the factory record that before was copied from.
    EXPECT_EQ(JournalChangesText(read.entries[0]), "ucModName: KX7L-520网络模块 → Renamed; ucUserPassword: changed");
    EXPECT_EQ(read.entries[1].sOutcome, "sent");
}

TEST(Journal, LinesFromManyProcessesAtOnceStayWhole)
{
    tTempFolder folder("kx7l-journal");
    const std::string path = folder.Path("journal.jsonl");
    const tJournalHere here(path);
    constexpr int kProcesses = 6;
    constexpr int kLines = 60;
    // Longer than a pipe's atomic write, so nothing but the lock keeps two lines apart.
    const std::string long_detail(3 * PIPE_BUF, 'x');
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Child branch: each child appends its own MAC 60 times.
        if (pid == 0)
        {
            bool ok = true;
            for (int i = 0; i < kLines; ++i)
                ok = AppendJournalEntry(Entry("02-4B-37-4C-00-" + std::to_string(10 + p), long_detail)) && ok;
            // _Exit ends the child without destructors or atexit handlers. Otherwise the child
            // would remove the shared temporary folder, reset the variable and run the test
            // framework's teardown.
            std::_Exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const tJournalRead read = ReadJournal(path);
    EXPECT_TRUE(read.badLines.empty()) << read.badLines.size() << " broken lines";
    // 6 × 60 = 360 entries, each with its full detail, show that no line was lost, split or
    // merged.
    ASSERT_EQ(read.entries.size(), static_cast<std::size_t>(kProcesses * kLines));
    for (const tJournalEntry& e : read.entries)
        EXPECT_EQ(e.sDetail, long_detail);
}

TEST(Journal, AJournalThatIsNoFileIsToldAndNeverWaitedFor)
{
    tTempFolder folder("kx7l-journal");
    const std::string fifo = folder.Path("journal.jsonl");
    // A FIFO stands in place of the journal. Opening it for writing would wait for a reader, so
    // the time bound shows that never happens.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const tJournalHere here(fifo);
    std::vector<std::string> told;
    // The reporter captures told by reference. It is cleared before told goes out of scope.
    SetJournalProblemReporter([&](const std::string& why) { told.push_back(why); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(AppendJournalEntry(Entry("02-4B-37-4C-00-0A")));
    EXPECT_FALSE(AppendJournalEntry(Entry("02-4B-37-4C-00-0A")));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    SetJournalProblemReporter({});
    ASSERT_EQ(told.size(), 1u); // once per process, not once per module
    EXPECT_NE(told[0].find("not a regular file"), std::string::npos) << told[0];
    EXPECT_NE(ReadJournal(fifo).sError.find("not a regular file"), std::string::npos);
}

TEST(Journal, ReadingSkipsWhatIsNoEntryAndFilters)
{
    tTempFolder folder("kx7l-journal");
    auto line = [](const std::string& time, const std::string& mac) {
        tJournalEntry e = Entry(mac);
        e.sTime = time;
        return JournalLine(e) + "\n";
    };
    // Seven text lines: 1 an entry, 2 not JSON, 3 a time of the wrong type, 4 an entry, 5 a 2 MiB
    // (2 << 20 bytes) line, 6 an entry, and 7 an entry cut off without its newline.
    const std::string path = folder.File(
        "journal.jsonl", line("2025-01-02T03:04:05.678Z", "02-4B-37-4C-00-0A") + "not json\n" + "{\"time\":1}\n" +
                             line("2025-03-01T00:00:00.000Z", "02-4B-37-4C-00-0B") + std::string(2 << 20, 'y') + "\n" +
                             line("2025-03-02T00:00:00.000Z", "02-4B-37-4C-00-0A") +
                             "{\"time\":\"2025-03-03T00:00:00.000Z\",\"operation\":\"wri");
    tJournalRead all = ReadJournal(path);
    EXPECT_EQ(all.entries.size(), 3u);
    EXPECT_EQ(all.badLines, (std::vector<std::size_t>{2, 3, 5, 7}));

    tJournalFilter filter;
    filter.sMac = "02-4B-37-4C-00-0A";
    filter.sinceMs = JournalTimeMs("2025-02-01T00:00:00.000Z");
    const tJournalRead some = ReadJournal(path, filter);
    ASSERT_EQ(some.entries.size(), 1u);
    EXPECT_EQ(some.entries[0].sTime, "2025-03-02T00:00:00.000Z");
    // A missing file is flagged through bMissing.
    EXPECT_TRUE(ReadJournal(folder.Path("none.jsonl")).bMissing);
}

TEST(Journal, SinceTakesTimesAndAges)
{
    const std::int64_t now = *JournalTimeMs("2025-06-01T12:00:00.000Z");
    // Ages count back from now in seconds, minutes, hours or days.
    EXPECT_EQ(ParseSinceTime("90s", now), now - 90'000);
    EXPECT_EQ(ParseSinceTime("30m", now), now - 30 * 60'000);
    EXPECT_EQ(ParseSinceTime("12h", now), now - 12 * 3'600'000);
    EXPECT_EQ(ParseSinceTime("7d", now), now - 7 * 86'400'000LL);
    // A time with no seconds field is accepted. This one lies two hours before now.
    EXPECT_EQ(ParseSinceTime("2025-06-01T10:00Z", now), now - 2 * 3'600'000);
    EXPECT_EQ(ParseSinceTime("2025-06-01 10:00:30Z", now), now - 2 * 3'600'000 + 30'000);
    // A date on its own is accepted.
    EXPECT_TRUE(ParseSinceTime("2025-06-01", now));
    // Refused inputs: empty, a word, weeks, month 13, hour 25, trailing junk, and a negative age.
    for (const char* bad : {"", "yesterday", "5w", "2025-13-01", "2025-06-01T25:00", "2025-06-01X", "-5m"})
        EXPECT_FALSE(ParseSinceTime(bad, now)) << bad;
    // A MAC is normalised to upper case with dashes, and five groups are refused.
    EXPECT_EQ(*NormaliseMacText("02:4b:37:4c:00:0a"), "02-4B-37-4C-00-0A");
    EXPECT_FALSE(NormaliseMacText("02:4b:37:4c:00"));
}

} // namespace
} // namespace kx7l
