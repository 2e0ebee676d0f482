/*
 * Reads the journal file back line by line into entries, keeping only those an optional MAC and
 * time filter accepts, and supplies the helpers its readers use: times as milliseconds since the
 * epoch, local display times, typed MACs in the journal's form, and a one-line summary of an
 * entry's changes. ReadJournal hands each complete line to ParseJournalLine and filters it with
 * Matches. JournalTimeMs and ParseSinceTime share ParseTimeText, so an entry's time and a filter's
 * sinceMs compare on the same scale.
 */
#include "journal_read.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l {
namespace {

// Far more than any entry: a longer line is junk, and is not kept in memory whole.
constexpr std::size_t kLongestLine = 1 << 20;

// Reads "NNNN" of exactly `digits` digits at `at`.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits)
{
    // Bounds check first, so a text that is too short yields nothing instead of being read past
    // its end.
    if (at + digits > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DD[(T| )HH:MM[:SS[.mmm]]][Z]" → its parts; `utc` tells whether it ended in Z.
std::optional<std::int64_t> ParseTimeText(std::string_view text, bool localUnlessZ)
{
    std::tm parts{};
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    // Reading the day at 8 already proves the text has ten characters, so the separator checks at
    // 4 and 7 stay in range.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-' || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31)
        return std::nullopt;
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    std::size_t at = 10;
    int ms = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' '))
    {
        const auto hour = Digits(text, at + 1, 2);
        const auto minute = Digits(text, at + 4, 2);
        // Reading the minute proves at + 6 characters exist, so the ':' check at at + 3 is in
        // range.
        if (!hour || !minute || text[at + 3] != ':' || *hour > 23 || *minute > 59)
            return std::nullopt;
        parts.tm_hour = *hour;
        parts.tm_min = *minute;
        at += 6;
        if (at < text.size() && text[at] == ':')
        {
            const auto second = Digits(text, at + 1, 2);
            // 60 is accepted, which leaves room for a leap second.
            if (!second || *second > 60)
                return std::nullopt;
            parts.tm_sec = *second;
            at += 3;
            if (at < text.size() && text[at] == '.')
            {
                const auto milli = Digits(text, at + 1, 3);
                if (!milli)
                    return std::nullopt;
                ms = *milli;
                at += 4;
            }
        }
    }
    // A trailing Z is taken even with no time part, as in "2025-01-02Z".
    const bool utc = at < text.size() && text[at] == 'Z';
    if (utc)
        ++at;
    if (at != text.size())
        return std::nullopt;
    std::time_t seconds = 0;
    // Z always means UTC; without it, entry times (localUnlessZ false) are still taken as UTC,
    // while --since text is local; tm_isdst -1 lets mktime decide whether daylight saving applies.
    if (utc || !localUnlessZ)
        seconds = ::timegm(&parts);
    else
    {
        parts.tm_isdst = -1;
        seconds = std::mktime(&parts);
    }
    return static_cast<std::int64_t>(seconds) * 1000 + ms;
}

bool Matches(const tJournalEntry& entry, const tJournalFilter& filter)
{
    // Exact text compare: the filter's MAC must already be in the journal's form, as
    // NormaliseMacText gives it.
    if (!filter.sMac.empty() && entry.sMac != filter.sMac)
        return false;
    if (filter.sinceMs)
    {
        const auto time = JournalTimeMs(entry.sTime);
        // With a since filter, an entry whose time does not parse is left out.
        if (!time || *time < *filter.sinceMs)
            return false;
    }
    return true;
}

} // namespace

