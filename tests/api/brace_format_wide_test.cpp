// Zero padding with grouping at every width: the padding zeros are grouped
// too, and the widest field the templates allow comes out whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/brace_format.hpp"

namespace dayweave {
namespace {

std::string repeated(const std::string& unit, size_t times) {
    std::string out;
    for (size_t k = 0; k < times; ++k) out += unit;
    return out;
}

// Python's rule, spelled out slowly: the ungrouped digits get one more
// leading zero until their grouped form, with sign and the rest, is at least
// as wide as asked.
std::string zero_padded_by_hand(const std::string& sign, std::string digits, const std::string& rest, char separator,
                                size_t every, size_t width) {
    for (;;) {
        std::string grouped;
        for (size_t k = 0; k < digits.size(); ++k) {
            if (k > 0 && (digits.size() - k) % every == 0) grouped += separator;
            grouped += digits[k];
        }
        std::string whole = sign + grouped + rest;
        if (whole.size() >= width) return whole;
        digits.insert(digits.begin(), '0');
    }
}

TEST(BraceFormatZeroGrouping, EveryWidthGroupsThePaddingZeros) {
    struct Case {
        Json value;
        std::string type;  // after the grouping character
        std::string sign, digits, rest;
        char separator;
        size_t every;
    };
    const std::vector<Case> cases = {
        {0, "d", "", "0", "", ',', 3},
        {-42, "d", "-", "42", "", ',', 3},
        {1234567, "", "", "1234567", "", '_', 3},
        {1234.5, ".2f", "", "1234", ".50", ',', 3},
        {-0.25, ".1%", "-", "25", ".0%", ',', 3},
        {48879, "x", "", "beef", "", '_', 4},
    };
    for (const Case& c : cases) {
        for (size_t width = 1; width <= 40; ++width) {
            const std::string spec = "0" + std::to_string(width) + c.separator + c.type;
            EXPECT_EQ(format_value(c.value, spec),
                      zero_padded_by_hand(c.sign, c.digits, c.rest, c.separator, c.every, width))
                << "{:" << spec << "} of " << c.value.dump();
        }
    }
}

TEST(BraceFormatZeroGrouping, TheWidestFieldsComeOutWhole) {
    // What Python gives: a head, a run of zero groups, the value's own groups.
    struct Case {
        Json value;
        std::string spec, head, zeros;
        size_t times;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {1234.5, "010000,.2f", "0", ",000", 2497, ",001,234.50"},
        // A separator may not lead: one character more than asked.
        {1234.5, "09999,.2f", "0", ",000", 2497, ",001,234.50"},
        {-42, "010000,d", "-000", ",000", 2498, ",042"},
        {48879, "+010000_x", "+0000", "_0000", 1998, "_beef"},
        {0.5, "010000,.1%", "0", ",000", 2498, ",050.0%"},
    };
    for (const Case& c : cases) {
        const std::string got = format_value(c.value, c.spec);
        EXPECT_EQ(got.size(), 10000u) << c.spec;
        EXPECT_EQ(got, c.head + repeated(c.zeros, c.times) + c.tail) << c.spec;
    }
    // Twenty of them in one template, as a hostile configuration might have.
    std::string text;
    for (int k = 0; k < 20; ++k) text += "{x:010000,.2f}";
    std::optional<std::string> filled = fill_template(text, Json{{"x", 1234.5}});
    ASSERT_TRUE(filled);
    EXPECT_EQ(*filled, repeated("0" + repeated(",000", 2497) + ",001,234.50", 20));
}

}  // namespace
}  // namespace dayweave
