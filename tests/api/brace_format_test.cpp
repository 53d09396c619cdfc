#include "api/brace_format.hpp"

#include <gtest/gtest.h>

namespace dayweave {
namespace {

// Each row: template, argument name, argument value, expected text. The
// expectations are what the standard brace formatting gives for them.
const char* const FORMAT_CASES = R"json([
["{time_decimal:.2f}", "time_decimal", 0.25, "0.25"],
["{time_decimal:.2f}", "time_decimal", 0.08333333333333333, "0.08"],
["{time_decimal}", "time_decimal", 0.25, "0.25"],
["{time_decimal}", "time_decimal", 1.0, "1.0"],
["{time_decimal}", "time_decimal", 0.08333333333333333, "0.08333333333333333"],
["{time_decimal}", "time_decimal", 0.16666666666666666, "0.16666666666666666"],
["{time_decimal}", "time_decimal", 0.4166666666666667, "0.4166666666666667"],
["{time_decimal}", "time_decimal", 24.0, "24.0"],
["{x:>8}", "x", "ab", "      ab"],
["{x:<8}|", "x", "ab", "ab      |"],
["{x:^8}|", "x", "ab", "   ab   |"],
["{x:*^9}", "x", "ab", "***ab****"],
["{x:ä>5}", "x", "ab", "äääab"],
["{x:.3}", "x", "abcdef", "abc"],
["{x:8.3s}|", "x", "äöüßxyz", "äöü     |"],
["{x:05}", "x", "ab", "ab000"],
["{n:,}", "n", 1234567, "1,234,567"],
["{n:_}", "n", 1234567, "1_234_567"],
["{n:,}", "n", -1234567, "-1,234,567"],
["{n:+d}", "n", 42, "+42"],
["{n: d}", "n", 42, " 42"],
["{n:010,}", "n", 1234, "00,001,234"],
["{n:08,}", "n", 1234, "0,001,234"],
["{n:=+8}", "n", 42, "+     42"],
["{n:x}", "n", 255, "ff"],
["{n:#X}", "n", 255, "0XFF"],
["{n:#b}", "n", 5, "0b101"],
["{n:o}", "n", 8, "10"],
["{n:_x}", "n", 3735928559, "dead_beef"],
["{n:#010x}", "n", 255, "0x000000ff"],
["{n:e}", "n", 12345, "1.234500e+04"],
["{n:.2f}", "n", 3, "3.00"],
["{n:%}", "n", 1, "100.000000%"],
["{n}", "n", 9007199254740993, "9007199254740993"],
["{n:d}", "n", -9223372036854775808, "-9223372036854775808"],
["{h:.1%}", "h", 0.25, "25.0%"],
["{h:%}", "h", 0.25, "25.000000%"],
["{h:.0%}", "h", 0.125, "12%"],
["{h:e}", "h", 0.25, "2.500000e-01"],
["{h:.3E}", "h", 1234.5, "1.234E+03"],
["{h:g}", "h", 0.0001, "0.0001"],
["{h:g}", "h", 1e-05, "1e-05"],
["{h:g}", "h", 1234567.0, "1.23457e+06"],
["{h:.3g}", "h", 1234.0, "1.23e+03"],
["{h:#g}", "h", 1.5, "1.50000"],
["{h:G}", "h", 1e-10, "1E-10"],
["{h:.3}", "h", 1.0, "1.0"],
["{h:.3}", "h", 1234.5, "1.23e+03"],
["{h:.2}", "h", 100.0, "1e+02"],
["{h:,}", "h", 1234567.5, "1,234,567.5"],
["{h:,.2f}", "h", 1234567.891, "1,234,567.89"],
["{h:010.2f}", "h", -3.14159, "-000003.14"],
["{h:010,.1f}", "h", 1234.5, "0,001,234.5"],
["{h:+.1f}", "h", 0.0, "+0.0"],
["{h:.1f}", "h", -0.0, "-0.0"],
["{h}", "h", 1e+16, "1e+16"],
["{h}", "h", 1.5e-05, "1.5e-05"],
["{h}", "h", 1.2345678901234568e+17, "1.2345678901234568e+17"],
["{h}", "h", 0.1, "0.1"],
["{h:.0f}", "h", 2.5, "2"],
["{h:#.0f}", "h", 2.0, "2."],
["{h:>10}", "h", 0.25, "      0.25"],
["{h:.10f}", "h", 0.3333333333333333, "0.3333333333"],
["{h:f}", "h", 1e+20, "100000000000000000000.000000"],
["{h:n}", "h", 1234.5, "1234.5"],
["a {{x}} b", "x", 1, "a {x} b"],
["{{{x}}}", "x", 7, "{7}"],
["}}{{", "x", 0, "}{"],
["{x:}", "x", "leer", "leer"],
["{x:s}", "x", "text", "text"]
])json";

