#pragma once
// The dense day the view benchmarks draw: a record every five minutes of the
// day (twelve applications, long titles) and manual entries of 20 minutes
// with a three-line comment, one after the other from midnight.
#include <string>

#include "common/local_time.hpp"

namespace dayweave::bench {

// Writes that day into the database at `db_path` (its schema must exist).
void seed_dense_day(const std::string& db_path, LocalTime midnight, int manual_entries);

}  // namespace dayweave::bench
