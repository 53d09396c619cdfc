#include "dialogs/search_dialog.hpp"

#include <charconv>
#include <system_error>
#include <thread>

#include "api/brace_format.hpp"
#include "common/diag.hpp"
#include "common/theme.hpp"
#include "common/utf8.hpp"

namespace dayweave {
namespace {

using tk::Obj;

constexpr int SEARCH_DELAY_MS = 500;
constexpr int POLL_INTERVAL_MS = 100;
constexpr std::size_t MIN_QUERY_CHARACTERS = 3;

// A key that holds nothing counts as absent.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The label a field's combobox starts with: the first one; after an earlier
// choice, the label of the value chosen then, or the empty label when the
// field was left out then (only an empty label leaves a field out).
std::string first_choice(const std::vector<std::string>& labels, const std::map<std::string, Json>& by_label,
                         const std::optional<SearchDialogResult>& earlier, const std::string& id) {
    if (earlier && earlier->custom_fields.is_object()) {
        auto chosen = earlier->custom_fields.find(id);
        for (const std::string& label : labels) {
            if (chosen == earlier->custom_fields.end() ? label.empty() : by_label.at(label) == *chosen) return label;
        }
    }
    return labels.front();
}

}  // namespace

// ---- ResultQueue ---------------------------------------------------------

void ResultQueue::push(ApiResult result) {
    std::lock_guard lock(mutex_);
    if (!closed_) items_.push_back(std::move(result));
}

std::optional<ApiResult> ResultQueue::try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    ApiResult front = std::move(items_.front());
    items_.pop_front();
    return front;
}

void ResultQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
}

std::size_t ResultQueue::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

// ---- texts ---------------------------------------------------------------

std::string hours_heading(double hours) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, hours, std::chars_format::fixed, 2);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("?");
    for (char& c : text)
        if (c == '.') c = ',';
    return text + " h zuweisen";
}

std::string task_line(const Task& task) {
    return "#" + (task.id.is_null() ? std::string("?") : plain_text(task.id)) + " " +
           task.display.value_or("Unbekannter Eintrag");
}

std::string custom_field_label(tk::Interp& ui, const std::string& id) {
    Obj spaced = ui.call({"string", "map", Obj::list({Obj::text("_"), Obj::text(" ")}), id});
    // Tcl's case rules know every script, not only ASCII.
    return ui.call_string({"string", "totitle", spaced}) + ":";
}

std::string custom_field_caption(tk::Interp& ui, const Json& field, const std::string& id) {
    const Json* label = member(field, "label");
    if (!label || !label->is_string() || label->get_ref<const std::string&>().empty())
        return custom_field_label(ui, id);
    const std::string& text = label->get_ref<const std::string&>();
    return text.ends_with(":") ? text : text + ":";
}

// ---- the dialog ------------------------------------------------------------

SearchDialog::SearchDialog(DialogHost host, std::string title, ColorSet colors, double duration_hours,
                           std::optional<SearchDialogResult> prefill, std::string search_text)
    : ResultDialog(std::move(host), std::move(title), std::move(colors)),
      search_id(std::make_shared<std::atomic<long long>>(0)),
      result_queue(std::make_shared<ResultQueue>()),
      duration_hours(duration_hours),
      prefill(std::move(prefill)),
      search_text(std::move(search_text)) {
    _load_configuration();
}

SearchDialog::~SearchDialog() {
    _closed();
    for (const auto& [id, variable] : custom_field_vars) {
        try {
            ui.call({"unset", "-nocomplain", variable});
        } catch (...) {
        }
    }
}

std::optional<SearchDialogResult> SearchDialog::show(DialogHost host, std::string title, ColorSet colors,
                                                     double duration_hours,
                                                     std::optional<SearchDialogResult> prefill,
                                                     std::string search_text) {
    SearchDialog dialog(std::move(host), std::move(title), std::move(colors), duration_hours, std::move(prefill),
                        std::move(search_text));
    dialog.run();
    return std::move(dialog.result);
}

void SearchDialog::_load_configuration() {
    try {
        api_controller = std::make_shared<const ApiController>();
    } catch (const ConfigFileMissingError&) {
        message_box().error(parent(), "Fehler", "api_config.json nicht gefunden!");
        return;
    } catch (const ConfigFileInvalidError& e) {
        // The place as dayweave-api names it, so the user finds the fault.
        message_box().error(parent(), "Fehler",
                            e.line ? "api_config.json enthält ungültiges JSON (Zeile " + std::to_string(e.line) +
                                         ", Spalte " + std::to_string(e.column) + ")."
                                   : std::string("api_config.json enthält ungültiges JSON."));
        return;
    } catch (const std::exception& e) {
        // Unreadable, not UTF-8, not an object: said just as plainly.
        message_box().error(parent(), "Fehler", std::string("api_config.json konnte nicht gelesen werden:\n") + e.what());
        return;
    }
    if (const Json* fields = member(api_controller->config, "custom_fields")) {
        if (fields->is_array())
            custom_fields = *fields;
        else
            diag("Zusatzfelder übersprungen: \"custom_fields\" ist keine Liste.");
    }
}

