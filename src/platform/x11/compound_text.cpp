#include "platform/x11/compound_text.hpp"

#include "common/utf8.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace dayweave {
namespace {

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char CSI = 0x9b;
constexpr unsigned char STX = 0x02;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// A character set as ISO 2022 designates it to one half (GL or GR).
struct Charset {
    enum Kind { ascii, jis_roman, katakana, latin1_right, converted, unknown };
    Kind kind = ascii;
    int width = 1;       // bytes per character
    bool set96 = false;  // 96 positions: 0x20 and 0x7f of the 7-bit form are characters too
    // For `converted`: the C library's name of an encoding that holds the
    // set with the high bit set (the right half of ISO 8859-N, EUC).
    const char* encoding = nullptr;
};

Charset set94(unsigned char final) {
    switch (final) {
        case 'B': return {Charset::ascii};
        case 'J': return {Charset::jis_roman};
        case 'I': return {Charset::katakana};
        default: return {Charset::unknown};
    }
}

Charset set96(unsigned char final) {
    static constexpr std::pair<unsigned char, const char*> parts[] = {
        {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},  {'F', "ISO-8859-7"},
        {'G', "ISO-8859-6"},  {'H', "ISO-8859-8"},  {'L', "ISO-8859-5"},  {'M', "ISO-8859-9"},
        {'V', "ISO-8859-10"}, {'T', "ISO-8859-11"}, {'Y', "ISO-8859-13"}, {'_', "ISO-8859-14"},
        {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"}};
    if (final == 'A') return {Charset::latin1_right, 1, true};
    for (auto [f, encoding] : parts)
        if (f == final) return {Charset::converted, 1, true, encoding};
    return {Charset::unknown, 1, true};
}

Charset set94x2(unsigned char final) {
    switch (final) {
        case 'A': return {Charset::converted, 2, false, "EUC-CN"};  // GB 2312
        case 'B': return {Charset::converted, 2, false, "EUC-JP"};  // JIS X 0208
        case 'C': return {Charset::converted, 2, false, "EUC-KR"};  // KS C 5601
        default: return {Charset::unknown, 2};
    }
}

// The C library's name for the encoding an extended segment names (Xlib
// writes the font charset names in lower case), or nullptr.
const char* extended_encoding(std::string_view name, int width) {
    static constexpr std::pair<std::string_view, const char*> known[] = {
        {"iso8859-1", "ISO-8859-1"},   {"iso8859-2", "ISO-8859-2"},
        {"iso8859-3", "ISO-8859-3"},   {"iso8859-4", "ISO-8859-4"},
        {"iso8859-5", "ISO-8859-5"},   {"iso8859-6", "ISO-8859-6"},
        {"iso8859-7", "ISO-8859-7"},   {"iso8859-8", "ISO-8859-8"},
        {"iso8859-9", "ISO-8859-9"},   {"iso8859-10", "ISO-8859-10"},
        {"iso8859-11", "ISO-8859-11"}, {"iso8859-13", "ISO-8859-13"},
        {"iso8859-14", "ISO-8859-14"}, {"iso8859-15", "ISO-8859-15"},
        {"iso8859-16", "ISO-8859-16"}, {"koi8-r", "KOI8-R"},
        {"koi8-u", "KOI8-U"},          {"big5-0", "BIG5"},
        {"big5hkscs-0", "BIG5-HKSCS"}, {"gbk-0", "GBK"},
        {"gb18030-0", "GB18030"},      {"microsoft-cp1251", "CP1251"},
        {"microsoft-cp1255", "CP1255"}, {"microsoft-cp1256", "CP1256"},
        {"armscii-8", "ARMSCII-8"},    {"georgian-academy", "GEORGIAN-ACADEMY"},
        {"georgian-ps", "GEORGIAN-PS"}, {"tcvn-5712", "TCVN5712-1"},
        {"viscii1.1-1", "VISCII"},     {"utf-8", "UTF-8"}};
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower == "iso10646-1") return width == 2 ? "UCS-2BE" : width == 4 ? "UCS-4BE" : "UTF-8";
    for (auto [n, encoding] : known)
        if (n == lower) return encoding;
    return nullptr;
}

// One of the C library's converters to UTF-8; it needs no locale.
class Converter {
public:
    explicit Converter(const char* encoding)
        : cd_(encoding ? iconv_open("UTF-8", encoding) : reinterpret_cast<iconv_t>(-1)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Appends `text`, characters of `width` bytes; each that can't be
    // converted (and all of them when the encoding is unknown) as U+FFFD.
    void append(std::string& out, std::string_view text, std::size_t width) {
        std::string in(text);
        char* ip = in.data();
        std::size_t left = in.size();
        while (left > 0) {
            char buf[256];
            char* op = buf;
            std::size_t room = sizeof buf;
            std::size_t done = ok() ? iconv(cd_, &ip, &left, &op, &room) : static_cast<std::size_t>(-1);
            out.append(buf, static_cast<std::size_t>(op - buf));
            if (done != static_cast<std::size_t>(-1)) break;
            if (ok() && errno == E2BIG) continue;
            std::size_t skip = std::min(width, left);
            ip += skip;
            left -= skip;
            out += REPLACEMENT;
        }
    }

private:
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

class Decoder {
public:
    explicit Decoder(std::string_view in) : in_(in) { designate(1, set96('A')); }

    std::string run() {
        while (i_ < in_.size()) {
            unsigned char b = at(i_);
            if (b == ESC) {
                escape();
            } else if (b == CSI) {
                control_sequence();
            } else if (b == '\t' || b == '\n' || b == ' ') {
                out_.push_back(static_cast<char>(b));
                ++i_;
            } else if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xa0)) {
                out_ += REPLACEMENT;  // no other control belongs in the text
                ++i_;
            } else {
                graphic(b >= 0x80 ? 1 : 0);
            }
        }
        return replace_nul(out_);  // an extended segment may convert to NUL
    }

private:
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(in_[i]); }

    void designate(int half, Charset set) {
        sets_[half] = set;
        converters_[half] = set.kind == Charset::converted ? std::make_unique<Converter>(set.encoding) : nullptr;
    }

    // ESC, intermediate bytes 0x20-0x2f, a final byte 0x30-0x7e.
    void escape() {
        std::size_t j = i_ + 1;
        while (j < in_.size() && at(j) >= 0x20 && at(j) <= 0x2f) ++j;
        if (j >= in_.size() || at(j) < 0x30 || at(j) > 0x7e) {
            out_ += REPLACEMENT;  // a broken sequence; what follows it is read again
            i_ = j;
            return;
        }
        std::string_view intermediates = in_.substr(i_ + 1, j - i_ - 1);
        unsigned char final = at(j);
        i_ = j + 1;
        if (intermediates == "(") designate(0, set94(final));
        else if (intermediates == ")") designate(1, set94(final));
        else if (intermediates == "-") designate(1, set96(final));
        else if (intermediates == "$(" || (intermediates == "$" && final >= 'A' && final <= 'C'))
            designate(0, set94x2(final));
        else if (intermediates == "$)") designate(1, set94x2(final));
        else if (intermediates == "%" && final == 'G') utf8_segment();
        else if (intermediates == "%/" && final >= '0' && final <= '4') extended_segment(final - '0');
        // Anything else (G2 and G3, which compound text never invokes) changes nothing.
    }

    // Direction marks (CSI 1 ], CSI 2 ], CSI ]): a title is stored, not laid out.
    void control_sequence() {
        std::size_t j = i_ + 1;
        while (j < in_.size() && at(j) >= 0x30 && at(j) <= 0x3f) ++j;
        while (j < in_.size() && at(j) >= 0x20 && at(j) <= 0x2f) ++j;
        if (j >= in_.size() || at(j) < 0x40 || at(j) > 0x7e) {
            out_ += REPLACEMENT;
            i_ = j;
            return;
        }
        i_ = j + 1;
    }

    void utf8_segment() {
        static constexpr std::string_view back = "\x1b%@";
        std::size_t end = in_.find(back, i_);
        out_ += sanitize_utf8(in_.substr(i_, end == std::string_view::npos ? std::string_view::npos : end - i_));
        i_ = end == std::string_view::npos ? in_.size() : end + back.size();
    }

    // Two length bytes with the high bit set, then the encoding's name, STX
    // and the text; `width` is the bytes per character, 0 for a varying number.
    void extended_segment(int width) {
        if (i_ + 2 > in_.size() || at(i_) < 0x80 || at(i_ + 1) < 0x80) {
            out_ += REPLACEMENT;
            return;
        }
        std::size_t length = static_cast<std::size_t>(at(i_) & 0x7f) * 128 + (at(i_ + 1) & 0x7f);
        std::string_view segment = in_.substr(i_ + 2, length);  // a cut-off one: what there is
        i_ += 2 + segment.size();
        std::size_t stx = segment.find(static_cast<char>(STX));
        if (stx == std::string_view::npos) {
            out_ += REPLACEMENT;
            return;
        }
        Converter converter(extended_encoding(segment.substr(0, stx), width));
        converter.append(out_, segment.substr(stx + 1), width == 0 ? 1 : static_cast<std::size_t>(width));
    }

    // A character of the set in `half`, starting at a byte 0x21-0x7e (GL) or 0xa0-0xff (GR).
    void graphic(int half) {
        const Charset& set = sets_[half];
        const unsigned char high = half ? 0x80 : 0x00;
        unsigned char v = at(i_) & 0x7f;
        bool in_set = set.set96 || (v != 0x20 && v != 0x7f);
        if (set.width == 2) {
            unsigned char next = i_ + 1 < in_.size() ? at(i_ + 1) : 0;
            if (!in_set || (next & 0x80) != high || (next & 0x7f) < 0x21 || (next & 0x7f) > 0x7e) {
                out_ += REPLACEMENT;  // half a character
                ++i_;
                return;
            }
            const char pair[] = {static_cast<char>(v | 0x80), static_cast<char>(next | 0x80)};
            append_converted(half, std::string_view(pair, 2), 2);
            i_ += 2;
            return;
        }
        ++i_;
        if (!in_set) {
            out_ += REPLACEMENT;
            return;
        }
        switch (set.kind) {
            case Charset::ascii: out_.push_back(static_cast<char>(v)); break;
            case Charset::jis_roman: append_utf8(out_, v == 0x5c ? U'\u00a5' : v == 0x7e ? U'\u203e' : v); break;
            case Charset::katakana:
                if (v >= 0x21 && v <= 0x5f) append_utf8(out_, U'\uff61' + (v - 0x21));
                else out_ += REPLACEMENT;
                break;
            case Charset::latin1_right: append_utf8(out_, 0x80 + v); break;
            case Charset::converted: {
                const char byte = static_cast<char>(v | 0x80);
                append_converted(half, std::string_view(&byte, 1), 1);
                break;
            }
            case Charset::unknown: out_ += REPLACEMENT; break;
        }
    }

    void append_converted(int half, std::string_view bytes, std::size_t width) {
        if (converters_[half]) converters_[half]->append(out_, bytes, width);
        else out_ += REPLACEMENT;  // a character of a set this decoder doesn't know
    }

    std::string_view in_;
    std::size_t i_ = 0;
    std::string out_;
    Charset sets_[2];
    std::unique_ptr<Converter> converters_[2];
};

}  // namespace

std::string compound_text_to_utf8(std::string_view bytes) { return Decoder(bytes).run(); }

}  // namespace dayweave
