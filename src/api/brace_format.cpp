#include "api/brace_format.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "common/utf8.hpp"

namespace dayweave {
namespace {

// Widths beyond this are a typo or an attack, never a layout.
constexpr int MAX_WIDTH = 10000;

struct Spec {
    std::string fill = " ";
    bool fill_given = false;
    char align = 0;  // 0: the kind's own default
    char sign = 0;
    bool no_negative_zero = false;  // 'z'
    bool alternate = false;
    bool zero = false;  // the '0' flag without a fill of its own
    int width = 0;
    char grouping = 0;
    int precision = -1;
    char type = 0;
    // A NUL as type letter: Python takes it for "none" with a float and
    // refuses it with anything else.
    bool nul_type = false;
};

bool is_align(char c) { return c == '<' || c == '>' || c == '^' || c == '='; }

[[noreturn]] void fail(const std::string& what) { throw TemplateError(what); }

std::string type_name(const Json& v) {
    if (v.is_string()) return "Text";
    if (v.is_number_float()) return "Kommazahl";
    if (v.is_boolean()) return "Wahrheitswert";
    if (v.is_number()) return "ganze Zahl";
    return v.type_name();
}

[[noreturn]] void unknown_code(char type, const Json& v) {
    fail(std::string("Formatangabe '") + type + "' passt nicht zu einem Wert vom Typ " + type_name(v));
}

int parse_number(std::string_view spec, size_t& i) {
    long long n = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
        n = n * 10 + (spec[i++] - '0');
        if (n > MAX_WIDTH) fail("Zahl in der Formatangabe ist zu groß");
    }
    return static_cast<int>(n);
}

// The grammar as Python reads it, including its checks that do not depend on
// the value: grouping only with the types that allow it.
Spec parse_spec(std::string_view spec) {
    Spec s;
    size_t i = 0;
    if (!spec.empty()) {
        size_t first = utf8_sequence_length(spec, 0);
        if (first == 0) first = 1;
        if (first < spec.size() && is_align(spec[first])) {
            s.fill = std::string(spec.substr(0, first));
            s.fill_given = true;
            s.align = spec[first];
            i = first + 1;
        } else if (is_align(spec[0])) {
            s.align = spec[0];
            i = 1;
        }
    }
    if (i < spec.size() && (spec[i] == '+' || spec[i] == '-' || spec[i] == ' ')) s.sign = spec[i++];
    if (i < spec.size() && spec[i] == 'z') {
        s.no_negative_zero = true;
        ++i;
    }
    if (i < spec.size() && spec[i] == '#') {
        s.alternate = true;
        ++i;
    }
    if (!s.fill_given && i < spec.size() && spec[i] == '0') {
        s.zero = true;
        s.fill = "0";
        ++i;
    }
    s.width = parse_number(spec, i);
    if (i < spec.size() && (spec[i] == ',' || spec[i] == '_')) {
        s.grouping = spec[i++];
        if (i < spec.size() && (spec[i] == ',' || spec[i] == '_')) fail("',' und '_' schließen einander aus");
    }
    if (i < spec.size() && spec[i] == '.') {
        ++i;
        size_t start = i;
        s.precision = parse_number(spec, i);
        if (i == start) fail("Formatangabe ohne Genauigkeit nach '.'");
    }
    if (spec.size() - i > 1) fail("Ungültige Formatangabe '" + std::string(spec) + "'");
    if (i < spec.size()) {
        s.type = spec[i];
        s.nul_type = s.type == '\0';
    }
    if (s.grouping) {
        switch (s.type) {
            case 0: case 'd': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%': break;
            case 'b': case 'o': case 'x': case 'X':
                if (s.grouping == '_') break;
                [[fallthrough]];
            default:
                fail(std::string("'") + s.grouping + "' ist mit '" + (s.type ? std::string(1, s.type) : "") +
                     "' nicht erlaubt");
        }
    }
    return s;
}

std::string repeat(const std::string& fill, size_t n) {
    std::string out;
    out.reserve(fill.size() * n);
    for (size_t k = 0; k < n; ++k) out += fill;
    return out;
}

// Pads `prefix` (sign and base marker) plus `body` to the width; `align` is
// already resolved.
std::string pad(const std::string& prefix, const std::string& body, const Spec& s, char align) {
    std::string whole = prefix + body;
    size_t len = code_point_count(whole);
    size_t width = static_cast<size_t>(s.width);
    if (len >= width) return whole;
    size_t n = width - len;
    switch (align) {
        case '<': return whole + repeat(s.fill, n);
        case '^': return repeat(s.fill, n / 2) + whole + repeat(s.fill, n - n / 2);
        case '=': return prefix + repeat(s.fill, n) + body;
        default: return repeat(s.fill, n) + whole;
    }
}

std::string group_digits(const std::string& digits, char sep, size_t every) {
    std::string out;
    size_t n = digits.size();
    for (size_t k = 0; k < n; ++k) {
        if (k > 0 && (n - k) % every == 0) out.push_back(sep);
        out.push_back(digits[k]);
    }
    return out;
}

// Length of `digits` digits with a separator before every `every` of them.
size_t grouped_length(size_t digits, size_t every) { return digits == 0 ? 0 : digits + (digits - 1) / every; }

// The fewest digits whose grouped form is at least `want` long (want > 0).
size_t least_digits_filling(size_t want, size_t every) {
    // grouped_length grows by one or two per digit, so this lands at most a
    // step or two from the answer.
    size_t count = want * every / (every + 1);
    while (grouped_length(count, every) < want) ++count;
    while (count > 1 && grouped_length(count - 1, every) >= want) --count;
    return count;
}

// Numbers align right by default, and the '0' flag alone pads after the sign.
char number_align(const Spec& s) { return s.align ? s.align : s.zero ? '=' : '>'; }

// Puts the separators into the leading digits of `body` (none for a
// character from 'c'); with zero padding after the sign the padding zeros
// are grouped too, as in "00,001,234".
std::string layout_number(const std::string& prefix, std::string body, const Spec& s, size_t every,
                          bool digits_in_body = true) {
    char align = number_align(s);
    if (!s.grouping || !digits_in_body) return pad(prefix, body, s, align);
    size_t end = 0;
    auto is_digit = [every](char c) {
        return every == 4 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
    };
    while (end < body.size() && is_digit(body[end])) ++end;
    std::string digits = body.substr(0, end), rest = body.substr(end);
    std::string grouped = group_digits(digits, s.grouping, every);
    if (align == '=' && s.fill == "0") {
        size_t used = prefix.size() + rest.size();
        size_t want = static_cast<size_t>(s.width) > used ? static_cast<size_t>(s.width) - used : 0;
        if (grouped.size() < want) {
            // The fewest digits whose grouped form fills the room; one more
            // character when a separator would otherwise lead, as in "0,001".
            size_t count = least_digits_filling(want, every);
            digits.insert(0, count - digits.size(), '0');
            grouped = group_digits(digits, s.grouping, every);
        }
    }
    return pad(prefix, grouped + rest, s, align);
}

std::string sign_text(bool negative, char sign) {
    if (negative) return "-";
    if (sign == '+') return "+";
    if (sign == ' ') return " ";
    return "";
}

template <typename T>
std::string to_chars_text(T value, int base = 10) {
    char buf[80];
    auto r = std::to_chars(buf, buf + sizeof buf, value, base);
    return std::string(buf, r.ptr);
}

std::string chars_double(double v, std::chars_format fmt, int precision) {
    // Fixed notation of a large value with a large precision needs room.
    std::string buf(static_cast<size_t>(400 + precision), '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, precision);
    if (r.ec != std::errc()) fail("Zahl lässt sich nicht formatieren");
    buf.resize(static_cast<size_t>(r.ptr - buf.data()));
    return buf;
}

int decimal_exponent(double v, int precision) {
    std::string sci = chars_double(v, std::chars_format::scientific, precision);
    return std::atoi(sci.c_str() + sci.find('e') + 1);
}

void strip_fraction_zeros(std::string& s) {
    size_t dot = s.find('.');
    if (dot == std::string::npos) return;
    size_t e = s.find_first_of("eE");
    std::string exp = e == std::string::npos ? "" : s.substr(e);
    std::string mant = s.substr(0, e);
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
    s = mant + exp;
}

// A "." before the exponent, or at the end, when the text has none ('#').
void ensure_point(std::string& s) {
    if (s.find('.') != std::string::npos) return;
    size_t e = s.find('e');
    s.insert(e == std::string::npos ? s.size() : e, ".");
}

// The general format: fixed or exponent by the exponent, like %g. Without a
// type letter Python keeps a ".0" on whole numbers and so switches to the
// exponent one digit earlier.
std::string general(double v, int precision, bool keep_zeros, bool add_dot_0 = false) {
    int p = precision < 0 ? 6 : precision == 0 ? 1 : precision;
    int exp = v == 0 ? 0 : decimal_exponent(v, p - 1);
    std::string out = (exp >= -4 && exp < (add_dot_0 ? p - 1 : p)) ? chars_double(v, std::chars_format::fixed, p - 1 - exp)
                                             : chars_double(v, std::chars_format::scientific, p - 1);
    if (!keep_zeros) strip_fraction_zeros(out);
    else ensure_point(out);
    return out;
}

// No digit other than 0 before the exponent: what rounding made of a tiny value.
bool is_zero_text(const std::string& body) {
    for (char c : body.substr(0, body.find_first_of("eE")))
        if (c >= '1' && c <= '9') return false;
    return true;
}

std::string format_float(double v, const Spec& s, const Json& original) {
    switch (s.type) {
        case 0: case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%': case 'n': break;
        default: unknown_code(s.type, original);
    }
    bool negative = std::signbit(v);
    double a = std::fabs(v);
    bool upper = s.type == 'E' || s.type == 'F' || s.type == 'G';
    std::string body;
    if (std::isnan(a) || std::isinf(a)) {
        body = std::isnan(a) ? "nan" : "inf";
        if (upper) body = std::isnan(a) ? "NAN" : "INF";
        if (s.type == '%') body += "%";
    } else {
        int p = s.precision;
        switch (s.type) {
            case 'f': case 'F':
                body = chars_double(a, std::chars_format::fixed, p < 0 ? 6 : p);
                if (s.alternate) ensure_point(body);
                break;
            case 'e': case 'E':
                body = chars_double(a, std::chars_format::scientific, p < 0 ? 6 : p);
                if (s.alternate) ensure_point(body);
                break;
            case '%':
                body = chars_double(a * 100, std::chars_format::fixed, p < 0 ? 6 : p);
                if (s.alternate) ensure_point(body);
                body += "%";
                break;
            case 'g': case 'G': case 'n':
                body = general(a, p, s.alternate);
                break;
            default:
                if (p < 0) {
                    body = float_repr(a);
                    if (s.alternate) ensure_point(body);
                } else {
                    // Like 'g', but fixed notation keeps one digit after the point.
                    body = general(a, p, s.alternate, true);
                    if (body.find_first_of(".e") == std::string::npos) body += ".0";
                }
        }
        if (upper)
            for (char& c : body)
                if (c == 'e') c = 'E';
        if (s.no_negative_zero && is_zero_text(body)) negative = false;
    }
    return layout_number(sign_text(negative, s.sign), body, s, 3);
}

std::string format_integer(const Json& v, const Spec& s, const Json& original) {
    switch (s.type) {
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%':
            return format_float(v.get<double>(), s, original);
        case 0: case 'd': case 'n': case 'b': case 'o': case 'x': case 'X': case 'c': break;
        default: unknown_code(s.type, original);
    }
    if (s.nul_type) fail("Unbekannte Formatangabe (NUL-Zeichen)");
    if (s.precision >= 0) fail("Genauigkeit ist bei ganzen Zahlen nicht erlaubt");
    if (s.no_negative_zero) fail("'z' ist bei ganzen Zahlen nicht erlaubt");
    bool negative = false;
    std::uint64_t magnitude;
    if (v.is_number_unsigned()) {
        magnitude = v.get<std::uint64_t>();
    } else {
        std::int64_t i = v.get<std::int64_t>();
        negative = i < 0;
        magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    }
    if (s.type == 'c') {
        if (s.sign) fail("Vorzeichen ist mit 'c' nicht erlaubt");
        if (s.alternate) fail("'#' ist mit 'c' nicht erlaubt");
        if (negative || magnitude > 0x10FFFF) fail("Zeichencode außerhalb des Bereichs 0 bis 0x10FFFF");
        if (magnitude >= 0xD800 && magnitude <= 0xDFFF) fail("Zeichencode ist ein Ersatzzeichen (Surrogat)");
        return layout_number("", u32_to_utf8(std::u32string(1, static_cast<char32_t>(magnitude))), s, 3, false);
    }
    int base = 10;
    std::string marker;
    switch (s.type) {
        case 'b': base = 2; marker = "0b"; break;
        case 'o': base = 8; marker = "0o"; break;
        case 'x': base = 16; marker = "0x"; break;
        case 'X': base = 16; marker = "0X"; break;
        default: break;
    }
    std::string digits = to_chars_text(magnitude, base);
    if (s.type == 'X')
        for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string prefix = sign_text(negative, s.sign) + (s.alternate ? marker : "");
    return layout_number(prefix, digits, s, base == 10 ? 3 : 4);
}

std::string format_text(const std::string& text, const Spec& s, const Json& original) {
    if (s.nul_type) fail("Unbekannte Formatangabe (NUL-Zeichen)");
    if (s.type != 0 && s.type != 's') unknown_code(s.type, original);
    if (s.sign) fail("Vorzeichen ist bei Text nicht erlaubt");
    if (s.no_negative_zero) fail("'z' ist bei Text nicht erlaubt");
    if (s.alternate) fail("'#' ist bei Text nicht erlaubt");
    if (s.align == '=') fail("Ausrichtung '=' ist bei Text nicht erlaubt");
    if (s.grouping) fail(std::string("'") + s.grouping + "' ist bei Text nicht erlaubt");
    std::string body = text;
    if (s.precision >= 0) body = std::string(first_code_points(body, static_cast<size_t>(s.precision)));
    return pad("", body, s, s.align ? s.align : '<');
}

}  // namespace

std::string float_repr(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    size_t e = sci.find('e');
    int exp = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    std::string out;
    if (exp >= -4 && exp < 16) {
        int point = exp + 1;
        int len = static_cast<int>(digits.size());
        if (point <= 0) out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        else if (point >= len) out = digits + std::string(static_cast<size_t>(point - len), '0') + ".0";
        else out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += exp_text;
    }
    return negative ? "-" + out : out;
}

std::string plain_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) return to_chars_text(value.get<std::uint64_t>());
    if (value.is_number_integer()) return to_chars_text(value.get<std::int64_t>());
    if (value.is_number_float()) return float_repr(value.get<double>());
    return value.dump();
}

