#pragma once
// A thin C++ layer over Tcl/Tk's C API. Every call is an argument list of Tcl
// objects handed to Tcl_EvalObjv, so text from outside (window titles,
// comments, task names) is always a single word and never parsed as script.
#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dayweave::tk {

class TclError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Tk could not start, most often because there is no X display.
class DisplayError : public TclError {
    using TclError::TclError;
};

// An owned reference to a Tcl object.
class Obj {
public:
    Obj() = default;
    explicit Obj(Tcl_Obj* obj) : obj_(obj) {  // takes a new reference
        if (obj_) Tcl_IncrRefCount(obj_);
    }
    Obj(const Obj& other) : Obj(other.obj_) {}
    Obj(Obj&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    Obj& operator=(Obj other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }
    ~Obj() {
        if (obj_) Tcl_DecrRefCount(obj_);
    }

    // Real UTF-8 in, real UTF-8 out: Tcl 8.6 keeps characters outside the
    // Basic Multilingual Plane and NUL in its own internal form.
    static Obj text(std::string_view utf8);
    static Obj integer(long long value);
    static Obj real(double value);
    static Obj list(const std::vector<Obj>& items);
    // Two whole numbers as one word: a -padx or -pady of two sides.
    static Obj pair(long long first, long long second);

    std::string str() const;
    long long to_int(Tcl_Interp* interp = nullptr) const;
    double to_double(Tcl_Interp* interp = nullptr) const;
    std::vector<Obj> elements(Tcl_Interp* interp = nullptr) const;

    Tcl_Obj* get() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }

private:
    Tcl_Obj* obj_ = nullptr;
};

class Call;

// A word of prepared Calls that changes between their runs, named where the
// calls are built; see Call. It may stand at several places, of several calls.
class Word {
public:
    Word() = default;
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;

private:
    friend class Call;
    struct Place {
        std::uint64_t call;  // the call's serial number, never reused
        std::size_t index;
    };
    std::vector<Place> places_;
};

// One word of a call: a new object for each word, as Tcl makes for a
// word it is handed; or, in a prepared Call only, a changing Word.
class Arg {
public:
    Arg(const char* s) : obj_(Obj::text(s)) {}
    Arg(const std::string& s) : obj_(Obj::text(s)) {}
    Arg(std::string_view s) : obj_(Obj::text(s)) {}
    Arg(int v) : obj_(Obj::integer(v)) {}
    Arg(long v) : obj_(Obj::integer(v)) {}
    Arg(long long v) : obj_(Obj::integer(v)) {}
    Arg(double v) : obj_(Obj::real(v)) {}
    Arg(Obj obj) : obj_(std::move(obj)) {}
    Arg(Word& word) : word_(&word) {}
    const Obj& obj() const { return obj_; }  // empty for a Word
    Word* word() const { return word_; }

private:
    Obj obj_;
    Word* word_ = nullptr;
};

// A call made many times with a few words changing (coordinates, texts):
// the constant words are made once per drawing, not at every item, and Tcl
// keeps what it learnt of them (an option's index, a colour, a font).
//
//     tk::Word y;
//     tk::Call line{canvas, "create", "line", 0, y, width, y, "-fill", colour};
//     for (...) interp.call(line.set(y, next_y));
//
// A Word is empty until set; running a call with an empty word throws.
class Call {
public:
    // Throws TclError for an empty word; no reference is kept then.
    Call(std::initializer_list<Arg> words) : Call(words.begin(), words.end()) {}
    explicit Call(const std::vector<Arg>& words) : Call(words.data(), words.data() + words.size()) {}
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Puts `value` at every place of `word` in this call, for the next runs;
    // std::logic_error when the word has none here.
    Call& set(const Word& word, const Obj& value);
    Call& set(const Word& word, const Arg& value) { return set(word, value.obj()); }

    int size() const { return static_cast<int>(words_.size()); }
    Tcl_Obj* const* data() const { return words_.data(); }

private:
    // Tcl's own array of words, each with a reference of ours (nullptr for a
    // word not set yet), so a run hands it over as it is.
    Call(const Arg* first, const Arg* last);
    std::vector<Tcl_Obj*> words_;
    std::uint64_t serial_;
};

class Interp;

// What a C++ command sees of its call.
class CallContext {
public:
    CallContext(Interp& interp, int objc, Tcl_Obj* const* objv) : interp(interp), objc_(objc), objv_(objv) {}

    Interp& interp;
    int size() const { return objc_; }  // words, the command name included
    std::string arg(int i) const;
    long long int_arg(int i) const;
    double double_arg(int i) const;

    void set_result(Arg value) { result_ = value.obj(); }
    void set_break() { code_ = TCL_BREAK; }

    const Obj& result() const { return result_; }
    int code() const { return code_; }

private:
    int objc_;
    Tcl_Obj* const* objv_;
    Obj result_;
    int code_ = TCL_OK;
};

using Callback = std::function<void(CallContext&)>;
using TimerId = std::uint64_t;

// Owns a Tcl command made by Interp::command: the command goes when the
// handle goes, so a binding or button can never reach a callback whose owner
// is gone (it then meets an unknown command, a Tcl error). Harmless when Tcl
// deleted the command first, or the interpreter is already gone.
class Command {
public:
    Command() = default;
    Command(Command&& other) noexcept = default;
    Command& operator=(Command&& other) noexcept;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    ~Command() { reset(); }

