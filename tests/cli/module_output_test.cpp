// The CLI's module rows are built from the column table the GUI lists use: every column's caption
// heads the table, its key holds that column's text in --json, in the same order.
#include "module_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kx7l::cli {
namespace {

// A row whose every text names its column, so a text in the wrong column shows.
tModuleRowTexts NamedRow()
{
    tModuleRowTexts row;
    for (const tModuleListColumn& column : kModuleListColumns)
        row.*column.pText = std::string("text of ") + column.pCaption;
    return row;
}

TEST(ModuleOutput, JsonKeysAndTextsFollowTheColumnTable)
{
    const tModuleRowTexts row = NamedRow();
    const nlohmann::ordered_json object = ModuleRowJson(row);
    ASSERT_EQ(object.size(), kModuleListColumns.size());
    std::size_t c = 0;
    for (const auto& [key, value] : object.items())
    {
        EXPECT_EQ(key, kModuleListColumns[c].pJsonKey);
        EXPECT_EQ(value, std::string("text of ") + kModuleListColumns[c].pCaption);
        EXPECT_EQ(value, row.Cells()[c]);
        ++c;
    }
}

TEST(ModuleOutput, TableHeaderIsTheCaptionsInColumnOrder)
{
    std::ostringstream out;
    PrintModuleTable(out, {NamedRow()});
    std::istringstream lines(out.str());
    std::string header;
    std::string row;
    ASSERT_TRUE(std::getline(lines, header));
    ASSERT_TRUE(std::getline(lines, row));
    std::size_t headerAt = 0;
    std::size_t rowAt = 0;
    for (const tModuleListColumn& column : kModuleListColumns)
    {
        // Each caption starts where its column's text starts on the row below.
        headerAt = header.find(column.pCaption, headerAt);
        rowAt = row.find(std::string("text of ") + column.pCaption, rowAt);
        ASSERT_NE(headerAt, std::string::npos) << column.pCaption;
        EXPECT_EQ(headerAt, rowAt) << column.pCaption;
    }
}

TEST(ModuleOutput, ColumnsAreDistinct)
{
    std::set<std::string> captions;
    std::set<std::string> keys;
    std::vector<std::string tModuleRowTexts::*> texts; // member pointers have no order

    for (const tModuleListColumn& column : kModuleListColumns)
    {
        EXPECT_TRUE(captions.insert(column.pCaption).second) << column.pCaption;
        EXPECT_TRUE(keys.insert(column.pJsonKey).second) << column.pJsonKey;
        EXPECT_EQ(std::find(texts.begin(), texts.end(), column.pText), texts.end()) << column.pCaption;
        texts.push_back(column.pText);
        EXPECT_GT(column.iWidth, 0) << column.pCaption;
    }
}

} // namespace
} // namespace kx7l::cli