std::string format_value(const Json& value, std::string_view spec) {
    if (spec.empty()) return plain_text(value);
    Spec s = parse_spec(spec);
    if (value.is_number_float()) return format_float(value.get<double>(), s, value);
    if (value.is_number()) return format_integer(value, s, value);
    if (value.is_string()) return format_text(value.get<std::string>(), s, value);
    // As in Python, where a boolean is the integer 0 or 1 and None, lists and
    // dicts take no specification at all.
    if (value.is_boolean()) return format_integer(Json(value.get<bool>() ? 1 : 0), s, value);
    fail(std::string("Eine Formatangabe passt nicht zu einem Wert vom Typ ") + value.type_name());
}

std::optional<std::string> fill_template(std::string_view text, const Json& args) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    auto where = [](size_t pos) { return " (Vorlage, Zeichen " + std::to_string(pos + 1) + ")"; };
    while (i < n) {
        char c = text[i];
        if (c == '}') {
            if (i + 1 < n && text[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            fail("Einzelnes '}' in der Vorlage" + where(i));
        }
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < n && text[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        size_t end = i + 1;
        int depth = 1;
        for (; end < n; ++end) {
            if (text[end] == '{') ++depth;
            else if (text[end] == '}' && --depth == 0) break;
        }
        if (end >= n) fail("Einzelnes '{' ohne schließende '}' in der Vorlage" + where(i));
        std::string_view field = text.substr(i + 1, end - i - 1);
        if (field.find('{') != std::string_view::npos)
            fail("Verschachtelte Felder werden in Vorlagen nicht unterstützt" + where(i));
        size_t name_end = field.find_first_of("!:");
        std::string_view name = field.substr(0, name_end);
        if (name.empty()) fail("Leeres Feld '{}' in der Vorlage" + where(i));
        if (name[0] >= '0' && name[0] <= '9') fail("Nummerierte Felder wie '{0}' sind nicht erlaubt" + where(i));
        std::string_view arg_name = name.substr(0, name.find_first_of(".["));
        if (arg_name.empty()) fail("Feld ohne Namen in der Vorlage" + where(i));
        if (!args.is_object() || !args.contains(arg_name)) return std::nullopt;
        if (arg_name.size() != name.size())
            fail("Zugriff auf Teile eines Arguments wird nicht unterstützt" + where(i));
        std::string_view spec;
        if (name_end != std::string_view::npos) {
            if (field[name_end] == '!') fail("Umwandlungen wie '!r' werden nicht unterstützt" + where(i));
            spec = field.substr(name_end + 1);
        }
        out += format_value(args.at(std::string(arg_name)), spec);
        i = end + 1;
    }
    return out;
}

}  // namespace dayweave
