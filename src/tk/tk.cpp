#include "tk/tk.hpp"

#include <tk.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "common/diag.hpp"
#include "common/utf8.hpp"

namespace dayweave::tk {
namespace {

Tcl_Encoding utf8_encoding() {
    // Kept for the life of the process; Tcl refcounts encodings.
    static Tcl_Encoding enc = Tcl_GetEncoding(nullptr, "utf-8");
    return enc;
}

// Well-formed UTF-8 without NUL and without four-byte sequences: the same
// bytes in Tcl's own form.
bool tcl_form_is_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c != 0 && c < 0x80) {
            ++i;
            continue;
        }
        if (c == 0 || c >= 0xf0) return false;
        size_t len = utf8_sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}


std::mutex& live_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Serial numbers of the interpreters alive now; posts to any other are dropped.
std::set<std::uint64_t>& live_interps() {
    static auto* s = new std::set<std::uint64_t>;
    return *s;
}
std::uint64_t next_serial = 1;  // guarded by live_mutex

struct PostEvent {
    Tcl_Event header;  // must come first: Tcl frees the block as a Tcl_Event
    std::uint64_t owner;
    std::function<void()>* fn;
};

int run_posted(Tcl_Event* ev, int flags) {
    if (!(flags & TCL_TIMER_EVENTS)) return 0;  // keep it for a full pass of the loop
    auto* pe = reinterpret_cast<PostEvent*>(ev);
    std::unique_ptr<std::function<void()>> fn(pe->fn);
    {
        std::lock_guard lock(live_mutex());
        if (!live_interps().count(pe->owner)) return 1;
    }
    try {
        (*fn)();
    } catch (const std::exception& e) {
        diag(std::string("Fehler in übergebener Aufgabe: ") + e.what());
    } catch (...) {
        diag("Fehler in übergebener Aufgabe: unbekannter Fehler");
    }
    return 1;
}

int drop_posted_of(Tcl_Event* ev, ClientData owner) {
    if (ev->proc != run_posted) return 0;
    auto* pe = reinterpret_cast<PostEvent*>(ev);
    if (pe->owner != *static_cast<std::uint64_t*>(owner)) return 0;
    delete pe->fn;
    return 1;
}


}  // namespace

// ---- Obj ---------------------------------------------------------------

Obj Obj::text(std::string_view utf8) {
    // Tcl's own form equals UTF-8 but for NUL and characters beyond the
    // Basic Multilingual Plane: only those texts need converting.
    if (tcl_form_is_utf8(utf8))
        return Obj(Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size())));
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()), &ds);
    Obj result(Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return result;
}

Obj Obj::integer(long long value) { return Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))); }
Obj Obj::real(double value) { return Obj(Tcl_NewDoubleObj(value)); }

Obj Obj::list(const std::vector<Obj>& items) {
    std::vector<Tcl_Obj*> raw;
    raw.reserve(items.size());
    for (const Obj& o : items) raw.push_back(o.get());
    return Obj(Tcl_NewListObj(static_cast<int>(raw.size()), raw.data()));
}

Obj Obj::pair(long long first, long long second) { return list({integer(first), integer(second)}); }

std::string Obj::str() const {
    if (!obj_) return {};
    int len = 0;
    const char* s = Tcl_GetStringFromObj(obj_, &len);
    std::string_view internal(s, static_cast<size_t>(len));
    // NUL is C0 80 in Tcl's form, a character beyond the BMP a surrogate pair
    // (ED A0..ED BF): without those bytes the text already is UTF-8.
    bool plain = true;
    for (unsigned char c : internal)
        if (c == 0xc0 || c == 0xed) plain = false;
    if (plain) return std::string(internal);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8_encoding(), s, len, &ds);
    std::string result(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return result;
}

long long Obj::to_int(Tcl_Interp* interp) const {
    Tcl_WideInt v = 0;
    if (!obj_ || Tcl_GetWideIntFromObj(interp, obj_, &v) != TCL_OK)
        throw TclError("keine ganze Zahl: " + str());
    return v;
}

double Obj::to_double(Tcl_Interp* interp) const {
    double v = 0;
    if (!obj_ || Tcl_GetDoubleFromObj(interp, obj_, &v) != TCL_OK) throw TclError("keine Zahl: " + str());
    return v;
}

std::vector<Obj> Obj::elements(Tcl_Interp* interp) const {
    int n = 0;
    Tcl_Obj** items = nullptr;
    if (!obj_ || Tcl_ListObjGetElements(interp, obj_, &n, &items) != TCL_OK)
        throw TclError("keine Liste: " + str());
    std::vector<Obj> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.emplace_back(items[i]);
    return out;
}

