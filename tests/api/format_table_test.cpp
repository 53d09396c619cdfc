// The templates against Python's own str.format: every row of the table that
// tests/api/format_table.py wrote once, each cell one specification applied
// to one value (null where Python refuses it).
#include <gtest/gtest.h>

#include "api/brace_format.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

TEST(FormatTable, EveryCellMatchesPython) {
    const Json table =
        Json::parse(testing::read_file(std::string(DAYWEAVE_SOURCE_DIR) + "/tests/api/data/format_table.json"));
    size_t cells = 0, wrong = 0;
    for (const Json& section : table["sections"]) {
        const Json& values = section["values"];
        for (const Json& row : section["rows"]) {
            const std::string spec = row[0].get<std::string>();
            for (size_t k = 0; k < values.size(); ++k) {
                const Json& expected = row[k + 1];
                std::optional<std::string> got;
                try {
                    got = format_value(values[k], spec);
                } catch (const TemplateError&) {
                }
                ++cells;
                bool same = expected.is_null() ? !got : got && *got == expected.get<std::string>();
                if (!same && ++wrong <= 40)
                    ADD_FAILURE() << "{:" << spec << "} of " << values[k].dump() << ": Python "
                                  << expected.dump() << ", here " << (got ? Json(*got).dump() : "an error");
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << cells << " cells";
    EXPECT_GT(cells, 10000u);
}

}  // namespace
}  // namespace dayweave
