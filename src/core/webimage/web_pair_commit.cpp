#include "web_pair_commit.h"

#include "common/atomic_file.h"
#include "common/regular_file.h"
#include "common/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kx7l {
namespace {

constexpr const char kJournalKind[] = "webpair";
// The journal: this line, then for each move the temporary's name and the final name (names in
// the folder, never paths), each ended by a zero byte (no file name holds one), then "end" and a
// zero byte. A journal cut short was never flushed, so no move it names has begun.
constexpr std::string_view kJournalMagic = "kx7l web pair 1\n";
constexpr std::string_view kJournalEnd = "end";
constexpr std::size_t kJournalLimit = 64 * 1024;

using tMoves = std::vector<std::pair<std::string, std::string>>; // temporary name, final name

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::string JournalText(const tMoves& moves)
{
    std::string text(kJournalMagic);
    for (const auto& [temporary, final] : moves)
    {
        text += temporary;
        text += '\0';
        text += final;
        text += '\0';
    }
    text += kJournalEnd;
    text += '\0';
    return text;
}

bool WriteJournal(tTemporaryFile& journal, const std::string& folder, const tMoves& moves)
{
    const std::string text = JournalText(moves);
    return journal.Create(folder, kJournalKind, 0600) == 0 &&
           WriteAllBytes(journal.Fd(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) ==
               0 &&
           ::fsync(journal.Fd()) == 0 && journal.Close() == 0;
}

// A name in the folder that a journal may move from or to.
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The moves of a complete journal written by `owner`, or nothing.
std::optional<tMoves> ReadJournal(const std::string& path, const tTemporaryOwner& owner)
{
    const tFileBytes file = ReadRegularFile(path, kJournalLimit);
    const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    if (!file || file.bLonger || !text.starts_with(kJournalMagic))
        return std::nullopt;
    std::vector<std::string> fields;
    for (std::size_t at = kJournalMagic.size(); at < text.size();)
    {
        const std::size_t end = text.find('\0', at);
        if (end == std::string_view::npos)
            return std::nullopt;
        fields.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.empty() || fields.back() != kJournalEnd || fields.size() % 2 != 1)
        return std::nullopt;
    tMoves moves;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
    {
        // Only our own temporaries of the same run move, and never onto a temporary's name.
        const auto from = TemporaryOwner(fields[i], kWebTemporaryKind);
        if (!from || from->pid != owner.pid || from->sHost != owner.sHost || !PlainName(fields[i]) ||
            !PlainName(fields[i + 1]) || fields[i + 1].starts_with(".kx7l-"))
            return std::nullopt;
        moves.emplace_back(fields[i], fields[i + 1]);
    }
    return moves;
}

// Makes the moves of a decided commit whose process is gone; false when one failed (the journal
// and what it names then stay for a later run).
bool FinishJournal(const std::string& folder, const std::string& journal, const tTemporaryOwner& owner)
{
    const std::string journalPath = folder + "/" + journal;
    const auto moves = ReadJournal(journalPath, owner);
    bool finished = true;
    if (moves)
    {
        for (const auto& [temporary, final] : *moves)
        {
            const std::string from = folder + "/" + temporary;
            struct stat st
            {
            };
            // One already moved is gone from its temporary name.
            if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::rename(from.c_str(), (folder + "/" + final).c_str()) != 0)
                finished = false;
        }
        SyncFolder(folder);
    }
    if (finished)
        ::unlink(journalPath.c_str());
    return finished;
}

} // namespace

bool CommitWebPair(tPendingOutput& header, tPendingOutput& bin)
{
    tTemporaryFile& newHeader = header.Temporary();
    tTemporaryFile& newBin = bin.Temporary();
    const std::string folder = OutputFolderOf(header.FinalPath());
    const auto fail = [&] {
        header.Discard();
        bin.Discard();
        return false;
    };

    tTemporaryFile journal; // removed when this ends, whichever way
    if (!WriteJournal(journal, folder,
                      {{NameOf(newHeader.Path()), NameOf(header.FinalPath())},
                       {NameOf(newBin.Path()), NameOf(bin.FinalPath())}}) ||
        !SyncFolder(folder))
        return fail();

    // The old .h under a second name, to put back if the .bin cannot follow the new .h. There is
    // none the first time; some file systems have no hard links.
    tTemporaryFile oldHeader;
    const bool oldKept = oldHeader.LinkTo(header.FinalPath(), folder, kWebTemporaryKind) == 0;

    bool moved = false;
    {
        tSignalsHeld held;
        moved = newHeader.MoveTo(header.FinalPath()) == 0;
        if (moved && newBin.MoveTo(bin.FinalPath()) != 0)
        {
            moved = false;
            // The commit is off: a run that finds the journal must not move the .bin after all.
            journal.Remove();
            if (!oldKept || oldHeader.MoveTo(header.FinalPath()) != 0)
                ::unlink(header.FinalPath().c_str());
        }
    }
    SyncFolder(folder);
    return moved || fail();
}

void RepairWebPairs(const std::string& folder)
{
    std::vector<std::pair<std::string, tTemporaryOwner>> journals;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            if (const auto owner = TemporaryOwner(entry->d_name, kJournalKind); owner && OwnerIsGone(*owner))
                journals.emplace_back(entry->d_name, *owner);
        ::closedir(dir);
    }
    // What an unfinished journal names stays with it.
    std::set<std::string> keep;
    for (const auto& [journal, owner] : journals)
        if (!FinishJournal(folder, journal, owner))
        {
            keep.insert(journal);
            if (const auto moves = ReadJournal(folder + "/" + journal, owner))
                for (const auto& move : *moves)
                    keep.insert(move.first);
        }
    RemoveStaleTemporaries(folder, kWebTemporaryKind, keep);
    RemoveStaleTemporaries(folder, kJournalKind, keep);
}

} // namespace kx7l