std::string SearchDialog::body(const std::string& master) {
    BaseDialog::body(master);
    ui.call({window(), "configure", "-background", colors.bg});
    ui.call({master, "configure", "-background", colors.bg});
    const std::string frame = master + ".frame";
    ui.call({"ttk::frame", frame, "-padding", 10});
    ui.call({"pack", frame, "-fill", "both", "-expand", 1});

    if (duration_hours > 0) {
        ui.call({"ttk::label", frame + ".heading", "-text", hours_heading(duration_hours), "-font",
                 Obj::list({Obj::text("Segoe UI"), Obj::integer(10), Obj::text("bold")})});
        ui.call({"pack", frame + ".heading", "-anchor", "w", "-pady", Obj::pair(0, 10)});
    }
    ui.call({"ttk::label", frame + ".search_label", "-text", "Aufgabe suchen:"});
    ui.call({"pack", frame + ".search_label", "-anchor", "w"});

    entry = frame + ".entry";
    ui.call({"ttk::entry", entry, "-width", 50, "-style", "Dark.TEntry"});
    ui.call({"bind", entry, "<KeyRelease>", command([this] { on_key_release(); }, "on_key_release")});
    ui.call({"bind", entry, "<Return>", _key_command([this](tk::CallContext& ctx) { on_search_return(ctx); },
                                                     "on_search_return")});
    ui.call({"pack", entry, "-fill", "x", "-pady", Obj::pair(2, 10)});

    const std::string list_frame = frame + ".list";
    listbox = list_frame + ".listbox";
    scrollbar = list_frame + ".scrollbar";
    ui.call({"ttk::frame", list_frame});
    ui.call({"pack", list_frame, "-fill", "both", "-expand", 1});
    ui.call({"listbox", listbox, "-height", 10, "-selectmode", "single", "-background", colors.canvas_bg,
             "-foreground", colors.fg, "-selectbackground", colors.manual_block, "-highlightthickness", 0,
             "-borderwidth", 0, "-activestyle", "none", "-exportselection", 0, "-yscrollcommand",
             Obj::list({Obj::text(scrollbar), Obj::text("set")})});
    ui.call({"bind", listbox, "<Double-Button-1>", command([this] { ok(); }, "on_double_click")});
    ui.call({"bind", listbox, "<<ListboxSelect>>", command([this] { _update_ok_state(); }, "on_select")});
    ui.call({"pack", listbox, "-side", "left", "-fill", "both", "-expand", 1});
    ui.call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command",
             Obj::list({Obj::text(listbox), Obj::text("yview")})});
    ui.call({"pack", scrollbar, "-side", "right", "-fill", "y"});

    ui.call({"ttk::label", frame + ".comment_label", "-text", "Kommentar:"});
    ui.call({"pack", frame + ".comment_label", "-anchor", "w", "-pady", Obj::pair(10, 2)});
    comment_text = frame + ".comment";
    ui.call({"text", comment_text, "-height", 4, "-width", 50, "-background", colors.canvas_bg, "-foreground",
             colors.fg, "-insertbackground", colors.fg, "-highlightthickness", 0, "-borderwidth", 0, "-font",
             FONT_NORMAL});
    ui.call({"pack", comment_text, "-fill", "x", "-pady", Obj::pair(0, 10)});
    // Return confirms without a line break of its own; Shift+Return is the
    // line break. Both stop there: the dialog's Return would confirm again.
    ui.call({"bind", comment_text, "<Return>", _key_command([this](tk::CallContext& ctx) {
                 ctx.set_break();
                 ok();
             }, "on_comment_return")});
    ui.call({"bind", comment_text, "<Shift-Return>", _key_command([this](tk::CallContext& ctx) {
                 ctx.set_break();
                 ui.call({comment_text, "insert", "insert", "\n"});
                 ui.call({comment_text, "see", "insert"});
             }, "on_comment_shift_return")});

    for (const Json& field : custom_fields) {
        if (!field.is_object()) {
            diag("Zusatzfeld übersprungen: kein JSON-Objekt.");
            continue;
        }
        const Json* id = member(field, "id");
        const Json* values = member(field, "values");
        if (id && !id->is_string()) {
            diag("Zusatzfeld übersprungen: \"id\" ist kein Text.");
            continue;
        }
        if (values && !values->is_array()) {
            diag("Zusatzfeld übersprungen: \"values\" ist keine Liste.");
            continue;
        }
        // Without an id or choices there is nothing to offer.
        if (!id || id->get_ref<const std::string&>().empty() || !values || values->empty()) continue;
        _add_custom_field(frame, id->get<std::string>(), custom_field_caption(ui, field, id->get<std::string>()),
                          *values);
    }

    if (prefill) _fill_in(*prefill);
    process_queue();
    if (!search_text.empty()) {
        // Selected, so that the first key typed replaces it.
        ui.call({entry, "insert", 0, search_text});
        ui.call({entry, "selection", "range", 0, "end"});
        ui.call({entry, "icursor", "end"});
        start_search();
    }
    return entry;
}