TEST(BraceFormat, MatchesTheStandardFormattingForEveryCase) {
    for (const Json& row : Json::parse(FORMAT_CASES)) {
        Json args = Json::object();
        args[row[1].get<std::string>()] = row[2];
        const std::string tpl = row[0].get<std::string>();
        std::optional<std::string> out;
        try {
            out = fill_template(tpl, args);
        } catch (const std::exception& e) {
            ADD_FAILURE() << tpl << " with " << row[2].dump() << " failed: " << e.what();
            continue;
        }
        ASSERT_TRUE(out) << tpl;
        EXPECT_EQ(*out, row[3].get<std::string>()) << tpl << " with " << row[2].dump();
    }
}

TEST(BraceFormat, AMissingArgumentLeavesTheWholeTextAsWritten) {
    const Json args = {{"issue_id", 42}, {"comment", "x"}};
    for (const char* tpl : {"{token}", "Bearer {token}", "{issue_id}-{query}", "{query} then {}", "{issue_id} {missing:d}",
                            "{missing.attr}", "{ issue_id }"})
        EXPECT_EQ(fill_template(tpl, args), std::nullopt) << tpl;
    EXPECT_EQ(fill_template("ohne Felder", args), "ohne Felder");
    EXPECT_EQ(fill_template("", args), "");
}

TEST(BraceFormat, MalformedTemplatesAndUnfitSpecsFail) {
    const Json args = {{"t", "text"}, {"n", 42}, {"f", 0.25}, {"b", true}};
    const std::vector<std::string> bad = {
        "{}", "{0}", "{1:d}", "a { b", "a } b", "{t", "{t:{n}}", "{t!r}", "{t.upper}", "{t[0]}",
        "{t:d}", "{n:s}", "{f:d}", "{t:+}", "{t:,}", "{t:#}", "{t:=5}", "{n:.2}", "{n:,x}", "{n:q}",
        "{f:x}", "{n:,_}", "{f:.}", "{n:99999999}", "{t:5.2.1}", "{f:,n}",
        "{n} {}",  // the first field is fine; the second one is malformed
    };
    for (const auto& tpl : bad) EXPECT_THROW(fill_template(tpl, args), TemplateError) << tpl;
}

TEST(BraceFormat, ErrorTextsNeverQuoteTheTemplate) {
    // Templates of headers hold credentials.
    try {
        fill_template("Bearer s3cr3t-t0ken {}", Json::object());
        FAIL();
    } catch (const TemplateError& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
    }
}

TEST(BraceFormat, PlainTextForms) {
    EXPECT_EQ(plain_text("Grüße"), "Grüße");
    EXPECT_EQ(plain_text(42), "42");
    EXPECT_EQ(plain_text(-7), "-7");
    EXPECT_EQ(plain_text(Json(18446744073709551615ULL)), "18446744073709551615");
    EXPECT_EQ(plain_text(1.0), "1.0");
    EXPECT_EQ(plain_text(true), "true");
    EXPECT_EQ(plain_text(nullptr), "null");
    EXPECT_EQ(plain_text(Json{{"a", 1}}), "{\"a\":1}");
    for (int minutes = 5; minutes <= 24 * 60; minutes += 5) {
        std::string text = float_repr(minutes / 60.0);
        EXPECT_NE(text.find('.'), std::string::npos) << minutes;
        EXPECT_EQ(text.find('e'), std::string::npos) << minutes;
        EXPECT_EQ(std::stod(text), minutes / 60.0) << minutes;
    }
}

}  // namespace
}  // namespace dayweave
