#include "model/config_parameters.h"
#include "model/field_map.h"
#include "model/layout_text.h"
#include "model/record_fields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace kx7l {
namespace {

// The listing line of every field is the line that maps the very bytes of that field: the editor
// moves the listing caret there after a change, and the record views then highlight that field.
TEST(RecordFields, EachFieldsListingLineMapsItsOwnBytes)
{
    for (const tRecordField& field : RecordFields())
    {
        ASSERT_GT(field.iListingLine, 0) << field.sName;
        ASSERT_LE(field.iListingLine, kLayoutLineCount) << field.sName;
        const tFieldMap& line = g_asFieldMap[static_cast<std::size_t>(field.iListingLine)];
        EXPECT_EQ(line.iOffset, static_cast<int>(field.uiOffset)) << field.sName;
        EXPECT_EQ(line.iLength, static_cast<int>(field.uiLength)) << field.sName;
        EXPECT_GT(line.iWidth, 0) << field.sName << ": the line shows no value";
    }
}

TEST(RecordFields, TheFieldsCoverTheRecordOnceInOrderWithUniqueNames)
{
    std::size_t at = 0;
    std::set<std::string> names;
    std::set<int> lines;
    for (const tRecordField& field : RecordFields())
    {
        EXPECT_EQ(field.uiOffset, at) << field.sName;
        at = field.uiOffset + field.uiLength;
        EXPECT_TRUE(names.insert(field.sName).second) << field.sName;
        EXPECT_TRUE(lines.insert(field.iListingLine).second) << field.sName;
        const bool portField = field.sName.starts_with("sPort[");
        EXPECT_EQ(field.iPort, portField ? field.sName[6] - '0' : -1) << field.sName;
    }
    EXPECT_EQ(at, kRecordSize);
}

// Where the parameter editor's controls point the listing: the lines it has always used.
TEST(RecordFields, TheEditorsChangedLinesAreTheListingsValueLines)
{
    const struct
    {
        const char* name;
        int line; // from 1
    } cases[] = {
        {"ucFlags", 7},
        {"ulStaticIP", 8},
        {"ulSubnetMask", 10},
        {"ucEnableFlag", 13},
        {"sPort[0].ulBaudRate", 19},
        {"sPort[1].ulBaudRate", 52},
        {"sPort[0].ucFlags", 29},
        {"sPort[0].ucDNS_Flag", 35},
        {"sPort[0].ucDNS_Domain", 38},
        {"sPort[0].ucUserHeartbeat", 42},
        {"sPort[1].ucUserHeartbeat", 75},
        {"ucModName", 89},
        {"ucUserPassword", 93},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordField(c.name).iListingLine, c.line) << c.name;
}

TEST(RecordFields, FirstDifferingFieldSkipsTheCheckByte)
{
    tConfigParameters a{};
    tConfigParameters b{};
    EXPECT_EQ(FirstDifferingField(a, b), nullptr);
    b.ucCRC = 7;
    EXPECT_EQ(FirstDifferingField(a, b), nullptr);
    b.sPort[1].ucDNS_Domain[5] = 'x';
    b.ucModName[0] = 'n';
    ASSERT_NE(FirstDifferingField(a, b), nullptr);
    EXPECT_EQ(FirstDifferingField(a, b)->sName, "sPort[1].ucDNS_Domain");
}

} // namespace
} // namespace kx7l
