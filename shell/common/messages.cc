#include "shell/common/messages.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include "runtime/db/status.h"
#include "runtime/os/files.h"
#include "runtime/os/io.h"
#include "runtime/runtime.h"
#include "shell/common/fields.h"

namespace qz {

namespace {

// The notices in the order they matter, each as "<before> NAME <after>". A row marked once is said
// once a session per finding (its detail, which for a share names the file's path). A share that
// breaks sharing ranks first: every change anyone makes to the file may be lost, and since it is
// said only once, the file's other notices, which come back at every open, follow at its next USE.
struct NoticeText {
  Notice::Kind kind;
  std::string_view before;
  std::string_view after;
  bool once = false;
};
constexpr NoticeText kNoticeTexts[] = {
    {Notice::Kind::kShareWithoutLocks, "File ", " is on a share without shared locks...Changes may be lost", true},
    {Notice::Kind::kPastCount, "File ", " holds records past its count...Appends go after them"},
    {Notice::Kind::kShortFile, "File ", " is shorter than its header says...Whole records are read"},
    {Notice::Kind::kMemoReadOnly, "File ", " keeps memos in a read-only layout...Opened read-only"},
    {Notice::Kind::kReadOnly, "File ", " is read-only for you...Changes not possible"},
    {Notice::Kind::kIndexDamaged, "Index ", " is damaged...Reindex it"},
    {Notice::Kind::kIndexStale, "Index ", " may be out of date...Reindex it"},
    {Notice::Kind::kMemoMissing, "Memo file ", " cannot be opened...Memos read as empty"},
    {Notice::Kind::kMemoDamaged, "A memo in ", " is damaged...Shown as far as it reads"},
    {Notice::Kind::kTextReadAsUtf8, "File ", " has no code-page mark; its text reads as UTF-8...Shown as UTF-8"},
    {Notice::Kind::kMarkerIgnored, "File ", " is not a marker to trust...Ignored", true},
    // Refusals: why a file cannot be opened at all.
    {Notice::Kind::kDirectory, "File ", " is a directory...Not opened"},
    {Notice::Kind::kNotRegular, "File ", " is a device or a pipe, not a file...Not opened"},
    {Notice::Kind::kNoAccess, "File ", " cannot be read by you...Not opened"},
    {Notice::Kind::kNotDataFile, "File ", " is not a data file...Not opened"},
    {Notice::Kind::kDamaged, "File ", " is damaged or of an unknown kind...Not opened"},
};
// A rebuilt file that could not keep all of who may use the file it replaced: "File NAME could not
// keep its group, access list...Who may use it has changed", the parts in AccessPart's order.
struct AccessLostText {
  std::string_view before = "File ";
  std::string_view after = " could not keep its ";
  std::pair<unsigned, std::string_view> parts[5] = {{kAccessOwner, "owner"},
                                                     {kAccessGroup, "group"},
                                                     {kAccessMode, "mode"},
                                                     {kAccessAcl, "access list"},
                                                     {kAccessAttributes, "attributes"}};
  std::string_view tail = "...Who may use it has changed";
};
constexpr AccessLostText kAccessLost;

std::string access_lost_text(const Notice& n) {
  std::string what;
  for (const auto& [part, word] : kAccessLost.parts)
    if (n.lost & part) what += (what.empty() ? "" : ", ") + std::string(word);
  return std::string(kAccessLost.before) + n.file + std::string(kAccessLost.after) + what +
         std::string(kAccessLost.tail);
}

constexpr std::string_view kSeekStale = " may be out of date...Seek not done";
constexpr std::string_view kSeekDamaged = " is damaged...Seek not done";
constexpr std::string_view kAnswers = "YyNn";
constexpr std::string_view kOthersSpool = " belongs to another user...Not printed";
constexpr std::string_view kNoDatabase = "No database is in use";
constexpr std::string_view kNoRecordHere = "No record at the end of the file";

std::size_t rank(const Notice& n) {
  std::size_t i = 0;
  while (i < std::size(kNoticeTexts) && kNoticeTexts[i].kind != n.kind) ++i;
  return i;
}

bool said_once(const Notice& n) {
  const std::size_t i = rank(n);
  return i < std::size(kNoticeTexts) && kNoticeTexts[i].once;
}

}  // namespace

namespace {

void say_message(Runtime& rt, std::string_view text, MessageKind kind) {
  rt.console().lift_output_above(kPromptRow);  // nothing listed is covered by the message
  rt.console().message(text, kind);
}

}  // namespace

void message(Runtime& rt, std::string_view text) { say_message(rt, text, MessageKind::Failure); }

void note(Runtime& rt, std::string_view text) { say_message(rt, text, MessageKind::Note); }

void say_several(Runtime& rt, const std::vector<std::string>& texts, MessageKind kind) {
  if (texts.empty()) return;
  for (std::size_t i = 1; i < texts.size(); ++i) rt.console().note_line(texts[i], kind);
  say_message(rt, texts.front(), kind);
}

void say_no_record(Runtime& rt, std::string_view tail) {
  if (!rt.db().current().used()) message(rt, kNoDatabase);
  else message(rt, std::string(kNoRecordHere) + std::string(tail));
}

void say_printed(Runtime& rt) { note(rt, "Printed to " + rt.console().printer().path()); }

void printer_failed(Runtime& rt) {
  const Printer& printer = rt.console().printer();
  if (printer.error() == EEXIST) message(rt, "File " + printer.path() + std::string(kOthersSpool));
  else rt.fail(ErrorKind::FileIo, "printer " + printer.path() + ": cannot be written");
}

bool ask_yes_no(Runtime& rt, std::string_view question, Value& answer) {
  Console& con = rt.console();
  message(rt, question);
  GetField field = value_field(answer, kMessageRow, kMessageCol + static_cast<int>(question.size()) + 1);
  field.valid = [&answer] { return answer.str().size() == 1 && kAnswers.find(answer.str()) != std::string_view::npos; };
  con.add_get(std::move(field));
  con.read();
  con.clear_gets();
  return answer.str() == "Y" || answer.str() == "y";
}

std::string notice_text(const Notice& n) {
  if (n.kind == Notice::Kind::kAccessNotKept) return access_lost_text(n);
  const std::size_t i = rank(n);
  if (i == std::size(kNoticeTexts)) return n.detail;
  return std::string(kNoticeTexts[i].before) + n.file + std::string(kNoticeTexts[i].after);
}

bool show_notices(Runtime& rt, const std::vector<Notice>& notices) {
  std::set<std::string>& said = rt.said_once();
  std::vector<const Notice*> ranked;
  for (const Notice& n : notices)
    if (!(said_once(n) && said.count(n.detail))) ranked.push_back(&n);
  if (ranked.empty()) return false;
  std::stable_sort(ranked.begin(), ranked.end(), [](const Notice* a, const Notice* b) { return rank(*a) < rank(*b); });
  std::vector<std::string> texts;
  for (const Notice* n : ranked) {
    if (said_once(*n)) said.insert(n->detail);
    if (std::string t = notice_text(*n); std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(t);
  }
  // Every notice is said; the one that matters most on row 24. Notices are notes: the open went
  // through.
  say_several(rt, texts, MessageKind::Note);
  return true;
}

std::string memo_missing_text(const WorkArea& area) {
  for (const Notice& n : area.notices())
    if (n.kind == Notice::Kind::kMemoMissing) return notice_text(n);
  return {};
}

bool say_refusal(Runtime& rt, const Status& status, const std::string& file) {
  const auto why = status.refusal();
  if (!why) return false;
  message(rt, notice_text({*why, file, status.message()}));
  return true;
}

bool say_read_only(Runtime& rt, const WorkArea& area) {
  if (area.writable()) return false;
  const auto& notices = area.notices();
  const auto found = std::find_if(notices.begin(), notices.end(), [](const Notice& n) {
    return n.kind == Notice::Kind::kMemoReadOnly || n.kind == Notice::Kind::kReadOnly;
  });
  message(rt, notice_text(found != notices.end() ? *found
                                                : Notice{Notice::Kind::kReadOnly, display_name(area.file_path()), {}}));
  return true;
}

std::string seek_refused_text(const std::string& index, bool damaged) {
  return "Index " + index + std::string(damaged ? kSeekDamaged : kSeekStale);
}

}  // namespace qz
