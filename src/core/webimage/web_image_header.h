#pragma once
// The C header (.h) form of a web image: the file records and data arrays of the firmware's web
// server file system, as text with CR LF line ends.
//
// The text is about six times the size of the files, so it is made as a stream: tWebHeaderWriter
// formats into one buffer of its own and hands it to a sink whenever it is full, and the files'
// bytes are fed in pieces as they are read. Nothing of the size of the image is ever held.
#include "web_file_list.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

// Longest text of one file's structure that the firmware's header tools accept.
inline constexpr std::size_t kMaxHeaderRecordText = 261024;

// Whether every file's structure text stays within kMaxHeaderRecordText (only a huge name could
// pass it).
bool WebHeaderRecordsFit(const tWebFileList& list);

class tWebHeaderWriter
{
public:
    using tSink = std::function<void(std::string_view text)>;

    // `list` must outlive the writer; `bytesPerLine` is at least 1.
    tWebHeaderWriter(const tWebFileList& list, std::size_t bytesPerLine, tSink sink);

    // Everything before the first data array: the declarations, the file structures and the rule
    // that opens the arrays.
    void Front();
    // File `index`'s array up to its data: the head, the name in a comment, the name's dump and
    // the empty line, and the tab that starts the data's dump.
    void BeginFile(std::size_t index);
    // The next bytes of the file's data; any number of calls, any sizes.
    void Data(std::span<const std::uint8_t> bytes);
    // The end of the data's dump and of the array.
    void EndFile();
    // The closing rule and the two defines; hands over whatever is still buffered.
    void Back();

private:
    void Put(std::string_view text);
    void Line(std::string_view text);
    void Separator();
    void DumpBytes(std::span<const std::uint8_t> bytes);
    void Flush();

    const tWebFileList& m_list;
    std::vector<std::string> m_ids;
    std::size_t m_bytesPerLine;
    tSink m_sink;
    std::string m_buffer; // reserved once, handed to the sink when full
    std::size_t m_inLine = 0;
};

// "\t" + "0x%02x, " per byte, a line end and a tab after every `bytesPerLine`-th byte, and a line
// end at the end: 16 bytes at 8 a line give two full lines and one holding only the tab.
void AppendHeaderDump(std::string& out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine);

// The whole .h text in memory, for small images and tests. `contents[i]` is the data of list[i].
std::string BuildWebHeaderText(const tWebFileList& list, const std::vector<std::vector<std::uint8_t>>& contents,
                               std::size_t bytesPerLine);

} // namespace kx7l
