/*
 * Appends one JSON line per operation to a per-user journal file and reads such lines back.
 * AppendJournalEntry stamps the entry with the UTC time, the program and version set by
 * SetJournalProgram, and the effective user, renders it with JournalLine and passes it to
 * AppendLine. AppendLine creates missing folders, refuses anything but a regular file, and writes
 * the line under an exclusive flock. A failure goes to the reporter from SetJournalProblemReporter
 * once, until a reporter is set again. ParseJournalLine reads a line back leniently, and
 * ChangedFields and WrittenFields build field lists in which credential values never appear.
 */
#include "journal.h"

#include "common/wait_ms.h"
#include "fleet/inventory.h"
#include "model/record_fields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx7l {
namespace {

struct tJournalIdentity
{
    std::string sProgram = "kx7l";
    std::string sVersion;
    std::function<void(const std::string&)> reporter;
    bool bReported = false;
};

// A function-local static, so every call in the process shares one identity and one reported flag.
tJournalIdentity& Identity()
{
    static tJournalIdentity identity;
    return identity;
}

// How long an append waits for another process to finish its line.
constexpr int kLockWaitMs = 2000;

std::string UserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The buffer holds the strings getpwuid_r fills in; when the lookup fails, USER is tried, then
    // the bare number, such as "uid 1000".
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return "uid " + std::to_string(::geteuid());
}

std::string UtcNowText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds part is the total milliseconds modulo 1000, so a count ending in 123 gives
    // ".123".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

void Report(const std::string& why)
{
    tJournalIdentity& identity = Identity();
    // Only the first problem since the reporter was set is passed on; later failures return
    // quietly.
    if (identity.bReported)
        return;
    identity.bReported = true;
    if (identity.reporter)
        identity.reporter(why);
}

