#pragma once
// A thin C++ layer over Tcl/Tk's C API. Every call is an argument list of Tcl
// objects handed to Tcl_EvalObjv, so text from outside (window titles,
// comments, task names) is always a single word and never parsed as script.
#include <tcl.h>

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
    // Inline: words change hands at every item of a drawing.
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
    // A shared, never-freed object for a short constant word (see Arg).
    static Obj literal(const char* word);
    static Obj integer(long long value);
    // Shared objects for the small numbers of coordinates and sizes.
    static Obj small_integer(int value);
    static Obj real(double value);
    static Obj list(const std::vector<Obj>& items);

    std::string str() const;
    long long to_int(Tcl_Interp* interp = nullptr) const;
    double to_double(Tcl_Interp* interp = nullptr) const;
    std::vector<Obj> elements(Tcl_Interp* interp = nullptr) const;

    Tcl_Obj* get() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }

private:
    Tcl_Obj* obj_ = nullptr;
};

// One word of a call.
class Arg {
public:
    // Words given as C strings are nearly always the caller's own literals
    // (command and option names, colours): they come from a shared pool, so
    // Tcl parses each one once and keeps what it learnt in the object.
    Arg(const char* s) : obj_(Obj::literal(s)) {}
    Arg(const std::string& s) : obj_(Obj::text(s)) {}
    Arg(std::string_view s) : obj_(Obj::text(s)) {}
    Arg(int v) : obj_(Obj::small_integer(v)) {}
    Arg(long v) : obj_(Obj::integer(v)) {}
    Arg(long long v) : obj_(Obj::integer(v)) {}
    Arg(double v) : obj_(Obj::real(v)) {}
    Arg(Obj obj) : obj_(std::move(obj)) {}
    const Obj& obj() const { return obj_; }

private:
    Obj obj_;
};

class Interp;

// A call made many times with a few words changing (coordinates, texts):
// the constant words are made once, not at every item of a drawing.
class Call {
public:
    Call(std::initializer_list<Arg> words);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // Replaces word i (0 is the command) for the next run; the object is shared.
    Call& set(size_t i, const Obj& value);
    Call& set(size_t i, const Arg& value) { return set(i, value.obj()); }
    Call& append(const Obj& word);
    int size() const { return static_cast<int>(words_.size()); }
    Tcl_Obj* const* data() const { return words_.data(); }

private:
    // Held as Tcl's own array of words, each with a reference of ours, so a
    // run hands it over as it is.
    std::vector<Tcl_Obj*> words_;
};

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

    Obj call(std::initializer_list<Arg> words);
    Obj call(const std::vector<Obj>& words);
    Obj call(const Call& prepared);
    // Runs a call whose result nobody reads (cheaper: Tcl keeps its result
    // object). Prepared calls are widget commands, which read no variables, so
    // they run in whatever variable frame is current, without switching to the
    // global one.
    void run(const Call& prepared);
    std::string call_string(std::initializer_list<Arg> words) { return call(words).str(); }
    long long call_int(std::initializer_list<Arg> words) { return call(words).to_int(interp_); }
    double call_double(std::initializer_list<Arg> words) { return call(words).to_double(interp_); }

    // Registers `fn` as a Tcl command and gives its name. An exception thrown
    // inside becomes a Tcl error with its message; it never crosses Tcl's C frames.
    std::string command(Callback fn, const std::string& hint = "cb");
    void delete_command(const std::string& name);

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
    Obj eval(int objc, Tcl_Obj* const* objv);
    void check(int code);

    Tcl_Interp* interp_ = nullptr;
    Tcl_ThreadId thread_{};
    std::uint64_t serial_ = 0;
    std::map<TimerId, std::unique_ptr<TimerRec>> timers_;
    TimerId next_timer_ = 1;
    unsigned next_command_ = 1;
};

// Fills an existing photo image with straight-alpha RGBA pixels, rows
// top-down, straight from memory (no temporary files).
void put_photo_rgba(Interp& interp, const std::string& image, int width, int height, const unsigned char* rgba);

// Once per process, before any interpreter or thread: lets Tcl find its library.
void initialize_tcl(const char* argv0);

}  // namespace dayweave::tk
