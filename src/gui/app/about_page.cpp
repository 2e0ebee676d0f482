/*
 * Supplies the fixed texts of the about page as Qt strings. The notes are joined from a list of
 * lines, and the contact block is one literal. The links and the address lines are arrays built on
 * the first call and returned by reference. LinkLabelText turns one link into an HTML anchor for a
 * label.
 */
#include "about_page.h"

#include <QStringList>

namespace kx7l::about {

QString NotesText()
{
    // Kept as plain lines: the pane is read-only and users copy from it into support mails.
    static const QStringList lines = {
        QStringLiteral("KX7L-520 串口转以太网模块 使用说明"),
        QString(),
        QStringLiteral("一、模块的工作模式"),
        QStringLiteral("1. 正常工作模式：上电时 IO1、IO3、IO4 均为高电平，模块按已保存的参数工作。"),
        QStringLiteral("2. ISP 固件下载模式：上电时将 IO3 拉低，模块以 115200 波特率等待串口下载，"
                       "可在“串口 ISP工具”页读序列号、升级固件、更新WEB文件、恢复工厂设置或重启模块。"),
        QStringLiteral("3. 固定地址模式：上电时将 IO4 拉低，模块使用固定IP地址 192.168.3.200，"
                       "用于忘记IP地址或网段不一致时找回模块。"),
        QStringLiteral("4. 串口参数设置模式：工作时将 IO1 拉低，模块以 9600 波特率接收带校验的串口参数指令；"
                       "参数修改后将 IO1 恢复为高电平，模块自动重启并使用新参数。"),
        QString(),
        QStringLiteral("二、网络端口"),
        QStringLiteral("1. UDP 22222：广播搜索模块与UDP方式设置参数（本机在 22222 端口接收模块应答，"
                       "请求发往模块的 22223 端口）。"),
        QStringLiteral("2. TCP 22225：模块内建的 TCP Server，TCP方式的搜索、参数修改、固件与WEB文件更新、"
                       "恢复工厂设置和复位都通过此端口进行，每条指令都带有模块用户名与密码。"),
        QStringLiteral("请确认防火墙允许以上端口的通信。"),
        QString(),
        QStringLiteral("三、使用建议"),
        QStringLiteral("1. 电脑与模块在同一网段时，优先使用“UDP广播方式设置参数”页搜索模块。"),
        QStringLiteral("2. 跨网段或广播被路由器阻挡时，使用“TCP方式设置参数”页，勾选“搜索指定网段”并填写网段。"),
        QStringLiteral("3. 批量修改IP地址时，可在参数窗口勾选“自动加1”，静态IP将按模块顺序依次递增。"),
        QStringLiteral("4. 更新固件后必须复位模块，新固件在模块重启时才会生效；恢复工厂设置同样需重启后生效。"),
        QStringLiteral("5. 网页文件可在“Web文件生成器”页生成 .bin 文件后，通过TCP或串口ISP下载到模块。"),
        QStringLiteral("6. 接线方法请参考“模块接线图”页。"),
    };
    // The list is built once, on the first call, and joined again on each call. Each empty QString
    // entry sits between two sections, so it gives two '\n' in a row, that is, a blank line.
    return lines.join(QLatin1Char('\n'));
}

QString ContactText()
{
    // The line breaks are already inside the literal. The empty line after the first line gives
    // that line a blank line of its own.
    return QStringLiteral("TANDEX 通信技术有限公司\n"
                          "\n"
                          "销售热线：000-0000-0101\n"
                          "技术支持：000-0000-0102\n"
                          "传    真：000-0000-0103\n"
                          "电子邮件：support@tandex.example\n"
                          "工作时间：周一至周五 9:00-17:30");
}

const std::array<tLink, 3>& Links()
{
    // A function-local static, built on the first call, so a caller may keep the returned
    // reference for the whole run. The order of the entries is the order top to bottom.
    static const std::array<tLink, 3> links = {{
        {QStringLiteral("公司网站"), QStringLiteral("https://www.tandex.example/")},
        {QStringLiteral("KX7L-520 产品资料与下载"), QStringLiteral("https://www.tandex.example/products/kx7l-520/")},
        {QStringLiteral("技术支持论坛"), QStringLiteral("https://support.tandex.example/forum/")},
    }};
    return links;
}

const std::array<QString, 3>& AddressLines()
{
    // Built once like the links, so the reference stays valid for the whole run.
    static const std::array<QString, 3> lines = {
        QStringLiteral("地址：示例市高新区星河路 18 号"),
        QStringLiteral("TANDEX 科技园 C 座 7 楼"),
        QStringLiteral("邮编：000000"),
    };
    return lines;
}

QString LinkLabelText(const tLink& link)
{
    // Both parts are HTML-escaped, so a '&', '<' or quote in them cannot break the anchor markup:
    // a caption "A&B" shows as "A&amp;B" in the markup. The two-argument arg fills %1 and %2 in
    // one pass, so a "%2" inside the URL stays as written.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(link.sUrl.toHtmlEscaped(), link.sCaption.toHtmlEscaped());
}

} // namespace kx7l::about