void SearchDialog::_fill_in(const SearchDialogResult& earlier) {
    ui.call({comment_text, "insert", "1.0", earlier.comment});
    if (earlier.task.id.is_null()) return;
    results_data = {earlier.task};
    ui.call({listbox, "insert", "end", task_line(earlier.task)});
    ui.call({listbox, "selection", "set", 0});
    ui.call({listbox, "activate", 0});
}

void SearchDialog::_add_custom_field(const std::string& frame, const std::string& id, const std::string& caption,
                                     const Json& values) {
    std::vector<std::string> labels;
    std::map<std::string, Json> by_label;
    for (const Json& choice : values) {
        const Json* label = choice.is_object() ? member(choice, "label") : nullptr;
        if (!label || !label->is_string() || !choice.contains("value")) {
            diag("Auswahl des Zusatzfelds '" + id + "' übersprungen: \"label\" (Text) und \"value\" nötig.");
            continue;
        }
        labels.push_back(label->get<std::string>());
        by_label[label->get<std::string>()] = choice["value"];  // the later of two equal labels wins
    }
    if (labels.empty()) return;

    const std::string n = std::to_string(custom_field_vars.size());
    std::string variable = "::dayweave::" + window().substr(1) + "_field" + n;
    for (char& c : variable)
        if (c == '.') c = '_';
    const std::string label = frame + ".field_label" + n;
    const std::string combobox = frame + ".field" + n;
    ui.call({"ttk::label", label, "-text", caption});
    ui.call({"pack", label, "-anchor", "w", "-pady", Obj::pair(5, 2)});
    std::vector<Obj> shown;
    for (const std::string& text : labels) shown.push_back(Obj::text(text));
    ui.call({"set", variable, first_choice(labels, by_label, prefill, id)});
    ui.call({"ttk::combobox", combobox, "-textvariable", variable, "-values", Obj::list(shown), "-state", "readonly",
             "-style", "Dark.TCombobox"});
    ui.call({"pack", combobox, "-fill", "x"});
    custom_fields_data[id] = std::move(by_label);
    custom_field_vars.emplace_back(id, variable);
}

void SearchDialog::buttonbox() {
    BaseDialog::buttonbox();
    ok_button = window() + ".buttons.ok";  // where the base puts it
    _update_ok_state();
}

std::string SearchDialog::_key_command(std::function<void(tk::CallContext&)> fn, const std::string& hint) {
    key_commands_.push_back(ui.command(
        [fn = std::move(fn), hint](tk::CallContext& ctx) {
            try {
                fn(ctx);
            } catch (const std::exception& e) {
                diag("Fehler im Dialog (" + hint + "): " + e.what());
            } catch (...) {
                diag("Fehler im Dialog (" + hint + "): unbekannter Fehler");
            }
        },
        hint));
    return key_commands_.back().name();
}

const Task* SearchDialog::picked_task() const {
    std::vector<Obj> selected = ui.call({listbox, "curselection"}).elements(ui.raw());
    if (selected.empty()) return nullptr;
    const long long index = selected.front().to_int(ui.raw());
    const long long task = index - static_cast<long long>(first_task_line);
    if (task < 0 || task >= static_cast<long long>(results_data.size())) return nullptr;
    return &results_data[static_cast<std::size_t>(task)];
}

void SearchDialog::_update_ok_state() {
    if (ok_button.empty() || !ui.call_int({"winfo", "exists", ok_button})) return;
    ui.call({ok_button, "state", Obj::list({Obj::text(picked_task() ? "!disabled" : "disabled")})});
}