// ---- Call --------------------------------------------------------------

namespace {
std::atomic<std::uint64_t> next_call_serial{1};
}  // namespace

Call::Call(const Arg* first, const Arg* last) : serial_(next_call_serial++) {
    // Checked before any reference is taken: a throwing constructor runs no destructor.
    for (const Arg* a = first; a != last; ++a)
        if (!a->word() && !a->obj()) throw TclError("leeres Wort für einen Aufruf");
    words_.reserve(static_cast<std::size_t>(last - first));
    for (const Arg& a : std::span(first, last)) {
        if (Word* w = a.word()) {
            w->places_.push_back({serial_, words_.size()});
            words_.push_back(nullptr);
        } else {
            Tcl_IncrRefCount(a.obj().get());
            words_.push_back(a.obj().get());
        }
    }
}

Call::~Call() {
    for (Tcl_Obj* w : words_)
        if (w) Tcl_DecrRefCount(w);
}

Call& Call::set(const Word& word, const Obj& value) {
    if (!value) throw TclError("leeres Wort für einen Aufruf");
    bool placed = false;
    for (const Word::Place& place : word.places_) {
        if (place.call != serial_) continue;
        Tcl_Obj*& slot = words_[place.index];
        Tcl_IncrRefCount(value.get());
        if (slot) Tcl_DecrRefCount(slot);
        slot = value.get();
        placed = true;
    }
    if (!placed) throw std::logic_error("Wort kommt in diesem Aufruf nicht vor");
    return *this;
}

// ---- CallContext -------------------------------------------------------

std::string CallContext::arg(int i) const {
    if (i < 0 || i >= objc_) throw TclError("Argument fehlt");
    return Obj(objv_[i]).str();
}

long long CallContext::int_arg(int i) const {
    if (i < 0 || i >= objc_) throw TclError("Argument fehlt");
    return Obj(objv_[i]).to_int(interp.raw());
}

double CallContext::double_arg(int i) const {
    if (i < 0 || i >= objc_) throw TclError("Argument fehlt");
    return Obj(objv_[i]).to_double(interp.raw());
}

// ---- Poster ------------------------------------------------------------

