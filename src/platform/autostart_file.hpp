#pragma once
// An autostart entry that is a file: the desktop backends differ only in
// where it lies and what they write into it.
#include <functional>
#include <string>

#include "platform/platform.hpp"

namespace dayweave {

class AutostartFile final : public AutostartEntry {
public:
    // Writes the entry's file at `path` in the backend's format; throws with a text.
    using Writer = std::function<void(const std::string& path, const std::string& program,
                                      const std::string& working_directory, const std::string& description)>;

    AutostartFile(std::string path, Writer writer) : path_(std::move(path)), writer_(std::move(writer)) {}

    std::string place() const override { return path_; }
    bool exists() override;
    void write(const std::string& program, const std::string& working_directory,
               const std::string& description) override;
    std::error_code remove() override;

private:
    std::string path_;
    Writer writer_;
};

}  // namespace dayweave
