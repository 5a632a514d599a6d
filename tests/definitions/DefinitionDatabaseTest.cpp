// The whole definition database built once, the way the material library builds it for
// every document: each version whose tables are built meets the counts its tables state,
// and nothing is refused or reported. A version's row joins the table when its tables
// land; a built version without a row fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "DefinitionCounts.h"
#include "VEXAL_import_XmlMap.h"
#include "host/HostTest.h"

namespace {

// enums, values (with preset), keys; channels (params); types (params, without default);
// shader sets (values); channel sets (values), -1 where a version has no channel-preset map.
constexpr DefinitionCountRow kStatedCounts[] = {
    {"1_2", 44, 367, 24, 374, 15, 144, 74, 530, 53, 114, 367, -1, -1},
    {"1_5", 60, 482, 55, 489, 14, 127, 85, 677, 99, 149, 507, -1, -1},
    {"1_6", 68, 617, 88, 624, 14, 128, 96, 727, 97, 220, 709, 16, 16},
    {"1_7", 68, 617, 88, 624, 14, 128, 103, 734, 104, 222, 711, 16, 16},
    {"1_8", 68, 617, 88, 624, 14, 128, 103, 736, 104, 220, 709, 16, 16},
    {"1_9", 68, 618, 88, 625, 14, 128, 103, 735, 104, 220, 768, 16, 16},
    {"1_10", 68, 619, 88, 626, 14, 128, 103, 882, 153, 220, 768, 16, 16},
    {"1_11", 68, 619, 88, 626, 14, 129, 103, 882, 153, 220, 768, 16, 16},
    {"1_12", 68, 619, 88, 626, 14, 129, 103, 882, 153, 220, 768, 16, 16},
};

TEST(DefinitionDatabase, OneBuildMeetsTheStatedCountsOfEveryBuiltVersion) {
  HostTestReset();
  HostTestSetConsoleEcho(false);
  XmlMap map(1.0);
  BuildAllDefinitions(map);
  EXPECT_TRUE(HostTestConsole().empty()) << HostTestConsole().front();

  for (const char* label : kDefinitionLabels) {
    const bool built = FindDefinitionTables(label)->built;
    const auto row = std::find_if(std::begin(kStatedCounts), std::end(kStatedCounts),
                                  [&](const DefinitionCountRow& r) { return std::string_view(r.label) == label; });
    if (row == std::end(kStatedCounts)) {
      EXPECT_FALSE(built) << label << " is built: add its stated counts to the table";
      EXPECT_EQ(CountDefinitions(map, label), (DefinitionCountRow{label, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1}))
          << label;
      continue;
    }
    EXPECT_TRUE(built) << label;
    EXPECT_EQ(CountDefinitions(map, label), *row) << label;
  }
}

}  // namespace