void Poster::post(std::function<void()> fn) const {
    if (!owner_) throw TclError("Poster ohne Interpreter");
    auto* ev = reinterpret_cast<PostEvent*>(Tcl_Alloc(sizeof(PostEvent)));
    ev->header.proc = run_posted;
    ev->header.nextPtr = nullptr;
    ev->owner = owner_;
    ev->fn = new std::function<void()>(std::move(fn));
    Tcl_ThreadQueueEvent(thread_, &ev->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(thread_);
}

// ---- Interp ------------------------------------------------------------

struct Interp::TimerRec {
    Interp* owner;
    TimerId id;
    Tcl_TimerToken token;
    std::function<void()> fn;
};

void set_message_locale(Interp& interp, const std::string& locale) {
    // Tk registered its catalogue folder with msgcat when it started, so a
    // new locale loads Tk's own translations of that language as well.
    interp.call({"package", "require", "msgcat"});
    interp.call({"::msgcat::mclocale", locale});
}

namespace {
std::string& script_library_folder() {
    static std::string folder;
    return folder;
}
}  // namespace

void initialize_tcl(const char* argv0, const std::string& script_library) {
    static std::once_flag once;
    std::call_once(once, [&] {
        script_library_folder() = script_library;
        Tcl_FindExecutable(argv0);
    });
}

Interp::Interp(const std::string& app_name) {
    initialize_tcl(nullptr);
    interp_ = Tcl_CreateInterp();
    thread_ = Tcl_GetCurrentThread();
    // Tk takes the main window's name and class from the tail of argv0.
    if (!app_name.empty()) Tcl_SetVar(interp_, "argv0", app_name.c_str(), TCL_GLOBAL_ONLY);
    if (const std::string& library = script_library_folder(); !library.empty()) {
        Tcl_SetVar(interp_, "tcl_library", (library + "/tcl8.6").c_str(), TCL_GLOBAL_ONLY);
        Tcl_SetVar(interp_, "tk_library", (library + "/tk8.6").c_str(), TCL_GLOBAL_ONLY);
    }
    if (Tcl_Init(interp_) != TCL_OK) {
        std::string message = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        throw TclError("Tcl konnte nicht starten: " + message);
    }
    if (Tk_Init(interp_) != TCL_OK) {
        std::string message = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        throw DisplayError(message);
    }
    {
        std::lock_guard lock(live_mutex());
        serial_ = next_serial++;
        live_interps().insert(serial_);
    }
    call({"namespace", "eval", "::dayweave", ""});
    // Errors of bindings and scripted callbacks go to the diagnostic output
    // instead of Tk's error dialog, and the event loop goes on.
    bgerror_ = command([](CallContext& ctx) { diag("Fehler im Hintergrund: " + ctx.arg(1)); }, "bgerror");
    call({"interp", "bgerror", "", bgerror_.name()});
}

Interp::~Interp() {
    {
        std::lock_guard lock(live_mutex());
        live_interps().erase(serial_);
    }
    for (auto& [id, rec] : timers_) Tcl_DeleteTimerHandler(rec->token);
    timers_.clear();
    Tcl_DeleteEvents(drop_posted_of, &serial_);
    if (main_window_exists()) {
        Obj destroy = Obj::text("destroy"), dot = Obj::text(".");
        Tcl_Obj* words[] = {destroy.get(), dot.get()};
        Tcl_EvalObjv(interp_, 2, words, TCL_EVAL_GLOBAL);
    }
    Tcl_DeleteInterp(interp_);
}

namespace {

// The raw pointers of a call's words: on the stack for the usual short call.
// The caller's objects keep the words alive; no references are taken.
class RawWords {
public:
    template <typename Range, typename Get>
    RawWords(const Range& words, Get get) : size_(words.size()) {
        if (size_ > std::size(stack_)) {
            heap_.resize(size_);
            data_ = heap_.data();
        }
        size_t i = 0;
        for (const auto& w : words) data_[i++] = get(w);
    }
    int size() const { return static_cast<int>(size_); }
    Tcl_Obj* const* data() const { return data_; }

private:
    size_t size_;
    Tcl_Obj* stack_[32];
    std::vector<Tcl_Obj*> heap_;
    Tcl_Obj** data_ = stack_;
};

Tcl_Obj* raw_of(const Obj& o) { return o.get(); }
Tcl_Obj* raw_of_arg(const Arg& a) { return a.obj().get(); }

}  // namespace

Obj Interp::call(std::initializer_list<Arg> words) {
    RawWords raw(words, raw_of_arg);
    return eval(raw.size(), raw.data());
}

Obj Interp::call(const std::vector<Obj>& words) {
    RawWords raw(words, raw_of);
    return eval(raw.size(), raw.data());
}

Obj Interp::call(const Call& prepared) { return eval(prepared.size(), prepared.data()); }

void Interp::run(const Call& prepared) { eval(prepared.size(), prepared.data(), false); }

Obj Interp::eval(int objc, Tcl_Obj* const* objv, bool keep_result) {
    for (int i = 0; i < objc; ++i)
        if (!objv[i]) throw TclError("leeres Wort für einen Aufruf");
    const int code = Tcl_EvalObjv(interp_, objc, objv, TCL_EVAL_GLOBAL);
    Obj result;
    if (keep_result || code == TCL_ERROR) result = Obj(Tcl_GetObjResult(interp_));
    // With the result not held, Tcl clears it in place instead of making a new one.
    Tcl_ResetResult(interp_);
    if (code == TCL_ERROR) throw TclError(result.str());
    return result;
}

// ---- Command -----------------------------------------------------------

// Shared by the handle and by Tcl's registration: whichever goes last frees it.
struct Command::State {
    Interp* owner;
    Tcl_Interp* interp;
    Tcl_Command token = nullptr;
    std::string name;
    Callback fn;
    bool alive = true;  // false once Tcl has deleted the command
};

int Command::run(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // Held for the call: the callback may drop its own handle while it runs.
    std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(data);
    CallContext ctx(*state->owner, objc, objv);
    try {
        state->fn(ctx);
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, Obj::text(e.what()).get());
        return TCL_ERROR;
    } catch (...) {
        Tcl_SetObjResult(interp, Obj::text("unbekannter Fehler").get());
        return TCL_ERROR;
    }
    if (ctx.result()) Tcl_SetObjResult(interp, ctx.result().get());
    return ctx.code();
}

void Command::forget(ClientData data) {
    // Tcl deletes the command: by the handle, by a script, or with the interpreter.
    auto* registration = static_cast<std::shared_ptr<State>*>(data);
    (*registration)->alive = false;
    delete registration;
}

Command& Command::operator=(Command&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
    }
    return *this;
}

const std::string& Command::name() const {
    static const std::string none;
    return state_ ? state_->name : none;
}

bool Command::exists() const { return state_ && state_->alive; }

void Command::reset() {
    std::shared_ptr<State> state = std::move(state_);
    if (state && state->alive) Tcl_DeleteCommandFromToken(state->interp, state->token);
}

