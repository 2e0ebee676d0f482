/*
 * Checks g_asFieldMap, a table indexed by line of the record views. Each row gives a byte offset
 * and length in the 512-byte record plus a column and width. The tests compare listed rows, derive
 * the second port's rows from the first port's, require every other row to map no bytes, and check
 * that each mapped row lies inside the record.
 */
#include "model/config_parameters.h"
#include "model/field_map.h"

#include <gtest/gtest.h>

#include <set>

namespace kx7l {
namespace {

// One expected row of the table, keyed by its line.
struct tRow
{
    int line;
    tFieldMap map;
};

// Rows as the line table of the record views gives them.
const tRow kExpected[] = {
    {3, {0, 512, 0, 0}},    {4, {0, 1, 4, 2}},       {5, {1, 1, 4, 2}},      {6, {2, 1, 4, 2}},
    {7, {3, 1, 4, 5}},      {8, {4, 4, 4, 11}},      {9, {8, 4, 4, 11}},     {10, {12, 4, 4, 11}},
    {11, {16, 2, 4, 5}},    {12, {18, 1, 4, 2}},     {13, {19, 1, 4, 2}},    {16, {20, 360, 4, 0}},
    {18, {20, 180, 4, 0}},  {19, {20, 4, 12, 7}},    {20, {24, 1, 12, 2}},   {21, {25, 1, 12, 2}},
    {22, {26, 1, 12, 2}},   {23, {27, 1, 12, 2}},    {24, {28, 2, 12, 3}},   {25, {30, 2, 12, 2}},
    {26, {32, 2, 12, 5}},   {27, {34, 2, 12, 5}},    {28, {36, 4, 12, 11}},  {29, {40, 1, 12, 2}},
    {31, {41, 2, 12, 0}},   {32, {41, 2, 16, 4}},    {33, {41, 2, 12, 0}},   {35, {43, 1, 12, 2}},
    {36, {44, 4, 12, 11}},  {37, {48, 80, 12, 0}},   {38, {48, 80, 16, 16}}, {39, {48, 80, 12, 0}},
    {41, {128, 60, 12, 0}}, {42, {128, 60, 16, 16}}, {43, {128, 60, 12, 0}}, {45, {188, 12, 12, 0}},
    {46, {188, 12, 16, 5}}, {47, {188, 12, 12, 0}},  {51, {200, 180, 8, 0}}, {84, {380, 8, 4, 0}},
    {85, {380, 8, 8, 46}},  {86, {380, 8, 4, 0}},    {88, {388, 40, 4, 0}},  {89, {388, 40, 8, 15}},
    {90, {388, 40, 4, 0}},  {92, {428, 52, 4, 0}},   {93, {428, 52, 8, 18}}, {94, {428, 52, 4, 0}},
    {96, {480, 32, 4, 0}},  {97, {480, 32, 8, 16}},  {98, {480, 32, 4, 0}},
};

// Compares all four members and names the line on failure.
void ExpectRow(int line, const tFieldMap& expected)
{
    const tFieldMap& got = g_asFieldMap[line];
    EXPECT_EQ(got.iOffset, expected.iOffset) << "line " << line;
    EXPECT_EQ(got.iLength, expected.iLength) << "line " << line;
    EXPECT_EQ(got.iColumn, expected.iColumn) << "line " << line;
    EXPECT_EQ(got.iWidth, expected.iWidth) << "line " << line;
}

TEST(FieldMap, RowsOfTheRecordAndTheFirstPort)
{
    for (const tRow& row : kExpected)
        ExpectRow(row.line, row.map);
}

TEST(FieldMap, SecondPortRepeatsTheFirst180BytesFurther)
{
    for (int line = 19; line <= 47; ++line)
    {
        tFieldMap expected = g_asFieldMap[line];
        if (expected.iLength != 0)
            expected.iOffset += 180;
        ExpectRow(line + 33, expected);
    }
    // A spot check that does not lean on the first port's rows.
    ExpectRow(61, {216, 4, 12, 11});  // ulRemoteIPAddr of sPort[1]
    ExpectRow(71, {228, 80, 16, 16}); // ucDNS_Domain of sPort[1]
}

TEST(FieldMap, EveryOtherLineMapsNothing)
{
    std::set<int> mapped;
    for (const tRow& row : kExpected)
        mapped.insert(row.line);
    for (int line = 19; line <= 47; ++line)
        if (g_asFieldMap[line].iLength != 0)
            mapped.insert(line + 33);
    mapped.insert(51);
    for (int line = 0; line < kFieldMapRows; ++line)
    {
        if (mapped.contains(line))
            continue;
        EXPECT_EQ(g_asFieldMap[line].iLength, 0) << "line " << line;
        EXPECT_EQ(g_asFieldMap[line].iWidth, 0) << "line " << line;
    }
    EXPECT_EQ(mapped.size(), 1U + 10U + 3U + 2U * 25U + 12U) << "lines with bytes";
}

TEST(FieldMap, EveryMappedFieldLiesInsideTheRecord)
{
    for (int line = 0; line < kFieldMapRows; ++line)
    {
        const tFieldMap& row = g_asFieldMap[line];
        if (row.iLength == 0)
            continue;
        EXPECT_GE(row.iOffset, 0) << "line " << line;
        // The end of each field, offset plus length, must not pass 512.
        EXPECT_LE(row.iOffset + row.iLength, static_cast<int>(kRecordSize)) << "line " << line;
    }
}

} // namespace
} // namespace kx7l
