#include "support/fake_input.hpp"

#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <sys/types.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace dayweave::testing {
namespace {

xcb_extension_t xtest_extension = {"XTEST", 0};
constexpr std::uint8_t FAKE_INPUT = 2;
constexpr std::uint8_t KEY_PRESS = 2, KEY_RELEASE = 3, BUTTON_PRESS = 4, BUTTON_RELEASE = 5, MOTION = 6;

// The request's 36 bytes; xcb fills in the opcodes and the length.
struct FakeInputRequest {
    std::uint8_t major_opcode;
    std::uint8_t minor_opcode;
    std::uint16_t length;
    std::uint8_t type;
    std::uint8_t detail;
    std::uint8_t pad0[2];
    std::uint32_t time;
    xcb_window_t root;
    std::uint8_t pad1[8];
    std::int16_t root_x;
    std::int16_t root_y;
    std::uint8_t pad2[7];
    std::uint8_t device_id;
};
static_assert(sizeof(FakeInputRequest) == 36);

std::uint32_t keysym_of(const std::string& name) {
    static const std::map<std::string, std::uint32_t> named = {
        {"Return", 0xff0d}, {"Tab", 0xff09}, {"Escape", 0xff1b}, {"space", 0x20},
        {"Home", 0xff50},   {"Left", 0xff51}, {"Right", 0xff53},  {"End", 0xff57},
        {"Shift_L", 0xffe1}, {"Control_L", 0xffe3}, {"Alt_L", 0xffe9}};
    if (auto it = named.find(name); it != named.end()) return it->second;
    if (name.size() == 1) return static_cast<unsigned char>(name[0]);
    throw std::invalid_argument("unknown key " + name);
}

}  // namespace

FakeInput::FakeInput(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xtest_extension);
    if (!ext || !ext->present) throw std::runtime_error("the X server has no XTEST extension");
}

void FakeInput::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
    FakeInputRequest out{};
    out.type = type;
    out.detail = detail;
    out.root = type == MOTION ? root_ : XCB_NONE;
    out.root_x = static_cast<std::int16_t>(x);
    out.root_y = static_cast<std::int16_t>(y);
    static const xcb_protocol_request_t request = {1, &xtest_extension, FAKE_INPUT, 1};
    iovec parts[3];
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof out;
    xcb_send_request(c_, 0, parts + 2, &request);
    sync();
}

void FakeInput::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

void FakeInput::move_to(int root_x, int root_y) { fake(MOTION, 0, root_x, root_y); }

void FakeInput::button(int number, bool pressed) {
    fake(pressed ? BUTTON_PRESS : BUTTON_RELEASE, static_cast<std::uint8_t>(number));
}

std::uint8_t FakeInput::keycode_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (!map) throw std::runtime_error("no keyboard mapping");
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    std::uint8_t found = 0;
    for (int k = 0; k < count && !found; ++k)
        if (syms[k * map->keysyms_per_keycode] == keysym) found = static_cast<std::uint8_t>(setup->min_keycode + k);
    std::free(map);
    if (!found) throw std::runtime_error("no key for keysym " + std::to_string(keysym));
    return found;
}

void FakeInput::key(const std::string& keysym) {
    const std::uint8_t code = keycode_of(keysym_of(keysym));
    fake(KEY_PRESS, code);
    fake(KEY_RELEASE, code);
}

void FakeInput::chord(const std::vector<std::string>& keysyms) {
    std::vector<std::uint8_t> codes;
    for (const std::string& keysym : keysyms) codes.push_back(keycode_of(keysym_of(keysym)));
    for (std::uint8_t code : codes) fake(KEY_PRESS, code);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) fake(KEY_RELEASE, *it);
}

void FakeInput::alt_key(const std::string& keysym) { chord({"Alt_L", keysym}); }

void FakeInput::type(const std::string& letters) {
    for (char ch : letters) key(ch == ' ' ? std::string("space") : std::string(1, ch));
}

}  // namespace dayweave::testing
