/*
 * Turns an errno value into the text users see. A fixed table gives Chinese words for the common
 * file, serial-port and socket errors, and the C locale's strerror text follows in brackets. An
 * error the table lacks gets the English text alone.
 */
#include "system_error_text.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace kx7l {
namespace {

struct tErrorWords
{
    int iError;
    const char* pszChinese;
};

// The reasons a user of this tool meets: files, serial ports and sockets.
constexpr tErrorWords kChineseWords[] = {
    {EPERM, "不允许的操作"},
    {ENOENT, "文件或目录不存在"},
    {EIO, "输入/输出错误"},
    {ENXIO, "设备或地址不存在"},
    {EBADF, "无效的文件描述符"},
    {EAGAIN, "资源暂时不可用"},
    {ENOMEM, "内存不足"},
    {EACCES, "权限不足"},
    {EBUSY, "设备或资源忙"},
    {EEXIST, "文件已存在"},
    {ENODEV, "设备不存在"},
    {ENOTDIR, "不是文件夹"},
    {EISDIR, "是一个文件夹"},
    {EINVAL, "参数无效"},
    {EMFILE, "打开的文件过多"},
    {EFBIG, "文件过大"},
    {ENOSPC, "磁盘空间不足"},
    {EROFS, "只读文件系统"},
    {EPIPE, "连接已断开"},
    {ENAMETOOLONG, "文件名过长"},
    {ELOOP, "符号链接层数过多"},
    {EDQUOT, "超出磁盘配额"},
    {EMSGSIZE, "数据包过长"},
    {EADDRINUSE, "地址已被占用"},
    {EADDRNOTAVAIL, "无法使用该地址（本机没有这个地址）"},
    {ENETDOWN, "网络已断开"},
    {ENETUNREACH, "网络不可达"},
    {ECONNABORTED, "连接已中止"},
    {ECONNRESET, "连接被对方重置"},
    {ENOBUFS, "缓冲区空间不足"},
    {ETIMEDOUT, "连接超时"},
    {ECONNREFUSED, "连接被拒绝"},
    {EHOSTDOWN, "主机已关闭"},
    {EHOSTUNREACH, "主机不可达"},
};

} // namespace

// The C locale is made once and kept for the whole process; if newlocale fails, strerror's text in
// the current locale is used instead.
std::string SystemErrorEnglish(int error)
{
    // The "C" locale's words, whatever locale the program runs in.
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (english != static_cast<locale_t>(nullptr))
        return ::strerror_l(error, english);
    return std::strerror(error);
}

std::string SystemErrorText(int error)
{
    const std::string english = SystemErrorEnglish(error);
    // A linear scan in which the first matching entry wins; an error missing from the table falls
    // through to the English alone.
    for (const tErrorWords& words : kChineseWords)
        if (words.iError == error)
            return std::string(words.pszChinese) + " (" + english + ")";
    return english;
}

} // namespace kx7l
