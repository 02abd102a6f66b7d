#include "tools/structure/rebuild.h"

#include <cctype>
#include <filesystem>
#include <set>

#include "runtime/db/dbf.h"
#include "runtime/db/field_type.h"
#include "runtime/db/index_key.h"
#include "runtime/db/language_driver.h"
#include "runtime/os/io.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/common/fields.h"
#include "shell/common/helpers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"

namespace qz {

namespace {


// The rebuild's outcomes on row 24. Another user in the way is for a while only: the editing screen
// comes back for another Ctrl-End.
struct RebuildMessages {
  std::string_view not_obtained = "Exclusive use of the file could not be obtained...^End to retry, Esc to quit";
  std::string_view not_rebuilt = "The file could not be rebuilt...Structure not changed";
  std::string_view other_file = "The structure shown is not that of the file in use...Structure not changed";
  std::string_view temporary_in_use = "TDBFQZR is in use by another user...^End to retry, Esc to quit";
  std::string_view index_dropped = "The index does not fit the new structure...File opened without it";
  // The losses: the two counts go in front of each part.
  std::string_view cut = " values would be cut and ";
  std::string_view lost = " could not be converted...Save ? ";
};
constexpr RebuildMessages kRebuild;

constexpr double kWait = 5;
constexpr int kMaxLength = 65535;

std::string directory_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// TDBFQZR.DBF, TDBFQZR.DBT and TDBFQZR.CPG beside the data file, TDBFQZR.NTX beside its index. The
// files this rebuild made are held while it lasts (runtime/db/temporaries.h), and removed on every
// way out, unless kept; a name that meanwhile holds another file (another shell's) is left alone.
class Temporaries {
 public:
  Temporaries(const std::string& data_dir, const std::string& index_dir)
      : data(data_dir + "/" + std::string(kRebuildTemporary) + ".DBF"),
        memo(data_dir + "/" + std::string(kRebuildTemporary) + ".DBT"),
        index(index_dir + "/" + std::string(kRebuildTemporary) + ".NTX") {}
  ~Temporaries() {
    if (kept_) return;
    for (const Made& m : made_)
      if (same_file(m.path, m.id)) os_remove(m.path);
  }
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;
  // Notes that this rebuild made path (when it exists).
  void made(const std::string& path) {
    FileId id;
    if (file_id(path, &id)) made_.push_back({path, id});
  }
  // A set of renames was begun: its next open needs the files to finish it.
  void keep() { kept_ = true; }

  const std::string data, memo, index;
  TemporaryHold hold;  // let go after the files are removed (or put in place)

 private:
  struct Made {
    std::string path;
    FileId id;
  };
  std::vector<Made> made_;
  bool kept_ = false;
};

struct RecordedIndex {
  std::string key;   // "" when none is recorded or it could not be opened
  bool unique = false;
  std::string path;
};

// Asks whether to go on although values would be cut or could not be converted.
bool losses_accepted(Runtime& rt, const Workspace::RestructureCounts& counts) {
  Console& con = rt.console();
  const std::string question = std::to_string(counts.cut) + std::string(kRebuild.cut) +
                               std::to_string(counts.unconvertible) + std::string(kRebuild.lost);
  con.clear_eol(kMessageRow, 0);
  Value answer = Value::text("N");
  const bool yes = ask_yes_no(rt, question, answer);
  con.clear_eol(kMessageRow, 0);
  return yes;
}

// Builds the recorded index again over the rebuilt file, as temps.index. False when its key no longer
// gives an index key on the new structure (a field gone or of another type, a key grown past 250), or
// the build failed (after the report).
bool index_rebuilt(Runtime& rt, Temporaries& temps, const RecordedIndex& idx) {
  Workspace& db = rt.db();
  const int was = db.current_number();
  WorkArea& area = db.area(Workspace::kTargetArea);
  struct Leave {
    Workspace& db;
    WorkArea& area;
    int was;
    ~Leave() {
      (void)area.close();
      db.select(was);
    }
  } leave{db, area, was};
  rt.check(db.use_in(Workspace::kTargetArea, temps.data, OpenMode::Exclusive));
  if (!area.used()) return false;
  const std::string type = rt.expr().type_of(idx.key);
  if (type != "C" && type != "N" && type != "D" && type != "M") return false;
  std::string why;
  if (!key_shape(rt.expr().eval(idx.key), &why)) return false;
  const Status st = area.create_index(temps.index, idx.key, idx.unique);
  rt.check(st);
  if (!st.ok()) return false;
  temps.made(temps.index);
  // Held before the area lets it go; a hold that cannot be taken leaves it to the writer's open.
  temps.hold.add(temps.index);
  return true;
}

}  // namespace

std::optional<Refusal> refusal(const std::vector<FieldDesc>& fields) {
  if (fields.empty()) return Refusal{kRefusals.no_fields, -1};
  std::set<std::string> names;
  uint64_t length = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    const int at = static_cast<int>(i);
    if (f.name.empty()) return Refusal{kRefusals.blank_name, at};
    if (!field_name_fault(f.name).empty()) return Refusal{kRefusals.bad_name, at};
    if (!names.insert(upper(f.name)).second) return Refusal{kRefusals.twice, at};
    const FieldType* type = find_field_type_any_case(f.type);
    if (!type) return Refusal{kRefusals.bad_type, at};
    if (!length_ok(*type, f.len)) return Refusal{kRefusals.bad_length, at};
    if (!decimals_ok(*type, f.len, f.dec)) return Refusal{kRefusals.bad_decimals, at};
    length += static_cast<uint64_t>(f.len);
    if (length > kMaxLength) return Refusal{kRefusals.too_long, at};
  }
  if (kDbfHeaderSize + kDbfDescriptorSize * fields.size() + 1 > kMaxLength) return Refusal{kRefusals.too_many, -1};
  return std::nullopt;
}

