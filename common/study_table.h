// The study table: one row per folder of a call, in the order the folders
// were given, as CSV or (for a file name ending in .jsonl) JSON Lines.
#pragma once

#include <string>
#include <vector>

#include "program.h"

namespace flow {

// One folder's run.
struct TableRow {
  std::string folder;
  int status = 0;
  RunSummary summary;
  std::string messages;  // what the run printed, for the error column of a failed run
};

// The column names, in order.
std::vector<std::string> table_columns(const ProgramInfo& program);

// The whole table as CSV: a header line, then one line per row; a field
// with a comma, a quote or a line end is quoted, its quotes doubled.
std::string table_csv(const ProgramInfo& program, const std::vector<TableRow>& rows);

// The whole table as JSON Lines: one object per row, with the CSV's
// columns as keys and typed values (null for an empty field).
std::string table_json_lines(const ProgramInfo& program, const std::vector<TableRow>& rows);

// True when the table named `file` is written as JSON Lines.
bool is_json_lines(const std::string& file);

}  // namespace flow