    // The command's fully qualified name; "" for an empty handle.
    const std::string& name() const;
    // Whether Tcl still knows the command.
    bool exists() const;
    // Deletes the command now; the handle is empty afterwards.
    void reset();

private:
    friend class Interp;
    struct State;
    explicit Command(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static int run(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
    static void forget(ClientData data);
    std::shared_ptr<State> state_;
};

// Hands work from any thread to the GUI thread's event loop.
class Poster {
public:
    Poster() = default;
    void post(std::function<void()> fn) const;
    bool valid() const { return owner_ != 0; }

private:
    friend class Interp;
    Poster(std::uint64_t owner, Tcl_ThreadId thread) : owner_(owner), thread_(thread) {}
    std::uint64_t owner_ = 0;  // serial number of the interpreter, never reused
    Tcl_ThreadId thread_{};
};

// An interpreter with Tk, owned by the thread that builds it (the GUI thread).
class Interp {
public:
    // Initialises Tcl and Tk; throws DisplayError when Tk can't start.
    // app_name names the main window to the window manager: WM_CLASS is the
    // name and the name with a capital first letter ("dayweave", "Dayweave"),
    // so docks match the window to its launcher. Empty: Tk's own choice.
    explicit Interp(const std::string& app_name = {});
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    Tcl_Interp* raw() const { return interp_; }

    // Runs one command in the global frame; its result, or TclError.
    Obj call(std::initializer_list<Arg> words);
    Obj call(const std::vector<Obj>& words);
    Obj call(const Call& prepared);
    // The same, for a call whose result is not needed.
    void run(const Call& prepared);
    std::string call_string(std::initializer_list<Arg> words) { return call(words).str(); }
    long long call_int(std::initializer_list<Arg> words) { return call(words).to_int(interp_); }
    double call_double(std::initializer_list<Arg> words) { return call(words).to_double(interp_); }

    // Registers `fn` as a Tcl command, which lives as long as the handle. An
    // exception thrown inside becomes a Tcl error with its message; it never
    // crosses Tcl's C frames.
    [[nodiscard]] Command command(Callback fn, const std::string& hint = "cb");

    // One-shot timers; a failure inside is printed and the loop goes on.
    TimerId after(int milliseconds, std::function<void()> fn);
    void cancel(TimerId& id);  // resets id to 0; cancelling a fired or empty id is harmless
    bool pending(TimerId id) const;

    Poster poster() { return Poster(serial_, thread_); }

    // Runs the event loop until the last main window is gone.
    void main_loop();
    // Processes events until `done` or `timeout_ms` elapsed; for tests and benchmarks.
    bool run_until(const std::function<bool()>& done, int timeout_ms);

    bool main_window_exists() const;

private:
    struct TimerRec;
    static void fire_timer(ClientData data);
    // The one way every call runs: in the global frame, a Tcl error thrown.
    Obj eval(int objc, Tcl_Obj* const* objv, bool keep_result = true);

    Tcl_Interp* interp_ = nullptr;
    Tcl_ThreadId thread_{};
    std::uint64_t serial_ = 0;
    std::map<TimerId, std::unique_ptr<TimerRec>> timers_;
    TimerId next_timer_ = 1;
    unsigned next_command_ = 1;
    Command bgerror_;
};

// Holds colours and fonts for as long as it lives. Tk gives a colour back
// to the X server, and closes a font, when the last item using it goes; a
// drawing that deletes every item and then makes the same ones again would
// otherwise hand each of them back and ask for it again (a round trip to
// the server per colour) in the middle of every redraw. A name Tk cannot
// resolve is simply not held: the item that uses it reports the error.
class HeldLook {
public:
    HeldLook(Interp& interp, const std::string& window, const std::vector<const char*>& colors,
             const std::vector<const char*>& fonts);
    ~HeldLook();
    HeldLook(const HeldLook&) = delete;
    HeldLook& operator=(const HeldLook&) = delete;

private:
    std::vector<void*> colors_;  // XColor*
    std::vector<void*> fonts_;   // Tk_Font
};

// A new photo image of straight-alpha RGBA pixels, rows top-down, straight
// from memory (no temporary files); its name. Nothing is left behind when
// it fails.
std::string photo_from_rgba(Interp& interp, int width, int height, const unsigned char* rgba);

// Tk's own dialogs (the message boxes' buttons and their Alt keys) in the
// language of `locale` ("de"), whatever the user's environment says; for
// every box shown afterwards. Throws TclError when msgcat is missing.
void set_message_locale(Interp& interp, const std::string& locale);

// The name of a bitmap of thin diagonal lines, for a canvas item's
// -stipple: the fill then shows as hatched. Defined on first use, which
// sets up Tk's bitmap table for the thread (some 230 kB of heap): ask only
// when it is drawn. GUI thread.
const char* hatch_bitmap(Interp& interp);

// Once per process, before any interpreter or thread: lets Tcl find its library.
// `script_library`, when given, is a folder with tcl8.6/ and tk8.6/ that every
// interpreter takes its scripts from instead of the system's (a program that
// ships them beside itself, as the Windows build does).
void initialize_tcl(const char* argv0, const std::string& script_library = {});

}  // namespace dayweave::tk