tJournalRead ReadJournal(const std::string& path, const tJournalFilter& filter)
{
    tJournalRead read;
    // O_NONBLOCK keeps open from waiting on a FIFO at that path; the regular-file check below then
    // turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        // No file yet is reported as missing rather than as an error.
        if (errno == ENOENT)
            read.bMissing = true;
        else
            read.sError = path + ": " + std::strerror(errno);
        return read;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        read.sError = path + ": not a regular file";
        return read;
    }
    std::string line;
    bool tooLong = false;
    std::size_t number = 0;
    // Counts every line, blank ones too, so badLines numbers match the file's lines; a blank line
    // is neither an entry nor bad.
    auto endLine = [&] {
        ++number;
        if (tooLong)
            read.badLines.push_back(number);
        else if (!line.empty())
        {
            if (auto entry = ParseJournalLine(line))
            {
                if (Matches(*entry, filter))
                    read.entries.push_back(std::move(*entry));
            }
            else
                read.badLines.push_back(number);
        }
        line.clear();
        tooLong = false;
    };
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; any other error ends reading but keeps the entries found
        // so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            read.sError = path + ": " + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
        {
            if (buffer[i] == '\n')
                endLine();
            else if (line.size() < kLongestLine)
                line += buffer[i];
            else
                tooLong = true;
        }
    }
    // A last line with no line end still counts.
    if (!line.empty() || tooLong)
        endLine();
    ::close(fd);
    return read;
}

std::optional<std::int64_t> JournalTimeMs(std::string_view utcText) { return ParseTimeText(utcText, false); }

std::optional<std::int64_t> ParseSinceTime(std::string_view text, std::int64_t nowMs)
{
    // An age needs a leading digit and at least two characters; anything else, such as a date
    // ending in a digit, falls through to the time parse.
    if (text.size() >= 2 && std::isdigit(static_cast<unsigned char>(text.front())))
    {
        const char unit = text.back();
        const std::string_view number = text.substr(0, text.size() - 1);
        const std::int64_t scale = unit == 's'   ? 1000
                                   : unit == 'm' ? 60000
                                   : unit == 'h' ? 3600000
                                   : unit == 'd' ? 86400000
                                                 : 0;
        // At most nine digits keep stoll in range and the product well within 64 bits: "7d" gives
        // nowMs - 7 * 86400000.
        if (scale != 0 && number.size() <= 9 && std::all_of(number.begin(), number.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            return nowMs - std::stoll(std::string(number)) * scale;
    }
    return ParseTimeText(text, true);
}

std::string LocalTimeText(std::string_view utcText)
{
    const auto ms = JournalTimeMs(utcText);
    // A time that does not parse is shown as stored.
    if (!ms)
        return std::string(utcText);
    // Milliseconds are dropped from the shown time.
    const std::time_t seconds = static_cast<std::time_t>(*ms / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::optional<std::string> NormaliseMacText(std::string_view text)
{
    // Example: "02:4b:37:4C-00-0a" becomes "02-4B-37-4C-00-0A"; separators sit at indices 2, 5, 8,
    // 11 and 14 and may be mixed.
    if (text.size() != 17)
        return std::nullopt;
    std::string mac;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (i % 3 == 2)
        {
            if (c != '-' && c != ':')
                return std::nullopt;
            mac += '-';
        }
        else if (std::isxdigit(static_cast<unsigned char>(c)))
            mac += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else
            return std::nullopt;
    }
    return mac;
}

std::string JournalChangesText(const tJournalEntry& entry)
{
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    for (const tJournalField& field : entry.fields)
    {
        // A secret field never shows values, even if some were stored.
        if (field.bSecret)
            add(field.sName + ": changed");
        else if (field.oldValue)
            add(field.sName + ": " + *field.oldValue + " → " + field.newValue.value_or(""));
        else
            add(field.sName + " = " + field.newValue.value_or(""));
    }
    if (entry.image)
    {
        char crc[12];
        // Eight lower-case hex digits; 12 bytes leave room for them and the NUL.
        std::snprintf(crc, sizeof crc, "%08x", entry.image->ulCrc);
        add(entry.image->sName + " (" + std::to_string(entry.image->ulSize) + " bytes, CRC-32 " + crc + ")");
    }
    if (!entry.sDetail.empty())
        add(entry.sDetail);
    return text;
}

} // namespace kx7l