// Makes the folders above `path` that are missing, readable by their owner only.
bool MakeParentFolders(const std::string& path, std::string& why)
{
    // The search starts at index 1 so a leading '/' yields no empty folder name; for
    // "/a/b/j.jsonl" it looks at "/a" and "/a/b", and the file itself is never made a folder.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        const std::string folder = path.substr(0, slash);
        struct stat info
        {
        };
        if (::stat(folder.c_str(), &info) == 0)
            continue;
        // EEXIST is accepted because another process can create the folder between the stat and
        // the mkdir.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        {
            why = folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Closes its descriptor on every return path of AppendLine; copying is deleted so the descriptor
// is closed exactly once.
class tFd
{
public:
    explicit tFd(int fd) : m_fd(fd) {}
    ~tFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    tFd(const tFd&) = delete;
    tFd& operator=(const tFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// One line, appended whole: under the lock, in one write() (a short write goes on where it ended,
// still under the lock, so no other line can come between).
bool AppendLine(const std::string& path, const std::string& line, std::string& why)
{
    if (!MakeParentFolders(path, why))
        return false;
    // Looked at first: a FIFO or a device in the journal's place is never opened.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        why = path + ": not a regular file";
        return false;
    }
    // O_NONBLOCK: one put there after the look must not hold the operation either.
    const tFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (fd.Get() < 0)
    {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    // The opened descriptor is checked again, since the path may have been replaced between the
    // stat and the open.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        why = path + ": not a regular file";
        return false;
    }
    // The journal names modules and what changed on them: nobody else reads it.
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        ::fchmod(fd.Get(), 0600);
    int waited = 0;
    // The lock is polled without blocking, once a millisecond; waited counts tries, so the wait
    // ends after about kLockWaitMs tries, and EINTR counts as a retry.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || ++waited > kLockWaitMs)
        {
            why = path + ": cannot lock it (" + std::strerror(errno) + ")";
            return false;
        }
        WaitMs(1);
    }
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is treated as a failure, so the loop cannot spin forever.
        if (n <= 0)
        {
            why = path + ": " + std::strerror(errno);
            ::flock(fd.Get(), LOCK_UN);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::flock(fd.Get(), LOCK_UN);
    return true;
}

std::string Hex8(std::uint32_t value)
{
    char text[12];
    // Eight lowercase hex digits padded with zeros: 0x1A gives "0000001a", which ParseJournalLine
    // reads back with strtoul base 16.
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

} // namespace

void SetJournalProgram(std::string program, std::string version)
{
    Identity().sProgram = std::move(program);
    Identity().sVersion = std::move(version);
}

void SetJournalProblemReporter(std::function<void(const std::string&)> reporter)
{
    Identity().reporter = std::move(reporter);
    // Clearing the flag lets the new reporter receive the next failure.
    Identity().bReported = false;
}

std::string JournalPath()
{
    // KX7L_JOURNAL_FILE wins; XDG_STATE_HOME is used only when it is an absolute path, then
    // HOME/.local/state, then /tmp.
    if (const char* file = std::getenv("KX7L_JOURNAL_FILE"); file && *file)
        return file;
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        state = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        state = std::string(home) + "/.local/state";
    else
        state = "/tmp";
    return state + "/kx7l-tools/journal.jsonl";
}

// The entry is taken by value, so stamping time, program and user never touches the caller's copy.
bool AppendJournalEntry(tJournalEntry entry)
{
    const tJournalIdentity& identity = Identity();
    entry.sTime = UtcNowText();
    entry.sProgram = identity.sProgram;
    entry.sVersion = identity.sVersion;
    entry.sUser = UserName();
    std::string why;
    if (AppendLine(JournalPath(), JournalLine(entry), why))
        return true;
    Report("the journal cannot be written: " + why);
    return false;
}

std::string JournalLine(const tJournalEntry& entry)
{
    // ordered_json keeps the keys in this order on every line; an empty MAC is written as null
    // rather than "".
    nlohmann::ordered_json line = {
        {"time", entry.sTime},
        {"program", entry.sProgram},
        {"version", entry.sVersion},
        {"user", entry.sUser},
        {"operation", entry.sOperation},
        {"channel", entry.sChannel},
        {"mac", entry.sMac.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(entry.sMac)},
        {"address", entry.sAddress},
    };
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const tJournalField& field : entry.fields)
    {
        nlohmann::ordered_json f = {{"name", field.sName}};
        // A secret field records only that it changed, never its old or new value.
        if (field.bSecret)
            f["changed"] = true;
        else
        {
            if (field.oldValue)
                f["old"] = *field.oldValue;
            if (field.newValue)
                f["new"] = *field.newValue;
        }
        fields.push_back(f);
    }
    line["fields"] = fields;
    if (entry.image)
        line["image"] = {
            {"name", entry.image->sName}, {"size", entry.image->ulSize}, {"crc32", Hex8(entry.image->ulCrc)}};
    line["outcome"] = entry.sOutcome;
    if (!entry.sDetail.empty())
        line["detail"] = entry.sDetail;
    // Texts from modules and files may hold anything: invalid UTF-8 is replaced, never fatal.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<tJournalEntry> ParseJournalLine(std::string_view line)
{
    // Parsing without exceptions: malformed text gives a discarded value, which is not an object
    // and so returns nothing.
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    // A missing or null key passes unless required; a key present with any non-string value
    // rejects the whole line.
    auto text = [&](const char* key, std::string& out, bool required) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return !required;
        if (!it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    tJournalEntry entry;
    if (!text("time", entry.sTime, true) || !text("operation", entry.sOperation, true) ||
        !text("outcome", entry.sOutcome, true) || !text("program", entry.sProgram, false) ||
        !text("version", entry.sVersion, false) || !text("user", entry.sUser, false) ||
        !text("channel", entry.sChannel, false) || !text("mac", entry.sMac, false) ||
        !text("address", entry.sAddress, false) || !text("detail", entry.sDetail, false))
        return std::nullopt;
    if (const auto fields = json.find("fields"); fields != json.end() && fields->is_array())
        for (const auto& f : *fields)
        {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
                continue;
            tJournalField field;
            field.sName = f["name"].get<std::string>();
            // The mere presence of "changed" marks the field secret, whatever its value.
            field.bSecret = f.contains("changed");
            if (f.contains("old") && f["old"].is_string())
                field.oldValue = f["old"].get<std::string>();
            if (f.contains("new") && f["new"].is_string())
                field.newValue = f["new"].get<std::string>();
            entry.fields.push_back(field);
        }
    if (const auto image = json.find("image"); image != json.end() && image->is_object())
    {
        tJournalImage i;
        if (image->contains("name") && (*image)["name"].is_string())
            i.sName = (*image)["name"].get<std::string>();
        if (image->contains("size") && (*image)["size"].is_number_unsigned())
            i.ulSize = (*image)["size"].get<std::uint32_t>();
        // strtoul gives 0 for text that is not hex, so a damaged crc32 reads as 0 rather than
        // failing the line.
        if (image->contains("crc32") && (*image)["crc32"].is_string())
            i.ulCrc =
                static_cast<std::uint32_t>(std::strtoul((*image)["crc32"].get<std::string>().c_str(), nullptr, 16));
        entry.image = i;
    }
    return entry;
}

std::vector<tJournalField> ChangedFields(const tConfigParameters& before, const tConfigParameters& after,
                                         const std::vector<std::string>& fields)
{
    std::vector<tJournalField> changed;
    for (const tRecordField& field : RecordFields())
    {
        // ucCRC is never listed; an empty fields list means every other field that differs is
        // reported.
        if (field.sName == "ucCRC" || SameField(before, after, field))
            continue;
        if (!fields.empty() && std::find(fields.begin(), fields.end(), field.sName) == fields.end())
            continue;
        if (field.eKind == tFieldKind::Credential)
            changed.push_back({field.sName, std::nullopt, std::nullopt, true});
        else
            changed.push_back({field.sName, RecordFieldText(before, field), RecordFieldText(after, field), false});
    }
    return changed;
}

std::vector<tJournalField> WrittenFields(const tConfigParameters& sent, int scope)
{
    // Only fields an inventory can set are listed, each with its sent value alone, since the old
    // value is not known here.
    const std::vector<std::string>& settable = InventoryFieldNames();
    std::vector<tJournalField> written;
    for (const tRecordField* field : FieldsWrittenByScope(scope))
        if (std::find(settable.begin(), settable.end(), field->sName) != settable.end())
            written.push_back({field->sName, std::nullopt, RecordFieldText(sent, *field), false});
    return written;
}

std::string JournalMac(std::span<const std::uint8_t, 6> mac)
{
    // An all-zero MAC gives "", which JournalLine then writes as null.
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; }))
        return "";
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

} // namespace kx7l