bool SearchDialog::validate() { return picked_task() != nullptr; }

void SearchDialog::on_search_return(tk::CallContext& ctx) {
    // The only hit is picked, not yet booked: the next Return confirms.
    if (results_data.size() != 1 || picked_task()) return;
    ctx.set_break();
    ui.call({listbox, "selection", "set", static_cast<long long>(first_task_line)});
    ui.call({listbox, "activate", static_cast<long long>(first_task_line)});
    _update_ok_state();
}

void SearchDialog::on_key_release() {
    ui.cancel(search_timer);
    search_timer = ui.after(SEARCH_DELAY_MS, [this] { start_search(); });
}

void SearchDialog::start_search() {
    search_timer = 0;
    const long long started_with = ++*search_id;
    if (!is_open()) return;
    const std::string query = ui.call_string({entry, "get"});
    if (!api_controller) return;
    if (utf8_to_u32(query).size() < MIN_QUERY_CHARACTERS) {
        _show_status(" (Bitte mindestens 3 Zeichen eingeben)");
        return;
    }
    _show_status(" Suche nach '" + query + "'...");
    try {
        std::thread(_search_worker, api_controller, search_id, result_queue, query, started_with).detach();
    } catch (const std::system_error& e) {
        diag(std::string("Suche konnte nicht gestartet werden: ") + e.what());
    }
}

void SearchDialog::_search_worker(std::shared_ptr<const ApiController> client,
                                  std::shared_ptr<std::atomic<long long>> current, std::shared_ptr<ResultQueue> queue,
                                  std::string query, long long started_with) {
    ApiResult result;
    try {
        result = client->search_issue(query);
    } catch (...) {
        return;  // the list keeps its searching line until the next search
    }
    // Only the newest search is shown; a closed queue drops it as well.
    if (current->load() == started_with) queue->push(std::move(result));
}

void SearchDialog::process_queue() {
    poll_timer_ = 0;
    if (!is_open()) return;
    if (std::optional<ApiResult> next = result_queue->try_pop()) {
        try {
            update_listbox(*next);
        } catch (const std::exception& e) {
            diag(std::string("Suchergebnis konnte nicht angezeigt werden: ") + e.what());
        }
    }
    poll_timer_ = ui.after(POLL_INTERVAL_MS, [this] { process_queue(); });
}

void SearchDialog::_show_status(const std::string& line) {
    ui.call({listbox, "delete", 0, "end"});
    results_data.clear();
    first_task_line = 0;
    ui.call({listbox, "insert", "end", line});
    _update_ok_state();
}

void SearchDialog::update_listbox(const ApiResult& results) {
    if (is_error_result(results)) return _show_status(" Fehler: " + plain_text((*results)["error"]));
    if (counts_as_empty(results)) return _show_status(" Keine Ergebnisse gefunden.");
    if (!results->is_array()) return _show_status(" Fehler: Unerwartete Antwort des Aufgabendienstes.");
    // Only objects can stand for a task; anything else in the list is left out.
    std::vector<Task> tasks;
    bool more = false;
    for (const Json& hit : *results) {
        if (!hit.is_object()) continue;
        if (tasks.size() == MAX_LISTED_TASKS) {
            more = true;
            break;
        }
        tasks.push_back(task_from_hit(hit));
    }
    if (tasks.empty()) return _show_status(" Keine Ergebnisse gefunden.");
    ui.call({listbox, "delete", 0, "end"});
    results_data = std::move(tasks);
    first_task_line = more ? 1 : 0;
    if (more) ui.call({listbox, "insert", "end", MORE_TASKS_LINE});
    for (const Task& task : results_data) ui.call({listbox, "insert", "end", task_line(task)});
    _update_ok_state();
}

void SearchDialog::apply() {
    const Task* task = picked_task();
    if (!task) return;  // a status line, or none
    // The whole text, the field's own final line break included, trimmed.
    std::string comment = ui.call_string({"string", "trim", ui.call({comment_text, "get", "1.0", "end"})});
    Json chosen = Json::object();
    for (const auto& [id, variable] : custom_field_vars) {
        const std::string label = ui.call_string({"set", variable});
        if (label.empty()) continue;
        const auto& values = custom_fields_data.at(id);
        if (auto it = values.find(label); it != values.end()) chosen[id] = it->second;
    }
    result = SearchDialogResult{*task, std::move(comment), std::move(chosen)};
}

void SearchDialog::_closed() {
    // No search starts and no result is shown after the dialog has gone.
    ui.cancel(search_timer);
    ui.cancel(poll_timer_);
    result_queue->close();
}

}  // namespace dayweave
