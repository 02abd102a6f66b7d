#include "runtime/runtime.h"

#include "runtime/console/keys.h"
#include "runtime/os/memory.h"

namespace qz {

Runtime::Runtime(std::unique_ptr<Terminal> terminal)
    : terminal_(std::move(terminal)),
      console_(std::make_unique<Console>(*terminal_, settings_)),
      progress_(std::make_unique<ProgressLine>(*console_)),
      workspace_(std::make_unique<Workspace>(settings_)),
      expressions_(std::make_unique<Expressions>(*this)) {
  workspace_->set_expr_host(&expressions_->host());
  workspace_->set_progress(progress_.get());
  return_large_blocks_at_free();  // before the first large block is freed: see memory.h
}

Runtime::~Runtime() {
  // Done while every member still lives: expressions_, whose host the workspace holds, is
  // destroyed before workspace_.
  workspace_->close_all();
}

namespace {
constexpr int kReportColumn = 60;
constexpr std::string_view kQuitPrompt = "QUIT? (Q/A/I) ";
// Keys that arrive this soon after the report appears answer nothing: a typist who has not looked up
// yet is still typing the next line, and its Q would end the program.
constexpr int64_t kGuardMs = 500;
}  // namespace

void Runtime::fail(const Error& error) {
  Console& con = *console_;
  Screen& scr = con.screen();
  const SavedScreen saved = con.save();

  const std::string procedure = frames_.empty() ? std::string("QZRIX") : frames_.back().name;
  const int step = frames_.empty() ? 0 : frames_.back().step;
  const std::string whole = error_report_text(procedure, step, error, std::string::npos);
  if (!con.has_screen()) {
    // Nobody can answer: the text is said and the run ends as after Q.
    con.message(whole, MessageKind::Report);
    throw QuitProgram{};
  }
  const std::string line = error_report_text(procedure, step, error, kReportColumn - 1);

  const uint8_t attr = con.colours().standard;
  scr.fill(0, 0, kCols, ' ', attr);
  scr.put(0, 0, line, attr);
  scr.put(0, kReportColumn, kQuitPrompt, attr);
  // A cause cut short before the question stands whole on the bottom rows, wrapped at the edge.
  if (whole.size() > line.size()) {
    const int rows = static_cast<int>((whole.size() + kCols - 1) / kCols);
    for (int i = 0; i < rows && i < kRows - 1; ++i) {
      const int row = kRows - rows + i;
      if (row < 1) continue;
      scr.fill(row, 0, kCols, ' ', attr);
      scr.put(row, 0, std::string_view(whole).substr(static_cast<std::size_t>(i) * kCols, kCols), attr);
    }
  }
  scr.set_cursor(0, kReportColumn + static_cast<int>(kQuitPrompt.size()));

  // Keys typed before the report appeared, and in its first moments, were meant for what failed or
  // for the next line, not as an answer.
  con.discard_typeahead();
  const int64_t shown_ms = con.clock().now_ms();  // the wait below shows the report first
  int choice = 0;
  auto restore_row = [&] { con.restore(saved); };
  try {
    while (choice == 0) {
      const int k = key::command(con.wait_key(-1));
      if (con.clock().now_ms() - shown_ms < kGuardMs) continue;
      switch (k) {
        case 'Q': case 'A': case 'I': choice = k; break;
        default: break;
      }
    }
  } catch (const QuitProgram&) {
    restore_row();
    throw;
  }
  restore_row();
  if (choice == 'Q') throw QuitProgram{};
  if (choice == 'A') throw AbortCommand{};
}

Runtime::Procedure::Procedure(Runtime& rt, std::string name) : rt_(rt) {
  rt_.frames_.push_back(Frame{std::move(name), 0});
}

Runtime::Procedure::~Procedure() { rt_.frames_.pop_back(); }

// Writes to the innermost frame, so call it only on the innermost live Procedure.
void Runtime::Procedure::step(int n) { rt_.frames_.back().step = n; }

std::string Runtime::procedure_name() const { return frames_.empty() ? std::string() : frames_.back().name; }

int Runtime::procedure_step() const { return frames_.empty() ? 0 : frames_.back().step; }

}  // namespace qz
