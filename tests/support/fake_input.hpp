#pragma once
// Real pointer and key events for the tests: the X test
// extension's FakeInput request, written out by hand over xcb, so the X
// server delivers them to whichever window is under the pointer or holds
// the keyboard, as it would for the user's own hand.
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dayweave::testing {

class FakeInput {
public:
    // `c` must outlive the object; throws when the server has no XTEST.
    explicit FakeInput(xcb_connection_t* c, xcb_window_t root);

    void move_to(int root_x, int root_y);
    void button(int number, bool pressed);
    void click(int number) {
        button(number, true);
        button(number, false);
    }
    // One key for the keysym (letters and digits by their character, Return,
    // Tab, space, Escape, Left, Right, Home, End, and the modifiers
    // Control_L, Alt_L, Shift_L), pressed and released.
    void key(const std::string& keysym);
    // Keys held together, as a hand presses them: down in the order given,
    // up in the reverse order ({"Alt_L", "Left"}, {"Control_L", "a"}).
    void chord(const std::vector<std::string>& keysyms);
    void type(const std::string& letters);
    // `keysym` pressed and released while the Alt key is held, as for a
    // button's underlined letter.
    void alt_key(const std::string& keysym);
    // Waits until the server has handled everything sent so far.
    void sync();

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
    std::uint8_t keycode_of(std::uint32_t keysym);
    xcb_connection_t* c_;
    xcb_window_t root_;
};

}  // namespace dayweave::testing