void select_shell_area(Runtime& rt, ShellState& state, int home) {
  QZRSEL(rt, state);
  if (rt.db().current_number() == kScratchArea) rt.db().select(home);
}

RebuildOutcome rebuild_shell_file(Runtime& rt, ShellState& state, int home, const RebuildRequest& request,
                                  std::string* note) {
  note->clear();
  Workspace& db = rt.db();
  db.select(home);  // the area that holds the file whose structure was edited: its open gives way
  if (!NET_USE(rt, state.text(ShellVar::Dbf), true, kWait)) {
    *note = kRebuild.not_obtained;
    return RebuildOutcome::BackToEditor;
  }
  WorkArea& area = db.current();
  if (!area.used()) {  // the open failed otherwise, and the report was told to go on
    *note = kRebuild.not_rebuilt;
    return RebuildOutcome::NotChanged;
  }
  if (!same_file(area.file_path(), request.source)) {
    *note = kRebuild.other_file;
    return RebuildOutcome::NotChanged;
  }
  RecordedIndex idx;
  if (const std::string ntx = recorded_index(rt, state); names_index(ntx)) {
    area.close_indexes();
    const Status st = area.open_index(ntx);
    rt.check(st);
    if (st.ok()) idx = {area.index_expression(1), area.index_unique(1), area.index_path(1)};
  }
  const std::string target = area.file_path();
  Temporaries temps(directory_of(target), idx.path.empty() ? directory_of(target) : directory_of(idx.path));

  Workspace::RestructureCounts counts;
  Status st = db.restructure(area.number(), temps.data, request.fields, request.from, &counts, &temps.hold);
  if (st.in_use()) {
    *note = kRebuild.temporary_in_use;
    return RebuildOutcome::BackToEditor;
  }
  if (!st.ok()) {
    rt.check(st);
    *note = kRebuild.not_rebuilt;
    return RebuildOutcome::NotChanged;
  }
  temps.made(temps.data);
  temps.made(temps.memo);
  // The .cpg the rebuilt file was given (the data file keeps its own).
  if (!area.codepage_mark().cpg.empty()) temps.made(cpg_path(temps.data));
  if ((counts.cut || counts.unconvertible) && !losses_accepted(rt, counts)) return RebuildOutcome::BackToEditor;

  const bool with_index = !idx.key.empty() && index_rebuilt(rt, temps, idx);
  rt.check(area.close());
  std::vector<std::pair<std::string, std::string>> indexes;
  if (with_index) indexes.emplace_back(temps.index, idx.path);
  st = db.install_rebuilt(temps.data, target, indexes);
  if (st.in_use()) {  // another user opened the file the moment it was closed
    *note = kRebuild.not_obtained;
    return RebuildOutcome::BackToEditor;
  }
  if (!st.ok()) {
    temps.keep();
    rt.check(st);
    *note = kRebuild.not_rebuilt;
    return RebuildOutcome::Unsure;
  }
  // A file that could not keep who may use it says so, unless the index's loss has more to say.
  if (!db.access_notices().empty()) *note = notice_text(db.access_notices().front());
  if (!idx.key.empty() && !with_index) {
    // The file is the shell's without an index from now on: the reopen and the maintenance commands
    // must not take up the old one, whose entries describe the old records.
    state.set_text(ShellVar::Ntx, std::string(8, ' '));
    *note = kRebuild.index_dropped;
  }
  return RebuildOutcome::Done;
}

}  // namespace qz
