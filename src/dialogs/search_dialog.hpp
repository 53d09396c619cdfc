#pragma once
// The task search dialog: the user types, the task service is searched on
// short-lived worker threads 500 ms after the last key release, the hits are
// listed, and OK hands back the chosen task with a comment and the values of
// the configured custom fields. It books and stores nothing itself.
//
//     SearchDialog dialog(DialogHost{ui, ".", boxes, platform}, "Aufgabe zuweisen", colors, hours);
//     dialog.run();                      // returns when the dialog has closed
//     if (dialog.result) ...             // nothing unless OK with a task line
//
// or in one call: SearchDialog::show(host, title, colors, hours). Given an
// earlier result, the dialog opens with it filled in: its task listed and
// picked, its comment and its custom field values chosen; so a refused
// booking can be corrected, or a stored entry's choice changed.
//
// Given a search text, the dialog opens with it in the search field,
// selected so that typing replaces it, and searches for it at once.
//
// OK stays disabled until a task line is picked. Return in the search field
// picks the only hit when there is exactly one; elsewhere it confirms, once
// a task is picked. Shift+Return in the comment starts a new line.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/restapi_controller.hpp"
#include "api/task.hpp"
#include "dialogs/base_dialog.hpp"

namespace dayweave {

struct SearchDialogResult {
    Task task;            // as listed; a prefill without a task id lists none
    std::string comment;  // trimmed, possibly empty
    Json custom_fields = Json::object();  // field id -> chosen value, in the configuration's order
};

// Results from the workers to the GUI thread. Once closed it takes nothing
// more and what it held is gone.
class ResultQueue {
public:
    void push(ApiResult result);
    std::optional<ApiResult> try_pop();
    void close();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<ApiResult> items_;
    bool closed_ = false;
};

class SearchDialog : public ResultDialog<SearchDialogResult> {
public:
    // Sets up the fields and loads the configuration. A configuration that
    // can't be loaded is reported in an error box owned by the parent, and
    // the dialog goes on without a client or custom fields. Then run().
    SearchDialog(DialogHost host, std::string title, ColorSet colors, double duration_hours = 0,
                 std::optional<SearchDialogResult> prefill = std::nullopt, std::string search_text = {});
    ~SearchDialog() override;

    // Constructs, runs and gives the result.
    static std::optional<SearchDialogResult> show(DialogHost host, std::string title, ColorSet colors,
                                                  double duration_hours = 0,
                                                  std::optional<SearchDialogResult> prefill = std::nullopt,
                                                  std::string search_text = {});

    // Every key release in the search field re-arms the 500 ms timer.
    void on_key_release();
    // Run by that timer: raises search_id, then starts a worker if the text
    // is long enough and there is a client.
    void start_search();
    // One step of the result poll: shows at most one result, then again in 100 ms.
    void process_queue();
    void update_listbox(const ApiResult& results);
    // The task of the picked line, or nothing (no line, or a status line).
    const Task* picked_task() const;

    // Fields, in the order the constructor sets them. What the workers use
    // is shared-owned: they may outlive the dialog.
    tk::TimerId search_timer = 0;
    std::shared_ptr<std::atomic<long long>> search_id;
    std::shared_ptr<ResultQueue> result_queue;
    std::vector<Task> results_data;  // the tasks behind the task lines; empty under a status line alone
    std::size_t first_task_line = 0;  // lines above the tasks: the note that hits were left out
    const double duration_hours;
    const std::optional<SearchDialogResult> prefill;  // what the dialog opens with
    const std::string search_text;                     // what it searches for as it opens
    std::map<std::string, std::map<std::string, Json>> custom_fields_data;  // id -> label -> value
    std::vector<std::pair<std::string, std::string>> custom_field_vars;  // id, Tcl variable with its label
    std::shared_ptr<const ApiController> api_controller;  // nothing when the configuration failed
    Json custom_fields = Json::array();

    // Widget paths, set by body().
    std::string entry;
    std::string listbox;
    std::string scrollbar;
    std::string comment_text;
    std::string ok_button;  // set by buttonbox()

protected:
    std::string body(const std::string& master) override;
    void buttonbox() override;
    void apply() override;
    // OK goes through only with a picked task.
    bool validate() override;
    void _closed() override;

private:
    // One worker thread; never touches Tk.
    static void _search_worker(std::shared_ptr<const ApiController> client,
                               std::shared_ptr<std::atomic<long long>> current, std::shared_ptr<ResultQueue> queue,
                               std::string query, long long started_with);
    void _load_configuration();
    void _show_status(const std::string& line);
    void _add_custom_field(const std::string& frame, const std::string& id, const std::string& caption,
                           const Json& values);
    void _fill_in(const SearchDialogResult& earlier);
    void _update_ok_state();
    // A key binding whose handler may end the event's further handling.
    std::string _key_command(std::function<void(tk::CallContext&)> fn, const std::string& hint);
    void on_search_return(tk::CallContext& ctx);

    tk::TimerId poll_timer_ = 0;
    std::vector<tk::Command> key_commands_;
};

// A list longer than this is no help and slow to fill: the rest is left out,
// and a line above the hits says so.
inline constexpr std::size_t MAX_LISTED_TASKS = 500;
inline constexpr const char* MORE_TASKS_LINE = " (mehr als 500 Treffer, bitte genauer suchen)";

// "{hours} h zuweisen" with two decimals and a decimal comma.
std::string hours_heading(double hours);
// "#{id} {display}", with "?" and "Unbekannter Eintrag" for missing members.
std::string task_line(const Task& task);
// "Cost_Center_ID" -> "Cost center id:".
std::string custom_field_label(tk::Interp& ui, const std::string& id);
// The caption of a custom field: its "label" as configured, with a ":" as
// every caption of the dialog has; without one, derived from its id.
std::string custom_field_caption(tk::Interp& ui, const Json& field, const std::string& id);

}  // namespace dayweave