Command Interp::command(Callback fn, const std::string& hint) {
    auto state = std::make_shared<Command::State>(
        Command::State{this, interp_, nullptr, "::dayweave::" + hint + std::to_string(next_command_++), std::move(fn)});
    state->token = Tcl_CreateObjCommand(interp_, state->name.c_str(), Command::run,
                                        new std::shared_ptr<Command::State>(state), Command::forget);
    return Command(std::move(state));
}

void Interp::fire_timer(ClientData data) {
    auto* raw = static_cast<TimerRec*>(data);
    Interp* owner = raw->owner;
    auto it = owner->timers_.find(raw->id);
    if (it == owner->timers_.end()) return;
    std::unique_ptr<TimerRec> rec = std::move(it->second);
    owner->timers_.erase(it);
    try {
        rec->fn();
    } catch (const std::exception& e) {
        diag(std::string("Fehler in einem Timer: ") + e.what());
    } catch (...) {
        diag("Fehler in einem Timer: unbekannter Fehler");
    }
}

TimerId Interp::after(int milliseconds, std::function<void()> fn) {
    TimerId id = next_timer_++;
    auto rec = std::make_unique<TimerRec>(TimerRec{this, id, nullptr, std::move(fn)});
    rec->token = Tcl_CreateTimerHandler(milliseconds, fire_timer, rec.get());
    timers_.emplace(id, std::move(rec));
    return id;
}

void Interp::cancel(TimerId& id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) {
        Tcl_DeleteTimerHandler(it->second->token);
        timers_.erase(it);
    }
    id = 0;
}

bool Interp::pending(TimerId id) const { return timers_.count(id) > 0; }

void Interp::main_loop() { Tk_MainLoop(); }

bool Interp::run_until(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool Interp::main_window_exists() const {
    return Tk_GetNumMainWindows() > 0 && Tk_MainWindow(interp_) != nullptr;
}

HeldLook::HeldLook(Interp& interp, const std::string& window, const std::vector<const char*>& colors,
                   const std::vector<const char*>& fonts) {
    Tcl_Interp* raw = interp.raw();
    Tk_Window tkwin = Tk_NameToWindow(raw, window.c_str(), Tk_MainWindow(raw));
    if (tkwin) {
        for (const char* name : colors)
            if (XColor* color = Tk_GetColor(raw, tkwin, Tk_GetUid(name))) colors_.push_back(color);
        for (const char* name : fonts)
            if (Tk_Font font = Tk_GetFont(raw, tkwin, name)) fonts_.push_back(font);
    }
    Tcl_ResetResult(raw);  // a name that failed left its message there
}

HeldLook::~HeldLook() {
    for (void* font : fonts_) Tk_FreeFont(static_cast<Tk_Font>(font));
    for (void* color : colors_) Tk_FreeColor(static_cast<XColor*>(color));
}

namespace {

void put_photo_rgba(Interp& interp, const std::string& image, int width, int height, const unsigned char* rgba) {
    Tk_PhotoHandle photo = Tk_FindPhoto(interp.raw(), image.c_str());
    if (!photo) throw TclError("kein Foto-Bild: " + image);
    Tk_PhotoImageBlock block{};
    block.pixelPtr = const_cast<unsigned char*>(rgba);
    block.width = width;
    block.height = height;
    block.pitch = width * 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    if (Tk_PhotoPutBlock(interp.raw(), photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET) != TCL_OK)
        throw TclError(Tcl_GetStringResult(interp.raw()));
}

}  // namespace

std::string photo_from_rgba(Interp& interp, int width, int height, const unsigned char* rgba) {
    std::string image = interp.call_string({"image", "create", "photo", "-width", width, "-height", height});
    try {
        put_photo_rgba(interp, image, width, height, rgba);
    } catch (...) {
        interp.call({"image", "delete", image});
        throw;
    }
    return image;
}

const char* hatch_bitmap(Interp& interp) {
    static constexpr const char* name = "dayweave_hatch";
    // 8 x 8, one bit a pixel, lowest bit leftmost: a line every four pixels,
    // rising to the right.
    static constexpr unsigned char bits[] = {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11};
    // Tk keeps defined bitmaps per thread for good; defining it again fails
    // harmlessly, which is all a second call needs.
    thread_local bool defined = false;
    if (!defined) {
        if (Tk_DefineBitmap(interp.raw(), Tk_GetUid(name), bits, 8, 8) != TCL_OK) Tcl_ResetResult(interp.raw());
        defined = true;
    }
    return name;
}

}  // namespace dayweave::tk
